/*
 * Checks the binary form of items in both directions, writing and reading. The writing tests build
 * items in memory, send them through an item output and compare the resulting data with a sequence
 * of typed values; the reading tests put such sequences into a file and check the items, the
 * status and the warnings that come out. Unit elements are stored as deviations from a prediction,
 * so what is expected for one element depends on those written before it in the same file. The
 * last tests push whole files into a channel instead of calling the item reader directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>

#include "runtime/MIRTOS.h"
#include "tests/engine/BinItemFixture.h"
#include "tests/engine/ItemReadFixture.h"

namespace mirt {
namespace {

using namespace MIRTData;
using namespace testsupport;
namespace IO = MIRTItemIO;
namespace fs = std::filesystem;

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Words 1 to 14 of a unit element.
using Words = std::array<int32_t, kSigSynthWords>;

// A unit element that matches the start prediction: unit 2, part 1,
// neighbours 1 and 3, duration 50, F0 100 to 120, volume 100, joins 15, class 0, selector 1.
constexpr Words kFirstUnit = {2, 1, 3, 1, 50, 100, 120, 100, 15, 15, 15, 15, 0, 1};

class BinItems : public BinItemTest {
protected:
    // A signal-synthesis item of unit elements with the words given.
    Item* Units(std::initializer_list<Words> units) {
        Item* item = MakeItem(ctx, ItemKind::SIGSYN);
        // Starts out null together with the empty list and is carried from call to call, so the
        // elements keep the order of the words given.
        SigSynthEle* tail = nullptr;
        for (const Words& w : units) {
            int32_t words[kSigSynthWords];
            // AddSynEle is handed a plain array, hence the copy out of the constant words.
            std::copy(w.begin(), w.end(), words);
            AddSynEle(ctx, MemKind::dynamic, SigSynthKind::SYNUSEL, words, item->data.sigSynth, tail);
        }
        return item;
    }
    // The data written for one item on a fresh output.
    std::string Encoded(Item* item) {
        // The file is opened anew for each item, so every encoding starts from the initial
        // prediction and no case influences the next. The false makes it an output that writes
        // file commands without carrying them out.
        OpenBinary("one.isu", false);
        Write(item);
        // Closing comes before reading, so that the output is complete when Data looks at it.
        Close();
        return Data("one.isu");
    }
    // The values the initial settings of the fixture's channel encode to.
    Values Settings() {
        // One command item, opened by 11 and closed by -1, followed by the finish item 13. Files
        // started by an OUTFILESTART command are expected to begin with exactly these values.
        return Values{I(11), I(10), S("anna"), I(11), S("DEFAULT"), I(12), I(0), I(12), I(13), S("calm"),
                      I(12), I(1), I(0), I(0), S("NONE"), I(5), I(100), I(6), I(110), I(-5), I(7), I(1)} +
               R(ctx, 8.0f) + R(ctx, 0.06f) + R(ctx, 0.03f) + Values{I(-1), I(13)};
    }
    // Changes the current directory for one scope. The member initialiser stores the old directory
    // before the constructor body changes it, and the destructor goes back even when an ASSERT
    // leaves the test early.
    struct InDir {
        explicit InDir(const fs::path& p) : saved(fs::current_path()) { fs::current_path(p); }
        ~InDir() { fs::current_path(saved); }
        fs::path saved;
    };
};

// Builds one command from positional lists: the first value goes to val1, the second to val2 and
// so on. The lists may hold at most six values, three reals and three strings; fields without an
// entry stay as NewCommandRec left them.
CommandRec* Command(InstanceContext* ctx, CommandKind kind, std::initializer_list<int32_t> vals,
                    std::initializer_list<float> reals = {}, std::initializer_list<std::string_view> strs = {}) {
    CommandRec* c = nullptr;
    NewCommandRec(ctx, MemKind::dynamic, c);
    c->kind = kind;
    int32_t* v[6] = {&c->val1, &c->val2, &c->val3, &c->val4, &c->val5, &c->val6};
    int32_t k = 0;
    for (int32_t x : vals) *v[k++] = x;
    float* r[3] = {&c->real1, &c->real2, &c->real3};
    k = 0;
    for (float x : reals) *r[k++] = x;
    std::pair<char*, std::size_t> s[3] = {{c->str, kCmdStrLen}, {c->str2, kCmdStr2Len}, {c->str3, kCmdStr3Len}};
    k = 0;
    for (std::string_view x : strs) {
        // Copies no terminator: a text as long as its field fills it completely, and a longer one
        // is cut to the field's size.
        std::memcpy(s[k].first, x.data(), std::min(x.size(), s[k].second));
        ++k;
    }
    return c;
}

Item* CommandsItem(InstanceContext* ctx, std::initializer_list<CommandRec*> cmds) {
    Item* item = MakeItem(ctx, ItemKind::CMD);
    CommandRec* tail = nullptr;
    for (CommandRec* c : cmds) AppendItem(ctx, item->data.commands, tail, c);
    return item;
}

TEST_F(BinItems, ItemsCommandsAndElementsAreSequencesOfTypedValues) {
    struct Case {
        const char* what;
        Item* item;
        Values values;
    };
    Item* elements = MakeItem(ctx, ItemKind::SIGSYN);
    {
        // A reference to the head inside the item, so that the first Add call hangs the list into
        // the item itself.
        SigSynthEle*& head = elements->data.sigSynth;
        SigSynthEle* tail = nullptr;
        AddSynStartEle(ctx, head, tail, 16000, true);
        tail->word[2] = 0x102;  // a low byte other than 0 is a set flag, stored as 1
        // The finish element does not end the list in the file: the elements added after it are
        // expected there too, and only -1 closes the list.
        AddSynFinEle(ctx, head, tail);
        // Of this element only the kind number 3 is expected in the file; the scope's contents are
        // not stored.
        ScopeRecord scope{2, {3, 4}};
        AddSynKind3Ele(ctx, head, tail, scope);
        AddSynSilEle(ctx, head, tail, 40);
        // The phone is stored by name, here "e" for number 2, and the 16-bit code is
        // sign-extended: 0xFFF0 is -16, which is expected as 0xFFFFFFF0.
        AddSynPPSEle(ctx, head, tail, 2, 0xFFF0);
        int32_t words[kSigSynthWords] = {7};
        AddSynEle(ctx, MemKind::dynamic, SigSynthKind::SYNSSL, words, head, tail);
        CommandRec* marker = MakeCommands(ctx, {{CommandKind::MARKER, 0, "m"}});
        AddSynCommandsEle(ctx, head, tail, marker);
        // The list passed in still belongs to the caller and is disposed here, while the marker is
        // expected in the output later on.
        DisposeCommandList(ctx, marker);
        AddSynEle(ctx, MemKind::dynamic, static_cast<SigSynthKind>(9), words, head, tail);  // left out
    }
    // Kind 40 disappears together with its value 1, so the expected list goes straight from the
    // item kind 11 to the SIL command, 15 with 5.
    Item* unknown = CommandsItem(ctx, {Command(ctx, static_cast<CommandKind>(40), {1}),
                                       Command(ctx, CommandKind::SIL, {5})});
    // The expected values start with the item's kind. Lists of commands or elements are closed by
    // -1, so a command list inside an element list ends in two of them, while items such as
    // silence or finish need no end mark.
    const Case cases[] = {
        {"empty list", MakeItem(ctx, ItemKind::SIGSYN), {I(7), I(-1)}},
        {"commands of unknown kinds are left out", unknown, {I(11), I(15), I(5), I(-1)}},
        {"silence", SampleItem(ctx, ItemKind::SIL), {I(10), I(250)}},
        {"finish", MakeItem(ctx, ItemKind::FINISH), {I(13)}},
        {"no binary form", SampleItem(ctx, ItemKind::PHON), {I(6)}},
        {"reset", MakeItem(ctx, ItemKind::RESETMARKUP), {I(12)}},
        {"amplify: operation number, val2 to val4, val5 optional",
         CommandsItem(ctx, {Command(ctx, CommandKind::AUDIO_EDIT, {2, 10, 20, 30, 40})}),
         {I(11), I(32), I(2), I(10), I(20), I(30), I(40), I(-1)}},
        {"reals", CommandsItem(ctx, {Command(ctx, CommandKind::SIGF0JITTER, {1}, {8.0f, 0.5f, -0.25f})}),
         Values{I(11), I(7), I(1)} + R(ctx, 8.0f) + R(ctx, 0.5f) + R(ctx, -0.25f) + Values{I(-1)}},
        {"reals that are not finite are written as 0",
         CommandsItem(ctx, {Command(ctx, CommandKind::SIGF0JITTER, {0},
                                    {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), 1.0f})}),
         Values{I(11), I(7), I(0)} + R(ctx, 0.0f) + R(ctx, 0.0f) + R(ctx, 1.0f) + Values{I(-1)}},
        {"strings after the values",
         CommandsItem(ctx, {Command(ctx, CommandKind::PLAY, {1, -2, 3}, {}, {"x.wav", "a", "b"}),
                            Command(ctx, CommandKind::IGNSIGSTART, {})}),
         {I(11), I(22), I(1), I(-2), I(3), S("x.wav"), S("a"), S("b"), I(23), I(-1)}},
        {"every element kind", elements,
         {I(7), I(0), I(16000), B(1), I(1), I(3), I(4), I(40), I(5), S("e"), C(0xFFFFFFF0u), I(6), I(7), I(7), I(0),
          S("m"), I(-1), I(-1)}},
    };
    for (const Case& c : cases) EXPECT_EQ(Encoded(c.item), Encode(c.values)) << c.what;
    // Nothing is printed even for the kinds left out, because the trace switch has not been turned
    // on here; the next test turns it on.
    EXPECT_EQ(Printed(), "");
}

TEST_F(BinItems, KindsWithoutBinaryFormAreTracedAfterTheirKind) {
    MIRTOS::SetTraceSwitch(ctx, true);
    // The kind number is written although no body follows. A reader therefore has to pass over
    // such a lone number, which RecordsOfNoItemAndKindsWithoutBodyAreSkipped checks.
    EXPECT_EQ(Encoded(SampleItem(ctx, ItemKind::TREE)), Encode({I(5)}));
    EXPECT_EQ(Printed(), "*** warning: binary output for SYNTTREE item not implemented\n");
    EXPECT_EQ(Encoded(MakeItem(ctx, ItemKind::SCUNITS)), Encode({I(8)}));
    EXPECT_EQ(Printed(), "*** warning: unknown item type\n");
}

TEST_F(BinItems, UnitElementsCarryOnlyWhatTheirPredecessorsDoNotPredict) {
    struct Case {
        const char* what;
        std::initializer_list<Words> units;
        Values values;
    };
    // After the element kind 2 comes a set of flags, one for each word that differs from its
    // prediction, then the values. Duration and F0 change are written without a flag: 50 and 120 -
    // 100 = 20 for the first unit. In the second case flag 1 announces unit 10; its other half is
    // then predicted in full, including the start F0 of 130, which leaves only 70 and 110 - 130 =
    // -20. In the last case 0xFE9 flags unit, part, volume, four joins, class and selector, and
    // the joins 1 2 3 4 predict 3 4 1 2 for the next unit.
    const Case cases[] = {
        {"a first unit as predicted", {kFirstUnit}, {I(7), I(2), C(0), I(50), I(20), I(-1)}},
        {"both halves of unit 10",
         {{10, 9, 11, 1, 60, 100, 130, 100, 15, 15, 15, 15, 0, 1}, {10, 9, 11, 2, 70, 130, 110, 100, 15, 15, 15, 15, 0, 1}},
         {I(7), I(2), C(1), I(10), I(60), I(30), I(2), C(0), I(70), I(-20), I(-1)}},
        {"no unit: the next is predicted from unit 1",
         {{-1, -2, 0, 0, 5, 100, 120, 100, 15, 15, 15, 15, 0, 1}, {2, 1, 3, 0, 5, 120, 120, 100, 15, 15, 15, 15, 0, 1}},
         {I(7), I(2), C(9), I(-1), C(0), I(5), I(20), I(2), C(0), I(5), I(0), I(-1)}},
        {"joins predicted crosswise, whole units one after another",
         {{5, 4, 6, 0, 1, 100, 100, 90, 1, 2, 3, 4, 7, 8}, {6, 5, 7, 0, 1, 100, 100, 90, 3, 4, 1, 2, 7, 8}},
         {I(7), I(2), C(0xFE9), I(5), C(0), I(1), I(0), C(90), C(1), C(2), C(3), C(4), C(7), C(8), I(2), C(0), I(1),
          I(0), I(-1)}},
    };
    for (const Case& c : cases) EXPECT_EQ(Encoded(Units(c.units)), Encode(c.values)) << c.what;
}

TEST_F(BinItems, FileCommandsSwitchFilesAndRestartThePrediction) {
    // The file commands carry relative names, so b.isu and c.isu land in the temporary directory
    // only while it is the current one.
    InDir in(tmp.Path());
    // The true makes this output follow the file commands, unlike the one opened in Encoded.
    OpenBinary("a.isu", true);
    Item* item = Units({kFirstUnit});
    // Units keeps its tail to itself, so the end of the list has to be looked up before more
    // elements can be appended.
    SigSynthEle* tail = LastListElement(ctx, item->data.sigSynth);
    CommandRec* start = MakeCommands(ctx, {{CommandKind::OUTFILESTART, 0, "b.isu"}});
    AddSynCommandsEle(ctx, item->data.sigSynth, tail, start);
    DisposeCommandList(ctx, start);
    int32_t words[kSigSynthWords];
    std::copy(kFirstUnit.begin(), kFirstUnit.end(), words);
    // The same words as the first unit. Without a restart of the prediction they would deviate
    // from what follows unit 2 and could not be written with flags 0 a second time.
    AddSynEle(ctx, MemKind::dynamic, SigSynthKind::SYNUSEL, words, item->data.sigSynth, tail);
    Write(item);
    Write(CommandItem(ctx, {{CommandKind::MARKER, 0, "last"}, {CommandKind::OUTFILEEND}}));
    Write(SampleItem(ctx, ItemKind::SIL));  // no file: written nowhere
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->kind, IO::OutputKind::binaryFile);
    // OUTFILEEND closes the file but not the output: it stays a binary output without a file,
    // which is why the later OUTFILESTART can still open c.isu.
    EXPECT_EQ(out->binFile, nullptr);
    Write(CommandItem(ctx, {{CommandKind::OUTFILESTART, 0, "c.isu"}}));
    Close();

    // Both units are expected in this same short form, one in each file.
    const Values unit = {I(2), C(0), I(50), I(20)};
    const Values startB = {I(25), I(0), S("b.isu")};
    // The start command is written to the old file as well as the new one. The two -1 close the
    // command list and the element list, so a.isu remains complete although the item goes on in
    // b.isu.
    EXPECT_EQ(Data("a.isu"), Encode(Values{I(7)} + unit + Values{I(7)} + startB + Values{I(-1), I(-1)}));
    // The second unit is predicted from the start values again.
    EXPECT_EQ(Data("b.isu"), Encode(Settings() + Values{I(7), I(7)} + startB + Values{I(-1)} + unit +
                                    Values{I(-1), I(11), I(0), S("last"), I(26), I(-1), I(-1)}));
    // The start command arrives while no file is open, so it stands only in the file it starts.
    EXPECT_EQ(Data("c.isu"), Encode(Settings() + Values{I(11), I(25), I(0), S("c.isu"), I(-1)}));
}

TEST_F(BinItems, FileCommandsOfAnOutputThatDoesNotFollowThemAreOnlyWritten) {
    InDir in(tmp.Path());
    EXPECT_EQ(Encoded(CommandItem(ctx, {{CommandKind::OUTFILESTART, 0, "b.isu"}, {CommandKind::OUTFILEEND}})),
              Encode({I(11), I(25), I(0), S("b.isu"), I(26), I(-1)}));
    // Writing the command must not have carried it out: the file it names does not exist.
    EXPECT_FALSE(fs::exists(tmp.Path() / "b.isu"));
}

TEST_F(BinItems, ExtremeValuesOfEveryFieldComeBack) {
    const std::string longText(kCmdStrLen, 'x');
    const std::string shortText(kCmdStr2Len, 'y');
    const float reals[] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::denorm_min(),
                           std::numeric_limits<float>::min()};
    // Builds one command of each kind with every chosen field at or near the extreme given. The
    // field set of the kind decides what is filled, so a kind added to the table is covered
    // without a change here.
    auto everyKind = [&](int32_t extreme) {
        CommandRec* head = nullptr;
        CommandRec* tail = nullptr;
        for (int32_t kind = 0; kind < kCommandKindCount; ++kind) {
            const CommandFieldSet set = GetCommandFieldSet(ctx, kind);
            auto has = [set](int32_t bit) { return (set & (1u << bit)) != 0; };
            AppendNewCommandRec(ctx, MemKind::dynamic, head, tail);
            CommandRec& c = *tail;
            c.kind = static_cast<CommandKind>(kind);
            if (has(kFieldAudioEditOp) || has(kFieldVal1)) c.val1 = extreme;
            int32_t* vals[6] = {&c.val1, &c.val2, &c.val3, &c.val4, &c.val5, &c.val6};
            for (int32_t k = 1; k <= 5; ++k) {
                // Each field gets a value of its own, so that two fields swapped on the way would
                // show: with kMin, val2 becomes kMin + 1 and val3 kMin + 2.
                if (has(kFieldVal1 + k) || has(kFieldReals + k)) *vals[k] = extreme == kMin ? kMin + k : kMax - k;
            }
            if (has(kFieldReals)) {
                c.real1 = reals[0];
                c.real2 = reals[1];
                c.real3 = reals[2];
            }
            // The text takes up the whole field and leaves no room for a terminator, so neither
            // side may rely on finding one.
            if (has(kFieldStr)) std::memcpy(c.str, longText.data(), kCmdStrLen);
            if (has(kFieldStr2)) std::memcpy(c.str2, shortText.data(), kCmdStr2Len);
            if (has(kFieldStr3)) std::memcpy(c.str3, shortText.data(), kCmdStr3Len);
        }
        return head;
    };
    Item* list = nullptr;
    Item* last = nullptr;
    auto add = [&](Item* item) { AppendItem(ctx, list, last, item); };
    for (int32_t extreme : {kMin, kMax}) {
        Item* cmd = MakeItem(ctx, ItemKind::CMD);
        cmd->data.commands = everyKind(extreme);
        add(cmd);
    }
    // These words strain the arithmetic of the prediction. In the third unit F0 falls from kMax to
    // kMin, a difference that does not fit 32 bits; modulo 2^32 it is 1, and adding 1 to kMax
    // wraps round to kMin again. Neighbours of kMin and kMax go past the range in the same way.
    Item* units = Units({Words{kMin, kMin, kMin, kMin, kMin, kMin, kMin, kMin, kMin, kMin, kMin, kMin, kMin, kMin},
                         Words{kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax},
                         Words{kMin, kMax, kMin, kMax, kMin, kMax, kMin, kMax, kMin, kMax, kMin, kMax, kMin, kMax},
                         Words{kMax, kMin, kMax, kMin, kMax, kMin, kMax, kMin, kMax, kMin, kMax, kMin, kMax, kMin},
                         Words{-1, kMax, kMin, 2, 0, kMax, kMin, -1, 0, 0, 0, 0, 0, 0}, kFirstUnit});
    {
        SigSynthEle*& head = units->data.sigSynth;
        SigSynthEle* tail = LastListElement(ctx, head);
        AddSynStartEle(ctx, head, tail, kMin, true);
        AddSynStartEle(ctx, head, tail, kMax, false);
        // Codes at the edges of 16 bits: 0xFFFF and 0x8000 have the sign bit set and must come
        // back unchanged from their sign-extended form.
        AddSynPPSEle(ctx, head, tail, 9, 0xFFFF);
        AddSynPPSEle(ctx, head, tail, 1, 0x8000);
        AddSynPPSEle(ctx, head, tail, 0, 0);
        AddSynSilEle(ctx, head, tail, kMax);
        int32_t words[kSigSynthWords] = {kMin};
        AddSynEle(ctx, MemKind::dynamic, SigSynthKind::SYNSSL, words, head, tail);
        AddSynKind3Ele(ctx, head, tail, ScopeRecord{});
        CommandRec* cmds = everyKind(kMin);
        AddSynCommandsEle(ctx, head, tail, cmds);
        DisposeCommandList(ctx, cmds);
        AddSynFinEle(ctx, head, tail);
    }
    add(units);
    Item* sil = MakeItem(ctx, ItemKind::SIL);
    sil->data.silence = kMin;
    add(sil);
    add(MakeItem(ctx, ItemKind::FINISH));

    OpenBinary("extremes.isu", false);
    // The list is walked without being taken apart, because it is needed again for the comparison
    // and is disposed only at the end.
    for (const Item* item = list; item != nullptr; item = item->next) IO::WriteItem(ctx, &chan, out, item);
    Close();
    Item* back = nullptr;
    const ReadResult r = ReadFile("extremes.isu", &back);
    EXPECT_EQ(r.status, 0);
    // Compares the dumps of both lists, which covers the number and order of the items as well as
    // their contents.
    EXPECT_EQ(DumpItems(back), DumpItems(list));
    // Reals bit for bit: the dump rounds them.
    for (const Item *a = list, *b = back; a != nullptr && b != nullptr && a->kind == ItemKind::CMD;
         a = a->next, b = b->next) {
        for (const CommandRec *x = a->data.commands, *y = b->data.commands; x != nullptr && y != nullptr;
             x = x->next, y = y->next) {
            // Compares the three reals as one block of memory, which relies on real1, real2 and
            // real3 lying next to each other. The smallest denormal would be lost in rounded text
            // but counts here.
            EXPECT_EQ(std::memcmp(&x->real1, &y->real1, 3 * sizeof(float)), 0);
        }
    }
    EXPECT_EQ(Printed(), "");
    DisposeItems(ctx, list);
    DisposeItems(ctx, back);
}

TEST_F(BinItems, RecordsOfNoItemAndKindsWithoutBodyAreSkipped) {
    // Skipping must not depend on how the file is stored, so the same records are read once
    // compressed and once plain.
    for (auto compression : {MIRTBinFiles::kLzwCompression, MIRTBinFiles::kNoCompression}) {
        MakeFile("skip.isu",
                 Encode({I(10), I(5), I(-1), I(-7), I(12), I(6), I(0), I(8), I(9), I(13)}), compression);
        const ReadResult r = ReadFile("skip.isu");
        EXPECT_EQ(r.items, (std::vector<std::string>{"item 10: 5", "item 13:"}));
        // Nine records and the read that meets the end of the file. The seven skipped ones each
        // take a read of their own, although only the silence and the finish item come out.
        EXPECT_EQ(r.reads, 10);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Printed(), "");
    }
}

TEST_F(BinItems, AnItemThatCannotBeReadEndsTheFile) {
    const Values before = {I(10), I(1)};
    const Values after = {I(10), I(2)};
    const std::string untreatable = "*** warning: untreatable item encountered";
    struct Case {
        const char* what;
        std::string bytes;
        int32_t status;
        std::string printed;
    };
    // Each case breaks the file in a different place after one good silence item. An unknown
    // command or element kind gives status -302; the other breaks leave the status at 0 and only
    // print. In the last case the number 5 announces a string of five bytes, of which two are
    // present; in the one before it the flags 0xFFF promise far more values than the single one
    // that follows.
    const Case cases[] = {
        {"item kind above FINISH", Encode(before + Values{I(14)} + after), 0,
         "*** warning: illegal input item type encountered" + untreatable},
        {"command kind beyond the last", Encode(before + Values{I(11), I(34), I(-1)} + after), -302, untreatable},
        {"element kind beyond the last", Encode(before + Values{I(7), I(8), I(-1)} + after), -302, untreatable},
        {"string longer than its field", Encode(before + Values{I(11), I(0), S(std::string(kCmdStrLen + 1, 's')), I(-1)} + after), 0,
         untreatable},
        {"phone name longer than 100 bytes", Encode(before + Values{I(7), I(5), S(std::string(101, 'p')), C(1), I(-1)} + after), 0,
         untreatable},
        {"number of more than five bytes", Encode(before) + std::string(6, '\x80') + Encode(after), 0, untreatable},
        {"end of the file inside an item", Encode(before + Values{I(7), I(2), C(0xFFF), I(1)}), 0, untreatable},
        {"end of the file inside a string", Encode(before + Values{I(11), I(0)}) + Encode({I(5)}) + "ab", 0,
         untreatable},
    };
    for (const Case& c : cases) {
        MakeFile("bad.isu", c.bytes);
        const ReadResult r = ReadFile("bad.isu");
        // The silence of 2 placed after the fault in most cases must not appear: reading does not
        // pick up again behind a bad item, even where the bytes there are well formed.
        EXPECT_EQ(r.items, std::vector<std::string>{"item 10: 1"}) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        const std::string printed = Printed();
        // Searches for the text instead of comparing the whole output, so further messages around
        // it do not fail the case.
        EXPECT_NE(printed.find(c.printed), std::string::npos) << c.what << ": " << printed;
    }
}

TEST_F(BinItems, TheEndOfTheFileBetweenItemsIsQuiet) {
    MakeFile("cut.isu", Encode({I(13)}));
    const ReadResult r = ReadFile("cut.isu");
    EXPECT_EQ(r.items.size(), 1u);
    // One read for the item and one that finds the end.
    EXPECT_EQ(r.reads, 2);
    EXPECT_EQ(Printed(), "");
}

TEST_F(BinItems, AVoiceCommandMustNameAKnownVoice) {
    MakeFile("voices.isu", Encode({I(11), I(10), S("otto"), I(-1), I(11), I(10), S("bob"), I(-1), I(13)}));
    const ReadResult r = ReadFile("voices.isu");
    // Only the command naming "otto" becomes an item. The unknown "bob" makes its item unreadable,
    // which ends the file, so the finish item behind it is not reached.
    EXPECT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Printed(), "*** warning: voice 'bob' not found\n*** warning: untreatable item encountered");
}

TEST_F(BinItems, ListsLongerThanTheirLimitFailTheItem) {
    Values many = {I(11)};
    // Runs up to and including the limit, which gives 10001 commands, one too many. Kind 23 has no
    // fields, so each command is a single number.
    for (int32_t k = 0; k <= MIRTBinItemIO::kMaxCommandsPerItem; ++k) many += Values{I(23)};
    MakeFile("many.isu", Encode(many + Values{I(-1)}));
    const ReadResult r = ReadFile("many.isu");
    EXPECT_TRUE(r.items.empty());
    EXPECT_EQ(Printed(), "*** warning: too many commands in item; maximum is 10000\n"
                         "*** warning: untreatable item encountered");
}

TEST_F(BinItems, AReadItemLeavesNothingBehindInMemory) {
    const int64_t before = DynamicInUse();
    // The file stops inside the element list, after a finished command element, two values of a
    // unit and a second command list that is never closed. All these parts have been read by then
    // and must be released with the failed item.
    MakeFile("leak.isu", Encode({I(7), I(7), I(0), S("m"), I(-1), I(2), C(0), I(1), I(2), I(7), I(0), S("m")}));
    ReadFile("leak.isu");
    EXPECT_EQ(DynamicInUse(), before);
    // The broken item prints a warning, which is taken here without a check because only the
    // memory counts.
    Printed();
}

// A channel that reads item files, with the binary item module.
class BinItemInputs : public ItemReadTest {
protected:
    void SetUp() override {
        // The base class goes first, since the instance used in the next step comes from it.
        ItemReadTest::SetUp();
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTBinItemIO::Init(c); }), 0);
    }
};

TEST_F(BinItemInputs, ABinaryItemFilePushedIntoAChannelGivesItsItemsAndVoices) {
    bool opened = false;
    IO::OpenItemOutput(ctx, &chan, out, tmp.File("units.isu"), true, false, opened);
    ASSERT_TRUE(opened);
    // The settings have to precede the items, because the expected text and the first voice set,
    // anna, come from them.
    IO::WriteInitialSettings(ctx, &chan, out);
    for (Item* item : {SampleItem(ctx, ItemKind::SIGSYN), CommandItem(ctx, {{CommandKind::VOICE, 0, "bert"}}),
                       SampleItem(ctx, ItemKind::SIL), SampleItem(ctx, ItemKind::PHON)}) {
        IO::WriteItem(ctx, &chan, out, item);
        // Writing leaves the item with the caller, so it is disposed here.
        DisposeItem(ctx, item);
    }
    IO::CloseItemOutput(ctx, &chan, out);
    EXPECT_TRUE(PushFile("units.isu"));
    // The phone element of the sample list comes back by its name in the phone table.
    EXPECT_EQ(TakeText(), Compact(SettingsText() + "ITEM(SIGSYN(SYNSTART(16000,FALSE),SYNPPS('@',80),CMD(MARKER('m1')),"
                                                   "SYNFIN))ITEM(CMD(VOICE('bert')))ITEM(SIL(250))"));
    // The first voice comes from the initial settings and the second from the VOICE command among
    // the items.
    EXPECT_EQ(voicesSet, (std::vector<std::string>{"anna", "bert"}));
    EXPECT_EQ(Printed(), "");
}

TEST_F(BinItemInputs, AFileCutInsideAnItemGivesTheItemsBeforeIt) {
    // The third item stops after the number of its first command, whose string is missing.
    ASSERT_TRUE(MakeBinItemFile(ctx, tmp.File("cut.isu"), Encode({I(10), I(1), I(10), I(2), I(11), I(0)})));
    // Pushing still succeeds, since the fault appears only when reading gets to the third item.
    EXPECT_TRUE(PushFile("cut.isu"));
    EXPECT_EQ(TakeText(), "ITEM(SIL(1))ITEM(SIL(2))");
    EXPECT_EQ(Printed(), "*** warning: untreatable item encountered");
}

}  // namespace
}  // namespace mirt
