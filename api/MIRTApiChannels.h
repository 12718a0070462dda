// What the channel exports of both families share: the feeding of a text with
// each family's rule, the making of a configured channel (closed again when a
// step after its creation fails), and the adapters that connect a channel's
// sample, marker and phone-boundary events to the host's procedures.
//
// Everything runs in the thread of the export that drives the engine; the
// adapters run inside it. Channels belong to their engine.
#pragma once

#include <cstdint>
#include <string_view>

#include "api/MIRTApiCommon.h"
#include "engine/ChannelRecord.h"
#include "engine/MIRTChannelOutput.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApiChannels {

// Where the two families differ in feeding a text.
struct FamilyRule {
    // TRUE: high-level encodings 0 to 3 (others feed nothing); FALSE: low-level
    // encodings 0 and 1, others refused with -901.
    bool highLevelEncodings;
    // TRUE: the end of input follows the text also after a failing unit;
    // FALSE: only when every unit succeeded.
    bool finishAfterFailure;
};
inline constexpr FamilyRule kHighLevel{true, true};
inline constexpr FamilyRule kLowLevel{false, false};

// The engine's channel check and per-unit input procedures.
const MIRTApiCommon::ChannelFeed& EngineFeed();

// Feeds text in its encoding by the family's rule; with finish the end of
// input follows as the rule says. Returns the instance's status.
int32_t Feed(InstanceContext* ctx, const FamilyRule& rule, ChannelRecord* channel, const void* text,
             int32_t encoding, bool finish, std::string_view exportName);

// Makes a channel, applies props and, with start, starts it (rate := its
// sample rate). On success out := the channel; when a step after creation
// fails the channel is closed again and out stays nullptr.
void MakeChannel(InstanceContext* ctx, const MIRTApplic::ChannelProps& props, bool start, ChannelRecord*& out,
                 int32_t* rate);

// Copies at most cap-1 characters of text into a zero-filled field of cap bytes.
void SetField(char* field, int32_t cap, std::string_view text);

// A procedure group of adapter with the host procedure's closure words.
template <class P>
ProcGroup<P> Group(P adapter, void (*hostProc)(), void* userData) {
    ProcGroup<P> g;
    g.proc = adapter;
    const MIRTApiCommon::ClosureWords w = MIRTApiCommon::HostClosure(hostProc, userData);
    for (int i = 0; i < kClosureWords; ++i) g.words[i] = w.word[i];
    return g;
}
// Adds the sample and marker groups of a high-level generic channel (mask 8
// and 32): the adapters with the host's procedures (nullptr: none) and userData.
void SetTtsGenericOutput(MIRTApplic::ChannelProps& props, void (*samplesProc)(), void (*markerProc)(),
                         void* userData);
// The closure words of a group as the shared layout.
MIRTApiCommon::ClosureWords Words(const uintptr_t (&words)[kClosureWords]);

// --- adapters (host handle: the instance) ------------------------------------
void SamplesAdapter(InstanceContext* ctx, ChannelRecord* channel, const int16_t* samples, int32_t capacity,
                    int32_t count, const ClosureWords& words);
// Markers of the high-level family: the text turned back into its number.
void TtsMarkerAdapter(InstanceContext* ctx, ChannelRecord* channel, const char* text, const ClosureWords& words);
// Markers of the low-level family: the text with a 0 and userData.
void PosMarkerAdapter(InstanceContext* ctx, ChannelRecord* channel, const char* text, const ClosureWords& words);
// Phone boundaries as visemes, with userData (low-level family).
void VisemeAdapter(InstanceContext* ctx, ChannelRecord* channel, int32_t prevPhone, int32_t prevLength,
                   int32_t nextPhone, int32_t nextLength, int32_t sampleRate, const ClosureWords& words);
// Phone boundaries as visemes, without userData (high-level family).
void VisemeBoundAdapter(InstanceContext* ctx, ChannelRecord* channel, int32_t prevPhone, int32_t prevLength,
                        int32_t nextPhone, int32_t nextLength, int32_t sampleRate, const ClosureWords& words);

}  // namespace mirt::MIRTApiChannels
