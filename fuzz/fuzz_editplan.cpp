// Arbitrary bytes as a stream of audio-edit commands (any operation, start,
// length, unit rate and value, as markup may give them), arriving sample
// blocks and utterance ends. Each arrival is taken through the plan in
// bounded pieces: the output must match what the taken blocks announce, no
// block may reach beyond the samples taken, and every record must be freed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acoustic/MIRTPostprocEdit.h"
#include "engine/MIRTData.h"
#include "fuzz/ByteReader.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace {

using namespace mirt;
namespace PP = MIRTPostproc;

using Reader = fuzzing::ByteReader;

int64_t produced = 0;

void Count(InstanceContext*, void*, const int16_t*, int32_t n) {
    if (n < 1 || n > PP::kBlockSamples) std::abort();
    produced += n;
}

// Takes blocks for n samples in pieces of at most 4096 output samples, with an overall budget.
void Take(InstanceContext* ctx, PP::EditState* state, int32_t n, bool final) {
    std::vector<int16_t> x(static_cast<std::size_t>(n), 123);
    const PP::SampleSink sink{Count, nullptr};
    int32_t taken = 0;
    for (int64_t budget = 1 << 16; budget > 0;) {
        PP::EditBlock* blocks = nullptr;
        int64_t outLength = 0;
        int32_t inLength = 0;
        if (final) {
            PP::TakeFinalBlocks(ctx, state, 4096, blocks, outLength);
        } else {
            PP::TakeEditBlocks(ctx, state, n - taken, 4096, blocks, outLength, inLength);
        }
        if (outLength > 4096 || inLength < 0 || inLength > n - taken) std::abort();
        produced = 0;
        PP::ApplyEditBlocks(ctx, blocks, x.data() + taken, inLength, sink);
        if (produced != outLength) std::abort();
        PP::FreeEditBlocks(ctx, blocks);
        taken += inLength;
        budget -= outLength;
        if ((outLength == 0 && inLength == 0) || (!final && taken == n)) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::ConsoleCapture console;
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) {
        MIRTData::Init(c);
        MIRTMath::Init(c);
    });
    Reader in{data, size};
    const int32_t rate = 8000 + (in.Byte() % 4) * 8000;
    PP::EditState* state = nullptr;
    PP::NewEditState(ctx, rate, state);
    while (in.More()) {
        const uint8_t what = in.Byte() % 4;
        if (what < 2) {
            MIRTData::CommandRec c{};
            c.kind = MIRTData::CommandKind::AUDIO_EDIT;
            c.val1 = static_cast<int8_t>(in.Byte()) % 12;
            c.val2 = in.Int();
            c.val3 = in.Int();
            c.val4 = in.Byte() % 3 == 0 ? rate : in.Int();
            c.val5 = in.Int() % 300;
            PP::ApplyAudioEditCommand(ctx, state, &c);
        } else if (what == 2) {
            PP::SamplesArrived(ctx, state);
            Take(ctx, state, (in.Byte() << 4 | in.Byte() >> 4) % (PP::kBlockSamples + 1), false);
        } else {
            Take(ctx, state, 0, true);
            PP::DiscardPlan(ctx, state);
        }
    }
    PP::DisposeEditState(ctx, state);
    if (console.Take().find("exceeds block length") != std::string::npos) std::abort();
    m2_defs::DisposeInstance(ctx);
    return 0;
}
