/*
 * Builds, resets and frees the search record a channel keeps in its stage slot, and fills the
 * per-token facts the search reads. NewPreprocChannel allocates the paths, lexicon sets and two
 * text buffers per token entry once; ResetSearch then makes the record reusable by setting counts
 * and pointers, without touching those buffers. AddTokenEntry derives the case forms of one
 * buffered token, by a table for ASCII text and by the UTF-8 routines otherwise.
 * DisposePreprocChannel must free with the same counts that were allocated.
 */
#include "linguistic/MIRTPreprocChannel.h"

#include <algorithm>

#include "engine/MIRTData.h"
#include "linguistic/MIRTPreproc.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModUnicode.h"

namespace mirt::MIRTPreproc {
namespace {

using MIRTMem::MemKind;

template <class T>
T* NewArray(InstanceContext* ctx, int32_t count) {
    T* p = nullptr;
    MIRTMem::Select(ctx, MemKind::dynamic);
    MIRTMem::Allocate(ctx, p, sizeof(T) * static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) p[i] = T{};
    return p;
}

// The count must be the one given to NewArray, because the size handed to Deallocate is computed
// from it. A null pointer is skipped.
template <class T>
void FreeArray(InstanceContext* ctx, T*& p, int32_t count) {
    if (p == nullptr) return;
    MIRTMem::Select(ctx, MemKind::dynamic);
    MIRTMem::Deallocate(ctx, p, sizeof(T) * static_cast<std::size_t>(count));
}

void DisposeItems(InstanceContext* ctx, MIRTData::Item*& head, MIRTData::Item*& tail) {
    while (head != nullptr) {
        MIRTData::Item* item = head;
        // The successor is read before the item is disposed of, since the link lies inside the
        // item.
        head = item->next;
        MIRTData::DisposeItem(ctx, item);
    }
    tail = nullptr;
}

// The case mappings of the ASCII characters, read once from the Unicode tables.
struct AsciiCase {
    uint8_t lower[128];
    uint8_t upper[128];
};

const AsciiCase& AsciiCaseOf(InstanceContext* ctx) {
    // Filled at the first call, with that call's context; later calls return the same table
    // whatever context they pass.
    static const AsciiCase table = [ctx] {
        AsciiCase t{};
        for (uint32_t c = 0; c < 128; ++c) {
            t.lower[c] = static_cast<uint8_t>(ModUnicode::ToLowerUTF32(ctx, c));
            t.upper[c] = static_cast<uint8_t>(ModUnicode::ToUpperUTF32(ctx, c));
        }
        return t;
    }();
    return table;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80u; });
}

// The case forms of an ASCII text, one byte per character: what the general
// UTF-8 routines give for it.
void AsciiForms(InstanceContext* ctx, std::string_view text, TokenEntry& e) {
    const AsciiCase& cases = AsciiCaseOf(ctx);
    bool noUpper = true;
    bool noLower = true;
    bool restNoUpper = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        const uint8_t low = cases.lower[c];
        e.lower[i] = static_cast<char>(low);
        e.lexForm[i] = i == 0 ? static_cast<char>(low) : text[i];
        // A character counts as upper-case when lowering changes it, so digits and punctuation
        // break neither flag: "a1" gives noUpper, "A1" noLower, and "1" both.
        noUpper = noUpper && low == c;
        noLower = noLower && cases.upper[c] == c;
        if (i > 0) restNoUpper = restNoUpper && low == c;
    }
    // A text that fills all kTextLen bytes gets no terminator; readers must bound it by kTextLen,
    // as View does in AddTokenEntry.
    if (text.size() < static_cast<std::size_t>(kTextLen)) {
        e.lower[text.size()] = '\0';
        e.lexForm[text.size()] = '\0';
    }
    e.noUpper = noUpper;
    e.noLower = noLower;
    if (text.empty()) {
        e.capitalised = true;
    } else {
        const auto first = static_cast<uint8_t>(text[0]);
        // "Ab" and "1st" pass; "AB" fails on its second letter and "ab" on its first.
        e.capitalised = cases.upper[first] == first && restNoUpper;
    }
}

}  // namespace

void NewPreprocChannel(InstanceContext* ctx, ChannelRecord* channel) {
    auto* pc = MIRTMem::NewRecord<PreprocChannel>(ctx, MemKind::dynamic);
    pc->current = NewArray<Path>(ctx, 1);
    pc->best = NewArray<Path>(ctx, 1);
    pc->lexSets = NewArray<LexSet>(ctx, kLexSets);
    for (TokenEntry& e : pc->tokens) {
        e.lower = NewArray<char>(ctx, kTextLen);
        e.lexForm = NewArray<char>(ctx, kTextLen);
    }
    ResetSearch(ctx, *pc, channel);
    // Set here because ResetSearch leaves this count alone: it has to survive from one search to
    // the next.
    pc->spentTokens = 0;
    channel->stageRecords[kStage] = pc;
}

void DisposePreprocChannel(InstanceContext* ctx, ChannelRecord* channel) {
    PreprocChannel* pc = GetPreprocChannel(channel);
    if (pc == nullptr) return;
    DisposeItems(ctx, pc->inHead, pc->inTail);
    DisposeItems(ctx, pc->outHead, pc->outTail);
    FreeArray(ctx, pc->current, 1);
    FreeArray(ctx, pc->best, 1);
    FreeArray(ctx, pc->lexSets, kLexSets);
    for (TokenEntry& e : pc->tokens) {
        FreeArray(ctx, e.lower, kTextLen);
        FreeArray(ctx, e.lexForm, kTextLen);
    }
    MIRTMem::FreeRecord(ctx, MemKind::dynamic, pc);
    channel->stageRecords[kStage] = nullptr;
}

PreprocChannel* GetPreprocChannel(const ChannelRecord* channel) {
    return channel != nullptr ? static_cast<PreprocChannel*>(channel->stageRecords[kStage]) : nullptr;
}

void ResetPaths(PreprocChannel& pc) {
    for (Path* p : {pc.current, pc.best}) {
        // The elements keep their old contents; length 0 is what makes them stale.
        p->cost = kEmptyPathCost;
        p->length = 0;
    }
}

// Leaves the buffered items, spellMode, ignoreDepth and spentTokens as they are, so a restart
// loses no input.
void ResetSearch(InstanceContext*, PreprocChannel& pc, ChannelRecord* channel) {
    pc.searchState = kSearchIdle;
    ResetPaths(pc);
    pc.context = channel->preprocContext;
    pc.voice = channel->voice;
    channel->preprocContextChanged = false;
    pc.cursor = nullptr;
    pc.tokenCount = 0;
    pc.steps = 0;
}

bool AddTokenEntry(InstanceContext* ctx, PreprocChannel& pc, MIRTData::Item* item) {
    if (item == nullptr || item->kind != MIRTData::ItemKind::STOK || item->data.stok == nullptr ||
        pc.tokenCount >= kMaxTokens) {
        return false;
    }
    // The increment comes first, so the first token takes entry 1 and the last possible one entry
    // 130 of the 131.
    TokenEntry& e = pc.tokens[++pc.tokenCount];
    // The views kept below point into the item's record and this entry's buffers, so the entry is
    // usable only while the item lives.
    const std::string_view text = View(item->data.stok->text, kTextLen);
    e.item = item;
    if (IsAscii(text)) {
        AsciiForms(ctx, text, e);
    } else {
        LowerText(ctx, text, e.lower, kTextLen);
        LexiconForm(ctx, text, e.lexForm, kTextLen);
        e.noUpper = MIRTOS::IsLowerUTF8(ctx, text);
        e.noLower = MIRTOS::IsUpperUTF8(ctx, text);
        e.capitalised = IsCapitalised(ctx, text);
    }
    e.type = item->data.stok->type;
    e.stok = item->data.stok;
    e.text = text;
    e.lowerText = View(e.lower, kTextLen);
    e.lexFormText = View(e.lexForm, kTextLen);
    e.chars = ModUnicode::WellFormedUTF8Length(text);
    e.lineFeeds = static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
    return true;
}

}  // namespace mirt::MIRTPreproc
