// Writers of the KB contents of language tables, property tables, lexicons,
// preprocessing networks, language-detection maps, grammars, automata,
// transducers and accentuation-phrasing rules, each after its PilWriter::Entry.
// Each writes the record's reference (one new object) and its content, in the
// layout the engine's reader reads; the ...Content forms write only the content.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "lingware/MIRTKnowlDefPreproc.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTLex.h"
#include "tools/lingwrite/PilWriter.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt::lingwrite {

// --- language tables -----------------------------------------------------------------

// A symbol table whose symbol i + 1 has the text texts[i] (as BuildSymTable makes it).
void WriteSymTable(PilWriter& w, const std::vector<std::string>& texts);
void WriteSymTableContent(PilWriter& w, const std::vector<std::string>& texts);

// The 114 short integers of the implementation slots in the order the file holds them.
void WriteImplIdsInFileOrder(PilWriter& w, const std::array<int16_t, MIRTKnowlDef::kImplIdSlots>& fileOrder);
// The slots (slots 100 and 101 go into the file the other way round).
void WriteImplIds(PilWriter& w, const std::array<int16_t, MIRTKnowlDef::kImplIdSlots>& slots);

struct PilLingTables {
    bool flag1 = false;
    bool hasMoreTables = true;
    std::array<std::vector<std::string>, 6> tables;  // 2 to 4 are left out without hasMoreTables
    std::vector<int32_t> catSeq1;
    std::vector<int16_t> catSeq2;
    std::array<int16_t, MIRTKnowlDef::kImplIdSlots> implIds{};
};
void WriteLingTables(PilWriter& w, const PilLingTables& t);

// --- property tables ------------------------------------------------------------------

// A value tree in prefix order: a node's two values, then its left and right trees; nullopt is NIL.
using TreePrefix = std::vector<std::optional<std::array<int16_t, 2>>>;

struct PilProp {
    PropSpec spec;  // its condCount is not used: a condition holds its values
    std::optional<TreePrefix> tree = std::nullopt;
};
// The entries chained by symbol as BuildPropTable chains them.
void WritePropTable(PilWriter& w, const std::vector<PilProp>& entries, bool flag = false);
void WritePropTable(PilWriter& w, const std::vector<PropSpec>& entries, bool flag = false);

// --- lexicons -------------------------------------------------------------------------

// A KBTypeLex content holding an insertable lexicon: its tree, entries and string store.
void WriteLexicon(InstanceContext* ctx, PilWriter& w, const MIRTLex::Lexicon* lexicon);
// The lexicon record's content (after its reference) for an insertable lexicon.
void WriteLexiconContent(InstanceContext* ctx, PilWriter& w, const MIRTLex::Lexicon* lexicon);
// A KBTypeLex content holding a compressed lexicon of these bytes.
void WriteCompressedLexicon(PilWriter& w, const std::vector<uint8_t>& bytes, bool hasParents, int32_t extBase);

// --- preprocessing networks and language detection --------------------------------------

void WritePreprocNet(PilWriter& w, const MIRTKnowlDef::PreprocKnowledge& k);

struct PilNgram {
    std::string gram;
    float score;
};
// The n-grams chained as the scorer finds them.
void WriteLangDetMap(PilWriter& w, const std::string& langName, float value0, const std::vector<PilNgram>& grams);

// --- grammars, automata, transducers ----------------------------------------------------

// A category with features (no vector when feat is nullopt).
struct PilCat {
    int16_t cat = 0;
    std::optional<std::vector<int16_t>> feat = std::nullopt;
};
// Absent: the category -1.
void WriteCatFeat(PilWriter& w, const std::optional<PilCat>& c);

struct PilRule {
    PilCat lhs{};
    std::optional<PilCat> rhs1 = std::nullopt;
    std::optional<PilCat> rhs2 = std::nullopt;
    int32_t value = 0;
    bool flag = false;
};
// One symbol-to-set entry: its chain, symbol and the set's (chain, symbol) entries.
struct PilCatSetEntry {
    int32_t chain;
    int16_t sym;
    std::vector<std::pair<int32_t, int16_t>> set;
};
// unary: rules read as unary (lhs only); binary: rules read with three categories.
void WriteGrammar(PilWriter& w, int16_t startCat, const std::vector<PilRule>& unary,
                  const std::vector<PilRule>& binary, const std::optional<std::vector<PilCatSetEntry>>& catSets);

struct PilTransition {
    int16_t from;
    int16_t to;
    int16_t symbol;
    int32_t value;
};
void WriteNfa(PilWriter& w, int16_t startState, int16_t finalState, const std::vector<PilTransition>& transitions);

struct PilFstPair {
    int32_t list;  // pairs of one list are written as one run
    int16_t input;
    int16_t output;
    int16_t pairClass;
};
void WriteFst(PilWriter& w, int32_t modeDigits, const std::vector<PilFstPair>& pairs, int32_t nrPairClasses,
              const std::vector<int16_t>& transitions);

// --- accentuation and phrasing rules ------------------------------------------------------

struct PilValueTerm {
    bool negated = false;
    uint32_t ops = 0;
    int32_t int1 = 0;
    int32_t kind = 0;
    int32_t value = 0;                            // kinds 1 and 3; kind 2: the category
    std::optional<std::vector<int16_t>> feat = std::nullopt;  // kind 2
};
struct PilAlternative {
    int32_t kind;
    std::vector<PilValueTerm> terms;
};
struct PilProsProp {
    int32_t prop;
    int32_t value = 0;
    int32_t syllable = 0;
    bool rightSide = false;
    int32_t syllableSel = 0;
    std::optional<PilValueTerm> term = std::nullopt;
};
struct PilAccPhrRule {
    int32_t cat;
    std::array<std::optional<PilValueTerm>, 4> terms{};  // lhsTerm, term1, term2, term3
    std::vector<PilAlternative> alternatives;
    std::array<int32_t, 7> params{};  // param1 to param7
    std::vector<PilProsProp> props;
    std::vector<PilAlternative> alternatives2;
};
struct PilNamedList {
    std::string name;
    int32_t value;
    std::vector<std::tuple<bool, int32_t, int32_t>> items;  // flag, a, b
};
struct PilAccPhrRules {
    bool disabled = false;
    int32_t int1 = 0;
    int32_t int2 = 0;
    std::vector<PilCat> catList1;
    std::vector<PilCat> catList2;
    std::vector<PilNamedList> namedList1;
    std::vector<PilNamedList> namedList2;
    std::vector<std::pair<int32_t, std::vector<PilAccPhrRule>>> chains;  // chain and its rules
};
void WriteAccPhrRules(PilWriter& w, const PilAccPhrRules& rules);

}  // namespace mirt::lingwrite
