// Scanning a generated rule text of 20 MB symbol by symbol through the
// engine's scanner, beside std::getline over the same file. Goal: at least
// 50 MB/s for the scanner.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "resources/MIRTUserKnowl.h"
#include "runtime/MIRTOS.h"

using namespace mirt;
namespace UK = MIRTUserKnowl;

namespace {

// Generates one rule text on disk and times two readers over it: the rule scanner, pulled symbol
// by symbol until its end symbol, and a plain line reader. Both take the path and the byte count
// from one object built on first use, so their rates refer to the same bytes. The file stays until
// the program exits.
constexpr int64_t kTargetBytes = 20 * 1000 * 1000;

struct RuleText {
    std::string name = "/tmp/mirt_bench_rules_" + std::to_string(getpid()) + ".txt";
    int64_t bytes = 0;

    RuleText() {
        // The literal is split after \x9F because a hex escape takes in every hex digit that
        // follows, and the e of the word would become part of it.
        const std::string block =
            "#- substitutions of the digit groups\n"
            "   written by the generator\n"
            "-#\n"
            "SUBSTITUTION digits_3 = [ D id = 3 ] { 'one' | 'two' | \"thr\"\"ee\" } # a line comment\n"
            "PRODUCTION number_group ( < D > , < S id = 12 > . < L > - 'Stra\xC3\x9F" "e' ) = _ 'x''y' 42\n"
            "  RULE r_17 [ W ] < 'caf\xC3\xA9' > ( 7 , 1000 ) = { upper_case | lower_case } .\n";
        std::ofstream out(name, std::ios::binary);
        // Whole blocks are written, so the file passes the target by less than one block; bytes
        // holds the real size for the rates.
        while (bytes < kTargetBytes) {
            out << block;
            bytes += static_cast<int64_t>(block.size());
        }
    }
    ~RuleText() { std::remove(name.c_str()); }
};

const RuleText& TheText() {
    static const RuleText text;
    return text;
}

void BM_ScanRuleText(benchmark::State& state) {
    InstanceContext* ctx = m2_defs::NewInstance();
    UK::Init(ctx);
    int64_t symbols = 0;
    for (auto _ : state) {
        MIRTOS::TextFile* file = nullptr;
        MIRTOS::TextEncoding enc{};
        MIRTOS::OpenTextRead(ctx, file, TheText().name, enc);
        UK::ScanState scan;
        UK::StartScan(ctx, scan, file);
        // Reset on each pass, so the counter shows the symbols of one scan and not a sum over the
        // iterations.
        symbols = 0;
        // The test comes before GetSym, so the symbol left by StartScan is counted and the end
        // symbol is not.
        while (scan.sym != UK::SymKind::SymEof) {
            ++symbols;
            UK::GetSym(ctx, scan);
        }
        UK::EndScan(ctx);
        MIRTOS::CloseTextFile(ctx, file);
        if (UK::ErrorReported(ctx)) state.SkipWithError("the text did not scan cleanly");
    }
    state.counters["symbols"] = static_cast<double>(symbols);
    state.SetBytesProcessed(state.iterations() * TheText().bytes);
    m2_defs::DisposeInstance(ctx);
}

void BM_StdGetline(benchmark::State& state) {
    std::string line;
    for (auto _ : state) {
        std::ifstream in(TheText().name, std::ios::binary);
        int64_t lines = 0;
        while (std::getline(in, line)) ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * TheText().bytes);
}

}  // namespace

BENCHMARK(BM_ScanRuleText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdGetline)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
