// Arbitrary bytes as a corpus signal file (or as a signal held in memory)
// against the fixed description of a sample corpus: opening must refuse or
// succeed safely, and reading every unit, its periods and its signal must stay
// within the data.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTDecomprSig.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/CorpusWriter.h"
#include "tests/support/MemName.h"

namespace {

using namespace mirt;
namespace MC = MIRTCorp;
namespace DS = MIRTDecomprSig;

constexpr std::array<int32_t, 4> kTypes = {0, 6, 10, 11};
constexpr int32_t kMaxStoredWords = 4000;

// base + offset, or -1 (a position that is refused) when that leaves 32 bits.
int32_t At(int32_t base, int64_t offset) {
    const int64_t pos = base + offset;
    return pos < 0 || pos > INT32_MAX ? -1 : static_cast<int32_t>(pos);
}

// Reads unit k the way signal synthesis walks it: header, periods, then the signal.
void ReadUnit(InstanceContext* c, MC::CorpusRec* corpus, int32_t k) {
    const auto& units = corpus->descr->units;
    int32_t pos = 0;
    if (units.unitPositions != nullptr) {
        pos = units.unitPositions[k];
    } else {
        MC::SetDataPos(c, corpus, At(corpus->unitTableStart, 4 + 4 * int64_t{k}));
        MC::ReadInt32(c, corpus, pos);
    }
    MC::SetDataPos(c, corpus, At(corpus->unitDataBase, pos));
    std::array<int16_t, MC::kMaxReadWords> words{};
    int32_t n = 4;
    MC::ReadAndShorts(c, corpus, n, words.data(), MC::kMaxReadWords);
    const int32_t left = std::clamp<int32_t>(words[1], 0, MC::kMaxPeriods);
    const int32_t right = std::clamp<int32_t>(words[2], 0, MC::kMaxPeriods);
    n = std::min(left > 0 && right > 0 ? left + right - 1 : left + right, MC::kMaxPeriods);
    MC::ReadAndShorts(c, corpus, n, words.data(), MC::kMaxReadWords);
    int32_t stored = 0;
    for (int32_t i = 0; i < n; ++i) stored += std::abs(int32_t{words[i]});
    if (units.codingType >= DS::kRawSections) {
        int32_t section = 0;
        int32_t first = 0;
        MC::ReadInt32(c, corpus, section);
        MC::ReadInt32(c, corpus, first);
        std::array<int16_t, MC::kMaxReadWords> samples{};
        DS::DecompressData(c, corpus->decompressor, At(corpus->unitDataBase, section), first, MC::kMaxReadWords,
                           samples.data(), MC::kMaxReadWords);
        return;
    }
    for (stored = std::min(stored, kMaxStoredWords); stored > 0; stored -= n) {
        n = std::min(stored, MC::kMaxReadWords);
        MC::ReadAndShorts(c, corpus, n, words.data(), MC::kMaxReadWords);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InstanceContext* ctx = [] {
        InstanceContext* c = m2_defs::NewInstance();
        MC::Init(c);
        return c;
    }();
    // The sample corpora, made once (their descriptions stay with them).
    static std::array<std::unique_ptr<testsupport::SampleCorpus>, kTypes.size()> samples;
    platform::ConsoleCapture quiet;
    if (size < 1) return 0;
    const std::size_t which = data[0] % kTypes.size();
    const bool inMemory = (data[0] & 0x80) != 0;
    if (samples[which] == nullptr) samples[which] = std::make_unique<testsupport::SampleCorpus>(kTypes[which]);
    testsupport::CorpusWriter& writer = samples[which]->writer;
    // A copy of exactly the input's size shows reads past the end.
    std::vector<uint8_t> bytes(data + 1, data + size);
    MIRTKnowlDef::CorpusDescr descr = writer.Description(ctx, inMemory);
    if (inMemory) {
        descr.units.signal = bytes.data();
        descr.units.signalBytes = static_cast<int32_t>(bytes.size());
    }
    uint32_t length = static_cast<uint32_t>(bytes.size());
    const std::string name = testsupport::MemName(bytes.data(), &length, bytes.size());
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        MC::CorpusRec* corpus = nullptr;
        MC::NewCorpus(c, 0, &descr, name, ModFiles::NameOrigin::Host, {0, 0, 0}, "", nullptr, corpus);
        bool ok = false;
        MC::OpenCorpus(c, corpus, false, ok);
        for (int32_t k = 0; ok && k < descr.units.unitCount; ++k) ReadUnit(c, corpus, k);
        MC::DisposeCorpus(c, corpus);
    });
    return 0;
}
