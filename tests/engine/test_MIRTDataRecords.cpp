/*
 * Checks how the records inside items are built, copied and turned into other forms: readings,
 * phone lists, trees and signal elements. Most expectations are written as dump strings, so the
 * helpers that build and print items are part of each comparison. The copy routines take a pointer
 * and replace it with the copy, which is why a test keeps a second pointer to the source. Records
 * hung on an item are released with that item, and several tests compare the dynamic memory count
 * to prove it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/ItemBuilders.h"

namespace mirt {
namespace {

using namespace MIRTData;
using namespace testsupport;

TEST_F(EngineTest, ReadingCopyKeepsSharedTails) {
    struct Case {
        const char* what;
        int32_t nrEntries;
        std::vector<ReadingSpec> readings;
        std::string dump;
    };
    // The dump numbers entries in the order they are met and writes =e for one already printed. In
    // the first row the chain 0, 2, 3 prints as e0, e1, e2. The second chain starts with entry 1,
    // now e3, and joins entry 2, which was printed as e1. The second number in brackets is the
    // index from the specification.
    const Case cases[] = {
        {"two readings share a two-entry tail", 4, {{11, 5, {0, 2, 3}}, {12, 6, {1, 2, 3}}},
         "item 3: 0..1 {cat 11 cost 5: e0(1,0) e1(3,2) e2(4,3)} {cat 12 cost 6: e3(2,1) =e1}"},
        {"three readings share one entry", 3, {{1, 0, {0, 2}}, {2, 0, {1, 2}}, {3, 0, {2}}},
         "item 3: 0..1 {cat 1 cost 0: e0(1,0) e1(3,2)} {cat 2 cost 0: e2(2,1) =e1} {cat 3 cost 0: =e1}"},
        {"nothing shared", 2, {{1, 1, {0}}, {2, 2, {1}}},
         "item 3: 0..1 {cat 1 cost 1: e0(1,0)} {cat 2 cost 2: e1(2,1)}"},
    };
    for (const Case& c : cases) {
        const int64_t before = DynamicInUse();
        Item* item = ReadingsItem(ctx, 0, 1, MakeReadings(ctx, c.nrEntries, c.readings));
        ASSERT_EQ(DumpItem(item), c.dump) << c.what;
        // Goes in as the source list and comes out as the copy, so the item keeps the one and this
        // variable ends with the other.
        ReadingNode* copy = item->data.read.readings;
        int32_t nrEntries = -1;
        int32_t nrReadings = -1;
        CopyReadings(ctx, MemKind::dynamic, copy, nrEntries, nrReadings);
        // Shared entries count once: the chains of the first row have six links but four entries.
        EXPECT_EQ(nrEntries, c.nrEntries) << c.what;
        EXPECT_EQ(nrReadings, static_cast<int32_t>(c.readings.size())) << c.what;
        EXPECT_NE(copy, item->data.read.readings);
        Item* copied = ReadingsItem(ctx, 0, 1, copy);
        EXPECT_EQ(DumpItem(copied), c.dump) << c.what;
        // The source goes first, so the copy has to be freed without leaning on it, and entries
        // shared by several readings must be freed a single time.
        DisposeItem(ctx, item);
        DisposeItem(ctx, copied);
        EXPECT_EQ(DynamicInUse(), before) << c.what;
    }
}

TEST_F(EngineTest, CopiesOfNothingAreNothing) {
    TreeNode* tree = nullptr;
    PhoneEle* phones = nullptr;
    SampledData* block = nullptr;
    ReadingNode* readings = nullptr;
    int32_t ne = -1;
    int32_t nr = -1;
    CopyTree(ctx, MemKind::dynamic, tree);
    CopyPhoneList(ctx, MemKind::dynamic, phones);
    CopySampledData(ctx, MemKind::dynamic, block);
    // Both counts start at -1 and must be written even when there is nothing to copy.
    CopyReadings(ctx, MemKind::dynamic, readings, ne, nr);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(phones, nullptr);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(readings, nullptr);
    EXPECT_EQ(ne + nr, 0);
}

TEST_F(EngineTest, ConstructorsSetTheirDefaults) {
    SimpleTokenRec* st = nullptr;
    NewSimpleTokenRec(ctx, MemKind::dynamic, st);
    EXPECT_EQ(st->type, SimpleTokenType::UNDEF);
    EXPECT_EQ(st->subType, -1);
    EXPECT_EQ(st->text[0], '\0');
    EXPECT_EQ(st->value, 0);

    PhoneEle* head = nullptr;
    PhoneEle* tail = nullptr;
    NewPhoneEle(ctx, MemKind::dynamic, head, tail, true, 7);
    NewBoundaryEle(ctx, MemKind::dynamic, head, tail, true, BoundaryType::BOUNDSYLL, -1, PhraseType::PHRANIL, 2);
    // The flag false puts this phone at the front, so the dump starts with 3 although it was made
    // last, and the boundary stays the tail.
    NewPhoneEle(ctx, MemKind::dynamic, head, tail, false, 3);
    Item* item = PhoneItem(ctx, head);
    EXPECT_EQ(DumpItem(item), "item 6:[ P3/65535/0/0 P7/65535/0/0 B1/-1/0/2 ]");
    EXPECT_EQ(tail->isBoundary, 1);
    DisposeItem(ctx, item);

    CatAttributes attrs{2, {-4, 5}};
    TreeNode* th = nullptr;
    TreeNode* tt = nullptr;
    AddNewTreeNode(ctx, MemKind::dynamic, th, tt, true, 9, attrs);
    AddNewTreeNode(ctx, MemKind::dynamic, th, tt, false, 8, attrs);
    EXPECT_EQ(th->category, 8);
    EXPECT_EQ(tt->category, 9);
    EXPECT_EQ(tt->attributes.features[0], -4);
    EXPECT_EQ(tt->lex.lexicon, nullptr);
    EXPECT_EQ(tt->mark + tt->number + static_cast<int32_t>(tt->extra), 0);
    DisposeTree(ctx, th);
    // The token record is hung on an item of the matching kind so that disposing of the item
    // releases it.
    Item* stok = MakeItem(ctx, ItemKind::STOK);
    stok->data.stok = st;
    DisposeItem(ctx, stok);
}

TEST_F(EngineTest, SignalSynthesisElements) {
    SigSynthEle* head = nullptr;
    SigSynthEle* tail = nullptr;
    AddSynStartEle(ctx, head, tail, 22050, true);
    // In the dump the third and fourth arguments stand before the second: 30000005, 30000004,
    // 30000006, then 2.
    AddSynUSelEle(ctx, head, tail, 30000005, 2, 30000004, 30000006, {100, -500, 0, 90, 10, 10, 5, 8, 3, 1});
    AddSynPPSEle(ctx, head, tail, 0xBEEF, 65535);
    // Null commands add no element. The dump shows four elements for five calls, and the walk to
    // the third one relies on that.
    AddSynCommandsEle(ctx, head, tail, nullptr);
    ScopeRecord scope{2, {3, 4}};
    AddSynKind3Ele(ctx, head, tail, scope);
    Item* item = MakeItem(ctx, ItemKind::SIGSYN);
    item->data.sigSynth = head;
    EXPECT_EQ(DumpItem(item),
              "item 7: (0 22050 1 0 0 0 0 0 0 0 0 0 0 0 0)"
              " (2 30000005 30000004 30000006 2 100 -500 0 90 10 10 5 8 3 1)"
              " (5 -16657 0 0 0 0 0 0 0 0 0 0 0 0 0)"
              " (3 2 3 4 0 0 0 0 0 0 0 0 0 0 0)");
    const SigSynthEle* pps = head->next->next;
    // Phone and duration share one word, the phone in the low 16 bits and the duration in the high
    // ones. 0xBEEF with 65535 makes 0xFFFFBEEF, dumped as -16657, and both halves must come back
    // unsigned.
    EXPECT_EQ(PPSPhone(pps->word[1]), 0xBEEF);
    EXPECT_EQ(PPSDuration(pps->word[1]), 65535);
    EXPECT_TRUE(StartFlag(head->word[2]));
    DisposeItem(ctx, item);
}

TEST_F(EngineTest, TreeCopyTracksANode) {
    TreeNode* tree = MakeTree(ctx, {{1, 0, 0, {}, {}, {{2, 0, 1, {4}, {}, {}}, {3, 0, 1, {5}, {}, {}}}}});
    TreeNode* source = tree;
    // Points at the second child of the source. While copying, the routine swaps it for the
    // matching node of the new tree.
    TreeNode* ref = tree->child->next;
    TreeNode* copy = tree;
    CopyTreeTracking(ctx, MemKind::dynamic, copy, ref);
    EXPECT_EQ(ref, copy->child->next);
    EXPECT_EQ(ref->category, 3);
    // An address that belongs to no tree node, good for comparing and never to be dereferenced.
    // Since the copy does not meet it, the reference must stay as it was.
    TreeNode* outside = reinterpret_cast<TreeNode*>(&copy);
    TreeNode* ref2 = outside;
    TreeNode* copy2 = source;
    CopyTreeTracking(ctx, MemKind::dynamic, copy2, ref2);
    EXPECT_EQ(ref2, outside);
    DisposeTree(ctx, source);
    DisposeTree(ctx, copy);
    DisposeTree(ctx, copy2);
}

TEST_F(EngineTest, TreeToPhoneList) {
    struct Case {
        const char* what;
        std::vector<NodeSpec> tree;
        std::string phones;
    };
    // A boundary stands between two words even when the second lies deeper in the tree, but not
    // before the first or after the last. A tree without phones gives an empty list.
    const Case cases[] = {
        {"one word", {{1, 0, 0, {}, {}, {{2, 0, 1, {4, 5}, {}, {}}}}}, "item 6:[ P4/65535/0/0 P5/65535/0/0 ]"},
        {"two words in tree order",
         {{1, 0, 0, {}, {}, {{2, 0, 1, {4}, {}, {}}, {3, 0, 0, {}, {}, {{2, 0, 1, {6}, {}, {}}}}}}},
         "item 6:[ P4/65535/0/0 B2/-1/0/0 P6/65535/0/0 ]"},
        {"no phones", {{1, 0, 0, {}, {}, {}}}, "item 6:[ ]"},
    };
    for (const Case& c : cases) {
        const int64_t before = DynamicInUse();
        Item* tree = TreeItem(ctx, MakeTree(ctx, c.tree));
        PhoneEle* head = nullptr;
        PhoneEle* tail = nullptr;
        TreeToPhoneList(ctx, head, tail, tree->data.tree);
        // Tail is reported separately from the links, so it is compared with the element found by
        // walking the list.
        EXPECT_EQ(tail, LastListElement(ctx, head)) << c.what;
        Item* phones = PhoneItem(ctx, head);
        EXPECT_EQ(DumpItem(phones), c.phones) << c.what;
        DisposeItem(ctx, phones);
        DisposeItem(ctx, tree);
        EXPECT_EQ(DynamicInUse(), before) << c.what;
    }
}

TEST_F(EngineTest, TreePhoneSymbolsBoundsEveryWrite) {
    TreeNode* tree = MakeTree(ctx, {{1, 0, 0, {}, {}, {{2, 0, 1, {}, {}, {}}, {2, 0, 1, {6}, {}, {}}}}});
    // Set by hand to get a syllable boundary between the phones. That boundary leaves no symbol
    // behind: the result is 4, 5, then the separator 1 passed to the call, then 6.
    tree->child->phones = PhoneListBuilder(ctx).Phone(4).Syll().Phone(5).Take();
    struct Case {
        int32_t capacity, start;
        bool ok;
        std::vector<uint16_t> symbols;  // the array afterwards; 99 was never written
        int32_t position;
    };
    // Four symbols and the closing 0 need five places. The position stops on the 0 and does not
    // count it, so a capacity of 5 succeeds with position 4.
    const Case cases[] = {
        {8, 0, true, {4, 5, 1, 6, 0, 99, 99, 99}, 4},
        {5, 0, true, {4, 5, 1, 6, 0, 99, 99, 99}, 4},
        {4, 0, false, {4, 5, 1, 6, 99, 99, 99, 99}, 4},  // exactly full: no room for the 0
        {3, 0, false, {4, 5, 1, 99, 99, 99, 99, 99}, 3},
        {8, 2, true, {99, 99, 1, 4, 5, 1, 6, 0}, 7},    // a separator at position 2 comes first
    };
    for (const Case& c : cases) {
        // The array has eight places whatever capacity is claimed, so a write past the claimed end
        // lands in real memory and replaces a 99.
        std::vector<uint16_t> buf(8, 99);
        int32_t pos = c.start;
        bool ok = !c.ok;
        TreePhoneSymbols(ctx, buf.data(), c.capacity, pos, 1, tree, ok);
        EXPECT_EQ(ok, c.ok) << c.capacity << "/" << c.start;
        EXPECT_EQ(pos, c.position) << c.capacity << "/" << c.start;
        EXPECT_EQ(buf, c.symbols) << c.capacity << "/" << c.start;
    }
    DisposeTree(ctx, tree);
}

}  // namespace
}  // namespace mirt
