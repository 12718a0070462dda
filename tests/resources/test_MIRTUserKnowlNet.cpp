// The network model, the alternative tree and the compiler, on models built
// directly through the model procedures.
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "resources/MIRTUserKnowlNet.h"
#include "tests/resources/UserKnowlFixture.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {
namespace {

namespace UK = MIRTUserKnowl;
namespace KD = MIRTKnowlDef;
using MIRTMem::MemKind;

constexpr uint32_t Bit(int b) { return 1u << b; }

// Fixture that gives each test a fresh, empty network called net. Tests fill it through the small
// builders below, call Compile, and read the result from k with Chars and Value. Tests of the
// alternative tree or of the helpers work on the model alone and leave k null.
class NetModel : public testsupport::UserKnowlTest {
protected:
    void SetUp() override {
        UserKnowlTest::SetUp();
        UK::NewNetwork(ctx, net, MemKind::dynamic, "net");
    }
    // Both records go before the base class tears down, because freeing them still needs ctx. A
    // test that did not compile, or whose compile was refused, arrives here with k null.
    void TearDown() override {
        UK::DisposePreprocKnowledge(ctx, k);
        UK::DisposeNetwork(ctx, net);
        UserKnowlTest::TearDown();
    }

    // The term belongs to net, so tests hold a plain pointer and free nothing. The compiler takes
    // the newest term first: of two terms made in a row, the second gets the lower index.
    UK::NetTerm* Term() {
        UK::NetTerm* t = nullptr;
        UK::NewTerm(ctx, net, t);
        return t;
    }
    // Mask bit and slot are set together. The compiler goes by the mask, so a text without its bit
    // would not be compiled, and a bit without its slot would stand for a value nobody set.
    void SetText(UK::NetTerm* t, int bit, const char* s) {
        t->attrMask |= Bit(bit);
        UK::TermSlots(ctx, net, t)->text[bit] = UK::NewStringCopy(ctx, net, s);
    }
    void SetNumber(UK::NetTerm* t, int bit, int32_t v) {
        t->attrMask |= Bit(bit);
        UK::TermSlots(ctx, net, t)->number[bit] = v;
    }
    // A chain of alternatives with these keys ("" for none).
    std::vector<UK::NetTerm*> Chain(const std::vector<std::string>& keys, UK::AltChain& chain) {
        std::vector<UK::NetTerm*> terms;
        for (const std::string& key : keys) {
            UK::NetTerm* t = nullptr;
            UK::AppendAlternative(ctx, net, t, chain);
            if (!key.empty()) SetText(t, KD::kAttrString, key.c_str());
            terms.push_back(t);
        }
        return terms;
    }
    // The node is not linked to anything yet; List or a parent's child pointer does that. In these
    // tests kind 0 carries text, kind 5 a number in value, and kinds 26 and 3 a child list.
    UK::OutNode* Node(int kind, const char* text = nullptr, UK::OutNode* child = nullptr) {
        UK::OutNode* n = nullptr;
        UK::NewOutNode(ctx, net, n, kind);
        if (text != nullptr) n->text = UK::NewStringCopy(ctx, net, text);
        n->child = child;
        return n;
    }
    // Links the nodes in vector order and returns the head, or null for an empty vector. The last
    // node's next is not written, so the nodes must be fresh ones. Writing the bound as i + 1 <
    // size() also keeps an empty vector from wrapping below zero.
    UK::OutNode* List(std::vector<UK::OutNode*> nodes) {
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i]->next = nodes[i + 1];
        return nodes.empty() ? nullptr : nodes[0];
    }
    // Frees the previous result first, so a test may compile repeatedly without losing a record.
    void Compile() {
        UK::DisposePreprocKnowledge(ctx, k);
        // RunExport turns a failure inside the compiler into a status code, which lets tests check
        // a refusal such as -302 as an ordinary value. After a refusal k is null, so a test has to
        // check k before reading through it.
        status = m2_defs::RunExport(ctx, "Compile",
                                    [&](InstanceContext* c) { UK::CompilePreprocNetwork(c, net, MemKind::dynamic, k); });
    }
    // Offsets count bytes from the start of chars, and each string there ends in a zero byte.
    // Offset 0 holds a zero byte, so it reads as the empty string.
    std::string Chars(int32_t at) const { return reinterpret_cast<const char*>(k->chars + at); }
    // Compiling stores a term's entry number in t->index, so this works only after a successful
    // Compile. The bit must be set in the term's mask, because the position of a value depends on
    // which bits are set.
    int32_t Value(const UK::NetTerm* t, int bit) const {
        const KD::PreprocTerm& e = k->terms[t->index];
        return k->attrValues[KD::AttrValueIndex(e, bit)];
    }

    UK::PreprocNetwork* net = nullptr;
    KD::PreprocKnowledge* k = nullptr;
    int32_t status = 0;
};

// --- alternatives -----------------------------------------------------------

TEST_F(NetModel, EqualKeysKeepWrittenOrderAndGoToTheHigherSide) {
    UK::AltChain chain;
    auto t = Chain({"b", "A", "a"}, chain);
    UK::SortAlternatives(ctx, chain.first);
    std::vector<UK::NetTerm*> sorted;
    // Sorting leaves the alternatives as a chain through higher. The pointer counts only while its
    // flag is set, so the walk stops at the first term without the flag.
    for (UK::NetTerm* x = chain.first; x != nullptr;
         x = (x->termFlags & Bit(KD::kTermHigherValid)) ? x->higher : nullptr) {
        sorted.push_back(x);
    }
    EXPECT_EQ(sorted, (std::vector<UK::NetTerm*>{t[1], t[2], t[0]}));
    UK::NetTerm* root = nullptr;
    UK::BuildAltTree(ctx, root, chain.first);
    // The middle of the three sorted terms, a, becomes the root. A is inserted next and, being
    // equal, goes to the higher side. Then b passes a and A and ends up above A, so the tree is
    // the chain a, A, b with no lower links.
    EXPECT_EQ(root, t[2]);
    ASSERT_TRUE(root->termFlags & Bit(KD::kTermHigherValid));
    EXPECT_EQ(root->higher, t[1]);
    EXPECT_FALSE(root->termFlags & Bit(KD::kTermLowerValid));
    ASSERT_TRUE(t[1]->termFlags & Bit(KD::kTermHigherValid));
    EXPECT_EQ(t[1]->higher, t[0]);
    EXPECT_FALSE(t[0]->termFlags & (Bit(KD::kTermHigherValid) | Bit(KD::kTermLowerValid)));
}

// Sorting moves both unkeyed terms to the front in written order, giving t[0], t[2], t[1]. They
// are not balanced: each has the next one as its higher link, and the keyed tree, here the single
// term k, hangs from the last of them.
TEST_F(NetModel, UnkeyedAlternativesChainBeforeTheKeyedTree) {
    UK::AltChain chain;
    auto t = Chain({"", "k", ""}, chain);
    UK::SortAlternatives(ctx, chain.first);
    UK::NetTerm* root = nullptr;
    UK::BuildAltTree(ctx, root, chain.first);
    EXPECT_EQ(root, t[0]);
    EXPECT_EQ(root->higher, t[2]);
    EXPECT_EQ(t[2]->higher, t[1]);
    EXPECT_TRUE(t[2]->termFlags & Bit(KD::kTermHigherValid));
    EXPECT_FALSE(t[1]->termFlags & Bit(KD::kTermHigherValid));
}

// The tree must be the one that inserting each term from the root gives:
// compared with that plain construction on random chains with repeated keys,
// prefixes, upper case and unkeyed terms.
TEST_F(NetModel, AltTreeEqualsInsertionFromTheRoot) {
    // The fixed seed makes a failing round come back the same on the next run.
    std::mt19937 rng(7);
    // The empty key stands here twice to make unkeyed terms more frequent. The two byte pairs are
    // the capital and small A with diaeresis in UTF-8, so case folding is also tried outside
    // ASCII.
    const std::vector<std::string> pool = {"", "", "a", "A", "ab", "b", "B", "ba", "c", "\xC3\x84", "\xC3\xA4", "z"};
    // Counts the terms on the longest path, with 0 for an empty tree. A link is followed only if
    // its flag is set, since the pointer alone does not say that the link holds.
    std::function<int(const UK::NetTerm*)> height = [&](const UK::NetTerm* t) -> int {
        if (t == nullptr) return 0;
        const UK::NetTerm* lo = (t->termFlags & Bit(KD::kTermLowerValid)) ? t->lower : nullptr;
        const UK::NetTerm* hi = (t->termFlags & Bit(KD::kTermHigherValid)) ? t->higher : nullptr;
        return 1 + std::max(height(lo), height(hi));
    };
    for (int round = 0; round < 200; ++round) {
        const int n = static_cast<int>(rng() % 40);
        std::vector<std::string> keys;
        for (int i = 0; i < n; ++i) keys.push_back(pool[rng() % pool.size()]);
        // Two chains are built from the same keys because building a tree rewrites the links of
        // its terms. One chain goes to BuildAltTree, the other to the plain construction.
        UK::AltChain a;
        UK::AltChain b;
        auto ta = Chain(keys, a);
        auto tb = Chain(keys, b);
        UK::SortAlternatives(ctx, a.first);
        UK::SortAlternatives(ctx, b.first);
        UK::NetTerm* rootA = nullptr;
        UK::BuildAltTree(ctx, rootA, a.first);
        // Plain construction: unkeyed terms with successors first, then the
        // middle of the rest and each half, every one inserted from the root.
        UK::NetTerm* rootB = nullptr;
        std::vector<UK::NetTerm*> rest;
        for (UK::NetTerm* x = b.first; x != nullptr;) {
            // The successor is read before the flag is cleared, as the walk could not go on
            // otherwise. Clearing the flag takes the term out of the sorted chain, so it enters
            // the plain tree without bringing its old successors along.
            UK::NetTerm* on = (x->termFlags & Bit(KD::kTermHigherValid)) ? x->higher : nullptr;
            x->termFlags &= ~Bit(KD::kTermHigherValid);
            rest.push_back(x);
            x = on;
        }
        std::size_t from = 0;
        // Because of from + 1, the last term is left for half even if it is unkeyed.
        while (from + 1 < rest.size() && !(rest[from]->attrMask & Bit(KD::kAttrString))) {
            UK::InsertAlternative(ctx, rootB, rest[from++]);
        }
        // Works on the range from lo up to but not including hi, and inserts the middle before
        // either half. For four terms the order is 2, 1, 0, 3. This order decides the shape of the
        // tree, so changing it would make the comparison below fail for a correct BuildAltTree.
        std::function<void(std::size_t, std::size_t)> half = [&](std::size_t lo, std::size_t hi) {
            if (lo >= hi) return;
            const std::size_t mid = lo + (hi - lo) / 2;
            UK::InsertAlternative(ctx, rootB, rest[mid]);
            half(lo, mid);
            half(mid + 1, hi);
        };
        half(from, rest.size());
        // Turns a pointer into its position in the key list, so that terms of the two separate
        // chains can be compared. Null gives -1, which also covers a round with no keys, where
        // both roots are null.
        auto pos = [&](const std::vector<UK::NetTerm*>& v, const UK::NetTerm* x) {
            return x == nullptr ? -1 : static_cast<int>(std::find(v.begin(), v.end(), x) - v.begin());
        };
        ASSERT_EQ(pos(ta, rootA), pos(tb, rootB)) << "round " << round;
        for (int i = 0; i < n; ++i) {
            const uint32_t links = Bit(KD::kTermLowerValid) | Bit(KD::kTermHigherValid);
            // Flags are compared before the links, and a link only where its flag is set, because
            // a pointer without its flag may be left over from the sorted chain.
            ASSERT_EQ(ta[i]->termFlags & links, tb[i]->termFlags & links) << "round " << round << " term " << i;
            if (ta[i]->termFlags & Bit(KD::kTermLowerValid)) {
                ASSERT_EQ(pos(ta, ta[i]->lower), pos(tb, tb[i]->lower));
            }
            if (ta[i]->termFlags & Bit(KD::kTermHigherValid)) {
                ASSERT_EQ(pos(ta, ta[i]->higher), pos(tb, tb[i]->higher));
            }
        }
    }
    // Distinct keys make a tree of minimal height.
    std::vector<std::string> keys;
    // 7919 shares no factor with 1000, so i * 7919 % 1000 takes each value from 0 to 999 once.
    // That gives 1000 different keys in scattered order.
    for (int i = 0; i < 1000; ++i) keys.push_back(lingwrite::StrCat({"w", std::to_string(i * 7919 % 1000)}));
    UK::AltChain chain;
    Chain(keys, chain);
    UK::SortAlternatives(ctx, chain.first);
    UK::NetTerm* root = nullptr;
    UK::BuildAltTree(ctx, root, chain.first);
    // A binary tree of height 9 holds at most 511 terms and one of height 10 at most 1023, so 10
    // is the least possible height for 1000.
    EXPECT_EQ(height(root), 10);
}

// --- model helpers ----------------------------------------------------------

TEST_F(NetModel, LabelsConstantsAndCaseHelpers) {
    UK::VarName* labels = nullptr;
    // With false VarIndex only looks a name up and gives -1 if it is unknown. With true it adds an
    // unknown name at the next index, but returns the old index for a known one.
    EXPECT_EQ(UK::VarIndex(ctx, labels, "x", false), -1);
    EXPECT_EQ(UK::VarIndex(ctx, labels, "x", true), 0);
    EXPECT_EQ(UK::VarIndex(ctx, labels, "y", true), 1);
    EXPECT_EQ(UK::VarIndex(ctx, labels, "x", true), 0);
    EXPECT_EQ(UK::VarIndex(ctx, labels, "y", false), 1);

    UK::ConstDef* consts = nullptr;
    UK::AddConst(ctx, consts, "c", "first");
    // A second definition of a name hides the first instead of being refused. Test
    // LabelsConstantsAndMessages relies on the same rule for rule texts.
    UK::AddConst(ctx, consts, "c", "second");
    char value[501];
    EXPECT_TRUE(UK::LookupConst(ctx, consts, "c", value, sizeof value));
    EXPECT_STREQ(value, "second");
    // A failed lookup empties the buffer, so the value found before it does not linger there.
    EXPECT_FALSE(UK::LookupConst(ctx, consts, "d", value, sizeof value));
    EXPECT_STREQ(value, "");

    char out[16];
    UK::LowerFirstChar(ctx, "McDonald", out, sizeof out);
    EXPECT_STREQ(out, "mcDonald");
    // The first character is two bytes long here and both are handled as one character, while the
    // capitals after it stay as they are.
    UK::LowerFirstChar(ctx, "\xC3\x84PFEL", out, sizeof out);
    EXPECT_STREQ(out, "\xC3\xA4PFEL");
    UK::LowerFirstChar(ctx, "", out, sizeof out);
    EXPECT_STREQ(out, "");
}

// Copies are cut to 500 bytes, never inside a character.
TEST_F(NetModel, StringCopiesAreCutAtACharacterBoundary) {
    const std::string fits(500, 'a');
    EXPECT_EQ(std::string(UK::NewStringCopy(ctx, net, fits + "b")), fits);
    const std::string head(499, 'a');
    // The two-byte character would fill bytes 500 and 501. Keeping its first byte would leave a
    // broken character, so the copy ends after 499 bytes. The three-byte character in the next
    // check is dropped whole for the same reason.
    EXPECT_EQ(std::string(UK::NewStringCopy(ctx, net, head + "\xC3\xA9")), head);
    EXPECT_EQ(std::string(UK::NewStringCopy(ctx, net, head + "\xE2\x82\xAC")), head);
    EXPECT_EQ(std::string(UK::NewStringCopy(ctx, net, "x\xC3\xA9")), "x\xC3\xA9");
}

// The results are 2 when a byte completes a character, 1 when more bytes must follow and 0 when
// the byte cannot be taken. pos and expected carry the state from one call to the next, so each
// sequence starts with both at 0.
TEST_F(NetModel, AddUTF8ByteTellsCompleteGoingOnAndMalformed) {
    struct Case {
        std::string bytes;
        std::vector<int> results;
    };
    // In the malformed case the literal is split after \xC3, because the letter a would otherwise
    // be read as another hex digit. The last case ends one byte early and simply stays at 1.
    const Case cases[] = {
        {"a", {2}},
        {"\xC3\xA4", {1, 2}},
        {"\xE2\x82\xAC", {1, 1, 2}},
        {"\xC3" "a", {1, 0}},
        {"\xE2\x82", {1, 1}},
    };
    for (const Case& c : cases) {
        char buf[8] = {};
        int32_t pos = 0;
        int32_t expected = 0;
        std::vector<int> got;
        for (char b : c.bytes) got.push_back(UK::AddUTF8Byte(ctx, buf, sizeof buf, pos, expected, static_cast<uint8_t>(b)));
        EXPECT_EQ(got, c.results) << c.bytes;
    }
    // The first byte fills the one-byte buffer. The second would complete the character but has no
    // place, so 0 also reports a full buffer and not just malformed input.
    char small[1];
    int32_t pos = 0;
    int32_t expected = 0;
    EXPECT_EQ(UK::AddUTF8Byte(ctx, small, 1, pos, expected, 0xC3), 1);
    EXPECT_EQ(UK::AddUTF8Byte(ctx, small, 1, pos, expected, 0xA4), 0);  // no room
}

// --- compiler ---------------------------------------------------------------

TEST_F(NetModel, EmptyNetworkHasEntryZeroEverywhere) {
    Compile();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->memKind, MemKind::dynamic);
    // One zero byte for offset 0, three letters of the name and its closing zero make 5.
    EXPECT_EQ(k->counts[KD::kPreprocChars], 5);
    EXPECT_EQ(Chars(k->nameIndex), "net");
    EXPECT_EQ(k->nameIndex, 1);
    EXPECT_EQ(k->chars[0], 0);
    // Index 0 means "none" in the compiled arrays, so each has an entry there even when the
    // network is empty. The loop starts at 1 because the characters, counted above, are array 0.
    for (int a = 1; a < KD::kPreprocArrays; ++a) EXPECT_EQ(k->counts[a], 1) << a;
    const KD::PreprocTerm zero{};
    EXPECT_EQ(std::memcmp(&k->terms[0], &zero, sizeof zero), 0);
}

TEST_F(NetModel, OutputNodesAreNumberedInPreOrderWithStringsFromTheBack) {
    UK::NetTerm* t = Term();
    t->attrMask |= Bit(KD::kAttrOutput);
    UK::TermSlots(ctx, net, t)->output = List({Node(0, "one"), Node(0, "two"), Node(0, "three")});
    UK::NetTerm* u = Term();
    u->attrMask |= Bit(KD::kAttrOutput);
    UK::OutNode* five = Node(5);
    five->value = 42;
    // This list nests: the kind 26 node has two children and a sibling z. The sibling gets its
    // number before the children, so next of node 1 is 2 while its value points to the children at
    // 3.
    UK::TermSlots(ctx, net, u)->output = List({Node(26, nullptr, List({Node(0, "x"), five})), Node(0, "z")});
    Compile();
    ASSERT_NE(k, nullptr);
    // u is newest and compiled first: concat 1, z 2, then its children x 3 and 42 at 4.
    EXPECT_EQ(Value(u, KD::kAttrOutput), 1);
    const KD::PreprocOutNode* o = k->outNodes;
    EXPECT_EQ(o[1].kind, 26);
    EXPECT_EQ(o[1].next, 2);
    EXPECT_EQ(o[1].value, 3);
    EXPECT_EQ(Chars(o[2].value), "z");
    EXPECT_EQ(o[2].next, 0);
    EXPECT_EQ(Chars(o[3].value), "x");
    EXPECT_EQ(o[3].next, 4);
    EXPECT_EQ(o[4].kind, 5);
    EXPECT_EQ(o[4].value, 42);
    const int32_t n = Value(t, KD::kAttrOutput);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(Chars(o[n].value), "one");
    EXPECT_EQ(o[n].next, n + 1);
    EXPECT_EQ(Chars(o[n + 1].value), "two");
    EXPECT_EQ(o[n + 1].next, n + 2);
    EXPECT_EQ(Chars(o[n + 2].value), "three");
    EXPECT_EQ(o[n + 2].next, 0);
    // The strings of a list are stored from its last node to its first, so "three" has the lowest
    // offset and "one" the highest, although the nodes themselves are numbered forwards.
    EXPECT_LT(o[n + 2].value, o[n + 1].value);
    EXPECT_LT(o[n + 1].value, o[n].value);
    // Entry 0, four nodes for u and three for t.
    EXPECT_EQ(k->counts[KD::kPreprocOutNodes], 8);
}

TEST_F(NetModel, AttributeValuesFollowTheMaskInBitOrder) {
    UK::NetTerm* plain = Term();
    // This term has a flag but no attributes, so its attrIndex stays 0.
    plain->termFlags |= Bit(2);
    UK::NetTerm* t = Term();
    // The numbers are set in the order cost, length, minimum but read back below as 1, 3, -7. The
    // place of a value follows from its bit, not from the order of the calls.
    SetNumber(t, KD::kAttrCost, -7);
    SetNumber(t, KD::kAttrLen, 3);
    SetNumber(t, KD::kAttrMinimum, 1);
    t->attrMask |= Bit(20);  // copied, no value
    UK::NetTerm* ext = Term();
    SetText(ext, KD::kAttrExternal, "other.Prod");
    // The production bit is set without a production, since the external name says where the
    // target is. The compiled value is then 0 and the compile still succeeds.
    ext->attrMask |= Bit(KD::kAttrProduction);
    UK::NetTerm* lex = Term();
    lex->attrMask |= Bit(KD::kAttrLex);
    // A new category goes to the front of the list, so adding 9 and then 4 compiles to 4, 9 and
    // the closing 0.
    UK::AddLexCategory(ctx, net, lex, 9);
    UK::AddLexCategory(ctx, net, lex, 4);
    Compile();
    ASSERT_NE(k, nullptr);
    const KD::PreprocTerm& e = k->terms[t->index];
    EXPECT_EQ(e.attrMask, t->attrMask);
    EXPECT_EQ(k->attrValues[e.attrIndex], 1);
    EXPECT_EQ(k->attrValues[e.attrIndex + 1], 3);
    EXPECT_EQ(k->attrValues[e.attrIndex + 2], -7);
    EXPECT_EQ(k->terms[plain->index].attrIndex, 0);
    EXPECT_EQ(k->terms[plain->index].termFlags, Bit(2));
    EXPECT_EQ(Value(ext, KD::kAttrProduction), 0);
    EXPECT_EQ(Chars(Value(ext, KD::kAttrExternal)), "other.Prod");
    const int32_t list = Value(lex, KD::kAttrLex);
    EXPECT_EQ(k->symLists[list], 4);
    EXPECT_EQ(k->symLists[list + 1], 9);
    EXPECT_EQ(k->symLists[list + 2], 0);
}

// AddContextEntry adds to the context made last, so both items belong to DEFAULT. Contexts and
// their items come out newest first: empty, then Pb, then Pa. With entry 0 that makes 4 entries.
TEST_F(NetModel, ContextsGiveOneEntryPerItemOrOneWithoutItems) {
    UK::NewContext(ctx, net, "DEFAULT");
    UK::AddContextEntry(ctx, net, "net", "Pa");
    UK::AddContextEntry(ctx, net, "other", "Pb");
    UK::NewContext(ctx, net, "empty");
    Compile();
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->counts[KD::kPreprocContexts], 4);
    const KD::PreprocContextEntry* c = k->contexts;
    EXPECT_EQ(Chars(c[1].contextName), "empty");
    EXPECT_EQ(c[1].networkName, 0);
    EXPECT_EQ(c[1].productionName, 0);
    EXPECT_EQ(Chars(c[2].contextName), "DEFAULT");
    EXPECT_EQ(Chars(c[2].networkName), "other");
    EXPECT_EQ(Chars(c[2].productionName), "Pb");
    EXPECT_EQ(Chars(c[3].networkName), "net");
    EXPECT_EQ(Chars(c[3].productionName), "Pa");
    // Entries of one context share a single copy of its name, so the offsets are equal and not
    // just the texts.
    EXPECT_EQ(c[2].contextName, c[3].contextName);
}

// NewProduction registers a name before its terms are known, so a rule can refer to it early. If
// start and end are still unset at compile time, the compiler refuses the network and names the
// production.
TEST_F(NetModel, ProductionNeverDefinedIsNotFound) {
    UK::NetProduction* p = nullptr;
    UK::NewProduction(ctx, net, "Later", p);
    Compile();
    EXPECT_EQ(status, -302);
    EXPECT_EQ(ErrorMessage(), "production/substitution Later not found");
    EXPECT_EQ(k, nullptr);
}

TEST_F(NetModel, NetworksBeyondTheSixteenBitIndexesAreRefused) {
    struct Case {
        int terms;
        int outNodes;
        int attrsPerTerm;
        const char* message;  // nullptr: compiles
    };
    // Entry 0 is taken, so 65535 terms fill the indexes 1 to 65535 and one more is too many. For
    // attribute values the first index of each term counts: with 14 values per term, term 4682
    // starts at 1 + 4681 * 14 = 65535 and fits, though its values run on beyond that. Term 4683
    // would start at 65549.
    const Case cases[] = {
        {65535, 0, 0, nullptr},
        {65536, 0, 0, "preproc network 'net' too large: its terms need index 65536, above 65535"},
        {1, 65536, 0, "preproc network 'net' too large: its output nodes need index 65536, above 65535"},
        {4682, 0, 14, nullptr},
        {4683, 0, 14, "preproc network 'net' too large: its attribute values need index 65549, above 65535"},
    };
    for (const Case& c : cases) {
        // Each case needs a network of its own, or the terms of the earlier cases would add to its
        // counts.
        UK::DisposeNetwork(ctx, net);
        UK::NewNetwork(ctx, net, MemKind::dynamic, "net");
        for (int i = 0; i < c.terms; ++i) {
            UK::NetTerm* t = Term();
            for (int b = 1; b <= c.attrsPerTerm; ++b) SetNumber(t, b, b);
            if (i == 0 && c.outNodes > 0) {
                std::vector<UK::OutNode*> nodes;
                // Nodes of kind 5 carry no text, so this case grows the output nodes without
                // growing the characters.
                for (int j = 0; j < c.outNodes; ++j) nodes.push_back(Node(5));
                t->attrMask |= Bit(KD::kAttrOutput);
                UK::TermSlots(ctx, net, t)->output = List(nodes);
            }
        }
        Compile();
        if (c.message == nullptr) {
            EXPECT_EQ(status, 0) << c.terms;
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(k->counts[KD::kPreprocTerms], c.terms + 1);
        } else {
            EXPECT_EQ(status, -302) << c.message;
            EXPECT_EQ(ErrorMessage(), c.message);
            EXPECT_EQ(k, nullptr);
        }
        // Clears the error of a refused case so that the next one starts without it.
        MIRTOS::SetErrorInfo(ctx, false, 0, "", "", 0);
    }
}

TEST_F(NetModel, DisposingLeavesRecordsOfOtherKindsAlone) {
    KD::PreprocKnowledge* permanent = nullptr;
    // Compiling and disposing run inside one RunExport call, so a failure in either shows in
    // status. The record is held in a local variable and not in k, which keeps TearDown from
    // handling it as well.
    status = m2_defs::RunExport(ctx, "Compile", [&](InstanceContext* c) {
        UK::CompilePreprocNetwork(c, net, MemKind::permanent, permanent);
        UK::DisposePreprocKnowledge(c, permanent);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(permanent, nullptr);
}

// Random models: every entry written in pass 2 must sit where pass 0 counted
// it, so the counts equal what the model holds and each entry reads back as
// its model record.
TEST_F(NetModel, RandomModelsCompileToWhatTheyHold) {
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        UK::DisposeNetwork(ctx, net);
        UK::NewNetwork(ctx, net, MemKind::dynamic, lingwrite::StrCat({"n", std::to_string(round)}));
        // Starts with the zero byte at offset 0 and the network name with its closing zero. The
        // counters below start at 1 for entry 0 and then grow with each thing the model receives.
        int64_t chars = 1 + static_cast<int64_t>(std::strlen(net->name)) + 1;
        int64_t nodes = 1;
        int64_t values = 1;
        int64_t symbols = 1;
        std::vector<UK::NetTerm*> terms;
        std::vector<UK::NetProduction*> productions;
        const int nt = 1 + static_cast<int>(rng() % 12);
        std::function<UK::OutNode*(int)> randomList = [&](int depth) -> UK::OutNode* {
            std::vector<UK::OutNode*> list;
            const int n = static_cast<int>(rng() % 4);
            for (int i = 0; i < n; ++i) {
                // Lists at depths 0 and 1 may hold nodes with children, those at depth 2 only
                // strings and numbers. This ends the recursion.
                const int kind = depth < 2 ? static_cast<int>(rng() % 4) : static_cast<int>(rng() % 2);
                UK::OutNode* o = nullptr;
                if (kind == 0) {
                    const std::string s(rng() % 5, 'a' + static_cast<char>(rng() % 26));
                    o = Node(0, s.c_str());
                    // An empty string still takes one byte for its closing zero, so the length
                    // plus one is added in each case.
                    chars += static_cast<int64_t>(s.size()) + 1;
                } else if (kind == 1) {
                    o = Node(5);
                    o->value = static_cast<int32_t>(rng());
                } else {
                    o = Node(kind == 2 ? 26 : 3, nullptr, randomList(depth + 1));
                }
                ++nodes;
                list.push_back(o);
            }
            return List(list);
        };
        for (int i = 0; i < nt; ++i) {
            UK::NetTerm* t = Term();
            // The random flags may mark a link as valid although no link is set. The checks below
            // then expect the flags unchanged and index 0 for the link.
            t->termFlags = rng() & 0x7FFFu;
            for (int b = 0; b < KD::kAttrBits; ++b) {
                if (rng() % 3 != 0) continue;
                ++values;
                if (b == KD::kAttrOutput) {
                    t->attrMask |= Bit(b);
                    UK::TermSlots(ctx, net, t)->output = randomList(0);
                } else if (b == KD::kAttrLex) {
                    t->attrMask |= Bit(b);
                    const int n = static_cast<int>(rng() % 3);
                    for (int j = 0; j < n; ++j) {
                        // Symbols start at 1 because 0 ends a compiled list.
                        UK::AddLexCategory(ctx, net, t, static_cast<uint16_t>(1 + rng() % 500));
                    }
                    // The closing zero is stored even for a term without categories, so n
                    // categories take n + 1 places.
                    symbols += n + 1;
                } else if ((b >= KD::kAttrString && b <= KD::kAttrTail) || b == KD::kAttrExternal) {
                    const std::string s(rng() % 6, 'k');
                    SetText(t, b, s.c_str());
                    chars += static_cast<int64_t>(s.size()) + 1;
                } else if (b == KD::kAttrProduction) {
                    t->attrMask |= Bit(b);  // linked below
                } else {
                    SetNumber(t, b, static_cast<int32_t>(rng()));
                }
            }
            terms.push_back(t);
        }
        const int np = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < np; ++i) {
            UK::NetProduction* p = nullptr;
            UK::NewProduction(ctx, net, lingwrite::StrCat({"P", std::to_string(i)}), p);
            p->cost = static_cast<int32_t>(rng() % 100) - 50;
            // Both ends must be set, or the compile would be refused as in ProductionNeverDefined.
            // The two may well be the same term.
            p->start = terms[rng() % terms.size()];
            p->end = terms[rng() % terms.size()];
            chars += static_cast<int64_t>(std::strlen(p->name)) + 1;
            productions.push_back(p);
        }
        for (UK::NetTerm* t : terms) {
            if (t->attrMask & Bit(KD::kAttrProduction)) {
                // This waits until the productions exist. The links between terms are also set
                // here, when each term can be a target, including the term itself.
                UK::TermSlots(ctx, net, t)->production = productions[rng() % productions.size()];
            }
            for (int bit : {KD::kTermNextValid, KD::kTermLowerValid, KD::kTermHigherValid}) {
                if (rng() % 2) UK::SetTermLink(ctx, net, t, bit, terms[rng() % terms.size()]);
            }
        }
        const int nc = static_cast<int>(rng() % 3);
        int64_t entries = 1;
        for (int i = 0; i < nc; ++i) {
            UK::NewContext(ctx, net, lingwrite::StrCat({"C", std::to_string(i)}));
            // A name such as C0 takes two letters and a zero, and counts once per context however
            // many items follow. The item names "net" and "Pa" add 4 and 3 bytes for each item, as
            // equal texts are not merged.
            chars += 3;
            const int ne = static_cast<int>(rng() % 3);
            for (int j = 0; j < ne; ++j) {
                UK::AddContextEntry(ctx, net, "net", "Pa");
                chars += 4 + 3;
            }
            // A context without items still takes one entry.
            entries += std::max(ne, 1);
        }
        Compile();
        ASSERT_NE(k, nullptr) << round;
        EXPECT_EQ(k->counts[KD::kPreprocChars], chars) << round;
        EXPECT_EQ(k->counts[KD::kPreprocSymLists], symbols) << round;
        EXPECT_EQ(k->counts[KD::kPreprocAttrValues], values) << round;
        EXPECT_EQ(k->counts[KD::kPreprocTerms], nt + 1) << round;
        EXPECT_EQ(k->counts[KD::kPreprocOutNodes], nodes) << round;
        EXPECT_EQ(k->counts[KD::kPreprocProductions], np + 1) << round;
        EXPECT_EQ(k->counts[KD::kPreprocContexts], entries) << round;
        // Walks a model list and its compiled counterpart side by side and calls itself for child
        // lists. An ASSERT in here leaves only the lambda, so the test goes on with the next check
        // after a failure.
        std::function<void(const UK::OutNode*, int32_t)> sameList = [&](const UK::OutNode* o, int32_t at) {
            for (; o != nullptr; o = o->next) {
                ASSERT_GT(at, 0);
                ASSERT_LT(at, k->counts[KD::kPreprocOutNodes]);
                const KD::PreprocOutNode& e = k->outNodes[at];
                ASSERT_EQ(e.kind, o->kind);
                if (o->kind == 0) {
                    ASSERT_EQ(Chars(e.value), o->text);
                } else if (o->kind == 5) {
                    ASSERT_EQ(e.value, o->value);
                } else {
                    sameList(o->child, o->child != nullptr ? e.value : 0);
                    if (o->child == nullptr) {
                        ASSERT_EQ(e.value, 0);
                    }
                }
                // The position moves on only where the model has a next node. At the end of the
                // list the compiled next must be 0, otherwise a reader would run on into another
                // list.
                at = o->next != nullptr ? e.next : 0;
                if (o->next == nullptr) {
                    ASSERT_EQ(e.next, 0);
                }
            }
        };
        // The indexes must lie between 1 and nt with no repeat, so the terms fill the entries
        // without gaps.
        std::vector<bool> seen(static_cast<std::size_t>(nt + 1), false);
        for (const UK::NetTerm* t : terms) {
            ASSERT_GT(t->index, 0);
            ASSERT_LE(t->index, nt);
            ASSERT_FALSE(seen[static_cast<std::size_t>(t->index)]);
            seen[static_cast<std::size_t>(t->index)] = true;
            const KD::PreprocTerm& e = k->terms[t->index];
            ASSERT_EQ(e.attrMask, t->attrMask);
            ASSERT_EQ(e.termFlags, t->termFlags);
            EXPECT_EQ(e.next, t->next != nullptr ? t->next->index : 0);
            EXPECT_EQ(e.lower, t->lower != nullptr ? t->lower->index : 0);
            EXPECT_EQ(e.higher, t->higher != nullptr ? t->higher->index : 0);
            for (int b = 0; b < KD::kAttrBits; ++b) {
                if (!(t->attrMask & Bit(b))) continue;
                const int32_t v = Value(t, b);
                const UK::AttrSlots& s = *t->slots;
                if (b == KD::kAttrOutput) {
                    sameList(s.output, v);
                    if (s.output == nullptr) {
                        EXPECT_EQ(v, 0);
                    }
                } else if (b == KD::kAttrProduction) {
                    EXPECT_EQ(v, s.production->index);
                } else if (b == KD::kAttrLex) {
                    int32_t at = v;
                    for (const UK::LexCategory* c = s.lex; c != nullptr; c = c->next) EXPECT_EQ(k->symLists[at++], c->symbol);
                    EXPECT_EQ(k->symLists[at], 0);
                } else if (s.text[b] != nullptr) {
                    EXPECT_EQ(Chars(v), s.text[b]);
                } else {
                    EXPECT_EQ(v, s.number[b]);
                }
            }
        }
        for (const UK::NetProduction* p : productions) {
            const KD::PreprocProduction& e = k->productions[p->index];
            EXPECT_EQ(Chars(e.nameIndex), p->name);
            EXPECT_EQ(e.cost, p->cost);
            EXPECT_EQ(e.startTerm, p->start->index);
            EXPECT_EQ(e.endTerm, p->end->index);
        }
    }
}

}  // namespace
}  // namespace mirt
