// Arbitrary bytes as a corpus signal file (or as a signal held in memory)
// against the fixed description of a sample corpus: opening must refuse or
// succeed safely, and reading every unit, its periods and its signal, and the
// element runs of a fixed context-pair table must stay within the data.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTDecomprSig.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/CorpusWriter.h"
#include "tools/lingwrite/MemName.h"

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

// Every unit through the unit interface: its reference, part info, each part's periods and
// their signal, its half lengths.
void ReadUnitRefs(InstanceContext* c, MC::CorpusRec* corpus) {
    std::array<MC::PeriodRec, MC::kMaxPeriodEntries> recs;
    std::array<int16_t, MC::kMaxPeriodEntries> lengths;
    std::array<int16_t, MC::kMaxPeriodEntries> voicing;
    std::array<int16_t, MC::kMaxReadWords> samples;
    const auto& units = corpus->descr->units;
    for (int32_t k = 0; k < units.unitCount; ++k) {
        MC::UnitRef ref;
        MC::GetAcUnitRef(c, corpus, units.unitNumbers[k], ref);
        int32_t left = 0;
        int32_t right = 0;
        bool lf = false;
        bool rf = false;
        MC::GetElePartInfo(c, ref, left, right, lf, rf);
        for (int32_t part = 0; part <= 2; ++part) {
            int32_t count = 0;
            MC::GetUnitPeriods(c, corpus, ref, part, count, recs, lengths, voicing);
            for (int32_t e = 0; e < count; ++e) {
                bool forward = false;
                bool ok = false;
                int32_t type = 0;
                int32_t param = 0;
                int32_t length = 0;
                MC::GetUnitSignal(c, recs[e], forward, type, param, length, samples.data(), MC::kMaxReadWords, ok);
            }
        }
        int32_t ms = 0;
        MC::GetUnitHalfLen(c, corpus, units.unitNumbers[k], 0, ms);
    }
}

// Element runs whose records lie wherever the input's trailer says.
void ReadEleRuns(InstanceContext* c, MC::CorpusRec* corpus) {
    MIRTMem::MemState mark;
    MIRTMem::GetMemState(c, MIRTMem::MemKind::working, mark);
    for (bool many : {true, false}) {
        MC::EleCache* cache = MC::NewEleCache(c, many);
        for (int16_t a : {1, 2, 3}) {
            MC::StartEleRange(c, corpus, a, a, MC::Side::left, 0, true, true);
            for (int32_t guard = 0; guard < 4; ++guard) {
                const MIRTFastLib::FileEleRecord* buffer = nullptr;
                int32_t offset = 0;
                int32_t count = 0;
                int32_t first = 0;
                MC::NextEleChunk(c, corpus, cache, buffer, offset, count, first);
                if (count == 0) break;
                MIRTFastLib::Ele e;
                MIRTFastLib::EleShort es;
                MIRTFastLib::UnpackCorpusEle(0, std::span(buffer + offset, static_cast<std::size_t>(count)), count - 1,
                                             e, es);
            }
        }
        MIRTFastLib::Ele e;
        MIRTFastLib::EleShort es;
        MIRTFastLib::ReadCorpusEle(c, corpus, 0, 3, e, es);
    }
    int32_t peak = 0;
    MIRTMem::ResetMemState(c, MIRTMem::MemKind::working, mark, peak);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InstanceContext* ctx = [] {
        InstanceContext* c = m2_defs::NewInstance();
        MC::Init(c);
        return c;
    }();
    // The sample corpora, made once (their descriptions stay with them).
    static std::array<std::unique_ptr<lingwrite::SampleCorpus>, kTypes.size()> samples;
    platform::ConsoleCapture quiet;
    if (size < 1) return 0;
    const std::size_t which = data[0] % kTypes.size();
    const bool inMemory = (data[0] & 0x80) != 0;
    if (samples[which] == nullptr) samples[which] = std::make_unique<lingwrite::SampleCorpus>(kTypes[which]);
    lingwrite::CorpusWriter& writer = samples[which]->writer;
    // A copy of exactly the input's size shows reads past the end.
    std::vector<uint8_t> bytes(data + 1, data + size);
    MIRTKnowlDef::CorpusDescr descr = writer.Description(ctx, inMemory);
    // A fixed table of file runs: small, the other side's, and one longer than a chunk.
    static lingwrite::CorpusWriter runs = [] {
        lingwrite::CorpusWriter w(0, 16000);
        w.filePairs = {{1, 1, 0, 40, 30, 20}, {2, 2, 5, 0, 1500, 0}, {3, 3, 0, 0, 1, 1}};
        return w;
    }();
    static const MIRTKnowlDef::CorpusDescr& runDescr = runs.Description(ctx);
    descr.elements.filePairHeads = runDescr.elements.filePairHeads;
    descr.elements.filePairs = runDescr.elements.filePairs;
    descr.elements.filePairCount = runDescr.elements.filePairCount;
    if (inMemory) {
        descr.units.signal = bytes.data();
        descr.units.signalBytes = static_cast<int32_t>(bytes.size());
    }
    uint32_t length = static_cast<uint32_t>(bytes.size());
    const std::string name = lingwrite::MemName(bytes.data(), &length, bytes.size());
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        MC::CorpusRec* corpus = nullptr;
        MC::NewCorpus(c, 0, &descr, name, ModFiles::NameOrigin::Host, {0, 0, 0}, "", nullptr, corpus);
        bool ok = false;
        MC::OpenCorpus(c, corpus, false, ok);
        for (int32_t k = 0; ok && k < descr.units.unitCount; ++k) ReadUnit(c, corpus, k);
        if (ok) MC::OpenCorpus(c, corpus, false, ok);
        if (ok) ReadUnitRefs(c, corpus);
        if (ok) MC::OpenCorpus(c, corpus, false, ok);
        if (ok) ReadEleRuns(c, corpus);
        MC::DisposeCorpus(c, corpus);
    });
    return 0;
}
