// Arbitrary bytes as utterances through the post-processing stage: the chain's
// settings (rates, channel resampling, echo), then sample blocks of any size,
// markers, other items, audio-edit commands with any values (start and
// length kept below 2^17 so that a run stays short) and utterance ends. After
// every end the grid must be empty with the FINISH released last; released
// blocks hold at most 1024 samples; an utterance without edits keeps its
// sample count (resampled: the resampler's own count for its factors, up to
// the blocks planned from the rounded ratio); every record must be freed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "acoustic/MIRTPostproc.h"
#include "engine/MIRTGridData.h"
#include "fuzz/ByteReader.h"
#include "tests/support/DynamicReserve.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace {

using namespace mirt;
namespace PP = MIRTPostproc;

using Reader = fuzzing::ByteReader;

int64_t g_out = 0;
MIRTData::ItemKind g_lastKind = MIRTData::ItemKind::CHAR;

void Probe(InstanceContext* ctx, ChannelRecord*, MIRTData::Item* item) {
    if (item->kind == MIRTData::ItemKind::DATA && item->data.samples != nullptr) {
        const int32_t n = item->data.samples->count;
        if (n < 0 || n > PP::kBlockSamples) std::abort();
        g_out += n;
    }
    g_lastKind = item->kind;
    MIRTData::DisposeItem(ctx, item);
}

// What the resampler gives for n samples: output j comes once j x down <= up / 2 + (n - 1) x up.
int64_t ResamplerCount(int64_t n, int64_t up, int64_t down) {
    return n <= 0 ? 0 : ((n - 1) * up + up / 2) / down + 1;
}

MIRTData::Item* New(InstanceContext* ctx, MIRTData::ItemKind kind) {
    MIRTData::Item* item = nullptr;
    MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
    item->kind = kind;
    return item;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::ConsoleCapture console;
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { PP::Init(c); });
    // Counts start once the dynamic kind has room for the whole run and the fade tables
    // that edits build once per instance.
    testsupport::ReserveDynamic(ctx);
    int16_t probe = 0;
    MIRTMath::FadeInLog(ctx, &probe, 0, 1, 0, 1, 0);
    const int64_t before = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
    ChannelRecord channel;
    MIRTGrid::Grid* grid = nullptr;
    MIRTGrid::GridLayer* items = nullptr;
    MIRTGrid::GridLayer* commands = nullptr;
    PP::PostprocRecord* rec = nullptr;
    MIRTGrid::NewChannelGrid(ctx, &channel, &MIRTGridData::DisposeData, grid);
    MIRTGrid::NewLayer(ctx, grid, true, items);
    MIRTGrid::NewLayer(ctx, grid, true, commands);
    PP::NewPostprocRecord(ctx, grid, items, commands, &Probe, 14, rec);

    Reader in{data, size};
    constexpr int32_t kRates[] = {8000, 16000, 22050, 24000};
    PP::PostprocSettings& s = rec->settings;
    s.voiceRate = kRates[in.Byte() % 4];
    s.outputRate = kRates[in.Byte() % 4];
    s.channelRate = s.outputRate;
    const uint8_t resamp = in.Byte();
    if (resamp % 3 == 0) {
        s.resampFactor = 50 + resamp % 100;
        s.resampQuality = 1 + resamp % 40;
    }
    const uint8_t echo = in.Byte();
    if (echo % 2 == 0) {
        s.echoDelay = echo % 300;
        s.echoDecay = 1 + echo % 100;
        s.echoPortion = 1 + echo % 100;
    }
    int64_t samplesIn = 0;
    bool edited = false;
    int32_t up = 1, down = 1;  // of the chain's resampler
    // Notes the chain's resampling factors while it is built.
    auto note = [&] {
        if (rec->built) {
            const bool resampling = rec->stageCount > 1 && rec->steps[1].type == PP::StepType::resampling;
            up = resampling ? rec->steps[1].resampler->up : 1;
            down = resampling ? rec->steps[1].resampler->down : 1;
        }
    };
    g_out = 0;
    auto finish = [&] {
        if (samplesIn == 0) up = down = 1;
        PP::PostprocItem(ctx, &channel, rec, New(ctx, MIRTData::ItemKind::FINISH));
        if (g_lastKind != MIRTData::ItemKind::FINISH || MIRTGrid::FirstObject(ctx, grid) != nullptr ||
            grid->first->next != grid->last) {
            std::abort();
        }
        if (!edited) {
            // The stage releases what the resampler gives, up to the blocks it planned.
            const int64_t want =
                std::min(ResamplerCount(samplesIn, up, down), PP::ResampledCount(samplesIn, up, down));
            if (g_out != want) std::abort();
        }
        samplesIn = 0;
        g_out = 0;
        edited = false;
    };
    while (in.More()) {
        const uint8_t what = in.Byte() % 6;
        if (what < 2) {
            MIRTData::Item* item = New(ctx, MIRTData::ItemKind::DATA);
            item->data.samples = MIRTMem::NewRecord<MIRTData::SampledData>(ctx, MIRTMem::MemKind::dynamic);
            const int32_t n = (in.Byte() << 4 | in.Byte() >> 4) % (PP::kBlockSamples + 1);
            item->data.samples->count = static_cast<int16_t>(n);
            for (int32_t i = 0; i < n; ++i) item->data.samples->samples[i] = static_cast<int16_t>(i * 977);
            samplesIn += n;
            PP::PostprocItem(ctx, &channel, rec, item);
            note();
        } else if (what == 2) {
            MIRTData::Item* item = New(ctx, MIRTData::ItemKind::CMD);
            MIRTData::NewCommandRec(ctx, MIRTMem::MemKind::dynamic, item->data.commands);
            MIRTData::CommandRec* c = item->data.commands;
            if (in.Byte() % 2 == 0) {
                c->kind = MIRTData::CommandKind::AUDIO_EDIT;
                c->val1 = static_cast<int8_t>(in.Byte()) % 12;
                c->val2 = in.Int() % (1 << 17);
                c->val3 = in.Int() % (1 << 17);
                c->val4 = in.Byte() % 3 == 0 ? s.voiceRate : 1000 + in.Byte() * 100;
                c->val5 = in.Int() % 300;
                edited = true;
            }
            PP::PostprocItem(ctx, &channel, rec, item);
        } else if (what == 3) {
            MIRTData::Item* item = New(ctx, MIRTData::ItemKind::SIL);
            PP::PostprocItem(ctx, &channel, rec, item);
        } else {
            finish();
        }
    }
    finish();
    PP::DisposePostprocRecord(ctx, rec);
    MIRTGrid::DisposeChannelGrid(ctx, &channel, grid);
    if (MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic) != before) std::abort();
    m2_defs::DisposeInstance(ctx);
    return 0;
}
