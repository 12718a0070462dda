// MIRTPIL: the read-ahead stream, typed values, object references, shared
// objects, object types and dynamic arrays.
#include <algorithm>
#include <array>
#include <cstring>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlDefCorpus.h"
#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefPreproc.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlDefVoice.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTPILRead.h"
#include "lingware/MIRTPILVars.h"
#include "runtime/MIRTDynArrDef.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTPIL {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTDynArrDef::DynArr;
using MIRTDynArrDef::DynArrNode;

// Bytes of one object of each type; 0 marks a type no reader builds a record of.
constexpr std::array<int32_t, kObjTypes> ObjTypeSizes() {
    // The table starts out zeroed, so a number that gets no size here is refused by
    // PILObjTypeSize. A new record type needs its entry before a reader can create it.
    std::array<int32_t, kObjTypes> s{};
    s[1] = 1;
    s[2] = 1;
    s[3] = 2;
    s[4] = 4;
    s[5] = 4;
    s[6] = sizeof(DynArrNode);
    // The block types 7 to 11 cover a whole block of elements, so one reference allocates the full
    // block.
    s[7] = MIRTDynArrDef::BlockBytes(MIRTDynArrDef::kElemChar);
    s[8] = MIRTDynArrDef::BlockBytes(MIRTDynArrDef::kElemByte);
    s[9] = MIRTDynArrDef::BlockBytes(MIRTDynArrDef::kElemShort);
    s[10] = MIRTDynArrDef::BlockBytes(MIRTDynArrDef::kElemInt);
    s[11] = MIRTDynArrDef::BlockBytes(MIRTDynArrDef::kElemPointer);
    s[12] = sizeof(DynArr);
    s[14] = sizeof(MIRTSymTabDef::SymEntry);
    s[15] = sizeof(MIRTSymTabDef::SymTable);
    s[16] = sizeof(MIRTSymTabDef::PropEntry);
    s[17] = sizeof(MIRTSymTabDef::FeatVec);
    s[18] = sizeof(MIRTSymTabDef::PropTable);
    s[19] = sizeof(KD::NgramTable);
    s[20] = sizeof(KD::NgramEntry);
    s[21] = 2;
    s[22] = 4;
    s[23] = sizeof(KD::PreprocTerm);
    s[24] = sizeof(KD::PreprocProduction);
    s[25] = sizeof(KD::PreprocContextEntry);
    s[26] = sizeof(KD::PreprocOutNode);
    s[27] = sizeof(KD::PreprocKnowledge);
    s[28] = sizeof(MIRTLex::LexEntry);
    s[29] = sizeof(MIRTLex::CharTreeNode);
    s[30] = sizeof(MIRTLex::Lexicon);
    // Same record as type 17, but a separate number: a reference must carry the number its reader
    // expects.
    s[31] = sizeof(MIRTSymTabDef::FeatVec);
    s[32] = sizeof(KD::GrammarRule);
    s[33] = sizeof(KD::CatSetEntry);
    s[34] = sizeof(KD::CatSet);
    s[35] = sizeof(KD::CatSetMapEntry);
    s[36] = sizeof(KD::CatSetMap);
    s[37] = sizeof(KD::WordGrammar);
    s[38] = sizeof(KD::NfaTransition);
    s[39] = sizeof(KD::NfaRecord);
    s[40] = sizeof(KD::FstPair);
    s[41] = sizeof(KD::FstRecord);
    s[42] = sizeof(KD::AccPhrRules);
    s[43] = sizeof(KD::ValueTerm);
    s[44] = sizeof(KD::Alternative);
    s[45] = sizeof(KD::ProsProp);
    s[46] = sizeof(KD::AccPhrRule);
    s[47] = sizeof(KD::NamedListItem);
    s[48] = sizeof(KD::CatFeatItem);
    s[49] = sizeof(KD::NamedList);
    s[50] = sizeof(MIRTSymTabDef::ValueTree);
    s[71] = sizeof(KD::LingTables);
    s[72] = sizeof(KD::ImplIds);
    s[53] = sizeof(KD::Element);
    s[54] = sizeof(KD::PairHeads);
    s[55] = sizeof(KD::PairEntry);
    s[56] = sizeof(KD::IndexEntry);
    s[57] = sizeof(KD::CorpusIndex);
    s[58] = sizeof(KD::LengthEntry);
    s[59] = sizeof(KD::LengthTable);
    s[60] = sizeof(KD::CorpusDescr);
    s[61] = sizeof(KD::CorpusNames);
    s[62] = sizeof(KD::CorpDecompr);
    s[63] = sizeof(KD::SymUnits);
    s[64] = sizeof(KD::AcUnits);
    s[65] = sizeof(KD::ProsoTmplSet);
    s[66] = sizeof(KD::TmplRecA);
    s[67] = sizeof(KD::TmplRecB);
    s[68] = sizeof(KD::TmplPair);
    s[69] = sizeof(KD::USelParams);
    s[70] = sizeof(KD::PostprocParams);
    s[74] = sizeof(KD::PhonSimFunc);
    s[75] = sizeof(KD::SimException);
    s[76] = sizeof(KD::PAInpMapTable);
    s[77] = sizeof(KD::PAInpMap);
    s[78] = sizeof(KD::PAInpMapRec);
    s[79] = sizeof(KD::PASymEntry);
    s[80] = sizeof(KD::PAOutMap);
    s[81] = sizeof(KD::PAOutMapTable);
    s[82] = sizeof(KD::PAOutMapRec);
    s[83] = sizeof(KD::PAOutEntry);
    s[84] = sizeof(KD::PAOutItem);
    s[85] = sizeof(KD::HintTable);
    s[86] = sizeof(KD::HintEntry);
    s[87] = sizeof(KD::HintAlt);
    s[88] = sizeof(KD::PkgRefRecord);
    s[89] = sizeof(KD::VoiceAttribRecord);
    s[90] = sizeof(KD::PkgAttribRecord);
    s[91] = sizeof(KD::GenderAgeRecord);
    s[92] = sizeof(KD::UserDataNameRecord);
    s[93] = sizeof(KD::UserLexConsRecord);
    s[94] = sizeof(KD::PathListRecord);
    s[95] = sizeof(KbEntry);
    s[96] = sizeof(KD::LangDetMap);
    s[97] = sizeof(KD::ExternPhonStrRecord);
    return s;
}
constexpr std::array<int32_t, kObjTypes> kObjTypeSizes = ObjTypeSizes();

// Object type of a dynamic-array block by element kind (0: the kind has no blocks in files).
constexpr int32_t BlockObjType(int32_t elemKind) {
    switch (elemKind) {
        case MIRTDynArrDef::kElemChar: return 7;
        case MIRTDynArrDef::kElemByte: return 8;
        case MIRTDynArrDef::kElemShort: return 9;
        case MIRTDynArrDef::kElemInt: return 10;
        case MIRTDynArrDef::kElemPointer: return 11;
        // With type 0 the reference check accepts NIL alone, since a nonzero number cannot match
        // 0. Blocks of such a kind are thus refused as corruption.
        default: return 0;
    }
}

// The next byte of the file.
inline uint8_t NextByte(InstanceContext* ctx) {
    Vars& v = ModVars(ctx);
    if (v.pos == v.len) {
        // n goes in as the room in the buffer and comes back as the number of bytes read.
        int32_t n = kBufferSize;
        MIRTBinFiles::ReadBytes(ctx, v.file, v.buffer.data(), n);
        v.pos = 0;
        v.len = std::max(n, 0);
        // The end of the file is an error only when a byte is needed beyond it, so a file may end
        // exactly after its last value.
        if (v.len == 0) Fail(ctx, "corrupted PIL file (unexpected end of file)");
    }
    return v.buffer[static_cast<std::size_t>(v.pos++)];
}

// Allocates a zero-filled object of bytes in permanent memory.
void* NewObject(InstanceContext* ctx, int64_t bytes) {
    // The zero fill is part of the contract: readers leave links, optional fields and the rest of
    // short blocks unset and count on them being null or 0.
    void* p = nullptr;
    // The memory kind is selected for each object because other code, such as InitObjTable,
    // selects another kind.
    MIRTMem::Select(ctx, MIRTMem::MemKind::permanent);
    MIRTMem::AllocateZeroed(ctx, p, static_cast<std::size_t>(bytes));
    return p;
}

// A dynamic-array block of the element kind (nullptr for NIL).
void* ReadDynArrBlock(InstanceContext* ctx, int32_t elemKind) {
    // A negative number marks a missing block and comes before any object reference.
    if (ReadInt(ctx) < 0) return nullptr;
    ObjRef ref = ReadSingleNew(ctx, BlockObjType(elemKind));
    // ReadSingleNew returns a new object or NIL, so this branch returns null.
    if (!ref.isNew) return ref.obj;
    switch (elemKind) {
        case MIRTDynArrDef::kElemChar:
            // A sequence may be shorter than the block; the remaining characters stay zero.
            ReadCharSeq(ctx, ref.As<char>(), MIRTDynArrDef::kBlockElems);
            break;
        case MIRTDynArrDef::kElemByte:
            ReadRaw(ctx, ref.obj, MIRTDynArrDef::kBlockElems);
            break;
        case MIRTDynArrDef::kElemShort:
            ReadOffsetInt16Array(ctx, ref.As<int16_t>(), MIRTDynArrDef::kBlockElems);
            break;
        case MIRTDynArrDef::kElemInt:
            for (int32_t i = 0; i < MIRTDynArrDef::kBlockElems; ++i) ref.As<int32_t>()[i] = ReadInt(ctx);
            break;
        default:  // pointers: all NIL
            break;
    }
    return ref.obj;
}

// A node of the index at level 2 (root), 1 or 0 (the level that holds blocks).
// Inner levels must be inner nodes with no missing child, level 0 must carry
// the array's element kind: the array functions rely on that shape.
DynArrNode* ReadDynArrNode(InstanceContext* ctx, int32_t level, int32_t elemKind) {
    if (ReadInt(ctx) < 0) return nullptr;
    ObjRef ref = ReadSingleNew(ctx, 6);
    if (!ref.isNew) return ref.As<DynArrNode>();
    auto* node = ref.As<DynArrNode>();
    int32_t count = ReadShort(ctx);
    int32_t kind = ReadInt(ctx);
    // The count is tested before it bounds the loop over children. The kind ties the node to its
    // level: an inner node at level 0, or a leaf above it, is rejected.
    if (count < 0 || count > MIRTDynArrDef::kNodeChildren || kind != (level > 0 ? MIRTDynArrDef::kInnerNode : elemKind)) {
        Fail(ctx, "corrupted PIL file (invalid dynamic array node)");
    }
    node->count = static_cast<int16_t>(count);
    node->nodeKind = kind;
    // No blocks follow for this element kind, so the node keeps its count while its children stay
    // null.
    if (kind == MIRTDynArrDef::kElemReal) return node;
    for (int32_t i = 0; i < count; ++i) {
        if (level > 0) {
            // The level drops by one per call, so the recursion is at most three nodes deep
            // whatever the file contains.
            node->children[i] = ReadDynArrNode(ctx, level - 1, elemKind);
            if (node->children[i] == nullptr) Fail(ctx, "corrupted PIL file (invalid dynamic array node)");
        } else {
            // A missing block is allowed here, unlike a missing inner node, so users must expect
            // null children at level 0.
            node->children[i] = ReadDynArrBlock(ctx, elemKind);
        }
    }
    return node;
}

}  // namespace

// Control does not come back from here: the exception leaves the reader. Code after a failed test
// can therefore rely on the tested condition without an else branch.
void Fail(InstanceContext* ctx, std::string_view fmt, std::string_view s1, int32_t i1) {
    MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, fmt, s1, {}, {}, i1);
    throw Corrupt{};
}

void ResetStream(InstanceContext* ctx) {
    Vars& v = ModVars(ctx);
    v.buffer.resize(kBufferSize);
    // Equal pos and len mean an empty buffer, so the next byte is fetched from the file. Bytes
    // left from earlier reading are dropped.
    v.pos = 0;
    v.len = 0;
}

// --- typed values ---------------------------------------------------------------

namespace {

// A base-128 number, most significant group first; more than 32 bits is corruption.
uint32_t ReadCard(InstanceContext* ctx) {
    uint32_t u = 0;
    for (int32_t count = 1;; ++count) {
        uint8_t b = NextByte(ctx);
        // Tested before the shift: a u above 2^25 - 1 would lose its top bits. The limit of five
        // groups also stops a long run of empty leading groups, which would leave u at 0.
        if (count > 5 || u > (UINT32_MAX >> 7)) Fail(ctx, "corrupted binary file (number too long)");
        u = u << 7 | (b & 127u);
        // A set high bit means that more groups follow. Bytes 0x81, 0x02 give 1 and then 1 * 128 +
        // 2 = 130.
        if (b < 128) break;
    }
    return u;
}

}  // namespace

// Zigzag coding keeps small negative numbers short: the raw values 0, 1, 2, 3 stand for 0, -1, 1,
// -2.
int32_t ReadInt(InstanceContext* ctx) { return MIRTBinFiles::ZigzagDecode(ReadCard(ctx)); }

int16_t ReadShort(InstanceContext* ctx) {
    int32_t n = ReadInt(ctx);
    // A value that does not fit is treated as corruption, not cut to 16 bits.
    if (n < INT16_MIN || n > INT16_MAX) Fail(ctx, "corrupted PIL file (short integer out of range)");
    return static_cast<int16_t>(n);
}

// Taken without the zigzag step, since the 32 bits are a mask and not a signed number.
uint32_t ReadSet(InstanceContext* ctx) { return ReadCard(ctx); }

float ReadReal(InstanceContext* ctx) {
    // Mantissa and exponent are read in separate statements because the order of evaluation of
    // function arguments is not fixed.
    int32_t mant = ReadInt(ctx);
    int32_t exp = ReadInt(ctx);
    float x = 0.0F;
    MIRTMath::MantExpToReal(ctx, mant, exp, x);
    return x;
}

// Any byte other than 1 counts as false; such bytes are not reported as corruption.
bool ReadBool(InstanceContext* ctx) { return NextByte(ctx) == 1; }

void ReadRaw(InstanceContext* ctx, void* dst, int32_t n) {
    Vars& v = ModVars(ctx);
    auto* out = static_cast<uint8_t*>(dst);
    while (n > 0) {
        // NextByte refills the empty buffer and checks for the end of the file. With 10 bytes
        // buffered and 25 wanted, 10 are copied, one comes from the refill, and the other 14 are
        // copied from the new buffer if it holds that many.
        if (v.pos == v.len) {
            *out++ = NextByte(ctx);
            --n;
            continue;
        }
        int32_t k = std::min(n, v.len - v.pos);
        std::memcpy(out, v.buffer.data() + v.pos, static_cast<std::size_t>(k));
        v.pos += k;
        out += k;
        n -= k;
    }
}

int32_t ReadCharSeq(InstanceContext* ctx, char* chars, int32_t charsCap) {
    int32_t length = ReadInt(ctx);
    // The length comes from the file and is checked before anything is written to the caller's
    // array. No terminator is added; the returned length tells where the characters end.
    if (length < 0 || length > charsCap) Fail(ctx, "corrupted binary file (char seq too long)");
    ReadRaw(ctx, chars, length);
    return length;
}

void ReadString(InstanceContext* ctx, char* text, int32_t textCap) {
    int32_t length = ReadInt(ctx);
    if (length < 0 || length > textCap) Fail(ctx, "corrupted binary file (string too long)");
    ReadRaw(ctx, text, length);
    // A text that fills the array exactly gets no terminator, so users must stop at textCap as
    // well as at a zero.
    if (length < textCap) text[length] = '\0';
}

void ReadOffsetInt16Array(InstanceContext* ctx, int16_t* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint32_t lo = NextByte(ctx);
        uint32_t hi = NextByte(ctx);
        // Values are stored low byte first with an offset of 0x8000. Bytes 00 80 give 0, 01 80
        // give 1, and FF 7F give 0xFFFF, which is -1.
        values[i] = static_cast<int16_t>(static_cast<uint16_t>((lo | hi << 8) ^ 0x8000u));
    }
}

// --- object references ----------------------------------------------------------

int32_t PILObjTypeSize(InstanceContext* ctx, int32_t type) {
    // The range test guards the table access that follows it in the same condition.
    if (type < 0 || type >= kObjTypes || kObjTypeSizes[static_cast<std::size_t>(type)] == 0) {
        Fail(ctx, "corrupted PIL file (wrong object type)");
    }
    return kObjTypeSizes[static_cast<std::size_t>(type)];
}

ObjRef ReadObjRef(InstanceContext* ctx, int32_t expectedType) {
    ObjRef ref;
    // Held in 64 bits so that negating the smallest 32-bit number does not overflow; the shared
    // index r is wide for the same reason.
    int64_t t = ReadInt(ctx);
    if (t == 0) return ref;
    if ((t < 0 ? -t : t) != expectedType) Fail(ctx, "corrupted PIL file (object type mismatch)");
    int32_t size = PILObjTypeSize(ctx, expectedType);
    // The short form: a positive type number means one new, unshared object, with no count or
    // index after it.
    if (t > 0) {
        ref.obj = NewObject(ctx, size);
        ref.isNew = true;
        return ref;
    }
    // The long form, after a negative type number, adds a count and a shared index. Index -5
    // creates an object and files it in slot 5, 5 refers back to it, and 0 creates an object that
    // cannot be referred to later.
    int32_t c = ReadInt(ctx);
    int64_t r = ReadInt(ctx);
    Vars& v = ModVars(ctx);
    if (r > 0) {
        // An empty slot means that the object has not occurred yet, so references can point only
        // to earlier objects.
        if (r > v.sharedSize || v.shared[r].obj == nullptr) Fail(ctx, "corrupted PIL file (invalid shared object index)");
        const SharedEntry& e = v.shared[r];
        if (e.type != expectedType) Fail(ctx, "corrupted PIL file (object type mismatch)");
        ref.obj = e.obj;
        // The count of the original object applies; the c read with this reference is ignored.
        ref.count = e.count;
        return ref;
    }
    // A count below 1 still allocates one object. The product is formed in 64 bits so that the
    // limit test sees its true size.
    int64_t bytes = static_cast<int64_t>(std::max(c, 1)) * size;
    if (bytes > INT32_MAX) Fail(ctx, "corrupted PIL file (object too large)");
    // A slot can be filled once; a second object for it would redirect later references.
    if (r < 0 && (-r > v.sharedSize || v.shared[-r].obj != nullptr)) {
        Fail(ctx, "corrupted PIL file (invalid shared object index)");
    }
    ref.obj = NewObject(ctx, bytes);
    ref.count = c;
    ref.isNew = true;
    // The object is filed before its contents are read, as the caller fills it afterwards. A
    // reference inside those contents can already find it.
    if (r < 0) v.shared[-r] = SharedEntry{ref.obj, expectedType, c};
    return ref;
}

ObjRef ReadObj(InstanceContext* ctx, int32_t expectedType) {
    ObjRef ref = ReadObjRef(ctx, expectedType);
    // NIL, new objects and earlier objects are all accepted, so callers must look at isNew before
    // filling.
    if (ref.obj != nullptr && ref.count != 0) Fail(ctx, "corrupted PIL file (unexpected array object)");
    return ref;
}

ObjRef ReadSingleNew(InstanceContext* ctx, int32_t expectedType) {
    ObjRef ref = ReadObjRef(ctx, expectedType);
    if (ref.count > 0) Fail(ctx, "corrupted PIL file (unexpected array object)");
    // Used where an object has one owner, as in linked lists and array nodes: sharing one would
    // join structures that are built separately.
    if (ref.obj != nullptr && !ref.isNew) Fail(ctx, "corrupted PIL file (single-ref object expected)");
    return ref;
}

ObjRef ReadArrayRef(InstanceContext* ctx, int32_t expectedType) {
    ObjRef ref = ReadObjRef(ctx, expectedType);
    // NIL passes and means no array; an object that is present must have at least one element.
    if (ref.obj != nullptr && ref.count < 1) {
        MIRTOS::WriteStrIntStrLn(ctx, "eleObjType: ", expectedType, "");
        Fail(ctx, "corrupted PIL file (no array object found)");
    }
    return ref;
}

int32_t* ReadIntArray(InstanceContext* ctx, int32_t& count) {
    ObjRef ref = ReadArrayRef(ctx, 4);
    count = ref.obj != nullptr ? ref.count : 0;
    if (ref.isNew) {
        // Elements follow the reference of a new array only. For an earlier one, the filled array
        // and its count are returned.
        for (int32_t i = 0; i < ref.count; ++i) ref.As<int32_t>()[i] = ReadInt(ctx);
    }
    return ref.As<int32_t>();
}

DynArr* ReadDynArr(InstanceContext* ctx) {
    if (ReadInt(ctx) < 0) return nullptr;
    ObjRef ref = ReadSingleNew(ctx, 12);
    if (!ref.isNew) return ref.As<DynArr>();
    auto* arr = ref.As<DynArr>();
    // Matches the memory NewObject takes for the record and its blocks.
    arr->memKind = MIRTMem::MemKind::permanent;
    arr->elemKind = ReadInt(ctx);
    arr->length = ReadInt(ctx);
    // Kind and length are validated before the index is read, because the node reader compares
    // leaf nodes with the kind.
    if (MIRTDynArrDef::ElemSize(arr->elemKind) == 0 || arr->length < 0 || arr->length > MIRTDynArrDef::kMaxElems) {
        Fail(ctx, "corrupted PIL file (invalid dynamic array)");
    }
    arr->root = ReadDynArrNode(ctx, 2, arr->elemKind);
    return arr;
}

int32_t ReadBucket(InstanceContext* ctx, int32_t bucketCount) {
    int32_t b = ReadInt(ctx);
    // Every negative number ends a bucket table, and callers see a single end value.
    if (b < 0) return -1;
    if (b >= bucketCount) Fail(ctx, "corrupted PIL file (invalid bucket index)");
    return b;
}

void ReadEndCheck(InstanceContext* ctx) {
    // Contents that were read with too many or too few values usually leave the stream out of
    // step, which shows here as a wrong check value.
    if (ReadInt(ctx) != kCheckValue) {
        Fail(ctx, "corrupted PIL file '%s' (initial check val error)", View(ModVars(ctx).name, kNameLen));
    }
}

void InitObjTable(InstanceContext* ctx) {
    Vars& v = ModVars(ctx);
    int32_t m = ReadInt(ctx);
    // Must run before the first shared reference is read. The count is limited by the declared
    // number of objects, which also limits the allocation.
    if (m < 0 || m > v.declaredObjects) Fail(ctx, "corrupted PIL file (invalid shared object count)");
    // Shared indexes start at 1, so slot 0 stays unused: a count of 3 needs four entries.
    int64_t bytes = (static_cast<int64_t>(m) + 1) * static_cast<int64_t>(sizeof(SharedEntry));
    MIRTMem::Select(ctx, MIRTMem::MemKind::working);
    void* p = nullptr;
    MIRTMem::Allocate(ctx, p, static_cast<std::size_t>(bytes));
    // A null obj marks a slot as not yet filled, which ReadObjRef tests for both new and repeated
    // references.
    std::memset(p, 0, static_cast<std::size_t>(bytes));
    v.shared = static_cast<SharedEntry*>(p);
    v.sharedSize = m;
}

}  // namespace mirt::MIRTPIL
