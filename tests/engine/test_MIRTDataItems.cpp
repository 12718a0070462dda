/*
 * Exercises the path of items between pipeline stages and the list, copy and disposal routines
 * beneath it. ForwardItems hands a list to a step function item by item, and the steps here note
 * what they saw in a shared probe and then dispose of the item or pass it on. The list primitives
 * are tried on bare nodes held on the stack, with a null context. The remaining tests build sample
 * items and compare memory use around copying and disposal, so a leak shows as a changed count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "runtime/MIRTOS.h"
#include "runtime/platform/Platform.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/ItemBuilders.h"

namespace mirt {
namespace {

using namespace MIRTData;
using namespace testsupport;

// What the probe steps saw.
struct Probe {
    std::vector<std::string> seen;   // dumps of the items received
    std::vector<StageId> stages;     // the channel's current stage during each call
    std::vector<bool> nextWasNil;
    int32_t abortAfter = -1;         // set the aborted flag after this many items
};
// Step functions get a context, a channel and an item, with no room for test data, so they reach
// the probe through this global. ForwardTest points it at its own member for the length of a test;
// a step called outside that would dereference null.
Probe* gProbe = nullptr;

// The receiving step owns its item, so it notes everything it needs before disposing of it.
void RecordingStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    gProbe->seen.push_back(DumpItem(item));
    gProbe->stages.push_back(channel->currentStage);
    gProbe->nextWasNil.push_back(item->next == nullptr);
    // The current item is already counted here: with abortAfter at 1 the flag goes up during the
    // first call. The default of -1 can never match a count.
    if (static_cast<int32_t>(gProbe->seen.size()) == gProbe->abortAfter) channel->abortState |= kAbortedBit;
    DisposeItem(ctx, item);
}

// Stage 5 hands each item on to stage 6.
void RelayStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    gProbe->stages.push_back(channel->currentStage);
    // The stage is noted on both sides of this call, to show that the inner forwarding puts the
    // relay's own stage back.
    ForwardItems(ctx, channel, item, &RecordingStep, 6);
    gProbe->stages.push_back(channel->currentStage);
}

// Takes a working-memory mark, uses working memory, then fails fatally.
void FailingStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    WorkingMark mark(ctx);
    void* scratch = nullptr;
    MIRTMem::Select(ctx, MemKind::working);
    MIRTMem::Allocate(ctx, scratch, 4000);
    gProbe->stages.push_back(channel->currentStage);
    // Disposed of before the halt, so what is left to clean up is the scratch memory and the items
    // not yet delivered.
    DisposeItem(ctx, item);
    // Control does not come back from here; it unwinds to the enclosing RunExport, which returns
    // -9999 as its status.
    MIRTOS::Halt(ctx, -9999, "step failed");
}

Item* List(std::initializer_list<Item*> items) {
    Item* head = nullptr;
    Item* tail = nullptr;
    // With true, a node goes in behind the tail, so the list keeps the order of the arguments.
    for (Item* i : items) InsertListNode<Item>(nullptr, head, tail, true, i);
    return head;
}

// Gives the probing steps a fresh probe and channel for each test. The base set-up runs first and
// the base tear-down last, so the context outlives the probe's use.
class ForwardTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gProbe = &probe;
    }
    void TearDown() override {
        gProbe = nullptr;
        EngineTest::TearDown();
    }
    Probe probe;
    ChannelRecord channel;
};

TEST_F(ForwardTest, EmptyListCallsNothing) {
    // A stage other than 0 is chosen so that an unwanted reset would be noticed.
    channel.currentStage = 3;
    ForwardItems(ctx, &channel, nullptr, &RecordingStep, 4);
    EXPECT_TRUE(probe.seen.empty());
    EXPECT_EQ(channel.currentStage, 3);
}

TEST_F(ForwardTest, EachItemAloneAtTheReceivingStage) {
    channel.currentStage = 2;
    Item* list = List({CharItem(ctx, 'a'), CharItem(ctx, 'b'), MakeItem(ctx, ItemKind::FINISH)});
    ForwardItems(ctx, &channel, list, &RecordingStep, 3);
    // Characters are dumped by code, 97 for a and 98 for b; FINISH is kind 13 and prints no data.
    EXPECT_EQ(probe.seen, (std::vector<std::string>{"item 0: 97", "item 0: 98", "item 13:"}));
    EXPECT_EQ(probe.stages, (std::vector<StageId>{3, 3, 3}));
    EXPECT_EQ(probe.nextWasNil, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(channel.currentStage, 2);
}

TEST_F(ForwardTest, NestedForwardingRestoresEachLevel) {
    Item* list = List({CharItem(ctx, 'x'), CharItem(ctx, 'y')});
    ForwardItems(ctx, &channel, list, &RelayStep, 5);
    // relay at 5, recorder at 6, relay back at 5; twice; then the host's 0.
    EXPECT_EQ(probe.stages, (std::vector<StageId>{5, 6, 5, 5, 6, 5}));
    EXPECT_EQ(channel.currentStage, 0);
}

TEST_F(ForwardTest, AbortedChannelDeliversOnlyFinish) {
    // Measured before the list is built. The three characters never reach the step, so the count
    // returns to this figure only if ForwardItems disposes of them itself.
    const int64_t before = DynamicInUse();
    channel.abortState = kAbortedBit;
    Item* list = List({CharItem(ctx, 'a'), CharItem(ctx, 'b'), CharItem(ctx, 'c'), MakeItem(ctx, ItemKind::FINISH)});
    ForwardItems(ctx, &channel, list, &RecordingStep, 3);
    EXPECT_EQ(probe.seen, (std::vector<std::string>{"item 13:"}));
    EXPECT_EQ(DynamicInUse(), before);
}

TEST_F(ForwardTest, AbortDuringListTakesEffectAtNextItem) {
    // The flag goes up while the first item is being handled. The tree behind it is then dropped
    // without a call, whereas FINISH still arrives, so the step sees two items out of three.
    probe.abortAfter = 1;
    Item* list = List({CharItem(ctx, 'a'), SampleItem(ctx, ItemKind::TREE), MakeItem(ctx, ItemKind::FINISH)});
    // This reading includes the three waiting items, which is why the later check asks for less
    // and not for the same.
    const int64_t before = DynamicInUse();
    ForwardItems(ctx, &channel, list, &RecordingStep, 3);
    ASSERT_EQ(probe.seen.size(), 2u);
    EXPECT_EQ(probe.seen[1], "item 13:");
    EXPECT_LT(DynamicInUse(), before);
}

TEST_F(ForwardTest, FatalUnwindRestoresStageAndReleasesMemory) {
    channel.currentStage = 4;
    const int64_t dynamicBefore = DynamicInUse();
    const int64_t workingBefore = WorkingInUse();
    platform::ConsoleCapture cap;
    const int32_t status = m2_defs::RunExport(ctx, "Push", [&](InstanceContext* c) {
        // The failing step disposes of the first item alone. The other two are still queued when
        // it halts, and the unchanged dynamic count below proves that unwinding releases them too.
        Item* list = List({CharItem(c, 'a'), SampleItem(c, ItemKind::PHON), CharItem(c, 'b')});
        ForwardItems(c, &channel, list, &FailingStep, 5);
    });
    EXPECT_EQ(status, -9999);
    // One entry means that delivery ended with the failure and the second item was not tried.
    EXPECT_EQ(probe.stages, (std::vector<StageId>{5}));
    EXPECT_EQ(channel.currentStage, 4);
    EXPECT_EQ(WorkingInUse(), workingBefore);
    EXPECT_EQ(DynamicInUse(), dynamicBefore);
}

TEST_F(EngineTest, WorkingMarkReleaseRaisesPeak) {
    int32_t peak = 0;
    const int64_t before = WorkingInUse();
    {
        WorkingMark mark(ctx);
        void* p = nullptr;
        MIRTMem::Select(ctx, MemKind::working);
        MIRTMem::Allocate(ctx, p, 1000);
        // Release gives the memory back at once, as the check inside the block shows, and lifts
        // peak to what was in use. Leaving the block afterwards must not change the count again.
        mark.Release(peak);
        EXPECT_EQ(WorkingInUse(), before);
    }
    EXPECT_GE(peak, 1000);
    EXPECT_EQ(WorkingInUse(), before);
}

// --- list primitives -------------------------------------------------------------------

struct Node {
    // The list templates work on this bare node through its next pointer; the id serves to make
    // the order visible.
    Node* next;
    int32_t id;
};

// Follows next until null, so it would never return on a ring.
std::vector<int32_t> Ids(const Node* n) {
    std::vector<int32_t> ids;
    for (; n != nullptr; n = n->next) ids.push_back(n->id);
    return ids;
}

TEST(ItemLists, AppendCutsSuccessorInsertAtEndKeepsIt) {
    Node c{nullptr, 3};
    // Already linked to c on purpose: the two ways of adding a node differ in what happens to such
    // a successor.
    Node b{&c, 2};
    Node a{nullptr, 1};
    Node* head = nullptr;
    Node* tail = nullptr;
    AppendItem<Node>(nullptr, head, tail, &a);
    // Appending null changes neither end of the list.
    AppendItem<Node>(nullptr, head, tail, nullptr);
    InsertListNode<Node>(nullptr, head, tail, true, &b);
    EXPECT_EQ(Ids(head), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(tail, &b);  // the tail is the node inserted, its successor hangs on
    Node d{&c, 4};
    // The tail is still b, so d takes the place of c behind it, and d's own link to c is cut. The
    // list becomes 1, 2, 4.
    AppendItem<Node>(nullptr, head, tail, &d);
    EXPECT_EQ(d.next, nullptr);
    EXPECT_EQ(Ids(head), (std::vector<int32_t>{1, 2, 4}));

    Node* h2 = nullptr;
    Node* t2 = nullptr;
    Node front{&c, 0};
    // Inserting at the front of an empty list points next at the old head, which is null, so the
    // link to c is lost. The node becomes the tail as well.
    InsertListNode<Node>(nullptr, h2, t2, false, &front);
    EXPECT_EQ(h2, &front);
    EXPECT_EQ(t2, &front);
    EXPECT_EQ(front.next, nullptr);
}

TEST(ItemLists, AppendListCases) {
    Node b{nullptr, 2};
    Node a{&b, 1};
    Node* head = &a;
    Node* tail = &b;
    // An empty second list leaves both ends alone, where a careless append would set the tail to
    // null.
    AppendList<Node>(nullptr, head, tail, nullptr, nullptr);
    EXPECT_EQ(Ids(head), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(tail, &b);

    Node d{nullptr, 4};
    Node c{&d, 3};
    Node* eh = nullptr;
    Node* et = nullptr;
    AppendList<Node>(nullptr, eh, et, &c, &d);
    EXPECT_EQ(eh, &c);
    EXPECT_EQ(et, &d);
    // Nodes are linked and not copied, so c and d now hang on both lists. That works here because
    // they live on the stack and nobody frees them.
    AppendList<Node>(nullptr, head, tail, &c, &d);
    EXPECT_EQ(Ids(head), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(tail, &d);
    EXPECT_EQ(LastListElement<Node>(nullptr, head), &d);
    EXPECT_EQ(LastListElement<Node>(nullptr, nullptr), nullptr);
}

TEST(ItemLists, SplitListAfter) {
    struct Case {
        int32_t at;  // index of the split node, -1 a node outside the list
        std::vector<int32_t> first, second;
    };
    // Splitting at index 1 gives 1, 2 and 3. Splitting at the last node, or at one that is not in
    // the list, leaves everything in the first part and the second empty.
    const Case cases[] = {{0, {1}, {2, 3}}, {1, {1, 2}, {3}}, {2, {1, 2, 3}, {}}, {-1, {1, 2, 3}, {}}};
    for (const Case& k : cases) {
        // Built anew for each row, because a split cuts the links between the nodes.
        Node n[3] = {{&n[1], 1}, {&n[2], 2}, {nullptr, 3}};
        Node outside{nullptr, 9};
        Node* at = k.at < 0 ? &outside : &n[k.at];
        Node *h1, *t1, *h2, *t2;
        SplitListAfter<Node>(nullptr, n, at, h1, t1, h2, t2);
        EXPECT_EQ(Ids(h1), k.first) << k.at;
        EXPECT_EQ(Ids(h2), k.second) << k.at;
        EXPECT_EQ(t1, &n[k.first.size() - 1]) << k.at;
        EXPECT_EQ(t2, k.second.empty() ? nullptr : &n[2]) << k.at;
    }
}

// --- copy, disposal, commands of items ----------------------------------------------------

TEST_F(EngineTest, CopyAndDisposeEveryKindKeepsDataAndMemory) {
    for (int32_t k = 0; k < kItemKindCount; ++k) {
        const auto kind = static_cast<ItemKind>(k);
        const int64_t before = DynamicInUse();
        Item* item = SampleItem(ctx, kind);
        Item* copy = nullptr;
        CopyItem(ctx, MemKind::dynamic, item, copy);
        EXPECT_EQ(copy->kind, kind);
        EXPECT_EQ(copy->next, nullptr);
        EXPECT_TRUE(ItemsEqual(copy, item)) << DumpItem(copy) << "\n" << DumpItem(item);
        // Source and copy are disposed of one after the other. The count comes back to its start
        // only if the copy holds storage of its own and both free what they hold.
        DisposeItem(ctx, item);
        DisposeItem(ctx, copy);
        EXPECT_EQ(item, nullptr);
        EXPECT_EQ(DynamicInUse(), before) << "kind " << k;
    }
}

TEST_F(EngineTest, CopyIntoWorkingMemoryAllocatesNoDynamicMemory) {
    Item* item = SampleItem(ctx, ItemKind::TREE);
    const int64_t dynamicBefore = DynamicInUse();
    const int64_t workingBefore = WorkingInUse();
    Item* copy = nullptr;
    CopyItem(ctx, MemKind::working, item, copy);
    // A tree has nested parts, and the requested memory kind must reach those too; one part
    // allocated as dynamic would raise this count.
    EXPECT_EQ(DynamicInUse(), dynamicBefore);
    EXPECT_GT(WorkingInUse(), workingBefore);
    EXPECT_EQ(DumpItem(copy), DumpItem(item));
    DisposeItem(ctx, item);
}

TEST_F(EngineTest, AppendItemCopyLeavesTheSource) {
    Item* src = CharItem(ctx, 'q');
    src->next = src;  // the copy must not take the link over
    Item* head = nullptr;
    Item* tail = nullptr;
    AppendItemCopy(ctx, head, tail, src);
    AppendItemCopy(ctx, head, tail, src);
    EXPECT_EQ(DumpItems(head), "item 0: 113\nitem 0: 113\n");
    // The link to itself is taken away before disposal, which wants a node on its own.
    src->next = nullptr;
    DisposeItem(ctx, src);
    DisposeItems(ctx, head);
}

TEST_F(EngineTest, CommandsOfItemCollectsInListOrder) {
    struct Case {
        ItemKind kind;
        std::string commands;  // the dump of the command item, "nil" when none
    };
    // Commands come back wrapped in one item of kind 11, whatever kind of item carried them. The
    // dump gives the command kind, six integers, three reals and three strings.
    const Case cases[] = {
        {ItemKind::TREE, "item 11:<2 120,0,0,0,0,0 0,0,0 '' '' ''>"},
        {ItemKind::PHON, "item 11:<3 90,0,0,0,0,0 0,0,0 '' '' ''>"},
        {ItemKind::SIGSYN, "item 11:<0 0,0,0,0,0,0 0,0,0 'm1' '' ''>"},
        {ItemKind::SCUNITS, "item 11:<4 80,0,0,0,0,0 0,0,0 '' '' ''>"},
        {ItemKind::CMD, "item 11:<15 100,0,0,0,0,0 0,0,0 '' '' ''><0 0,0,0,0,0,0 0,0,0 'here' '' ''>"},
        {ItemKind::CHAR, "nil"},
        {ItemKind::FINISH, "nil"},
    };
    for (const Case& c : cases) {
        Item* item = SampleItem(ctx, c.kind);
        Item* cmds = nullptr;
        CommandsOfItem(ctx, MemKind::dynamic, item, cmds);
        EXPECT_EQ(DumpItem(cmds), c.commands) << static_cast<int32_t>(c.kind);
        DisposeItem(ctx, cmds);
        DisposeItem(ctx, item);
    }
    Item* plain = PhoneItem(ctx, PhoneListBuilder(ctx).Phone(1).Word().Phone(2).Take());
    // Starts out non-null, so the call has to write null itself when phones and boundaries carry
    // no commands.
    Item* cmds = plain;
    CommandsOfItem(ctx, MemKind::dynamic, plain, cmds);
    EXPECT_EQ(cmds, nullptr);
    DisposeItem(ctx, plain);
}

TEST_F(EngineTest, CommandsOfTreeFollowTreeOrder) {
    // Marker b sits on a child of the first node and c on that node's sibling. A parent comes
    // first, then its children, then the next sibling, which gives abc; going level by level would
    // give acb.
    Item* tree = TreeItem(ctx, MakeTree(ctx, {{1, 0, 0, {}, {{CommandKind::MARKER, 0, "a"}},
                                               {{2, 0, 1, {}, {{CommandKind::MARKER, 0, "b"}}, {}}}},
                                              {3, 0, 0, {}, {{CommandKind::MARKER, 0, "c"}}, {}}}));
    Item* cmds = nullptr;
    CommandsOfItem(ctx, MemKind::dynamic, tree, cmds);
    ASSERT_NE(cmds, nullptr);
    std::string order;
    for (const CommandRec* c = cmds->data.commands; c != nullptr; c = c->next) order += c->str;
    EXPECT_EQ(order, "abc");
    DisposeItem(ctx, cmds);
    DisposeItem(ctx, tree);
}

}  // namespace
}  // namespace mirt
