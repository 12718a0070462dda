/*
 * Covers the phonetic-alphabet maps: finding them by name, reading and tidying text written in
 * such an alphabet, and choosing the output symbol nearest to an IPA phone. The fixtures build on
 * one another, from a bare instance with console capture to maps for text, then a property table
 * for IPA features, then a set of distance tables. Later tests rest on results of earlier ones:
 * text is read into IPA symbols, symbols become features, features give distances, and distances
 * or hints select the output symbols. Expected distances are worked out from the small linear
 * tables in SimTables, so a change there alters many expected numbers. Messages and traces are
 * checked through the captured console.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTMem.h"
#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/PAMapBuilder.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt {
namespace {

using namespace std::literals;
namespace KD = MIRTKnowlDef;
namespace K = MIRTKnowl;
using K::PhoneFeat;
using lingwrite::Syms;

// Each test has its own instance and its own console capture, so trace levels and messages do not
// carry over from one test to another.
class PAMapsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        K::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    // Flushes first, since text still buffered in ModPAL would otherwise turn up in a later call.
    // Returns what was written since the last call; tests also call it just to discard earlier
    // output.
    std::string Console() {
        ModPAL::FlushConsole(ctx);
        return console.Take();
    }
    // Writes straight into the module's shared block of this instance, so the level has to be set
    // after K::Init and ends with the instance.
    void SetTraceLevel(int16_t level) {
        m2_defs::SharedBlock<K::Shared>(ctx, ModuleId::MIRTKnowl).traceLevel = level;
    }

    InstanceContext* ctx = nullptr;
    platform::ConsoleCapture console;
};

// --- names ------------------------------------------------------------------------

TEST_F(PAMapsTest, SplitPANameCutsOnlyALanguageSuffix) {
    struct Case {
        const char* name;
        bool ok;
        const char* alphabet;
        const char* language;
    };
    // The suffix is an underscore, two or three letters, a hyphen and two letters, at the very
    // end: "deu-CH" counts, while "d-DE", "dexx-DE" and "de-D" do not. In "a_b_en-us" the last
    // underscore is the cut. Without a suffix the whole name is the alphabet and the language is
    // empty.
    const Case cases[] = {
        {"x-MIRT-sampa_de-DE", true, "x-MIRT-sampa", "de-DE"},
        {"ipa_deu-CH", true, "ipa", "deu-CH"},
        {"_en-US", true, "", "en-US"},
        {"a_b_en-us", true, "a_b", "en-us"},
        {"x-MIRT-sampa", false, "x-MIRT-sampa", ""},
        {"ipa_d-DE", false, "ipa_d-DE", ""},
        {"ipa_dexx-DE", false, "ipa_dexx-DE", ""},
        {"ipa_de-D", false, "ipa_de-D", ""},
        {"ipa_de_DE", false, "ipa_de_DE", ""},
        {"ipa_d1-DE", false, "ipa_d1-DE", ""},
        {"ipa-de-DE", false, "ipa-de-DE", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        char alphabet[K::kPAAlphabetCap];
        // The old text and the inverted ok below make sure that the call writes both results, also
        // when it finds no suffix.
        char language[K::kPALanguageCap] = "old";
        bool ok = !c.ok;
        K::SplitPAName(ctx, c.name, alphabet, sizeof alphabet, language, sizeof language, ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(View(alphabet, sizeof alphabet), c.alphabet) << c.name;
        EXPECT_EQ(View(language, sizeof language), c.language) << c.name;
    }
}

TEST_F(PAMapsTest, OutputMapsAreFoundByNameInAnyCase) {
    KD::PAOutMapTable table{};
    table.maps[0] = lingwrite::BuildPAOutMap(ctx, "x-MIRT-sampa_en-US", {});
    table.maps[1] = lingwrite::BuildPAOutMap(ctx, "X-MIRT-MIRTPA_EN-us", {});
    // The table ends at its first empty slot.
    table.maps[3] = lingwrite::BuildPAOutMap(ctx, "ipa_en-US", {});

    KD::PAOutMap* map = nullptr;
    // An empty name stands for the x-MIRT-mirtpa map of the given language, so slot 1 is found
    // although slot 0 has the same language.
    K::FindPAOutMap(ctx, &table, "en-US", "", map);
    EXPECT_EQ(map, table.maps[1]);
    // With a name given, the language argument plays no part: "de-DE" does not prevent the en-US
    // map from being found.
    K::FindPAOutMap(ctx, &table, "de-DE", "X-mirt-SAMPA_en-us", map);
    EXPECT_EQ(map, table.maps[0]);
    // map still points to slot 0 from the call before, so this also shows that a failed search
    // resets it to null.
    K::FindPAOutMap(ctx, &table, "de-DE", "", map);
    EXPECT_EQ(map, nullptr);
    K::FindPAOutMap(ctx, &table, "en-US", "ipa_en-US", map);
    EXPECT_EQ(map, nullptr);
    K::FindPAOutMap(ctx, nullptr, "en-US", "", map);
    EXPECT_EQ(map, nullptr);
}

TEST_F(PAMapsTest, InputMapsAreFoundByWholeNameOrAlphabetPart) {
    KD::PAInpMapTable table{};
    table.maps[0] = lingwrite::BuildPAInpMap(ctx, "x-MIRT-sampa_de-DE", {});
    table.maps[1] = lingwrite::BuildPAInpMap(ctx, "IPA_en-US", {});
    table.maps[2] = lingwrite::BuildPAInpMap(ctx, "ipa_fr-FR", {});
    struct Case {
        const char* name;
        bool exact;
        int32_t index;  // -1: none
    };
    // An exact search compares the full name without regard to case. Otherwise the language suffix
    // is ignored on both sides and the first slot with the same alphabet wins, so "ipa_it-IT"
    // gives slot 1, not 2. A part of an alphabet name, such as "sampa", is not enough.
    const Case cases[] = {
        {"ipa_en-us", true, 1},  {"ipa_fr-FR", true, 2}, {"ipa_it-IT", true, -1}, {"ipa", true, -1},
        {"ipa_it-IT", false, 1}, {"ipa", false, 1},     {"x-mirt-sampa", false, 0}, {"sampa", false, -1},
    };
    for (const Case& c : cases) {
        KD::PAInpMap* map = table.maps[3];
        K::FindPAInpMap(ctx, &table, c.name, c.exact, map);
        EXPECT_EQ(map, c.index < 0 ? nullptr : table.maps[c.index]) << c.name << " " << c.exact;
    }
}

TEST_F(PAMapsTest, AddedMapsGoInFrontAsFarAsTheTableHoldsThem) {
    // Only the addresses of these maps matter. The first 40 belong to the voice, the next 100 to
    // the list being added.
    std::vector<KD::PAInpMap> pool(140);
    KD::PAInpMapTable voice{};
    for (int32_t i = 0; i < 40; ++i) voice.maps[i] = &pool[static_cast<std::size_t>(i)];
    KD::PAInpMapTable list{};
    for (int32_t i = 0; i < 100; ++i) list.maps[i] = &pool[40 + static_cast<std::size_t>(i)];

    bool complete = true;
    K::AddPAInpMaps(ctx, &voice, &list, complete);
    EXPECT_FALSE(complete);
    // The table holds 128 maps. With 40 present there is room for 88 of the 100 new ones; they
    // take slots 0 to 87 and the old ones move up to 88 to 127, so no existing map is lost.
    for (int32_t i = 0; i < 88; ++i) EXPECT_EQ(voice.maps[i], list.maps[i]) << i;
    for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(voice.maps[88 + i], &pool[static_cast<std::size_t>(i)]) << i;

    // A full table takes nothing more; an empty list leaves it complete.
    K::AddPAInpMaps(ctx, &voice, &list, complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ(voice.maps[0], list.maps[0]);
    KD::PAInpMapTable empty{};
    // The table is still full, but with nothing to add nothing is left out, so complete turns true
    // again.
    K::AddPAInpMaps(ctx, &voice, &empty, complete);
    EXPECT_TRUE(complete);

    std::vector<KD::PAOutMap> outPool(5);
    KD::PAOutMapTable outVoice{};
    outVoice.maps[0] = &outPool[0];
    KD::PAOutMapTable outList{};
    outList.maps[0] = &outPool[1];
    outList.maps[1] = &outPool[2];
    K::AddPAOutMaps(ctx, &outVoice, &outList, complete);
    EXPECT_TRUE(complete);
    // New maps keep their own order and come before the old one, so a search from the front meets
    // an added map before a built-in one.
    EXPECT_EQ(outVoice.maps[0], &outPool[1]);
    EXPECT_EQ(outVoice.maps[1], &outPool[2]);
    EXPECT_EQ(outVoice.maps[2], &outPool[0]);
    EXPECT_EQ(outVoice.maps[3], nullptr);
}

TEST_F(PAMapsTest, TheFiftyFirstTemplateSetIsNotStored) {
    std::vector<KD::ProsoTmplSet> sets(51);
    KD::ProsoTmplSet* slots[K::kProsoTmplSlots] = {};
    int32_t count = 0;
    bool ok = false;
    // A null set is accepted and changes neither the count nor the slots.
    K::AddProsoTemplate(ctx, count, slots, nullptr, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(count, 0);
    for (std::size_t i = 0; i < 50; ++i) {
        K::AddProsoTemplate(ctx, count, slots, &sets[i], ok);
        ASSERT_TRUE(ok) << i;
    }
    // With 50 sets stored the call reports failure and leaves the count and the last slot as they
    // were, so a caller can go on using the array.
    K::AddProsoTemplate(ctx, count, slots, &sets[50], ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(count, 50);
    EXPECT_EQ(slots[49], &sets[49]);
}

TEST_F(PAMapsTest, AVoiceUsesItsOwnTablesAndLanguage) {
    auto* voice = MIRTMem::NewRecord<KD::VoiceKnowledge>(ctx, MIRTMem::MemKind::dynamic);
    // The voice record is built by hand here, so its two map tables have to be attached before
    // maps can be added through the voice.
    voice->paInpMaps = MIRTMem::NewRecord<KD::PAInpMapTable>(ctx, MIRTMem::MemKind::dynamic);
    voice->paOutMaps = MIRTMem::NewRecord<KD::PAOutMapTable>(ctx, MIRTMem::MemKind::dynamic);
    BoundedText(voice->language).Assign("de-AT");

    KD::PAOutMapTable outs{};
    outs.maps[0] = lingwrite::BuildPAOutMap(ctx, "x-MIRT-mirtpa_en-US", {});
    outs.maps[1] = lingwrite::BuildPAOutMap(ctx, "x-MIRT-mirtpa_de-AT", {});
    KD::PAInpMapTable ins{};
    ins.maps[0] = lingwrite::BuildPAInpMap(ctx, "ipa_de-AT", {});
    bool complete = false;
    K::AddPAOutMaps(ctx, voice, &outs, complete);
    EXPECT_TRUE(complete);
    K::AddPAInpMaps(ctx, voice, &ins, complete);
    EXPECT_TRUE(complete);

    KD::PAOutMap* out = nullptr;
    // The empty name is completed with the voice's own language, de-AT, which selects the second
    // map. The table stores the pointers it is given, so the result can be compared with the
    // source table.
    EXPECT_TRUE(K::FindVoicePAOutMap(ctx, voice, "", out));
    EXPECT_EQ(out, outs.maps[1]);
    EXPECT_FALSE(K::FindVoicePAOutMap(ctx, voice, "ipa_de-AT", out));
    EXPECT_EQ(out, nullptr);
    KD::PAInpMap* in = nullptr;
    K::FindVoicePAInpMap(ctx, voice, "IPA", false, in);
    EXPECT_EQ(in, ins.maps[0]);
    K::FindVoicePAInpMap(ctx, nullptr, "ipa", false, in);
    EXPECT_EQ(in, nullptr);

    KD::ProsoTmplSet set{};
    // Starts one below the limit: the first call fills slot 49, the second is refused and the
    // count stays at 50.
    voice->prosoTmplCount = 49;
    bool ok = false;
    K::AddProsoTemplate(ctx, voice, &set, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(voice->prosoTmpls[49], &set);
    K::AddProsoTemplate(ctx, voice, &set, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(voice->prosoTmplCount, 50);
}

TEST_F(PAMapsTest, AlphabetSymbolsAreLookedUpByTheirMarkedNames) {
    // Ids count from 1 in the order of this list. "{L:" marks a language and "{V:" a voice
    // alphabet, and the last entry is a mark without a name or closing brace.
    auto* syms = lingwrite::BuildSymTable(
        ctx, {"{L:de-DE}", "{V:x-MIRT-mirtpa}", "{V:x-MIRT-x-sampa}", "{V:ipa}", "{L:abcdefghijklmnopq}", "{V:"});
    EXPECT_EQ(K::AlphabetSymId(ctx, syms, "de-DE"), 1);
    EXPECT_EQ(K::AlphabetSymId(ctx, syms, "abcdefghijklmnopq"), 5);  // 21 characters in all
    // "ipa" exists under the voice mark only, so the language lookup must not find it.
    EXPECT_EQ(K::AlphabetSymId(ctx, syms, "ipa"), -1);
    // Short names work all in lower or all in upper case, and the full name works too. Mixed case
    // such as "Mirtpa" is not matched. "xsampa" stands for x-MIRT-x-sampa, which is spelled with a
    // hyphen in the table.
    const std::pair<const char*, int32_t> voices[] = {{"mirtpa", 2}, {"MIRTPA", 2}, {"x-MIRT-mirtpa", 2},
                                                      {"xsampa", 3}, {"XSAMPA", 3}, {"ipa", 4},
                                                      {"Mirtpa", -1}, {"xSampa", -1}};
    for (const auto& [name, sym] : voices) EXPECT_EQ(K::VoiceAlphabetSymId(ctx, syms, name), sym) << name;

    char name[20];
    // The mark and the closing brace are stripped: "{V:x-MIRT-mirtpa}" gives "x-MIRT-mirtpa", and
    // the bare "{V:" gives an empty text.
    K::AlphabetSymName(ctx, syms, 2, name, sizeof name);
    EXPECT_EQ(View(name, sizeof name), "x-MIRT-mirtpa");
    K::AlphabetSymName(ctx, syms, 6, name, sizeof name);
    EXPECT_EQ(View(name, sizeof name), "");
    // A buffer of four is filled completely with "x-MI" and has no terminator, so it must be read
    // with its size.
    char small[4];
    K::AlphabetSymName(ctx, syms, 2, small, sizeof small);
    EXPECT_EQ(View(small, sizeof small), "x-MI");

    // The first three characters decide and their case counts; a name or a closing brace is not
    // needed.
    EXPECT_TRUE(K::HasAlphabetPrefix(ctx, "{V:ipa}"));
    EXPECT_TRUE(K::HasAlphabetPrefix(ctx, "{L:"));
    EXPECT_FALSE(K::HasAlphabetPrefix(ctx, "{v:ipa}"));
    EXPECT_FALSE(K::HasAlphabetPrefix(ctx, "{L"));
}

// --- PA text ----------------------------------------------------------------------

class PATextTest : public PAMapsTest {
protected:
    void SetUp() override {
        PAMapsTest::SetUp();
        // The symbols overlap on purpose: "a" begins "aI" and "t" begins "tS", which tests the
        // longest match. "tS" stands for two IPA symbols, and two entries are UTF-8 characters of
        // two and three bytes.
        const std::vector<lingwrite::PASymDef> symbols = {
            {"a", {1}}, {"aI", {2}}, {"t", {3}}, {"tS", {4, 5}}, {"\xC3\xA4", {6}}, {"xyz", {7}}, {"\xE2\x82\xAC", {8}},
        };
        plain = lingwrite::BuildPAInpMap(ctx, "x-test", symbols);
        // The same symbols with "." as separator, so a difference between the two maps can come
        // from the separator alone.
        dotted = lingwrite::BuildPAInpMap(ctx, "x-dot", symbols, ".");
    }

    // Reads the symbols of text until the end or a failure; the IPA symbols in order,
    // then the status that ended the reading.
    std::vector<int32_t> ReadAll(const KD::PAInpMap* map, std::string_view text, int32_t cap = 20) {
        std::vector<int32_t> out;
        int32_t pos = 0;
        int32_t status = K::kPAOk;
        while (status == K::kPAOk) {
            // One element more than cap keeps the data pointer usable when cap is 0, and the -9
            // fill differs from the terminating 0.
            std::vector<int16_t> ipa(static_cast<std::size_t>(cap) + 1, -9);
            // 99 is the symbol to be returned for a boundary in the text. pos moves on with each
            // successful call, which is what ends the loop.
            K::PAStrGetIPASeq(ctx, map, 99, text, pos, ipa.data(), cap, status);
            // Stops at a 0 or at cap, because a sequence that fills the room exactly has no
            // terminator.
            for (int32_t i = 0; status == K::kPAOk && i < cap && ipa[static_cast<std::size_t>(i)] != 0; ++i) {
                out.push_back(ipa[static_cast<std::size_t>(i)]);
            }
        }
        // Stored negated so that the final status stands apart from the symbols in front of it.
        out.push_back(-status);
        return out;
    }

    KD::PAInpMap* plain = nullptr;
    KD::PAInpMap* dotted = nullptr;
};

// Without a separator, white space is the boundary and one character of each inner run stays, the
// first one. With a separator, white space has no meaning and is dropped entirely: "a . b\n.c"
// becomes "a.b.c".
TEST_F(PATextTest, NormalizingKeepsOneBoundaryBetweenSymbolsOnlyWithoutSeparator) {
    const struct {
        bool separated;
        const char* in;
        const char* out;
    } cases[] = {
        {false, "a  b", "a b"},
        {false, "  a \t\n b c\t", "a b c"},  // runs at either end go; the first of a run stays
        {false, "a\tb", "a\tb"},
        {false, "  ", ""},
        {true, "a . b\n.c", "a.b.c"},
    };
    for (const auto& c : cases) {
        char s[32];
        BoundedText(s).Assign(c.in);
        K::NormalizePAString(ctx, c.separated ? dotted : plain, s, sizeof s);
        EXPECT_EQ(View(s, sizeof s), c.out) << c.in;
    }
}

TEST_F(PATextTest, SeparatorsAreFoundAppendedAndTrimmed) {
    auto* dashes = lingwrite::BuildPAInpMap(ctx, "x-dash", {}, "--");
    using Found = std::vector<std::pair<int32_t, int32_t>>;
    auto separators = [&](const KD::PAInpMap* map, std::string_view s) {
        Found found;
        int32_t pos = 0;
        int32_t len = 0;
        // A negative position ends the walk. The length is returned as well, because a separator
        // may be longer than one character.
        for (K::FirstPASeparator(ctx, map, s, pos, len); pos >= 0; K::NextPASeparator(ctx, map, s, pos, len)) {
            found.emplace_back(pos, len);
        }
        return found;
    };
    // Matches do not overlap: in "---" the pair at 4 is found and the single dash at 6 is left
    // over. In a map without a separator each white-space character is a boundary of its own.
    EXPECT_EQ(separators(dashes, "a--b---c"), (Found{{1, 2}, {4, 2}}));
    EXPECT_EQ(separators(plain, "a b\t\tc"), (Found{{1, 1}, {3, 1}, {4, 1}}));
    EXPECT_EQ(separators(dotted, "abc"), Found{});

    // The text grows from 2 to 4 with "--", to 5 with a blank, and the last "--" loses its second
    // dash at the capacity of 6; at stops there as well.
    char out[6] = "ab";
    int32_t at = 2;
    K::AppendPASeparator(ctx, dashes, out, sizeof out, at);
    K::AppendPASeparator(ctx, plain, out, sizeof out, at);
    K::AppendPASeparator(ctx, dashes, out, sizeof out, at);  // cut at the capacity
    EXPECT_EQ(std::string(out, sizeof out), "ab-- -");
    EXPECT_EQ(at, 6);

    const struct {
        const KD::PAInpMap* map;
        const char* in;
        const char* out;
    } trims[] = {
        {dashes, "----a--b-----", "a--b-"},
        {dotted, "..", ""},
        {plain, " \ta b\n ", "a b"},
        {plain, "ab", "ab"},
    };
    for (const auto& c : trims) {
        char s[20];
        BoundedText(s).Assign(c.in);
        K::TrimPAString(ctx, c.map, s, sizeof s);
        EXPECT_EQ(View(s, sizeof s), c.out) << c.in;
    }
}

TEST_F(PATextTest, SymbolsAreReadIntoTheirIPASequences) {
    const struct {
        std::string_view text;
        std::vector<int32_t> expected;  // IPA symbols, then minus the final status
    } cases[] = {
        {"", {-K::kPAEnd}},
        {"a", {1, -K::kPAEnd}},
        {"aIt", {2, 3, -K::kPAEnd}},  // the longest symbol wherever it ends
        {"tSa t", {4, 5, 1, 99, 3, -K::kPAEnd}},
        {"\xC3\xA4\xE2\x82\xAC", {6, 8, -K::kPAEnd}},
        {"xyza", {7, 1, -K::kPAEnd}},
        {"a\0a"sv, {1, -K::kPAEnd}},
        {"xya", {-K::kPAUnknown}},  // "xy" is only a prefix, and "x" alone no symbol
        {"aq", {1, -K::kPAUnknown}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadAll(plain, c.text), c.expected) << c.text;
    }
    // Throws away the messages that the failing cases of the loop have written.
    Console();
    ReadAll(plain, "aq");
    EXPECT_EQ(Console(), "*** unknown x-test phone 'q'\n");
    ReadAll(plain, "\xC3\xA5");
    // The message shows the complete two-byte character, so the byte length of the offending
    // character has to be known when it is printed.
    EXPECT_EQ(Console(), "*** unknown x-test phone '\xC3\xA5'\n");
}

// A map with a separator writes its symbols apart: a symbol longer than one
// character counts only where a boundary, a zero or the end follows it.
TEST_F(PATextTest, SeparatedMapsTakeLongSymbolsOnlyBeforeABoundary) {
    EXPECT_EQ(ReadAll(dotted, "aI"), (std::vector<int32_t>{2, -K::kPAEnd}));
    // White space also counts as a boundary in a map with a separator and is returned as 99.
    EXPECT_EQ(ReadAll(dotted, "aI t"), (std::vector<int32_t>{2, 99, 3, -K::kPAEnd}));
    // tS is followed directly by a, so it is not accepted. The single character t still is and
    // gives 3; S on its own is no symbol, and the reading ends there.
    EXPECT_EQ(ReadAll(dotted, "tSa"), (std::vector<int32_t>{3, -K::kPAUnknown}));
    EXPECT_EQ(ReadAll(plain, "tSa"), (std::vector<int32_t>{4, 5, 1, -K::kPAEnd}));
}

TEST_F(PATextTest, TooManyIPASymbolsAreReported) {
    Console();
    // With room for one symbol, a and the blank fit, but tS needs two and is refused.
    EXPECT_EQ(ReadAll(plain, "a tS", 1), (std::vector<int32_t>{1, 99, -K::kPATooMany}));
    EXPECT_EQ(Console(), "*** PAStrGetIPASeq: too many IPA symbols\n");
    // With no room at all even a boundary is refused.
    EXPECT_EQ(ReadAll(plain, " ", 0), (std::vector<int32_t>{-K::kPATooMany}));
    EXPECT_EQ(Console(), "*** PAStrGetIPASeq: too many IPA symbols\n");

    // Exactly full: no terminator; with room: terminated.
    int16_t ipa[3] = {-9, -9, -9};
    int32_t pos = 0;
    int32_t status = -1;
    K::PAStrGetIPASeq(ctx, plain, 99, "tS", pos, ipa, 2, status);
    EXPECT_EQ(status, K::kPAOk);
    EXPECT_EQ(pos, 2);
    // The element behind the stated room must stay untouched; with a room of 3 below, the same
    // position receives the terminating 0.
    EXPECT_EQ(ipa[2], -9);
    pos = 0;
    K::PAStrGetIPASeq(ctx, plain, 99, "tS", pos, ipa, 3, status);
    EXPECT_EQ(ipa[2], 0);
}

// --- IPA features ------------------------------------------------------------------

TEST_F(PAMapsTest, ModifierCodesChangeTheFeaturesOfTheirKind) {
    // A modifier code works on the features of one kind. For kind 1 the field a stays within 0 to
    // 6 and b within 0 to 4; for kind 0 codes 12 and 17 move b by one step and stop at 2 and at 6.
    struct Case {
        int32_t kind;
        int16_t a, b;
        uint32_t set;
        int32_t code;
        int16_t aOut, bOut;
        uint32_t setOut;
    };
    // For kind 1, code 18 moves b one step towards 2, and code 19 moves a towards 3 and b towards
    // 2, so 6 and 4 become 5 and 3. Codes 6 and 30 clear one bit and leave the others: 0x11
    // becomes 0x10. The same code can mean different things per kind: 1 sets bit 4 for kind 1 and
    // bit 3 for kind 0.
    const Case cases[] = {
        // kind 1
        {1, 3, 2, 0, 0, 3, 2, 1u << 0},
        {1, 3, 2, 0, 29, 3, 2, 1u << 0},
        {1, 3, 2, 0, 1, 3, 2, 1u << 4},
        {1, 3, 2, 0x3, 6, 3, 2, 1u << 0},
        {1, 3, 2, 0, 7, 3, 2, 1u << 1},
        {1, 3, 2, 0, 16, 3, 1, 0},
        {1, 3, 0, 0, 16, 3, 0, 0},
        {1, 3, 2, 0, 17, 3, 3, 0},
        {1, 3, 4, 0, 17, 3, 4, 0},
        {1, 3, 4, 0, 18, 3, 3, 0},
        {1, 3, 0, 0, 18, 3, 1, 0},
        {1, 3, 2, 0, 18, 3, 2, 0},
        {1, 6, 4, 0, 19, 5, 3, 0},
        {1, 0, 0, 0, 19, 1, 1, 0},
        {1, 3, 2, 0, 19, 3, 2, 0},
        {1, 5, 2, 0, 20, 6, 2, 0},
        {1, 6, 2, 0, 20, 6, 2, 0},
        {1, 1, 2, 0, 21, 0, 2, 0},
        {1, 0, 2, 0, 21, 0, 2, 0},
        {1, 3, 2, 0, 22, 3, 2, 1u << 2},
        {1, 3, 2, 0, 23, 3, 2, 1u << 3},
        {1, 3, 2, 0x11, 30, 3, 2, 1u << 4},
        {1, 3, 2, 0, 2, 3, 2, 0},
        {1, 3, 2, 0, 31, 3, 2, 0},
        // kind 0
        {0, 1, 4, 0, 1, 1, 4, 1u << 3},
        {0, 1, 4, 0, 2, 1, 4, 1u << 0},
        {0, 1, 4, 0x1, 3, 1, 4, 0},
        {0, 1, 4, 0, 6, 1, 4, 1u << 1},
        {0, 1, 4, 0x2, 7, 1, 4, 0},
        {0, 1, 4, 0, 8, 1, 4, 1u << 8},
        {0, 1, 4, 0, 9, 1, 4, 1u << 9},
        {0, 1, 4, 0, 10, 1, 4, 1u << 10},
        {0, 1, 4, 0, 11, 1, 4, 1u << 11},
        {0, 1, 4, 0, 12, 1, 3, 0},
        {0, 1, 2, 0, 12, 1, 2, 0},
        {0, 1, 4, 0, 17, 1, 5, 0},
        {0, 1, 6, 0, 17, 1, 6, 0},
        {0, 1, 4, 0, 22, 1, 4, 1u << 2},
        {0, 1, 4, 0, 24, 1, 4, 1u << 4},
        {0, 1, 4, 0, 29, 1, 4, 1u << 4},
        {0, 1, 4, 0, 25, 1, 4, 1u << 5},
        {0, 1, 4, 0, 26, 1, 4, 1u << 6},
        {0, 1, 4, 0, 27, 1, 4, 1u << 7},
        {0, 1, 4, 0, 28, 1, 4, 1u << 7},
        {0, 1, 4, 0x11, 30, 1, 4, 1u << 0},
        {0, 1, 4, 0, 31, 3, 4, 0},
        {0, 1, 4, 0, 0, 1, 4, 0},
        {0, 1, 4, 0, 16, 1, 4, 0},
        // other kinds are never changed
        {2, 1, 4, 0, 31, 1, 4, 0},
        {2, 1, 4, 0, 0, 1, 4, 0},
        {3, 1, 4, 0, 2, 1, 4, 0},
    };
    for (const Case& c : cases) {
        PhoneFeat f{c.kind, c.a, c.b, c.set};
        K::ApplyIPAModifier(ctx, f, c.code);
        EXPECT_EQ(f.a, c.aOut) << "kind " << c.kind << " code " << c.code;
        EXPECT_EQ(f.b, c.bOut) << "kind " << c.kind << " code " << c.code;
        EXPECT_EQ(f.set, c.setOut) << "kind " << c.kind << " code " << c.code;
    }
}

// IPA symbols of the fixture.
enum : int16_t { T = 1, SH = 2, A = 3, I = 4, ASP = 5, TIE = 6, DOT = 7, NAS = 8, BARE = 9, CL = 10 };

class IPAFeaturesTest : public PAMapsTest {
protected:
    void SetUp() override {
        PAMapsTest::SetUp();
        // TIE is passed separately so that it can be recognised by its identity; by its class in
        // the table it would look like an ordinary modifier.
        ids = lingwrite::IPAImplIds(TIE);
        props = lingwrite::BuildIPAPropTable(ctx, ids,
                                               {
                                                   {T, 0, 2, 4, {}},
                                                   {SH, 0, 5, 4, {2}},
                                                   {A, 1, 6, 2, {}},
                                                   {I, 1, 1, 1, {7, -1, 0}},
                                                   {ASP, 3, 8, -1, {}},
                                                   {TIE, 3, 2, -1, {}},  // the tie is never taken as a modifier
                                                   {DOT, 2, 1, -1, {}},
                                                   {NAS, 3, 0, -1, {}},
                                                   {CL, 0, -1, -1, {}},
                                               });
        // The order must match the enum values 1 to 10, because traces print symbols by their id.
        ipaSyms = lingwrite::BuildSymTable(ctx, {"t", "S", "a", "I", "h", "_", ".", "~", "?", "!"});
    }

    KD::ImplIds ids{};
    MIRTSymTabDef::PropTable* props = nullptr;
    KD::SymTable* ipaSyms = nullptr;
};

// Compares the complete feature record, so a bit left over in set counts as a difference too.
bool SameFeat(const PhoneFeat& x, const PhoneFeat& y) {
    return x.kind == y.kind && x.a == y.a && x.b == y.b && x.set == y.set;
}

TEST_F(IPAFeaturesTest, PhoneFeaturesComeFromTheSlotsOfTheirKind) {
    const struct {
        int16_t sym;
        PhoneFeat expected;
    } cases[] = {
        {T, {0, 2, 4, 0}},         {SH, {0, 5, 4, 1u << 0}}, {A, {1, 6, 2, 0}},   {I, {1, 1, 1, 0x3}},
        {DOT, {2, 1, 0, 0}},       {ASP, {3, 0, 0, 0}},      {BARE, {-1, 0, 0, 0}}, {CL, {0, -1, -1, 0}},
        {0, {-1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Filled with 7 so that fields a kind does not use must have been cleared: DOT keeps its
        // first slot, while ASP has only its kind and zeros.
        PhoneFeat f{7, 7, 7, 7};
        K::GetIPAPhoneFeatures(ctx, props, &ids, c.sym, f);
        EXPECT_TRUE(SameFeat(f, c.expected)) << c.sym << ": " << f.kind << " " << f.a << " " << f.b << " " << f.set;
        EXPECT_EQ(K::IPASymClass(ctx, props, &ids, c.sym), c.expected.kind) << c.sym;
    }

    bool applied = true;
    bool same = true;
    PhoneFeat vowel{1, 6, 2, 0};
    K::ApplyIPAModifierSym(ctx, &ids, props, NAS, vowel, applied, same);
    EXPECT_TRUE(applied);
    EXPECT_FALSE(same);
    EXPECT_EQ(vowel.set, 1u << 0);
    K::ApplyIPAModifierSym(ctx, &ids, props, I, vowel, applied, same);
    EXPECT_FALSE(applied);
    EXPECT_TRUE(same);
    PhoneFeat cons{0, 2, 4, 0};
    K::ApplyIPAModifierSym(ctx, &ids, props, I, cons, applied, same);
    EXPECT_FALSE(applied || same);
    K::ApplyIPAModifierSym(ctx, &ids, props, 0, cons, applied, same);
    EXPECT_FALSE(applied || same);
}

TEST_F(IPAFeaturesTest, APhoneTakesTheModifiersThatFollowIt) {
    // From position 0 the phone takes T and both ASP, and repeating the modifier leaves the same
    // bit 8. From 3, ASP after A is consumed although it does not change a vowel, so used is 3 and
    // not 2.
    const int16_t seq[] = {T, ASP, ASP, A, NAS, ASP, 0, T};
    const struct {
        int32_t pos;
        int32_t used;
        PhoneFeat feat;
    } cases[] = {
        {0, 3, {0, 2, 4, 1u << 8}},
        {1, 0, {3, 0, 0, 0}},  // a modifier alone is no phone
        {3, 3, {1, 6, 2, 1u << 0}},
        {6, 0, {-1, 0, 0, 0}},  // the sequence ends at its 0
        {8, 0, {-1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        int32_t used = -1;
        PhoneFeat f{};
        K::MatchIPASegment(ctx, props, &ids, seq, 8, c.pos, used, f);
        EXPECT_EQ(used, c.used) << c.pos;
        // With nothing consumed there is no phone, so the features are compared only for a match.
        if (c.used > 0) {
            EXPECT_TRUE(SameFeat(f, c.feat)) << c.pos;
        }
    }
}

TEST_F(IPAFeaturesTest, SegmentsJoinTiedConsonantsAndVowelPairs) {
    const struct {
        std::vector<int16_t> seq;
        int32_t parts;
        int32_t end;
        PhoneFeat right;
    } cases[] = {
        {{T, TIE, SH, A}, 2, 3, {0, 5, 4, 1u << 0}},
        {{T, ASP, TIE, SH, ASP}, 2, 5, {0, 5, 4, (1u << 0) | (1u << 8)}},
        {{A, I, A}, 2, 2, {1, 1, 1, 0x3}},
        {{A, NAS, I}, 2, 3, {1, 1, 1, 0x3}},
        {{T, SH}, 1, 1, {}},
        {{T, TIE}, 1, 1, {}},  // a tie without a phone after it is not part of the segment
        {{A, TIE, SH}, 1, 1, {}},
        {{ASP, T}, 0, 0, {}},
    };
    for (const auto& c : cases) {
        int32_t pos = 0;
        PhoneFeat left{};
        PhoneFeat right{9, 9, 9, 9};
        int32_t parts = -1;
        K::ReadIPASegment(ctx, props, &ids, c.seq.data(), static_cast<int32_t>(c.seq.size()), pos, left, right, parts);
        EXPECT_EQ(parts, c.parts) << c.seq.size() << " " << c.seq[0];
        EXPECT_EQ(pos, c.end) << c.seq.size() << " " << c.seq[0];
        if (parts == 2) {
            EXPECT_TRUE(SameFeat(right, c.right)) << c.seq.size() << " " << c.seq[0];
        }
    }
}

// --- similarity --------------------------------------------------------------------

KD::PhonSimFunc SimTables() {
    // Small linear tables make the terms of a distance recognisable: steps of 2, 3, 5 and 7 in
    // tabB to tabE, weights 1 to 5 in tabF. tabG and tabH hold k + 1 for set element k, and w0
    // multiplies them by 10.
    KD::PhonSimFunc f{};
    f.w0 = 10;
    const int16_t a[] = {0, 100, 300};
    std::copy(std::begin(a), std::end(a), f.tabA);
    for (int16_t i = 0; i < 17; ++i) f.tabB[i] = static_cast<int16_t>(2 * i);
    for (int16_t i = 0; i < 13; ++i) f.tabC[i] = static_cast<int16_t>(3 * i);
    for (int16_t i = 0; i < 7; ++i) f.tabD[i] = static_cast<int16_t>(5 * i);
    for (int16_t i = 0; i < 5; ++i) f.tabE[i] = static_cast<int16_t>(7 * i);
    const int16_t weights[] = {1, 2, 3, 4, 5};
    std::copy(std::begin(weights), std::end(weights), f.tabF);
    for (int16_t k = 0; k < 12; ++k) f.tabG[k] = static_cast<int16_t>(k + 1);
    for (int16_t k = 0; k < 5; ++k) f.tabH[k] = static_cast<int16_t>(k + 1);
    f.threshold = 50;
    return f;
}

TEST_F(PAMapsTest, FeatureDistanceWeighsKindsFeaturesAndSetElements) {
    const KD::PhonSimFunc sim = SimTables();
    const struct {
        PhoneFeat x, y;
        int32_t expected;
    } cases[] = {
        {{0, 2, 4, 0}, {0, 2, 4, 0}, 0},
        {{0, 2, 4, 0}, {1, 2, 4, 0}, 100},                         // tabF0 * |0 - 100|
        {{0, 2, 4, 0}, {2, 2, 4, 0}, 300},
        {{0, 2, 4, 0}, {0, 5, 1, 0}, 3 * 9 + 2 * 6},               // tabF2 * tabC, tabF1 * tabB
        {{0, 2, 4, 0x1 | 0x800}, {0, 2, 4, 0x1 | 0x1000}, 10 * 12},  // element 11 differs, 12 is no element
        {{1, 6, 0, 0x1}, {1, 2, 4, 0x10}, 4 * 20 + 5 * 28 + 10 * 1 + 10 * 5},
        {{1, 6, 0, 0x20}, {1, 6, 0, 0}, 0},                       // vowels have five elements
        {{2, 1, 0, 0}, {2, 2, 9, 9}, 10},
        {{2, 1, 0, 0}, {2, 1, 9, 9}, 0},
        // Values from lingware outside a table count as its largest difference.
        {{0, -1, 4, 0}, {0, 2, 4, 0}, 3 * 36},
        {{0, 2, 17, 0}, {0, 2, 17, 0}, 2 * 32},
        {{1, 7, 2, 0}, {1, 0, -3, 0}, 4 * 30 + 5 * 28},
        {{3, 0, 0, 0}, {3, 0, 0, 0}, 300},
        {{-1, 0, 0, 0}, {0, 0, 0, 0}, 300},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(K::PhoneFeatureDistance(ctx, &sim, c.x, c.y), c.expected)
            << c.x.kind << "/" << c.x.a << "/" << c.x.b << " - " << c.y.kind << "/" << c.y.a << "/" << c.y.b;
    }
    // Without distance tables a special value is returned, so callers have to test for it before
    // treating the result as a number to compare.
    EXPECT_EQ(K::PhoneFeatureDistance(ctx, nullptr, cases[0].x, cases[0].y), K::kNoDistance);

    // Sums beyond 32 bits saturate.
    KD::PhonSimFunc heavy = sim;
    // The index -1 selects the full spread of a table, 32767 + 32768 = 65535. Times the weight
    // 32767 that is 2147385345, which just fits 32 bits; the two terms together do not, so the sum
    // has to be formed in a wider type and then limited.
    heavy.tabB[0] = heavy.tabC[0] = -32768;
    heavy.tabB[16] = heavy.tabC[12] = 32767;
    for (auto& w : heavy.tabF) w = 32767;
    EXPECT_EQ(K::PhoneFeatureDistance(ctx, &heavy, PhoneFeat{0, -1, -1, 0}, PhoneFeat{0, 0, 0, 0}), INT32_MAX);
}

TEST_F(PAMapsTest, FeatureDistanceIsTracedWithItsTermsAtLevelThree) {
    const KD::PhonSimFunc sim = SimTables();
    // a differs by 3, giving 27. Elements 0 and 2 differ between the sets, giving 10 * 1 and 10 *
    // 3. The trace lists the terms for kind, a and b, then one for each differing element.
    const PhoneFeat x{0, 2, 4, 0x1};
    const PhoneFeat y{0, 5, 4, 0x4};
    Console();
    SetTraceLevel(2);
    EXPECT_EQ(K::PhoneFeatureDistance(ctx, &sim, x, y), 27 + 10 + 30);
    EXPECT_EQ(Console(), "");
    SetTraceLevel(3);
    K::PhoneFeatureDistance(ctx, &sim, x, y);
    EXPECT_EQ(Console(), "67 (0 + 27 + 0 + 10 + 30)");
}

// Adds the distance tables as a member, so that a test can hand them over directly or build a
// variant with hints or exceptions from them.
class NearestTest : public IPAFeaturesTest {
protected:
    void SetUp() override {
        IPAFeaturesTest::SetUp();
        sim = SimTables();
    }
    KD::PhonSimFunc sim{};
};

TEST_F(NearestTest, TheNearestEntryWinsAndTheEarlierOfEqualOnes) {
    const PhoneFeat t{0, 2, 4, 0};
    // Entries with one and with two parts are mixed here. The last has no features at all, so it
    // cannot be measured and has to be passed over; the trace at the end of the test has no line
    // for it.
    auto* map = lingwrite::BuildPAOutMap(ctx, "x-out",
                                           {
                                               {10, {A}, PhoneFeat{1, 6, 2, 0}, std::nullopt},
                                               {11, {SH}, PhoneFeat{0, 3, 4, 0}, std::nullopt},
                                               {12, {SH, ASP}, PhoneFeat{0, 5, 4, 0}, std::nullopt},
                                               {13, {T, SH}, PhoneFeat{0, 2, 4, 0}, PhoneFeat{0, 3, 4, 0}},
                                               {14, {BARE}, std::nullopt, std::nullopt},
                                           });
    int16_t sym = -1;
    // 100, 9, 27 and the two-part entry's 2 * (0 + 9) / 3.
    EXPECT_EQ(K::BestPAForPhone(ctx, ipaSyms, &sim, map, t, sym), 6);
    EXPECT_EQ(sym, 13);
    // Entries 11 and 12 are both at 9: the earlier wins.
    EXPECT_EQ(K::BestPAForPhone(ctx, ipaSyms, &sim, map, PhoneFeat{0, 4, 4, 0}, sym), 9);
    EXPECT_EQ(sym, 11);

    auto* none = lingwrite::BuildPAOutMap(ctx, "x-none", {});
    // Without a measurable entry the distance stays at its huge start value and the symbol is 0; a
    // null map is treated in the same way.
    EXPECT_EQ(K::BestPAForPhone(ctx, ipaSyms, &sim, none, t, sym), 100000000);
    EXPECT_EQ(sym, 0);
    EXPECT_EQ(K::BestPAForPhone(ctx, ipaSyms, &sim, nullptr, t, sym), 100000000);
    EXPECT_EQ(sym, 0);

    // A distance of 0 ends the search: the entries after it are not measured.
    auto* exact = lingwrite::BuildPAOutMap(
        ctx, "x-exact", {{20, {T}, t, std::nullopt}, {21, {SH}, PhoneFeat{0, 3, 4, 0}, std::nullopt}});
    Console();
    SetTraceLevel(3);
    EXPECT_EQ(K::BestPAForPhone(ctx, ipaSyms, &sim, exact, t, sym), 0);
    EXPECT_EQ(sym, 20);
    EXPECT_EQ(Console(), "-> t dist1 = 0 (0 + 0 + 0)\n");
    // The trace prints the distances of the parts, not the combined 6, and the symbols of an entry
    // are joined without a gap: SH with ASP appears as "Sh".
    K::BestPAForPhone(ctx, ipaSyms, &sim, map, t, sym);
    EXPECT_EQ(Console(),
              "-> a dist1 = 100 (100)\n"
              "-> S dist1 = 9 (0 + 9 + 0)\n"
              "-> Sh dist1 = 27 (0 + 27 + 0)\n"
              "-> tS dist1 = 0 (0 + 0 + 0); dist2 = 9 (0 + 9 + 0)\n");
}

TEST_F(NearestTest, TwoPartSegmentsTakeAPairEntryUnlessTwoSinglesAreNearer) {
    const PhoneFeat t{0, 2, 4, 0};
    const PhoneFeat sh{0, 5, 4, 0};
    auto* map = lingwrite::BuildPAOutMap(ctx, "x-out",
                                           {
                                               {1, {T}, PhoneFeat{0, 2, 4, 0}, std::nullopt},
                                               {2, {SH}, PhoneFeat{0, 6, 4, 0}, std::nullopt},
                                               {3, {T, TIE, SH}, PhoneFeat{0, 3, 4, 0}, PhoneFeat{0, 4, 4, 0}},
                                               {4, {T, TIE, SH}, PhoneFeat{0, 2, 4, 0}, PhoneFeat{0, 4, 4, 0}},
                                           });
    K::PAPair pair{};
    // Singles: left 0 (entry 1), right 9 (entry 2), (0 + 9) / 2 = 4; pairs: (9 + 9) / 2
    // and (0 + 9) / 2 = 4. Equal: the pair is taken.
    EXPECT_EQ(K::BestPAForSegment(ctx, ipaSyms, &sim, map, t, sh, pair), 4);
    // count is the number of output symbols: a pair entry covers both parts with one symbol.
    EXPECT_EQ(pair.count, 1);
    EXPECT_EQ(pair.syms[0], 4);

    auto* singles = lingwrite::BuildPAOutMap(ctx, "x-out2",
                                               {
                                                   {1, {T}, PhoneFeat{0, 2, 4, 0}, std::nullopt},
                                                   {2, {SH}, PhoneFeat{0, 5, 4, 0}, std::nullopt},
                                                   {3, {T, TIE, SH}, PhoneFeat{0, 3, 4, 0}, PhoneFeat{0, 5, 4, 0}},
                                               });
    // Both single entries fit exactly, so their total of 0 beats the pair at (9 + 0) / 2 = 4, and
    // the two symbols come back in the order left, right.
    EXPECT_EQ(K::BestPAForSegment(ctx, ipaSyms, &sim, singles, t, sh, pair), 0);
    EXPECT_EQ(pair.count, 2);
    EXPECT_EQ(pair.syms[0], 1);
    EXPECT_EQ(pair.syms[1], 2);

    auto* none = lingwrite::BuildPAOutMap(ctx, "x-none", {});
    EXPECT_EQ(K::BestPAForSegment(ctx, ipaSyms, &sim, none, t, sh, pair), 100000000);
    // With no entries the result still has one symbol, 0, together with the huge distance, so the
    // distance must be checked before the symbol is used.
    EXPECT_EQ(pair.count, 1);
    EXPECT_EQ(pair.syms[0], 0);
}

TEST_F(NearestTest, HintsMapExactSequencesThroughTheFirstUsableAlternative) {
    // The entries have no features: hints are matched by IPA sequence alone and no distance is
    // measured.
    auto* map = lingwrite::BuildPAOutMap(ctx, "x-out",
                                           {{1, {T}, std::nullopt, std::nullopt},
                                            {2, {A, I}, std::nullopt, std::nullopt},
                                            {3, {T, TIE, SH}, std::nullopt, std::nullopt},
                                            {4, {A}, std::nullopt, std::nullopt}});
    const KD::PhonSimFunc* withHints = lingwrite::BuildPhonSimFunc(
        ctx, sim,
        {
            {{T, A}, {{T, SH}, {T, TIE, SH, A, I}, {T}}},  // SH alone has no entry
            {{T}, {{T, T, T}}},
        });
    int16_t pa[4] = {-9, -9, -9, -9};
    int32_t n = -1;
    bool found = false;
    // The 0 ends the sequence before the stated count of 4, so T A is what is looked up.
    const int16_t ta[] = {T, A, 0, SH};
    K::MapIPASeqByHint(ctx, &ids, withHints, props, map, ta, 4, pa, 4, n, found);
    EXPECT_TRUE(found);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(pa[0], 3);
    EXPECT_EQ(pa[1], 2);
    // There is room left in the output, so it is closed with a 0.
    EXPECT_EQ(pa[2], 0);

    const int16_t tas[] = {T, A, SH};
    // A hint has to match the whole sequence; T A at the beginning of T A SH is not enough. The
    // count is set back to 0.
    K::MapIPASeqByHint(ctx, &ids, withHints, props, map, tas, 3, pa, 4, n, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(n, 0);

    // Three symbols for a room of two: the hint is rejected with a message.
    const int16_t t[] = {T};
    Console();
    K::MapIPASeqByHint(ctx, &ids, withHints, props, map, t, 1, pa, 2, n, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(Console(), "*** MapIPASeqByHint: PA sequence too long\n");
    // A room of three holds the same result exactly, so no extra element is demanded for a
    // terminator.
    K::MapIPASeqByHint(ctx, &ids, withHints, props, map, t, 1, pa, 3, n, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(n, 3);

    K::MapIPASeqByHint(ctx, &ids, &sim, props, map, ta, 2, pa, 4, n, found);  // no hint table
    EXPECT_FALSE(found);
}

TEST_F(NearestTest, TheThresholdCountsOnlyForListedExceptions) {
    // The limit is effectively the larger of the threshold 50 and the listed value: 80 for T SH,
    // where the second entry of 60 is not looked at, and 50 for A, whose 40 lies below the
    // threshold. A distance equal to the limit counts as exceeding it.
    const KD::PhonSimFunc* f = lingwrite::BuildPhonSimFunc(ctx, sim, {}, {{{T, SH}, 80}, {{T, SH}, 60}, {{A}, 40}});
    const int16_t tsh[] = {T, SH};
    const int16_t a[] = {A};
    const int16_t i[] = {I};
    const struct {
        const int16_t* ipa;
        int32_t count;
        int32_t dist;
        int32_t parts;
        int32_t mode;
        bool exceeds;
    } cases[] = {
        {tsh, 2, 1, 2, 1, true},    // mode 1, two parts: any distance above 0
        {tsh, 2, 0, 2, 1, false},
        {tsh, 2, 49, 1, 1, false},  // below the threshold
        {tsh, 2, 79, 1, 0, false},  // the first exception decides
        {tsh, 2, 80, 2, 0, true},
        {a, 1, 49, 1, 0, false},    // below the threshold, whatever the exception says
        {a, 1, 50, 1, 0, true},
        {i, 1, 100000, 1, 0, false},  // no exception
    };
    for (const auto& c : cases) {
        EXPECT_EQ(K::ExceedsSimThreshold(ctx, f, c.ipa, c.count, c.dist, c.parts, c.mode), c.exceeds)
            << c.ipa[0] << " " << c.dist << " " << c.parts << " " << c.mode;
    }
}

}  // namespace
}  // namespace mirt
