// MIRTPIL: readers of the corpus description with its static unit table, the
// elements, the acoustic units, the decompression parameters and the length
// tables.
#include "lingware/MIRTKnowlDefCorpus.h"
#include "lingware/MIRTPILRead.h"
#include "lingware/MIRTPILRecords.h"

namespace mirt::MIRTPIL {
namespace {

namespace KD = MIRTKnowlDef;

// --- corpus description -----------------------------------------------------------

KD::CorpusNames* ReadCorpusNames(InstanceContext* ctx) {
    // A names object can be referenced more than once. Its strings are in the file only at the
    // first reference; reading them again would consume the data that follows.
    ObjRef ref = ReadObj(ctx, 61);
    auto* names = ref.As<KD::CorpusNames>();
    if (ref.isNew) {
        for (auto& name : names->names) ReadString(ctx, name, KD::kCorpusNameLen);
    }
    return names;
}

KD::CorpusIndex* ReadCorpusIndex(InstanceContext* ctx) {
    // A leading 0 means there is no index, and nothing more is read for it.
    if (ReadInt(ctx) == 0) return nullptr;
    auto* index = NewRequired<KD::CorpusIndex>(ctx, 57);
    // The lists are appended to without setting head, tail or next beforehand, so this relies on
    // new objects starting out zeroed.
    for (auto& row : index->rows) {
        for (KD::IndexList& list : row) {
            // The integer read is both the end test and the first field: a negative value ends the
            // list, any other becomes e0. The values 7, 3, the e2 elements and -1 give one entry
            // with e0 = 7 and e1 = 3; a lone -1 is an empty list.
            for (int32_t v = ReadInt(ctx); v >= 0; v = ReadInt(ctx)) {
                auto* e = NewRequired<KD::IndexEntry>(ctx, 56);
                e->e0 = ShortOf(ctx, v);
                e->e1 = ReadShort(ctx);
                for (auto& element : e->e2) element = ReadInt(ctx);
                (list.tail != nullptr ? list.tail->next : list.head) = e;
                list.tail = e;
            }
        }
    }
    return index;
}

void FillCorpusDescr(InstanceContext* ctx, KD::CorpusDescr& c) {
    // Set here, not read from the file. The statements below follow the order of the file, so
    // moving one shifts everything read after it.
    c.zero = 0;
    c.sampleFileCount = ReadInt(ctx);
    c.sampleFileNames = ReadCorpusNames(ctx);
    // Has to be read although unused, or the stream would be out of step for the texts behind it.
    c.unusedNames = ReadCorpusNames(ctx);
    ReadString(ctx, c.signalFileName, KD::kCorpusNameLen);
    ReadString(ctx, c.unusedText, KD::kCorpusNameLen);
    c.selectionMode = ReadInt(ctx);
    c.staticUnits = ReadCorpusIndex(ctx);
    ReadEndCheck(ctx);
}

// --- elements ---------------------------------------------------------------------

void FillElement(InstanceContext* ctx, KD::Element& e) {
    // The file order is not the order of the field names: d2 comes between d5 and d6.
    e.d0 = ReadInt(ctx);
    e.d1 = ReadCardinal(ctx);
    e.d3 = ReadShort(ctx);
    e.d4 = ReadShort(ctx);
    e.d5 = ReadShort(ctx);
    e.d2 = ReadCardinal(ctx);
    e.d6 = ReadShort(ctx);
    for (uint8_t* b : {&e.d7, &e.d8, &e.d9, &e.d10}) *b = ReadByteInt(ctx);
}

void FillPairEntry(InstanceContext* ctx, KD::PairEntry& p) {
    p.c0 = ReadShort(ctx);
    p.c1 = ReadShort(ctx);
    p.c2 = ReadShort(ctx);
    p.c3 = ReadInt(ctx);
    p.c4 = ReadInt(ctx);
    p.c5 = ReadShort(ctx);
    p.c6 = ReadShort(ctx);
}

KD::PairHeads* ReadPairHeads(InstanceContext* ctx) {
    // Without an object in the file the result is nullptr and no heads are read.
    ObjRef ref = ReadSingleNew(ctx, 54);
    if (ref.obj != nullptr) ReadOffsetInt16Array(ctx, ref.As<KD::PairHeads>()->heads, KD::kPairBuckets);
    return ref.As<KD::PairHeads>();
}

// The pairs come in two sets, each a head table of type 54 followed by an entry array of type 55.
// ReadFilledArray sets the count next to each array.
void FillSymUnits(InstanceContext* ctx, KD::SymUnits& s) {
    s.checkValue1 = ReadInt(ctx);
    s.elementsInMemory = ReadBool(ctx) ? 1 : 0;
    for (auto& limit : s.runLimit) limit = ReadInt(ctx);
    s.eles = ReadFilledArray<KD::Element>(ctx, s.eleCount, 53, &FillElement);
    s.memPairHeads = ReadPairHeads(ctx);
    s.memPairs = ReadFilledArray<KD::PairEntry>(ctx, s.memPairCount, 55, &FillPairEntry);
    s.filePairHeads = ReadPairHeads(ctx);
    s.filePairs = ReadFilledArray<KD::PairEntry>(ctx, s.filePairCount, 55, &FillPairEntry);
}

// --- acoustic units ---------------------------------------------------------------

void FillAcUnits(InstanceContext* ctx, KD::AcUnits& a) {
    a.checkValue2 = ReadInt(ctx);
    a.unitCount = ReadInt(ctx);
    // The unit numbers must match unitCount in length; the positions and half lengths may be
    // missing, but must match if present. With a unitCount of 500, no positions are accepted, 499
    // half lengths are refused.
    a.unitNumbers = ReadIntArray(ctx, a.unitNumberCount);
    a.unitPositions = ReadIntArray(ctx, a.unitPositionCount);
    a.halfLengths = ReadIntArray(ctx, a.halfLengthCount);
    // The unit tables are indexed by unit; a table of another length would be read beyond.
    if (a.unitNumberCount != a.unitCount || (a.unitPositions != nullptr && a.unitPositionCount != a.unitCount) ||
        (a.halfLengths != nullptr && a.halfLengthCount != a.unitCount)) {
        Fail(ctx, "corrupted PIL file (unit table length differs from the unit count)");
    }
    a.sampleRate = ReadInt(ctx);
    a.signalInMemory = ReadBool(ctx) ? 1 : 0;
    a.codingType = ReadInt(ctx);
    for (auto& p : a.codingParams) p = ReadInt(ctx);
    for (auto& s : a.signature) s = ReadInt(ctx);
    a.unused1 = ReadInt(ctx);
    a.unused2 = ReadInt(ctx);
    ObjRef bytes = ReadArrayRef(ctx, 1);
    a.signal = bytes.As<uint8_t>();
    // Set before ReadRaw, which takes it as the number of bytes to read. It is 0 when there is no
    // signal, and a shared array keeps the bytes read the first time.
    a.signalBytes = bytes.obj != nullptr ? bytes.count : 0;
    if (bytes.isNew) ReadRaw(ctx, a.signal, a.signalBytes);
}

// --- decompression parameters and length tables -----------------------------------

void FillCorpDecompr(InstanceContext* ctx, KD::CorpDecompr& d) {
    d.enhancement = ReadInt(ctx);
    for (auto& w : d.unused) w = ReadInt(ctx);
}

void FillLengthTable(InstanceContext* ctx, KD::LengthTable& t) {
    // Each bucket index is followed by its chain, and a negative value ends first the chain, then
    // the table. An index 2, an entry starting with 5, then -1 and -1 give heads[2] one entry with
    // k0 = 5. Buckets not named keep a null head.
    for (int32_t b = ReadBucket(ctx, KD::kLengthBuckets); b >= 0; b = ReadBucket(ctx, KD::kLengthBuckets)) {
        // A bucket given again would leave the chain read first unreachable in permanent memory.
        if (t.heads[b] != nullptr) Fail(ctx, "corrupted PIL file (invalid bucket index)");
        KD::LengthEntry* head = nullptr;
        // link always names the pointer to fill next, first head and then the next field of the
        // last entry, so the chain keeps file order without a special case for its first entry.
        KD::LengthEntry** link = &head;
        for (int32_t v = ReadInt(ctx); v >= 0; v = ReadInt(ctx)) {
            auto* e = NewRequired<KD::LengthEntry>(ctx, 58);
            e->k0 = ShortOf(ctx, v);
            e->k1 = ReadShort(ctx);
            for (auto& value : e->v) value = ReadInt(ctx);
            *link = e;
            link = &e->next;
        }
        t.heads[b] = head;
    }
}

// --- pointers the KB array holds as distances ------------------------------------

template <class T>
void MovePointer(T*& p, uintptr_t base, bool relative) {
    // A null pointer has to stay null, as adding or subtracting base would make it look like a
    // record. The arithmetic is unsigned, so even a distance that wraps comes back right when base
    // is added.
    if (p == nullptr) return;
    auto u = reinterpret_cast<uintptr_t>(p);
    p = reinterpret_cast<T*>(relative ? u - base : u + base);
}

// Called with relative true on the record in permanent memory, and with false on the dynamic copy
// of a list node. A pointer added to SymUnits needs a line here, or it would keep its old address
// after the array moves.
void MoveSymUnits(void* record, const KD::KbWord* /*words*/, uintptr_t base, bool relative) {
    auto& s = *static_cast<KD::SymUnits*>(record);
    MovePointer(s.eles, base, relative);
    MovePointer(s.memPairHeads, base, relative);
    MovePointer(s.memPairs, base, relative);
    MovePointer(s.filePairHeads, base, relative);
    MovePointer(s.filePairs, base, relative);
}

void MoveAcUnits(void* record, const KD::KbWord* /*words*/, uintptr_t base, bool relative) {
    auto& a = *static_cast<KD::AcUnits*>(record);
    MovePointer(a.unitNumbers, base, relative);
    MovePointer(a.unitPositions, base, relative);
    MovePointer(a.halfLengths, base, relative);
}

}  // namespace

// The 0 is the index of the KB word that points to the record. The size is used for allocating,
// copying and freeing the list's copy, so it has to be that of the whole struct.
const KbInnerRecord kSymUnitsRecord{0, static_cast<int32_t>(sizeof(KD::SymUnits)), &MoveSymUnits};
const KbInnerRecord kAcUnitsRecord{0, static_cast<int32_t>(sizeof(KD::AcUnits)), &MoveAcUnits};

bool ReadCorpusDescr(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::CorpusDescr, 60, FillCorpusDescr>(ctx, entry);
}

// The result tells ReadKbList whether the record was read just now; only then are its inner
// pointers turned into distances.
bool ReadSymUnits(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::SymUnits, 63, FillSymUnits>(ctx, entry);
}

bool ReadAcUnits(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::AcUnits, 64, FillAcUnits>(ctx, entry);
}

bool ReadCorpDecompr(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::CorpDecompr, 62, FillCorpDecompr>(ctx, entry);
}

bool ReadLenDecTab(InstanceContext* ctx, KbEntry& entry) {
    // A 0 stands for a missing table: the entry's words are left alone and false reports that no
    // new record was read.
    if (ReadInt(ctx) == 0) return false;
    return ReadKbRecord<KD::LengthTable, 59, FillLengthTable>(ctx, entry);
}

}  // namespace mirt::MIRTPIL
