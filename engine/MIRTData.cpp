/*
 * Creates, copies, frees and forwards the items that travel through a channel's stages. An item's
 * kind decides which member of its data is valid, so disposal, copying and command collection each
 * switch on it and leave the nested records to per-type helpers. ForwardItems drives the flow: it
 * detaches one item at a time, records the receiving stage in the channel and calls that stage's
 * step, which then owns the item. Steps may forward in turn, so calls nest and each level restores
 * the stage it found. WorkingMark brackets a step's use of working memory.
 */
#include "engine/MIRTData.h"

#include "engine/MIRTDataVars.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTData {

void Init(InstanceContext* ctx) {
    // A repeated call ends here, so the imports run once and trace switches set since then are not
    // reset.
    if (!m2_defs::RegisterTyped<Vars, TraceSwitches>(ctx, ModuleId::MIRTData)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTSymTab::Init(ctx);
    TraceSwitches& sw = Switches(ctx);
    sw.traceLevel = 0;
    sw.traceStop = 0;
    m2_defs::PrepTermination(ctx, "MIRTData", &m2_defs::EmptyTermination);
}

TraceSwitches& Switches(InstanceContext* ctx) {
    return m2_defs::SharedBlock<TraceSwitches>(ctx, ModuleId::MIRTData);
}

// --- items -----------------------------------------------------------------------

void NewItem(InstanceContext* ctx, MemKind memKind, Item*& item) { item = NewRec<Item>(ctx, memKind); }

// Frees only this item, not its successors: a caller walking a list must read next first.
void DisposeItem(InstanceContext* ctx, Item*& item) {
    if (item == nullptr) return;
    Item::Data& d = item->data;
    switch (item->kind) {
        case ItemKind::STOK: FreeRec(ctx, d.stok); break;
        case ItemKind::TOK: FreeRec(ctx, d.tok); break;
        case ItemKind::READ: DisposeReadings(ctx, d.read.readings); break;
        case ItemKind::TREE: DisposeTree(ctx, d.tree); break;
        case ItemKind::PHON: DisposePhoneList(ctx, d.phones); break;
        case ItemKind::SIGSYN: DisposeSigSynthList(ctx, d.sigSynth); break;
        case ItemKind::SCUNITS: DisposeScUnits(ctx, d.scUnits); break;
        case ItemKind::DATA: DisposeSampledData(ctx, d.samples); break;
        case ItemKind::CMD: DisposeCommandList(ctx, d.commands); break;
        // CHAR, PUNCT and SIL end up here because their data lies in the item itself.
        default: break;
    }
    FreeRec(ctx, item);
}

void CopyItem(InstanceContext* ctx, MemKind memKind, const Item* item, Item*& copy) {
    copy = NewRec<Item>(ctx, memKind);
    copy->kind = item->kind;
    const Item::Data& s = item->data;
    Item::Data& d = copy->data;
    switch (item->kind) {
        case ItemKind::CHAR: d.ch = s.ch; break;
        case ItemKind::PUNCT: d.punct = s.punct; break;
        case ItemKind::SIL: d.silence = s.silence; break;
        case ItemKind::STOK: d.stok = s.stok != nullptr ? CopyRec(ctx, memKind, *s.stok) : nullptr; break;
        case ItemKind::TOK:
            d.tok = nullptr;
            if (s.tok != nullptr) {
                d.tok = NewRec<TokenRec>(ctx, memKind);
                // Only the symbols are carried over, unlike STOK above, where the whole record is
                // copied.
                std::memcpy(d.tok->symbols, s.tok->symbols, sizeof d.tok->symbols);
            }
            break;
        case ItemKind::READ: {
            int32_t nrEntries = 0;
            int32_t nrReadings = 0;
            // The assignment brings over the plain fields but also the source's list pointer;
            // CopyReadings then replaces that pointer by a copy of its own. The kinds below work
            // the same way, and without the second step both items would free the same records.
            // The two counts are not needed here.
            d.read = s.read;
            CopyReadings(ctx, memKind, d.read.readings, nrEntries, nrReadings);
            break;
        }
        case ItemKind::TREE: d.tree = s.tree; CopyTree(ctx, memKind, d.tree); break;
        case ItemKind::PHON: d.phones = s.phones; CopyPhoneList(ctx, memKind, d.phones); break;
        case ItemKind::SIGSYN: d.sigSynth = s.sigSynth; CopySigSynthList(ctx, memKind, d.sigSynth); break;
        case ItemKind::SCUNITS: d.scUnits = s.scUnits; CopyScUnits(ctx, memKind, d.scUnits); break;
        case ItemKind::DATA: d.samples = s.samples; CopySampledData(ctx, memKind, d.samples); break;
        case ItemKind::CMD: {
            CommandRec* tail = nullptr;
            // CopyCommandList appends instead of replacing, so it has to start from an empty list.
            d.commands = nullptr;
            CopyCommandList(ctx, s.commands, memKind, d.commands, tail);
            break;
        }
        default: break;
    }
}

void AppendItemCopy(InstanceContext* ctx, Item*& head, Item*& tail, const Item* item) {
    Item* copy = nullptr;
    // Dynamic memory, because DisposeItem frees as such.
    CopyItem(ctx, MemKind::dynamic, item, copy);
    AppendItem(ctx, head, tail, copy);
}

namespace {

void PhoneCommands(InstanceContext* ctx, MemKind memKind, const PhoneEle* p, CommandRec*& head,
                   CommandRec*& tail) {
    for (; p != nullptr; p = p->next) CopyCommandList(ctx, p->commands, memKind, head, tail);
}

// Siblings are taken by the loop and descendants by recursion, so the order is depth first: a node
// A with child B and sibling C yields the commands of A, B, C.
void TreeCommands(InstanceContext* ctx, MemKind memKind, const TreeNode* n, CommandRec*& head,
                  CommandRec*& tail) {
    for (; n != nullptr; n = n->next) {
        CopyCommandList(ctx, n->commands, memKind, head, tail);
        PhoneCommands(ctx, memKind, n->phones, head, tail);
        TreeCommands(ctx, memKind, n->child, head, tail);
    }
}

}  // namespace

void CommandsOfItem(InstanceContext* ctx, MemKind memKind, const Item* item, Item*& commandItem) {
    CommandRec* head = nullptr;
    CommandRec* tail = nullptr;
    const Item::Data& s = item->data;
    switch (item->kind) {
        case ItemKind::TREE: TreeCommands(ctx, memKind, s.tree, head, tail); break;
        case ItemKind::PHON: PhoneCommands(ctx, memKind, s.phones, head, tail); break;
        case ItemKind::SIGSYN:
            for (const SigSynthEle* e = s.sigSynth; e != nullptr; e = e->next) {
                if (e->kind == SigSynthKind::CMD) CopyCommandList(ctx, e->commands, memKind, head, tail);
            }
            break;
        case ItemKind::SCUNITS:
            if (s.scUnits != nullptr) PhoneCommands(ctx, memKind, s.scUnits->phones, head, tail);
            break;
        case ItemKind::CMD: CopyCommandList(ctx, s.commands, memKind, head, tail); break;
        default: break;
    }
    commandItem = nullptr;
    // Without commands no item is allocated, and the caller gets nullptr.
    if (head == nullptr) return;
    NewItem(ctx, memKind, commandItem);
    commandItem->kind = ItemKind::CMD;
    commandItem->data.commands = head;
}

// --- forwarding --------------------------------------------------------------------

namespace {

// Restores the forwarding stage after each step, also when a fatal unwind
// leaves it, and frees the items not yet handed on in that case.
struct ForwardGuard {
    InstanceContext* ctx;
    ChannelRecord* channel;
    StageId cur;
    Item* pending;
    ~ForwardGuard() {
        channel->currentStage = cur;
        // An exception leaving a destructor would end the program, hence the catch.
        try {
            while (pending != nullptr) {
                Item* rest = pending->next;
                DisposeItem(ctx, pending);
                pending = rest;
            }
        } catch (...) {  // a damaged memory manager already reported itself
        }
    }
};

}  // namespace

void ForwardItems(InstanceContext* ctx, ChannelRecord* channel, Item* first, StepProc step, StageId next) {
    ForwardGuard guard{ctx, channel, channel->currentStage, first};
    while (guard.pending != nullptr) {
        Item* item = guard.pending;
        // Advanced before the step runs, so the guard never frees an item that the step already
        // owns.
        guard.pending = item->next;
        MIRTOS::PollWait(ctx);
        item->next = nullptr;
        // Tested anew for each item, so an abort takes effect in mid-list: with A, B, FINISH and
        // an abort during A, B is freed but FINISH still reaches the step.
        if (IsAborted(channel) && item->kind != ItemKind::FINISH) {
            DisposeItem(ctx, item);
            continue;
        }
        channel->currentStage = next;
        step(ctx, channel, item);
        // The next round, and the caller afterwards, must see the stage that is forwarding, not
        // the one that received the item.
        channel->currentStage = guard.cur;
    }
}

WorkingMark::WorkingMark(InstanceContext* ctx) : ctx_(ctx), held_(true) {
    MIRTMem::GetMemState(ctx, MemKind::working, state_);
}

// Covers the exits that skipped Release; the peak counter is not raised here.
WorkingMark::~WorkingMark() {
    if (!held_) return;
    try {
        MIRTMem::ResetMemStateNoPeak(ctx_, MemKind::working, state_);
    } catch (...) {  // a damaged memory manager already reported itself
    }
}

void WorkingMark::Release(int32_t& peak) {
    if (!held_) return;
    // Cleared before the reset, so that if the reset itself unwinds, the destructor does not try
    // it again. A second Release does nothing and leaves peak alone.
    held_ = false;
    MIRTMem::ResetMemState(ctx_, MemKind::working, state_, peak);
}

}  // namespace mirt::MIRTData
