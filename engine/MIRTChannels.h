// Channels of an engine: making and closing them with the per-stage create and
// dispose procedures, the channel test, the input and output stage setters,
// the item taps and the final step. The engine hands the channel layer a
// ChannelEngine (its list of channels, its limits, its voices and the stages'
// procedures) with SetChannelEngine when it starts and takes it back with
// nullptr when it shuts down.
//
// Everything runs in the thread that drives the engine; CheckChannel consults
// the process-wide handle registry and is safe from any thread. Channels
// belong to their engine until closed.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "engine/MIRTVisemes.h"
#include "lingware/MIRTKnowlDefVoice.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

inline constexpr int32_t kDefaultMaxChannels = 64;

// What a stage module gives the channel layer for its StageId; any of the three may be nullptr
// (no step: the stage passes items on unchanged).
struct StageProcs {
    void (*create)(InstanceContext* ctx, ChannelRecord* channel) = nullptr;
    void (*dispose)(InstanceContext* ctx, ChannelRecord* channel) = nullptr;
    MIRTData::StepProc step = nullptr;
};

// What the channel layer needs of the engine's voices.
struct VoiceServices {
    // Selects the voice of that name ("" the engine's first voice) as current; initial: also as
    // default voice, with contexts and markup mode reset. FALSE when not found.
    bool (*setVoice)(InstanceContext* ctx, ChannelRecord* channel, std::string_view name, bool initial) = nullptr;
    int32_t (*outputRate)(const void* voice) = nullptr;
    int32_t (*synthesisRate)(const void* voice) = nullptr;
    int32_t (*pausePhone)(const void* voice) = nullptr;
    // The phone's name in the voice's phone symbol table (empty when unknown).
    std::string_view (*phoneName)(InstanceContext* ctx, const void* voice, int32_t phone) = nullptr;
    // The voice's post-processing parameters; nullptr when it has none.
    const MIRTKnowlDef::PostprocParams* (*postprocParams)(const void* voice) = nullptr;
};

struct ChannelEngine {
    bool started = false;
    int32_t maxChannels = kDefaultMaxChannels;
    int32_t channelCount = 0;
    int32_t nextId = 1;
    ChannelRecord* first = nullptr;
    ChannelRecord* last = nullptr;
    const void* voices = nullptr;  // the first voice instance; nullptr: none
    VoiceServices voice;
    StageProcs stages[kLastStage + 1];
    const void* handleOwner = nullptr;  // the owner channels are registered under
    const PhoneSapiTable* sapiPhones = nullptr;  // the engine's phone-to-SAPI table
};

// Registers the channel layer's variables and the modules it uses.
void InitChannels(InstanceContext* ctx);
// The engine whose channels the instance's channel calls act on (nullptr: none started).
void SetChannelEngine(InstanceContext* ctx, ChannelEngine* engine);
ChannelEngine* GetChannelEngine(InstanceContext* ctx);

// Makes a channel; nullptr and -102, -103 or -104 when refused.
int32_t NewChannel(InstanceContext* ctx, ChannelRecord*& channel);
// Closes the channel after pushing FINISH; the variable is left as it was.
int32_t CloseChannel(InstanceContext* ctx, ChannelRecord*& channel);
// Closes every channel of the engine without pushing FINISH.
void CloseAllChannels(InstanceContext* ctx);
// TRUE for a live channel; otherwise -903 naming procName and FALSE.
bool CheckChannel(InstanceContext* ctx, const ChannelRecord* channel, std::string_view procName);
// count := maximum minus open channels; -102 when no engine is started.
int32_t GetNrFreeChannels(InstanceContext* ctx, int32_t& count);

// The Input slot's step becomes the step of stage (2 to 14); the recorded input stage is set.
void SetInputStage(InstanceContext* ctx, ChannelRecord* channel, StageId stage);
// Slot After<stage> becomes a tap (kind 0 item output, 1 host binary items); the recorded output stage is set.
void SetOutputStage(InstanceContext* ctx, ChannelRecord* channel, StageId stage, int32_t kind);
// Writes the item through the channel's item output and frees it.
void ItemOutputTap(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// Hands the item to the host's binary-item procedure and frees it.
void GenericBinaryItemTap(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// Frees the item.
void FinalSink(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// The step of a stage with no step of its own: hands the item to the slot after the current stage.
void PassOnStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// Forwards a list from stage `from` into the slot after it.
void ForwardAfter(InstanceContext* ctx, ChannelRecord* channel, StageId from, MIRTData::Item* first);
// Pushes FINISH into the Input slot unless the channel is aborted.
void SendFinish(InstanceContext* ctx, ChannelRecord* channel);

// An exported channel procedure's frame: opens the error context of its name
// and closes it on every way out.
class ApiCall {
public:
    ApiCall(InstanceContext* ctx, std::string_view name);
    ~ApiCall();
    ApiCall(const ApiCall&) = delete;
    ApiCall& operator=(const ApiCall&) = delete;
    // -102 when no engine is started, else the channel test; FALSE when either fails.
    bool EngineAndChannel(const ChannelRecord* channel);
    // -102 when no engine is started.
    bool Engine();
    int32_t Status() const;

private:
    InstanceContext* ctx_;
    std::string_view name_;
    int32_t id_ = 0;
};

}  // namespace mirt::MIRTApplic
