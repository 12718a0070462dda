// MIRTUserKnowl: the records of a network model and the small helpers of the
// rule-file parsers. Records are carved out of chunks of the network's
// memory kind, so that a model of many thousand terms costs few cells and is
// freed at once.
#include <algorithm>
#include <cstring>
#include <new>

#include "resources/MIRTUserKnowlNet.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTUserKnowl {

// Builds the in-memory model of a network: it hands out zeroed, aligned pieces of chunks and links
// the new terms, productions and contexts into the network, while the parsers' labels and
// constants go to working memory. Whatever hangs off a network comes from Carve, which charges it
// to one of the network's two chunk lists, so no record is freed alone and DisposeNetwork returns
// whole chunks. Terms, productions, contexts, labels and constants are pushed at the head of their
// lists, so a search by name meets the newest first. Stored names and searched names both pass
// through CutAtChar, so an overlong name still matches itself.
struct NetChunk {
    NetChunk* next;
    std::size_t size;  // bytes of the chunk, header included
    // Offset of the next free byte from the start of the chunk; it starts at kHeader and stays a
    // multiple of kAlign.
    std::size_t used;
};

namespace {

namespace KD = MIRTKnowlDef;
using MIRTMem::MemKind;

// Carve gives a request above a quarter of this, 8192 bytes, a chunk of its own, so less than that
// is left unused when a shared chunk is replaced.
constexpr std::size_t kChunkSize = 32768;
constexpr std::size_t kAlign = alignof(std::max_align_t);
// Rounded up so that the first record behind the header is aligned: a 24-byte header with kAlign
// 16 gives 32.
constexpr std::size_t kHeader = (sizeof(NetChunk) + kAlign - 1) / kAlign * kAlign;

std::size_t Rounded(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

NetChunk* NewChunk(InstanceContext* ctx, MemKind kind, std::size_t size, NetChunk*& list) {
    void* p = nullptr;
    // Allocate is told no kind, so the wanted one has to be selected just before it.
    MIRTMem::Select(ctx, kind);
    MIRTMem::Allocate(ctx, p, size);
    auto* c = static_cast<NetChunk*>(p);
    *c = NetChunk{list, size, kHeader};
    list = c;
    return c;
}

// size bytes of zeroed memory owned by the network.
void* Carve(InstanceContext* ctx, PreprocNetwork* net, std::size_t size) {
    size = Rounded(size);
    NetChunk* c = nullptr;
    // Large pieces go to a separate list, which leaves the part-filled shared chunk at the head of
    // chunks, where the next small record looks for room.
    if (size > kChunkSize / 4) {
        c = NewChunk(ctx, net->memKind, kHeader + size, net->bigChunks);
    } else {
        c = net->chunks;
        // Just the newest shared chunk is tried. When the piece does not fit, a new chunk becomes
        // the head and the rest of the old one stays unused.
        if (c == nullptr || c->used + size > c->size) c = NewChunk(ctx, net->memKind, kChunkSize, net->chunks);
    }
    char* p = reinterpret_cast<char*>(c) + c->used;
    c->used += size;
    // NewStringCopy depends on this zeroing for its terminating NUL.
    std::memset(p, 0, size);
    return p;
}

// The memory is later freed by chunk and no destructor runs, so T must be a type that needs none.
template <class T>
T* New(InstanceContext* ctx, PreprocNetwork* net) {
    return new (Carve(ctx, net, sizeof(T))) T{};
}

void FreeChunks(InstanceContext* ctx, MemKind kind, NetChunk* c) {
    while (c != nullptr) {
        // The link lies inside the memory about to be freed, so it is read first.
        NetChunk* next = c->next;
        void* p = c;
        MIRTMem::Select(ctx, kind);
        MIRTMem::Deallocate(ctx, p, c->size);
        c = next;
    }
}

template <class T>
T* NewWorking(InstanceContext* ctx) {
    return MIRTMem::NewRecord<T>(ctx, MemKind::working);
}

// A missing name compares equal to an empty one.
std::string_view Text(const char* s) { return s != nullptr ? std::string_view(s) : std::string_view{}; }

}  // namespace

void NewNetwork(InstanceContext* ctx, PreprocNetwork*& network, MemKind memKind, std::string_view name) {
    network = MIRTMem::NewRecord<PreprocNetwork>(ctx, memKind);
    // Must be set before the name is copied, because Carve takes the kind from the record and its
    // default is illegal.
    network->memKind = memKind;
    network->name = NewStringCopy(ctx, network, name);
}

void DisposeNetwork(InstanceContext* ctx, PreprocNetwork*& network) {
    if (network == nullptr) return;
    if (network->memKind == MemKind::dynamic) {
        FreeChunks(ctx, MemKind::dynamic, network->chunks);
        FreeChunks(ctx, MemKind::dynamic, network->bigChunks);
        MIRTMem::FreeRecord(ctx, MemKind::dynamic, network);
    }
    network = nullptr;
}

std::string_view CutAtChar(std::string_view s) {
    if (s.size() <= static_cast<std::size_t>(kRuleNameLen)) return s;
    // s[n] is the first byte dropped. While it is a continuation byte the cut would split a
    // character, so n steps back: with a two-byte character at bytes 499 and 500, n goes from 500
    // to 499 and the character is dropped whole.
    std::size_t n = kRuleNameLen;
    while (n > 0 && (static_cast<uint8_t>(s[n]) & 0xC0u) == 0x80u) --n;
    return s.substr(0, n);
}

char* NewStringCopy(InstanceContext* ctx, PreprocNetwork* network, std::string_view s) {
    if (network == nullptr) return nullptr;
    s = CutAtChar(s);
    auto* p = static_cast<char*>(Carve(ctx, network, s.size() + 1));
    // The data pointer of an empty view may be null, which memcpy must not be given even for zero
    // bytes.
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    return p;
}

void NewTerm(InstanceContext* ctx, PreprocNetwork* network, NetTerm*& term) {
    term = nullptr;
    if (network == nullptr) return;
    term = New<NetTerm>(ctx, network);
    // listNext joins the terms of the network whatever their next, lower and higher links say.
    term->listNext = network->terms;
    network->terms = term;
}

AttrSlots* TermSlots(InstanceContext* ctx, PreprocNetwork* network, NetTerm* term) {
    if (network == nullptr || term == nullptr) return nullptr;
    if (term->slots == nullptr) term->slots = New<AttrSlots>(ctx, network);
    return term->slots;
}

void AddLexCategory(InstanceContext* ctx, PreprocNetwork* network, NetTerm* term, uint16_t symbol) {
    AttrSlots* slots = TermSlots(ctx, network, term);
    if (slots == nullptr) return;
    auto* c = New<LexCategory>(ctx, network);
    *c = LexCategory{symbol, slots->lex};
    slots->lex = c;
}

void SetTermLink(InstanceContext* /*ctx*/, PreprocNetwork* network, NetTerm* term, int32_t bit, NetTerm* target) {
    if (network == nullptr || term == nullptr) return;
    // The bit is set for a nullptr target too, so a set bit says that the field counts, not that
    // it leads to a term.
    term->termFlags |= 1u << bit;
    if (bit == KD::kTermNextValid) {
        term->next = target;
    } else if (bit == KD::kTermLowerValid) {
        term->lower = target;
    } else {
        term->higher = target;
    }
}

void NewOutNode(InstanceContext* ctx, PreprocNetwork* network, OutNode*& node, int32_t kind) {
    node = nullptr;
    if (network == nullptr) return;
    node = New<OutNode>(ctx, network);
    node->kind = kind;
}

void NewProduction(InstanceContext* ctx, PreprocNetwork* network, std::string_view name, NetProduction*& production) {
    production = nullptr;
    if (network == nullptr) return;
    production = New<NetProduction>(ctx, network);
    production->name = NewStringCopy(ctx, network, name);
    production->next = network->productions;
    network->productions = production;
}

void FindProduction(InstanceContext* /*ctx*/, PreprocNetwork* network, std::string_view name,
                    NetProduction*& production, NetTerm*& start, NetTerm*& end) {
    production = nullptr;
    start = end = nullptr;
    if (network == nullptr) return;
    name = CutAtChar(name);
    for (NetProduction* p = network->productions; p != nullptr; p = p->next) {
        if (Text(p->name) == name) {
            production = p;
            // Both may be nullptr although the production was found, namely when it has only been
            // referred to; a caller that needs a defined one tests start.
            start = p->start;
            end = p->end;
            return;
        }
    }
}

void BeginSubstitution(InstanceContext* ctx, PreprocNetwork* network, std::string_view name, NetTerm*& start,
                       NetTerm*& end) {
    start = end = nullptr;
    if (network == nullptr) return;
    NetProduction* p = nullptr;
    NewProduction(ctx, network, name, p);
    NewTerm(ctx, network, start);
    NewTerm(ctx, network, end);
    end->termFlags |= 1u << KD::kTermEnd;
    p->start = start;
    p->end = end;
}

void AppendAlternative(InstanceContext* ctx, PreprocNetwork* network, NetTerm*& term, AltChain& chain) {
    term = nullptr;
    if (network == nullptr) return;
    NewTerm(ctx, network, term);
    if (chain.first == nullptr) {
        chain.first = chain.last = term;
        return;
    }
    // A caller may have set first by hand and left last empty; first is then the end of the chain.
    NetTerm* last = chain.last != nullptr ? chain.last : chain.first;
    SetTermLink(ctx, network, last, KD::kTermHigherValid, term);
    chain.last = term;
}

void NewContext(InstanceContext* ctx, PreprocNetwork* network, std::string_view name) {
    if (network == nullptr) return;
    auto* c = New<NetContext>(ctx, network);
    c->name = NewStringCopy(ctx, network, name);
    c->next = network->contexts;
    network->contexts = c;
}

void AddContextEntry(InstanceContext* ctx, PreprocNetwork* network, std::string_view networkName,
                     std::string_view productionName) {
    if (network == nullptr || network->contexts == nullptr) return;
    auto* e = New<NetContextEntry>(ctx, network);
    e->network = NewStringCopy(ctx, network, networkName);
    e->production = NewStringCopy(ctx, network, productionName);
    // The entry goes to the context at the head, so NewContext has to be called before the entries
    // of that context.
    e->next = network->contexts->entries;
    network->contexts->entries = e;
}

char* NewWorkingCopy(InstanceContext* ctx, std::string_view s) {
    s = CutAtChar(s);
    char* p = nullptr;
    MIRTMem::Select(ctx, MemKind::working);
    MIRTMem::Allocate(ctx, p, s.size() + 1);
    std::memcpy(p, s.data(), s.size());
    // Written by hand, as this memory does not come zeroed from Carve.
    p[s.size()] = '\0';
    return p;
}

int32_t VarIndex(InstanceContext* ctx, VarName*& labels, std::string_view name, bool create) {
    name = CutAtChar(name);
    for (const VarName* v = labels; v != nullptr; v = v->next) {
        if (Text(v->name) == name) return v->index;
    }
    if (!create) return -1;
    auto* v = NewWorking<VarName>(ctx);
    v->name = NewWorkingCopy(ctx, name);
    // The head holds the highest index, so one more is free: the third label gets 2. This holds as
    // long as labels are added at the head.
    v->index = labels != nullptr ? labels->index + 1 : 0;
    v->next = labels;
    labels = v;
    return v->index;
}

void AddConst(InstanceContext* ctx, ConstDef*& constants, std::string_view name, std::string_view value) {
    auto* c = NewWorking<ConstDef>(ctx);
    c->name = NewWorkingCopy(ctx, name);
    c->value = NewWorkingCopy(ctx, value);
    c->next = constants;
    constants = c;
}

bool LookupConst(InstanceContext* ctx, const ConstDef* constants, std::string_view name, char* value,
                 int32_t valueCap) {
    bool whole = false;
    name = CutAtChar(name);
    for (const ConstDef* c = constants; c != nullptr; c = c->next) {
        if (Text(c->name) == name) {
            MIRTOS::AssignVal(ctx, Text(c->value), value, valueCap, whole);
            return true;
        }
    }
    MIRTOS::AssignVal(ctx, {}, value, valueCap, whole);
    return false;
}

void LowerFirstChar(InstanceContext* ctx, std::string_view s, char* result, int32_t resultCap) {
    bool whole = false;
    if (s.empty()) {
        MIRTOS::AssignVal(ctx, {}, result, resultCap, whole);
        return;
    }
    // The clamp gives 1 to 4 for whatever DetUTF8Length returns, and the minimum below keeps the
    // copy inside a string that breaks off within a character.
    const auto n = static_cast<std::size_t>(std::clamp(MIRTOS::DetUTF8Length(ctx, s[0]), 1, 4));
    char first[16] = {};
    const std::string_view head = s.substr(0, std::min(n, s.size()));
    std::memcpy(first, head.data(), head.size());
    MIRTOS::ToLowerUTF8(ctx, first, sizeof first);
    MIRTOS::AssignVal(ctx, View(first, sizeof first), result, resultCap, whole);
    // The rest is taken from behind the original character, since its lower-case form may have
    // another length.
    MIRTOS::AppendVal(ctx, result, resultCap, s.substr(head.size()), whole);
}

// The caller starts each character with position 0 and keeps position and expectedLength between
// calls. For a two-byte character the first call returns 1 and the second 2.
int32_t AddUTF8Byte(InstanceContext* ctx, char* buffer, int32_t bufferCap, int32_t& position, int32_t& expectedLength,
                    uint8_t byte) {
    if (position >= bufferCap) return 0;
    buffer[position] = static_cast<char>(byte);
    if (position == 0) {
        expectedLength = MIRTOS::DetUTF8Length(ctx, static_cast<char>(byte));
    } else if (byte < 0x80 || byte > 0xBF) {
        // A length of 0 makes both tests below fail, so the result is 0.
        expectedLength = 0;
    }
    ++position;
    if (position == expectedLength) {
        if (position < bufferCap) buffer[position] = '\0';
        return 2;
    }
    return position < expectedLength ? 1 : 0;
}

}  // namespace mirt::MIRTUserKnowl
