// An instance with an overlap-add buffer and element joins over a fake
// corpus, whose output step records the sample stream and the command items
// in order.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "acoustic/MIRTSigSynthJoin.h"
#include "engine/MIRTData.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FakePeriodCorpus.h"

namespace mirt {

using Samples = std::vector<int16_t>;

// One item that left the buffer: a block of n samples, or a command (kind, val1, val2).
struct OutEvent {
    char what;  // 'D' samples, 'C' command
    int32_t n = 0;
    int32_t kind = 0, val1 = 0, val2 = 0;
    bool operator==(const OutEvent&) const = default;
};

inline void PrintTo(const OutEvent& e, std::ostream* os) {
    *os << e.what << "(" << e.n << "," << e.kind << "," << e.val1 << "," << e.val2 << ")";
}

inline OutEvent Block(int32_t n) { return {'D', n}; }
inline OutEvent Cmd(MIRTData::CommandKind kind, int32_t val1 = 0, int32_t val2 = 0) {
    return {'C', 0, static_cast<int32_t>(kind), val1, val2};
}

struct RecordingChannel : ChannelRecord {
    std::vector<OutEvent> events;
    Samples samples;
};

class SigSynthTest : public ::testing::Test {
protected:
    static void Record(InstanceContext* c, ChannelRecord* ch, MIRTData::Item* item) {
        auto* rc = static_cast<RecordingChannel*>(ch);
        if (item->kind == MIRTData::ItemKind::DATA) {
            const MIRTData::SampledData* d = item->data.samples;
            rc->events.push_back(Block(d->count));
            rc->samples.insert(rc->samples.end(), d->samples, d->samples + d->count);
        } else if (item->kind == MIRTData::ItemKind::CMD) {
            for (const MIRTData::CommandRec* cmd = item->data.commands; cmd != nullptr; cmd = cmd->next) {
                rc->events.push_back(Cmd(cmd->kind, cmd->val1, cmd->val2));
            }
        }
        MIRTData::DisposeItem(c, item);
    }

    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ASSERT_NE(ctx, nullptr);
        MIRTData::Init(ctx);
        MIRTMath::Init(ctx);
        // The dynamic kind sets itself up on its first record; counts start after that.
        MIRTData::CommandRec* warm = MIRTMem::NewRecord<MIRTData::CommandRec>(ctx, MIRTMem::MemKind::dynamic);
        MIRTMem::FreeRecord(ctx, MIRTMem::MemKind::dynamic, warm);
        dynamicBefore = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
        MIRTSigSynth::NewOlaBuffer(ctx, s.ola);
        s.ola.sampleRate = 10000;
        s.ola.out.channel = &channel;
        s.ola.out.step = &Record;
        s.ola.out.next = 13;
        s.source = corpus.Source();
    }
    void TearDown() override {
        MIRTSigSynth::ClearSlots(ctx, s);
        MIRTSigSynth::ClearPending(ctx, s);
        MIRTSigSynth::ForwardOutput(ctx, s.ola);
        MIRTSigSynth::DisposeOlaBuffer(ctx, s.ola);
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), dynamicBefore);
        m2_defs::DisposeInstance(ctx);
    }

    void SetTraceLevel(int16_t level) { MIRTData::Switches(ctx).traceLevel = level; }

    // Everything flushed and forwarded.
    const Samples& FlushAll() {
        MIRTSigSynth::FlushAll(ctx, s.ola);
        MIRTSigSynth::ForwardOutput(ctx, s.ola);
        return channel.samples;
    }

    InstanceContext* ctx = nullptr;
    int64_t dynamicBefore = 0;
    RecordingChannel channel;
    testsupport::FakePeriodCorpus corpus;
    MIRTSigSynth::JoinState s;
    platform::ConsoleCapture console;
};

}  // namespace mirt
