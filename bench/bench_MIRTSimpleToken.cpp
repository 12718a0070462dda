// The simple tokeniser stage: 1 MB of plain English text and 1 MB of text
// dense with markup (a tag every few words), fed byte by byte as character
// items into a channel of a voice with the fixture grapheme tables; the items
// leaving the stage are freed at once. Beside it a plain byte-class splitter
// (a 256-entry class table cutting maximal runs into string views), what a
// user would write without grapheme tables, markup or items. The rate is in
// bytes of input text per second.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MIRTApplic.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTHooks.h"
#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTSysConf.h"
#include "linguistic/MIRTSimpleToken.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/ExportBuilder.h"
#include "tests/support/ItemBuilders.h"

namespace {

using namespace mirt;
using MIRTData::Item;

constexpr size_t kTextBytes = 1024u * 1024u;

std::string Repeat(std::string_view piece) {
    std::string t;
    while (t.size() + piece.size() <= kTextBytes) t += piece;
    return t;
}

const std::string& PlainText() {
    static const std::string t = Repeat("The quick brown fox jumps over 12 lazy dogs; does it? Yes!\n");
    return t;
}

const std::string& MarkupText() {
    static const std::string t = Repeat(
        "<pitch level=\"+20%\">The quick</pitch> brown <break time=\"300ms\"/>fox "
        "<mark name=\"m1\"/>jumps <speed level=\"120\">over</speed> <foo>12 lazy dogs.\n");
    return t;
}

// A started engine with one voice and one channel whose stage 3 frees what it receives.
struct Engine {
    InstanceContext* ctx = nullptr;
    int32_t memoryToken = 0;
    std::unique_ptr<lingwrite::ExportBuilder> builder;
    ChannelRecord* ch = nullptr;

    Engine() {
        ctx = m2_defs::NewInstance();
        m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) {
            MIRTApplic::Init(c);
            MIRTSimpleToken::Init(c);
        });
        MIRTSysConf::SysConf sysConf{};
        MIRTSysConf::DefaultSysConf(ctx, sysConf);
        MIRTMem::StartupMemory(ctx, memoryToken);
        builder = std::make_unique<lingwrite::ExportBuilder>(ctx);
        lingwrite::BareVoiceSpec spec;
        spec.name = "anna";
        builder->AddVoice(spec);
        MIRTHooks::StageProcs sink;
        sink.step = &testsupport::DropItems;
        MIRTHooks::RegisterStage(ctx, 3, sink);
        m2_defs::RunExport(ctx, "Start", [&](InstanceContext* c) {
            MIRTApplic::StartupEngine(c, builder->Export(), sysConf);
            MIRTApplic::NewChannel(c, ch);
        });
    }
    ~Engine() {
        MIRTApplic::CloseChannel(ctx, ch);
        MIRTResources::ResourceExport* back = nullptr;
        MIRTApplic::ShutdownEngine(ctx, back);
        builder.reset();
        m2_defs::DisposeInstance(ctx);
    }
    void Feed(const std::string& text) {
        const int32_t in = MIRTApplic::SlotIndex(MIRTApplic::StageSlot::Input);
        for (char c : text) {
            Item* item = nullptr;
            MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
            item->data.ch = static_cast<uint8_t>(c);
            MIRTData::ForwardItems(ctx, ch, item, ch->stageTable[in], ch->stageIds[in]);
        }
        Item* finish = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, finish);
        finish->kind = MIRTData::ItemKind::FINISH;
        MIRTData::ForwardItems(ctx, ch, finish, ch->stageTable[in], ch->stageIds[in]);
    }
};

void RunStage(benchmark::State& state, const std::string& text) {
    Engine engine;
    for (auto _ : state) {
        engine.Feed(text);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_SimpleTokenPlain(benchmark::State& state) { RunStage(state, PlainText()); }
void BM_SimpleTokenMarkup(benchmark::State& state) { RunStage(state, MarkupText()); }

// Classes: 0 blank, 2 letter, 3 digit, 5 special (each its own token).
std::array<uint8_t, 256> ByteClasses() {
    std::array<uint8_t, 256> k{};
    for (int c = 33; c < 127; ++c) k[c] = 5;
    for (int c = 'a'; c <= 'z'; ++c) k[c] = 2;
    for (int c = 'A'; c <= 'Z'; ++c) k[c] = 2;
    for (int c = '0'; c <= '9'; ++c) k[c] = 3;
    return k;
}

void RunSplitter(benchmark::State& state, const std::string& text) {
    static const std::array<uint8_t, 256> classes = ByteClasses();
    std::vector<std::string_view> tokens;
    tokens.reserve(text.size());
    for (auto _ : state) {
        tokens.clear();
        size_t start = 0;
        for (size_t i = 1; i <= text.size(); ++i) {
            const uint8_t k = classes[static_cast<uint8_t>(text[start])];
            if (i == text.size() || k == 5 || classes[static_cast<uint8_t>(text[i])] != k) {
                tokens.emplace_back(text.data() + start, i - start);
                start = i;
            }
        }
        benchmark::DoNotOptimize(tokens.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ByteClassSplitterPlain(benchmark::State& state) { RunSplitter(state, PlainText()); }
void BM_ByteClassSplitterMarkup(benchmark::State& state) { RunSplitter(state, MarkupText()); }

BENCHMARK(BM_SimpleTokenPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimpleTokenMarkup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByteClassSplitterPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByteClassSplitterMarkup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
