// The channel record: one synthesis stream of an engine with its stage table,
// its settings, its output and the per-channel state of every stage. Forwarding
// reads the abort state and the current stage; the channel module
// (MIRTChannels) makes, starts and closes it.
//
// Only the abort state word may be written from another thread; everything
// else belongs to the thread of the call that feeds the channel.
#pragma once

#include <atomic>
#include <cstdint>

namespace mirt {

struct InstanceContext;

// Number of a processing stage: 0 unknown (the host's input), 1 the final
// step, 2 to 14 the stages in chain order.
using StageId = int32_t;
inline constexpr StageId kFirstStage = 2;
inline constexpr StageId kLastStage = 14;

// Bits of a channel's abort state word.
inline constexpr uint32_t kAbortedBit = 1u;
inline constexpr uint32_t kResetRequestedBit = 2u;

inline constexpr uint32_t kChannelMagic = 0xFF99689Cu;
inline constexpr int32_t kStageSlots = 14;
inline constexpr int32_t kMaxDecoders = 10;
inline constexpr int32_t kDecoderEndingLen = 10;
inline constexpr int32_t kClosureWords = 6;

struct ChannelRecord;

namespace MIRTData {
struct Item;
struct VoiceInstance;
struct ContextNode;
}  // namespace MIRTData
namespace MIRTGrid {
struct Grid;
}
namespace MIRTItemIO {
struct ItemChannel;
struct ItemOutputDescr;
struct ItemTextInput;
}  // namespace MIRTItemIO
namespace MIRTApplic {
struct ChannelOutput;
struct DecodingSession;
}  // namespace MIRTApplic

// A host procedure with the six closure words handed back on every call.
template <class Proc>
struct ProcGroup {
    Proc proc = nullptr;
    uintptr_t words[kClosureWords] = {};
};
using ClosureWords = uintptr_t[kClosureWords];

// (instance, channel, file name, ending, closure words) -> status.
using DecoderProc = int32_t (*)(InstanceContext* ctx, ChannelRecord* channel, const char* fileName,
                                const char* ending, const ClosureWords& words);

// One external audio decoder of a channel.
struct DecoderEntry {
    char ending[kDecoderEndingLen + 1] = {};  // blanks compacted, at most 10 characters
    ProcGroup<DecoderProc> decoder;
};

// Where the last stage hands sample blocks: (count, samples, capacity).
using ChannelSampleProc = void (*)(InstanceContext* ctx, ChannelRecord* channel, int32_t count,
                                   const int16_t* samples, int32_t capacity);
// Where it hands signal events: (event, value1, value2, value3, text, text capacity).
using ChannelEventProc = void (*)(InstanceContext* ctx, ChannelRecord* channel, int32_t event, int32_t value1,
                                  int32_t value2, int32_t value3, const char* text, int32_t textCap);
using ChannelStepProc = void (*)(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);

struct ChannelRecord {
    uint32_t tag = 0;
    ChannelRecord* next = nullptr;
    int32_t id = 0;
    const void* engine = nullptr;  // the engine record that owns the channel
    MIRTData::VoiceInstance* voices = nullptr;  // the engine's first voice instance
    // Aborted and reset-requested bits, written by the abort requests of any
    // thread; read before every forwarded item.
    std::atomic<uint32_t> abortState{0};
    MIRTApplic::ChannelOutput* output = nullptr;
    int32_t sampleRate = 0;
    int32_t encoding = 0;  // 0 linear, 1 mu-law, 2 A-law
    MIRTData::VoiceInstance* voice = nullptr;         // the current voice
    MIRTData::VoiceInstance* defaultVoice = nullptr;  // the voice an empty name returns to
    MIRTData::ContextNode* preprocContext = nullptr;  // nullptr: the voice has none of that name
    bool preprocContextChanged = false;
    int32_t markupMode = 0;
    bool ignoreSignal = false;
    int32_t speed = 100, pitch = 100, volume = 100, sigSpeed = 100, pitchMult = 100;
    int32_t pitchAdd = 0;
    bool jitterOn = false;
    float jitFrequ = 8.0f, jitVar = 0.03f, jitWeight = 0.06f;
    int32_t resampFactor = 100, resampQuality = 100;
    int32_t echoDelay = 0, echoDecay = 0, echoPortion = 0;
    int32_t tmplContexts[2] = {0, 0};  // template-prosody context indexes of the voice
    // The receiving step of each slot and the stage it belongs to (MIRTStages
    // gives the slot of a stage).
    ChannelStepProc stageTable[kStageSlots] = {};
    StageId stageIds[kStageSlots] = {};
    // The stage whose step runs; 0 outside forwarding.
    StageId currentStage = 0;
    int32_t fstLimit[3] = {-1, -1, -1};
    DecoderEntry decoders[kMaxDecoders];
    int32_t decoderCount = 0;
    // The decoding that signal synthesis runs; nullptr outside one.
    MIRTApplic::DecodingSession* decoding = nullptr;
    ChannelSampleProc sampleProc = nullptr;
    ChannelEventProc eventProc = nullptr;
    int32_t samplesOut = 0;
    int32_t lastPhone = 0;
    int32_t lastPhoneStart = 0;
    uint16_t pendingUnit = 0;
    MIRTGrid::Grid* grid = nullptr;
    // Per-channel state of each stage, indexed by StageId.
    void* stageRecords[kLastStage + 1] = {};
    bool started = false;
    MIRTItemIO::ItemOutputDescr* itemOutput = nullptr;
    MIRTItemIO::ItemOutputDescr* itemOutputUSel = nullptr;
    MIRTItemIO::ItemTextInput* itemInput = nullptr;
    // What the item writer and reader see of the channel; kept current by the channel module.
    MIRTItemIO::ItemChannel* items = nullptr;
    void* transcription = nullptr;
    int32_t randomSeed = 0;
};

// TRUE when the channel's aborted flag is set.
inline bool IsAborted(const ChannelRecord* channel) {
    return (channel->abortState.load(std::memory_order_acquire) & kAbortedBit) != 0;
}

}  // namespace mirt
