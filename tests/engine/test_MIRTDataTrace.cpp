/*
 * Compares the text that the trace writers print for phones, commands, trees, readings and symbol
 * strings with exact expected strings. The fixture builds small symbol tables into a
 * TraceKnowledge, which the writers consult for names, and captures the console. Out flushes the
 * console and takes what has gathered since the previous call, so each check sees its own output.
 * Lexicon entries and attributes are printed through function pointers in the same record, which
 * two tests fill with short stand-alone writers.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModPAL.h"
#include "runtime/platform/Platform.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/ItemBuilders.h"
#include "tools/lingwrite/SymTabBuilder.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {
namespace {

using namespace MIRTData;
using namespace testsupport;
using namespace mirt::lingwrite;

class TraceTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Symbols are numbered from 1 in these tables: phone 1 prints as a, category 2 as NP and
        // grapheme 1 as h. Zero is left free to end a string.
        k.phones = BuildSymTable(ctx, {"a", "b", "c"});
        k.categories = BuildSymTable(ctx, {"S", "NP", "N"});
        k.graphemes = BuildSymTable(ctx, {"h", "i"});
    }
    // What the writers printed since the last call.
    std::string Out() {
        // Printed text may still wait in a buffer, so it is flushed before the capture is read.
        ModPAL::FlushConsole(ctx);
        return cap.Take();
    }
    TraceKnowledge k;
    platform::ConsoleCapture cap;
};

TEST_F(TraceTest, PhoneListTexts) {
    using PT = PhraseType;
    struct Case {
        const char* what;
        std::function<PhoneEle*(PhoneListBuilder&)> build;
        int32_t mode;
        std::string text;
    };
    const Case cases[] = {
        {"syllable with accent", [](PhoneListBuilder& b) { return b.Phone(1).Syll(2).Phone(2).Take(); }, 0, "a-[2]b"},
        {"phrase T", [](PhoneListBuilder& b) { return b.Phone(1).Phrase(3, PT::PHRAT).Take(); }, 0, "a #{3} (T) "},
        {"phrase marks",
         [](PhoneListBuilder& b) {
             return b.Phrase(1, PT::PHRANIL).Phrase(2, PT::PHRAAI).Phrase(2, PT::PHRAE, 1).Take();
         },
         0, " #{1} .  #{2} (AI)  #{2} (E) [1]"},
        {"word mode 0", [](PhoneListBuilder& b) { return b.Phone(1).Word().Phone(2).Take(); }, 0, "a b"},
        {"commands", [](PhoneListBuilder& b) {
             return b.Phone(1).With({{CommandKind::SPEED, 120}}).Word().With({{CommandKind::MARKER, 0, "m"}}).Phone(3).Take();
         }, 0, "<SPEED;120;>a <MARKER;0;m> c"},
        {"mode 1 skips leading bars and commands",
         [](PhoneListBuilder& b) {
             // The leading word bar disappears, syllable and word in a row shrink to one bar, and
             // so do the two phrases at the end. Accents vanish, and the silence command on the
             // second word goes too, while the pitch command on the phone is kept.
             return b.Word().Phone(1).With({{CommandKind::PITCH, 7}}).Syll(2).Word(1).With({{CommandKind::SIL, 5}})
                 .Phone(2).Phrase(1, PT::PHRANIL).Phrase(2, PT::PHRAS).Take();
         },
         1, "<PITCH;7;>a|b|"},
        {"mode 4", [](PhoneListBuilder& b) { return b.Phone(1).Syll(0).Word(3).Phone(2).Phrase(1, PT::PHRAP).Take(); },
         4, "a | [3]b #{1} (P) "},
        {"mode 5 last element", [](PhoneListBuilder& b) {
             // The closing word boundary with accent 2 leaves no trace in the expected text.
             return b.Phone(1).Syll(0).Word(0).Phone(2).Word(2).Take();
         }, 5, "a[0] {#WB} [0]b"},
        {"mode 5 phrase", [](PhoneListBuilder& b) { return b.Phone(3).Phrase(2, PT::PHRAY, 1).Phone(1).Take(); }, 5,
         "c #{2} (Y) [1]a"},
    };
    for (const Case& c : cases) {
        PhoneListBuilder b(ctx);
        PhoneEle* list = c.build(b);
        // Throws away what was printed earlier, so the comparison covers this row alone.
        Out();
        WritePhoneListMode(ctx, k, list, c.mode);
        EXPECT_EQ(Out(), c.text) << c.what;
        DisposePhoneList(ctx, list);
    }
}

TEST_F(TraceTest, CommandListText) {
    // The unnamed kinds still print their values. The last number is the code for level 0, and it
    // appears as the raw integer without being decoded.
    CommandRec* list = MakeCommands(ctx, {{CommandKind::AUDIO_EDIT, 2, "x"},
                                          {CommandKind::SPELLSTART, 1},
                                          {CommandKind::PHNSTARTPOS, 4},
                                          {CommandKind::PITCH, -2147481647}});
    list->next->next->next->next = nullptr;
    WriteCommandList(ctx, list);
    EXPECT_EQ(Out(), "<AUDIO-EDIT;2;x><???;1;><???;4;><PITCH;-2147481647;>");

    // A command whose text fills its field, and a buffer that cuts.
    std::memset(list->str, 'z', kCmdStrLen);
    WriteCommandList(ctx, list);
    // The text is cut at 999 characters. The opening up to the second semicolon takes 14 of them,
    // leaving 985 for the string; the closing bracket and the other three commands are lost.
    EXPECT_EQ(Out(), "<AUDIO-EDIT;2;" + std::string(999 - 14, 'z'));
    char small[12];
    // Writing starts behind the three characters already there. The next command needs eight more,
    // which makes 11 and leaves the last place for the terminator, so the commands after it are
    // dropped.
    int32_t pos = 3;
    std::memcpy(small, "ab:", 3);
    list->str[0] = '\0';
    CommandListToText(ctx, small, 12, pos, list->next);
    EXPECT_EQ(pos, 11);
    EXPECT_EQ(std::string(small), "ab:<???;1;>");
    DisposeCommandList(ctx, list);
}

// Prints the first feature alone. The expected tree text shows 101 for category 1, so the sample
// trees carry 100 plus the category there.
void Attributes(InstanceContext* ctx, const TraceKnowledge&, const CatAttributes& a) {
    MIRTOS::WriteStr(ctx, lingwrite::StrCat({"(", std::to_string(a.features[0]), ")"}));
}

// The prefix tells the two uses apart: WriteTree calls this once for the entry and once, in square
// brackets, for its morphemes.
void Entry(InstanceContext* ctx, const TraceKnowledge&, const LexCursor& e, bool morphemes) {
    MIRTOS::WriteStr(ctx, lingwrite::StrCat({morphemes ? "m" : "e", std::to_string(e.entryOffset)}));
}

TEST_F(TraceTest, TreeText) {
    TreeNode* tree = MakeTree(ctx, {{1, 12, 0, {}, {}, {{2, 7, 1, {1, 2}, {{CommandKind::SPEED, 90}}, {{3, 0, 0, {}, {}, {}}}},
                                                     {3, 8, 1, {3}, {}, {}}}}});
    // Its contents do not matter to the test writer, which reads the entry offset alone. A
    // non-null lexicon pointer is what makes the node print an entry; the other nodes have none.
    const MIRTLex::Lexicon lexicon{};
    tree->child->lex.lexicon = &lexicon;
    tree->child->lex.entryOffset = 5;
    k.writeAttributes = &Attributes;
    k.writeEntry = &Entry;
    WriteTree(ctx, k, 0, tree);
    // Each level indents by two spaces. The second line shows the order of the parts: category,
    // attributes, entry, phones, number, the mark for a node flagged 1, and commands.
    EXPECT_EQ(Out(),
              "S (101)  12\n\n"
              "  NP (102)  e5 [m5]  ab  7  @@ <SPEED;90;>\n\n"
              "    N (103)  0\n\n"
              "  N (103)  c  8  @@\n\n");
    DisposeTree(ctx, tree);
}

TEST_F(TraceTest, ReadingsText) {
    Item* item = ReadingsItem(ctx, 0, 2, MakeReadings(ctx, 3, {{2, 5, {0, 1, 2}}, {3, 9, {2}}}));
    k.writeEntry = &Entry;
    WriteReadings(ctx, k, 0, item->data.read);
    // Entries are written from the end of the chain back to its start, so the chain 0, 1, 2 prints
    // as e2 e1 e0.
    EXPECT_EQ(Out(),
              "reading from pos 0 to pos 2: NP cost 5  e2 e1 e0\n"
              "reading from pos 0 to pos 2: N cost 9  e2\n");
    DisposeItem(ctx, item);
}

TEST_F(TraceTest, SymbolStringStopsAtZeroOrCapacity) {
    // The zero at index 3 ends the first output after three symbols despite the length of 5; the
    // second call is ended by its length.
    const uint16_t syms[] = {1, 2, 1, 0, 2};
    WriteSymbolString(ctx, k, syms, 5);
    EXPECT_EQ(Out(), "hih");
    WriteSymbolString(ctx, k, syms, 2);
    EXPECT_EQ(Out(), "hi");
}

TEST_F(TraceTest, TraceStopNeedsLevelAndFlag) {
    TraceStop(ctx);  // level 0, flag off: returns at once
    // The flag is raised before the level, so the case of a set flag at level 0 is covered on its
    // own.
    Switches(ctx).traceStop = 1;
    TraceStop(ctx);  // level 0 still
    EXPECT_EQ(Out(), "");
    Switches(ctx).traceLevel = 1;
    // TraceStop waits for standard input, so descriptor 0 is pointed at an empty source for this
    // call. The duplicate kept here lets the real input be put back afterwards.
    const int saved = dup(0);
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, 0);
    close(fd);
    TraceStop(ctx);  // stdin at its end: the wait ends at once
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(Out(), "trace stop; press <ret> to continue > ");
}

}  // namespace
}  // namespace mirt
