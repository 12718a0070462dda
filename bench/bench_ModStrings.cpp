// Search and comparison on long bounded arrays, beside std::string_view on the
// same bytes; and the cost of the polling wait while no audio plays.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "runtime/ModPAL.h"
#include "runtime/ModStrings.h"

using namespace mirt;

namespace {

// Compares searching, ordering and equality on terminated text in fixed-size arrays with the same
// operations on string views, and times the idle polling wait. One helper builds a pair of texts
// that differ in their last character, so a comparison has to run through the whole text. The
// bounded calls get the array capacity, while the views carry the exact length. Rates count the
// text length and not the capacity, which keeps each pair comparable.
constexpr int32_t kCap = 4096;

// A text of n characters in an array of kCap (terminated), ending in "needle".
struct Texts {
    // n must be at least 6, for the search word, and below kCap, so that a zero remains behind the
    // text.
    explicit Texts(int32_t n) {
        text.assign(static_cast<std::size_t>(kCap), '\0');
        // The filler runs from a to w and repeats. It holds an n in each full round, but never n
        // followed by e, so a search meets false starts and the only match is at n - 6, which is
        // 58 for n = 64.
        for (int32_t i = 0; i < n - 6; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 23);
        text.replace(static_cast<std::size_t>(n - 6), 6, "needle");
        other = text;
        // The last character of text is e, so text orders before other.
        other[static_cast<std::size_t>(n - 1)] = 'f';  // differs in the last character
        view = std::string_view(text.data(), static_cast<std::size_t>(n));
        otherView = std::string_view(other.data(), static_cast<std::size_t>(n));
    }
    std::string text;
    std::string other;
    // The views point into text and other; neither string may be changed in length or moved once
    // they are set.
    std::string_view view;
    std::string_view otherView;
};

// Ties an engine instance to a scope, so each benchmark starts with its own and releases it on
// return.
struct Instance {
    Instance() {
        ctx = m2_defs::NewInstance();
        ModStrings::Init(ctx);
    }
    ~Instance() { m2_defs::DisposeInstance(ctx); }
    InstanceContext* ctx;
};

void BM_FindBounded(benchmark::State& state) {
    Instance in;
    const Texts t(static_cast<int32_t>(state.range(0)));
    int32_t pos = 0;
    for (auto _ : state) {
        ModStrings::FindVal(in.ctx, "needle", t.text.data(), kCap, 0, pos);
        benchmark::DoNotOptimize(pos);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_FindStringView(benchmark::State& state) {
    const Texts t(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t pos = t.view.find("needle");
        benchmark::DoNotOptimize(pos);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_CompareBounded(benchmark::State& state) {
    Instance in;
    const Texts t(static_cast<int32_t>(state.range(0)));
    ModStrings::CompareResult r{};
    for (auto _ : state) {
        ModStrings::Compare(in.ctx, t.text.data(), kCap, t.other.data(), kCap, r);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_CompareStringView(benchmark::State& state) {
    const Texts t(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        int r = t.view.compare(t.otherView);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_EqualBounded(benchmark::State& state) {
    Instance in;
    const Texts t(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        bool eq = ModStrings::Equal(in.ctx, t.text.data(), kCap, t.other.data(), kCap);
        benchmark::DoNotOptimize(eq);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_EqualStringView(benchmark::State& state) {
    const Texts t(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        // The lengths are equal, so the operator can't decide by length and has to look at the
        // characters.
        bool eq = t.view == t.otherView;
        benchmark::DoNotOptimize(eq);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Runs between every two items of the synthesis chain.
void BM_PollWaitIdle(benchmark::State& state) {
    Instance in;
    for (auto _ : state) ModPAL::PollWait(in.ctx);
}

}  // namespace

// Both sides of a pair run with the same lengths, all below kCap.
BENCHMARK(BM_FindBounded)->Arg(64)->Arg(1000)->Arg(4000);
BENCHMARK(BM_FindStringView)->Arg(64)->Arg(1000)->Arg(4000);
BENCHMARK(BM_CompareBounded)->Arg(64)->Arg(1000)->Arg(4000);
BENCHMARK(BM_CompareStringView)->Arg(64)->Arg(1000)->Arg(4000);
BENCHMARK(BM_EqualBounded)->Arg(64)->Arg(1000)->Arg(4000);
BENCHMARK(BM_EqualStringView)->Arg(64)->Arg(1000)->Arg(4000);
BENCHMARK(BM_PollWaitIdle);

BENCHMARK_MAIN();
