// Engines started and shut down 10000 times on one shared lingware instance:
// the time of a restart, and the instance's bytes in use before and after,
// which must stay the same (reported as counters).
#include <benchmark/benchmark.h>

#include "api/mirt.h"
#include "engine/MIRTHandles.h"
#include "tests/support/MemoryInUse.h"
#include "tests/support/TempDir.h"
#include "tests/support/VoiceLingware.h"

namespace {

using namespace mirt;

void BM_RestartOnSharedLingware(benchmark::State& state) {
    testsupport::TempDir dir;
    MIRT_TTS_Api lw = nullptr;
    MIRT_TTS_Api api = nullptr;
    if (!testsupport::WriteVoiceLingware(dir.Entry()) ||
        MIRT_TTS_LoadLingware(dir.Entry().c_str(), "", &lw) != MIRT_OK || MIRT_TTS_InitAPI(&api) != MIRT_OK) {
        state.SkipWithError("no lingware instance");
        return;
    }
    auto* ctx = static_cast<InstanceContext*>(const_cast<void*>(MIRTHandles::Find(lw, MIRTHandles::HandleKind::ApiInstance)));
    // The first restarts settle the instance's memory.
    for (int32_t i = 0; i < 3; ++i) {
        MIRT_TTS_StartupEngineWithLingware(api, lw);
        MIRT_TTS_ShutdownEngine(api);
    }
    const int64_t before = testsupport::MemoryInUse(ctx);
    int64_t failures = 0;
    for (auto _ : state) {
        if (MIRT_TTS_StartupEngineWithLingware(api, lw) != MIRT_OK) ++failures;
        if (MIRT_TTS_ShutdownEngine(api) != MIRT_OK) ++failures;
    }
    state.counters["bytes_before"] = static_cast<double>(before);
    state.counters["bytes_after"] = static_cast<double>(testsupport::MemoryInUse(ctx));
    state.counters["failures"] = static_cast<double>(failures);
    MIRT_TTS_TerminateAPI(&api);
    MIRT_TTS_UnloadLingware(&lw);
}
BENCHMARK(BM_RestartOnSharedLingware)->Iterations(10000);

}  // namespace

BENCHMARK_MAIN();
