// Transcription of text on a channel: the text runs through the channel's
// chain with a collecting tap in place of one stage's successor, so that the
// later stages receive nothing and no sound is made. Grapheme-to-phoneme
// transcription collects the phones of the voice's transcription level into
// the channel's transcription buffer, normalises them and reads them out in a
// chosen alphabet; the lexical representation collects the phones that
// morpho-phonology gives into the engine's G2P buffer.
//
// Runs in the thread that drives the engine; the tap lasts for the call only.
// The channel owns its transcription buffer (freed with the channel), the
// engine its G2P buffer (freed at shutdown); texts returned are the caller's.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

inline constexpr int32_t kTranscrAlphabetLen = 50;
inline constexpr int32_t kTranscrSymbols = 1000;
inline constexpr int32_t kG2PSymbols = 5000;

struct TranscrBuffer {
    char alphabet[kTranscrAlphabetLen + 1];  // empty: the voice's SAMPA alphabet
    uint8_t separator1;                      // between phones
    uint8_t separator2;                      // between words
    const MIRTKnowlDef::VoiceKnowledge* knowledge;  // the voice that made the transcription
    MIRTData::PhoneEle* head;
    MIRTData::PhoneEle* tail;
    uint16_t symbols[kTranscrSymbols];
    int32_t count;
};

struct G2PBuffer {
    uint16_t symbols[kG2PSymbols];
    int32_t position;
    bool cut;  // a tree's symbols did not fit
};

// Stores the output alphabet's name (at most 50 characters) of the channel's transcriptions.
int32_t SetTranscrAlphabet(InstanceContext* ctx, ChannelRecord* channel, std::string_view name);
// Stores the phone and word separators of the channel's transcriptions.
int32_t SetTranscrSeparators(InstanceContext* ctx, ChannelRecord* channel, uint8_t sep1, uint8_t sep2);
// Transcribes the UTF-8 text; nrSolutions := the transcriptions kept (1).
int32_t TranscrUTF8String(InstanceContext* ctx, ChannelRecord* channel, std::string_view text,
                          int32_t& nrSolutions);
// The same for UTF-16 text.
int32_t TranscrUTF16String(InstanceContext* ctx, ChannelRecord* channel, std::u16string_view text,
                           int32_t& nrSolutions);
// Writes transcription index (only 0 exists) in the buffer's alphabet into text.
int32_t GetTranscr(InstanceContext* ctx, ChannelRecord* channel, int32_t index, char* text, int32_t textCap);
// Writes the phones morpho-phonology gives for the text into text, in alphabet index
// (0 own, 1 SAMPA), phones separated by separator and words by "|".
int32_t TextToLexRep(InstanceContext* ctx, ChannelRecord* channel, std::string_view text, bool isUTF8,
                     int32_t alphabetIndex, char separator, char* out, int32_t outCap);

// Puts step into slot After<stage> (2 to 14) and, for stages 7, 9 and 10, limit
// into the stage's transducer limit; oldStep and oldLimit (-1 for other stages)
// receive what was there.
void SwapStageSlot(ChannelRecord* channel, StageId stage, MIRTData::StepProc step, int32_t limit,
                   MIRTData::StepProc& oldStep, int32_t& oldLimit);
// Puts back what SwapStageSlot gave.
void RestoreStageSlot(ChannelRecord* channel, StageId stage, MIRTData::StepProc step, int32_t limit);

// A swapped slot, restored when the guard goes, a fatal unwind included.
class StageSlotGuard {
public:
    StageSlotGuard(ChannelRecord* channel, StageId stage, MIRTData::StepProc step, int32_t limit);
    ~StageSlotGuard();
    StageSlotGuard(const StageSlotGuard&) = delete;
    StageSlotGuard& operator=(const StageSlotGuard&) = delete;

private:
    ChannelRecord* channel_;
    StageId stage_;
    MIRTData::StepProc oldStep_ = nullptr;
    int32_t oldLimit_ = -1;
};

// Frees the channel's transcription buffer (closing a channel does).
void DisposeTranscrBuffer(InstanceContext* ctx, ChannelRecord* channel);
// Frees the engine's G2P buffer (shutdown does).
void DisposeG2PBuffer(InstanceContext* ctx);

}  // namespace mirt::MIRTApplic
