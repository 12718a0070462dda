/*
 * Exercises a grid: an axis of ordered elements, numbered layers, and objects that reach from one
 * axis element to a later one on one layer. The fixture makes a new grid for each test, captures
 * trace output and compares dynamic memory before and after, so a record that is not freed fails
 * in TearDown. Early tests check single operations with exact positions and trace texts. Later
 * ones install a counting disposal procedure to follow who frees the data, and a long random run
 * compares the grid with a plain model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "engine/MIRTGrid.h"
#include "engine/MIRTGridData.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModPAL.h"
#include "runtime/platform/Platform.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/ItemBuilders.h"

namespace mirt {
namespace {

using namespace MIRTGrid;
using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::SampledData;

class GridTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTGrid::Init(c); }), 0);
        // The refusal messages that the tests compare are trace output, so tracing has to be on.
        MIRTOS::SetTraceSwitch(ctx, true);
        // Dynamic memory counts the sentinels of every block it adds; give it
        // room for the largest test first, so the counts compare records only.
        std::vector<void*> cells(4000, nullptr);
        // All cells are allocated before the first is freed. Freeing each one at once would reuse
        // the same space, and the memory would never grow to the size needed.
        for (void*& c : cells) {
            MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
            MIRTMem::Allocate(ctx, c, sizeof(GridObj) + sizeof(GridAxisEle));
        }
        for (void*& c : cells) {
            MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
            MIRTMem::Deallocate(ctx, c, sizeof(GridObj) + sizeof(GridAxisEle));
        }
        // Taken after the memory has grown and before the grid exists, so at the end the grid
        // itself must be gone as well.
        baseline = DynamicInUse();
        NewGrid(ctx, &MIRTGridData::DisposeData, grid);
        layer0 = grid->firstLayer;
    }
    void TearDown() override {
        // Some tests dispose the grid themselves, so this call may get a null grid.
        DisposeGrid(ctx, grid);
        EXPECT_EQ(grid, nullptr);
        // Also covers data that a test took out of the grid: whatever it does not free itself
        // shows up as a difference here.
        EXPECT_EQ(DynamicInUse(), baseline);
        EngineTest::TearDown();
    }
    // What was printed since the last call.
    std::string Out() {
        // Text may still be waiting in the console buffer; without the flush it would turn up in a
        // later comparison.
        ModPAL::FlushConsole(ctx);
        return cap.Take();
    }
    // Appends axis elements until the axis has n.
    std::vector<GridAxisEle*> Axis(size_t n) {
        while (Elements().size() < n) InsertAxisEleAfter(ctx, grid, grid->last);
        // A new grid already has one element, so Axis(4) appends three and gives positions 0, 100,
        // 200 and 300.
        return Elements();
    }
    std::vector<GridAxisEle*> Elements() {
        std::vector<GridAxisEle*> v;
        for (GridAxisEle* e = grid->first; e != nullptr; e = Next(ctx, e)) v.push_back(e);
        return v;
    }
    std::vector<int64_t> Positions() {
        std::vector<int64_t> v;
        for (GridAxisEle* e : Elements()) v.push_back(e->position);
        return v;
    }
    GridLayer* AddLayer(bool flag) {
        GridLayer* layer = nullptr;
        NewLayer(ctx, grid, flag, layer);
        return layer;
    }
    // The grid's objects in axis order.
    std::vector<GridObj*> Walk() {
        std::vector<GridObj*> v;
        for (GridObj* o = FirstObject(ctx, grid); o != nullptr; o = NextObject(ctx, o)) v.push_back(o);
        return v;
    }
    GridObj* Make(GridLayer* layer, GridAxisEle* start, GridAxisEle* end) {
        // Stays null when the grid refuses the object, which is how the tests recognise a refusal.
        GridObj* obj = nullptr;
        NewObject(ctx, grid, layer, start, end, obj);
        return obj;
    }

    platform::ConsoleCapture cap;
    int64_t baseline = 0;
    Grid* grid = nullptr;
    GridLayer* layer0 = nullptr;
};

TEST_F(GridTest, NewGridHasOneElementAndLayerZero) {
    ASSERT_EQ(grid->first, grid->last);
    EXPECT_EQ(grid->first->position, 0);
    ASSERT_EQ(grid->firstLayer, grid->lastLayer);
    EXPECT_EQ(layer0->position, 0);
    EXPECT_FALSE(layer0->flag);
    GridAxisEle* p1 = nullptr;
    GridAxisEle* p2 = nullptr;
    GridAxisEle* cur = nullptr;
    // A new layer starts with both of its positions and its cursor on the first axis element.
    GetLayerPositions(ctx, layer0, p1, p2, cur);
    EXPECT_EQ(p1, grid->first);
    EXPECT_EQ(p2, grid->first);
    EXPECT_EQ(cur, grid->first);
    EXPECT_EQ(FirstObject(ctx, grid), nullptr);
}

TEST_F(GridTest, ChannelGridHasLayerZeroAndTwoFlaggedLayers) {
    Grid* channelGrid = nullptr;
    ChannelRecord channel;
    NewChannelGrid(ctx, &channel, &MIRTGridData::DisposeData, channelGrid);
    GridLayer* a = nullptr;
    GridLayer* b = nullptr;
    // NewChannelGrid brings only layer 0; the two flagged layers are added here. Each new layer
    // goes to the end with a number 100 above the one before.
    NewLayer(ctx, channelGrid, true, a);
    NewLayer(ctx, channelGrid, true, b);
    std::vector<std::pair<int64_t, bool>> layers;
    for (GridLayer* l = channelGrid->firstLayer; l != nullptr; l = Next(ctx, l)) layers.emplace_back(l->position, l->flag);
    const std::vector<std::pair<int64_t, bool>> expected = {{0, false}, {100, true}, {200, true}};
    EXPECT_EQ(layers, expected);
    EXPECT_EQ(channelGrid->lastLayer, b);
    EXPECT_EQ(GetLayerCursor(ctx, b), channelGrid->first);
    DisposeChannelGrid(ctx, &channel, channelGrid);
    EXPECT_EQ(channelGrid, nullptr);
}

TEST_F(GridTest, InsertingBetweenTakesOneStepAndRenumbersWhenPositionsMeet) {
    std::vector<GridAxisEle*> e = Axis(4);
    EXPECT_EQ(Positions(), (std::vector<int64_t>{0, 100, 200, 300}));
    GridAxisEle* a = InsertAxisEleAfter(ctx, grid, e[1]);
    EXPECT_EQ(a->position, 101);
    // 101 is already taken by a, so the elements behind the new one move, each to 100 above its
    // predecessor: a to 201, e[2] to 301 and e[3] to 401. The pointers stay valid; only the
    // numbers change.
    GridAxisEle* b = InsertAxisEleAfter(ctx, grid, e[1]);
    EXPECT_EQ(b->position, 101);
    EXPECT_EQ(Positions(), (std::vector<int64_t>{0, 100, 101, 201, 301, 401}));
    EXPECT_EQ(Elements(), (std::vector<GridAxisEle*>{e[0], e[1], b, a, e[2], e[3]}));
    EXPECT_EQ(grid->last, e[3]);
    EXPECT_EQ(e[2]->previous, a);
    GridAxisEle* c = InsertAxisEleAfter(ctx, grid, e[3]);
    EXPECT_EQ(c->position, 501);
    EXPECT_EQ(grid->last, c);
    EXPECT_EQ(Out(), "");
}

TEST_F(GridTest, NilArgumentsDoNothing) {
    GridObj* obj = nullptr;
    // Starts out non-null, so the check below proves that NewLayer clears its result when there is
    // no grid.
    GridLayer* layer = layer0;
    // Of the nil calls in this test, these two insertions are the ones that leave a trace; the
    // rest must stay silent, as the last check shows.
    EXPECT_EQ(InsertAxisEleAfter(ctx, grid, nullptr), nullptr);
    EXPECT_EQ(InsertAxisEleAfter(ctx, nullptr, grid->first), nullptr);
    EXPECT_EQ(Out(),
              "InsertAxisEle: empty grid or prevAxisEle or lastEle\n"
              "InsertAxisEle: empty grid or prevAxisEle or lastEle\n");
    NewLayer(ctx, nullptr, true, layer);
    EXPECT_EQ(layer, nullptr);
    AppendObject(ctx, grid, nullptr, obj);
    EXPECT_EQ(obj, nullptr);
    NewObject(ctx, grid, layer0, nullptr, grid->first, obj);
    EXPECT_EQ(obj, nullptr);
    DisposeObject(ctx, grid, obj);
    RemoveEmptyAxisEles(ctx, nullptr, nullptr);
    EXPECT_EQ(FindObjectInRange(ctx, nullptr, grid->first, nullptr), nullptr);
    EXPECT_EQ(FindLayerObjectFrom(ctx, layer0, nullptr), nullptr);
    EXPECT_EQ(GetObjDataType(ctx, nullptr), GridDataType::none);
    EXPECT_EQ(GetObjStart(ctx, nullptr), nullptr);
    // A null argument gives false, while an element compared with itself gives true.
    EXPECT_FALSE(IsNotAfter(ctx, grid->first, nullptr));
    EXPECT_TRUE(IsNotAfter(ctx, grid->first, grid->first));
    Item dummy{};
    // Points to a real item first, so GetItem has to overwrite it with null.
    Item* item = &dummy;
    GetItem(ctx, nullptr, item);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(Elements().size(), 1u);
    EXPECT_EQ(Out(), "");
}

TEST_F(GridTest, ObjectsOfALayerMayTouchButNotOverlap) {
    std::vector<GridAxisEle*> e = Axis(4);
    // Takes position 1 and does not move the others, which gives a point strictly inside the
    // object from 0 to 100.
    GridAxisEle* mid = InsertAxisEleAfter(ctx, grid, e[0]);  // between 0 and 100: position 1
    GridObj* a = Make(layer0, e[0], e[1]);
    GridObj* b = Make(layer0, e[1], e[2]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Out(), "");
    struct Case {
        const char* what;
        GridAxisEle* start;
        GridAxisEle* end;
        std::string trace;
    };
    // The numbers in a trace are layer, start and end of the refused request, not of the object in
    // its way. For example 0/1/200 is the request from mid to e[2], which cuts into both a and b.
    const Case refused[] = {
        {"across the touching point", mid, e[2], "CreateGridObj: an overlapping object 0/1/200 already exists\n"},
        {"the same start", e[1], e[3], "CreateGridObj: an overlapping object 0/100/300 already exists\n"},
        {"inside an object", e[0], mid, "CreateGridObj: an overlapping object 0/0/1 already exists\n"},
        {"to itself", e[3], e[3], "CreateGridObj: endTime <= startTime in object 0/300/300\n"},
        {"backwards", e[3], e[2], "CreateGridObj: endTime <= startTime in object 0/300/200\n"},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(Make(layer0, c.start, c.end), nullptr) << c.what;
        EXPECT_EQ(Out(), c.trace) << c.what;
        // A refusal also clears lastMade, so it never points to an object from an earlier call.
        EXPECT_EQ(grid->lastMade, nullptr) << c.what;
    }
    // count is the number of objects that end at an element. b starts at e[1] and is not counted
    // there, and the refused requests left nothing behind.
    EXPECT_EQ(e[1]->count, 1);
    EXPECT_EQ(e[2]->count, 1);
    EXPECT_EQ(mid->count, 0);
    // Another layer is free to cover the same stretch.
    GridLayer* other = AddLayer(false);
    GridObj* c = Make(other, mid, e[2]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(grid->lastMade, c);
    EXPECT_EQ(e[2]->count, 2);
    EXPECT_EQ(GetObjLayer(ctx, c), other);
    EXPECT_EQ(GetObjStart(ctx, c), mid);
    EXPECT_EQ(GetObjEnd(ctx, c), e[2]);
    // Made out of order, an object still takes its place in time order.
    GridObj* d = Make(layer0, e[2], e[3]);
    DisposeObject(ctx, grid, a);
    // Disposing a freed the stretch from 0 to 100, so this object fits, and it must be linked in
    // front of b although it was made last.
    GridObj* front = Make(layer0, e[0], mid);
    ASSERT_NE(front, nullptr);
    std::vector<GridObj*> order;
    for (GridObj* o = layer0->firstObject; o != nullptr; o = Next(ctx, o)) order.push_back(o);
    EXPECT_EQ(order, (std::vector<GridObj*>{front, b, d}));
    EXPECT_EQ(b->previous, front);
    EXPECT_EQ(d->previous, b);
    EXPECT_EQ(e[1]->count, 0);
}

TEST_F(GridTest, ObjectsAtOneStartFollowLayerNumbers) {
    GridLayer* l100 = AddLayer(true);
    GridLayer* l200 = AddLayer(false);
    std::vector<GridAxisEle*> e = Axis(4);
    // Made in the order 200, 0, 100 at e0, then one of layer 200 at e1 and one of layer 0 at e3.
    GridObj* at200 = Make(l200, e[0], e[1]);
    GridObj* at0 = Make(layer0, e[0], e[2]);
    GridObj* at100 = Make(l100, e[0], e[3]);
    GridObj* later = Make(l200, e[1], e[2]);
    GridObj* last = nullptr;
    // AppendObject starts the object at the current last element, 300, and adds a new element at
    // 400 for its end.
    AppendObject(ctx, grid, layer0, last);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(GetObjStart(ctx, last), e[3]);
    EXPECT_EQ(grid->last->position, 400);
    // The walk goes by start element first and by layer number within one start, so the order of
    // creation does not show.
    EXPECT_EQ(Walk(), (std::vector<GridObj*>{at0, at100, at200, later, last}));
    std::vector<int64_t> numbers;
    for (GridObj* o = e[0]->firstObject; o != nullptr; o = o->nextAtStart) numbers.push_back(o->layer->position);
    EXPECT_EQ(numbers, (std::vector<int64_t>{0, 100, 200}));
    EXPECT_EQ(at200->prevAtStart, at100);
    // Disposing the middle one relinks both lists.
    DisposeObject(ctx, grid, at100);
    EXPECT_EQ(at100, nullptr);
    EXPECT_EQ(at0->nextAtStart, at200);
    EXPECT_EQ(at200->prevAtStart, at0);
    EXPECT_EQ(l100->firstObject, nullptr);
    // Only at100 ended at this element. The appended object starts there, which does not count.
    EXPECT_EQ(e[3]->count, 0);
}

TEST_F(GridTest, SearchesHonourFlaggedLayers) {
    // An object on a flagged layer is found by searches from other layers as well; one on a plain
    // layer is found only from its own.
    GridLayer* flagged = AddLayer(true);
    GridLayer* plain = AddLayer(false);
    std::vector<GridAxisEle*> e = Axis(5);
    GridObj* foreign = Make(plain, e[0], e[1]);
    GridObj* shared = Make(flagged, e[1], e[2]);
    GridObj* own = Make(layer0, e[2], e[3]);
    GridObj* own2 = Make(layer0, e[3], e[4]);
    ASSERT_NE(own2, nullptr);
    struct Case {
        const char* what;
        GridLayer* layer;
        GridAxisEle* from;
        GridAxisEle* to;
        GridObj* found;
    };
    // The range includes its start and excludes its end. From e[0] to e[1], layer0 finds nothing:
    // foreign lies on another plain layer and shared starts exactly at the excluded end. An end
    // before the start is treated like no end at all.
    const Case cases[] = {
        {"flagged object comes first", layer0, e[0], nullptr, shared},
        {"own object from its start", layer0, e[2], nullptr, own},
        {"end is excluded", layer0, e[2], e[2], nullptr},
        {"range without own or flagged", layer0, e[0], e[1], nullptr},
        {"end before start runs to the end", layer0, e[3], e[1], own2},
        {"plain layer sees its own first", plain, e[0], e[4], foreign},
        {"flagged layer skips other plain layers", flagged, e[0], nullptr, shared},
        {"past the last object", layer0, e[4], nullptr, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(FindObjectInRange(ctx, c.layer, c.from, c.to), c.found) << c.what;
    // This search ignores the flag: it passes over shared, which starts at e[1], and returns the
    // layer's own object.
    EXPECT_EQ(FindLayerObjectFrom(ctx, layer0, e[1]), own);
    EXPECT_EQ(FindLayerObjectFrom(ctx, layer0, e[3]), own2);
    EXPECT_EQ(FindLayerObjectFrom(ctx, flagged, e[2]), nullptr);
    EXPECT_TRUE(IsNotAfter(ctx, e[1], e[3]));
    EXPECT_FALSE(IsNotAfter(ctx, e[3], e[1]));
}

TEST_F(GridTest, SplitMovesTheObjectsThatStartThere) {
    GridLayer* l100 = AddLayer(false);
    std::vector<GridAxisEle*> e = Axis(3);
    GridObj* ending = Make(layer0, e[0], e[1]);
    GridObj* a = Make(layer0, e[1], e[2]);
    GridObj* b = Make(l100, e[1], e[2]);
    GridAxisEle* oldEle = nullptr;
    GridAxisEle* newEle = nullptr;
    // The new element goes directly behind the old one. Objects that start at the old element move
    // to the new one, while objects that end there stay, so ending keeps its end and the count
    // remains 1.
    SplitAxisEle(ctx, grid, e[1], oldEle, newEle);
    ASSERT_NE(newEle, nullptr);
    EXPECT_EQ(oldEle, e[1]);
    EXPECT_EQ(newEle->position, 101);
    EXPECT_EQ(e[1]->firstObject, nullptr);
    EXPECT_EQ(e[1]->count, 1);
    EXPECT_EQ(newEle->firstObject, a);
    EXPECT_EQ(a->nextAtStart, b);
    EXPECT_EQ(GetObjStart(ctx, b), newEle);
    EXPECT_EQ(GetObjEnd(ctx, ending), e[1]);
    // The gap it opened takes an object of its own.
    EXPECT_NE(Make(l100, e[1], newEle), nullptr);
}

TEST_F(GridTest, ClearingTheFrontRemovesOnlyUnusedElements) {
    std::vector<GridAxisEle*> e = Axis(6);
    GridObj* a = Make(layer0, e[1], e[2]);
    GridObj* b = Make(layer0, e[4], e[5]);
    // No object uses e[3]; the cursor alone has to keep it on the axis.
    SetLayerCursor(ctx, layer0, e[3]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    RemoveEmptyAxisEles(ctx, grid, e[0]);
    EXPECT_EQ(Elements().size(), 6u);
    RemoveEmptyAxisEles(ctx, grid, e[4]);
    // Nothing may go: e[1] and e[2] bound a, e[3] carries the cursor, and the end element e[4] is
    // itself outside the range to be cleared.
    EXPECT_EQ(Elements(), (std::vector<GridAxisEle*>{e[0], e[1], e[2], e[3], e[4], e[5]}));
    SetLayerCursor(ctx, layer0, e[5]);
    RemoveEmptyAxisEles(ctx, grid, e[4]);
    EXPECT_EQ(Elements(), (std::vector<GridAxisEle*>{e[0], e[1], e[2], e[4], e[5]}));
    // e[3] is gone and the gap between 200 and 400 stays; removing an element does not by itself
    // renumber the rest.
    EXPECT_EQ(Positions(), (std::vector<int64_t>{0, 100, 200, 400, 500}));
    DisposeObject(ctx, grid, a);
    DisposeObject(ctx, grid, b);
    // With nothing left to keep them, only the first and last stay, at 0 and 100.
    RemoveEmptyAxisEles(ctx, grid, e[5]);
    EXPECT_EQ(Elements(), (std::vector<GridAxisEle*>{e[0], e[5]}));
    EXPECT_EQ(Positions(), (std::vector<int64_t>{0, 100}));
    // Without an end element the last one goes too.
    SetLayerCursor(ctx, layer0, grid->first);
    RemoveEmptyAxisEles(ctx, grid, nullptr);
    EXPECT_EQ(Elements(), (std::vector<GridAxisEle*>{e[0]}));
    EXPECT_EQ(grid->last, e[0]);
    GridObj* c = nullptr;
    // Appending builds on grid->last, so this shows that the last pointer is usable after the old
    // last element was removed.
    AppendObject(ctx, grid, layer0, c);
    EXPECT_NE(c, nullptr);
}

TEST_F(GridTest, PositionsRenumberOnlyAboveTheLimit) {
    std::vector<GridObj*> objs;
    // Object i runs from i * 100 to (i + 1) * 100, so objs[1000] starts at 100000 and the axis
    // ends at 100300.
    for (int i = 0; i < 1003; ++i) {
        GridObj* o = nullptr;
        AppendObject(ctx, grid, layer0, o);
        ASSERT_NE(o, nullptr);
        objs.push_back(o);
    }
    // Clearing up to the element at 100000 leaves the second position there: no renumbering.
    for (size_t i = 0; i < 1000; ++i) DisposeObject(ctx, grid, objs[i]);
    ASSERT_EQ(objs[1000]->start->position, 100000);
    RemoveEmptyAxisEles(ctx, grid, objs[1000]->start);
    EXPECT_EQ(Positions(), (std::vector<int64_t>{0, 100000, 100100, 100200, 100300}));
    DisposeObject(ctx, grid, objs[1000]);
    RemoveEmptyAxisEles(ctx, grid, objs[1001]->start);
    // The second element is now at 100100, above 100000, so the axis is numbered again in steps of
    // 100. The elements are the same ones, as the check on objs[1001] shows.
    EXPECT_EQ(Positions(), (std::vector<int64_t>{0, 100, 200, 300}));
    EXPECT_EQ(GetObjStart(ctx, objs[1001])->position, 100);
}

// What the counting disposal procedure was given: the type, the address and,
// for an item, its silence value (the tests' id of the item).
struct Disposal {
    GridDataType type;
    void* data;
    int32_t id;
};
// The disposal procedure is a plain function and cannot carry a test's own list, so it finds it
// here. A test sets this before the grid can dispose anything and clears it only after the grid is
// gone.
std::vector<Disposal>* gDisposed = nullptr;

void CountingDispose(InstanceContext* ctx, GridDataType type, void*& data) {
    // Read before DisposeData, which frees the item and clears the pointer.
    const int32_t id = type == GridDataType::item ? static_cast<Item*>(data)->data.silence : -1;
    gDisposed->push_back({type, data, id});
    MIRTGridData::DisposeData(ctx, type, data);
}

TEST_F(GridTest, DataIsTypedTakenAndDisposed) {
    std::vector<Disposal> disposed;
    gDisposed = &disposed;
    grid->disposeProc = &CountingDispose;
    GridObj* oItem = nullptr;
    GridObj* oCmd = nullptr;
    GridObj* oSam = nullptr;
    GridObj* oNone = nullptr;
    AppendObject(ctx, grid, layer0, oItem);
    AppendObject(ctx, grid, layer0, oCmd);
    AppendObject(ctx, grid, layer0, oSam);
    AppendObject(ctx, grid, layer0, oNone);
    Item* item = testsupport::SampleItem(ctx, MIRTData::ItemKind::PHON);
    CommandRec* cmd = testsupport::MakeCommands(ctx, {{MIRTData::CommandKind::SPEED, 120}});
    Item* dataItem = testsupport::SampleItem(ctx, MIRTData::ItemKind::DATA);
    SampledData* block = dataItem->data.samples;
    // Detaches the samples, so DisposeItem frees only the item and the block can be handed to the
    // grid.
    dataItem->data.samples = nullptr;
    MIRTData::DisposeItem(ctx, dataItem);
    SetItem(ctx, oItem, item);
    SetCommand(ctx, oCmd, cmd);
    SetSampledData(ctx, oSam, block);
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(GetObjDataType(ctx, oItem), GridDataType::item);
    EXPECT_EQ(GetObjDataType(ctx, oNone), GridDataType::none);

    Item* gotItem = nullptr;
    CommandRec* gotCmd = nullptr;
    SampledData* gotBlock = nullptr;
    GetItem(ctx, oItem, gotItem);
    GetCommand(ctx, oCmd, gotCmd);
    GetSampledData(ctx, oSam, gotBlock);
    EXPECT_EQ(gotItem, item);
    EXPECT_EQ(gotCmd, cmd);
    EXPECT_EQ(gotBlock, block);
    // Getting the wrong type clears the result and writes a trace, so the pointers fetched above
    // must turn null.
    GetItem(ctx, oCmd, gotItem);
    GetCommand(ctx, oSam, gotCmd);
    TakeSampledData(ctx, oItem, gotBlock);
    EXPECT_EQ(gotItem, nullptr);
    EXPECT_EQ(gotCmd, nullptr);
    EXPECT_EQ(gotBlock, nullptr);
    EXPECT_EQ(Out(),
              "grid object is not of type item data\n"
              "grid object is not of type command data\n"
              "grid object is not of type sampled data\n");
    // The failed take has not removed anything: the item still belongs to the object.
    EXPECT_EQ(GetObjDataType(ctx, oItem), GridDataType::item);

    // Taken data is the caller's: disposing the object leaves it alone.
    TakeCommand(ctx, oCmd, gotCmd);
    EXPECT_EQ(gotCmd, cmd);
    EXPECT_EQ(GetObjDataType(ctx, oCmd), GridDataType::none);
    DisposeObject(ctx, grid, oCmd);
    DisposeObject(ctx, grid, oNone);
    // oCmd had lost its command and oNone never held data, so the disposal procedure is not called
    // for either.
    EXPECT_TRUE(disposed.empty());
    // After the take the command belongs to the test; without this line TearDown would find memory
    // still in use.
    MIRTData::DisposeCommandList(ctx, gotCmd);

    DisposeObject(ctx, grid, oSam);
    ASSERT_EQ(disposed.size(), 1u);
    EXPECT_EQ(disposed[0].type, GridDataType::sampledData);
    EXPECT_EQ(disposed[0].data, block);

    // A command list is stored whole, with a trace.
    GridObj* oList = nullptr;
    AppendObject(ctx, grid, layer0, oList);
    CommandRec* list = testsupport::MakeCommands(ctx, {{MIRTData::CommandKind::SPEED, 1}, {MIRTData::CommandKind::PITCH, 2}});
    SetCommand(ctx, oList, list);
    // The trace is a complaint but not a refusal: the list is stored, and the same pointer comes
    // back.
    EXPECT_EQ(Out(), "MIRTGrid.SetCommand: only single commands allowed, no lists\n");
    GetCommand(ctx, oList, gotCmd);
    EXPECT_EQ(gotCmd, list);

    DisposeGrid(ctx, grid);
    // One call for the sampled data above, plus the item and the command list that were still in
    // the grid.
    EXPECT_EQ(disposed.size(), 3u);
    gDisposed = nullptr;
}

// A plain model of a grid: the axis in order, the layers with their flags and
// cursors, and every object with the id of the item it holds (-1: none).
struct Model {
    struct Obj {
        GridObj* obj;
        size_t layer;
        GridAxisEle* start;
        GridAxisEle* end;
        int32_t id;
    };
    std::vector<GridAxisEle*> axis;
    std::vector<GridLayer*> layers;
    std::vector<Obj> objs;

    // The model orders elements by their index in axis and not by position, because the grid may
    // renumber positions at any insertion. An element that is not on the axis gives axis.size().
    size_t Index(const GridAxisEle* e) const {
        for (size_t i = 0; i < axis.size(); ++i) {
            if (axis[i] == e) return i;
        }
        return axis.size();
    }
    bool Accepts(size_t layer, size_t s, size_t e) const {
        if (s >= e) return false;
        for (const Obj& o : objs) {
            // Two stretches overlap when each starts before the other ends. With an object from 1
            // to 2, a request from 2 to 3 passes, since 2 < 2 is false, while one from 1 to 3 is
            // refused.
            if (o.layer == layer && Index(o.start) < e && s < Index(o.end)) return false;
        }
        return true;
    }
    // Objects in axis order: by start, then by layer number.
    std::vector<GridObj*> Order() const {
        std::vector<const Obj*> v;
        for (const Obj& o : objs) v.push_back(&o);
        // No two objects compare equal, because one layer cannot hold two objects with the same
        // start; the result is therefore unique. The layer index gives the same order as the layer
        // number, as layers are only appended.
        std::sort(v.begin(), v.end(), [&](const Obj* a, const Obj* b) {
            const size_t sa = Index(a->start);
            const size_t sb = Index(b->start);
            return sa != sb ? sa < sb : a->layer < b->layer;
        });
        std::vector<GridObj*> out;
        for (const Obj* o : v) out.push_back(o->obj);
        return out;
    }
    GridObj* Find(size_t layer, size_t from, size_t to) const {
        // Mirrors the range rule of FindObjectInRange: an equal end gives an empty range and a
        // smaller one runs to the end of the axis. A null end is passed as axis.size(), which is
        // greater than any from.
        const size_t end = to > from ? to : (to == from ? from : axis.size());
        for (GridObj* o : Order()) {
            const size_t s = Index(o->start);
            if (s >= from && s < end && (o->layer == layers[layer] || o->layer->flag)) return o;
        }
        return nullptr;
    }
    // An element has to stay while an object starts or ends at it or a layer refers to it by its
    // cursor or either of its two positions.
    bool Used(const GridAxisEle* e) const {
        for (const Obj& o : objs) {
            if (o.start == e || o.end == e) return true;
        }
        for (const GridLayer* l : layers) {
            if (l->cursor == e || l->pos1 == e || l->pos2 == e) return true;
        }
        return false;
    }
};

// Applies each random operation to the grid and to the model and then compares the two. The seed
// is fixed, so a failing step number can be reproduced.
TEST_F(GridTest, RandomOperationsAgreeWithAPlainModel) {
    std::vector<Disposal> disposed;
    gDisposed = &disposed;
    grid->disposeProc = &CountingDispose;
    std::mt19937 rng(20261226);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    Model m;
    m.axis = Elements();
    m.layers.push_back(layer0);
    for (bool flag : {true, false}) m.layers.push_back(AddLayer(flag));
    std::vector<Item*> taken;
    int32_t nextId = 0;
    int32_t dataObjects = 0;
    for (int step = 0; step < 4000; ++step) {
        const size_t op = pick(10);
        // With fewer than three elements there is little room for objects, so an insertion is
        // forced whatever op is.
        if (op < 2 || m.axis.size() < 3) {  // insert an element
            const size_t i = pick(m.axis.size());
            GridAxisEle* e = InsertAxisEleAfter(ctx, grid, m.axis[i]);
            m.axis.insert(m.axis.begin() + static_cast<std::ptrdiff_t>(i) + 1, e);
        } else if (op < 5) {  // make an object, often with an item in it
            const size_t l = pick(m.layers.size());
            size_t s = pick(m.axis.size());
            size_t e = pick(m.axis.size());
            GridObj* obj = nullptr;
            const bool appended = op == 4;
            if (appended) {
                // The appended object runs from the old last element to the new one. With five
                // elements s is 4 and e is 5, and the model's axis must have grown before Accepts
                // looks at them.
                s = m.axis.size() - 1;
                AppendObject(ctx, grid, m.layers[l], obj);
                m.axis.push_back(grid->last);
                e = s + 1;
            } else {
                NewObject(ctx, grid, m.layers[l], m.axis[s], m.axis[e], obj);
            }
            // Asked before the object enters the model; otherwise it would overlap with itself.
            const bool accept = m.Accepts(l, s, e);
            ASSERT_EQ(obj != nullptr, accept) << "step " << step;
            // Throws away the traces of refused requests, which this test does not compare.
            Out();
            if (obj == nullptr) continue;
            int32_t id = -1;
            // About two objects in three get an item, so disposing and taking also meet objects
            // without data.
            if (pick(3) != 0) {
                id = nextId++;
                Item* item = nullptr;
                MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
                item->kind = MIRTData::ItemKind::SIL;
                item->data.silence = id;
                SetItem(ctx, obj, item);
                ++dataObjects;
            }
            m.objs.push_back({obj, l, m.axis[s], m.axis[e], id});
        } else if (op == 5 && !m.objs.empty()) {  // dispose
            const size_t i = pick(m.objs.size());
            const size_t before = disposed.size();
            DisposeObject(ctx, grid, m.objs[i].obj);
            // Data must be disposed exactly once with its object, and an object without data must
            // not cause a call.
            ASSERT_EQ(disposed.size() - before, m.objs[i].id >= 0 ? 1u : 0u);
            if (m.objs[i].id >= 0) --dataObjects;
            m.objs.erase(m.objs.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (op == 6 && !m.objs.empty()) {  // take
            // A reference, so that setting the id to -1 below changes the model's own record.
            Model::Obj& o = m.objs[pick(m.objs.size())];
            Item* item = nullptr;
            TakeItem(ctx, o.obj, item);
            Out();
            ASSERT_EQ(item != nullptr, o.id >= 0);
            if (item == nullptr) continue;
            EXPECT_EQ(item->data.silence, o.id);
            taken.push_back(item);
            o.id = -1;
            --dataObjects;
        } else if (op == 7) {  // search
            const size_t l = pick(m.layers.size());
            const size_t from = pick(m.axis.size());
            // One value more than there are elements; the extra one stands for a null end.
            const size_t to = pick(m.axis.size() + 1);
            GridAxisEle* toEle = to < m.axis.size() ? m.axis[to] : nullptr;
            ASSERT_EQ(FindObjectInRange(ctx, m.layers[l], m.axis[from], toEle), m.Find(l, from, to))
                << "step " << step;
        } else if (op == 8) {  // move a cursor
            SetLayerCursor(ctx, m.layers[pick(m.layers.size())], m.axis[pick(m.axis.size())]);
        } else {  // clear the front
            const size_t upto = pick(m.axis.size() + 1);
            RemoveEmptyAxisEles(ctx, grid, upto < m.axis.size() ? m.axis[upto] : nullptr);
            // The first element always stays. Behind it, those before upto go unless they are in
            // use, and with upto equal to the size this covers the whole axis.
            std::vector<GridAxisEle*> kept = {m.axis[0]};
            for (size_t i = 1; i < m.axis.size(); ++i) {
                if (i >= upto || m.Used(m.axis[i])) kept.push_back(m.axis[i]);
            }
            m.axis = kept;
        }
        ASSERT_EQ(Elements(), m.axis) << "step " << step;
        ASSERT_EQ(grid->last, m.axis.back());
        // Positions must keep rising strictly, however often insertions or clearing have
        // renumbered them.
        for (size_t i = 1; i < m.axis.size(); ++i) ASSERT_LT(m.axis[i - 1]->position, m.axis[i]->position);
        ASSERT_EQ(Walk(), m.Order()) << "step " << step;
        // Counting the ends compares each element with each object, so it is done only every 50
        // steps.
        if (step % 50 == 0) {
            for (GridAxisEle* e : m.axis) {
                int32_t ending = 0;
                for (const Model::Obj& o : m.objs) ending += o.end == e ? 1 : 0;
                ASSERT_EQ(e->count, ending);
            }
        }
    }
    // Guards against a run that ended nearly empty, in which the checks below would prove little.
    EXPECT_GT(m.objs.size(), 10u);
    EXPECT_EQ(m.axis[0]->position, 0);
    std::vector<int32_t> held;
    for (const Model::Obj& o : m.objs) {
        if (o.id >= 0) held.push_back(o.id);
    }
    const size_t before = disposed.size();
    DisposeGrid(ctx, grid);
    std::vector<int32_t> freed;
    for (size_t i = before; i < disposed.size(); ++i) freed.push_back(disposed[i].id);
    // The order in which the grid frees its data is not part of the comparison, so both lists are
    // sorted.
    std::sort(held.begin(), held.end());
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(freed, held);
    EXPECT_EQ(static_cast<int32_t>(freed.size()), dataObjects);
    // The grid gave these items up, so the test has to free them before TearDown compares the
    // memory.
    for (Item*& item : taken) MIRTData::DisposeItem(ctx, item);
    gDisposed = nullptr;
}

TEST_F(GridTest, DisposeDataFreesEachKind) {
    const int64_t before = DynamicInUse();
    void* data = testsupport::SampleItem(ctx, MIRTData::ItemKind::TREE);
    MIRTGridData::DisposeData(ctx, GridDataType::item, data);
    EXPECT_EQ(data, nullptr);
    // Two linked commands, one with a text, so the whole list has to be freed and not just its
    // head.
    data = testsupport::MakeCommands(ctx, {{MIRTData::CommandKind::MARKER, 3, "m"}, {MIRTData::CommandKind::SIL, 5}});
    MIRTGridData::DisposeData(ctx, GridDataType::command, data);
    Item* dataItem = testsupport::SampleItem(ctx, MIRTData::ItemKind::DATA);
    data = dataItem->data.samples;
    dataItem->data.samples = nullptr;
    MIRTData::DisposeItem(ctx, dataItem);
    MIRTGridData::DisposeData(ctx, GridDataType::sampledData, data);
    // The type none has nothing to free and must leave the memory count as it is.
    MIRTGridData::DisposeData(ctx, GridDataType::none, data);
    EXPECT_EQ(DynamicInUse(), before);
}

}  // namespace
}  // namespace mirt
