// Long runs of commands through a whole channel of the English demo voice:
// hyphens alone, commas before a word and closing pitch tags, each mark or tag
// a command of the linguistic stages. Time and peak memory (the process's
// resident peak, reset before every run) should grow linearly with the count.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "api/mirt.h"
#include "runtime/platform/Platform.h"

namespace {

// Resets the process's resident-memory peak to what it holds now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The process's resident-memory peak in MB (VmHWM).
double PeakMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

std::string Repeat(const std::string& unit, int64_t count) {
    std::string text;
    text.reserve(unit.size() * static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) text += unit;
    return text;
}

void Speak(benchmark::State& state, const std::string& text) {
    mirt::platform::ConsoleCapture quiet;
    MIRT_TTS_Api api = nullptr;
    MIRT_TTS_InitAPI(&api);
    if (MIRT_TTS_StartupEngine(api, MIRT_VOICE_DIR "/", "") != MIRT_OK) state.SkipWithError("voice not loaded");
    double peak = 0.0;
    for (auto _ : state) {
        MIRT_Channel channel = nullptr;
        int32_t rate = 0;
        MIRT_TTS_NewGenChannel(api, "", nullptr, nullptr, nullptr, 0, &channel, &rate);
        ResetPeak();
        const double before = PeakMB();
        if (MIRT_TTS_SynthString(api, channel, text.c_str(), MIRT_TTS_STRING_UTF8) != MIRT_OK) {
            state.SkipWithError("synthesis failed");
        }
        peak = PeakMB() - before;
        MIRT_TTS_CloseChannel(api, &channel);
        quiet.Take();
    }
    MIRT_TTS_TerminateAPI(&api);
    state.counters["peak_MB"] = peak;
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
