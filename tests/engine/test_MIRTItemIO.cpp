/*
 * Checks the text that the MIRTItemIO writer makes of items, from single keywords up to whole
 * nested lists. Most tests build an item with the fixture's helpers, overwrite some fields by
 * hand, write it through the fixture's channel and output descriptor, and compare the text
 * exactly. WrittenAndFreed uses the item up, while an item passed to Written stays with the test,
 * which can change it, write it again and must dispose of it. Corpus hooks, trace switches and the
 * locale alter the text, so each has to be set before the write it is meant to affect.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <limits>

#include "runtime/MIRTOS.h"
#include "tests/engine/ItemIOFixture.h"

namespace mirt {
namespace {

using namespace MIRTData;
using namespace testsupport;
namespace IO = MIRTItemIO;

// --- keyword table --------------------------------------------------------------

TEST_F(ItemIOTest, KeywordTableHoldsEveryEntryAndNeverRecognisesTheReservedOnes) {
    // A word's position in this table is its keyword number, so ITEM stands at 13 and LAST at 93.
    // An entry inserted in the middle shifts all later numbers, including those the kind tables of
    // the next test rely on.
    const char* const spelled[IO::kKeywordCount] = {
        "FIRST", "NONE", "TRUE", "FALSE", "NIL", "EOF", "(", ")", ",", "'", "SYM10", "SYM11", "SYM12", "ITEM",
        "DATA", "VERS", "CHAR", "STOK", "TOK", "READ", "PUNCT", "TREE", "PHON", "SYM23", "SCUNITS",
        "NUMPERSCOPE", "USELELIST", "SIL", "FINISH", "RESETMARKUP", "CMD", "SIGSYN", "MARKER", "COMMENT",
        "SPEED", "PITCH", "VOLUME", "SIGSPEED", "SIGPITCH", "FOJITTER", "RESAMPLING", "ECHO", "VOICE",
        "CONTEXT", "PROSODYCONTEXT", "MARKUP", "SYMBSIL", "PROSDOMAIN", "PHOWORDSSTART", "PHOWORDSEND",
        "PHOWORDSXSAMPA", "PLAY", "IGNSIGSTART", "IGNSIGEND", "OUTFILESTART", "OUTFILEEND", "IGNORESTART",
        "IGNOREEND", "SPELLSTART", "SPELLEND", "PHNSTARTPOS", "AUDIOEDIT", "INPUTLANGUAGE", "SYNSTART",
        "SYNFIN", "SYNUSEL", "SYNSIL", "SYNPPS", "SYNSSL", "STSPACE", "STLETTERV", "STLETTER", "STDIGIT",
        "STSEQ", "STCHAR", "STBEGIN", "STEND", "UNDEF", "BOUNDNIL", "BOUNDSYLL", "BOUNDWORD", "BOUNDPHRASE",
        "PHRANIL", "PHRAP", "PHRAT", "PHRAS", "PHRAY", "PHRAW", "PHRAAI", "PHRAAM", "PHRAAF", "PHRAE", "FT",
        "LAST",
    };
    for (int32_t k = 0; k < IO::kKeywordCount; ++k) {
        EXPECT_EQ(IO::KeywordText(ctx, k), spelled[k]) << k;
        // The placeholders 10, 11, 12 and 23 and the end mark 93 do have a text, but looking that
        // text up gives -1. Words read from input can therefore not turn into one of these
        // numbers.
        const bool never = k == 10 || k == 11 || k == 12 || k == 23 || k == 93;
        EXPECT_EQ(IO::FindKeyword(ctx, spelled[k]), never ? -1 : k) << spelled[k];
    }
    // Lookup is case-sensitive and takes whole words only: neither the beginning of a keyword
    // (SYM) nor a keyword with a letter added (ITEMS) matches.
    for (const char* word : {"item", "Item", "SYM", "ITEMS", "", "LAST"}) EXPECT_EQ(IO::FindKeyword(ctx, word), -1) << word;
    // 94 is the first number past LAST; it gives an empty text instead of reading beyond the
    // table.
    EXPECT_EQ(IO::KeywordText(ctx, 94), "");
}

TEST_F(ItemIOTest, ItemAndCommandKindsMapToTheirKeywordsBothWays) {
    // Indexed by item kind, with keyword numbers as values. The order is not that of the keyword
    // table: kind 7 gives 31 (SIGSYN), while kind 10 gives 27 (SIL).
    const int32_t itemKeywords[kItemKindCount] = {16, 17, 18, 19, 20, 21, 22, 31, 24, 14, 27, 30, 29, 28};
    for (int32_t kind = 0; kind < kItemKindCount; ++kind) {
        EXPECT_EQ(IO::ItemKindKeyword(kind), itemKeywords[kind]) << kind;
        EXPECT_EQ(IO::KeywordItemKind(itemKeywords[kind]), kind) << kind;
    }
    // Indexed by command kind. 27 (SIL), 20 (PUNCT) and 22 (PHON) are in the item table too, so a
    // keyword alone does not tell an item from a command; the caller picks the lookup that fits
    // the place in the text. Kinds 8 and 9 give 41 (ECHO) and then 40 (RESAMPLING), against the
    // keyword order.
    const int32_t commandKeywords[kCommandKindCount] = {32, 33, 34, 35, 36, 37, 38, 39, 41, 40, 42, 43,
                                                        44, 47, 45, 27, 46, 20, 22, 48, 49, 50, 51, 52,
                                                        53, 54, 55, 56, 57, 58, 59, 60, 61, 62};
    for (int32_t kind = 0; kind < kCommandKindCount; ++kind) {
        EXPECT_EQ(IO::CommandKindKeyword(kind), commandKeywords[kind]) << kind;
        EXPECT_EQ(IO::KeywordCommandKind(commandKeywords[kind]), kind) << kind;
    }
    // 14 is the number of item kinds and thus the first invalid one; 34 plays the same part for
    // commands below.
    for (int32_t bad : {-1, 14, 99}) EXPECT_EQ(IO::ItemKindKeyword(bad), -1);
    for (int32_t bad : {-1, 34}) EXPECT_EQ(IO::CommandKindKeyword(bad), -1);
    // Valid keywords that name neither an item kind nor a command kind must give -1 in both
    // directions of use, not a neighbouring kind.
    for (int32_t word : {IO::kwITEM, IO::kwVERS, IO::kwFT, IO::kwSYNSTART}) {
        EXPECT_EQ(IO::KeywordItemKind(word), -1);
        EXPECT_EQ(IO::KeywordCommandKind(word), -1);
    }
}

// --- item bodies ------------------------------------------------------------------

TEST_F(ItemIOTest, ItemOfEveryKindMatchesItsGoldenFile) {
    // The directory comes from the source path fixed at compile time, so the source tree must
    // still be reachable under that path when the test runs.
    const std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "golden";
    // File names in the order of the item kinds, since the loop uses the kind as index. A new kind
    // needs a name at its own position and a file to match.
    const char* const names[kItemKindCount] = {"char", "stok", "tok", "read", "punct", "tree", "phon",
                                               "sigsyn", "scunits", "data", "sil", "cmd", "resetmarkup", "finish"};
    for (int32_t kind = 0; kind < kItemKindCount; ++kind) {
        const std::string text = WrittenAndFreed(SampleItem(ctx, static_cast<ItemKind>(kind)));
        EXPECT_EQ(text, ReadFile((dir / (std::string(names[kind]) + ".txt")).string())) << names[kind];
        EXPECT_TRUE(Balanced(text)) << text;
    }
    // Writing valid items of all kinds must not print any message either.
    EXPECT_EQ(Printed(), "");
}

// The expected strings are escaped twice, once for C++ and once for the item text: a single quote
// comes out as '\'' and a backslash as '\\'.
TEST_F(ItemIOTest, TextValuesAreQuotedWithTheirQuotesAndBackslashesEscaped) {
    EXPECT_EQ(WrittenAndFreed(CharItem(ctx, '\'')), "ITEM(CHAR('\\''))\n");
    EXPECT_EQ(WrittenAndFreed(CharItem(ctx, '\\')), "ITEM(CHAR('\\\\'))\n");
    EXPECT_EQ(WrittenAndFreed(CommandItem(ctx, {{CommandKind::MARKER, 0, "a'b"}})), "ITEM(CMD(MARKER('a\\'b')))\n");
    // Graphemes of a token share one pair of quotes.
    Item* tok = SampleItem(ctx, ItemKind::TOK);
    // Symbols are numbers that the writer turns into text: 5 becomes a quote, 6 a backslash and 7
    // the two UTF-8 bytes of é. The first two get a backslash in front, the bytes of é pass
    // unchanged, and the c in front is the sample's own first symbol.
    tok->data.tok->symbols[1] = 5;
    tok->data.tok->symbols[2] = 6;
    tok->data.tok->symbols[3] = 7;
    EXPECT_EQ(WrittenAndFreed(tok), "ITEM(TOK('c\\'\\\\\xc3\xa9'))\n");
}

TEST_F(ItemIOTest, CommandsWriteTheirFieldsInOrder) {
    Item* item = CommandItem(ctx, {{CommandKind::SIGF0JITTER, 1}, {CommandKind::AUDIO_EDIT, 2},
                                   {CommandKind::PLAY, -1, "x.wav"}, {CommandKind::PHONEMEEND},
                                   {CommandKind::PROSODYCONTEXT, 1, "calm"}, {CommandKind::ECHO, 300}});
    // The records are linked in the order of the list above, so c walks through them in step with
    // it, and each block below fills the record for that position.
    CommandRec* c = item->data.commands;
    c->real1 = 8.0f;
    c->real2 = 0.06f;
    c->real3 = 0.03f;
    c = c->next;
    // The command's first value, 2, is written as the name 'AMPLIFY'; the other four stay numbers.
    c->val2 = 10;
    c->val3 = 20;
    c->val4 = 1000;
    c->val5 = 150;
    c = c->next;
    // PLAY writes its three numbers first and then its three texts, whatever order the fields are
    // set in.
    c->val2 = 100;
    c->val3 = 120;
    BoundedText(c->str2).Assign("a");
    BoundedText(c->str3).Assign("b");
    // Two steps, because PHONEMEEND in between has no arguments and writes only its keyword,
    // without parentheses.
    c = c->next->next;
    c->val2 = 3;
    c->val3 = 4;
    c->next->val2 = 50;
    c->next->val3 = 25;
    EXPECT_EQ(WrittenAndFreed(item),
              "ITEM(CMD(FOJITTER(1,8.000000E+00,6.000000E-02,3.000000E-02),AUDIOEDIT('AMPLIFY',10,20,1000,150),"
              "PLAY(-1,100,120,'x.wav','a','b'),PHOWORDSEND,PROSODYCONTEXT(1,3,4,'calm'),ECHO(300,50,25)))\n");
}

TEST_F(ItemIOTest, NumbersIgnoreTheHostLocaleAndRealsThatAreNotFiniteBecomeZero) {
    const char* const previous = std::setlocale(LC_NUMERIC, nullptr);
    // The text is copied because a later setlocale call may overwrite the storage that the
    // returned pointer refers to.
    const std::string saved = previous != nullptr ? previous : "C";
    // These locales write a decimal comma, which would be mistaken for the separator between
    // arguments. The first one installed is used; with none of them, the test still runs in the
    // locale it started with.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
    }
    Item* item = CommandItem(ctx, {{CommandKind::SIGF0JITTER, 1}});
    item->data.commands->real1 = std::numeric_limits<float>::quiet_NaN();
    item->data.commands->real2 = -std::numeric_limits<float>::infinity();
    item->data.commands->real3 = -1.5e-7f;
    MIRTOS::SetTraceSwitch(ctx, true);
    const std::string text = WrittenAndFreed(item);
    // The locale belongs to the whole process, so it is put back before the checks and later tests
    // do not inherit it.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "ITEM(CMD(FOJITTER(1,0.000000E+00,0.000000E+00,-1.500000E-07)))\n");
    EXPECT_NE(Printed().find("not finite"), std::string::npos);
}

// With features 5 and -7, the first is written as the number 5 and the second as the name 'x'. The
// item is kept between writes so that only the count differs from one check to the next.
TEST_F(ItemIOTest, FeaturesWriteNegativeValuesAsFeatureNames) {
    Item* item = TreeItem(ctx, MakeTree(ctx, {{1}}));
    item->data.tree->attributes.count = 2;
    item->data.tree->attributes.features[0] = 5;
    item->data.tree->attributes.features[1] = -7;
    EXPECT_NE(Compact(Written(item)).find("FT(2,5,'x')"), std::string::npos);
    // A count above 9 writes nine features, a negative count none.
    item->data.tree->attributes.count = 30;
    EXPECT_NE(Compact(Written(item)).find("FT(9,5,'x',0,0,0,0,0,0,0)"), std::string::npos);
    item->data.tree->attributes.count = -3;
    EXPECT_NE(Compact(Written(item)).find("FT(0)"), std::string::npos);
    DisposeItem(ctx, item);
}

// All 60 words hang under one root. If each sibling were indented one step more than the one
// before, the last lines would start far beyond column 6.
TEST_F(ItemIOTest, SiblingsOfAFlatTreeStayAtTheirParentsDepth) {
    std::vector<NodeSpec> words(60, NodeSpec{3, 0, 1, {1}});
    Item* item = TreeItem(ctx, MakeTree(ctx, {{1, 0, 0, {}, {}, words}}));
    const std::string text = WrittenAndFreed(item);
    EXPECT_TRUE(Balanced(text));
    std::size_t widest = 0;
    std::istringstream lines(text);
    // A blank line would give npos, the largest size_t, and so fail the limit as well.
    for (std::string line; std::getline(lines, line);) widest = std::max(widest, line.find_first_not_of(' '));
    EXPECT_LE(widest, 6u);
}

TEST_F(ItemIOTest, EmptyAndMissingDataGiveNoItemForms) {
    struct Case {
        const char* what;
        Item* item;
        const char* text;
    };
    Item* noBlock = MakeItem(ctx, ItemKind::DATA);
    Item* zero = SampleItem(ctx, ItemKind::DATA);
    zero->data.samples->count = 0;
    Item* oddKind = MakeItem(ctx, ItemKind::FINISH);
    // The kind is spoiled only after the item has been made, so MakeItem itself gets a valid one;
    // the command below is treated the same way.
    oddKind->kind = static_cast<ItemKind>(99);
    Item* noCommand = CommandItem(ctx, {});
    Item* badCommand = CommandItem(ctx, {{CommandKind::SIL, 5}});
    badCommand->data.commands->kind = static_cast<CommandKind>(77);
    // The empty forms differ: a missing reading list or missing samples give ITEM(), other missing
    // content gives ITEM(NIL), and an empty signal list keeps its keyword as SIGSYN().
    const Case cases[] = {
        {"readings without a list", ReadingsItem(ctx, -1, -1, nullptr), "ITEM()\n"},
        {"readings", SampleItem(ctx, ItemKind::READ), "ITEM(READ())\n"},
        {"no sample block", noBlock, "ITEM()\n"},
        {"no samples", zero, "ITEM()\n"},
        {"unknown kind", oddKind, "ITEM(NIL)\n"},
        {"empty command list", noCommand, "ITEM(NIL)\n"},
        {"only a command without keyword", badCommand, "ITEM(NIL)\n"},
        {"missing tree", TreeItem(ctx, nullptr), "ITEM(NIL)\n"},
        {"empty phone list", PhoneItem(ctx, nullptr), "ITEM(NIL)\n"},
        {"missing simple token", MakeItem(ctx, ItemKind::STOK), "ITEM(NIL)\n"},
        {"missing token", MakeItem(ctx, ItemKind::TOK), "ITEM(NIL)\n"},
        {"missing units", MakeItem(ctx, ItemKind::SCUNITS), "ITEM(NIL)\n"},
        {"empty signal list", MakeItem(ctx, ItemKind::SIGSYN), "ITEM(SIGSYN())\n"},
    };
    // Each item is freed as it is written, so an item may stand in only one row.
    for (const Case& c : cases) EXPECT_EQ(WrittenAndFreed(c.item), c.text) << c.what;
}

TEST_F(ItemIOTest, CountsAndEnumerationsAreKeptInsideWhatTheReaderAccepts) {
    Item* data = SampleItem(ctx, ItemKind::DATA);
    data->data.samples->count = 2000;
    const std::string samples = Compact(WrittenAndFreed(data));
    EXPECT_EQ(samples.find("ITEM(DATA(1024,"), 0u);
    // One comma follows the count and 1023 separate the 1024 samples, which makes 1024 commas and
    // shows that the written count matches the values after it.
    EXPECT_EQ(std::count(samples.begin(), samples.end(), ','), 1024);

    Item* stok = SampleItem(ctx, ItemKind::STOK);
    stok->data.stok->type = static_cast<SimpleTokenType>(40);
    // Only the type falls back to UNDEF; the remaining fields are still written.
    EXPECT_EQ(WrittenAndFreed(stok), "ITEM(STOK(UNDEF,2,'42',42))\n");

    Item* phones = PhoneItem(ctx, PhoneListBuilder(ctx).Phone(1).Phrase(2, PhraseType::PHRAE, 1).Take());
    phones->data.phones->next->phraseType = static_cast<PhraseType>(12);
    phones->data.phones->next->next = nullptr;
    PhoneEle* odd = nullptr;
    PhoneEle* tail = phones->data.phones->next;
    // The call hands the new element back through tail, which is why odd can take it from there.
    // The list then holds a phone, a phrase boundary with an unknown phrase type and a boundary of
    // unknown type, written as PHRANIL and BOUNDNIL.
    NewBoundaryEle(ctx, MemKind::dynamic, phones->data.phones, tail, true, BoundaryType::BOUNDWORD, -1,
                   PhraseType::PHRANIL, 0);
    odd = tail;
    odd->type = static_cast<BoundaryType>(9);
    phones->data.phones->secondSymbol = 0;
    EXPECT_EQ(Compact(WrittenAndFreed(phones)), "ITEM(PHON('a','',NIL,BOUNDPHRASE,2,PHRANIL,1,NIL,BOUNDNIL,0,NIL))");

    Item* scope = MakeItem(ctx, ItemKind::SIGSYN);
    SigSynthEle* stail = nullptr;
    // The record claims 20 entries but carries eight; the count is cut to 8, so nothing after the
    // array is written.
    ScopeRecord rec{20, {1, 2, 3, 4, 5, 6, 7, 8}};
    AddSynKind3Ele(ctx, scope->data.sigSynth, stail, rec);
    EXPECT_EQ(WrittenAndFreed(scope), "ITEM(SIGSYN(NUMPERSCOPE(1,2,3,4,5,6,7,8)))\n");
}

// Three elements must vanish: a command element without commands, one whose only command has no
// keyword, and one of an unknown kind. They stand before and between the written ones, so a
// separator left behind would show up in the text.
TEST_F(ItemIOTest, CommandElementsWithNothingToWriteAreLeftOutOfASignalList) {
    Item* item = MakeItem(ctx, ItemKind::SIGSYN);
    SigSynthEle* tail = nullptr;
    const int32_t none[kSigSynthWords] = {};
    AddSynEle(ctx, MemKind::dynamic, SigSynthKind::CMD, none, item->data.sigSynth, tail);
    AddSynStartEle(ctx, item->data.sigSynth, tail, 8000, true);
    AddSynEle(ctx, MemKind::dynamic, SigSynthKind::CMD, none, item->data.sigSynth, tail);
    tail->commands = MakeCommands(ctx, {{CommandKind::SIL, 1}});
    tail->commands->kind = static_cast<CommandKind>(50);
    AddSynEle(ctx, MemKind::dynamic, static_cast<SigSynthKind>(12), none, item->data.sigSynth, tail);
    AddSynFinEle(ctx, item->data.sigSynth, tail);
    EXPECT_EQ(Compact(WrittenAndFreed(item)), "ITEM(SIGSYN(SYNSTART(8000,TRUE),SYNFIN))");
}

// --- signal synthesis and explicit units -------------------------------------------------

struct FakeCorpus {
    int32_t first = 10000000;  // element ids of the first corpus start here
};

// Turns an element id into its number within the corpus, so 10000002 gives 2. Ids outside the five
// elements return false, though nr has been set by then.
bool FakeEleNr(InstanceContext*, const void* corpus, int32_t id, int32_t& nr) {
    nr = id - static_cast<const FakeCorpus*>(corpus)->first;
    return nr >= 0 && nr < 5;
}

// Phone numbers are one above element numbers: 10000002 is element 2 and phone 3, which is written
// as 'i'. On failure phone is left untouched.
bool FakeElePhone(InstanceContext*, const void* corpus, int32_t id, int32_t& phone) {
    const int32_t nr = id - static_cast<const FakeCorpus*>(corpus)->first;
    if (nr < 0 || nr >= 5) return false;
    phone = nr + 1;
    return true;
}

Item* UnitList(InstanceContext* ctx) {
    Item* item = MakeItem(ctx, ItemKind::SIGSYN);
    SigSynthEle* tail = nullptr;
    AddSynKind3Ele(ctx, item->data.sigSynth, tail, ScopeRecord{1, {3}});
    // These ten follow the four values passed directly in the call, which gives the fourteen
    // values of a SYNUSEL element.
    const int32_t more[10] = {80, 100, 110, 100, 15, 15, 15, 15, 0, 1};
    AddSynUSelEle(ctx, item->data.sigSynth, tail, 10000002, 1, 10000001, -1, more);
    return item;
}

TEST_F(ItemIOTest, UnitElementsCarryFourteenValuesAndPhoneNamesOnlyWhileTracing) {
    FakeCorpus corpus;
    // The channel keeps only the address, and the hooks cast it back to FakeCorpus, so corpus must
    // live until the last write.
    chan.firstCorpus = &corpus;
    IO::SetCorpusHooks(ctx, {&FakeEleNr, &FakeElePhone});
    Item* item = UnitList(ctx);
    EXPECT_EQ(Compact(Written(item)),
              "ITEM(SIGSYN(NUMPERSCOPE(3),SYNUSEL(10000002,1,10000001,-1,80,100,110,100,15,15,15,15,0,1)))");
    // Tracing adds a phone name after each of the two ids. The -1 gets none, and the ids stay
    // whole even with the hooks set, unlike those in USELELIST.
    Switches(ctx).traceLevel = 1;
    EXPECT_EQ(Compact(Written(item)),
              "ITEM(SIGSYN(NUMPERSCOPE(3),SYNUSEL(10000002,'i',1,10000001,'e',-1,80,100,110,100,15,15,15,15,0,1)))");
    DisposeItem(ctx, item);
}

TEST_F(ItemIOTest, ExplicitUnitsAreWrittenAsElementNumbersOfTheFirstCorpus) {
    FakeCorpus corpus;
    chan.firstCorpus = &corpus;
    Item* item = SampleItem(ctx, ItemKind::SCUNITS);
    UnitEntry* u = item->data.scUnits->units;
    u->scopeMark = 1;
    UnitEntry* none = nullptr;
    NewUnitEntry(ctx, none);
    none->elementId = 0xFFFFFFFFu;  // -1: no unit
    // The sample brings two units, 10000001 and 10000002; the one without a unit becomes the
    // third.
    u->next->next = none;
    // Without a corpus module the ids stand as they are.
    EXPECT_NE(Compact(Written(item)).find("USELELIST(10000001,10000002,-1)"), std::string::npos);
    IO::SetCorpusHooks(ctx, {&FakeEleNr, &FakeElePhone});
    // The hook takes 10000000 off each id, leaving 1 and 2, while -1 is written as it is.
    EXPECT_NE(Compact(Written(item)).find("USELELIST(1,2,-1)"), std::string::npos);
    Switches(ctx).traceLevel = 1;
    EXPECT_NE(Compact(Written(item)).find("USELELIST(1,'e',2,'i',-1)"), std::string::npos);
    DisposeItem(ctx, item);
}

// --- the output primitive -------------------------------------------------------------------

TEST_F(ItemIOTest, AHostProcedureReceivesALongTextInRunsOfAtMost128Bytes) {
    std::string value(300, 'x');
    // A quote inside the value makes the escaping work within a long text: 300 bytes become 301,
    // which takes at least three runs of up to 128.
    value[10] = '\'';
    Item* item = CommandItem(ctx, {{CommandKind::COMMENT, 0, value}});
    const std::string text = WrittenAndFreed(item);
    std::string escaped = value;
    escaped.replace(10, 1, "\\'");
    EXPECT_EQ(text, "ITEM(CMD(COMMENT('" + escaped + "')))\n");
    std::size_t quotes = 0;
    std::size_t runs = 0;
    for (std::size_t k = 0; k < collected.pieces.size(); ++k) {
        const std::string& p = collected.pieces[k];
        // Only the two enclosing quotes may arrive as a piece of their own; an escaped one sent
        // without its backslash would raise the count above 2.
        if (p == "'") {
            ++quotes;
            EXPECT_EQ(collected.capacities[k], 0);
        } else if (p.find('x') != std::string::npos) {
            // The keywords are in capitals, so a small x marks a piece as part of the value.
            ++runs;
            EXPECT_LE(p.size(), 128u);
        }
    }
    EXPECT_EQ(quotes, 2u);
    EXPECT_GE(runs, 3u);
}

TEST_F(ItemIOTest, AnOutputOfNoKindWritesNothingAndLeavesTheItemAlone) {
    bool ok = false;
    IO::NewNoItemOutput(ctx, &chan, out, false, ok);
    ASSERT_TRUE(ok);
    Item* item = SampleItem(ctx, ItemKind::TREE);
    // The dump taken before the calls is compared with one taken after them, to show that writing
    // to this output does not change the item.
    const std::string before = DumpItem(item);
    IO::WriteItem(ctx, &chan, out, item);
    IO::WriteItemHeader(ctx, &chan, out);
    EXPECT_EQ(DumpItem(item), before);
    EXPECT_EQ(Printed(), "");
    DisposeItem(ctx, item);
    // Nothing happens without a channel or a descriptor.
    IO::NewNoItemOutput(ctx, nullptr, out, false, ok);
    // ok was true from the first call, so the failing call must itself set it to false.
    EXPECT_FALSE(ok);
    IO::WriteItem(ctx, &chan, nullptr, item);
}

TEST_F(ItemIOTest, AConsoleOutputPrintsTheItemText) {
    bool ok = false;
    IO::NewConsoleItemOutput(ctx, &chan, out, false, ok);
    ASSERT_TRUE(ok);
    Item* item = SampleItem(ctx, ItemKind::SIL);
    IO::WriteItem(ctx, &chan, out, item);
    DisposeItem(ctx, item);
    // The text goes to the print channel, where the tests above expect only messages, and it
    // includes the closing line break.
    EXPECT_EQ(Printed(), "ITEM(SIL(250))\n");
}

}  // namespace
}  // namespace mirt
