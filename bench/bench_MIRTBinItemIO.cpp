// Binary item files beside item text compressed with zlib, for the items unit
// selection leaves: signal-synthesis lists (a start, 16 half-unit elements of
// consecutive corpus units, an end) and command items. Each iteration writes
// 200 items to a fresh binary item file (LZW), reads such a file back, or
// writes the same items as item text and compresses it with zlib (level 6).
// Reported: items per second and bytes per unit element of the stored form.
// Goal: the binary form stays as small as the compressed text or smaller.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/MIRTBinItemIO.h"
#include "engine/MIRTData.h"
#include "lingware/MIRTBinFiles.h"
#include "runtime/m2_defs.h"
#include "tests/support/TempDir.h"

namespace {

using namespace mirt;
using namespace mirt::MIRTData;
namespace IO = mirt::MIRTItemIO;
namespace BF = mirt::MIRTBinFiles;

constexpr int32_t kLists = 150;     // signal-synthesis items per batch
constexpr int32_t kCommands = 50;   // command items per batch
constexpr int32_t kHalves = 16;     // unit elements per list
// 150 * 16 = 2400, the divisor of the per-unit counters.
constexpr int64_t kUnitsPerBatch = int64_t{kLists} * kHalves;

// Accepts whatever voice name it is asked about, so the benchmark runs without loading a voice.
bool AnyVoice(InstanceContext*, IO::ItemChannel*, std::string_view) { return true; }

// Builds the batch once, outside the timed loops, and owns it together with the instance and the
// directory for the files.
struct Fixture {
    InstanceContext* ctx = nullptr;
    IO::ItemChannel channel{};
    std::vector<Item*> items;
    testsupport::TempDir tmp;

    Fixture() {
        ctx = m2_defs::NewInstance();
        m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) {
            MIRTBinItemIO::Init(c);
            // The hook is set before any file is opened, as part of the same setup call that
            // initialises the item modules.
            IO::SetVoiceHooks(c, {&AnyVoice, nullptr});
        });
        channel.inputStage = 11;
        for (int32_t i = 0; i < kLists + kCommands; ++i) {
            Item* item = nullptr;
            NewItem(ctx, MemKind::dynamic, item);
            // Every fourth item is a command item, which gives 50 of them and 150 lists. The
            // pattern is fixed at 4, so kLists and kCommands must keep their ratio of 3 to 1 or
            // the reported counts go wrong.
            if (i % 4 == 3) {
                item->kind = ItemKind::CMD;
                CommandRec* tail = nullptr;
                // Appending moves tail to the new record, so its fields are filled in after the
                // call. The second append below works on the same list.
                AppendNewCommandRec(ctx, MemKind::dynamic, item->data.commands, tail);
                tail->kind = CommandKind::MARKER;
                tail->val1 = i;
                AppendNewCommandRec(ctx, MemKind::dynamic, item->data.commands, tail);
                tail->kind = CommandKind::SPEED;
                tail->val1 = 100 + i % 7;
                items.push_back(item);
                continue;
            }
            item->kind = ItemKind::SIGSYN;
            SigSynthEle* tail = nullptr;
            AddSynStartEle(ctx, item->data.sigSynth, tail, 16000, false);
            int32_t unit = 10000000 + 977 * i;
            int32_t f0 = 200 + i % 40;
            for (int32_t h = 0; h < kHalves; ++h) {
                // Mostly consecutive halves of consecutive units; every fifth unit jumps.
                if (h % 2 == 0 && h > 0) unit += (h % 10 == 0) ? 4711 : 1;
                // The change runs -1, 0, +1 and repeats. Starting at 200, the halves end at 199,
                // 199, 200, 199 and so on.
                const int32_t f0End = f0 + (h % 3) - 1;
                const int32_t more[10] = {700 + 37 * (h % 5), f0, f0End, 100, 15, 15, 15, 15, h % 3, 1};
                AddSynUSelEle(ctx, item->data.sigSynth, tail, unit, 1 + h % 2, unit - 1, unit + 1, more);
                // The next half starts where this one ended, so the values join without a step.
                f0 = f0End;
            }
            AddSynFinEle(ctx, item->data.sigSynth, tail);
            items.push_back(item);
        }
    }
    ~Fixture() {
        // Disposal of the items needs the live instance, so this loop must stay ahead of
        // DisposeInstance. The temporary directory is removed after both, when the members are
        // destroyed.
        for (Item*& item : items) DisposeItem(ctx, item);
        m2_defs::DisposeInstance(ctx);
    }

    // Writes the batch to a fresh binary item file; returns its data bytes.
    int64_t WriteBinary(const std::string& name) {
        IO::ItemOutputDescr* out = nullptr;
        bool opened = false;
        IO::OpenItemOutput(ctx, &channel, out, name, true, false, opened);
        // -1 cannot be a size, so the callers can tell a file that did not open from an empty one.
        if (!opened) return -1;
        // Measured after opening and before the first item, when the file holds just its header.
        // Subtracting it below leaves the bytes of the items.
        const int32_t header = static_cast<int32_t>(BF::FileLength(ctx, out->binFile));
        for (const Item* item : items) IO::WriteItem(ctx, &channel, out, item);
        // Must come before file_size, so that data still held back by the writer is in the file
        // when it is measured.
        IO::CloseItemOutput(ctx, &channel, out);
        return static_cast<int64_t>(std::filesystem::file_size(name)) - header;
    }
};

void Report(benchmark::State& state, int64_t storedBytes) {
    state.SetItemsProcessed(state.iterations() * (kLists + kCommands));
    // The bytes of the whole batch, command items included, are spread over the unit elements:
    // 24000 bytes would show as 10 per unit.
    state.counters["bytes_per_unit"] = static_cast<double>(storedBytes) / static_cast<double>(kUnitsPerBatch);
}

void BM_WriteBinaryItemFile(benchmark::State& state) {
    Fixture f;
    const std::string name = f.tmp.File("bench.isu");
    int64_t bytes = 0;
    for (auto _ : state) bytes = f.WriteBinary(name);
    if (bytes < 0) state.SkipWithError("cannot create the item file");
    Report(state, bytes);
}
BENCHMARK(BM_WriteBinaryItemFile)->Unit(benchmark::kMillisecond);

void BM_ReadBinaryItemFile(benchmark::State& state) {
    Fixture f;
    const std::string name = f.tmp.File("bench.isu");
    // Written once before the timed loop, so only reading is measured. The size is kept for the
    // report.
    const int64_t bytes = f.WriteBinary(name);
    int32_t read = 0;
    for (auto _ : state) {
        BF::HeaderTable fields;
        // The table is new in each iteration and is cleared before OpenBinFile receives it.
        BF::ClearHeaderFields(f.ctx, fields);
        BF::BinFile* file = nullptr;
        int32_t start = 0;
        BF::OpenBinFile(f.ctx, file, 0, "", name, fields, start);
        read = 0;
        // A file that did not open skips the loop and leaves read at 0, which the count after the
        // benchmark catches. Otherwise ReadBinItem ends the loop by clearing ok.
        for (bool ok = file != nullptr; ok;) {
            Item* item = nullptr;
            MIRTBinItemIO::ReadBinItem(f.ctx, file, &f.channel, item, ok);
            // Counts items and not calls, since the call that finds the end may bring no item.
            if (item != nullptr) ++read;
            DisposeItem(f.ctx, item);
        }
        BF::Close(f.ctx, file);
    }
    // Checks the count of the last iteration against the 200 items written, so a reader that stops
    // early is not reported as a fast one.
    if (read != kLists + kCommands) state.SkipWithError("the items did not come back");
    Report(state, bytes);
}
BENCHMARK(BM_ReadBinaryItemFile)->Unit(benchmark::kMillisecond);

// The output procedure of the text benchmark: it appends each piece of item text to the string
// whose address travels in words[3].
void Collect(InstanceContext*, const char* text, int32_t capacity, const uintptr_t (&words)[IO::kUserWords]) {
    auto* s = reinterpret_cast<std::string*>(words[3]);
    // A capacity of 0 means that only the terminator ends the text; otherwise the piece ends at
    // the terminator or at capacity, whichever comes first.
    int32_t n = 0;
    while ((capacity == 0 || n < capacity) && text[n] != '\0') ++n;
    s->append(text, static_cast<std::size_t>(n));
}

void BM_WriteItemTextAndZlib(benchmark::State& state) {
    Fixture f;
    std::string text;
    // The fourth word carries the address of text, matching words[3] in Collect. The string must
    // therefore outlive the output that holds these words.
    const uintptr_t words[IO::kUserWords] = {1, 0, 0, reinterpret_cast<uintptr_t>(&text), 0, 0};
    IO::ItemOutputDescr* out = nullptr;
    bool ok = false;
    // Opened once and reused by every iteration, so the timed loop covers writing and compressing
    // but not the setup of the output.
    IO::NewProcItemOutput(f.ctx, &f.channel, out, &Collect, words, false, ok);
    std::vector<Bytef> packed;
    uLongf packedLen = 0;
    for (auto _ : state) {
        text.clear();
        for (const Item* item : f.items) IO::WriteItem(f.ctx, &f.channel, out, item);
        // compressBound gives the largest size the compressed form can take, so compress2 does not
        // run out of room even for text that hardly shrinks.
        packed.resize(compressBound(static_cast<uLong>(text.size())));
        // compress2 reads this as the size of the buffer and overwrites it with the compressed
        // size, so it must be set again in each iteration.
        packedLen = static_cast<uLongf>(packed.size());
        compress2(packed.data(), &packedLen, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), 6);
    }
    IO::CloseItemOutput(f.ctx, &f.channel, out);
    Report(state, static_cast<int64_t>(packedLen));
    // The size before compression, on the same 2400 units, so that the gain from zlib can be read
    // beside bytes_per_unit.
    state.counters["text_bytes_per_unit"] = static_cast<double>(text.size()) / static_cast<double>(kUnitsPerBatch);
}
BENCHMARK(BM_WriteItemTextAndZlib)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
