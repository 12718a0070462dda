// The channel's sample procedure on a generic mu-law channel: blocks of 2500
// samples converted in place in the channel's 1024-cell buffer and handed to a
// host procedure, against the bare conversion of the same samples into a
// caller's buffer (what the host would do itself). Goal: the channel adds no
// more than the conversion costs. Reports samples per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/MIRTApplic.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "lingware/MIRTSysConf.h"
#include "runtime/SDConv.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/ExportBuilder.h"

namespace {

using namespace mirt;
using namespace mirt::MIRTApplic;

constexpr int32_t kBlock = 2500;

int64_t sink = 0;

std::vector<int16_t> Signal() {
    std::vector<int16_t> v(kBlock);
    for (int32_t i = 0; i < kBlock; ++i) v[i] = static_cast<int16_t>((i * 7919) % 60000 - 30000);
    return v;
}

void BM_ChannelMuLaw(benchmark::State& state) {
    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTApplic::Init(ctx);
    MIRTSysConf::SysConf conf{};
    MIRTSysConf::DefaultSysConf(ctx, conf);
    int32_t token = 0;
    MIRTMem::StartupMemory(ctx, token);
    {
        lingwrite::ExportBuilder builder(ctx);
        lingwrite::BareVoiceSpec spec;
        spec.name = "v";
        builder.AddVoice(spec);
        StartupEngine(ctx, builder.Export(), conf);
        ChannelRecord* ch = nullptr;
        NewChannel(ctx, ch);
        ChannelProps p;
        p.mask = kPropGenericSamples | kPropEncoding;
        p.encoding = 1;
        p.samples.proc = [](InstanceContext*, ChannelRecord*, const int16_t* s, int32_t, int32_t n,
                            const ClosureWords&) { sink += s[n - 1]; };
        SetChannelProperties(ctx, ch, p);
        int32_t rate = 0;
        StartChannel(ctx, ch, rate);
        const std::vector<int16_t> in = Signal();
        for (auto _ : state) InternalSampOut(ctx, ch, kBlock, in.data(), kBlock);
        state.SetItemsProcessed(state.iterations() * kBlock);
        MIRTResources::ResourceExport* back = nullptr;
        ShutdownEngine(ctx, back);
    }
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_ChannelMuLaw);

void BM_BareMuLaw(benchmark::State& state) {
    InstanceContext* ctx = m2_defs::NewInstance();
    SDConv::Init(ctx);
    const std::vector<int16_t> in = Signal();
    std::vector<int16_t> out(kBlock);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), kBlock * sizeof(int16_t));
        SDConv::EncodeMuLawArray(ctx, out.data(), kBlock, kBlock);
        sink += out[kBlock - 1];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_BareMuLaw);

}  // namespace

BENCHMARK_MAIN();
