// Language detection: bytes per second of one detection of a 1 MB text
// against 10 modules (scoring, ranking and percentages), beside the 10 plain
// scoring calls on the same text; goal: the ranking adds nothing measurable
// to the scoring.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/MIRTApplic.h"
#include "lingware/MIRTKnowlQueries.h"
#include "lingware/MIRTSysConf.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/ExportBuilder.h"
#include "tools/lingwrite/StrCat.h"

namespace {

using namespace mirt;

// Measures language detection on a long text against a set of small generated n-gram modules, and
// the bare scoring of the same text as its reference. The fixture starts an engine on modules
// built in memory, and both benchmarks use a fixture of their own. One calls the public detection
// function, the other walks the engine's module list and adds up the scores, so the difference is
// the work done around the scoring.
constexpr int32_t kModules = 10;
constexpr size_t kTextBytes = 1 << 20;

std::string Text() {
    static const char* kWords[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dogs ",
                                   "und ", "der ", "schnelle ", "braune ", "fuchs ", "springt "};
    std::string text;
    for (size_t i = 0; text.size() < kTextBytes; ++i) text += kWords[(i * 7) % 14];
    // The loop stops at or past the wanted size; cutting here makes the length exact and may split
    // the last word.
    text.resize(kTextBytes);
    return text;
}

struct Bench {
    Bench() {
        ctx = m2_defs::NewInstance();
        m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTApplic::Init(c); });
        MIRTMem::StartupMemory(ctx, token);
        builder = std::make_unique<lingwrite::ExportBuilder>(ctx);
        const std::string letters = "abcdefghijklmnopqrstuvwxyz ";
        for (int32_t m = 0; m < kModules; ++m) {
            std::vector<lingwrite::NgramSpec> grams;
            for (size_t i = 0; i < letters.size(); ++i) {
                // The single-letter weights lie between -1.0 and -1.6 and shift with the module:
                // letter 3 in module 5 gets 8 % 7 = 1, hence -1.1.
                grams.push_back({std::string(1, letters[i]), -1.0f - 0.1f * static_cast<float>((i + m) % 7)});
                // The second letter moves with the module number, so module 0 holds aa where
                // module 1 holds ab. The three-letter entries below are the same in all modules,
                // for instance bde for i = 1.
                grams.push_back({std::string{letters[i], letters[(i + m) % letters.size()]}, -2.0f});
                grams.push_back({std::string{letters[i], letters[(i * 3) % letters.size()], 'e'}, -3.0f});
            }
            builder->AddLangDet(lingwrite::StrCat({"l", std::to_string(m)}), grams);
        }
        MIRTSysConf::SysConf conf{};
        MIRTSysConf::DefaultSysConf(ctx, conf);
        m2_defs::RunExport(ctx, "Start",
                           [&](InstanceContext* c) { MIRTApplic::StartupEngine(c, builder->Export(), conf); });
    }
    ~Bench() {
        MIRTResources::ResourceExport* back = nullptr;
        MIRTApplic::ShutdownEngine(ctx, back);
        // The builder supplied the export the engine ran on, so it goes after the shutdown. The
        // explicit reset is needed because members are destroyed after this body, when the
        // instance it was made with would already be gone.
        builder.reset();
        m2_defs::DisposeInstance(ctx);
    }
    InstanceContext* ctx = nullptr;
    int32_t token = 0;
    std::unique_ptr<lingwrite::ExportBuilder> builder;
};

void BM_Detect1MBAgainst10Modules(benchmark::State& state) {
    Bench e;
    const std::string text = Text();
    for (auto _ : state) {
        int32_t count = 0;
        m2_defs::RunExport(e.ctx, "Detect",
                           [&](InstanceContext* c) { MIRTApplic::DetectLanguageUTF8(c, text, count); });
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Detect1MBAgainst10Modules)->Unit(benchmark::kMillisecond);

void BM_Score1MBWith10PlainCalls(benchmark::State& state) {
    Bench e;
    const std::string text = Text();
    for (auto _ : state) {
        float sum = 0.0f;
        for (auto* n = MIRTApplic::Engine(e.ctx).langDet; n != nullptr; n = n->next) {
            sum += MIRTKnowl::LangDetScore(e.ctx, n->module->ngrams, text, 0, static_cast<int32_t>(text.size()));
        }
        // Using the sum keeps the compiler from dropping the scoring calls.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Score1MBWith10PlainCalls)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
