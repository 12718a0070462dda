/*
 * Tests the dynamic array, which keeps its elements in 512-element blocks below three levels of
 * index nodes. Strings go in through StoreString, which reports a start position, and are read
 * back, compared or printed by that position. Other tests build nodes and blocks by hand to reach
 * other element kinds and a nearly full index. Memory counts around a disposal show that nodes and
 * blocks are returned.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/MIRTDynArr.h"
#include "runtime/MIRTMem.h"
#include "runtime/ModPAL.h"
#include "runtime/platform/Platform.h"

namespace mirt {
namespace {

using MIRTDynArr::DynArr;
using MIRTDynArr::DynArrNode;
using MIRTMem::MemKind;
namespace Def = MIRTDynArrDef;

class DynArrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        MIRTDynArr::Init(ctx);
        MIRTDynArr::NewDynArr(ctx, MemKind::dynamic, arr);
    }
    void TearDown() override {
        // Goes before the instance, which the disposal still needs.
        if (arr != nullptr) MIRTDynArr::DisposeDynArr(ctx, arr);
        m2_defs::DisposeInstance(ctx);
    }

    int32_t Store(std::string_view s) {
        // Starts at -1, which is no valid position, so a call that leaves pos unset shows up.
        int32_t pos = -1;
        MIRTDynArr::StoreString(ctx, arr, s, pos);
        return pos;
    }
    std::string Recall(int32_t pos, int32_t cap = 600) {
        // The '#' filling shows which bytes stay unwritten. The result has cap characters, so
        // callers use c_str() to compare just up to the terminator.
        std::string out(static_cast<std::size_t>(cap), '#');
        MIRTDynArr::RecallString(ctx, arr, pos, out.data(), cap);
        return out;
    }
    // Nodes and blocks in working memory laid out as the lingware reader lays them.
    DynArrNode* Node(int32_t kind, int16_t count, void* child) {
        DynArrNode* n = nullptr;
        MIRTMem::Select(ctx, MemKind::working);
        MIRTMem::Allocate(ctx, n, sizeof(DynArrNode));
        n->count = count;
        n->nodeKind = kind;
        for (auto& c : n->children) c = child;
        return n;
    }
    void* Block(int32_t kind) {
        void* b = nullptr;
        MIRTMem::Select(ctx, MemKind::working);
        MIRTMem::Allocate(ctx, b, static_cast<std::size_t>(Def::BlockBytes(kind)));
        // Elements a test does not set must read as 0.
        std::memset(b, 0, static_cast<std::size_t>(Def::BlockBytes(kind)));
        return b;
    }

    platform::ConsoleCapture console;
    InstanceContext* ctx = nullptr;
    DynArr* arr = nullptr;
};

TEST_F(DynArrTest, StringsAreStoredOneAfterAnother) {
    EXPECT_EQ(Store("ab"), 0);
    // "ab" and its zero take positions 0 to 2. Length counts the terminators as well, hence 3 + 2
    // = 5 below.
    EXPECT_EQ(Store("c"), 3);
    EXPECT_EQ(MIRTDynArr::Length(ctx, arr), 5);
    EXPECT_STREQ(Recall(3).c_str(), "c");
    EXPECT_STREQ(Recall(0).c_str(), "ab");
    EXPECT_EQ(Store(""), 5);  // only the terminator
    EXPECT_EQ(MIRTDynArr::Length(ctx, arr), 6);
    EXPECT_STREQ(Recall(5).c_str(), "");
    EXPECT_EQ(Store(std::string_view("de\0fg", 5)), 6);  // the text ends at its first zero
    EXPECT_EQ(MIRTDynArr::Length(ctx, arr), 9);
    EXPECT_EQ(console.Take(), "");
}

TEST_F(DynArrTest, StringsRunAcrossBlockBorders) {
    Store(std::string(509, 'x'));  // positions 0 .. 509
    // "he" fills positions 510 and 511, the last of the first block; "llo" and the zero go into
    // the second.
    EXPECT_EQ(Store("hello"), 510);
    EXPECT_STREQ(Recall(510).c_str(), "hello");
    EXPECT_TRUE(MIRTDynArr::StringEqual(ctx, arr, 510, "hello"));
    EXPECT_FALSE(MIRTDynArr::StringEqual(ctx, arr, 510, "hell"));
    EXPECT_FALSE(MIRTDynArr::StringEqual(ctx, arr, 510, "helloo"));
    EXPECT_EQ(arr->root->count, 1);
    EXPECT_EQ(static_cast<DynArrNode*>(arr->root->children[0])->count, 1);
    // Root and middle node have one child each; the bottom node has two, since 516 elements need a
    // second 512-element block.
    EXPECT_EQ(static_cast<DynArrNode*>(static_cast<DynArrNode*>(arr->root->children[0])->children[0])->count, 2);
    console.Take();
    MIRTDynArr::WriteString(ctx, arr, 510);
    ModPAL::FlushConsole(ctx);  // console output without a line end waits in the buffer
    EXPECT_EQ(console.Take(), "hello");

    // A long string spans many blocks and still reads back whole.
    const std::string longText(3000, 'q');
    // Begins at 516 and takes 3002 elements, so it ends at 3517, in the seventh block.
    const int32_t pos = Store(longText + "z");
    EXPECT_EQ(Recall(pos, 4000).c_str(), longText + "z");
    EXPECT_TRUE(MIRTDynArr::StringEqual(ctx, arr, pos, longText + "z"));
}

TEST_F(DynArrTest, StringEqualStopsAtZeroOrEnd) {
    const int32_t pos = Store("abc");
    Store("abd");
    struct Case {
        std::string_view text;
        bool equal;
    };
    for (const Case& c : {Case{"ab", false}, Case{"abc", true}, Case{"abcd", false}, Case{{"abc\0zz", 6}, true},
                          Case{"", false}, Case{"abd", false}}) {
        EXPECT_EQ(MIRTDynArr::StringEqual(ctx, arr, pos, c.text), c.equal) << c.text;
    }
    const char bounded[3] = {'a', 'b', 'c'};  // capacity 3, no terminator
    EXPECT_TRUE(MIRTDynArr::StringEqual(ctx, arr, pos, View(bounded, 3)));
    EXPECT_FALSE(MIRTDynArr::StringEqual(ctx, arr, 99, "abc"));
}

TEST_F(DynArrTest, RecallReportsMisuseOnTheConsole) {
    Store("0123456789");
    // Six digits are left over, which brings the message; the four that fit are still delivered.
    EXPECT_EQ(Recall(0, 4), "0123");
    EXPECT_EQ(console.Take(), "*** MIRTDynArr.RecallString: output array too small\n");
    EXPECT_EQ(Recall(0, 10), "0123456789");  // fits exactly: no terminator, no message
    EXPECT_EQ(console.Take(), "");
    MIRTDynArr::RecallString(ctx, arr, 0, nullptr, 0);
    EXPECT_EQ(console.Take(), "*** MIRTDynArr.RecallString: output array too small\n");

    // Ten digits and a zero make positions 0 to 10 valid; 11 is the first one past them. A bad
    // position still writes a zero at the front, so the caller gets an empty text.
    for (int32_t pos : {11, 12, -1}) {
        EXPECT_EQ(Recall(pos, 5), std::string("\0####", 5)) << pos;
        EXPECT_EQ(console.Take(), "*** error in dynamic array reading position: start " + std::to_string(pos) +
                                      ", length 1, actual data length: 11\n");
    }
}

TEST_F(DynArrTest, AppendingPastTheLargestArrayHalts) {
    // Every child of every level is the same node, so the index is full without
    // allocating 2^27 elements.
    void* block = Block(Def::kElemChar);
    DynArrNode* level0 = Node(Def::kElemChar, Def::kNodeChildren, block);
    DynArrNode* level1 = Node(Def::kInnerNode, Def::kNodeChildren, level0);
    DynArr full{MemKind::working, Def::kElemChar, Def::kMaxElems - 3, Node(Def::kInnerNode, Def::kNodeChildren, level1)};
    ASSERT_EQ(Def::kMaxElems, 134217728);

    int32_t pos = 0;
    // "a" and its zero take the next two positions, which leaves one free.
    MIRTDynArr::StoreString(ctx, &full, "a", pos);
    EXPECT_EQ(pos, Def::kMaxElems - 3);
    // Halt needs the frame of an export, or it would end the process. The "b" fills the last
    // position and "c" overflows, so the length has reached kMaxElems when the array halts.
    int32_t status = m2_defs::RunExport(ctx, "Test", [&](InstanceContext* c) {
        MIRTDynArr::StoreString(c, &full, "bc", pos);
    });
    EXPECT_EQ(status, -9999);
    EXPECT_EQ(full.length, Def::kMaxElems);
    EXPECT_EQ(std::string(m2_defs::Runtime(ctx).error.message), "overflow of dynamic array");
}

TEST_F(DynArrTest, TypedElementsReadAndWriteInTheirBlocks) {
    struct Case {
        int32_t kind;
        int32_t length;
    };
    for (const Case& c : {Case{Def::kElemShort, 700}, Case{Def::kElemInt, 700}}) {
        // Two blocks give 1024 places, but the data ends at 700, so a read can pass the data and
        // still hit a block.
        void* blocks[2] = {Block(c.kind), Block(c.kind)};
        DynArrNode* level0 = Node(c.kind, 2, nullptr);
        level0->children[0] = blocks[0];
        level0->children[1] = blocks[1];
        DynArr typed{MemKind::working, c.kind, c.length, Node(0, 1, Node(0, 1, level0))};
        if (c.kind == Def::kElemShort) {
            static_cast<int16_t*>(blocks[0])[511] = -7;
            static_cast<int16_t*>(blocks[1])[0] = 300;
            EXPECT_EQ(MIRTDynArr::GetShort(ctx, &typed, 512), 300);
            int16_t out[4] = {1, 1, 1, 1};
            // Reads 511 from the first block and 512 from the second in one call. out[3] keeps its
            // 1 because three elements were asked for.
            MIRTDynArr::GetShorts(ctx, &typed, 510, 3, out, 4);
            EXPECT_EQ(out[0], 0);
            EXPECT_EQ(out[1], -7);
            EXPECT_EQ(out[2], 300);
            EXPECT_EQ(out[3], 1);
            EXPECT_EQ(console.Take(), "");
            // Past the data: the message, then zeros where no block holds the elements.
            MIRTDynArr::GetShorts(ctx, &typed, 1023, 3, out, 4);
            EXPECT_EQ(console.Take(),
                      "*** error in dynamic array reading position: start 1023, length 3, actual data length: 700\n");
            // Position 1023 is the last place of the second block and was zeroed; 1024 and 1025
            // have no block. The old -7 in out[1] is overwritten.
            EXPECT_EQ(out[0], 0);
            EXPECT_EQ(out[1], 0);
        } else {
            MIRTDynArr::PutInt(ctx, &typed, 600, -123456789);
            MIRTDynArr::PutInt(ctx, &typed, 5000, 1);  // no block: nothing is written
            EXPECT_EQ(MIRTDynArr::GetInt(ctx, &typed, 600), -123456789);
            // Position 600 is place 88 of the second block.
            EXPECT_EQ(static_cast<int32_t*>(blocks[1])[600 - 512], -123456789);
            EXPECT_EQ(MIRTDynArr::GetInt(ctx, &typed, 5000), 0);
            EXPECT_EQ(MIRTDynArr::GetShort(ctx, &typed, 600), 0);  // not an array of 16-bit elements
        }
    }
}

TEST_F(DynArrTest, DisposalReturnsEveryCell) {
    // Includes arr from SetUp, which stays allocated through both counts.
    const int64_t before = MIRTMem::BytesInUse(ctx, MemKind::dynamic);
    DynArr* big = nullptr;
    MIRTDynArr::NewDynArr(ctx, MemKind::dynamic, big);
    for (int i = 0; i < 100; ++i) {
        int32_t pos = 0;
        // Each string takes 401 one-byte elements with its zero, so 100 of them need 40100 bytes
        // before the nodes are counted.
        MIRTDynArr::StoreString(ctx, big, std::string(400, 'a' + i % 26), pos);
    }
    EXPECT_GT(MIRTMem::BytesInUse(ctx, MemKind::dynamic), before + 40000);
    MIRTDynArr::DisposeDynArr(ctx, big);
    EXPECT_EQ(big, nullptr);
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MemKind::dynamic), before);
}

// A global because the dispose procedure below is a lambda without captures.
int g_disposed = 0;

TEST_F(DynArrTest, PointerElementsGoToTheDisposeProcedure) {
    EXPECT_EQ(Def::BlockBytes(Def::kElemPointer), 512 * static_cast<int32_t>(sizeof(void*)));
    void* block = nullptr;
    MIRTMem::Select(ctx, MemKind::dynamic);
    MIRTMem::Allocate(ctx, block, static_cast<std::size_t>(Def::BlockBytes(Def::kElemPointer)));
    std::memset(block, 0, static_cast<std::size_t>(Def::BlockBytes(Def::kElemPointer)));
    int targets[2];
    static_cast<void**>(block)[0] = &targets[0];
    // The first and last places of the block are set and the 510 between stay null; the count of 2
    // shows that null elements are skipped.
    static_cast<void**>(block)[511] = &targets[1];
    DynArrNode* node = nullptr;
    MIRTMem::Select(ctx, MemKind::dynamic);
    MIRTMem::Allocate(ctx, node, sizeof(DynArrNode));
    node->count = 1;
    node->nodeKind = Def::kElemPointer;
    node->children[0] = block;

    const int64_t used = MIRTMem::BytesInUse(ctx, MemKind::dynamic);
    g_disposed = 0;
    MIRTDynArr::DisposeNode(ctx, MemKind::dynamic, node, [](InstanceContext*, void*& e) {
        ++g_disposed;
        e = nullptr;
    });
    EXPECT_EQ(g_disposed, 2);
    EXPECT_EQ(node, nullptr);
    // The drop exceeds one block because the node's own memory is returned too.
    EXPECT_LT(MIRTMem::BytesInUse(ctx, MemKind::dynamic), used - Def::BlockBytes(Def::kElemPointer));
}

TEST_F(DynArrTest, PointerArraysAppendAndOverwrite) {
    DynArr* ptrs = nullptr;
    MIRTDynArr::NewPointerArr(ctx, MemKind::dynamic, ptrs);
    int targets[600];
    // Writing at the index equal to the length appends; index 512 starts the second block.
    for (int i = 0; i < 600; ++i) MIRTDynArr::PutPointer(ctx, ptrs, i, &targets[i]);  // crosses a block
    EXPECT_EQ(MIRTDynArr::Length(ctx, ptrs), 600);
    MIRTDynArr::PutPointer(ctx, ptrs, 3, nullptr);
    MIRTDynArr::PutPointer(ctx, ptrs, 700, &targets[0]);  // beyond the end: nothing written
    EXPECT_EQ(MIRTDynArr::Length(ctx, ptrs), 600);
    EXPECT_EQ(MIRTDynArr::GetPointer(ctx, ptrs, 599), &targets[599]);
    EXPECT_EQ(MIRTDynArr::GetPointer(ctx, ptrs, 3), nullptr);
    EXPECT_EQ(MIRTDynArr::GetPointer(ctx, ptrs, 5000), nullptr);
    EXPECT_EQ(MIRTDynArr::GetPointer(ctx, arr, 0), nullptr);  // a character array holds no pointers
    // Index 0 equals this array's length and would append if the kind matched; the length stays 0.
    MIRTDynArr::PutPointer(ctx, arr, 0, &targets[0]);
    EXPECT_EQ(MIRTDynArr::Length(ctx, arr), 0);
    MIRTDynArr::DisposeDynArr(ctx, ptrs);
}

}  // namespace
}  // namespace mirt
