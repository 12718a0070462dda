// A post-processing record over a channel grid whose released items land in
// a probe, with builders of the items that come from signal synthesis.
#pragma once

#include <string>
#include <vector>

#include "acoustic/MIRTPostproc.h"
#include "engine/MIRTGridData.h"
#include "runtime/MIRTMem.h"
#include "tests/acoustic/PostprocFixture.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {

// What the probe saw of one released item.
struct Released {
    // Copied from the item by Probe; it decides which of the fields below are filled. The others
    // stay empty or 0.
    MIRTData::ItemKind kind;
    Samples samples;  // DATA
    std::vector<MIRTData::CommandKind> commands;  // CMD
    int32_t capacity = 0;  // DATA: the block's capacity word
};

// Tests build items with Block, Command, Finish and Silence. Feed hands them to PostprocItem, and
// what the record releases arrives in Probe, which notes it in released. Shape, AllSamples and
// SamplesBeforeMarker then read that list, so they show the state after the last Feed.
class PostprocStageTest : public PostprocTest {
protected:
    void SetUp() override {
        PostprocTest::SetUp();
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTPostproc::Init(c); }), 0);
        // The first record sets the dynamic kind up; counts start from there.
        MIRTData::CommandRec* warm = MIRTMem::NewRecord<MIRTData::CommandRec>(ctx, MIRTMem::MemKind::dynamic);
        MIRTMem::FreeRecord(ctx, MIRTMem::MemKind::dynamic, warm);
        // Taken before the grid and the record exist, so the check in TearDown also covers their
        // memory, not just that of the items.
        dynamicBefore = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
        // Set before the record is made, since Probe finds the fixture through this pointer.
        current = this;
        MIRTGrid::NewChannelGrid(ctx, &channel, &MIRTGridData::DisposeData, grid);
        MIRTGrid::NewLayer(ctx, grid, true, itemLayer);
        MIRTGrid::NewLayer(ctx, grid, true, commandLayer);
        MIRTPostproc::NewPostprocRecord(ctx, grid, itemLayer, commandLayer, &Probe, 14, rec);
    }
    void TearDown() override {
        // The record goes before the grid and layers it was built over. The byte count is compared
        // only after both are gone and while ctx is still in use, so an item that was neither
        // released nor freed shows up as a difference.
        MIRTPostproc::DisposePostprocRecord(ctx, rec);
        MIRTGrid::DisposeChannelGrid(ctx, &channel, grid);
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), dynamicBefore);
        current = nullptr;
        PostprocTest::TearDown();
    }

    // Static because the record takes a plain function pointer; the fixture is reached through
    // current. The item ends here: its contents are copied into a Released and then it is disposed
    // of.
    static void Probe(InstanceContext* c, ChannelRecord*, MIRTData::Item* item) {
        Released r{item->kind, {}, {}};
        // A DATA item without a sample block is still recorded, with no samples and capacity 0,
        // and shows as D0 in Shape.
        if (item->kind == MIRTData::ItemKind::DATA && item->data.samples != nullptr) {
            const MIRTData::SampledData* b = item->data.samples;
            r.samples.assign(b->samples, b->samples + b->count);
            r.capacity = b->capacity;
        }
        if (item->kind == MIRTData::ItemKind::CMD) {
            // One CMD item may carry a chain of commands; their kinds are kept in list order in a
            // single Released.
            for (const MIRTData::CommandRec* cmd = item->data.commands; cmd != nullptr; cmd = cmd->next) {
                r.commands.push_back(cmd->kind);
            }
        }
        if (current->keep) current->released.push_back(std::move(r));
        current->releasedSamples += static_cast<int64_t>(r.samples.size());
        // Has to come last, because the copies above read the sample block and the command list
        // that belong to the item.
        MIRTData::DisposeItem(c, item);
    }

    // The caller must not use the item afterwards: it may already have gone through Probe and been
    // freed.
    void Feed(MIRTData::Item* item) { MIRTPostproc::PostprocItem(ctx, &channel, rec, item); }

    void Block(const Samples& s, std::size_t from = 0, std::size_t n = SIZE_MAX) {
        // The default n means all that is left from from on. The subtraction is unsigned, so from
        // must not exceed s.size(). With 250 samples, from 200 and n 100, the block gets min(100,
        // 50) = 50 samples.
        n = std::min(n, s.size() - from);
        MIRTData::Item* item = NewOf(MIRTData::ItemKind::DATA);
        item->data.samples = MIRTMem::NewRecord<MIRTData::SampledData>(ctx, MIRTMem::MemKind::dynamic);
        // The count is a 16-bit word, so n has to stay within int16_t.
        item->data.samples->count = static_cast<int16_t>(n);
        std::copy_n(s.begin() + static_cast<std::ptrdiff_t>(from), n, item->data.samples->samples);
        Feed(item);
    }
    // Blocks of at most blockSize samples carrying all of s.
    void Blocks(const Samples& s, std::size_t blockSize) {
        // The last block may be shorter: 250 samples at blockSize 100 go in as 100, 100 and 50.
        // blockSize must be above 0, or i would not advance.
        for (std::size_t i = 0; i < s.size(); i += blockSize) Block(s, i, blockSize);
    }
    // The same with a marker between each two blocks.
    void BlocksWithMarkers(const Samples& s, std::size_t blockSize) {
        for (std::size_t i = 0; i < s.size(); i += blockSize) {
            // Skipped for the first block, so there is no marker at either end: 250 samples at 100
            // give block, marker, block, marker, block.
            if (i > 0) Marker();
            Block(s, i, blockSize);
        }
    }
    void Command(MIRTData::CommandKind kind, int32_t v1 = 0, int32_t v2 = 0, int32_t v3 = 0, int32_t v4 = 0,
                 int32_t v5 = 0) {
        MIRTData::Item* item = NewOf(MIRTData::ItemKind::CMD);
        // The new record becomes the head of the item's own list, so it is freed along with the
        // item.
        MIRTData::NewCommandRec(ctx, MIRTMem::MemKind::dynamic, item->data.commands);
        MIRTData::CommandRec* c = item->data.commands;
        c->kind = kind;
        c->val1 = v1;
        c->val2 = v2;
        c->val3 = v3;
        c->val4 = v4;
        c->val5 = v5;
        Feed(item);
    }
    // An AUDIO-EDIT command in samples of 16000 Hz.
    void Edit(MIRTData::AudioEditOp op, int32_t start, int32_t length, int32_t value = 0) {
        // The operation travels in val1, start in val2, length in val3, the rate in val4 and value
        // in val5.
        Command(MIRTData::CommandKind::AUDIO_EDIT, static_cast<int32_t>(op), start, length, 16000, value);
    }
    void Marker() { Command(MIRTData::CommandKind::MARKER); }
    void Finish() { Feed(NewOf(MIRTData::ItemKind::FINISH)); }
    void Silence() {
        MIRTData::Item* item = NewOf(MIRTData::ItemKind::SIL);
        item->data.silence = 10;
        Feed(item);
    }

    // Sets nothing but the kind; the caller fills in the data that goes with it before feeding the
    // item.
    MIRTData::Item* NewOf(MIRTData::ItemKind kind) {
        MIRTData::Item* item = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
        item->kind = kind;
        return item;
    }

    // The released items as a text: D<count> for a block, M for a marker command,
    // C<kind> for another command, S for a silence item, F for FINISH.
    std::string Shape() const {
        std::string s;
        for (const Released& r : released) {
            // The blank separates items, not commands: two markers in one item read "MM", in two
            // items "M M".
            if (!s.empty()) s += ' ';
            switch (r.kind) {
                case MIRTData::ItemKind::DATA: s += lingwrite::StrCat({"D", std::to_string(r.samples.size())}); break;
                case MIRTData::ItemKind::CMD:
                    for (MIRTData::CommandKind k : r.commands) {
                        s += k == MIRTData::CommandKind::MARKER ? "M" : lingwrite::StrCat({"C", std::to_string(static_cast<int>(k))});
                    }
                    break;
                case MIRTData::ItemKind::SIL: s += "S"; break;
                case MIRTData::ItemKind::FINISH: s += "F"; break;
                default: s += "?"; break;
            }
        }
        return s;
    }
    // All released samples in order.
    Samples AllSamples() const {
        Samples all;
        for (const Released& r : released) all.insert(all.end(), r.samples.begin(), r.samples.end());
        return all;
    }
    // Samples released before the first marker.
    std::size_t SamplesBeforeMarker() const {
        std::size_t n = 0;
        for (const Released& r : released) {
            // Looks at the first command of an item only. Released items of 100 samples, 50
            // samples, a marker and 30 samples give 150; without a marker the result is the total.
            if (r.kind == MIRTData::ItemKind::CMD && r.commands.front() == MIRTData::CommandKind::MARKER) break;
            n += r.samples.size();
        }
        return n;
    }
    // Axis elements on the grid.
    int32_t AxisLength() const {
        // Walks the live grid, so the number can change with each Feed.
        int32_t n = 0;
        for (const MIRTGrid::GridAxisEle* e = grid->first; e != nullptr; e = e->next) ++n;
        return n;
    }

    // One fixture at a time: set in SetUp, cleared in TearDown, and needed whenever Probe may run.
    static inline PostprocStageTest* current = nullptr;
    ChannelRecord channel;
    MIRTGrid::Grid* grid = nullptr;
    MIRTGrid::GridLayer* itemLayer = nullptr;
    MIRTGrid::GridLayer* commandLayer = nullptr;
    MIRTPostproc::PostprocRecord* rec = nullptr;
    std::vector<Released> released;
    int64_t releasedSamples = 0;
    // When false, Probe still frees the items but adds nothing to released, so Shape and
    // AllSamples do not see them.
    bool keep = true;
    int64_t dynamicBefore = 0;
};

}  // namespace mirt
