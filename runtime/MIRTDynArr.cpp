/*
 * Keeps growing arrays of chars, numbers or pointers in a tree: three levels of nodes above blocks
 * of kBlockElems elements. Writers that append go through GetWriteBlock, which builds the path to
 * a position as it is first needed, while readers and overwriters go through Locate, which builds
 * nothing. Blocks stay where they are as the array grows, so growth copies no elements. The
 * header's length counts the appended elements and its memory kind serves every node and block, so
 * creating, growing and disposing select the same kind.
 */
#include "runtime/MIRTDynArr.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTDynArr {

using namespace MIRTDynArrDef;

namespace {

// Works as a remainder mask only while kNodeChildren is a power of two.
constexpr int32_t kPointerMask = kNodeChildren - 1;

// The index split of an element position.
struct Split {
    int32_t level2;
    int32_t level1;
    int32_t level0;
    int32_t index;
};

// Splits pos into its child indices and in-block index; FALSE when pos lies outside 0 .. kMaxElems-1.
bool SplitPosition(int32_t pos, Split& s) {
    // The position is read as a mixed-radix number, the in-block index being its lowest digit. For
    // example, pos = kBlockElems * kNodeChildren gives index 0, level0 0, level1 1 and level2 0:
    // the first element below the root's first child's second child.
    if (pos < 0 || pos >= kMaxElems) return false;
    s.index = pos % kBlockElems;
    s.level0 = (pos / kBlockElems) & kPointerMask;
    s.level1 = (pos / (kBlockElems * kNodeChildren)) & kPointerMask;
    s.level2 = (pos / (kBlockElems * kNodeChildren * kNodeChildren)) & kPointerMask;
    return true;
}

// Allocate takes no memory kind, so Select has to come directly before it. nodeKind tells
// DisposeNode later whether the children are nodes (kInnerNode) or blocks of that element kind.
DynArrNode* NewNode(InstanceContext* ctx, MIRTMem::MemKind memKind, int32_t nodeKind) {
    DynArrNode* node = nullptr;
    MIRTMem::Select(ctx, memKind);
    MIRTMem::Allocate(ctx, node, sizeof(DynArrNode));
    node->count = 0;
    node->nodeKind = nodeKind;
    std::fill(std::begin(node->children), std::end(node->children), nullptr);
    return node;
}

void* NewBlock(InstanceContext* ctx, MIRTMem::MemKind memKind, int32_t elemKind) {
    void* block = nullptr;
    const auto bytes = static_cast<std::size_t>(BlockBytes(elemKind));
    MIRTMem::Select(ctx, memKind);
    MIRTMem::Allocate(ctx, block, bytes);
    // Elements not yet written must read as zero: the getters can reach the unused rest of a
    // block, and DisposeNode takes non-null pointers there for stored ones.
    std::memset(block, 0, bytes);
    return block;
}

// The child i of an inner node, appending children up to it where they do not exist yet.
DynArrNode* ChildNode(InstanceContext* ctx, const DynArr* arr, DynArrNode* node, int32_t i, int32_t childKind) {
    // Children are kept without gaps, so an index below count always has a child. With count 1 and
    // i 3, children 1, 2 and 3 are made.
    while (node->count <= i) {
        node->children[node->count] = NewNode(ctx, arr->memKind, childKind);
        ++node->count;
    }
    return static_cast<DynArrNode*>(node->children[i]);
}

// The block that receives the element at pos, made where needed.
unsigned char* GetWriteBlock(InstanceContext* ctx, DynArr* arr, int32_t pos) {
    Split s{};
    if (!SplitPosition(pos, s)) {
        MIRTOS::Halt(ctx, MIRTErr::kInternal, "overflow of dynamic array");
        return nullptr;
    }
    // An array that was never written has no root, which Locate treats as holding nothing.
    if (arr->root == nullptr) arr->root = NewNode(ctx, arr->memKind, kInnerNode);
    DynArrNode* level1 = ChildNode(ctx, arr, arr->root, s.level2, kInnerNode);
    // Nodes of this lowest level carry the element kind instead of kInnerNode, because their
    // children are blocks.
    DynArrNode* level0 = ChildNode(ctx, arr, level1, s.level1, arr->elemKind);
    while (level0->count <= s.level0) {
        level0->children[level0->count] = NewBlock(ctx, arr->memKind, arr->elemKind);
        ++level0->count;
    }
    return static_cast<unsigned char*>(level0->children[s.level0]);
}

// The block that holds pos, or nullptr where none does.
const unsigned char* Locate(const DynArr* arr, int32_t pos) {
    Split s{};
    if (arr == nullptr || arr->root == nullptr || !SplitPosition(pos, s)) return nullptr;
    const DynArrNode* node = arr->root;
    for (int32_t i : {s.level2, s.level1}) {
        // Testing count is enough, since children are appended without gaps.
        if (i >= node->count) return nullptr;
        node = static_cast<const DynArrNode*>(node->children[i]);
    }
    if (s.level0 >= node->count) return nullptr;
    return static_cast<const unsigned char*>(node->children[s.level0]);
}

// The address of the element at pos when the array's elements have elemSize bytes, else nullptr.
const unsigned char* ElementAt(const DynArr* arr, int32_t pos, int32_t elemSize) {
    // The size must match exactly, so a getter of the wrong width finds no element instead of
    // reading across neighbours. Only the existence of the block is checked here, not the array's
    // length.
    if (arr == nullptr || ElemSize(arr->elemKind) != elemSize) return nullptr;
    const unsigned char* block = Locate(arr, pos);
    return block != nullptr ? block + static_cast<std::size_t>(pos % kBlockElems) * elemSize : nullptr;
}

int32_t DataLength(const DynArr* arr) { return arr != nullptr ? arr->length : 0; }

// Prints the reading-position message when start .. start+length-1 is not written; FALSE then.
bool CheckReadRange(InstanceContext* ctx, const DynArr* arr, int32_t start, int32_t length) {
    const int32_t actual = DataLength(arr);
    // The sum is taken in 64 bits, so a start near the largest int32_t cannot wrap round and pass.
    if (start >= 0 && static_cast<int64_t>(start) + length <= actual) return true;
    MIRTOS::WriteStrLn(ctx, "*** error in dynamic array reading position: start " + std::to_string(start) +
                                ", length " + std::to_string(length) + ", actual data length: " +
                                std::to_string(actual));
    return false;
}

// Hands the string stored at pos to visit in pieces that each lie in one block;
// it ends at the terminating zero or at the end of the written data, or when
// visit returns FALSE.
template <class Visit>
void ScanString(const DynArr* arr, int32_t pos, Visit visit) {
    // The element kind is not checked: indices are used as byte offsets, so the array must hold
    // chars.
    const int32_t length = DataLength(arr);
    int32_t p = pos;
    while (p >= 0 && p < length) {
        const unsigned char* block = Locate(arr, p);
        if (block == nullptr) return;
        const int32_t from = p % kBlockElems;
        // The piece ends at the block's end or at the end of the data, whichever is nearer. With
        // from = kBlockElems - 2 and 10 elements left, it has 2 chars and the next round starts at
        // index 0 of the following block.
        const int32_t to = std::min(kBlockElems, from + (length - p));
        const auto* chars = reinterpret_cast<const char*>(block);
        const auto* zero = static_cast<const char*>(std::memchr(chars + from, 0, static_cast<std::size_t>(to - from)));
        const int32_t stop = zero != nullptr ? static_cast<int32_t>(zero - chars) : to;
        if (!visit(std::string_view(chars + from, static_cast<std::size_t>(stop - from)))) return;
        if (zero != nullptr) return;
        p += stop - from;
    }
}

// The text of s up to its first zero.
std::string_view UpToZero(std::string_view s) { return s.substr(0, std::min(s.find('\0'), s.size())); }

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word, Word>(ctx, ModuleId::MIRTDynArr)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTDynArrDef::Init(ctx);
    m2_defs::PrepTermination(ctx, "MIRTDynArr", &m2_defs::EmptyTermination);
}

void NewDynArr(InstanceContext* ctx, MIRTMem::MemKind memKind, DynArr*& arr) {
    MIRTMem::Select(ctx, memKind);
    MIRTMem::Allocate(ctx, arr, sizeof(DynArr));
    *arr = DynArr{memKind, kElemChar, 0, nullptr};
}

void NewPointerArr(InstanceContext* ctx, MIRTMem::MemKind memKind, DynArr*& arr) {
    MIRTMem::Select(ctx, memKind);
    MIRTMem::Allocate(ctx, arr, sizeof(DynArr));
    *arr = DynArr{memKind, kElemPointer, 0, nullptr};
}

void DisposeDynArr(InstanceContext* ctx, DynArr*& arr) {
    if (arr == nullptr) return;
    const MIRTMem::MemKind memKind = arr->memKind;
    // The callback does nothing, so objects whose pointers are stored in the array are not
    // released; they stay with whoever put them there.
    DisposeNode(ctx, memKind, arr->root, [](InstanceContext*, void*&) {});
    MIRTMem::Select(ctx, memKind);
    MIRTMem::Deallocate(ctx, arr, sizeof(DynArr));
}

// Frees from the bottom up, since a node's count, kind and children are needed until its last
// child is gone.
void DisposeNode(InstanceContext* ctx, MIRTMem::MemKind memKind, DynArrNode*& node, DisposeProc disposeProc) {
    if (node == nullptr) return;
    for (int32_t i = 0; i < node->count; ++i) {
        if (node->nodeKind == kInnerNode) {
            auto* child = static_cast<DynArrNode*>(node->children[i]);
            DisposeNode(ctx, memKind, child, disposeProc);
            // The recursion worked on a local copy of the pointer, so the slot itself is cleared
            // here.
            node->children[i] = nullptr;
            continue;
        }
        void*& block = node->children[i];
        if (node->nodeKind == kElemPointer && disposeProc != nullptr && block != nullptr) {
            auto* elements = static_cast<void**>(block);
            // The whole block is walked because the node does not know the array's length; slots
            // never filled are still null from NewBlock and are skipped.
            for (int32_t e = 0; e < kBlockElems; ++e) {
                if (elements[e] != nullptr) disposeProc(ctx, elements[e]);
            }
        }
        // Selected anew for each block, as disposeProc may have selected another memory kind in
        // between.
        MIRTMem::Select(ctx, memKind);
        MIRTMem::Deallocate(ctx, block, static_cast<std::size_t>(BlockBytes(node->nodeKind)));
    }
    MIRTMem::Select(ctx, memKind);
    MIRTMem::Deallocate(ctx, node, sizeof(DynArrNode));
}

int32_t Length(InstanceContext* /*ctx*/, const DynArr* arr) { return DataLength(arr); }

// Appends the text and a terminating zero and gives back where it starts. Storing "ab" at length
// 10 sets pos to 10, puts the zero at 12 and leaves length 13; an empty text still takes one
// element.
void StoreString(InstanceContext* ctx, DynArr* arr, std::string_view s, int32_t& pos) {
    const std::string_view text = UpToZero(s);
    pos = arr->length;
    unsigned char* block = nullptr;
    int32_t index = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // The first round fetches the block that is perhaps partly filled already, later rounds
        // the next one whenever index has run off the end.
        if (block == nullptr || index == kBlockElems) {
            block = GetWriteBlock(ctx, arr, arr->length);
            index = arr->length % kBlockElems;
        }
        block[index++] = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        ++arr->length;
    }
}

void RecallString(InstanceContext* ctx, const DynArr* arr, int32_t pos, char* out, int32_t outCap) {
    if (!CheckReadRange(ctx, arr, pos, 1)) {
        if (outCap > 0) out[0] = '\0';
        return;
    }
    int32_t n = 0;
    bool tooSmall = false;
    ScanString(arr, pos, [&](std::string_view piece) {
        // The room left shrinks with each piece. With outCap 3, "abc" fills out without a
        // terminator or a message, while "abcd" is cut to "abc" and reported.
        const auto room = static_cast<std::size_t>(std::max(outCap - n, 0));
        const std::size_t take = std::min(piece.size(), room);
        if (take > 0) std::memcpy(out + n, piece.data(), take);
        n += static_cast<int32_t>(take);
        tooSmall = take < piece.size();
        return !tooSmall;
    });
    if (tooSmall) {
        MIRTOS::WriteStrLn(ctx, "*** MIRTDynArr.RecallString: output array too small");
    } else if (n < outCap) {
        out[n] = '\0';
    }
}

// A position outside the data is unequal to any text, even the empty one.
bool StringEqual(InstanceContext* /*ctx*/, const DynArr* arr, int32_t pos, std::string_view s) {
    if (pos < 0 || pos >= DataLength(arr)) return false;
    const std::string_view text = UpToZero(s);
    std::size_t matched = 0;
    bool equal = true;
    ScanString(arr, pos, [&](std::string_view piece) {
        // substr needs matched to lie within text; it does, because a further piece comes only
        // after all earlier ones were equal. A piece longer than the rest of text compares
        // unequal.
        equal = text.substr(matched, piece.size()) == piece;
        matched += piece.size();
        return equal;
    });
    // The length test rejects a stored text that is only a beginning of s, such as "ab" against
    // "abc".
    return equal && matched == text.size();
}

// Unlike RecallString, a position outside the data prints nothing and gives no message.
void WriteString(InstanceContext* ctx, const DynArr* arr, int32_t pos) {
    ScanString(arr, pos, [&](std::string_view piece) {
        MIRTOS::WriteStr(ctx, piece);
        return true;
    });
}

// Gives 0 where no matching element exists, which a caller cannot tell from a stored 0.
int16_t GetShort(InstanceContext* /*ctx*/, const DynArr* arr, int32_t pos) {
    int16_t value = 0;
    if (const unsigned char* e = ElementAt(arr, pos, sizeof(int16_t))) std::memcpy(&value, e, sizeof value);
    return value;
}

int32_t GetInt(InstanceContext* /*ctx*/, const DynArr* arr, int32_t pos) {
    int32_t value = 0;
    if (const unsigned char* e = ElementAt(arr, pos, sizeof(int32_t))) std::memcpy(&value, e, sizeof value);
    return value;
}

void GetShorts(InstanceContext* ctx, const DynArr* arr, int32_t pos, int32_t n, int16_t* out, int32_t outCap) {
    // The result is not used: a bad range is reported, yet out is still filled, with 0 for
    // positions that no block holds.
    CheckReadRange(ctx, arr, pos, n);
    const int32_t count = std::min(n, outCap);
    for (int32_t i = 0; i < count; ++i) {
        // The 64-bit sum is capped at kMaxElems, the first position SplitPosition refuses, so a
        // sum beyond int32_t reads as 0.
        out[i] = GetShort(ctx, arr, static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(pos) + i, kMaxElems)));
    }
}

// Overwrites only inside existing blocks; it neither appends nor changes the length.
void PutInt(InstanceContext* /*ctx*/, DynArr* arr, int32_t pos, int32_t value) {
    if (const unsigned char* e = ElementAt(arr, pos, sizeof(int32_t))) {
        std::memcpy(const_cast<unsigned char*>(e), &value, sizeof value);
    }
}

void* GetPointer(InstanceContext* /*ctx*/, const DynArr* arr, int32_t pos) {
    void* value = nullptr;
    if (const unsigned char* e = ElementAt(arr, pos, sizeof(void*))) std::memcpy(&value, e, sizeof value);
    return value;
}

void PutPointer(InstanceContext* ctx, DynArr* arr, int32_t pos, void* value) {
    if (arr == nullptr || arr->elemKind != kElemPointer) return;
    // Writing exactly at the length appends, and must be tried first because the block for that
    // position may not exist yet.
    if (pos == arr->length) {
        unsigned char* block = GetWriteBlock(ctx, arr, pos);
        if (block == nullptr) return;
        std::memcpy(block + static_cast<std::size_t>(pos % kBlockElems) * sizeof(void*), &value, sizeof value);
        ++arr->length;
        return;
    }
    // Other positions are overwritten in place; one that lies in no block is ignored without a
    // message.
    if (const unsigned char* e = ElementAt(arr, pos, sizeof(void*))) {
        std::memcpy(const_cast<unsigned char*>(e), &value, sizeof value);
    }
}

}  // namespace mirt::MIRTDynArr
