// Loading the English demo voice: an engine started on the voice folder and
// shut down again, through the exports (the goal: well under 100 ms).
#include <benchmark/benchmark.h>

#include "api/mirt.h"
#include "runtime/platform/Platform.h"

namespace {

void BM_StartEngineOnDemoVoice(benchmark::State& state) {
    mirt::platform::ConsoleCapture quiet;
    for (auto _ : state) {
        MIRT_TTS_Api api = nullptr;
        MIRT_TTS_InitAPI(&api);
        if (MIRT_TTS_StartupEngine(api, MIRT_VOICE_DIR "/", "") != MIRT_OK) state.SkipWithError("voice not loaded");
        MIRT_TTS_TerminateAPI(&api);
        quiet.Take();
    }
}
BENCHMARK(BM_StartEngineOnDemoVoice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
