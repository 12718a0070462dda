// The simple tokeniser's module variables and the procedures its parts share:
// the stage (MIRTSimpleToken.cpp), the tag scanner (MIRTSimpleTokenTags.cpp)
// and the tag interpretation (MIRTSimpleTokenMarkup.cpp). The variables are
// set at the start of every step and name the channel it serves.
#pragma once

#include <cstdint>
#include <string_view>

#include "linguistic/MIRTSimpleToken.h"

namespace mirt::MIRTSimpleToken::detail {

struct Vars {
    ChannelRecord* channel;
    SimpleTokenChannel* rec;
    MIRTData::Item* head;  // the step's output list
    MIRTData::Item* tail;
};

Vars& ModVars(InstanceContext* ctx);

// --- stage ---
// One byte of input; markupAllowed FALSE reads tags as text.
void ProcessByte(InstanceContext* ctx, uint8_t byte, bool markupAllowed);
// Appends text to the token being built (cut with warning 101 at 1016 bytes); type and sub-type := those given.
void AddToToken(InstanceContext* ctx, std::string_view text, MIRTData::SimpleTokenType type, int32_t subType);
// Emits the token being built (an open tag is first read back as text).
void FlushToken(InstanceContext* ctx);
// value * 10 + digit, saturated at 2147483647 with warning 905 for each step that overflows.
int32_t AddDecimalDigit(InstanceContext* ctx, int32_t value, int32_t digit);
// Hands the open tag's text back as plain text.
void ReplayTagText(InstanceContext* ctx);
// Appends an item to the output list.
void Emit(InstanceContext* ctx, MIRTData::Item* item);

// --- tags ---
void ClearAttributes(SimpleTokenChannel& r);
// Advances the scanner by one character (1 to 4 bytes).
void ScanMarkupTag(InstanceContext* ctx, std::string_view character);
// Interprets a complete tag, or reads it back as text.
void EndMarkupTag(InstanceContext* ctx, bool mode2);

// --- interpretation ---
// Interprets one half of a tag; a refusal sets tag error 8.
void InterpretMarkupTag(InstanceContext* ctx, bool opening, TagKind kind);

}  // namespace mirt::MIRTSimpleToken::detail
