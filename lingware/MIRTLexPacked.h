// The compressed form of lexicons (internal to MIRTLex). Every offset,
// distance and number is checked against the array before it is used; corrupt
// data records -302 and the step fails.
#pragma once

#include <cstdint>
#include <string>

#include "lingware/MIRTLex.h"

namespace mirt::MIRTLex::packed {

// Moves pos (a position in a compressed lexicon) by ch; FALSE when the prefix does not exist.
bool Advance(InstanceContext* ctx, char ch, LexPos& pos);
// The first entry of the word that ends exactly at pos; FALSE when there is none.
bool EntryAt(InstanceContext* ctx, const LexPos& pos, LexEntryPos& entryPos);
// Moves entryPos to the next entry of its word; FALSE when there is none.
bool Next(InstanceContext* ctx, LexEntryPos& entryPos);
// The integers of the entry; FALSE when it cannot be read.
bool Ints(InstanceContext* ctx, const LexEntryPos& entryPos, int32_t& int1, int32_t& int2);
// The phonetic string of the entry (inline or from extFile).
std::string Phon(InstanceContext* ctx, const LexEntryPos& entryPos, MIRTBinFiles::BinFile* extFile);
// The word of the entry's node ("" without parent distances).
std::string Word(InstanceContext* ctx, const LexEntryPos& entryPos);

}  // namespace mirt::MIRTLex::packed
