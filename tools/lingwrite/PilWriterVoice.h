// Writers of the voice and corpus KB contents for the test PIL writer: each
// writes one content (after its PilWriter::Entry) in the order the engine's
// reader reads it. Records without pointers are written from the engine's own
// record, so a test compares what it wrote with what was read field for field.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lingware/MIRTKnowlDefCorpus.h"
#include "lingware/MIRTKnowlDefVoice.h"
#include "tools/lingwrite/PilWriter.h"

namespace mirt::lingwrite {

using Syms = std::vector<int16_t>;

// Writes an embedded object (a transducer, a property table); empty: NIL.
using Embedded = std::function<void(PilWriter&)>;

// A symbol sequence (an empty one is written as NIL).
void WriteSymSeq(PilWriter& w, const Syms& seq);

// --- phonetic-alphabet maps ---------------------------------------------------------
struct PASym {
    std::string text;
    bool hasSeq = false;
    Syms seq;
    std::vector<PASym> sub;
};
struct PAInpMapSpec {
    std::string alphabet;
    std::array<std::vector<PASym>, MIRTKnowlDef::kPASymChains> symbols;
    bool hasSeparator = false;
    std::string separator;
    int16_t value1 = 0;
    int16_t value2 = 0;
    Embedded fst;
};
// KBTypePAInpMaps: the maps in the first slots, the other slots NIL.
void WritePAInpMaps(PilWriter& w, const std::vector<PAInpMapSpec>& maps);

struct PAItem {
    int32_t kind = 0;
    int16_t a = 0;
    int16_t b = 0;
    uint32_t set = 0;
};
struct PAOutEntrySpec {
    int16_t value = 0;
    Syms seq;
    bool hasItem1 = false;
    PAItem item1;
    bool hasItem2 = false;
    PAItem item2;
};
struct PAOutMapSpec {
    std::string alphabet;
    int16_t value1 = 0;
    std::vector<PAOutEntrySpec> entries;
    Embedded fst;
};
// KBTypePAOuteMaps: the maps in the first slots, the other slots NIL.
void WritePAOutMaps(PilWriter& w, const std::vector<PAOutMapSpec>& maps);

// --- phonetic similarity --------------------------------------------------------------
struct HintSpec {
    Syms seq;
    std::vector<Syms> alts;
};
struct PhonSimSpec {
    MIRTKnowlDef::PhonSimFunc tables{};  // w0, the tables and the threshold
    bool hasHints = false;
    std::array<std::vector<HintSpec>, MIRTKnowlDef::kHintLists> hints;
    std::vector<std::pair<Syms, int32_t>> exceptions;
};
void WritePhonSimFunc(PilWriter& w, const PhonSimSpec& spec);

// --- parameter sets -------------------------------------------------------------------
// The cost cells within w[33] are written.
void WriteUSelParams(PilWriter& w, const MIRTKnowlDef::USelParams& p);
// The first p5 and p6 coefficients are written.
void WritePostprocParams(PilWriter& w, const MIRTKnowlDef::PostprocParams& p);
struct ProsoTmplSpec {
    MIRTKnowlDef::ProsoTmplSet scalars{};  // i0, name, s0, s1, i1 and the four tables
    std::vector<MIRTKnowlDef::TmplRecA> recs1;
    std::vector<MIRTKnowlDef::TmplRecB> recs2;
    Syms seq3;
    std::vector<MIRTKnowlDef::TmplPair> pairs;
    std::array<int32_t, MIRTKnowlDef::kTmplHashSize> tab4{};  // as written
    Embedded props1;
    Embedded props2;
};
void WriteProsoTmplSet(PilWriter& w, const ProsoTmplSpec& spec);

// --- corpus ---------------------------------------------------------------------------
struct IndexEntrySpec {
    int32_t row = 0;
    int32_t list = 0;
    MIRTKnowlDef::IndexEntry entry{};
};
struct CorpusSpec {
    int32_t sampleFileCount = 0;
    std::array<std::string, MIRTKnowlDef::kSampleFiles> names1;
    std::array<std::string, MIRTKnowlDef::kSampleFiles> names2;
    std::string text1;
    std::string text2;
    int32_t selectionMode = 0;
    bool hasIndex = false;
    std::vector<IndexEntrySpec> index;  // in file order within each list
};
void WriteCorpusDescr(PilWriter& w, const CorpusSpec& spec);

struct SymUnitsSpec {
    MIRTKnowlDef::SymUnits scalars{};  // checkValue1, elementsInMemory, runLimit
    std::vector<MIRTKnowlDef::Element> eles;
    std::vector<int16_t> memPairHeads;  // empty: NIL, else 3471 values
    std::vector<MIRTKnowlDef::PairEntry> memPairs;
    std::vector<int16_t> filePairHeads;
    std::vector<MIRTKnowlDef::PairEntry> filePairs;
};
void WriteSymUnits(PilWriter& w, const SymUnitsSpec& spec);

struct AcUnitsSpec {
    MIRTKnowlDef::AcUnits scalars{};  // every field without a pointer or array length
    std::vector<int32_t> unitNumbers;
    bool hasPositions = false;
    std::vector<int32_t> unitPositions;
    bool hasHalfLengths = false;
    std::vector<int32_t> halfLengths;
    std::string signal;  // empty: NIL
};
void WriteAcUnits(PilWriter& w, const AcUnitsSpec& spec);

void WriteCorpDecompr(PilWriter& w, const MIRTKnowlDef::CorpDecompr& d);
// KBTypeLenDecTab: each entry in the bucket of its phone and accent flag; no entries: the NIL marker.
void WriteLenDecTab(PilWriter& w, const std::vector<MIRTKnowlDef::LengthEntry>& entries, bool nil = false);

}  // namespace mirt::lingwrite
