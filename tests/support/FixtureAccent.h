// The English fixture voice with its accentuation knowledge, on top of the
// sentence grammar: N, V, ADJ and ADV are accentable (slot 54), the
// any-constituent symbol (slot 27) carries one default pattern that marks the
// rightmost accented word, WH is a question-word category (slot 58 value 2),
// the rhythmic-melting parameter R is 2, "!" and "?" are the exclamation and
// question symbols, and "dog" and "barks" carry primary stress.
//
// Tests may add category properties (consProps of the grammar) and patterns
// before Install, which builds everything as FixtureGrammar does.
#pragma once

#include <cstdint>
#include <vector>

#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "tests/support/AccentPatternBuilder.h"
#include "tests/support/FixtureGrammar.h"
#include "tests/support/FixtureWords.h"

namespace mirt::testsupport {

class FixtureAccent {
public:
    // Property ids of the category property table (the grammar's use 1 and 2).
    static constexpr int32_t kPropAccent = 3;
    static constexpr int32_t kPropPatterns = 4;
    static constexpr int32_t kPropNoShift = 5;
    static constexpr int32_t kPropForced = 6;
    static constexpr int32_t kPropQuestion = 7;
    static constexpr int32_t kPropAlone = 8;
    static constexpr int32_t kPropNoDeletion = 9;
    static constexpr int32_t kPropFirstNucleus = 10;
    static constexpr int32_t kRhythm = 2;

    FixtureAccent(FixtureWords& words, FixtureGrammar& grammar);

    int16_t Cat(std::string_view name) const { return grammar_.Cat(name); }
    // The special symbols of patterns: any constituent, sequences (longest and
    // shortest first), a constituent containing a match.
    int32_t Any() const { return Cat("*CONS"); }
    int32_t Seq() const { return Cat("*SEQ"); }
    int32_t SeqShort() const { return Cat("*SEQ1"); }
    int32_t Contains() const { return Cat("*IN"); }
    // The default pattern: [*CONS(*SEQ *IN(word 1) *SEQ) *SEQ].
    std::vector<PatternNode> RightmostPattern() const;

    // A pattern of a category (its own, tried before the default ones).
    void AddPattern(std::string_view category, std::vector<PatternNode> pattern);
    // An integer property of a category.
    void AddProp(std::string_view category, int32_t prop, int32_t value);

    // Builds the patterns and installs the grammar voice with the accent knowledge into v.
    void Install(InstanceContext* ctx, MIRTKnowlDef::VoiceKnowledge& v, bool withAlphabets = true);

private:
    struct CatPattern {
        int32_t category;
        std::vector<PatternNode> pattern;
    };
    FixtureWords& words_;
    FixtureGrammar& grammar_;
    std::vector<CatPattern> patterns_;
};

}  // namespace mirt::testsupport
