// The own alphabet: reading symbols, phone strings of both kinds, writing ids
// as text and the alphabet names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lingware/MIRTSymTab.h"
#include "tests/linguistic/PhonConvFixture.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt {
namespace {

namespace PC = MIRTPhonConv;
using lingwrite::EnglishPhoneSym;
using testsupport::PhonConvTest;

using OwnTest = PhonConvTest;

// The names of ids (up to the first 0), and "<0>" when the 0 was written.
std::vector<std::string> Names(InstanceContext* ctx, const MIRTKnowlDef::SymTable* table, const uint16_t* ids,
                               int32_t cap) {
    std::vector<std::string> out;
    for (int32_t k = 0; k < cap; ++k) {
        // A list without "<0>" at its end means that no terminator was found within cap. Stopping
        // at the first 0 keeps filler behind it out of the comparison.
        if (ids[k] == 0) {
            out.emplace_back("<0>");
            break;
        }
        char name[100] = {};
        MIRTSymTab::SymString(ctx, table, ids[k], name, 100);
        out.emplace_back(name);
    }
    return out;
}

TEST_F(OwnTest, StringToPhonesCutsSymbolsAsTheSyntaxSays) {
    // A table with every symbol the cases read; the unknown ones name what was consumed.
    const MIRTKnowlDef::SymTable* table = lingwrite::BuildSymTable(
        ctx, {"t_S", "i:", "z", "t", "S", " ", "~a:", "^t", "a", "k", "{L:en-US}", "a_b_c_d_e_f_g:", "\u00E6"});
    struct Case {
        const char* text;
        bool allowSpace;
        std::vector<std::string> ids;
        bool ok;
        const char* console;
    };
    // An unknown symbol clears ok and is reported, but reading goes on behind it: "{}a" still
    // yields a. An open brace swallows the rest of the text, as in "{t". A symbol may have 14
    // bytes, which "a_b_c_d_e_f_g:" just reaches. One byte more fails as a whole and is not cut
    // back to "a", although the table has that symbol.
    const std::vector<Case> cases = {
        {"t_Si:z", false, {"t_S", "i:", "z", "<0>"}, true, ""},
        {"k{t", false, {"k", "<0>"}, false, "*** unknown MIRTPA phone '{t'\n"},
        {"t _S", true, {"t", " ", "S", "<0>"}, false, "*** unknown MIRTPA phone '_'\n"},
        {"~a:^t", false, {"~a:", "^t", "<0>"}, true, ""},
        {"a^", false, {"a", "<0>"}, false, "*** unknown MIRTPA phone '^'\n"},
        {"a{L:en-US}", false, {"a", "{L:en-US}", "<0>"}, true, ""},
        {"a{L:en-US", false, {"a", "<0>"}, false, "*** unknown MIRTPA phone '{L:en-US'\n"},
        {"{}a", false, {"a", "<0>"}, false, "*** unknown MIRTPA phone '{}'\n"},
        {"a_b_c_d_e_f_g:", false, {"a_b_c_d_e_f_g:", "<0>"}, true, ""},
        // 15 bytes: invalid, looked up as its first 14.
        {"a_b_c_d_e_f_g_h", false, {"<0>"}, false, "*** unknown MIRTPA phone 'a_b_c_d_e_f_g_'\n"},
        {"{abcdefghijklm}a", false, {"a", "<0>"}, false, "*** unknown MIRTPA phone '{abcdefghijklm'\n"},
        {"k\u00E6t", false, {"k", "\u00E6", "t", "<0>"}, true, ""},
        {"t_", false, {"t", "<0>"}, false, "*** unknown MIRTPA phone '_'\n"},
        {"", false, {"<0>"}, true, ""},
    };
    for (const Case& c : cases) {
        uint16_t ids[10];
        // The filler 999 differs from a written 0, so a missing terminator can't pass unnoticed.
        std::fill_n(ids, 10, uint16_t{999});
        // Starting from the opposite value makes the check fail if the call never sets ok.
        bool ok = !c.ok;
        PC::StringToPhones(ctx, table, c.text, ids, 10, ok, c.allowSpace);
        EXPECT_EQ(Names(ctx, table, ids, 10), c.ids) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
        // The exact comparison relies on Console() handing over only the text since its last call;
        // a message left from an earlier case would fail this one.
        EXPECT_EQ(Console(), c.console) << c.text;
    }
}

TEST_F(OwnTest, StringToPhonesStopsAtTheCapacity) {
    const MIRTKnowlDef::SymTable* table = lingwrite::BuildSymTable(ctx, {"p", "b", "t", "d"});
    // Four slots, though the first call is told of three: the last 9 must survive as proof that
    // nothing is written past the capacity. A full buffer gets no terminating 0, so callers must
    // look at ok.
    uint16_t ids[4] = {9, 9, 9, 9};
    bool ok = true;
    PC::StringToPhones(ctx, table, "pbtd", ids, 3, ok, false);
    EXPECT_FALSE(ok);
    EXPECT_EQ((std::vector<uint16_t>(ids, ids + 4)), (std::vector<uint16_t>{1, 2, 3, 9}));
    EXPECT_EQ(Console(), "*** StringToPhones: too many phones in string\n");
    // A zero at the end of the text's capacity, or before it, ends the text.
    PC::StringToPhones(ctx, table, std::string_view("pb\0t", 4), ids, 4, ok, false);
    // The view is four bytes long and includes the zero, yet t is not read and the text counts as
    // complete.
    EXPECT_TRUE(ok);
    EXPECT_EQ((std::vector<uint16_t>(ids, ids + 3)), (std::vector<uint16_t>{1, 2, 0}));
}

TEST_F(OwnTest, PhoneStringToIdsReadsOwnTextAndSampa) {
    struct Case {
        int32_t kind;
        const char* text;
        std::vector<std::string> phones;
        bool ok;
    };
    // SAMPA input comes out in the symbols of the own alphabet: "@U" becomes @_U, "tS" becomes t_S
    // and "{" becomes æ. One unknown phone rejects the whole SAMPA text, so "h@x" leaves not even
    // h and @ in ids.
    const std::vector<Case> cases = {
        {PC::kKindOwn, "h@-l@_U", {"h", "@", "-", "l", "@_U"}, true},
        {PC::kKindSampa, "h@-l@U", {"h", "@", "-", "l", "@_U"}, true},
        {PC::kKindSampa, "tSi:z#D{t", {"t_S", "i:", "z", "#", "D", "\u00E6", "t"}, true},
        {PC::kKindSampa, "h@x", {}, false},
    };
    for (const Case& c : cases) {
        uint16_t ids[20] = {};
        bool ok = !c.ok;
        PC::PhoneStringToIds(ctx, voice, c.text, c.kind, ids, 20, ok, false);
        EXPECT_EQ(ok, c.ok) << c.text;
        std::vector<uint16_t> expected = Phones(c.phones);
        // The closing 0 is compared too, which for the failing case is the only value expected.
        expected.push_back(0);
        EXPECT_EQ(std::vector<uint16_t>(ids, ids + expected.size()), expected) << c.text;
    }
    EXPECT_NE(Console().find("*** unknown x-MIRT-sampa_en-US phone 'x'"), std::string::npos);
    // Kinds other than 0 and 1 leave everything as it was.
    uint16_t ids[2] = {7, 7};
    // Both ok and the 7 are set beforehand to show that the call leaves them untouched.
    bool ok = true;
    PC::PhoneStringToIds(ctx, voice, "h", 2, ids, 2, ok, false);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ids[0], 7);
}

TEST_F(OwnTest, PhonesToStringWritesOwnTextOrGoesThroughIPA) {
    const std::vector<uint16_t> dhecat = Phones({"D", "@", "#", "k", "\u00E6", "t"});
    struct Case {
        std::vector<uint16_t> ids;
        const char* alphabet;
        char phoneSep;
        char wordSep;
        const char* text;
    };
    // The phone separator goes between all neighbouring symbols, also around the word separator:
    // with '-' and ' ' the boundary in "D @ # k" reads "D-@- -k". '\0' means no separator, and the
    // word boundary is then written as the alphabet's own "#". For "ipa" the '|' takes the place
    // of that boundary.
    const std::vector<Case> cases = {
        {dhecat, "x-MIRT-mirtpa_en-US", '-', ' ', "D-@- -k-\u00E6-t"},
        {dhecat, "x-MIRT-mirtpa", '\0', '\0', "D@#k\u00E6t"},
        {dhecat, "x-MIRT-sampa_en-US", '\0', '\0', "D@#k{t"},
        {dhecat, "x-MIRT-sampa_en-US", '-', ' ', "D-@- -k-{-t"},
        {dhecat, "ipa", '\0', '|', "\u00F0\u0259|k\u00E6t"},
        {Phones({"p", "#", "b"}), "x-MIRT-mirtpa_en-US", ' ', '#', "p # b"},
        // Ids end at the first below 1.
        {{Phones({"p"})[0], 0, Phones({"b"})[0]}, "x-MIRT-mirtpa_en-US", '\0', '\0', "p"},
    };
    for (const Case& c : cases) {
        char text[100] = {};
        bool ok = false;
        // The id count is passed as well, but a 0 among the ids ends them earlier: three ids
        // starting with p and 0 give just "p".
        PC::PhonesToString(ctx, voice, c.ids.data(), static_cast<int32_t>(c.ids.size()), c.alphabet, c.phoneSep,
                           c.wordSep, text, 100, ok);
        EXPECT_TRUE(ok) << c.text;
        EXPECT_EQ(std::string(text), c.text);
    }
    // Without a word separator the own text writes the name of slot 19 for the word boundary.
    voice->tables->implIds->slots[PC::kSlotWordText] = EnglishPhoneSym("{NB}");
    char text[100] = {};
    bool ok = false;
    const std::vector<uint16_t> pb = Phones({"p", "#", "b"});
    PC::PhonesToString(ctx, voice, pb.data(), 3, "x-MIRT-mirtpa_en-US", ' ', '\0', text, 100, ok);
    // The slot is changed in the voice itself, so it stays in force for the calls below. It
    // doesn't show in the next one, which passes a word separator.
    EXPECT_EQ(std::string(text), "p {NB} b");
    // A text that does not fit is cut after the last whole symbol.
    PC::PhonesToString(ctx, voice, dhecat.data(), 6, "x-MIRT-mirtpa_en-US", '-', ' ', text, 6, ok);
    // The symbols D, -, @, - and the space fill five of the six bytes. Only these five are
    // compared, so the test doesn't fix what the sixth holds.
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::string(text, 5), "D-@- ");
    // "D@#k{t" needs six characters and the buffer has four bytes. On this path through IPA only
    // the failure is checked, not what the buffer holds afterwards.
    PC::PhonesToString(ctx, voice, dhecat.data(), 6, "x-MIRT-sampa_en-US", '\0', '\0', text, 4, ok);
    EXPECT_FALSE(ok);
}

TEST_F(OwnTest, GetPANameAddsTheVoicesLanguage) {
    char name[50] = {};
    bool ok = false;
    // The full name is the alphabet's bare name, an underscore and the language of the voice, here
    // en-US.
    PC::GetPAName(ctx, voice, PC::kKindOwn, name, 50, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(name), "x-MIRT-mirtpa_en-US");
    PC::GetPAName(ctx, voice, PC::kKindSampa, name, 50, ok);
    EXPECT_EQ(std::string(name), "x-MIRT-sampa_en-US");
    // An unknown kind must also empty the buffer, or the SAMPA name from the call before would
    // still stand there.
    PC::GetPAName(ctx, voice, 2, name, 50, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::string(name), "");
    // "x-MIRT-mirtpa_en-US" has 19 characters, so ten bytes can't hold it and the call must report
    // failure.
    PC::GetPAName(ctx, voice, PC::kKindOwn, name, 10, ok);
    EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace mirt
