/*
 * Checks the reading of item text: symbols are scanned, completed items are handed to a callback,
 * and the fixture collects them in got. Feed passes text directly and PushFile reads a file, both
 * through the channel's scanner, which keeps an unfinished item between calls. TakeText turns the
 * collected items back into text for comparison, while Printed returns the messages. Some faults
 * only produce a warning; others make the input dead, so that InputOk is false and later text is
 * ignored until the input is initialised again. Further tests compare written items with those
 * read back and play item files from within the callback.
 */
#include <string>
#include <vector>

#include "engine/MIRTItemIO.h"
#include "tests/engine/ItemReadFixture.h"

namespace mirt {
namespace {

namespace IO = MIRTItemIO;
using namespace MIRTData;
using testsupport::SampleItem;

// One row of the table: the texts to feed, and the items, messages and input state expected
// afterwards.
struct ReadCase {
    const char* name;
    std::vector<std::string> texts;  // fed one after the other
    std::string items;               // the items read, as the writer writes them
    std::string messages;
    // False when the fault leaves the input dead, not merely when a warning was printed.
    bool ok;
};

// Builds one character item whose string is n bytes long, to test the symbol length limit from
// both sides.
std::string Long(std::size_t n) { return "ITEM(CHAR('" + std::string(n, 'a') + "'))"; }

// Puts each node in the child position of the one before, which is the seventh field; the eighth
// is the next sibling. Depth 2 gives TREE(...,TREE(...,NIL,NIL),NIL) inside the item, so the depth
// counted by the reader equals the argument.
std::string Nested(int32_t depth) {
    std::string s = "ITEM(";
    for (int32_t i = 0; i < depth; ++i) s += "TREE('S',FT(0),NIL,0,FALSE,NIL,";
    s += "NIL";
    for (int32_t i = 0; i < depth; ++i) s += ",NIL)";
    return s + ")";
}

TEST_F(ItemReadTest, EdgeCases) {
    // Shared by several rows because one bad value can print it repeatedly: SIL(2.5) expects it
    // four times between the integer warning and the unknown symbol.
    const std::string unexpected = "*** warning: unexpected sym\n";
    // Limits are tested at the last accepted and the first refused value: a symbol of 1999 bytes
    // passes and 2000 fails, a tree of depth 200 passes and 201 fails. The 1999 letters yield just
    // 256 items, so the surplus is dropped without a message. Likewise FT(12,...) keeps 9
    // features. In the unit rows the element search maps 12 to 1012 and 13 to 1013; a number it
    // does not find becomes -1, and the input goes on.
    const std::vector<ReadCase> cases = {
        {"split over two calls", {"ITEM(FIN", "ISH)"}, "ITEM(FINISH)", "", true},
        {"two in one call", {"ITEM(SIL(200)) ITEM(SIL(300))"}, "ITEM(SIL(200))ITEM(SIL(300))", "", true},
        {"own version", {"ITEM(VERS(4,3))"}, "", "", true},
        {"newer version", {"ITEM(VERS(5,0))", "ITEM(SIL(1))"}, "", "*** warning: wrong item description version\n",
         false},
        {"newer minor", {"ITEM(VERS(4,4))"}, "", "*** warning: wrong item description version\n", false},
        {"unknown voice", {"ITEM(CMD(SPEED(120),VOICE('x')))"}, "", "*** warning: voice 'x' not found\n", false},
        {"simple token", {"ITEM(STOK(STLETTERV,-1,'abc',0))"}, "ITEM(STOK(STLETTERV,-1,'abc',0))", "", true},
        {"simple token type missing", {"ITEM(STOK("}, "", "", true},
        {"simple token wrong type", {"ITEM(STOK(BOUNDNIL,1,'a',0))"}, "", unexpected, false},
        {"signal list", {"ITEM(SIGSYN(SYNSTART(1,TRUE),NUMPERSCOPE(3,4),SYNFIN))"},
         "ITEM(SIGSYN(SYNSTART(1,TRUE),NUMPERSCOPE(3,4),SYNFIN))", "", true},
        {"units looked up", {"ITEM(SCUNITS(PHON('a','',NIL),NUMPERSCOPE(),USELELIST(-12,'a',13)))"},
         "ITEM(SCUNITS(PHON('a','',NIL),NUMPERSCOPE(),USELELIST(1012,1013)))", "", true},
        {"unit not in corpus", {"ITEM(SCUNITS(NIL,NUMPERSCOPE(),USELELIST(0,-2147483648)))"},
         "ITEM(SCUNITS(NIL,NUMPERSCOPE(),USELELIST(-1,-1)))",
         "*** unknown ele nr '2147483648' in scunits items\n", true},
        {"unit list with a string", {"ITEM(SCUNITS(NIL,NUMPERSCOPE(),USELELIST('a')))"}, "",
         "*** warning: int value expected\n", false},
        {"data without block", {"ITEM(DATA(0))"}, "ITEM()", "", true},
        {"readings", {"ITEM(READ())"}, "", "", true},
        {"empty item keeps the input", {"ITEM()", "ITEM(SIL(5))"}, "ITEM(SIL(5))",
         "*** warning: empty item ignored\n", true},
        {"item of no kind keeps the input", {"ITEM(NIL)ITEM(FINISH)"}, "ITEM(FINISH)",
         "*** warning: empty item ignored\n", true},
        {"unknown body", {"ITEM(EOF)", "ITEM(SIL(5))"}, "", "*** warning: unknown sym\n", false},
        {"empty text", {"ITEM(CHAR(''))"}, "", "", true},
        {"escaped backslash", {"ITEM(CHAR('\\\\'))"}, "ITEM(CHAR('\\\\'))", "", true},
        {"one item per byte", {"ITEM(CHAR(\"ab\"))"}, "ITEM(CHAR('a'))ITEM(CHAR('b'))", "", true},
        {"stray byte", {"ITEM(SIL(7)).ITEM(FINISH)"}, "ITEM(SIL(7))ITEM(FINISH)",
         "*** warning: unexpected character .\n", true},
        {"sign alone keeps the parenthesis", {"ITEM(SIL(-))"}, "ITEM(SIL(0))",
         "*** warning: unexpected character in number\n*** warning: int value expected\n", true},
        {"exponent without digits", {"ITEM(SIL(1e ))"}, "ITEM(SIL(0))",
         "*** warning: unexpected character in number\n*** warning: int value expected\n", true},
        // A failed check consumes nothing: the parser goes on past it and fails at the body that follows.
        {"real where an integer stands", {"ITEM(SIL(2.5))"}, "",
         "*** warning: int value expected\n" + unexpected + unexpected + unexpected + unexpected +
             "*** warning: unknown sym\n",
         false},
        {"lower-case keywords", {"item(finish)"}, "", unexpected + "*** warning: empty item ignored\n", true},
        {"symbol of 2000 bytes", {Long(2000), "ITEM(SIL(1))"}, "",
         "*** warning: symbol of 2000 bytes or more; the rest of the item text is ignored\n", false},
        {"symbol of 1999 bytes", {Long(1999)}, [] { std::string s; for (int i = 0; i < 256; ++i) s += "ITEM(CHAR('a'))"; return s; }(), "", true},
        {"amplify default", {"ITEM(CMD(AUDIOEDIT('AMPLIFY',1,2,3)))"}, "ITEM(CMD(AUDIOEDIT('AMPLIFY',1,2,3,100)))",
         "", true},
        {"fifth value given", {"ITEM(CMD(AUDIOEDIT('CUT',1,2,3,7)))"}, "ITEM(CMD(AUDIOEDIT('CUT',1,2,3,7)))", "",
         true},
        {"unknown operation", {"ITEM(CMD(AUDIOEDIT('SHOUT',1,2,3)))"}, "",
         "*** warning: unknown audio edit operation 'shout'\n", false},
        {"comma missing", {"ITEM(CMD(SPEED(1) PITCH(2)))"}, "", "*** warning: comma expected\n", false},
        {"unknown command", {"ITEM(CMD(SYNFIN))"}, "", "*** warning: unknown command\n", false},
        {"fields of every kind",
         {"ITEM(CMD(FOJITTER(1,8.0,6e-2,3.000000E-02),PLAY(1,2,3,'f.wav','x','y'),PROSODYCONTEXT(1,2,3,'c'),"
          "OUTFILEEND,VOICE('bert')))"},
         "ITEM(CMD(FOJITTER(1,8.000000E+00,6.000000E-02,3.000000E-02),PLAY(1,2,3,'f.wav','x','y'),"
         "PROSODYCONTEXT(1,2,3,'c'),OUTFILEEND,VOICE('bert')))",
         "", true},
        {"bool expected", {"ITEM(SIGSYN(SYNSTART(1,NIL)))"}, "ITEM(SIGSYN(SYNSTART(1,FALSE)))",
         "*** warning: bool value expected\n", true},
        {"unknown phone", {"ITEM(PHON('zz','',NIL))"}, "", "*** warning: unknown name 'zz'\n", false},
        {"unknown category", {"ITEM(TREE('VP',FT(0),NIL,0,FALSE,NIL,NIL,NIL))"}, "",
         "*** warning: unknown name 'VP'\n", false},
        {"unknown feature", {"ITEM(TREE('S',FT(1,'nope'),NIL,0,FALSE,NIL,NIL,NIL))"}, "",
         "*** warning: unknown name 'nope'\n", false},
        {"features above the room", {"ITEM(TREE('S',FT(12,1,2,3,4,5,6,7,8,9,10,11,'x'),NIL,0,TRUE,NIL,NIL,NIL))"},
         "ITEM(TREE('S',FT(9,1,2,3,4,5,6,7,8,9),NIL,0,TRUE,NIL,NIL,NIL))", "", true},
        {"phone elements",
         {"ITEM(PHON('a','e',CMD(SPEED(2)),BOUNDPHRASE,3,PHRAT,1,NIL,BOUNDWORD,2,NIL))"},
         "ITEM(PHON('a','e',CMD(SPEED(2)),BOUNDPHRASE,3,PHRAT,1,NIL,BOUNDWORD,2,NIL))", "", true},
        {"phrase type missing", {"ITEM(PHON(BOUNDPHRASE,3,BOUNDNIL,1,NIL))"}, "", unexpected, false},
        {"scope too long", {"ITEM(SIGSYN(NUMPERSCOPE(1,2,3,4,5,6,7,8,9)))"}, "",
         "*** warning: too many scope values; maximum is 8\n", false},
        {"scope without integers", {"ITEM(SIGSYN(NUMPERSCOPE('a')))"}, "",
         "*** warning: int value expected\n" + unexpected, false},
        {"too many samples",
         {"ITEM(DATA(1025" + [] { std::string s; for (int i = 0; i < 1025; ++i) s += ",1"; return s; }() + "))"},
         "", "*** warning: too many samples in item; maximum is 1024\n", false},
        {"too many symbols", {"ITEM(" + std::string(IO::kMaxQueuedSymbols, ',') + ")"}, "",
         "*** warning: too many symbols in item; maximum is 1048576\n", false},
        {"tree at the depth limit", {Nested(200)}, Nested(200), "", true},
        {"tree too deep", {Nested(201)}, "", "*** warning: tree too deep; maximum depth is 200\n", false},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Some rows end with a dead input or an unfinished item, so the scanner is reset before
        // each row.
        IO::InitItemTextInput(ctx, &chan);
        // Discards what is still pending, so the messages below belong to this row.
        Printed();
        // Texts are fed in separate calls, which shows that a symbol may be split, as FIN and ISH
        // are in the first row.
        for (const std::string& t : c.texts) Feed(t);
        // Taken before TakeText, so that nothing printed while the items are written out can mix
        // with the reader's messages.
        const std::string messages = Printed();
        EXPECT_EQ(TakeText(), c.items);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(InputOk(), c.ok);
    }
}

TEST_F(ItemReadTest, UnitsCarryTheScopeMarkOfNegativeNumbers) {
    Feed("ITEM(SCUNITS(NIL,NUMPERSCOPE(2),USELELIST(-12,'a',13)))");
    ASSERT_NE(got, nullptr);
    // The mark has to be checked in the structure: the written form of the same list shows 1012
    // without a sign.
    const UnitEntry* u = got->data.scUnits->units;
    ASSERT_NE(u, nullptr);
    ASSERT_NE(u->next, nullptr);
    // The sign of -12 becomes the mark and 12 is looked up as 1012; the positive 13 leaves the
    // mark at 0. The string between them adds no unit of its own.
    EXPECT_EQ(u->scopeMark, 1);
    EXPECT_EQ(u->elementId, 1012u);
    EXPECT_EQ(u->next->scopeMark, 0);
    EXPECT_EQ(got->data.scUnits->scope.count, 1);
}

TEST_F(ItemReadTest, DeadInputQueuesNothingAndKeepsNoMemory) {
    Feed("ITEM(VERS(9,0))");
    // Measured after the version fault, so what the channel already holds is not counted against
    // the text fed next.
    const int64_t before = DynamicInUse();
    Feed("ITEM(SIL(1)) ITEM(CHAR('abc'))");
    EXPECT_EQ(got, nullptr);
    // An empty symbol queue shows that the text was ignored and not stored for later.
    EXPECT_EQ(chan.textInput->head, nullptr);
    EXPECT_EQ(DynamicInUse(), before);
}

TEST_F(ItemReadTest, SiblingsAreReadWithoutDeepening) {
    // The parent's fields up to its child position; the words follow there as one chain of
    // siblings.
    std::string text = "ITEM(TREE('S',FT(0),NIL,0,FALSE,NIL,";
    // Far above the depth limit of 200, so the test fails if following a sibling counts as going
    // deeper.
    constexpr int32_t kWords = 5000;
    // Each word ends in its open next field, so the text nests 5000 parentheses although all the
    // words are on one tree level.
    for (int32_t i = 0; i < kWords; ++i) text += "TREE('N',FT(0),NIL," + std::to_string(i) + ",TRUE,NIL,NIL,";
    text += "NIL";
    for (int32_t i = 0; i < kWords; ++i) text += ")";
    // Gives the parent no sibling, then closes the tree and the item.
    text += ",NIL))";
    Feed(text);
    ASSERT_NE(got, nullptr);
    int32_t n = 0;
    // Comparing each number with a running count checks the order of the siblings as well as their
    // presence.
    for (const TreeNode* t = got->data.tree->child; t != nullptr; t = t->next) EXPECT_EQ(t->number, n++);
    EXPECT_EQ(n, kWords);
    EXPECT_TRUE(InputOk());
}

TEST_F(ItemReadTest, VoiceSwitchesWhenItsItemIsCompleteWhereverItStands) {
    // The voice is expected to be set already when the callback receives the item, so the switch
    // comes before delivery.
    onItem = [](InstanceContext*, Item*) { EXPECT_EQ(VoicesSet(), 1u); };
    // The VOICE command and its CMD list are closed here, but PHON and ITEM are still open; a
    // completed command alone must not switch the voice.
    Feed("ITEM(PHON('a','',CMD(VOICE('bert'))");
    EXPECT_TRUE(voicesSet.empty());
    Feed("))");
    EXPECT_EQ(voicesSet, std::vector<std::string>{"bert"});
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->kind, ItemKind::PHON);
}

TEST_F(ItemReadTest, TextFedFromItsOwnCallbackIsRefused) {
    // Runs while the outer Feed is still reading, so its text is refused instead of being mixed
    // into the queue.
    onItem = [](InstanceContext* c, Item*) { IO::FeedItemText(c, &Chan(), "ITEM(SIL(9))"); };
    Feed("ITEM(SIL(1)) ITEM(SIL(2))");
    EXPECT_EQ(TakeText(), "ITEM(SIL(1))ITEM(SIL(2))");
    const std::string refused = "*** warning: item text fed while the channel's item text is being read; refused\n";
    // One refusal for each of the two outer items, both of which still arrive.
    EXPECT_EQ(Printed(), refused + refused);
    EXPECT_TRUE(InputOk());
}

// --- round trip -----------------------------------------------------------------------

TEST_F(ItemReadTest, WrittenItemsReadBackEqual) {
    IO::SetElementSearch(ctx, nullptr);  // ids are written and read as they stand
    // Runs over the whole range of kinds, so a newly added kind is tested too, and SampleItem has
    // to supply an item for it.
    for (int32_t kind = 0; kind < kItemKindCount; ++kind) {
        if (kind == static_cast<int32_t>(ItemKind::READ)) continue;  // readings are not written
        SCOPED_TRACE(kind);
        Item* item = SampleItem(ctx, static_cast<ItemKind>(kind));
        Feed(Written(item));
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(testsupport::ItemsEqual(item, got)) << testsupport::DumpItem(item) << "\n"
                                                        << testsupport::DumpItems(got);
        // One written item must come back as exactly one item.
        EXPECT_EQ(got->next, nullptr);
        DisposeItem(ctx, item);
        // The collected items are freed for each kind, so the next pass starts without them.
        testsupport::DisposeItems(ctx, got);
    }
    EXPECT_EQ(Printed(), "");
    EXPECT_TRUE(InputOk());
}

TEST_F(ItemReadTest, FileWrittenByTheWriterReadsBack) {
    IO::SetElementSearch(ctx, nullptr);
    // A token of non-ASCII graphemes and character items holding the bytes of "é" one by one.
    std::vector<Item*> items;
    items.push_back(SampleItem(ctx, ItemKind::TOK));
    // The sample token's symbols are replaced by a mix of grapheme numbers, so the comparison
    // covers text that takes more than one byte per grapheme.
    items.back()->data.tok->symbols[0] = 7;  // "é"
    items.back()->data.tok->symbols[1] = 1;
    items.back()->data.tok->symbols[2] = 7;
    items.push_back(testsupport::CharItem(ctx, 0xC3));
    items.push_back(testsupport::CharItem(ctx, 0xA9));
    // The quote is also the character that delimits strings, so it must survive being written
    // inside one.
    items.push_back(testsupport::CharItem(ctx, '\''));
    // This item comes back as no item at all; it accounts for the one warning expected below and
    // is skipped in the comparison.
    items.push_back(testsupport::ReadingsItem(ctx, 0, 1, nullptr));  // an empty reading list: ITEM()
    for (ItemKind k : {ItemKind::SIGSYN, ItemKind::SCUNITS, ItemKind::TREE, ItemKind::CMD, ItemKind::FINISH}) {
        items.push_back(SampleItem(ctx, k));
    }
    bool opened = false;
    IO::OpenItemOutput(ctx, &chan, out, tmp.File("out.chr"), false, false, opened);
    ASSERT_TRUE(opened);
    // The header comes first, since it carries the version that the reader checks; it produces no
    // item of its own.
    IO::WriteItemHeader(ctx, &chan, out);
    IO::WriteInitialSettings(ctx, &chan, out);
    for (Item* i : items) IO::WriteItem(ctx, &chan, out, i);
    IO::CloseItemOutput(ctx, &chan, out);

    EXPECT_TRUE(PushFile("out.chr"));
    EXPECT_EQ(Printed(), "*** warning: empty item ignored\n");
    EXPECT_EQ(voicesSet, std::vector<std::string>{"anna"});
    ASSERT_NE(got, nullptr);
    // The first two items read, a CMD and a FINISH, come from the opening of the file and are
    // stepped over before the comparison.
    Item* settings = got;
    EXPECT_EQ(settings->kind, ItemKind::CMD);
    Item* finish = settings->next;
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->kind, ItemKind::FINISH);
    Item* read = finish->next;
    // Walks both lists in step; only the empty reading item has no partner.
    for (Item* i : items) {
        if (i->kind == ItemKind::READ) continue;
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(testsupport::ItemsEqual(i, read)) << testsupport::DumpItem(i) << "\n" << testsupport::DumpItem(read);
        read = read->next;
    }
    // Nothing may follow the last expected item.
    EXPECT_EQ(read, nullptr);
    for (Item* i : items) DisposeItem(ctx, i);
}

// --- item files -------------------------------------------------------------------------

// A PLAY command plays its item file, as signal synthesis does.
void PlayFile(InstanceContext* c, Item* item) {
    // Other items pass through without effect. For a CMD item the string of its first command is
    // taken as the file name whatever the command is, so tests using this callback put PLAY first.
    if (item->kind != ItemKind::CMD) return;
    bool ok = false;
    // The played file delivers to the same Collect function, so its items join those of the outer
    // file. The result in ok is not passed on; a refusal shows in the messages.
    IO::SynthesizeItemFileItems(c, &ItemReadTest::Chan(), item->data.commands->str, &ItemReadTest::Collect, 2, ok,
                                ModFiles::NameOrigin::Text);
}

TEST_F(ItemReadTest, FilesShareTheChannelsScanner) {
    // The file stops in the middle of the symbol SIL, and the next one supplies its last letter,
    // so SIL(2) appears only if the scanner keeps its state between files.
    WriteFile("a.it1", "ITEM(VERS(4,3))\nITEM(SIL(1))\nITEM(SI");
    WriteFile("b.it1", "L(2))ITEM(FINISH)");
    EXPECT_TRUE(PushFile("a.it1"));
    EXPECT_EQ(TakeText(), "ITEM(SIL(1))");
    EXPECT_TRUE(PushFile("b.it1"));
    EXPECT_EQ(TakeText(), "ITEM(SIL(2))ITEM(FINISH)");
}

TEST_F(ItemReadTest, FileEncodings) {
    // UTF-16 with its byte-order mark; bytes that are no UTF-8 without one are still read as they stand.
    std::string utf16 = "\xFF\xFE";
    // Each byte is widened to a little-endian UTF-16 unit by adding a zero byte, matching the byte
    // order mark above.
    for (char c : std::string("ITEM(CHAR('\xC3\xA9'))")) {
        utf16 += c;
        utf16 += '\0';
    }
    // ITEM(CHAR(' is 11 characters long, so after the 2 bytes of the mark the first byte of the
    // accented letter lies at 2 + 2 * 11 = 24. It is set to E9, the code of the letter in UTF-16.
    utf16[2 + 2 * 11] = static_cast<char>(0xE9);
    // The second UTF-8 byte had been widened into a unit of its own at offset 26; it is removed,
    // since the letter needs just one unit.
    utf16.erase(2 + 2 * 12, 2);
    WriteFile("w.it1", utf16);
    WriteFile("n.it1", "ITEM(CHAR('\xE9'))");
    EXPECT_TRUE(PushFile("w.it1"));
    // The letter is converted to UTF-8 and then gives one item for each of its two bytes.
    EXPECT_EQ(TakeText(), "ITEM(CHAR('\xC3'))ITEM(CHAR('\xA9'))");
    EXPECT_TRUE(PushFile("n.it1"));
    EXPECT_EQ(TakeText(), "ITEM(CHAR('\xE9'))");
}

TEST_F(ItemReadTest, MissingFileNoVoiceAndCutItem) {
    EXPECT_FALSE(PushFile("none.it1"));
    WriteFile("cut.it1", "ITEM(SIL(1))ITEM(SIL(");
    // Without a voice the file is refused before its text reaches the scanner; otherwise the cut
    // item would be left over for the successful read below.
    chan.voice = nullptr;
    EXPECT_FALSE(PushFile("cut.it1"));
    chan.voice = &record;
    EXPECT_TRUE(PushFile("cut.it1"));
    EXPECT_EQ(TakeText(), "ITEM(SIL(1))");
    // The cut text ITEM(SIL( leaves two parentheses open, and the scanner holds them for text that
    // may follow.
    EXPECT_EQ(chan.textInput->depth, 2);
}

TEST_F(ItemReadTest, AbortStopsAfterTheItemInProgress) {
    WriteFile("three.it1", "ITEM(SIL(1))ITEM(SIL(2))ITEM(SIL(3))");
    // Sets the abort bit during delivery of the first item; that item is still collected, the
    // other two are not.
    onItem = [](InstanceContext*, Item*) { Record().abortState.store(kAbortedBit); };
    // An aborted read still counts as a file that was read.
    EXPECT_TRUE(PushFile("three.it1"));
    EXPECT_EQ(TakeText(), "ITEM(SIL(1))");
}

TEST_F(ItemReadTest, FileThatPlaysItselfStopsAtDepthEight) {
    // Each run delivers the PLAY and SIL(1) items and then leaves an item cut after two open
    // parentheses.
    WriteFile("self.it1", "ITEM(CMD(PLAY(0,0,0,'self.it1','','')))ITEM(SIL(1))ITEM(CHAR(");
    onItem = &PlayFile;
    EXPECT_TRUE(PushFile("self.it1"));
    EXPECT_EQ(Printed(), "*** warning: item files nested more than 8 deep; 'self.it1' not read\n");
    std::string expected;
    // Eight files contribute one pair each, counting the outer file as the first; the ninth
    // attempt is the one refused with the message above.
    for (int32_t i = 0; i < IO::kMaxItemFileDepth; ++i) expected += "ITEM(CMD(PLAY(0,0,0,'self.it1','','')))ITEM(SIL(1))";
    EXPECT_EQ(TakeText(), expected);
    // The played files' cut items stayed in their own scanners; the channel's holds only the outer one.
    EXPECT_EQ(chan.textInput->depth, 2);
    // The nesting count returns to zero, so a later file has the full depth available again.
    EXPECT_EQ(chan.textInput->fileDepth, 0);
    EXPECT_TRUE(InputOk());
}

TEST_F(ItemReadTest, FaultyPlayedFileLeavesTheOuterInputWorking) {
    WriteFile("outer.it1", "ITEM(CMD(PLAY(0,0,0,'bad.it1','','')))ITEM(SIL(5))");
    // The version fault ends the input of this file, so its SIL(6) must not appear.
    WriteFile("bad.it1", "ITEM(VERS(99,0))ITEM(SIL(6))");
    onItem = &PlayFile;
    EXPECT_TRUE(PushFile("outer.it1"));
    EXPECT_EQ(Printed(), "*** warning: wrong item description version\n");
    // The outer file goes on with the item after PLAY, which shows that the fault stayed in the
    // played file's own scanner.
    EXPECT_EQ(TakeText(), "ITEM(CMD(PLAY(0,0,0,'bad.it1','','')))ITEM(SIL(5))");
    EXPECT_TRUE(InputOk());
}

TEST_F(ItemReadTest, PlayedNamesAreNamesFromText) {
    WriteFile("x.it1", "ITEM(SIL(1))");
    const std::string absolute = tmp.File("x.it1");
    // With the default origin an absolute name is accepted. The next call uses the same existing
    // file, so its refusal depends on the origin alone.
    EXPECT_TRUE(PushFile(absolute));
    EXPECT_FALSE(PushFile(absolute, ModFiles::NameOrigin::Text));
    EXPECT_FALSE(PushFile("../x.it1", ModFiles::NameOrigin::Text));
    // A plain name without a directory part remains allowed for names from text.
    EXPECT_TRUE(PushFile("x.it1", ModFiles::NameOrigin::Text));
}

TEST_F(ItemReadTest, BinaryItemFilesGoToTheBinaryReader) {
    bool opened = false;
    IO::OpenItemOutput(ctx, &chan, out, tmp.File("b.isu"), true, false, opened);
    ASSERT_TRUE(opened);
    // Closing straight after opening leaves a valid binary file that contains no items.
    IO::CloseItemOutput(ctx, &chan, out);
    EXPECT_TRUE(PushFile("b.isu"));  // the module's own reader: a file without items
    EXPECT_EQ(Printed(), "");
    EXPECT_EQ(TakeText(), "");
    // With the reader removed the file is still recognised as binary: a warning is printed,
    // nothing is delivered, and the call reports success.
    IO::SetBinaryItemReader(ctx, nullptr);
    EXPECT_TRUE(PushFile("b.isu"));
    EXPECT_EQ(Printed(), "*** warning: binary item files cannot be read\n");
    IO::SetBinaryItemReader(ctx, [](InstanceContext* c, IO::ItemChannel*, IO::ItemInputDescr* in, Item*& item,
                                    bool& active) {
        EXPECT_TRUE(in->binary);
        // The reader allocates the item itself and hands it over through the reference parameter.
        NewItem(c, MemKind::dynamic, item);
        item->kind = ItemKind::FINISH;
        // Ends the reading after this one item, which is why a single FINISH is expected.
        active = false;
    });
    EXPECT_TRUE(PushFile("b.isu"));
    EXPECT_EQ(TakeText(), "ITEM(FINISH)");
    // A text file whose content is no binary item file is read as text.
    WriteFile("t.isu", "ITEM(SIL(3))");
    // The replacement reader is still installed and would deliver FINISH, so SIL(3) proves that
    // the content of the file decides and not its ending.
    EXPECT_TRUE(PushFile("t.isu"));
    EXPECT_EQ(TakeText(), "ITEM(SIL(3))");
}

}  // namespace
}  // namespace mirt
