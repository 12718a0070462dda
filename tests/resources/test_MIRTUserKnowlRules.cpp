// Rule files parsed in a checking and a building pass and compiled: the
// shapes of productions, choices, options and repetitions, references with
// and without RECURSION, and the messages of the file structure.
#include <gmock/gmock.h>

#include <string>

#include "tests/resources/RuleFileFixture.h"

namespace mirt {
namespace {

namespace UK = MIRTUserKnowl;
namespace KD = MIRTKnowlDef;
using testsupport::Bit;
using testsupport::RuleFile;
using ::testing::HasSubstr;

// The smallest production is a chain of start, W, empty and end term; the larger shapes in this
// file are built from the same pieces.
TEST_F(RuleFile, SingleClassProductionCompilesToFourTerms) {
    ASSERT_EQ(LoadProductions("Pa = W ."), 0);
    ASSERT_NE(k, nullptr);
    // Index 0 of each table is reserved, so the counts are one above the number of real entries: 4
    // terms give 5, and one production and one context give 2 each.
    EXPECT_EQ(k->counts[KD::kPreprocTerms], 5);
    EXPECT_EQ(k->counts[KD::kPreprocProductions], 2);
    EXPECT_EQ(k->counts[KD::kPreprocContexts], 2);
    const KD::PreprocProduction& p = Production("Pa");
    EXPECT_EQ(p.cost, 0);
    const int32_t w = Next(p.startTerm);
    EXPECT_EQ(T(w).termFlags & KD::kTermClassMask, Bit(2));
    // An alternative is closed by a term with neither class nor attributes, which gives its end a
    // place to lead on from.
    const int32_t empty = Next(w);
    EXPECT_EQ(T(empty).termFlags & KD::kTermClassMask, 0u);
    EXPECT_EQ(T(empty).attrMask, 0u);
    EXPECT_EQ(Next(empty), p.endTerm);
    EXPECT_TRUE(T(p.endTerm).termFlags & Bit(KD::kTermEnd));
    EXPECT_EQ(Chars(k->contexts[1].contextName), "DEFAULT");
    EXPECT_EQ(Chars(k->contexts[1].productionName), "Pa");
}

// Expected links: e1 skips the bracket through next, straight to n, or enters it through higher,
// to e3. From there the path runs over W and its closing empty term to e2 and on to n. Both
// brackets share this shape and differ in e2 alone.
TEST_F(RuleFile, OptionAndRepetitionLeadPastAndIntoTheirAlternatives) {
    for (const bool repeat : {false, true}) {
        ASSERT_EQ(LoadProductions(repeat ? "Pa = { W } ." : "Pa = [ W ] ."), 0);
        const KD::PreprocProduction& p = Production("Pa");
        const int32_t t = Next(p.startTerm);
        const int32_t e1 = Next(t);
        const int32_t n = Next(e1);
        ASSERT_TRUE(T(e1).termFlags & Bit(KD::kTermHigherValid));
        const int32_t e3 = T(e1).higher;
        const int32_t w = Next(e3);
        EXPECT_EQ(T(w).termFlags & KD::kTermClassMask, Bit(2));
        // The first step from W reaches the empty term of its alternative, the second the term
        // behind the whole bracket.
        const int32_t e2 = Next(Next(w));
        EXPECT_EQ(Next(e2), n);
        EXPECT_EQ(Next(n), p.endTerm);
        // Only a repetition gives e2 a second way out.
        EXPECT_EQ(static_cast<bool>(T(e2).termFlags & Bit(KD::kTermHigherValid)), repeat);
        if (repeat) {
            // The way back enters at e3 and not at e1, so another round starts directly with the
            // alternatives.
            EXPECT_EQ(T(e2).higher, e3);
        }
    }
}

// A group begins with a term without class whose next is the first alternative; the others hang on
// the higher links. The ends must meet again at the element behind the group.
TEST_F(RuleFile, GroupedAlternativesEndInTheirOwnEmptyTerms) {
    ASSERT_EQ(LoadProductions("Pa = ( W | D ) L ."), 0);
    const KD::PreprocProduction& p = Production("Pa");
    const int32_t group = Next(p.startTerm);
    EXPECT_EQ(T(group).termFlags & KD::kTermClassMask, 0u);
    // Unkeyed alternatives keep their written order: W, then D on its higher side.
    const int32_t w = Next(group);
    EXPECT_EQ(T(w).termFlags & KD::kTermClassMask, Bit(2));
    ASSERT_TRUE(T(w).termFlags & Bit(KD::kTermHigherValid));
    const int32_t d = T(w).higher;
    EXPECT_EQ(T(d).termFlags & KD::kTermClassMask, Bit(3));
    // W and D each pass through an empty term of their own before both reach L, so the two steps
    // from either side have to give the same index.
    const int32_t l = Next(Next(w));
    EXPECT_EQ(Next(Next(d)), l);
    EXPECT_EQ(T(l).termFlags & KD::kTermClassMask, Bit(4));
    EXPECT_EQ(Next(Next(l)), p.endTerm);
}

TEST_F(RuleFile, ReferencesCarryProductionLabelAndCost) {
    // Three things are covered at once: label numbers shared within Pa, a production that refers
    // to itself, and a name in another network written with '^'.
    ASSERT_EQ(LoadProductions("Qb = W .\nPa = Qb<x, cost<5>> Qb<y> Qb<x> Pa .\nPc = Qb<z> .\n"
                              "Pd = other^Prod ."),
              0);
    const KD::PreprocProduction& pa = Production("Pa");
    int32_t t = Next(pa.startTerm);
    // Bit 9 marks the production, bit 11 the label and bit 13 the cost. A reference without
    // arguments, such as the last one in Pa, has bit 9 alone.
    EXPECT_EQ(T(t).attrMask, Bit(9) | Bit(11) | Bit(13));
    const int32_t qb = Value(t, KD::kAttrProduction);
    EXPECT_EQ(Chars(k->productions[qb].nameIndex), "Qb");
    EXPECT_EQ(Value(t, KD::kAttrLabel), 0);
    EXPECT_EQ(Value(t, KD::kAttrCost), 5);
    t = Next(t);
    EXPECT_EQ(Value(t, KD::kAttrLabel), 1);
    t = Next(t);
    // The second x gets number 0 again, so the first and third reference share a label while y
    // stays apart with 1.
    EXPECT_EQ(Value(t, KD::kAttrLabel), 0);
    t = Next(t);
    EXPECT_EQ(T(t).attrMask, Bit(9));  // a production may call itself
    EXPECT_EQ(Chars(k->productions[Value(t, KD::kAttrProduction)].nameIndex), "Pa");
    // z is the first label of Pc and is numbered 0, whatever Pa has used.
    EXPECT_EQ(Value(Next(Production("Pc").startTerm), KD::kAttrLabel), 0);
    const int32_t ext = Next(Production("Pd").startTerm);
    // A name in another network cannot be resolved at load time. The production slot is therefore
    // filled with the reserved index 0, and the name is kept as text under bit 10, with '^' turned
    // into a dot.
    EXPECT_EQ(T(ext).attrMask, Bit(9) | Bit(10));
    EXPECT_EQ(Value(ext, KD::kAttrProduction), 0);
    EXPECT_EQ(Chars(Value(ext, KD::kAttrExternal)), "other.Prod");
}

TEST_F(RuleFile, ReferencesResolveBackwardsOrWithRecursion) {
    struct Case {
        const char* productions;
        const char* options;
        int32_t status;
        const char* message;
    };
    // A name has to be defined earlier in the file unless RECURSION is enabled, and ENABLE on its
    // own does not count. An empty production such as Qb = . cannot be referred to in either mode,
    // even when it stands first. All these failures give -302, so they are link errors and not
    // syntax errors.
    const Case cases[] = {
        {"Pa = Qb .\nQb = W .", "", -302, "production/substitution Qb not found"},
        {"Pa = Qb .\nQb = W .", "ENABLE RECURSION", 0, "OK"},
        {"Pa = Qb .", "ENABLE RECURSION", -302, "production/substitution Qb not found"},
        {"Qb = .\nPa = Qb .", "", -302, "production/substitution Qb not found"},
        {"Qb = .\nPa = Qb .", "ENABLE RECURSION", -302, "production/substitution Qb not found"},
        {"Pa = Qb .\nQb = W .", "ENABLE", -302, "production/substitution Qb not found"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadProductions(c.productions, c.options), c.status) << c.productions << " " << c.options;
        EXPECT_EQ(ErrorMessage(), c.message) << c.productions << " " << c.options;
        // Knowledge is handed out only for a load without errors; k and ok must agree with the
        // status.
        EXPECT_EQ(k != nullptr, c.status == 0);
        EXPECT_EQ(ok, c.status == 0);
    }
    // A forward reference filled later points at the definition.
    ASSERT_EQ(LoadProductions("Pa = Qb .\nQb = W .", "ENABLE RECURSION"), 0);
    const int32_t call = Next(Production("Pa").startTerm);
    EXPECT_EQ(k->productions[Value(call, KD::kAttrProduction)].startTerm, Production("Qb").startTerm);
}

TEST_F(RuleFile, NetworkCostGoesToEveryProduction) {
    // The sign and the digits are separate symbols, so a blank between them is allowed and "- 3"
    // gives -3.
    ASSERT_EQ(LoadProductions("Pa = W .\nPb = D .", "ENABLE NETWORKCOST = - 3"), 0);
    EXPECT_EQ(Production("Pa").cost, -3);
    EXPECT_EQ(Production("Pb").cost, -3);
    ASSERT_EQ(Load("NETWORK net NETWORKCOST = 4 SUBSTITUTIONS Subst WORD \"a\" \"b\" PRODUCTIONS Pa = Subst ."
                   " CONTEXTS CONTEXT DEFAULT = ENABLE net Pa ."),
              0);
    EXPECT_EQ(Production("Pa").cost, 4);
    // The network cost of 4 is given to Pa but not to the substitution, which stays at 0.
    EXPECT_EQ(Production("Subst").cost, 0);
}

TEST_F(RuleFile, SyntaxErrorsAreFatalWithTheirMessages) {
    struct Case {
        const char* text;
        const char* message;
        // Marks a text to be loaded as a system file, where the NETWORK keyword is required and
        // NETWORKCOST is refused.
        bool system = false;
    };
    // Builds the long bracket runs for the test of the nesting limit.
    auto repeat = [](int n, const char* s) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // 501 open brackets are one too many, 500 still load. Each bracket gets a line of its own,
    // because 501 on either side of W would make a line of more than 1000 characters and the
    // scanner would stop at its limit of 999 before the nesting is checked.
    const std::string deep = "NETWORK net PRODUCTIONS Pa = " + repeat(501, "(\n") + "W" + repeat(501, ")\n") + ".";
    const std::string nested = "NETWORK net PRODUCTIONS Pa = " + repeat(500, "[\n") + "W" + repeat(500, "]\n") +
                               ". CONTEXTS CONTEXT DEFAULT = .";
    // The accepted text has to be complete, hence its CONTEXTS part; the deeper one fails before
    // that part would be needed.
    EXPECT_EQ(Load(nested), 0);
    const Case cases[] = {
        {"network net", "'NETWORK' expected", true},
        {"NETWORK net NETWORKCOST = 1", "NETWORKCOST not allowed in system preproc", true},
        {"NETWORK 'net'", "network name expected"},
        {"NETWORK net NETWORKCOST 3", "'=' expected"},
        {"NETWORK net NETWORKCOST = x", "value expected"},
        {"NETWORK net PRODUCTIONS P = W .", "one letter production names not allowed"},
        {"NETWORK net PRODUCTIONS Out = W .", "production name 'Out' is not allowed"},
        {"NETWORK net PRODUCTIONS Pa = W . Pa = D .", "production name 'Pa' already defined"},
        {"NETWORK net SUBSTITUTIONS Sa WORD 'a' 'b' PRODUCTIONS Sa = D .", "production name 'Sa' already defined"},
        {"NETWORK net PRODUCTIONS 'Pa' = W .", "production name expected"},
        {"NETWORK net PRODUCTIONS Pa W .", "'=' expected"},
        {"NETWORK net PRODUCTIONS Pa = W", "'.' expected"},
        {"NETWORK net PRODUCTIONS Pa = W , D .", "unexpected symbol: "},
        {"NETWORK net PRODUCTIONS Pa = ( W .", "')' expected"},
        {"NETWORK net PRODUCTIONS Pa = [ W .", "']' expected"},
        {"NETWORK net PRODUCTIONS Pa = { W ) .", "'}' expected"},
        {"NETWORK net PRODUCTIONS Pa = Qb^ .", "name of production expected"},
        {"NETWORK net PRODUCTIONS Qb = W . Pa = Qb<5> .", "unexpected production argument"},
        {"NETWORK net PRODUCTIONS Qb = W . Pa = Qb<x, 5> .", "cost expected"},
        {"NETWORK net PRODUCTIONS Qb = W . Pa = Qb<x, cost 5> .", "'<' expected"},
        {"NETWORK net PRODUCTIONS Qb = W . Pa = Qb<x, cost<y>> .", "value expected"},
        {"NETWORK net PRODUCTIONS Qb = W . Pa = Qb<cost<5>> .", "'>' expected"},
        {"NETWORK net PRODUCTIONS Qb = W . Pa = Qb<x .", "'>' expected"},
        {"NETWORK net PRODUCTIONS Pa = Out<'a' 'b'> .", "',' or '>' expected"},
        {"NETWORK net SUBSTITUTIONS S WORD 'a' 'b'", "substitution too short"},
        {"NETWORK net SUBSTITUTIONS Out WORD 'a' 'b'", "substitution name 'Out' is not allowed"},
        {"NETWORK net SUBSTITUTIONS 5", "ident expected"},
        {deep.c_str(), "brackets nested too deeply"},
    };
    for (const Case& c : cases) {
        // Set anew for each case, so that a system case does not carry over to the user files
        // after it.
        system = c.system;
        EXPECT_EQ(Load(c.text), -9999) << c.text;
        // The separators on both sides are part of the search, so the reason has to match as a
        // whole and not just as a piece of a longer one.
        EXPECT_THAT(ErrorMessage(), HasSubstr(std::string(":\n") + c.message + ":\n")) << c.text;
        EXPECT_EQ(k, nullptr);
    }
}

TEST_F(RuleFile, OutTermsAndEmptyAlternatives) {
    ASSERT_EQ(LoadProductions("Pa = W Out<'x', 7> | Out | ."), 0);
    const KD::PreprocProduction& p = Production("Pa");
    // At the top level there is no group term: the first alternative follows the start term
    // directly and the others are reached over higher.
    const int32_t root = Next(p.startTerm);
    // Three unkeyed alternatives in written order: W ..., Out, empty.
    const int32_t second = T(root).higher;
    const int32_t third = T(second).higher;
    EXPECT_EQ(T(second).attrMask, Bit(0));
    // Out without arguments is marked by bit 0 but has the value 0, which means that it has no
    // output list.
    EXPECT_EQ(Value(second, KD::kAttrOutput), 0);
    EXPECT_EQ(T(third).attrMask, 0u);
    // The empty alternative is a single empty term that leads straight to the end of the
    // production.
    EXPECT_EQ(Next(third), p.endTerm);
    const int32_t out = Next(root);
    // The arguments form a linked list of nodes in written order. For kind 0 the value is the
    // index of a text, for kind 5 it is the number itself, so 7 is compared without a lookup.
    const int32_t node = Value(out, KD::kAttrOutput);
    EXPECT_EQ(k->outNodes[node].kind, 0);
    EXPECT_EQ(Chars(k->outNodes[node].value), "x");
    EXPECT_EQ(k->outNodes[k->outNodes[node].next].kind, 5);
    EXPECT_EQ(k->outNodes[k->outNodes[node].next].value, 7);
}

TEST_F(RuleFile, PlainWordListIsOneSortedSubstitutionEnabledByDefault) {
    // A file that starts with WORD needs no NETWORK frame. Reading stops after the last entry, so
    // the PRODUCTIONS part is ignored although it would not parse.
    ASSERT_EQ(Load("WORD 'b' 'x' WORD 'A' 'y' WORD 'a' 'z' PRODUCTIONS not read"), 0);
    EXPECT_EQ(Chars(k->nameIndex), "words");
    ASSERT_EQ(k->counts[KD::kPreprocProductions], 2);
    const KD::PreprocProduction& p = Production("words");
    EXPECT_EQ(p.cost, 0);
    auto key = [&](int32_t t) { return Chars(Value(t, KD::kAttrString)); };
    // The entries b, A, a are sorted to a, A, b: letters are compared without case first, and the
    // small letter goes before the capital. Plain byte order would put A in front. Each entry
    // hangs on the higher link of the one before it.
    const int32_t root = p.startTerm;
    EXPECT_EQ(key(root), "a");
    ASSERT_TRUE(T(root).termFlags & Bit(KD::kTermHigherValid));
    const int32_t upper = T(root).higher;
    EXPECT_EQ(key(upper), "A");
    ASSERT_TRUE(T(upper).termFlags & Bit(KD::kTermHigherValid));
    EXPECT_EQ(key(T(upper).higher), "b");
    // The root is the smallest key, so there is nothing on its lower side.
    EXPECT_FALSE(T(root).termFlags & Bit(KD::kTermLowerValid));
    for (int32_t t : {root, upper, static_cast<int32_t>(T(upper).higher)}) {
        // The cost of -20 is attached to each entry, while the production itself stays at 0.
        EXPECT_EQ(Value(t, KD::kAttrCost), -20);
        const int32_t out = Next(t);
        // Behind its output each entry leads directly to the common end term.
        EXPECT_EQ(Next(out), p.endTerm);
    }
    // The output moves with its key: z was written last, but belongs to a, which is now first.
    EXPECT_EQ(Chars(k->outNodes[Value(Next(root), KD::kAttrOutput)].value), "z");
    ASSERT_EQ(k->counts[KD::kPreprocContexts], 2);
    EXPECT_EQ(Chars(k->contexts[1].contextName), "DEFAULT");
    // Network and production have the same name here, and a DEFAULT context that enables them is
    // added without being written in the file.
    EXPECT_EQ(Chars(k->contexts[1].networkName), "words");
    EXPECT_EQ(Chars(k->contexts[1].productionName), "words");
}

TEST_F(RuleFile, ContextsAndTheirEntries) {
    ASSERT_EQ(Load("NETWORK net PRODUCTIONS Pa = W . Pb = D .\n"
                   "CONTEXTS CONTEXT DEFAULT = ENABLE net Pa ENABLE other Px . CONTEXT quiet = . rest is not read"),
              0);
    // Entries are stored in reverse order from index 1 on: quiet, then other, then net. A context
    // that enables nothing still takes up one entry, so three entries and the reserved index 0
    // make 4.
    ASSERT_EQ(k->counts[KD::kPreprocContexts], 4);
    EXPECT_EQ(Chars(k->contexts[1].contextName), "quiet");
    // A network name of 0 marks the entry of a context without any ENABLE.
    EXPECT_EQ(k->contexts[1].networkName, 0);
    EXPECT_EQ(Chars(k->contexts[2].networkName), "other");
    EXPECT_EQ(Chars(k->contexts[3].productionName), "Pa");
    // A production of the network in this file must exist, so Pz is fatal. Px in the load above
    // belongs to another network and is stored without such a check.
    EXPECT_EQ(Load("NETWORK net PRODUCTIONS Pa = W . CONTEXTS CONTEXT DEFAULT = ENABLE net Pz ."), -9999);
    EXPECT_THAT(ErrorMessage(), HasSubstr("production name 'Pz' not defined"));
}

}  // namespace
}  // namespace mirt
