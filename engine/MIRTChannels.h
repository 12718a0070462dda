// Channels of an engine: making and closing them with the per-stage create and
// dispose procedures of the stage registry, the channel test, the input and
// output stage setters, the item taps and the final step. The channels are
// listed in the engine record.
//
// Everything runs in the thread that drives the engine; CheckChannel consults
// the process-wide handle registry and is safe from any thread. Channels
// belong to their engine until closed.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

// The item writer's and reader's view of the channel follows its current voice.
void RefreshItemChannel(InstanceContext* ctx, ChannelRecord* channel);
// Output and synthesis sample rate and pause phone of a voice (0 when it has none).
int32_t VoiceOutputRate(const MIRTData::VoiceInstance* voice);
int32_t VoiceSynthesisRate(const MIRTData::VoiceInstance* voice);
int32_t VoicePausePhone(const MIRTData::VoiceInstance* voice);

// Makes a channel; nullptr and -102, -103 or -104 when refused.
int32_t NewChannel(InstanceContext* ctx, ChannelRecord*& channel);
// Closes the channel after pushing FINISH; the variable is left as it was.
int32_t CloseChannel(InstanceContext* ctx, ChannelRecord*& channel);
// Closes every channel of the engine without pushing FINISH.
void CloseAllChannels(InstanceContext* ctx);
// Closes a live channel of the engine without pushing FINISH (one abandoned by a fatal unwind).
void DiscardChannel(InstanceContext* ctx, ChannelRecord* channel);
// TRUE for a live channel made by the engine of ctx (a handle lookup); reports nothing. Any thread.
bool IsChannelOf(InstanceContext* ctx, const ChannelRecord* channel);
// TRUE for a live channel of the engine; otherwise -903 naming procName and FALSE.
bool CheckChannel(InstanceContext* ctx, const ChannelRecord* channel, std::string_view procName);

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
