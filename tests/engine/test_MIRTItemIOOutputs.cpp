/*
 * Checks how items are written to text files, binary files, the console and a host procedure, and
 * how OUTFILESTART and OUTFILEEND commands inside an item redirect the rest of the output. The
 * tests work on one output descriptor, out, which opening fills, writing uses and closing ends.
 * Text files are read back after the output is closed and compared either exactly or with layout
 * removed by Compact. Opening alone writes no header; a test calls the header and settings
 * functions itself, or a file switch adds both to the new file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "lingware/MIRTBinFiles.h"
#include "tests/engine/ItemIOFixture.h"

namespace mirt {
namespace {

using namespace MIRTData;
using namespace testsupport;
namespace IO = MIRTItemIO;
namespace fs = std::filesystem;

class ItemOutputs : public ItemIOTest {
protected:
    // Makes out a text file output under name (relative to the temporary directory).
    void OpenText(const std::string& name, bool follows) {
        // ASSERT_TRUE returns from this helper alone, so the calling test continues even when the
        // open failed.
        bool opened = false;
        IO::OpenItemOutput(ctx, &chan, out, tmp.File(name), false, follows, opened);
        ASSERT_TRUE(opened);
    }
    // Writes the item and frees it.
    void Write(Item* item) {
        // The item is freed as soon as it is written, so a caller must not use its pointer after
        // Write.
        IO::WriteItem(ctx, &chan, out, item);
        DisposeItem(ctx, item);
    }
    void Close() { IO::CloseItemOutput(ctx, &chan, out); }
    // The header and the settings of a file that a switch opened, without layout.
    static std::string Opening() { return "ITEM(VERS(4,3))" + SettingsText(); }

    // Names from OUTFILESTART are relative to the working directory: run there.
    struct InDir {
        // The former directory is stored before the path changes, and the destructor returns to it
        // on every exit from the scope, including an early return by a failed ASSERT.
        explicit InDir(const fs::path& p) : saved(fs::current_path()) { fs::current_path(p); }
        ~InDir() { fs::current_path(saved); }
        fs::path saved;
    };
};

TEST_F(ItemOutputs, AFreshTextChannelFileStartsWithHeaderAndSettings) {
    // follows is false here, so this output does not act on file commands; the header and settings
    // come from the two explicit calls below.
    OpenText("fresh.it1", false);
    IO::WriteItemHeader(ctx, &chan, out);
    IO::WriteInitialSettings(ctx, &chan, out);
    Close();
    const std::string text = ReadFile(tmp.File("fresh.it1"));
    // rfind with position 0 can match only at the start, so this is a prefix test. It also checks
    // the line break after the header, which the Compact comparison does not.
    EXPECT_EQ(text.rfind("ITEM(VERS(4,3))\n", 0), 0u);
    EXPECT_EQ(Compact(text), Opening());
    EXPECT_EQ(Printed(), "");
}

TEST_F(ItemOutputs, NamesWithoutAnItemFileEndingOpenNothing) {
    // Starts as true so that the false expected below must have been set by the call.
    bool opened = true;
    IO::OpenItemOutput(ctx, &chan, out, tmp.File("x.txt"), false, false, opened);
    EXPECT_FALSE(opened);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(fs::exists(tmp.File("x.txt")));
    EXPECT_EQ(Printed(), "");
    // The empty name is the console.
    IO::OpenItemOutput(ctx, &chan, out, "", false, false, opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(out->kind, IO::OutputKind::console);
    // Without a channel nothing opens.
    IO::OpenItemOutput(ctx, nullptr, out, "", false, false, opened);
    // opened was true from the console call, so false here shows that the call resets it when
    // there is no channel.
    EXPECT_FALSE(opened);
}

TEST_F(ItemOutputs, AFileThatCannotBeCreatedLeavesTheFormerOutputOpen) {
    // The second pass opens keep.isu again and still expects a single item in it, so opening a
    // text file replaces its former content.
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        OpenText("keep.isu", false);
        // Remembered to show that the failed open neither replaces nor clears the descriptor.
        IO::ItemOutputDescr* const held = out;
        bool opened = true;
        IO::OpenItemOutput(ctx, &chan, out, tmp.File("no/such/dir/x.isu"), binary, false, opened);
        EXPECT_FALSE(opened);
        EXPECT_EQ(console.Take(), "*** unknown file type; no output file generated\n");  // a whole line, shown at once
        ASSERT_EQ(out, held);
        // Writing after the failed open proves that the former file is still usable, not merely
        // that the pointer is unchanged.
        Write(SampleItem(ctx, ItemKind::SIL));
        Close();
        EXPECT_EQ(ReadFile(tmp.File("keep.isu")), "ITEM(SIL(250))\n");
    }
}

TEST_F(ItemOutputs, OpeningIntoAHeldDescriptorMovesEveryHolderToTheNewFile) {
    OpenText("first.it2", false);
    // A second holder of the same descriptor; it stays valid because the next open reuses the
    // object and changes what it refers to.
    IO::ItemOutputDescr* const held = out;
    Write(SampleItem(ctx, ItemKind::PUNCT));
    OpenText("second.it2", true);
    EXPECT_EQ(out, held);
    EXPECT_TRUE(out->follows);
    Write(SampleItem(ctx, ItemKind::SIL));
    Close();
    // Each file holds just the item written while it was the current one. The second has no header
    // although it follows file commands, since it was opened directly and not by a switch.
    EXPECT_EQ(ReadFile(tmp.File("first.it2")), "ITEM(PUNCT(7))\n");
    EXPECT_EQ(ReadFile(tmp.File("second.it2")), "ITEM(SIL(250))\n");
}

TEST_F(ItemOutputs, ATextItemFileIsUtf8WithoutByteOrderMark) {
    OpenText("utf.isu", false);
    Item* item = CommandItem(ctx, {{CommandKind::MARKER, 0, "\xc3\xa9t\xc3\xa9"}});
    Write(item);
    Close();
    // The comparison covers the whole file, so a byte order mark in front would fail it. Each
    // accented letter stays as its two UTF-8 bytes.
    EXPECT_EQ(ReadFile(tmp.File("utf.isu")), "ITEM(CMD(MARKER('\xc3\xa9t\xc3\xa9')))\n");
}

TEST_F(ItemOutputs, ABinaryItemFileCarriesTheItemFileTypeAndCompression) {
    bool opened = false;
    IO::OpenItemOutput(ctx, &chan, out, tmp.File("units.isu"), true, true, opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(out->kind, IO::OutputKind::binaryFile);
    ASSERT_NE(out->binFile, nullptr);
    EXPECT_EQ(out->binFile->compression, MIRTBinFiles::kLzwCompression);
    // The file is closed before it is opened again for reading, so that its header is complete on
    // disk.
    Close();
    MIRTBinFiles::HeaderTable fields;
    MIRTBinFiles::ClearHeaderFields(ctx, fields);
    MIRTBinFiles::BinFile* f = nullptr;
    int32_t start = 0;
    MIRTBinFiles::OpenBinFile(ctx, f, 0, "", tmp.File("units.isu"), fields, start);
    ASSERT_NE(f, nullptr);
    char type[64];
    MIRTBinFiles::GetHeaderField(ctx, fields, MIRTBinFiles::kFieldFileType, type, sizeof type);
    EXPECT_STREQ(type, "ITEM");
    MIRTBinFiles::Close(ctx, f);
}

// A global counter, because the binary writer is installed as a plain function pointer and cannot
// carry state. A test resets it before counting.
int32_t binaryWrites = 0;

void CountBinaryWrite(InstanceContext*, IO::ItemChannel*, IO::ItemOutputDescr* d, const Item* item) {
    // Counts a call only if both the binary descriptor and the SIL item reach the writer.
    if (d->kind == IO::OutputKind::binaryFile && item->kind == ItemKind::SIL) ++binaryWrites;
}

TEST_F(ItemOutputs, BinaryOutputsGoToTheBinaryWriterAndGetNoTextHeader) {
    bool opened = false;
    IO::OpenItemOutput(ctx, &chan, out, tmp.File("units.isu"), true, false, opened);
    ASSERT_TRUE(opened);
    // Both writes below pass a SIL item, so a final count of 1 shows that the first, made before a
    // writer was installed, was not delivered later.
    binaryWrites = 0;
    Write(SampleItem(ctx, ItemKind::SIL));  // no binary writer yet: dropped
    IO::SetBinaryItemWriter(ctx, &CountBinaryWrite);
    IO::WriteItemHeader(ctx, &chan, out);
    Write(SampleItem(ctx, ItemKind::SIL));
    EXPECT_EQ(binaryWrites, 1);
    EXPECT_EQ(Printed(), "");
}

// --- switching files ----------------------------------------------------------------

TEST_F(ItemOutputs, OutfileStartMovesTheRestOfACommandItemIntoTheNewFile) {
    InDir here(tmp.Path());
    OpenText("old.isu", true);
    Item* item = CommandItem(ctx, {{CommandKind::OUTFILESTART, 0, "new.isu"}, {CommandKind::SIL, 200}});
    Write(item);
    Close();
    // The switch closes the item already begun, which leaves ITEM() when no command came before
    // it. The remaining commands get an item of their own in the new file, after its header and
    // settings.
    EXPECT_EQ(Compact(ReadFile("old.isu")), "ITEM()");
    EXPECT_EQ(Compact(ReadFile("new.isu")), Opening() + "ITEM(CMD(SIL(200)))");
}

TEST_F(ItemOutputs, SwitchingCasesLeaveEveryFileWellFormed) {
    // One command list with the text expected in the file that was open and in the file it
    // switches to.
    struct Case {
        const char* what;
        std::vector<Cmd> commands;
        const char* oldText;
        const char* newText;  // after the header and settings; nullptr: no new file
    };
    // A switch closes the open item and begins another for the rest; with nothing left, that one
    // becomes ITEM(FINISH). In the case with start, command and end, SIL(5) goes to f.isu, the end
    // closes it, and SIL(6) reaches neither file. When the new file does not open, the rest stays
    // in the old one, as in ITEM()ITEM(CMD(SIL(5))).
    const Case cases[] = {
        {"only a start", {{CommandKind::OUTFILESTART, 0, "f.isu"}}, "ITEM()", "ITEM(FINISH)"},
        {"start after a command",
         {{CommandKind::MARKER, 0, "m"}, {CommandKind::OUTFILESTART, 0, "f.isu"}, {CommandKind::SIL, 5}},
         "ITEM(CMD(MARKER('m')))", "ITEM(CMD(SIL(5)))"},
        {"start then end", {{CommandKind::OUTFILESTART, 0, "f.isu"}, {CommandKind::OUTFILEEND}}, "ITEM()", "ITEM()"},
        {"start, command, end",
         {{CommandKind::OUTFILESTART, 0, "f.isu"}, {CommandKind::SIL, 5}, {CommandKind::OUTFILEEND},
          {CommandKind::SIL, 6}},
         "ITEM()", "ITEM(CMD(SIL(5)))"},
        {"end on an open file", {{CommandKind::SIL, 5}, {CommandKind::OUTFILEEND}}, "ITEM(CMD(SIL(5)))", nullptr},
        {"refused name",
         {{CommandKind::OUTFILESTART, 0, "../up.isu"}, {CommandKind::SIL, 5}},
         "ITEM()ITEM(CMD(SIL(5)))", nullptr},
        {"name without ending", {{CommandKind::OUTFILESTART, 0, "f.txt"}}, "ITEM()ITEM(FINISH)", nullptr},
    };
    for (const Case& c : cases) {
        // Each case gets a new directory, so an f.isu left by an earlier case cannot satisfy or
        // spoil a later check.
        const fs::path dir = tmp.Path() / "work";
        fs::create_directories(dir);
        {
            // The inner scope ends before remove_all, so the directory is no longer the working
            // directory when it is deleted.
            InDir here(dir);
            bool opened = false;
            IO::OpenItemOutput(ctx, &chan, out, "old.isu", false, true, opened);
            ASSERT_TRUE(opened);
            Item* item = MakeItem(ctx, ItemKind::CMD);
            // tail marks the end of the list, so the commands keep the order of the table.
            CommandRec* tail = nullptr;
            for (const Cmd& one : c.commands) {
                CommandRec* rec = MakeCommands(ctx, {one});
                AppendItem(ctx, item->data.commands, tail, rec);
            }
            Write(item);
            Close();
            const std::string old = ReadFile("old.isu");
            EXPECT_EQ(Compact(old), c.oldText) << c.what;
            EXPECT_TRUE(Balanced(old)) << c.what;
            if (c.newText != nullptr) {
                const std::string text = ReadFile("f.isu");
                EXPECT_EQ(Compact(text), Opening() + c.newText) << c.what;
                EXPECT_TRUE(Balanced(text)) << c.what;
            } else {
                EXPECT_FALSE(fs::exists("f.isu")) << c.what;
            }
        }
        // From work, the refused name would have landed one level up, here.
        EXPECT_FALSE(fs::exists(tmp.Path() / "up.isu"));
        fs::remove_all(dir);
    }
    // Covers all cases together: two of them name a file that does not open, yet the message is
    // expected once.
    EXPECT_EQ(Printed(), "*** unknown file type; no output file generated\n");
}

TEST_F(ItemOutputs, AfterOutfileEndNothingIsWrittenUntilTheNextStart) {
    InDir here(tmp.Path());
    OpenText("a.isu", true);
    Write(CommandItem(ctx, {{CommandKind::OUTFILEEND}}));
    // The descriptor itself stays in place with kind none, so a later OUTFILESTART can still give
    // it a file.
    EXPECT_EQ(out->kind, IO::OutputKind::none);
    Write(SampleItem(ctx, ItemKind::SIGSYN));
    // One item on both sides of the switch: the marker before the start is dropped, the marker
    // after it is the first thing in b.isu.
    Write(CommandItem(ctx, {{CommandKind::MARKER, 0, "lost"}, {CommandKind::OUTFILESTART, 0, "b.isu"},
                            {CommandKind::MARKER, 0, "kept"}}));
    Write(SampleItem(ctx, ItemKind::SIL));
    Close();
    EXPECT_EQ(Compact(ReadFile("a.isu")), "ITEM()");
    EXPECT_EQ(Compact(ReadFile("b.isu")), Opening() + "ITEM(CMD(MARKER('kept')))ITEM(SIL(250))");
}

TEST_F(ItemOutputs, ASwitchInsideASignalListEndsTheListAndStartsANewOne) {
    InDir here(tmp.Path());
    OpenText("old.isu", true);
    Item* item = MakeItem(ctx, ItemKind::SIGSYN);
    SigSynthEle* tail = nullptr;
    AddSynStartEle(ctx, item->data.sigSynth, tail, 16000, true);
    CommandRec* cmds = MakeCommands(ctx, {{CommandKind::MARKER, 0, "m"}, {CommandKind::OUTFILESTART, 0, "new.isu"},
                                          {CommandKind::SIL, 7}});
    AddSynCommandsEle(ctx, item->data.sigSynth, tail, cmds);
    // The list is freed before the item is written, yet its commands are expected in the files, so
    // the element does not depend on it.
    DisposeCommandList(ctx, cmds);
    AddSynSilEle(ctx, item->data.sigSynth, tail, 40);
    cmds = MakeCommands(ctx, {{CommandKind::OUTFILESTART, 0, "third.isu"}});
    AddSynCommandsEle(ctx, item->data.sigSynth, tail, cmds);
    DisposeCommandList(ctx, cmds);
    AddSynFinEle(ctx, item->data.sigSynth, tail);
    Write(item);
    Close();
    // The first switch falls inside a command element: MARKER stays in the old list and SIL(7)
    // opens the new one. The second start stands alone in its element, so no empty CMD() appears
    // on either side of it, and third.isu receives only SYNFIN.
    EXPECT_EQ(Compact(ReadFile("old.isu")), "ITEM(SIGSYN(SYNSTART(16000,TRUE),CMD(MARKER('m'))))");
    EXPECT_EQ(Compact(ReadFile("new.isu")), Opening() + "ITEM(SIGSYN(CMD(SIL(7)),SYNSIL(40)))");
    EXPECT_EQ(Compact(ReadFile("third.isu")), Opening() + "ITEM(SIGSYN(SYNFIN))");
}

TEST_F(ItemOutputs, FileCommandsAreWrittenWhereTheyDoNotSwitch) {
    InDir here(tmp.Path());
    // An output that does not follow file commands writes them as commands.
    UseProc(false);
    Write(CommandItem(ctx, {{CommandKind::OUTFILESTART, 3, "f.isu"}, {CommandKind::OUTFILEEND}}));
    EXPECT_EQ(collected.Joined(), "ITEM(CMD(OUTFILESTART(3,'f.isu'),OUTFILEEND))\n");
    // A host procedure that follows them gets the command and a closed item before the switch.
    collected = {};
    UseProc(true);
    Write(CommandItem(ctx, {{CommandKind::OUTFILESTART, 3, "f.isu"}}));
    // There is no line break after the item, unlike the case above: the procedure's text stops at
    // the switch, and the rest of the item goes to the file.
    EXPECT_EQ(collected.Joined(), "ITEM(CMD(OUTFILESTART(3,'f.isu')))");
    // The switch has turned the host procedure output into a text file output.
    EXPECT_EQ(out->kind, IO::OutputKind::textFile);
    Close();
    EXPECT_EQ(Compact(ReadFile("f.isu")), Opening() + "ITEM(FINISH)");
    // Removed so that the last check of this test speaks only of the phone item below.
    fs::remove("f.isu");
    // Inside tree nodes and phone elements they never switch, and are written.
    OpenText("old.isu", true);
    Write(PhoneItem(ctx, PhoneListBuilder(ctx).Phone(1).With({{CommandKind::OUTFILESTART, 0, "f.isu"},
                                                              {CommandKind::OUTFILEEND}}).Take()));
    Close();
    EXPECT_EQ(Compact(ReadFile("old.isu")), "ITEM(PHON('a','',CMD(OUTFILESTART(0,'f.isu'),OUTFILEEND)))");
    EXPECT_FALSE(fs::exists("f.isu"));
}

}  // namespace
}  // namespace mirt
