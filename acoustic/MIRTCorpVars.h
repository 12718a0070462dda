// State and helpers shared by the sources of MIRTCorp (not for other modules).
#pragma once

#include <cstdint>
#include <string_view>

#include "acoustic/MIRTCorp.h"

namespace mirt::MIRTCorp::detail {

struct Vars {
    EleCounters counters;
    int32_t memStat = 0;
};

inline constexpr int32_t kWrongParamsCode = -305;
inline constexpr std::string_view kWrongParams =
    "wrong or corrupted corpus signal file '%s' (wrong parameters/signatures)";

// The signal file name of the corpus's description, as the messages name it.
std::string_view FileNameOf(const CorpusRec* c);
// Reads n bytes at the current data position and advances it; FALSE (and nothing advanced)
// when they are not all within the data.
bool ReadData(InstanceContext* ctx, CorpusRec* c, uint8_t* buffer, int32_t n);
// The n bytes at the current data position in the corpus's memory (advancing it); nullptr when
// the corpus is read from its file or they are not all within the data.
const uint8_t* TakeData(CorpusRec* c, int32_t n);
// Reports a failed read with message (-302) and closes the corpus.
void ReadFailed(InstanceContext* ctx, CorpusRec* c, std::string_view message);
// The stored 16-bit word at b.
int16_t OffsetInt16(const uint8_t* b);

}  // namespace mirt::MIRTCorp::detail
