// The cost of the export call protocol: a trivial export (a handle lookup in
// the registry and a getter), the full export frame around an empty body, and
// the same getter called directly in C++.
#include <benchmark/benchmark.h>

#include "api/MIRTApiCommon.h"
#include "api/mirt.h"
#include "engine/MIRTApplicUtil.h"
#include "engine/MIRTHandles.h"

namespace {

using namespace mirt;

struct System {
    System() { MIRT_Initialize("", &handle); }
    ~System() { MIRT_Terminate(&handle); }
    InstanceContext* Ctx() const {
        return static_cast<InstanceContext*>(const_cast<void*>(MIRTHandles::Find(handle, MIRTHandles::HandleKind::System)));
    }
    MIRT_System handle = nullptr;
};

void BM_ExportGetter(benchmark::State& state) {
    System s;
    int32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MIRT_GetNrSystemWarnings(s.handle, &n));
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ExportGetter);

void BM_ExportFrame(benchmark::State& state) {
    System s;
    InstanceContext* ctx = s.Ctx();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            MIRTApiCommon::Call(ctx, "MIRT_Probe", [](InstanceContext* c) { benchmark::DoNotOptimize(c); }));
    }
}
BENCHMARK(BM_ExportFrame);

void BM_DirectCall(benchmark::State& state) {
    System s;
    InstanceContext* ctx = s.Ctx();
    for (auto _ : state) {
        benchmark::DoNotOptimize(MIRTApplic::GetErrorCode(ctx));
    }
}
BENCHMARK(BM_DirectCall);

}  // namespace

BENCHMARK_MAIN();
