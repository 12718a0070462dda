#include "linguistic/MIRTPreprocChannel.h"

#include <algorithm>

#include "engine/MIRTData.h"
#include "linguistic/MIRTPreproc.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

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

template <class T>
void FreeArray(InstanceContext* ctx, T*& p, int32_t count) {
    if (p == nullptr) return;
    MIRTMem::Select(ctx, MemKind::dynamic);
    MIRTMem::Deallocate(ctx, p, sizeof(T) * static_cast<std::size_t>(count));
}

void DisposeItems(InstanceContext* ctx, MIRTData::Item*& head, MIRTData::Item*& tail) {
    while (head != nullptr) {
        MIRTData::Item* item = head;
        head = item->next;
        MIRTData::DisposeItem(ctx, item);
    }
    tail = nullptr;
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
        p->cost = kEmptyPathCost;
        p->length = 0;
    }
}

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
    TokenEntry& e = pc.tokens[++pc.tokenCount];
    const std::string_view text = View(item->data.stok->text, kTextLen);
    e.item = item;
    LowerText(ctx, text, e.lower, kTextLen);
    LexiconForm(ctx, text, e.lexForm, kTextLen);
    e.noUpper = MIRTOS::IsLowerUTF8(ctx, text);
    e.noLower = MIRTOS::IsUpperUTF8(ctx, text);
    e.capitalised = IsCapitalised(ctx, text);
    e.type = item->data.stok->type;
    e.stok = item->data.stok;
    e.text = text;
    e.lowerText = View(e.lower, kTextLen);
    e.lexFormText = View(e.lexForm, kTextLen);
    e.chars = WellFormedLength(text);
    e.lineFeeds = static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
    return true;
}

}  // namespace mirt::MIRTPreproc
