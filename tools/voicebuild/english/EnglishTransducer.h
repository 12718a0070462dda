// Transducers and a small phone table for the phonology tests: transducers are
// built from arcs (from, input, output, to) with one pair class per distinct
// (input, output) pair and epsilon pairs in list 0, in memory as the lingware
// reader leaves them or into a lingware file through the PIL writer. The phone
// table names the special symbols of the language tables' slots, and phone
// lists are written and read as short texts.
//
// Records live in the given memory kind of the instance (permanent by default)
// and go with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/MIRTDataRecords.h"
#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/PilWriter.h"
#include "tools/lingwrite/PilWriterTables.h"

namespace mirt::lingwrite {

struct FstArc {
    int16_t from;
    int16_t input;   // 0: epsilon
    int16_t output;  // 0: nothing
    int16_t to;
};

// The pairs (list, input, output, class) and the transition table of the arcs;
// ok FALSE when two arcs of one state and pair lead to different states.
struct FstTables {
    std::vector<PilFstPair> pairs;
    int32_t pairClasses = 0;
    std::vector<int16_t> transitions;  // row state - 1, column class - 1
    bool ok = true;
};
FstTables TransducerTables(const std::vector<FstArc>& arcs);

// The transducer of the arcs; nullptr when TransducerTables refuses them.
MIRTKnowlDef::FstRecord* BuildTransducer(InstanceContext* ctx, const std::vector<FstArc>& arcs,
                                         int32_t modeDigits,
                                         MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);
// Writes the transducer of the arcs as a KBTypeFST content (after its Entry); FALSE when refused.
bool WriteTransducer(PilWriter& w, const std::vector<FstArc>& arcs, int32_t modeDigits);

// Symbols of the small phone table (also its IPA table).
namespace fx {
inline constexpr int16_t kStart = 1, kEnd = 2, kSyll = 3, kAccent = 4;
inline constexpr int16_t kLevel0 = 5;  // accent levels 0 to 4: 5 to 9
inline constexpr int16_t kWord = 10, kMinor = 11, kMajor = 12;            // plain mode
inline constexpr int16_t kAccWord = 13, kAccMinor = 14, kAccMajor = 15;   // accent mode
inline constexpr int16_t kF = 16, kI = 17, kL = 18, kDarkL = 19, kShortI = 20, kT = 21, kX = 22;
inline constexpr int16_t kIPAStart = 23, kIPAEnd = 24, kPause = 25;
}  // namespace fx

// The language tables: phone and IPA table of the symbols above, ImplIds slots 3 to 18, 20, 30, 31.
MIRTKnowlDef::LingTables* BuildFixtureTables(InstanceContext* ctx);

// The "dark l" transducer: an l before a boundary or the end becomes "5"; the
// phone "x" has no pair. Plain mode unless modeDigits says otherwise.
std::vector<FstArc> DarkLArcs();
// Arcs x:x from state 1 to 1 for every symbol of the fixture with pairs but "x".
std::vector<FstArc> IdentityArcs();

// A phone list in memKind from blank-separated words: a phone name; "-" a syllable
// boundary, "#" a word boundary, "#1" and "#2" phrase boundaries of that index, "0"
// an empty boundary; a boundary may end in "[accent]".
MIRTData::PhoneEle* ParsePhones(InstanceContext* ctx, const std::string& text,
                                MIRTMem::MemKind memKind = MIRTMem::MemKind::dynamic);
// The list in the form ParsePhones reads.
std::string PhonesText(InstanceContext* ctx, const MIRTData::PhoneEle* list);
// A MARKER command with text appended to the element's commands (dynamic memory).
void AddMarker(InstanceContext* ctx, MIRTData::PhoneEle* e, const std::string& text);
// An INPUTLANGUAGE command of value appended to the element's commands (dynamic memory).
void AddInputLanguage(InstanceContext* ctx, MIRTData::PhoneEle* e, int32_t value);
// The texts of the MARKER commands of each element, "" for none, blank-separated per element.
std::vector<std::string> MarkersOf(const MIRTData::PhoneEle* list);

}  // namespace mirt::lingwrite
