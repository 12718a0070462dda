// Long runs of commands through a whole channel of the English demo voice:
// hyphens alone, commas before a word, closing pitch tags and hyphens between
// two words, each mark or tag a command of the linguistic stages. Time should
// grow linearly with the count, and the engine's peak memory (dynamic and
// working, of a fresh engine per run) stay flat: the stages pass a long run on.
#include <benchmark/benchmark.h>

#include <string>

#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "runtime/MIRTMem.h"
#include "runtime/platform/Platform.h"

namespace {

using mirt::MIRTMem::MemKind;

std::string Repeat(const std::string& unit, int64_t count) {
    std::string text;
    text.reserve(unit.size() * static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) text += unit;
    return text;
}

double MB(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void Speak(benchmark::State& state, const std::string& text) {
    mirt::platform::ConsoleCapture quiet;
    double dynamicPeak = 0.0;
    double workingPeak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        MIRT_TTS_Api api = nullptr;
        MIRT_TTS_InitAPI(&api);
        if (MIRT_TTS_StartupEngine(api, MIRT_VOICE_DIR "/", "") != MIRT_OK) state.SkipWithError("voice not loaded");
        MIRT_Channel channel = nullptr;
        int32_t rate = 0;
        MIRT_TTS_NewGenChannel(api, "", nullptr, nullptr, nullptr, 0, &channel, &rate);
        state.ResumeTiming();
        if (MIRT_TTS_SynthString(api, channel, text.c_str(), MIRT_TTS_STRING_UTF8) != MIRT_OK) {
            state.SkipWithError("synthesis failed");
        }
        state.PauseTiming();
        mirt::InstanceContext* ctx = mirt::MIRTApiHandles::LiveInstance(api, mirt::MIRTHandles::HandleKind::ApiInstance);
        dynamicPeak = MB(mirt::MIRTMem::PeakBytesInUse(ctx, MemKind::dynamic));
        workingPeak = MB(mirt::MIRTMem::PeakBytesInUse(ctx, MemKind::working));
        MIRT_TTS_CloseChannel(api, &channel);
        MIRT_TTS_TerminateAPI(&api);
        quiet.Take();
        state.ResumeTiming();
    }
    state.counters["dynamic_MB"] = dynamicPeak;
    state.counters["working_MB"] = workingPeak;
    state.SetComplexityN(state.range(0));
}

void BM_Hyphens(benchmark::State& state) { Speak(state, Repeat("-", state.range(0))); }
void BM_CommasBeforeAWord(benchmark::State& state) { Speak(state, Repeat(",", state.range(0)) + "hello"); }
void BM_ClosingPitchTags(benchmark::State& state) { Speak(state, Repeat("</pitch>", state.range(0))); }
void BM_HyphensBetweenWords(benchmark::State& state) {
    Speak(state, "Hello " + Repeat("- ", state.range(0)) + "world.");
}

BENCHMARK(BM_Hyphens)->RangeMultiplier(2)->Range(12500, 100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CommasBeforeAWord)->RangeMultiplier(2)->Range(12500, 100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ClosingPitchTags)->RangeMultiplier(2)->Range(12500, 100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_HyphensBetweenWords)->RangeMultiplier(2)->Range(12500, 100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
