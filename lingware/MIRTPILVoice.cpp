// MIRTPIL: readers of the phonetic-alphabet maps, the phonetic similarity
// function and the parameter sets of unit selection, template prosody and
// post-processing.
#include <vector>

#include "lingware/MIRTKnowlDefVoice.h"
#include "lingware/MIRTPILRead.h"
#include "lingware/MIRTPILRecords.h"

namespace mirt::MIRTPIL {
namespace {

namespace KD = MIRTKnowlDef;

// --- input maps -------------------------------------------------------------------

void ReadPASymEntry(InstanceContext* ctx, KD::PASymEntry& e) {
    // The flag after the text says whether a sequence follows. For any value but 1 the stream
    // holds none, and the entry gets the empty one (null, length 0).
    ReadString(ctx, e.text, KD::kPASymTextLen);
    e.seq = ReadInt(ctx) == 1 ? ReadSymSeq(ctx) : KD::SymSeq{nullptr, 0};
}

// A list of symbol entries whose entries continue in sub-lists, read without
// recursion so that a deep trie cannot exhaust the stack. Each list begins
// with a marker (below 1: empty), each entry is followed by its sub-list and
// then by a marker (above 0: another entry of the same list).
KD::PASymEntry* ReadPASymList(InstanceContext* ctx) {
    if (ReadInt(ctx) < 1) return nullptr;
    KD::PASymEntry* head = nullptr;
    // link is the pointer that receives the next entry: head at first, then the sub field of an
    // entry whose sub-list opens, or the next field of an entry that has a successor.
    KD::PASymEntry** link = &head;
    std::vector<KD::PASymEntry*> open;  // the entries whose sub-lists are being read
    for (;;) {
        auto* e = NewRequired<KD::PASymEntry>(ctx, 79);
        *link = e;
        ReadPASymEntry(ctx, *e);
        if (ReadInt(ctx) >= 1) {
            // e stays on the stack until its sub-list ends, because only then does the stream tell
            // whether e itself has a successor.
            open.push_back(e);
            link = &e->sub;
            continue;
        }
        KD::PASymEntry* last = e;
        // Each marker of 0 or below ends one list and climbs to the entry that owns it, so one run
        // of such markers can close several levels. For an entry A whose sub-list holds only B,
        // the stream is 1, A, 1, B, 0, 0, 0: B has no sub-list, B has no successor, A has no
        // successor. The stack is then empty and head is returned.
        while (ReadInt(ctx) <= 0) {
            last->next = nullptr;
            if (open.empty()) return head;
            last = open.back();
            open.pop_back();
        }
        link = &last->next;
    }
}

void FillPAInpMapRec(InstanceContext* ctx, KD::PAInpMapRec& r) {
    ReadString(ctx, r.alphabet, KD::kPAAlphabetLen);
    // Each element of symbols is a complete list with its own opening marker, so an empty one
    // still takes one number from the stream.
    for (auto& chain : r.symbols) chain = ReadPASymList(ctx);
    r.hasSeparator = ReadBool(ctx) ? 1 : 0;
    // The separator text is in the stream only when the flag is set; reading it regardless would
    // shift every later field.
    if (r.hasSeparator != 0) ReadString(ctx, r.separator, KD::kPASeparatorLen);
    r.value1 = ReadShort(ctx);
    r.value2 = ReadShort(ctx);
}

KD::PAInpMap* ReadPAInpMap(InstanceContext* ctx) {
    ObjRef ref = ReadObj(ctx, 77);
    auto* map = ref.As<KD::PAInpMap>();
    // An object that is not new was filled at its first occurrence and its contents are not
    // repeated here, so reading on would take bytes that belong to the next item.
    if (!ref.isNew) return map;
    ObjRef rec = ReadObj(ctx, 78);
    map->rec = rec.As<KD::PAInpMapRec>();
    // The map and its record are shared independently: a new map may point to a record that an
    // earlier map already filled. The transducer reference still follows for each new map.
    if (rec.isNew) FillPAInpMapRec(ctx, *map->rec);
    map->fst = ReadFst(ctx);
    return map;
}

void FillPAInpMaps(InstanceContext* ctx, KD::PAInpMapTable& t) {
    for (auto& map : t.maps) map = ReadPAInpMap(ctx);
    ReadEndCheck(ctx);
}

// --- output maps ------------------------------------------------------------------

KD::PAOutItem* ReadPAOutItem(InstanceContext* ctx) {
    auto* item = NewRequired<KD::PAOutItem>(ctx, 84);
    item->kind = ReadInt(ctx);
    // kind decides how much follows: two numbers and a set for 0 and 1, one number for 2, and
    // nothing for other values. The reads must match this exactly to stay in step with the stream.
    if (item->kind == 0 || item->kind == 1) {
        item->a = ReadShort(ctx);
        item->b = ReadShort(ctx);
        item->set = ReadSet(ctx);
    } else if (item->kind == 2) {
        item->a = ReadShort(ctx);
    }
    return item;
}

KD::PAOutItem* ReadOptionalPAOutItem(InstanceContext* ctx) {
    return ReadInt(ctx) == 1 ? ReadPAOutItem(ctx) : nullptr;
}

KD::PAOutEntry* ReadPAOutEntries(InstanceContext* ctx) {
    KD::PAOutEntry* head = nullptr;
    KD::PAOutEntry** link = &head;
    // A 1 announces each entry and any other number ends the list. Appending through link keeps
    // the entries in stream order.
    while (ReadInt(ctx) == 1) {
        auto* e = NewRequired<KD::PAOutEntry>(ctx, 83);
        e->value = ReadShort(ctx);
        e->seq = ReadSymSeq(ctx);
        // Both items have their own presence flag, so an entry may have either, both or neither.
        e->item1 = ReadOptionalPAOutItem(ctx);
        e->item2 = ReadOptionalPAOutItem(ctx);
        *link = e;
        link = &e->next;
    }
    return head;
}

KD::PAOutMap* ReadPAOutMap(InstanceContext* ctx) {
    ObjRef ref = ReadObj(ctx, 80);
    auto* map = ref.As<KD::PAOutMap>();
    // As in ReadPAInpMap, a map seen before is returned without reading on, and its record is
    // filled only when that is new too.
    if (!ref.isNew) return map;
    ObjRef rec = ReadObj(ctx, 82);
    map->rec = rec.As<KD::PAOutMapRec>();
    if (rec.isNew) {
        ReadString(ctx, map->rec->alphabet, KD::kPAAlphabetLen);
        map->rec->value1 = ReadShort(ctx);
        map->rec->outEntries = ReadPAOutEntries(ctx);
    }
    map->fst = ReadFst(ctx);
    return map;
}

void FillPAOutMaps(InstanceContext* ctx, KD::PAOutMapTable& t) {
    for (auto& map : t.maps) map = ReadPAOutMap(ctx);
    ReadEndCheck(ctx);
}

// --- phonetic similarity ----------------------------------------------------------

void ReadHintList(InstanceContext* ctx, KD::HintEntry*& list) {
    KD::HintEntry** link = &list;
    while (ReadInt(ctx) == 1) {
        auto* e = NewRequired<KD::HintEntry>(ctx, 86);
        e->seq = ReadSymSeq(ctx);
        KD::HintAlt** altLink = &e->alts;
        // The alternatives form an inner list with its own end marker, nested between the sequence
        // of e and the marker for the next hint. Two hints with one alternative each read as 1,
        // seq, 1, alt, 0, 1, seq, 1, alt, 0, 0.
        while (ReadInt(ctx) == 1) {
            auto* alt = NewRequired<KD::HintAlt>(ctx, 87);
            alt->seq = ReadSymSeq(ctx);
            *altLink = alt;
            altLink = &alt->next;
        }
        *link = e;
        link = &e->next;
    }
}

void FillPhonSimFunc(InstanceContext* ctx, KD::PhonSimFunc& f) {
    f.w0 = ReadShort(ctx);
    ReadOffsetInt16Array(ctx, f.tabA, 3);
    ReadOffsetInt16Array(ctx, f.tabB, 17);
    ReadOffsetInt16Array(ctx, f.tabC, 13);
    ReadOffsetInt16Array(ctx, f.tabD, 7);
    ReadOffsetInt16Array(ctx, f.tabE, 5);
    // tabF is read with plain ReadShort, unlike the tables around it, which go through
    // ReadOffsetInt16Array. The two calls are not interchangeable.
    for (auto& v : f.tabF) v = ReadShort(ctx);
    ReadOffsetInt16Array(ctx, f.tabG, 12);
    ReadOffsetInt16Array(ctx, f.tabH, 5);
    f.threshold = ReadInt(ctx);
    // The hint table is allocated only when the flag is 1; otherwise f.hints is left as it was.
    // When present, every one of its lists is read, each closed by its own marker.
    if (ReadInt(ctx) == 1) {
        f.hints = NewRequired<KD::HintTable>(ctx, 85);
        for (auto& list : f.hints->lists) ReadHintList(ctx, list);
    }
    KD::SimException** link = &f.exceptions;
    while (ReadInt(ctx) == 1) {
        auto* e = NewRequired<KD::SimException>(ctx, 75);
        e->seq = ReadSymSeq(ctx);
        e->value = ReadInt(ctx);
        *link = e;
        link = &e->next;
    }
    ReadEndCheck(ctx);
}

// --- parameter sets ---------------------------------------------------------------

void FillUSelParams(InstanceContext* ctx, KD::USelParams& p) {
    // The order inside these braces is the order in the stream, not just a list of targets.
    for (int32_t* u : {&p.u0, &p.u1, &p.u2, &p.u3, &p.u4, &p.u5, &p.u6}) *u = ReadInt(ctx);
    p.b0 = ReadBool(ctx) ? 1 : 0;
    p.b1 = ReadBool(ctx) ? 1 : 0;
    p.u7 = ReadInt(ctx);
    for (uint8_t* b : {&p.b2, &p.b3, &p.b4, &p.b5}) *b = ReadBool(ctx) ? 1 : 0;
    // x1 comes last in the stream, after x3; sorting the names would put values into the wrong
    // fields.
    for (int32_t* x : {&p.x0, &p.x2, &p.x3, &p.x1}) *x = ReadInt(ctx);
    for (auto& w : p.w) w = ReadInt(ctx);
    // The table bound is one of the weights just read, so the table can't be read before w. The
    // loops below include n, giving n + 1 rows and columns, which is why n equal to kCostTableSide
    // is already refused. A negative n reads no costs.
    const int32_t n = p.w[33];
    if (n >= KD::kCostTableSide) Fail(ctx, "corrupted PIL file (cost table too large)");
    for (auto& half : p.costTable) {
        for (int32_t i = 0; i <= n; ++i) {
            for (auto& side : half[i]) {
                for (int32_t j = 0; j <= n; ++j) side[j] = ReadShort(ctx);
            }
        }
    }
    ReadEndCheck(ctx);
}

void FillTmplRecA(InstanceContext* ctx, KD::TmplRecA& r) {
    for (uint8_t* b : {&r.accCl, &r.sentT, &r.onset, &r.coda}) *b = ReadByteInt(ctx);
    r.leftToneMask = ReadSet(ctx);
    r.toneMask = ReadSet(ctx);
    r.rightToneMask = ReadSet(ctx);
    for (int16_t* v : {&r.dursc, &r.rndd, &r.rndf}) *v = ReadShort(ctx);
    for (auto& v : r.f0Points) v = ReadShort(ctx);
}

void FillTmplRecB(InstanceContext* ctx, KD::TmplRecB& r) {
    r.s0 = ReadSet(ctx);
    r.s1 = ReadSet(ctx);
    r.f0 = ReadBool(ctx) ? 1 : 0;
    r.f1 = ReadBool(ctx) ? 1 : 0;
    r.s2 = ReadSet(ctx);
    r.h0 = ReadShort(ctx);
    r.h1 = ReadShort(ctx);
}

// When the count read is above 0, an array of type whose elements fill reads when new;
// count := its element count (0 for NIL).
template <class T>
T* ReadCountedArray(InstanceContext* ctx, int32_t& count, int32_t type, void (*fill)(InstanceContext*, T&)) {
    // With a count of 0 or below, no array is read and the stream goes on with the next field.
    count = ReadInt(ctx);
    if (count <= 0) return nullptr;
    return ReadFilledArray(ctx, count, type, fill);
}

// Gives the one-element offset read the signature that ReadCountedArray expects of a filler, so an
// int16_t array is decoded element by element: a count of 3 makes three separate reads.
void FillOffsetInt16(InstanceContext* ctx, int16_t& v) { ReadOffsetInt16Array(ctx, &v, 1); }

void FillTmplPair(InstanceContext* ctx, KD::TmplPair& p) {
    p.next = ReadShort(ctx);
    p.position = ReadShort(ctx);
}

// The fields are read strictly in stream order: each count comes directly before its own array,
// and the three hash tables lie between the third and the fourth array.
void FillProsoTmplSet(InstanceContext* ctx, KD::ProsoTmplSet& t) {
    t.i0 = ReadInt(ctx);
    ReadString(ctx, t.name, KD::kTmplNameLen);
    t.s0 = ReadShort(ctx);
    t.s1 = ReadShort(ctx);
    t.i1 = ReadInt(ctx);
    t.props1 = ReadPropTable(ctx);
    t.props2 = ReadPropTable(ctx);
    t.recs1 = ReadCountedArray<KD::TmplRecA>(ctx, t.count1, 66, &FillTmplRecA);
    t.recs2 = ReadCountedArray<KD::TmplRecB>(ctx, t.count2, 67, &FillTmplRecB);
    t.seq3 = ReadCountedArray<int16_t>(ctx, t.count3, 3, &FillOffsetInt16);
    // tab points at the storage of each table, so the assignments land in t. One table is read
    // completely before the next begins.
    for (auto* tab : {t.tab1, t.tab2, t.tab3}) {
        for (int32_t k = 0; k < KD::kTmplHashSize; ++k) tab[k] = ReadShort(ctx);
    }
    t.pairs = ReadCountedArray<KD::TmplPair>(ctx, t.count4, 68, &FillTmplPair);
    // Moves the signed range onto the unsigned one: -32768 becomes 0, 0 becomes 32768 and 32767
    // becomes 65535. The sum is unsigned so that it wraps instead of overflowing.
    for (auto& v : t.tab4) v = static_cast<uint16_t>(static_cast<uint32_t>(ReadInt(ctx)) + 32768u);
    ReadEndCheck(ctx);
}

void FillPostprocParams(InstanceContext* ctx, KD::PostprocParams& p) {
    for (int32_t* v : {&p.p0, &p.p1, &p.p2, &p.p3, &p.p4, &p.p5, &p.p6}) *v = ReadInt(ctx);
    // Both counts come from the stream and bound the writes below, so they are tested before
    // either loop. A count equal to kPostprocCoeffs is allowed because the loops stop before it; a
    // negative one reads nothing.
    if (p.p5 > KD::kPostprocCoeffs || p.p6 > KD::kPostprocCoeffs) {
        Fail(ctx, "corrupted PIL file (too many filter coefficients)");
    }
    for (int32_t k = 0; k < p.p5; ++k) p.coeffs1[k] = ReadReal(ctx);
    for (int32_t k = 0; k < p.p6; ++k) p.coeffs2[k] = ReadReal(ctx);
    ReadEndCheck(ctx);
}

}  // namespace

// The public readers differ only in the template arguments: the record type, its type number and
// the function that reads its fields. These three belong together and must be changed together.
bool ReadPAInpMaps(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::PAInpMapTable, 76, FillPAInpMaps>(ctx, entry);
}

bool ReadPAOutMaps(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::PAOutMapTable, 81, FillPAOutMaps>(ctx, entry);
}

bool ReadPhonSimFunc(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::PhonSimFunc, 74, FillPhonSimFunc>(ctx, entry);
}

bool ReadUSelParams(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::USelParams, 69, FillUSelParams>(ctx, entry);
}

bool ReadProsoTmplSet(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::ProsoTmplSet, 65, FillProsoTmplSet>(ctx, entry);
}

bool ReadPostprocParams(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::PostprocParams, 70, FillPostprocParams>(ctx, entry);
}

}  // namespace mirt::MIRTPIL
