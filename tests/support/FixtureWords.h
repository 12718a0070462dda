// The word knowledge of the English fixture voice: the grapheme table (a-z,
// A-Z, 0-9, punctuation and the termination symbol "#"), the grapheme
// properties (simple-token type, upper case expanding to lower case,
// separators), the category table, a small full-form lexicon, a letter
// submorpheme lexicon with its automaton loop, and an identity grapheme
// transducer; and a tap step that records tokens, readings and commands.
//
// A FixtureWords collects its graphemes, properties, words and transitions
// first; Install builds the records (in the instance's permanent memory,
// where they stay until the instance goes) and puts them into a voice's
// knowledge. Symbol numbers are fixed by the order of the lists, so tests may
// ask for them before Install.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "tests/support/BareChannel.h"
#include "tools/lingwrite/KnowlBuilders.h"
#include "tools/lingwrite/LexiconBuilder.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

// A transducer over these pairs: nrPairClasses columns, one row of next states per state.
MIRTKnowlDef::FstRecord* BuildFst(InstanceContext* ctx, const std::vector<MIRTKnowlDef::FstPair>& pairs,
                                  int32_t nrPairClasses, const std::vector<int16_t>& nextStates,
                                  MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);
// The identity transducer of grapheme symbols 1 to nrSymbols: one state, pair (i, i)
// of class i, every transition back to state 1.
MIRTKnowlDef::FstRecord* BuildIdentityFst(InstanceContext* ctx, int32_t nrSymbols,
                                          MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);

class FixtureWords {
public:
    // Property ids of the grapheme property table and the slots that name them.
    static constexpr int32_t kPropType = 1;
    static constexpr int32_t kPropExpansion1 = 2;
    static constexpr int32_t kPropExpansion2 = 3;
    static constexpr int32_t kPropSeparator = 4;
    static constexpr int32_t kSlotTermination = 0;
    static constexpr int32_t kSlotType = 37;
    static constexpr int32_t kSlotExpansion1 = 40;
    static constexpr int32_t kSlotExpansion2 = 41;
    static constexpr int32_t kSlotSeparator = 42;
    // Cost of each letter of a spelled word.
    static constexpr int32_t kLetterCost = 10;

    FixtureWords();

    // Adds a grapheme after the standard ones (withType: with a simple-token type entry); returns its symbol.
    int32_t AddGrapheme(const std::string& name, bool withType = true);
    // Adds a property entry of a grapheme.
    void AddProp(std::string_view grapheme, int32_t prop, int32_t value);
    // Adds a category; returns its symbol (an existing name returns its symbol).
    int32_t AddCategory(const std::string& name);
    void AddFullForm(const std::string& word, std::string_view category, int32_t cost, const std::string& phon);
    // Replaces the phonetic string of every full-form entry of the word.
    void SetFullFormPhones(const std::string& word, const std::string& phon);
    void AddMorpheme(const std::string& word, std::string_view category, int32_t cost, const std::string& phon);
    // Adds an automaton transition; an empty symbol makes an epsilon transition.
    void AddTransition(std::string_view from, std::string_view to, std::string_view symbol, int32_t cost);

    // The symbol of a grapheme; -1 when unknown.
    int32_t Sym(std::string_view grapheme) const;
    // The symbol of a category; -1 when unknown.
    int32_t Cat(std::string_view category) const;
    // The grapheme symbols of a text of one-byte graphemes.
    std::vector<uint16_t> Symbols(std::string_view text) const;
    const std::vector<std::string>& Graphemes() const { return graphemes_; }
    const std::vector<std::string>& Categories() const { return categories_; }

    // Builds the records and installs them into v: the grapheme and category
    // tables and the implementation slots of v.tables (which must exist with
    // its implIds), the grapheme properties, the full-form, morpheme and
    // submorpheme lexicons, the automaton, the transducer and output mode.
    void Install(InstanceContext* ctx, MIRTKnowlDef::VoiceKnowledge& v, int32_t outputMode = 0);

    // The records Install made.
    MIRTLex::Lexicon* fullForms = nullptr;
    MIRTLex::Lexicon* morphemes = nullptr;
    MIRTLex::Lexicon* letters = nullptr;
    MIRTKnowlDef::NfaRecord* nfa = nullptr;
    MIRTKnowlDef::FstRecord* fst = nullptr;
    MIRTSymTabDef::SymTable* graphemeTable = nullptr;
    MIRTSymTabDef::SymTable* categoryTable = nullptr;
    MIRTSymTabDef::PropTable* graphProp = nullptr;

private:
    std::vector<std::string> graphemes_;
    std::vector<std::string> categories_;
    std::vector<PropSpec> props_;
    std::vector<LexWord> fullFormWords_;
    std::vector<LexWord> morphemeWords_;
    std::vector<LexWord> letterWords_;
    std::vector<NfaSpec> transitions_;
};

// A bare voice and channel over fixture words: what a stage reaches the voice's knowledge through.
struct WordsVoice : BareChannel {
    // Installs words (with the output mode) and makes the voice the channel's current one.
    void Install(InstanceContext* ctx, FixtureWords& words, int32_t outputMode = 0);

    MIRTKnowlDef::ImplIds implIds{};
    MIRTKnowlDef::LingTables tables{};
    MIRTKnowlDef::VoiceKnowledge knowledge{};
};

// A step that records every item it receives as one line and frees it:
// "TOK hi", "READ 0 3: DET 1 [the]" (one part per reading, morphemes in text
// order), "READ -1 -1", "CMD PUNCT 53", "STOK ...", "FINISH", "ITEM <kind>".
class ItemTap {
public:
    explicit ItemTap(const FixtureWords& words) : words_(words) {}
    // Makes this tap the one that Step records into (one per thread).
    void Activate() { current_ = this; }
    static void Step(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
    // Records the item's line without freeing it.
    void Record(InstanceContext* ctx, const MIRTData::Item* item);

    std::vector<std::string> lines;

private:
    const FixtureWords& words_;
    static thread_local ItemTap* current_;
};

}  // namespace mirt::testsupport
