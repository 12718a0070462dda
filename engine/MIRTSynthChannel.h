// What the synthesis input, the synthesis modifiers and the abort procedures
// need of a channel, as procedures the channel layer installs per instance:
// the engine and channel tests, the channel lock, starting the channel, its
// Input slot and output stream, and the channel fields these procedures read
// and write. Also the modifier record the host passes.
//
// The layer is installed once, before any channel exists, and only read
// afterwards, so any thread may read it. The procedures marked "any thread"
// may be called from a thread other than the one that drives the engine; all
// others run in that thread. Nothing here owns memory.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "engine/MIRTItemIO.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

inline constexpr int32_t kModifierNameLen = 30;

// Mask bits of SynthModifiers.
inline constexpr uint32_t kModSpeed = 1;
inline constexpr uint32_t kModPitch = 2;
inline constexpr uint32_t kModVolume = 4;
inline constexpr uint32_t kModSigSpeed = 8;
inline constexpr uint32_t kModSigPitch = 16;
inline constexpr uint32_t kModJitter = 32;
inline constexpr uint32_t kModResampling = 64;
inline constexpr uint32_t kModEcho = 128;
inline constexpr uint32_t kModVoice = 0x100;
inline constexpr uint32_t kModPreprocContext = 0x200;
inline constexpr uint32_t kModMarkupMode = 0x400;
inline constexpr uint32_t kModProsodyContext = 0x800;

// How a channel speaks: the host's request (mask: which fields to set) or the
// channel's current values. Names are zero-terminated when shorter.
struct SynthModifiers {
    uint32_t mask;
    int32_t speed;   // percent 20 to 500, or negative: relative -500 to -2000 per mille
    int32_t pitch;   // percent 50 to 200, or relative as speed
    int32_t volume;  // percent 0 to 20000, or relative as speed
    int32_t sigSpeed;
    int32_t pitchMult;
    int32_t pitchAdd;
    uint8_t jitterOn;
    float jitFrequ;
    float jitVar;
    float jitWeight;
    int32_t resampFactor;
    int32_t resampQuality;
    int32_t echoDelay;
    int32_t echoDecay;
    int32_t echoPortion;
    char voice[kModifierNameLen];
    char preprocContext[kModifierNameLen];
    char prosodyContext[kModifierNameLen];
    int32_t markupMode;
};

// A procedure run on a channel under the engine's channel lock.
using LockedProc = void (*)(InstanceContext* ctx, ChannelRecord* channel, void* arg);

// The channel layer as seen from here.
struct ChannelLayer {
    // TRUE when the engine is started. Any thread.
    bool (*engineStarted)(InstanceContext* ctx);
    // TRUE when channel is a live channel of the engine (a handle lookup); reports nothing.
    bool (*isChannel)(InstanceContext* ctx, ChannelRecord* channel);
    // TRUE while a channel known to be live carries the channel tag (no lookup).
    bool (*hasTag)(InstanceContext* ctx, ChannelRecord* channel);
    // Runs proc under the engine's channel lock when the engine is started and
    // channel is live (closing unregisters a channel under the same lock before
    // freeing it); FALSE, nothing run, otherwise. Any thread.
    bool (*withLiveChannel)(InstanceContext* ctx, ChannelRecord* channel, LockedProc proc, void* arg);
    // Stops the output stream when the output is one; called under the channel lock.
    void (*stopOutput)(InstanceContext* ctx, ChannelRecord* channel);
    // Restarts a stopped output stream; takes the channel lock itself.
    void (*restartOutput)(InstanceContext* ctx, ChannelRecord* channel);
    // The instance's status as another thread may read it. Any thread.
    int32_t (*status)(InstanceContext* ctx);
    // Starts the channel when it is not started.
    void (*startChannel)(InstanceContext* ctx, ChannelRecord* channel);
    // The step and stage of the channel's Input slot.
    void (*inputSlot)(InstanceContext* ctx, ChannelRecord* channel, MIRTData::StepProc& step, StageId& stage);
    // The channel's pending first half of a surrogate pair (0: none).
    uint16_t* (*pendingUnit)(InstanceContext* ctx, ChannelRecord* channel);
    // Clears the flag that makes unit selection ignore the signal.
    void (*clearIgnoreSignal)(InstanceContext* ctx, ChannelRecord* channel);
    // paths := the data path list of the current voice; FALSE when there is no voice.
    bool (*voiceDataPaths)(InstanceContext* ctx, ChannelRecord* channel, std::string_view& paths);
    // The channel's item reader record (entry step and stage kept current).
    MIRTItemIO::ItemChannel* (*itemChannel)(InstanceContext* ctx, ChannelRecord* channel);
    // The symbols of the alphabet "x-MIRT-mirtpa" and of the current voice's
    // language in the voice's phone symbol table.
    void (*prosodySymbols)(InstanceContext* ctx, ChannelRecord* channel, int32_t& alphabet, int32_t& language);
    // Fills every field but the mask with the channel's current values.
    void (*readModifiers)(InstanceContext* ctx, ChannelRecord* channel, SynthModifiers& m);
    // The channel's echo and resampling settings.
    void (*setEcho)(InstanceContext* ctx, ChannelRecord* channel, int32_t delay, int32_t decay, int32_t portion);
    void (*setResampling)(InstanceContext* ctx, ChannelRecord* channel, int32_t factor, int32_t quality);
};

// Registers "MIRTSynthInput" (with MIRTData and MIRTItemIO); no layer installed.
void InitSynthInput(InstanceContext* ctx);
// Installs the channel layer of this instance.
void SetChannelLayer(InstanceContext* ctx, const ChannelLayer& layer);
// The installed layer; -9999 when none is.
const ChannelLayer& Layer(InstanceContext* ctx);
// The engine's channel lock: the abort requests touch a channel only under it,
// and closing unregisters a channel under it before freeing it. Any thread.
std::mutex& ChannelLock(InstanceContext* ctx);
// Installs the layer over the engine's own channels (MIRTApplic's initialiser calls it).
void InstallEngineChannelLayer(InstanceContext* ctx);

}  // namespace mirt::MIRTApplic
