// MIRTPIL: readers of the language tables (symbol tables, implementation
// slots), property tables with value trees, lexicons, compiled preprocessing
// networks and language-detection maps.
#include <cstring>

#include "lingware/MIRTKnowlDefPreproc.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTPILNetCheck.h"
#include "lingware/MIRTPILRead.h"
#include "lingware/MIRTSymTabDef.h"
#include "runtime/MIRTDynArr.h"
#include "runtime/MIRTDynArrDef.h"
#include "runtime/MIRTMem.h"

namespace mirt::MIRTPIL {
namespace {

namespace KD = MIRTKnowlDef;
namespace SD = MIRTSymTabDef;
namespace DD = MIRTDynArrDef;
using MIRTLex::CharTreeNode;
using MIRTLex::LexEntry;
using MIRTLex::Lexicon;

// Trees are read recursively; deeper nesting than this is corruption.
constexpr int32_t kMaxTreeDepth = 1000;

// A dynamic array that is NIL or holds elements of elemKind.
DD::DynArr* ReadDynArrOf(InstanceContext* ctx, int32_t elemKind) {
    DD::DynArr* arr = ReadDynArr(ctx);
    // NIL passes, since callers store it as an absent array. Only an array of another element kind
    // is refused, because later code would read its elements with the wrong size.
    if (arr != nullptr && arr->elemKind != elemKind) Fail(ctx, "corrupted PIL file (invalid dynamic array)");
    return arr;
}

// --- symbol tables and implementation slots ---------------------------------------

SD::SymTable* ReadSymTable(InstanceContext* ctx) {
    ObjRef ref = ReadObj(ctx, 15);
    auto* t = ref.As<SD::SymTable>();
    // NIL and a back-reference both return here. Neither is followed by content, so reading on
    // would consume the fields of whatever comes next in the file.
    if (!ref.isNew) return t;
    t->tag = 1;
    t->strings = ReadDynArrOf(ctx, DD::kElemChar);
    t->nrSyms = ReadInt(ctx);
    t->entries = ReadDynArrOf(ctx, DD::kElemPointer);
    if (t->nrSyms < 0) Fail(ctx, "corrupted PIL file (invalid symbol count)");
    // Only the buckets that the file names are visited. The others keep the null head they got
    // from zero-filled memory.
    for (int32_t b = ReadBucket(ctx, SD::kSymBuckets); b >= 0; b = ReadBucket(ctx, SD::kSymBuckets)) {
        SD::SymEntry* head = nullptr;
        // tail points at the link to be set next: first head, then the next field of the last
        // entry. Entries thus keep their file order without a walk along the chain, and the last
        // next stays null from the zero fill.
        SD::SymEntry** tail = &head;
        // A negative number ends the chain, so id is at least 0 in the body and only its upper
        // bound needs a check.
        for (int32_t id = ReadInt(ctx); id >= 0; id = ReadInt(ctx)) {
            auto* e = NewRequired<SD::SymEntry>(ctx, 14);
            e->id = id;
            e->textPos = ReadInt(ctx);
            // Must come before the store below: id comes straight from the file and indexes
            // entries, which may be NIL.
            if (t->entries == nullptr || id >= t->entries->length) {
                Fail(ctx, "corrupted PIL file (symbol number out of range)");
            }
            // Each entry is reachable in two ways: by number through entries and by its bucket
            // chain. Both hold the same object, so a change to an entry shows in both.
            MIRTDynArr::PutPointer(ctx, t->entries, id, e);
            *tail = e;
            tail = &e->next;
        }
        t->buckets[b] = head;
    }
    ReadEndCheck(ctx);
    return t;
}

KD::ImplIds* ReadImplIds(InstanceContext* ctx) {
    ObjRef ref = ReadObj(ctx, 72);
    auto* ids = ref.As<KD::ImplIds>();
    if (!ref.isNew) return ids;
    // Slots 100 and 101 are stored the other way round.
    for (int32_t i = 0; i < KD::kImplIdSlots; ++i) {
        int32_t slot = i == 100 ? 101 : i == 101 ? 100 : i;
        ids->slots[slot] = ReadShort(ctx);
    }
    return ids;
}

// The reads follow the order of the fields in the file. Moving one shifts every later value, even
// where the types match.
void FillLingTables(InstanceContext* ctx, KD::LingTables& t) {
    t.flag1 = ReadBool(ctx) ? 1 : 0;
    t.hasMoreTables = ReadBool(ctx) ? 1 : 0;
    t.symTab1 = ReadSymTable(ctx);
    t.symTab2 = ReadSymTable(ctx);
    // Without the flag the file holds nothing for these three tables, not even NIL references.
    // They stay null, and the next reference read is the one for symTab6.
    if (t.hasMoreTables != 0) {
        t.symTab3 = ReadSymTable(ctx);
        t.symTab4 = ReadSymTable(ctx);
        t.symTab5 = ReadSymTable(ctx);
    }
    t.symTab6 = ReadSymTable(ctx);
    t.catSeq1 = ReadDynArrOf(ctx, DD::kElemInt);
    t.catSeq2 = ReadDynArrOf(ctx, DD::kElemShort);
    t.implIds = ReadImplIds(ctx);
}

// --- property tables ----------------------------------------------------------------

const SD::ValueTree* ReadValueTree(InstanceContext* ctx, int32_t depth) {
    // Every node position starts with a marker: -1 means no subtree, and any other value announces
    // a node and is then dropped. The tree is stored as node, left subtree, right subtree, so a
    // single leaf is a marker, two short values, then -1 and -1.
    if (ReadInt(ctx) == -1) return nullptr;
    // Bounds the recursion on the call stack. The root has depth 0, so 1000 levels of nodes are
    // accepted; an empty subtree below the last level also passes, because its marker is read
    // first.
    if (depth >= kMaxTreeDepth) Fail(ctx, "corrupted PIL file (tree too deep)");
    auto* node = NewRequired<SD::ValueTree>(ctx, 50);
    node->value1 = ReadShort(ctx);
    node->value2 = ReadShort(ctx);
    // The cast only drops the const of the return type; the nodes were created as mutable objects
    // just above.
    node->left = const_cast<SD::ValueTree*>(ReadValueTree(ctx, depth + 1));
    node->right = const_cast<SD::ValueTree*>(ReadValueTree(ctx, depth + 1));
    return node;
}

void FillPropTable(InstanceContext* ctx, SD::PropTable& t) {
    t.tag = 1;
    t.flag = ReadBool(ctx);
    t.reserved = 0;
    for (int32_t b = ReadBucket(ctx, SD::kPropBuckets); b >= 0; b = ReadBucket(ctx, SD::kPropBuckets)) {
        SD::PropEntry* head = nullptr;
        SD::PropEntry** tail = &head;
        for (int32_t s = ReadInt(ctx); s >= 0; s = ReadInt(ctx)) {
            auto* e = NewRequired<SD::PropEntry>(ctx, 16);
            // s is not negative here, as a negative value ends the chain, so this refuses only
            // symbols above 32767.
            e->sym = ShortOf(ctx, s);
            int32_t f = ReadInt(ctx);
            // f is the number of feature values. With 0 no vector is made and cond stays null; a
            // negative or too large f is refused in ReadFeatValues.
            if (f != 0) {
                auto* cond = NewRequired<SD::FeatVec>(ctx, 17);
                ReadFeatValues(ctx, *cond, f);
                e->cond = cond;
            }
            e->prop = ReadShort(ctx);
            e->isTree = ReadBool(ctx);
            // isTree tells which of the two forms follows in the file, and users must test it
            // before they touch tree or value. A tree may itself be null when its first marker is
            // -1.
            if (e->isTree) {
                e->tree = ReadValueTree(ctx, 0);
            } else {
                e->value = ReadInt(ctx);
            }
            *tail = e;
            tail = &e->next;
        }
        t.buckets[b] = head;
    }
    ReadEndCheck(ctx);
}

// --- lexicons -----------------------------------------------------------------------

CharTreeNode* ReadCharTreeNode(InstanceContext* ctx, int32_t depth) {
    // Here 0 marks an absent node, unlike the -1 of value trees. The same 0 ends a list of
    // children.
    if (ReadInt(ctx) == 0) return nullptr;
    if (depth >= kMaxTreeDepth) Fail(ctx, "corrupted PIL file (tree too deep)");
    auto* node = NewRequired<CharTreeNode>(ctx, 29);
    // Text that fills the whole field has no terminator, so its users must limit the length by the
    // field size.
    ReadString(ctx, node->text, static_cast<int32_t>(sizeof node->text));
    LexEntry** tail = &node->entries;
    // One integer carries both int1 and a flag for int2; -1 is kept free as the end mark. A value
    // of 0 or more is int1 itself, with int2 taken as 1. From -2 down, int1 is -2 - v and int2 is
    // stored: v = -2 gives 0, v = -7 gives 5.
    for (int32_t v = ReadInt(ctx); v != -1; v = ReadInt(ctx)) {
        auto* e = NewRequired<LexEntry>(ctx, 28);
        e->int1 = v >= 0 ? v : -2 - v;
        e->phonPos = ReadInt(ctx);
        // int2 comes after phonPos in the file, so it can't be read together with int1 above.
        e->int2 = v >= 0 ? 1 : ReadInt(ctx);
        *tail = e;
        tail = &e->next;
    }
    CharTreeNode** sibling = &node->child;
    // Children follow one another until an absent node. Each call returns a whole subtree, which
    // is then linked to its parent and to the sibling before it; the root's parent stays null.
    for (CharTreeNode* c = ReadCharTreeNode(ctx, depth + 1); c != nullptr; c = ReadCharTreeNode(ctx, depth + 1)) {
        c->parent = node;
        *sibling = c;
        sibling = &c->sibling;
    }
    return node;
}

void FillLexicon(InstanceContext* ctx, Lexicon& lex) {
    lex.memKind = MIRTMem::MemKind::permanent;
    lex.compressed = ReadBool(ctx);
    if (lex.compressed) {
        lex.hasParents = ReadBool(ctx);
        ObjRef bytes = ReadArrayRef(ctx, 1);
        lex.bytes = bytes.As<uint8_t>();
        // For a compressed lexicon nodeCount holds the length of the byte array, not a number of
        // tree nodes. It comes from the reference, so it is also right when the array is shared.
        lex.nodeCount = bytes.obj != nullptr ? bytes.count : 0;
        // A back-reference names an array whose bytes were read earlier, and none follow here.
        if (bytes.isNew) ReadRaw(ctx, lex.bytes, lex.nodeCount);
        lex.extBase = ReadInt(ctx);
    } else {
        lex.nodeCount = ReadInt(ctx);
        lex.root = ReadCharTreeNode(ctx, 0);
        lex.store = ReadDynArrOf(ctx, DD::kElemChar);
    }
    ReadEndCheck(ctx);
}


// The lexicon's own pointer that the KB array holds as a distance: the byte
// array of a compressed lexicon or the root of an insertable one, as content word 0 flags it.
void MoveLexicon(void* record, const KD::KbWord* words, uintptr_t base, bool relative) {
    auto& lex = *static_cast<Lexicon*>(record);
    auto move = [&](auto*& p) {
        // Null must stay null. Moved like the others it would turn into a non-null value, and the
        // test for an absent pointer would no longer work.
        if (p == nullptr) return;
        auto u = reinterpret_cast<uintptr_t>(p);
        // With base 0x1000 a pointer 0x1040 becomes the distance 0x40, and moving it back by the
        // same base gives 0x1040 again. The distance is kept in the pointer field and must not be
        // dereferenced in that state.
        p = reinterpret_cast<std::remove_reference_t<decltype(p)>>(relative ? u - base : u + base);
    };
    if (words[0] != 0) {
        move(lex.bytes);
    } else {
        move(lex.root);
    }
}

// --- preprocessing networks -----------------------------------------------------------

// An integer that must fit an unsigned 16-bit field.
uint16_t ReadIndex16(InstanceContext* ctx) {
    int32_t n = ReadInt(ctx);
    // Accepts 0 to 65535. Without the test the cast would wrap, turning 65536 into a plausible
    // index 0.
    if (n < 0 || n > UINT16_MAX) Fail(ctx, "corrupted PIL file (invalid preprocessing network)");
    return static_cast<uint16_t>(n);
}

// Reads an array of the network; when it is new, read(elements, count) reads its content.
template <class T, class F>
T* ReadNetArray(InstanceContext* ctx, int32_t objType, int32_t& count, F read) {
    // This count precedes the reference and is read to get past it. The count from the reference
    // then replaces it, so the loop over the elements uses the length that belongs to the array.
    count = ReadInt(ctx);
    ObjRef ref = ReadArrayRef(ctx, objType);
    if (ref.obj == nullptr) Fail(ctx, "corrupted PIL file (invalid preprocessing network)");
    count = ref.count;
    if (ref.isNew) read(ref.As<T>(), count);
    return ref.As<T>();
}

// An element reader applied to each element in turn.
template <class T, class F>
auto EachElement(F read) {
    // read is captured by value because the returned function outlives this call's parameter.
    return [read](T* elems, int32_t count) {
        for (int32_t i = 0; i < count; ++i) read(elems[i]);
    };
}

void ReadOutNode(InstanceContext* ctx, KD::PreprocOutNode& n) {
    n.kind = ReadInt(ctx);
    // The kind decides whether a value follows and how wide it is. The kinds listed keep all 32
    // bits; the others from 2 to 26 keep the low 16 bits, so -1 is stored as 65535. For a kind
    // outside 0 to 26 the file has no value and the field stays 0.
    switch (n.kind) {
        case 0: case 1: case 5: case 9: case 22: case 23:
            n.value = ReadInt(ctx);
            break;
        default:
            if (n.kind >= 2 && n.kind <= 26) n.value = static_cast<uint16_t>(ReadInt(ctx));
            break;
    }
    // Follows for every kind, with or without a value.
    n.next = ReadIndex16(ctx);
}

// Every index the run time follows lies inside its array.
void CheckNetwork(InstanceContext* ctx, const KD::PreprocKnowledge& k) {
    if (!PreprocNetworkValid(k)) Fail(ctx, "corrupted PIL file (invalid preprocessing network)");
}

void FillPreprocKnowledge(InstanceContext* ctx, KD::PreprocKnowledge& k) {
    int32_t memKind = ReadInt(ctx);
    // Checked before the cast, so that memKind holds a kind from 1 up to kKindCount - 1; 0 is
    // refused.
    if (memKind < 1 || memKind >= MIRTMem::kKindCount) Fail(ctx, "corrupted PIL file (invalid preprocessing network)");
    k.memKind = static_cast<MIRTMem::MemKind>(memKind);
    k.nameIndex = ReadInt(ctx);
    // ReadNetArray takes its count by reference, so passing elements of c stores each length in
    // the record as a side effect.
    int32_t* c = k.counts;
    // The pool's bytes follow its reference as one raw run.
    k.chars = ReadNetArray<uint8_t>(ctx, 1, c[KD::kPreprocChars], [&](uint8_t* p, int32_t n) { ReadRaw(ctx, p, n); });
    k.symLists = ReadNetArray<uint16_t>(ctx, 21, c[KD::kPreprocSymLists],
                                            EachElement<uint16_t>([&](uint16_t& s) { s = ReadIndex16(ctx); }));
    k.attrValues = ReadNetArray<int32_t>(ctx, 22, c[KD::kPreprocAttrValues],
                                            EachElement<int32_t>([&](int32_t& v) { v = ReadInt(ctx); }));
    k.terms = ReadNetArray<KD::PreprocTerm>(ctx, 23, c[KD::kPreprocTerms], EachElement<KD::PreprocTerm>([&](KD::PreprocTerm& t) {
        t.attrMask = ReadSet(ctx);
        t.termFlags = ReadSet(ctx);
        // ReadIndex16 shows only that these links fit 16 bits. Whether they lie inside their
        // arrays can't be known until all arrays are read, and is left to CheckNetwork.
        t.next = ReadIndex16(ctx);
        t.lower = ReadIndex16(ctx);
        t.higher = ReadIndex16(ctx);
        t.attrIndex = ReadIndex16(ctx);
    }));
    // Output nodes (type 26) come before productions (24) and contexts (25). The order of these
    // calls is that of the file, not of the type numbers.
    k.outNodes = ReadNetArray<KD::PreprocOutNode>(ctx, 26, c[KD::kPreprocOutNodes],
                                                  EachElement<KD::PreprocOutNode>([&](KD::PreprocOutNode& n) { ReadOutNode(ctx, n); }));
    k.productions = ReadNetArray<KD::PreprocProduction>(ctx, 24, c[KD::kPreprocProductions],
                                                        EachElement<KD::PreprocProduction>([&](KD::PreprocProduction& p) {
        p.cost = ReadInt(ctx);
        p.nameIndex = ReadInt(ctx);
        p.startTerm = ReadIndex16(ctx);
        p.endTerm = ReadIndex16(ctx);
    }));
    k.contexts = ReadNetArray<KD::PreprocContextEntry>(ctx, 25, c[KD::kPreprocContexts],
                                                         EachElement<KD::PreprocContextEntry>([&](KD::PreprocContextEntry& e) {
        e.contextName = ReadInt(ctx);
        e.networkName = ReadInt(ctx);
        e.productionName = ReadInt(ctx);
    }));
    // Needs all seven arrays and their counts, as the links lead from one array to another. It
    // throws on a bad network, so the reader never returns normally with one.
    CheckNetwork(ctx, k);
    ReadEndCheck(ctx);
}

// --- language detection -----------------------------------------------------------------

KD::NgramTable* ReadNgramTable(InstanceContext* ctx) {
    ObjRef ref = ReadObj(ctx, 19);
    auto* t = ref.As<KD::NgramTable>();
    if (!ref.isNew) return t;
    t->value0 = ReadReal(ctx);
    for (int32_t b = ReadBucket(ctx, KD::kNgramChains); b >= 0; b = ReadBucket(ctx, KD::kNgramChains)) {
        KD::NgramEntry* head = nullptr;
        KD::NgramEntry** tail = &head;
        // Each entry is announced by a 1, and any other value ends the chain; the marker carries
        // no data.
        for (int32_t m = ReadInt(ctx); m == 1; m = ReadInt(ctx)) {
            auto* e = NewRequired<KD::NgramEntry>(ctx, 20);
            // A gram of the full kNgramLen bytes is not terminated, so it must be compared by
            // length.
            ReadString(ctx, e->gram, KD::kNgramLen);
            e->score = ReadReal(ctx);
            *tail = e;
            tail = &e->next;
        }
        t->chains[b] = head;
    }
    ReadEndCheck(ctx);
    return t;
}

void FillLangDetMap(InstanceContext* ctx, KD::LangDetMap& m) {
    ReadString(ctx, m.langName, KD::kLangNameLen);
    // The table may be shared with another map. When it is new, its own end check is read inside
    // this call, before the one that ends the map.
    m.ngrams = ReadNgramTable(ctx);
    ReadEndCheck(ctx);
}

}  // namespace

bool ReadLingTablesKb(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::LingTables, 71, FillLingTables>(ctx, entry);
}

bool ReadPropTableKb(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<SD::PropTable, 18, FillPropTable>(ctx, entry);
}

SD::PropTable* ReadPropTable(InstanceContext* ctx) {
    ObjRef ref = ReadObj(ctx, 18);
    if (ref.isNew) FillPropTable(ctx, *ref.As<SD::PropTable>());
    return ref.As<SD::PropTable>();
}

bool ReadPreprocKnowledgeKb(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::PreprocKnowledge, 27, FillPreprocKnowledge>(ctx, entry);
}

bool ReadLangDetMapKb(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::LangDetMap, 96, FillLangDetMap>(ctx, entry);
}

bool ReadLexiconKb(InstanceContext* ctx, KbEntry& entry) {
    // The flag stands before the reference and is read even when the lexicon is shared.
    // MoveLexicon relies on it to choose which pointer to move.
    entry.words[0] = ReadBool(ctx) ? 1 : 0;
    ObjRef ref = ReadObj(ctx, 30);
    entry.words[1] = reinterpret_cast<KD::KbWord>(ref.obj);
    if (ref.isNew) FillLexicon(ctx, *ref.As<Lexicon>());
    return ref.isNew;
}

int16_t ShortOf(InstanceContext* ctx, int32_t n) {
    if (n < INT16_MIN || n > INT16_MAX) Fail(ctx, "corrupted PIL file (short integer out of range)");
    return static_cast<int16_t>(n);
}

void* NewRequiredObj(InstanceContext* ctx, int32_t type) {
    ObjRef ref = ReadSingleNew(ctx, type);
    // Lets callers use the result without a null test. The object is zero-filled, which is why
    // they set only the fields that the file supplies.
    if (ref.obj == nullptr) Fail(ctx, "corrupted PIL file (missing object)");
    return ref.obj;
}

void ReadFeatValues(InstanceContext* ctx, SD::FeatVec& fv, int32_t count) {
    // Must precede the loop, since count comes from the file and bounds the writes into the fixed
    // array values.
    if (count < 0 || count > SD::kFeatVecCap) Fail(ctx, "corrupted PIL file (feature vector too long)");
    fv.count = static_cast<uint16_t>(count);
    for (int32_t i = 0; i < count; ++i) fv.values[i] = ReadShort(ctx);
}

// The 1 is the content word where ReadLexiconKb puts the lexicon, as word 0 holds the flag. The
// two must change together.
const KbInnerRecord kLexiconRecord{1, static_cast<int32_t>(sizeof(Lexicon)), &MoveLexicon};

}  // namespace mirt::MIRTPIL
