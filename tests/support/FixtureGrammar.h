// The English fixture voice with its sentence knowledge: the fixture words
// (graphemes, categories, lexicons) and phones of FixtureEnglish in one voice,
// more words whose phonetic strings are in the own alphabet, and a small
// English grammar: S -> NP VP; NP -> DET N | ADJ N | N | PRON;
// VP -> V NP | V | VP PP; PP -> PREP NP (every rule of cost 1).
//
// A FixtureGrammar adds its categories and words to the FixtureWords it is
// given; tests may change the rule list and the category properties before
// Install, which builds the records in the instance's permanent memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "tests/support/FixtureWords.h"
#include "tests/support/SentenceGrammarBuilder.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

class FixtureGrammar {
public:
    // Property ids of the category property table and the slots that name them.
    static constexpr int32_t kPropStartBoundary = 1;
    static constexpr int32_t kPropEndBoundary = 2;
    static constexpr int32_t kSlotStartBoundary = 50;
    static constexpr int32_t kSlotEndBoundary = 51;
    static constexpr int32_t kSlotDummyCategory = 29;

    explicit FixtureGrammar(FixtureWords& words);

    int16_t Cat(std::string_view name) const { return static_cast<int16_t>(words_.Cat(name)); }
    // A boundary phone (a name of the English phone table) of a category.
    void AddBoundary(std::string_view category, bool atStart, std::string_view phone);

    // Fills v: the English phones and (withAlphabets) alphabets, the words, the
    // grammar, the category properties and the dummy-word category (slot 29, "N").
    void Install(InstanceContext* ctx, MIRTKnowlDef::VoiceKnowledge& v, bool withAlphabets = true);

    SentenceGrammarSpec spec;
    std::vector<PropSpec> consProps;
    MIRTKnowlDef::WordGrammar* grammar = nullptr;

private:
    FixtureWords& words_;
};

// The commands as text: "<KIND val1>" per command, "<MARKER text>" for markers.
std::string CommandsText(const MIRTData::CommandRec* commands);

// The tree as text: a constituent is CAT(children), a word node CAT[phones]
// followed by <KIND val1> or <MARKER text> per command; morphemes of word
// nodes appear as {CAT ...} when withMorphemes.
std::string TreeText(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge& v, const MIRTData::TreeNode* tree,
                     bool withMorphemes = false);

}  // namespace mirt::testsupport
