/*
 * Tests a lexicon stored as a tree of short character nodes, both in the form that can be changed
 * and in the compressed byte form. Entries are reached by looking up a whole word or by stepping a
 * position character by character, and an entry position then leads to the numbers, the phone
 * string and the word itself. The two forms are compared with each other on generated words, so
 * the tree built by insertion serves as the reference for the encoded one. Phone strings may also
 * lie in a separate file, which is opened and handed to the query along with the entry. Damaged
 * bytes or tables must end in an error code on the instance.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTLex.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/LexiconBuilder.h"
#include "tests/support/TempDir.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {
namespace {

namespace LX = MIRTLex;
using LX::CharTreeNode;
using LX::LexEntryPos;
using LX::LexPos;
using LX::Lexicon;
using lingwrite::LexWord;

// One entry as the queries give it back.
using Entry = std::tuple<int32_t, int32_t, std::string>;

// Gives each test an instance with the lexicon module initialised, and the helpers that turn query
// results into values that can be compared.
class LexTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        LX::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    std::string Console() {
        ModPAL::FlushConsole(ctx);
        return console.Take();
    }
    // A missing node becomes "<nil>", so a wrong tree shape shows up as a failed comparison and
    // not as a null access.
    std::string Text(const CharTreeNode* n) { return n != nullptr ? std::string(View(n->text, 4)) : "<nil>"; }

    // Every entry of word, in the order the queries give them.
    std::vector<Entry> Entries(const Lexicon* lex, const std::string& word, MIRTBinFiles::BinFile* ext = nullptr) {
        // Looks the word up and then follows its entries until the lexicon in the position becomes
        // null, which marks the end. For a lexicon whose strings lie in a file, ext has to be that
        // file.
        bool has = false;
        LexEntryPos e{};
        LX::LookupWord(ctx, lex, word, has, e);
        std::vector<Entry> out;
        // The flag and the position must agree: an entry was found exactly when the position names
        // a lexicon.
        EXPECT_EQ(has, e.lexicon != nullptr);
        for (; has && e.lexicon != nullptr; LX::NextEntry(ctx, e)) {
            int32_t i1 = 0;
            int32_t i2 = 0;
            // Larger than the longest string a file may hold, 256 bytes, so the helper itself
            // never cuts one.
            char phon[300];
            LX::GetEntryInts(ctx, e, i1, i2);
            LX::GetEntryPhonString(ctx, e, ext, phon, sizeof phon);
            out.emplace_back(i1, i2, std::string(View(phon, sizeof phon)));
        }
        return out;
    }
    std::string WordOf(const Lexicon* lex, const std::string& word, int32_t cap = 100) {
        bool has = false;
        LexEntryPos e{};
        LX::LookupWord(ctx, lex, word, has, e);
        // Filled with a visible character, so that a word written without its terminator would
        // show up with trailing # signs. A word that fills the buffer has no terminator, and the
        // view then ends at cap.
        std::string buf(static_cast<std::size_t>(cap), '#');
        LX::GetEntryWord(ctx, e, buf.data(), cap);
        return std::string(View(buf.data(), cap));
    }

    InstanceContext* ctx = nullptr;
    platform::ConsoleCapture console;
};

TEST_F(LexTest, InsertingSplitsNodesAndKeepsChildrenSorted) {
    // "abcdef" takes two nodes, "abc" and "def", because a node holds three characters at most.
    // Together with the root that makes the three nodes counted below.
    Lexicon* lex = lingwrite::BuildLexicon(ctx, {{"abcdef", 1, 1, "A"}});
    const CharTreeNode* abc = lex->root->child;
    EXPECT_EQ(Text(abc), "abc");
    EXPECT_EQ(Text(abc->child), "def");
    EXPECT_EQ(abc->child->parent, abc);
    EXPECT_EQ(lex->nodeCount, 3);

    // "abd" shares only "ab" with the first node, which is therefore split into "ab" and "c". The
    // old child "def" moves below "c", and "d" is added beside it. The split and the new node
    // bring the count from 3 to 5.
    LX::InsertEntry(ctx, lex, 2, 1, "abd", "B");
    const CharTreeNode* ab = lex->root->child;
    ASSERT_EQ(Text(ab), "ab");
    EXPECT_EQ(ab->sibling, nullptr);
    const CharTreeNode* c = ab->child;
    EXPECT_EQ(Text(c), "c");
    EXPECT_EQ(Text(c->child), "def");
    // The parent link of the moved child must follow the split, since the word of an entry is put
    // together by going up from its node.
    EXPECT_EQ(c->child->parent, c);
    EXPECT_EQ(Text(c->sibling), "d");
    EXPECT_EQ(c->sibling->parent, ab);
    EXPECT_EQ(lex->nodeCount, 5);

    EXPECT_TRUE(Entries(lex, "ab").empty());  // the split node has no entries
    EXPECT_TRUE(Entries(lex, "abc").empty());
    EXPECT_EQ(Entries(lex, "abcdef"), (std::vector<Entry>{{1, 1, "A"}}));
    EXPECT_EQ(Entries(lex, "abd"), (std::vector<Entry>{{2, 1, "B"}}));
    // The split has already made a node that ends at "ab", so this insertion only adds an entry
    // and the node count stays at 5.
    LX::InsertEntry(ctx, lex, 3, 4, "ab", "C");
    EXPECT_EQ(Entries(lex, "ab"), (std::vector<Entry>{{3, 4, "C"}}));
    EXPECT_EQ(lex->nodeCount, 5);

    // Words longer than a node are chained in nodes of three characters; a
    // character above 0x7F sorts after ASCII.
    LX::InsertEntry(ctx, lex, 5, 1, "ab\xE9xyzuvw!", "D");
    // The new node comes last among the children because bytes are compared as unsigned. As a
    // signed char 0xE9 would be negative and sort before "c".
    EXPECT_EQ(Text(c->sibling->sibling), "\xE9xy");
    EXPECT_EQ(Text(c->sibling->sibling->child), "zuv");
    EXPECT_EQ(Text(c->sibling->sibling->child->child), "w!");
    EXPECT_EQ(WordOf(lex, "ab\xE9xyzuvw!"), "ab\xE9xyzuvw!");
    EXPECT_EQ(WordOf(lex, "ab\xE9xyzuvw!", 4), "ab\xE9x");  // cut to the buffer
    // Disposal also clears the caller's pointer, which is what makes a second call with the same
    // variable harmless.
    LX::DisposeLexicon(ctx, lex);
    EXPECT_EQ(lex, nullptr);
}

TEST_F(LexTest, EntriesComeBackNewestFirstAndAreDeletedByInt1) {
    Lexicon* lex = lingwrite::BuildLexicon(ctx, {{"word", 1, 10, "e1"}, {"word", 2, 20, "e2"}, {"word", 1, 30, "e3"}});
    EXPECT_EQ(Entries(lex, "word"), (std::vector<Entry>{{1, 30, "e3"}, {2, 20, "e2"}, {1, 10, "e1"}}));
    int32_t count = -1;
    LX::DeleteEntries(ctx, lex, 9, "word", count);
    EXPECT_EQ(count, 0);
    // "wor" is only the beginning of a stored word and has no entries, so nothing is deleted
    // there.
    LX::DeleteEntries(ctx, lex, 1, "wor", count);
    EXPECT_EQ(count, 0);
    // Both entries with first number 1 go, the newest and the oldest, and the one between them
    // stays. The list must therefore be relinked at its head as well as at its end.
    LX::DeleteEntries(ctx, lex, 1, "word", count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Entries(lex, "word"), (std::vector<Entry>{{2, 20, "e2"}}));
    LX::DeleteEntries(ctx, lex, 2, "word", count);
    EXPECT_EQ(count, 1);
    // A word without entries left is no longer found, although it was inserted once.
    EXPECT_TRUE(Entries(lex, "word").empty());
    LX::DisposeLexicon(ctx, lex);
    LX::DisposeLexicon(ctx, lex);  // NIL does nothing

    // A lexicon in permanent memory (as read with a lingware file) gives no cell
    // back one by one, which that kind cannot do; it goes with its memory.
    lex = lingwrite::BuildLexicon(ctx, {{"word", 1, 1, "a"}, {"word", 2, 1, "b"}}, MIRTMem::MemKind::permanent);
    LX::DeleteEntries(ctx, lex, 1, "word", count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Entries(lex, "word"), (std::vector<Entry>{{2, 1, "b"}}));
    LX::DisposeLexicon(ctx, lex);
    EXPECT_EQ(lex, nullptr);
    // Neither deleting nor disposing may have tried to free a single cell of permanent memory,
    // which would have left an error code.
    EXPECT_EQ(MIRTOS::GetErrorCode(ctx), 0);
}

TEST_F(LexTest, StepsCharacterByCharacter) {
    Lexicon* lex = lingwrite::BuildLexicon(ctx, {{"ab", 1, 1, "x"}, {"abcd", 2, 1, "y"}, {"b", 3, 1, "z"}});
    LexPos pos{};
    LX::InitLexPos(ctx, lex, pos);
    EXPECT_TRUE(LX::IsLexPos(pos));
    bool found = false;
    bool has = false;
    LexEntryPos e{};
    // The failed x leaves the position behind "a", so the following b completes "ab" and finds its
    // entry. In the same way the e at the end leaves it behind "abcd".
    const std::vector<std::tuple<char, bool, bool>> steps = {
        {'a', true, false}, {'x', false, false}, {'b', true, true}, {'c', true, false}, {'d', true, true},
        {'e', false, false}};
    for (const auto& [ch, wantFound, wantEntry] : steps) {
        const LexPos before = pos;
        LX::AdvanceLexPos(ctx, ch, pos, found, has, e);
        EXPECT_EQ(found, wantFound) << ch;
        EXPECT_EQ(has, wantEntry) << ch;
        EXPECT_EQ(has, e.lexicon != nullptr) << ch;
        if (!found) {
            EXPECT_TRUE(LX::SameLexPos(pos, before));  // left as it was
            EXPECT_EQ(pos.k, before.k);
        }
    }
    int32_t i1 = 0;
    int32_t i2 = 0;
    // The last step failed, so the position still stands on "abcd", whose first number is 2.
    LX::EntryAtLexPos(ctx, pos, has, e);
    LX::GetEntryInts(ctx, e, i1, i2);
    EXPECT_EQ(i1, 2);
    LX::SetNoLexPos(pos);
    EXPECT_FALSE(LX::IsLexPos(pos));
    // A position that was never set, or was cleared, accepts no character, not even one that
    // begins a stored word.
    LX::AdvanceLexPos(ctx, 'a', pos, found, has, e);
    EXPECT_FALSE(found);
    // An empty entry position gives zeros. The variables still hold the numbers of "abcd", so the
    // query has to overwrite them.
    LX::GetEntryInts(ctx, LexEntryPos{}, i1, i2);
    EXPECT_EQ(i1 + i2, 0);
    EXPECT_EQ(Console(), "");
    LX::DisposeLexicon(ctx, lex);
}

TEST_F(LexTest, CompressedBytesAreReadAsLaidOut) {
    // root: has child at distance 0; "hi": entries (128 via 0x81 0x00, "x") and (5, "yz"), int2 not stored.
    const std::vector<uint8_t> bytes = {0, 0x08, 0x00, 0x12, 'h', 'i', 0x81, 0x00, 'x', 0, 0x05, 'y', 'z', 0, 0};
    Lexicon* lex = lingwrite::MakeCompressedLexicon(ctx, bytes, false, -1);
    // Numbers are stored in groups of seven bits, the high bit saying that another follows: 0x81
    // 0x00 is 1 * 128 + 0 = 128. The second number is not stored in these bytes and reads as 1.
    EXPECT_EQ(Entries(lex, "hi"), (std::vector<Entry>{{128, 1, "x"}, {5, 1, "yz"}}));
    EXPECT_TRUE(Entries(lex, "h").empty());
    EXPECT_EQ(WordOf(lex, "hi"), "");  // no parent distances
    // The compressed form cannot be changed. The attempt gives a null node and a message, but it
    // is a refusal and not damage, so the error code stays 0.
    EXPECT_EQ(LX::InsertString(ctx, lex, "ha"), nullptr);
    EXPECT_EQ(Console(), "*** attempt to insert string into compressed char tree\n");
    EXPECT_EQ(MIRTOS::GetErrorCode(ctx), 0);
    LX::DisposeLexicon(ctx, lex);
}

// Each byte sequence breaks one rule of the layout, and reading it must end in error -302 without
// going past the array.
TEST_F(LexTest, CorruptCompressedBytesGiveCorruptionNotOverreads) {
    const std::vector<std::vector<uint8_t>> cases = {
        {},                                                  // no array at all
        {0},                                                 // no root
        {0, 0x08, 0x05},                                     // child beyond the array
        {0, 0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},       // number of six groups
        {0, 0x08, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F},             // number above 31 bits
        {0, 0x08, 0x00, 0x13, 'h', 'i'},                     // characters beyond the array
        {0, 0x08, 0x00, 0x12, 'h', 'i', 0x05, 'x'},          // string without terminator
        {0, 0x08, 0x00, 0x12, 'h', 'i', 0x05, 'x', 0},       // entry list without its end
        {0, 0x08, 0x00, 0x10, 0x05, 0},                      // a child with an empty text
        {0, 0x08, 0x00, 0x16, 'h', 'i', 0x7F, 0},            // sibling beyond the array
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A new instance per case, so that the error code of one case cannot be mistaken for that
        // of the next.
        InstanceContext* cx = m2_defs::NewInstance();
        LX::Init(cx);
        Lexicon* lex = lingwrite::MakeCompressedLexicon(cx, cases[i], false, -1);
        bool has = true;
        LexEntryPos e{};
        LX::LookupWord(cx, lex, "hi", has, e);
        // Some damage lies in a string or behind the first entry, so the lookup alone may not meet
        // it. Walking the entries and reading their strings does, and the walk also has to come to
        // an end.
        for (; has && e.lexicon != nullptr; LX::NextEntry(cx, e)) {
            char phon[8];
            LX::GetEntryPhonString(cx, e, nullptr, phon, sizeof phon);
        }
        EXPECT_EQ(MIRTOS::GetErrorCode(cx), -302) << "case " << i;
        LX::DisposeLexicon(cx, lex);
        m2_defs::DisposeInstance(cx);
    }
    console.Take();
}

// Words over a small alphabet with bytes above 0x7F, some with several entries.
std::vector<LexWord> GeneratedWords(int32_t n, uint32_t seed) {
    // The same seed gives the same words everywhere, as the sequence of mt19937 is fixed by the
    // standard. Plain remainders are used because the results of the library's distributions may
    // differ between implementations.
    std::mt19937 rng(seed);
    const std::string alphabet = "aeiourstln\xE4\xF6\xFC";
    std::vector<LexWord> words;
    for (int32_t i = 0; i < n; ++i) {
        std::string w;
        const int32_t len = 1 + static_cast<int32_t>(rng() % 12);
        for (int32_t k = 0; k < len; ++k) w.push_back(alphabet[rng() % alphabet.size()]);
        // About one word in four gets a second number other than the usual 1, so that both cases
        // occur in the encoding.
        const int32_t int2 = rng() % 4 == 0 ? static_cast<int32_t>(rng() % 100000) : 1;
        words.push_back({w, 1 + static_cast<int32_t>(rng() % 300), int2, lingwrite::StrCat({"p", std::to_string(i)})});
        // About one word in ten gets another entry at once. Short words can also come up twice by
        // chance, which adds further entries to the same word.
        if (rng() % 10 == 0) words.push_back({w, 7, 1, lingwrite::StrCat({"q", std::to_string(i)})});
    }
    return words;
}

TEST_F(LexTest, CompressedFormAnswersLikeItsSource) {
    const std::vector<LexWord> words = GeneratedWords(100000, 7);
    Lexicon* src = lingwrite::BuildLexicon(ctx, words);
    const lingwrite::PackedLexicon packed = lingwrite::EncodeLexicon(ctx, src, true, true);
    Lexicon* lex = lingwrite::MakeCompressedLexicon(ctx, packed.bytes, true, -1);
    std::mt19937 rng(11);
    // Differences are counted and checked once at the end, so a broken encoding gives one failure
    // instead of a flood of messages.
    int32_t mismatches = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i].word;
        // The full comparison of entries and rebuilt word is made for every fourth word, while the
        // stepping below covers all of them.
        if (i % 4 == 0) {
            if (Entries(src, w) != Entries(lex, w) || WordOf(lex, w) != w) ++mismatches;
        }
        // Step both through the word and a variant with one character changed.
        std::string variant = w;
        // The z is not in the alphabet of the words, so it is sure to lead off the tree at that
        // character. The other letters may or may not, and may even leave the word unchanged.
        variant[rng() % variant.size()] = "aeioz"[rng() % 5];
        for (const std::string& probe : {w, variant}) {
            LexPos a{};
            LexPos b{};
            LX::InitLexPos(ctx, src, a);
            LX::InitLexPos(ctx, lex, b);
            for (char ch : probe) {
                bool fa = false, ha = false, fb = false, hb = false;
                LexEntryPos ea{};
                LexEntryPos eb{};
                LX::AdvanceLexPos(ctx, ch, a, fa, ha, ea);
                LX::AdvanceLexPos(ctx, ch, b, fb, hb, eb);
                int32_t a1 = 0, a2 = 0, b1 = 0, b2 = 0;
                LX::GetEntryInts(ctx, ea, a1, a2);
                LX::GetEntryInts(ctx, eb, b1, b2);
                // Both forms must agree after each character, not only at the end of a word, since
                // a caller may stop at any point in between.
                if (fa != fb || ha != hb || a1 != b1 || a2 != b2 || a.k != b.k) ++mismatches;
                if (!fa) break;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(MIRTOS::GetErrorCode(ctx), 0);
    LX::DisposeLexicon(ctx, lex);
    LX::DisposeLexicon(ctx, src);
}

// Adds a temporary directory for the string files that the external lookups read.
class ExtFileTest : public LexTest {
protected:
    // Returns the opened file, or null if the open call did not set one. The caller has to close
    // it.
    MIRTBinFiles::BinFile* Open(const std::string& path) {
        MIRTBinFiles::HeaderTable fields{};
        int32_t dataOffset = 0;
        MIRTBinFiles::BinFile* f = nullptr;
        MIRTBinFiles::OpenBinFile(ctx, f, 0, "", path, fields, dataOffset);
        return f;
    }
    testsupport::TempDir tmp;
};

TEST_F(ExtFileTest, ExternalStringsAreFoundThroughTheirChains) {
    const std::vector<LexWord> words = GeneratedWords(2000, 3);
    Lexicon* src = lingwrite::BuildLexicon(ctx, words);
    const lingwrite::PackedLexicon packed = lingwrite::EncodeLexicon(ctx, src, false, false);
    // These settings make the encoder hand the phone strings back instead of putting them into the
    // bytes. If none came back, the comparisons below would not touch the file at all.
    ASSERT_FALSE(packed.strings.empty());
    // A decoy table before the lexicon's own; then one table whose flag puts everything in chain 0.
    const std::string path = tmp.File("phon.phs");
    // The result holds the base of each table in the order written. With the decoy in front, the
    // lexicon's own table does not come first, so a lookup that ignored the base would search the
    // wrong table.
    const std::vector<int32_t> bases = lingwrite::WritePhonStringFile(
        ctx, path, {{0, 3, {{1, "decoy"}}}, {0, 97, packed.strings}, {1, 5, packed.strings}});
    ASSERT_EQ(bases.size(), 3u);
    MIRTBinFiles::BinFile* f = Open(path);
    ASSERT_NE(f, nullptr);
    // The same bytes are read with two different bases. One table spreads the strings over 97
    // chains and the other keeps them in a single one, and the answers must be the same.
    for (int32_t base : {bases[1], bases[2]}) {
        Lexicon* lex = lingwrite::MakeCompressedLexicon(ctx, packed.bytes, false, base);
        for (std::size_t i = 0; i < words.size(); i += 7) {
            ASSERT_EQ(Entries(src, words[i].word), Entries(lex, words[i].word, f)) << words[i].word;
        }
        LX::DisposeLexicon(ctx, lex);
    }
    EXPECT_EQ(MIRTOS::GetErrorCode(ctx), 0);
    // No file: a message and an empty string.
    Lexicon* lex = lingwrite::MakeCompressedLexicon(ctx, packed.bytes, false, bases[1]);
    bool has = false;
    LexEntryPos e{};
    LX::LookupWord(ctx, lex, words[0].word, has, e);
    ASSERT_TRUE(has);
    // The buffer starts with text in it, so the empty string checked below must really have been
    // written. The console is emptied next, so that only the message of this one query is
    // compared.
    char phon[20] = "junk";
    console.Take();
    LX::GetEntryPhonString(ctx, e, nullptr, phon, sizeof phon);
    EXPECT_STREQ(phon, "");
    EXPECT_EQ(Console(), "*** external phon string file not open\n");
    LX::DisposeLexicon(ctx, lex);
    LX::DisposeLexicon(ctx, src);
    MIRTBinFiles::Close(ctx, f);
}

TEST_F(ExtFileTest, DamagedTablesAreCorruption) {
    Lexicon* src = lingwrite::BuildLexicon(ctx, {{"a", 1, 1, "x"}});
    const lingwrite::PackedLexicon packed = lingwrite::EncodeLexicon(ctx, src, false, false);
    ASSERT_EQ(packed.strings.size(), 1u);
    // The key ties the single entry to its string. The damaged tables reuse it, so the lookup
    // reaches the overlong string and fails because of its length and not because it was not
    // found.
    const int32_t key = packed.strings[0].key;
    const std::vector<lingwrite::ExtTable> cases = {
        {0, 0, {}},                                      // no chains: no division, corruption
        {0, -4, {}},
        {1, 1, {{key, std::string(257, 'p')}}},          // longer than 256 bytes
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        InstanceContext* cx = m2_defs::NewInstance();
        LX::Init(cx);
        const std::string path = tmp.File("bad" + std::to_string(i));
        const std::vector<int32_t> bases = lingwrite::WritePhonStringFile(cx, path, {cases[i]});
        ASSERT_EQ(bases.size(), 1u);
        MIRTBinFiles::HeaderTable fields{};
        int32_t dataOffset = 0;
        MIRTBinFiles::BinFile* f = nullptr;
        MIRTBinFiles::OpenBinFile(cx, f, 0, "", path, fields, dataOffset);
        Lexicon* lex = lingwrite::MakeCompressedLexicon(cx, packed.bytes, false, bases[0]);
        bool has = false;
        LexEntryPos e{};
        LX::LookupWord(cx, lex, "a", has, e);
        // With 300 bytes there would be room for the 257 characters, so the failure comes from the
        // limit on stored strings and not from the size of the caller's buffer.
        char phon[300] = "junk";
        LX::GetEntryPhonString(cx, e, f, phon, sizeof phon);
        EXPECT_STREQ(phon, "") << i;
        EXPECT_EQ(MIRTOS::GetErrorCode(cx), -302) << i;
        MIRTBinFiles::Close(cx, f);
        LX::DisposeLexicon(cx, lex);
        m2_defs::DisposeInstance(cx);
    }
    // 256 bytes is still a string.
    const std::string path = tmp.File("long");
    const std::vector<int32_t> bases = lingwrite::WritePhonStringFile(ctx, path, {{0, 2, {{key, std::string(256, 'p')}}}});
    MIRTBinFiles::BinFile* f = Open(path);
    Lexicon* lex = lingwrite::MakeCompressedLexicon(ctx, packed.bytes, false, bases.at(0));
    // Exactly 256 characters must come back uncut, which fixes the limit between this value and
    // the 257 rejected above. If no entry is found, at throws instead of reading an empty vector.
    EXPECT_EQ(std::get<2>(Entries(lex, "a", f).at(0)), std::string(256, 'p'));
    MIRTBinFiles::Close(ctx, f);
    LX::DisposeLexicon(ctx, lex);
    LX::DisposeLexicon(ctx, src);
    console.Take();
}

}  // namespace
}  // namespace mirt
