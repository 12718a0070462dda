// Element records of a corpus: runs of file records through the element cache,
// the context-pair tables and the in-memory element table.
#include <algorithm>
#include <cstring>
#include <new>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTCorpVars.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTCorp {

namespace {

namespace KD = MIRTKnowlDef;
namespace FL = MIRTFastLib;

detail::Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<detail::Vars>(ctx, ModuleId::MIRTCorp); }

// Loads records first .. first+n-1 into buffer; FALSE when they cannot all be read.
bool LoadRecords(InstanceContext* ctx, CorpusRec* c, int32_t first, int32_t n, FL::FileEleRecord* buffer) {
    // The sum is formed in 64 bits so that a large first cannot wrap past the check. FileEleCount
    // is 0 without an open file, which refuses every run.
    if (n <= 0 || first < 0 || int64_t{first} + n > FileEleCount(c)) return false;
    c->dataPos = static_cast<int32_t>(c->eleRecordBase + int64_t{FL::kFileEleBytes} * first);
    if (!detail::ReadData(ctx, c, buffer->data(), FL::kFileEleBytes * n)) {
        detail::ReadFailed(ctx, c, "error reading corpus data");
        return false;
    }
    detail::Vars& v = V(ctx);
    // Reached only after a successful read. A single record fetched through ReadEleRecord also
    // counts as one chunk.
    v.counters.chunksRead += 1;
    v.counters.recordsRead += n;
    return true;
}

// Fills the cache slot with records first .. first+n-1; FALSE (slot emptied) when they cannot be read.
bool FillSlot(InstanceContext* ctx, CorpusRec* c, EleCache* cache, int32_t slot, int32_t first, int32_t n) {
    // The slot is marked empty before the read because the read overwrites its buffer; after a
    // failure the old range would otherwise still be found over damaged records.
    cache->first[slot] = -1;
    cache->count[slot] = -1;
    if (!LoadRecords(ctx, c, first, n, cache->buffers[slot])) return false;
    cache->first[slot] = first;
    cache->count[slot] = n;
    return true;
}

// The slot that holds records first .. first+n-1, -1 when none does.
int32_t CachedSlot(const EleCache* cache, int32_t first, int32_t n) {
    for (int32_t k = 0; k < cache->bufferCount; ++k) {
        // Containment is enough: a slot holding records 100 to 149 serves a request for 120 to
        // 139. A run spread over two slots counts as a miss.
        if (cache->first[k] >= 0 && first >= cache->first[k] &&
            int64_t{first} + n <= int64_t{cache->first[k]} + cache->count[k]) {
            return k;
        }
    }
    return -1;
}

// A run (start, count) inside the file's records.
bool RunInFile(const CorpusRec* c, int32_t start, int32_t count) {
    // An empty run passes whatever its start is, so a pair with no records on one side raises no
    // error.
    return count == 0 || (start >= 0 && count > 0 && int64_t{start} + count <= FileEleCount(c));
}

}  // namespace

EleCache* NewEleCache(InstanceContext* ctx, bool many) {
    const int32_t n = many ? kCacheBuffers : 1;
    // The header and its record buffers share one block, so the buffer pointers stay valid exactly
    // as long as the cache itself.
    const std::size_t bytes = sizeof(EleCache) + static_cast<std::size_t>(n) * kChunkRecords * sizeof(FL::FileEleRecord);
    void* p = nullptr;
    MIRTMem::Select(ctx, MIRTMem::MemKind::working);
    MIRTMem::Allocate(ctx, p, bytes);
    auto* cache = new (p) EleCache{};
    cache->bufferCount = n;
    cache->nextSlot = 0;
    auto* records = reinterpret_cast<FL::FileEleRecord*>(static_cast<uint8_t*>(p) + sizeof(EleCache));
    for (int32_t k = 0; k < kCacheBuffers; ++k) {
        cache->first[k] = -1;
        cache->count[k] = -1;
        cache->buffers[k] = k < n ? records + static_cast<std::size_t>(k) * kChunkRecords : nullptr;
    }
    return cache;
}

void LookupContextPair(const KD::PairHeads* heads, const KD::PairEntry* entries, int32_t count, int32_t a, int32_t b,
                       int32_t& index) {
    index = -1;
    if (heads == nullptr || entries == nullptr || count <= 0) return;
    int32_t k = heads->heads[KD::PairBucket(a, b)];
    // A negative or too large link ends the walk. An intact chain visits no entry twice, so count
    // steps are enough and a cycle cannot hang the loop.
    for (int32_t steps = 0; k >= 0 && k < count && steps < count; ++steps) {
        if (entries[k].c1 == a && entries[k].c2 == b) {
            index = k;
            return;
        }
        k = entries[k].c0;
    }
}

void StartEleRange(InstanceContext* ctx, CorpusRec* corpus, int32_t a, int32_t b, Side side, int32_t maxCount,
                   bool advance, bool withOther) {
    if (corpus == nullptr) return;
    // The old range is cleared before any early return, so after a failed lookup NextEleChunk
    // delivers nothing instead of continuing the previous run.
    corpus->nextRecord = -1;
    corpus->recordsLeft = 0;
    corpus->advanceCache = advance;
    corpus->otherRun = false;
    if (corpus->descr == nullptr) return;
    const KD::SymUnits& e = corpus->descr->elements;
    int32_t index = -1;
    LookupContextPair(e.filePairHeads, e.filePairs, e.filePairCount, a, b, index);
    if (index < 0) return;
    const KD::PairEntry& p = e.filePairs[index];
    const bool left = side == Side::left;
    const int32_t start = left ? p.c3 : p.c4;
    int32_t count = left ? p.c5 : p.c6;
    const int32_t otherStart = left ? p.c4 : p.c3;
    const int32_t otherCount = left ? p.c6 : p.c5;
    // The other side's run is preloaded whole into one slot, so it qualifies only if it fits into
    // kChunkRecords.
    const bool other = withOther && a > 0 && b > 0 && otherCount > 0 && otherCount <= kChunkRecords;
    if (!RunInFile(corpus, start, count) || (other && !RunInFile(corpus, otherStart, otherCount))) {
        MIRTOS::RaiseError(ctx, detail::kWrongParamsCode, detail::kWrongParams, detail::FileNameOf(corpus));
        return;
    }
    // Zero or a negative maxCount means no limit. The run was checked at its full length, so
    // shortening it keeps it inside the file.
    if (maxCount > 0) count = std::min(count, maxCount);
    corpus->nextRecord = start;
    corpus->recordsLeft = count;
    if (other) {
        corpus->otherRun = true;
        corpus->otherStart = otherStart;
        corpus->otherCount = otherCount;
        // Advancing is forced here, whatever the caller asked for: otherwise the preload would
        // land in the slot just filled and overwrite the chunk about to be returned.
        corpus->advanceCache = true;
    }
}

void NextEleChunk(InstanceContext* ctx, CorpusRec* corpus, EleCache* cache, const FL::FileEleRecord*& buffer,
                  int32_t& offset, int32_t& count, int32_t& first) {
    buffer = nullptr;
    offset = 0;
    count = 0;
    first = -1;
    if (corpus == nullptr || cache == nullptr || corpus->recordsLeft <= 0 || !IsCorpusOpen(corpus)) return;
    // A run of kChunkRecords + 10 records comes out as one full chunk and then one of 10.
    const int32_t n = std::min(corpus->recordsLeft, kChunkRecords);
    const int32_t start = corpus->nextRecord;
    int32_t slot = CachedSlot(cache, start, n);
    if (slot >= 0) {
        V(ctx).counters.recordsServed += n;
    } else {
        slot = cache->nextSlot;
        const bool loaded = FillSlot(ctx, corpus, cache, slot, start, n);
        // Without advancing, the next miss reuses this slot and overwrites the records handed out
        // before, so a caller must finish with a chunk before asking for the next.
        if (corpus->advanceCache) cache->nextSlot = (cache->nextSlot + 1) % cache->bufferCount;
        // The preload needs a second buffer, since with one it would replace the requested chunk.
        // Its result is not checked, because the requested records are already loaded.
        if (loaded && corpus->otherRun && cache->bufferCount > 1 &&
            CachedSlot(cache, corpus->otherStart, corpus->otherCount) < 0) {
            FillSlot(ctx, corpus, cache, cache->nextSlot, corpus->otherStart, corpus->otherCount);
            cache->nextSlot = (cache->nextSlot + 1) % cache->bufferCount;
        }
        // The preload is tried at most once per range, at the first miss; a chunk served from the
        // cache leaves it pending.
        corpus->otherRun = false;
        if (!loaded) {
            // Dropping the rest of the range makes later calls return an empty chunk instead of
            // retrying the failed read.
            corpus->recordsLeft = 0;
            return;
        }
    }
    buffer = cache->buffers[slot];
    // The buffer pointer is the start of the slot, not of the chunk: with a slot starting at
    // record 100 and start 120, the caller's records begin at offset 20.
    offset = start - cache->first[slot];
    count = n;
    first = start;
    corpus->nextRecord = start + n;
    corpus->recordsLeft -= n;
}

bool ReadEleRecord(InstanceContext* ctx, CorpusRec* corpus, int32_t n, FL::FileEleRecord& record) {
    // Cleared first, so a closed corpus or an index outside the file yields an all-zero record
    // along with FALSE.
    record.fill(0);
    if (!IsCorpusOpen(corpus) || n < 0 || n >= FileEleCount(corpus)) return false;
    return LoadRecords(ctx, corpus, n, 1, &record);
}

int32_t FileEleCount(const CorpusRec* corpus) {
    if (corpus == nullptr || corpus->file == nullptr || corpus->eleRecordBase < 0) return 0;
    // The records end where the trailer begins.
    const int64_t bytes = corpus->dataSize - kTrailerBytes - corpus->eleRecordBase;
    // The division drops an incomplete record before the trailer, so only whole records are
    // counted.
    return bytes <= 0 ? 0 : static_cast<int32_t>(bytes / FL::kFileEleBytes);
}

// The binary search needs table sorted by ascending d0. If a number occurs more than once, the
// lowest index is returned.
void SearchEleNr(InstanceContext*, int32_t count, const KD::Element* table, int32_t eleNr, int32_t& index) {
    index = -1;
    if (table == nullptr || count <= 0) return;
    const KD::Element* end = table + count;
    const KD::Element* it =
        std::lower_bound(table, end, eleNr, [](const KD::Element& r, int32_t nr) { return r.d0 < nr; });
    if (it != end && it->d0 == eleNr) index = static_cast<int32_t>(it - table);
}

// The reverse of SearchEleNr: from a table index to the number stored in d0, with -1 for an index
// outside the table.
void GetEleNr(InstanceContext*, const KD::CorpusDescr* descr, int32_t index, int32_t& number) {
    number = -1;
    if (descr == nullptr || descr->elements.eles == nullptr || index < 0 || index >= descr->elements.eleCount) return;
    number = descr->elements.eles[index].d0;
}

// Uses the same bucket function as FindLengthEntry, so the result names the chain that function
// searches.
int32_t LenTableIndex(int32_t a, int32_t b) { return KD::LengthBucket(a, b); }

bool IsWordBoundEle(const FL::Features& f) { return f.bBef == 2 || f.bBef == 3 || f.nextBnd == 2 || f.nextBnd == 3; }

// Returns a copy, so a caller can take one before and one after an operation and subtract them.
EleCounters GetEleCounters(InstanceContext* ctx) { return V(ctx).counters; }

}  // namespace mirt::MIRTCorp
