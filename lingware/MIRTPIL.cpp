// MIRTPIL: opening a lingware file, its memory-size section, the KB array,
// the end checks and the KB list.
#include "lingware/MIRTPIL.h"

#include <algorithm>
#include <cstring>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTPILRead.h"
#include "lingware/MIRTPILVars.h"
#include "lingware/MIRTSymTab.h"
#include "lingware/MIRTSymTabDef.h"
#include "runtime/MIRTDynArr.h"
#include "runtime/MIRTDynArrDef.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModStrings.h"

namespace mirt::MIRTPIL {
namespace {

namespace BF = MIRTBinFiles;
namespace KD = MIRTKnowlDef;
using KD::KBType;
using KD::KbListNode;

// Length handed to CheckLingwareHeader and to View; the buffer in OpenPIL is one byte longer.
constexpr int32_t kMessagesLen = 1000;

// Does no harm when nothing is open, so OpenPIL calls it first to drop a file left from an earlier
// call. It also wipes v.name, so whoever needs the name afterwards has to copy it before.
void CloseFile(InstanceContext* ctx) {
    Vars& v = ModVars(ctx);
    if (v.file != nullptr) BF::Close(ctx, v.file);
    v.file = nullptr;
    v.open = false;
    v.name[0] = '\0';
    v.buffer.clear();
    v.buffer.shrink_to_fit();
}

// Closes the file and releases the working memory of a read, also when a fatal error unwinds.
class ReadScope {
public:
    // The mark is taken before the read allocates anything, so the destructor can give back just
    // the working memory taken since then.
    explicit ReadScope(InstanceContext* ctx) : ctx_(ctx) { MIRTMem::GetMemState(ctx, MIRTMem::MemKind::working, mark_); }
    ~ReadScope() {
        Vars& v = ModVars(ctx_);
        // Cleared before the working memory goes back to the mark, so that Vars does not keep a
        // table beyond the read it belongs to.
        v.shared = nullptr;
        v.sharedSize = 0;
        MIRTMem::ResetMemState(ctx_, MIRTMem::MemKind::working, mark_, v.peak);
        CloseFile(ctx_);
    }
    // A copy would reset the working memory to the same mark a second time and close the file too
    // early.
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    InstanceContext* ctx_;
    MIRTMem::MemState mark_;
};

// The permanent memory the file's objects take: single objects by type, then arrays.
int32_t ReadMemSizeSection(InstanceContext* ctx) {
    Vars& v = ModVars(ctx);
    int64_t total = 0;
    int64_t objects = 0;
    // Single objects get one aligned cell each, an array one cell for all its elements. For a size
    // of 12 and a count of 3, single objects take three cells made from 12 bytes, an array one
    // cell made from 36. The sums are kept in 64 bits and tested against INT32_MAX after each
    // step, so the casts to int32_t lose nothing.
    auto add = [&](int32_t type, int64_t count, bool array) {
        if (count < 0) Fail(ctx, "corrupted PIL file (invalid object count)");
        if (count == 0 && !array) return;
        int64_t size = PILObjTypeSize(ctx, type);
        // An array without elements still counts as one object with room for one element, which is
        // why the early return above applies to single objects only.
        int64_t bytes = array ? std::max<int64_t>(count, 1) * size : size;
        if (bytes > INT32_MAX) Fail(ctx, "corrupted PIL file (object too large)");
        int64_t cell = MIRTMem::AlignedCellSize(ctx, static_cast<int32_t>(bytes));
        total += array ? cell : count * cell;
        objects += array ? 1 : count;
        if (total > INT32_MAX) Fail(ctx, "corrupted PIL file (object too large)");
    };
    // The single-object counts stand in type order without a type number. The arrays follow as n
    // pairs of type and count, then the check value.
    for (int32_t type = 0; type < kObjTypes; ++type) add(type, ReadInt(ctx), false);
    int32_t n = ReadInt(ctx);
    if (n < 0) Fail(ctx, "corrupted PIL file (invalid object count)");
    for (int32_t i = 0; i < n; ++i) {
        // Read into a variable first: two ReadInt calls as arguments of one call could run in
        // either order and swap type and count.
        int32_t type = ReadInt(ctx);
        add(type, ReadInt(ctx), true);
    }
    if (ReadInt(ctx) != kCheckValue) Fail(ctx, "corrupted PIL file (end-of-memsize check value)");
    v.declaredObjects = objects;
    return static_cast<int32_t>(total);
}

// Turns the record pointers among the content words of a KB of type into
// distances from base (relative) or back into addresses; NIL stays 0.
void MovePointerWords(KBType type, KD::KbWord (&words)[KD::kKbWords], uintptr_t base, bool relative) {
    // Bit w of pointerWords marks words[w] as a pointer, so a mask of 5 moves words 0 and 2. With
    // base 1000 a pointer 1080 becomes 80 and later turns back into 1080 plus whatever distance
    // the array has moved.
    const KbTypeInfo* info = KbTypeInfoOf(type);
    for (int32_t w = 0; w < KD::kKbWords; ++w) {
        if ((info->pointerWords >> w & 1u) == 0 || words[w] == 0) continue;
        words[w] = relative ? words[w] - base : words[w] + base;
    }
}

// isNew: the entry's record was read for this entry (a shared one read before is relative already).
void MakeEntryRelative(KbEntry& e, uintptr_t base, bool isNew) {
    const KbInnerRecord* inner = KbTypeInfoOf(e.type)->inner;
    // The inner record goes first, because its address is taken from a word that MovePointerWords
    // is about to turn into a distance. Moving a shared record again would subtract base twice.
    if (inner != nullptr && isNew && e.words[inner->word] != 0) {
        inner->move(reinterpret_cast<void*>(e.words[inner->word]), e.words, base, true);
    }
    MovePointerWords(e.type, e.words, base, true);
}

// A record with pointers of its own is copied into dynamic memory first; the copy's pointers are made absolute.
void MakeEntryAbsolute(InstanceContext* ctx, KbListNode& node, uintptr_t base) {
    // The reverse order of MakeEntryRelative: the word must be an address again before the record
    // can be copied from it. The record in the array keeps its distances, so a list can be built
    // from the same array more than once.
    MovePointerWords(node.type, node.words, base, false);
    const KbInnerRecord* inner = KbTypeInfoOf(node.type)->inner;
    if (inner == nullptr || node.words[inner->word] == 0) return;
    void* copy = nullptr;
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Allocate(ctx, copy, static_cast<std::size_t>(inner->bytes));
    std::memcpy(copy, reinterpret_cast<const void*>(node.words[inner->word]), static_cast<std::size_t>(inner->bytes));
    inner->move(copy, node.words, base, false);
    node.words[inner->word] = reinterpret_cast<KD::KbWord>(copy);
}

// Each entry is converted to distances as soon as it is read. An array that was met before is
// returned as it is, since its entries are already relative.
KbEntry* ReadKbList(InstanceContext* ctx) {
    ObjRef ref = ReadArrayRef(ctx, kKbEntryObjType);
    auto* entries = ref.As<KbEntry>();
    if (!ref.isNew) return entries;
    auto base = reinterpret_cast<uintptr_t>(entries);
    for (int32_t i = 0; i < ref.count; ++i) {
        KbEntry& e = entries[i];
        e.use = static_cast<KD::KBUse>(ReadInt(ctx));
        int32_t type = ReadInt(ctx);
        e.type = static_cast<KBType>(type);
        const KbTypeInfo* info = KbTypeInfoOf(e.type);
        if (info == nullptr) Fail(ctx, "corrupted PIL file (invalid kb type %d)", {}, type);
        bool isNew = info->read != nullptr && info->read(ctx, e);
        MakeEntryRelative(e, base, isNew);
    }
    // BuildKbList walks the array without a count and stops at KBTypeNil, so an array without that
    // last entry would be overrun.
    int32_t last = static_cast<int32_t>(entries[ref.count - 1].type);
    if (last != static_cast<int32_t>(KBType::KBTypeNil)) Fail(ctx, "corrupted PIL file (invalid kb type %d)", {}, last);
    return entries;
}

void ReadFinalCheck(InstanceContext* ctx) {
    if (ReadInt(ctx) != kFinalCheckValue) Fail(ctx, "corrupted PIL file (final check val error)");
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTPIL)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTDynArrDef::Init(ctx);
    MIRTSymTabDef::Init(ctx);
    MIRTDynArr::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTSymTab::Init(ctx);
    KD::Init(ctx);
    BF::Init(ctx);
    ModVars(ctx).peak = 0;
    m2_defs::PrepTermination(ctx, "MIRTPIL", &MIRTKnowl::NoTermProc);
}

// On success the file stays open, positioned behind the memory-size section, where ReadPIL goes
// on. A Corrupt exception does not leave this function; the caller sees the status and a memSize
// of 0.
int32_t OpenPIL(InstanceContext* ctx, std::string_view pathList, std::string_view name, BF::HeaderTable& fields,
                char* fullName, int32_t fullNameCap, int32_t& memSize, ModFiles::NameOrigin origin) {
    Vars& v = ModVars(ctx);
    memSize = 0;
    CloseFile(ctx);
    if (fullNameCap > 0) fullName[0] = '\0';
    BF::HeaderTable actual{};
    int32_t dataOffset = 0;
    BF::OpenBinFile(ctx, v.file, 0, pathList, name, actual, dataOffset, origin);
    if (v.file == nullptr) {
        MIRTOS::RaiseError(ctx, MIRTErr::kFileNotFound, "MIRT PIL file '%s' using path '%s' not opened", name, pathList);
        return MIRTOS::GetErrorCode(ctx);
    }
    v.open = true;
    BF::GetFileName(ctx, v.file, v.name, kNameLen);
    bool fits = false;
    ModStrings::Assign(ctx, v.name, kNameLen, fullName, fullNameCap, fits);
    bool ok = false;
    char messages[kMessagesLen + 1];
    BF::CheckLingwareHeader(ctx, actual, fields, ok, messages, kMessagesLen);
    // Replaced only after the check has used the expected values, and also on a mismatch, so the
    // caller can see what the file contained.
    fields = actual;
    if (!ok) {
        // CloseFile clears v.name, yet the message needs it.
        char found[kNameLen];
        std::memcpy(found, v.name, kNameLen);
        CloseFile(ctx);
        MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible, "error in PIL file '%s':\\n%s", View(found, kNameLen),
                           View(messages, kMessagesLen));
        return MIRTOS::GetErrorCode(ctx);
    }
    if (!MIRTOS::NoError(ctx)) return MIRTOS::GetErrorCode(ctx);
    ResetStream(ctx);
    try {
        memSize = ReadMemSizeSection(ctx);
    } catch (const Corrupt&) {
        memSize = 0;
        CloseFile(ctx);
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t ReadPIL(InstanceContext* ctx, KbEntry*& kbArray) {
    kbArray = nullptr;
    // Stands before the test, so that the early return also closes a file OpenPIL left open.
    ReadScope scope(ctx);
    if (!MIRTOS::NoError(ctx) || !ModVars(ctx).open) return MIRTOS::GetErrorCode(ctx);
    try {
        InitObjTable(ctx);
        KbEntry* entries = ReadKbList(ctx);
        ReadFinalCheck(ctx);
        // Handed out only after the final check, so the caller never gets a half-read array. After
        // a failure the scope resets working memory only; permanent memory is not touched here.
        kbArray = entries;
    } catch (const Corrupt&) {
        kbArray = nullptr;
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t BuildKbList(InstanceContext* ctx, const KbEntry* kbArray, KbListNode*& list) {
    list = nullptr;
    if (kbArray == nullptr) return MIRTOS::GetErrorCode(ctx);
    // The array's present address, not the one it was read at; this is what lets a moved array
    // work.
    auto base = reinterpret_cast<uintptr_t>(kbArray);
    KbListNode** tail = &list;
    for (const KbEntry* e = kbArray; e->type != KBType::KBTypeNil; ++e) {
        KbListNode* node = nullptr;
        MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
        MIRTMem::Allocate(ctx, node, sizeof(KbListNode));
        node->next = nullptr;
        node->use = e->use;
        node->type = e->type;
        std::memcpy(node->words, e->words, sizeof node->words);
        // Done before the node is linked, because DisposeKbList frees the inner record's word as a
        // dynamic copy and must not meet one that still names the record in the array.
        MakeEntryAbsolute(ctx, *node, base);
        *tail = node;
        tail = &node->next;
    }
    return MIRTOS::GetErrorCode(ctx);
}

void DisposeKbList(InstanceContext* ctx, KbListNode*& list) {
    while (list != nullptr) {
        KbListNode* next = list->next;
        // Only the copy made by MakeEntryAbsolute is freed; other pointer words lead into memory
        // the list does not own. The sizes must match those given to Allocate.
        const KbInnerRecord* inner = KbTypeInfoOf(list->type)->inner;
        if (inner != nullptr && list->words[inner->word] != 0) {
            auto* copy = reinterpret_cast<void*>(list->words[inner->word]);
            MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
            MIRTMem::Deallocate(ctx, copy, static_cast<std::size_t>(inner->bytes));
        }
        MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
        MIRTMem::Deallocate(ctx, list, sizeof(KbListNode));
        list = next;
    }
}

// The view points into words itself, so it is valid only as long as the entry or node it came
// from.
std::string_view StrParamsText(const KD::KbWord (&words)[KD::kKbWords]) {
    return View(reinterpret_cast<const char*>(words), KD::kStrParamsLen);
}

}  // namespace mirt::MIRTPIL
