// Arbitrary bytes as a fake corpus (unit period lengths and voicing) and a
// run of unit, silence and phone elements with any durations, F0 targets,
// modes, parts, overlaps, volumes, selectors and channel signal settings:
// joining them into the overlap-add buffer must stay within every table and
// leave nothing behind after the final flush.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "acoustic/MIRTSigSynthJoin.h"
#include "engine/MIRTData.h"
#include "runtime/MIRTMath.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FuzzBytes.h"
#include "tests/support/FakePeriodCorpus.h"

namespace {

using namespace mirt;
namespace SS = MIRTSigSynth;
using testsupport::FakePeriodCorpus;

using Bytes = testsupport::FuzzBytes;

// End of the output chain, and owner of each item it gets. The kind is tested first because
// data.samples applies only to DATA items; a block over kBlockSize stops the run.
void Drop(InstanceContext* ctx, ChannelRecord*, MIRTData::Item* item) {
    if (item->kind == MIRTData::ItemKind::DATA && item->data.samples->count > SS::kBlockSize) std::abort();
    MIRTData::DisposeItem(ctx, item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::ConsoleCapture console;
    Bytes in(data, size);
    FakePeriodCorpus corpus(static_cast<int16_t>(in.U8() * 3));
    std::vector<SS::UnitHandle> units;
    for (int32_t u = in.U8() % 6 + 1; u > 0; --u) {
        std::vector<FakePeriodCorpus::Period> periods;
        // The sum of two bytes allows 0 to 510 periods, so a unit may be empty.
        for (int32_t n = in.U8() + in.U8(); n > 0; --n) {
            const uint8_t b = in.U8();
            // The low seven bits give the length in steps of 5 and a set top bit clears the flag:
            // 0x83 gives 15 and false.
            periods.push_back({static_cast<int16_t>((b & 0x7F) * 5), (b & 0x80) == 0});
        }
        units.push_back(corpus.AddUnit(periods, in.U8() % 8));
    }

    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTData::Init(ctx);
    MIRTMath::Init(ctx);
    MIRTData::Switches(ctx).traceLevel = static_cast<int16_t>(in.U8() % 4);
    ChannelRecord channel;
    auto* s = new SS::JoinState;
    SS::NewOlaBuffer(ctx, s->ola);
    // The mask turns negative values into large positive ones, so the rate is 0 to 65535.
    s->ola.sampleRate = in.I16() & 0xFFFF;
    s->ola.out = {&channel, &Drop, 13, nullptr, nullptr};
    s->source = corpus.Source();
    s->settings.sigSpeed = in.I16();
    s->settings.pitchMult = in.I16();
    s->settings.pitchAdd = in.I16();
    s->settings.jitterOn = in.U8() & 1;
    s->selector = in.U8() % 3;
    // Uses the low three bits; numbers beyond the unit count give an empty handle. With three
    // units, 10 selects units[2] and 5 selects none.
    auto unit = [&](uint8_t b) { return b % 8 < units.size() ? units[b % 8] : SS::UnitHandle{}; };
    for (int32_t steps = 0; in.More() && steps < 64; ++steps) {
        const uint8_t op = in.U8() % 3;
        if (op == 0) {
            SS::UnitRequest r;
            r.unit = unit(in.U8());
            // The main unit must exist, while left and right may be empty. Skipping here leaves
            // the remaining bytes to the next step.
            if (!SS::HasUnit(r.unit)) continue;
            r.left = unit(in.U8());
            r.right = unit(in.U8());
            r.part = in.U8() % 4;
            r.durationMs = in.I32();
            r.f0Start = in.I32();
            r.f0End = in.I32();
            r.volume = in.I16();
            r.leftMs = in.I16();
            r.offsetMs = in.I16();
            r.rightMs = in.I16();
            r.mode = in.U8() % 5;
            r.selector = in.U8() % 3;
            SS::SynthesizeUnit(ctx, *s, r);
        } else if (op == 1) {
            // The remainder keeps its sign, so durations run from -1000 to 1000.
            SS::SynthesizeSilencePart(ctx, *s, in.I16() % 1001);
        } else {
            // Only stores the phone: nothing is joined in this step, and a second phone in a row
            // overwrites the first.
            s->pendingPhone = static_cast<int16_t>(in.I16());
            s->pendingPhoneMs = in.I32();
        }
    }
    // The order matters: open elements are finished into the buffer, the buffer is flushed, then
    // the output is forwarded to Drop. Only after that must no marks remain.
    SS::FinishElements(ctx, *s);
    SS::FlushAll(ctx, s->ola);
    SS::ForwardOutput(ctx, s->ola);
    if (s->ola.markCount != 0) std::abort();
    // Pending data and the buffer belong to the join state, so both are released before it is
    // deleted.
    SS::ClearPending(ctx, *s);
    SS::DisposeOlaBuffer(ctx, s->ola);
    delete s;
    m2_defs::DisposeInstance(ctx);
    return 0;
}
