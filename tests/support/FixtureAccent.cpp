/*
 * Layers accent knowledge over a grammar fixture, mainly by adding rows to the grammar's category
 * properties. The constructor and the Add methods only collect descriptions; Install turns the
 * patterns into property rows, lets the grammar build the voice, and then fills in the slots. Both
 * fixtures are held by reference and must outlive this object.
 */
#include "tests/support/FixtureAccent.h"

namespace mirt::testsupport {

FixtureAccent::FixtureAccent(FixtureWords& words, FixtureGrammar& grammar) : words_(words), grammar_(grammar) {
    for (const char* c : {"ADV", "WH", "*CONS", "*SEQ", "*SEQ1", "*IN"}) words.AddCategory(c);
    words.SetFullFormPhones("dog", "'dO:g");
    words.SetFullFormPhones("barks", "'bA:ks");
    for (const char* c : {"N", "V", "ADJ", "ADV"}) AddProp(c, kPropAccent, 1);
    AddProp("WH", kPropQuestion, 2);
    patterns_.push_back({Any(), RightmostPattern()});
}

std::vector<PatternNode> FixtureAccent::RightmostPattern() const {
    return {{Any(), 0, {{Seq()}, {Contains(), 0, {{0, 1}}}, {Seq()}}}, {Seq()}};
}

void FixtureAccent::AddPattern(std::string_view category, std::vector<PatternNode> pattern) {
    // Goes to the front, so the latest addition comes first and the constructor's default pattern
    // stays last.
    patterns_.insert(patterns_.begin(), {Cat(category), std::move(pattern)});
}

void FixtureAccent::AddProp(std::string_view category, int32_t prop, int32_t value) {
    grammar_.consProps.push_back({Cat(category), prop, value});
}

void FixtureAccent::Install(InstanceContext* ctx, MIRTKnowlDef::VoiceKnowledge& v, bool withAlphabets) {
    for (const CatPattern& p : patterns_) {
        // Has to happen before the grammar's Install, which builds the property table from these
        // rows.
        grammar_.consProps.push_back({p.category, kPropPatterns, 0, std::nullopt, 0, BuildPattern(ctx, p.pattern)});
    }
    // The rows now live in consProps; clearing keeps a second Install from appending the patterns
    // again.
    patterns_.clear();
    grammar_.Install(ctx, v, withAlphabets);
    // Reachable only now, since the grammar's Install sets up the tables and implIds.
    int16_t* slots = v.tables->implIds->slots;
    slots[1] = static_cast<int16_t>(words_.Sym("!"));
    slots[2] = static_cast<int16_t>(words_.Sym("?"));
    slots[25] = static_cast<int16_t>(SeqShort());
    slots[26] = static_cast<int16_t>(Seq());
    slots[27] = static_cast<int16_t>(Any());
    slots[28] = static_cast<int16_t>(Contains());
    slots[54] = kPropAccent;
    slots[55] = kPropPatterns;
    slots[56] = kPropNoShift;
    slots[57] = kPropForced;
    slots[58] = kPropQuestion;
    slots[74] = kPropAlone;
    slots[75] = kPropNoDeletion;
    slots[76] = kPropFirstNucleus;
    v.phrParam = kRhythm;
}

}  // namespace mirt::testsupport
