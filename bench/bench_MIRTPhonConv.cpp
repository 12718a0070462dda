// Conversion of 1000 characters of SAMPA text into IPA text on the English
// fixture voice. ConvertPhonString (input map, IPA phone list in working
// memory, nearest target by phonetic features) is compared with the
// transliteration a user would write: the longest SAMPA symbol at each
// position looked up in a std::unordered_map of spellings. Each benchmark
// reports input bytes per second.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "linguistic/MIRTPhonConv.h"
#include "runtime/m2_defs.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"

namespace {

using namespace mirt;

// Words of the fixture's SAMPA spellings, joined by "#", cut to 1000 bytes at a word end.
std::string MakeText() {
    static const char* const kWords[] = {"D@", "k{t", "h@-l@U", "tSi:z", "w3`d", "aI", "dZVmp", "meIk", "sIN"};
    std::string text;
    uint32_t seed = 7;
    for (;;) {
        seed = seed * 1103515245u + 12345u;
        const std::string word = kWords[(seed >> 16) % std::size(kWords)];
        if (text.size() + word.size() + 1 > 1000) break;
        if (!text.empty()) text += '#';
        text += word;
    }
    return text;
}

struct Fixture {
    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTKnowlDef::VoiceKnowledge* voice = nullptr;
    std::string text = MakeText();
    std::unordered_map<std::string, std::string> table;

    Fixture() {
        MIRTPhonConv::Init(ctx);
        voice = lingwrite::BuildEnglishVoice(ctx);
        for (const lingwrite::EnglishPhone& p : lingwrite::EnglishPhones()) table[p.sampa] = p.ipa;
        table["-"] = ".";
    }
    ~Fixture() { m2_defs::DisposeInstance(ctx); }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_ConvertPhonString(benchmark::State& state) {
    Fixture& f = Shared();
    char out[4000];
    for (auto _ : state) {
        bool ok = false;
        MIRTPhonConv::ConvertPhonString(f.ctx, f.voice, nullptr, "x-MIRT-sampa_en-US", f.text, "ipa_en-US", out,
                                        static_cast<int32_t>(sizeof out), ok);
        if (!ok) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_ConvertPhonString);

void BM_TableTransliteration(benchmark::State& state) {
    Fixture& f = Shared();
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (std::size_t i = 0; i < f.text.size();) {
            std::size_t n = std::min<std::size_t>(3, f.text.size() - i);
            for (; n > 0; --n) {
                const auto it = f.table.find(f.text.substr(i, n));
                if (it != f.table.end()) {
                    out += it->second;
                    break;
                }
            }
            i += n > 0 ? n : 1;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_TableTransliteration);

}  // namespace
BENCHMARK_MAIN();
