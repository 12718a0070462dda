/*
 * Turns the items that reach this stage on a channel into signal items for the next one. USelStep
 * loads the voice into the module variables and treats the item by its kind. A phone list goes
 * through TreatPhonList, which builds feature records, applies template prosody, finds a path of
 * units and synthesizes it. Signal elements gather in one list until FlushSigItems wraps them in
 * an item, and finished items gather in an output list that is forwarded at the end. Both lists
 * and the current voice are shared state of the instance, so the helpers rely on USelStep having
 * set them for the current item.
 */
#include "acoustic/MIRTUSel.h"

#include <algorithm>
#include <limits>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTFastLib.h"
#include "acoustic/MIRTTmplProso.h"
#include "acoustic/MIRTUSelModes.h"
#include "acoustic/MIRTUSelSearch.h"
#include "acoustic/MIRTUSelSynth.h"
#include "acoustic/MIRTUSelVars.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTHooks.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTUSel {

namespace KD = MIRTKnowlDef;
using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTData::PhoneEle;
using MIRTUSelAux::FeatEle;
using detail::ChooseParams;
using detail::ModVars;
using detail::Vars;

namespace detail {

Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTUSel); }

// The voice's own parameters, or the extension procedure's record when one is installed and fills it.
void ChooseParams(InstanceContext* ctx) {
    Vars& v = ModVars(ctx);
    MIRTHooks::USelParamsProc proc = nullptr;
    // When the voice has second parameters, the procedure is asked in the second pass only;
    // otherwise it is asked each time.
    if ((v.secondParams == nullptr || v.secondPass) && MIRTHooks::GetHook(ctx, proc) && v.voice != nullptr &&
        v.voice->knowledge != nullptr) {
        // Allocated once in dynamic memory and used again for later items, since working memory is
        // released after each item.
        if (v.hookParams == nullptr) v.hookParams = MIRTMem::NewRecord<KD::USelParams>(ctx, MIRTMem::MemKind::dynamic);
        bool ok = false;
        proc(ctx, v.voice->knowledge->enginePath, MIRTResources::kPathLen, *v.hookParams, ok);
        // If the procedure reports no success, v.params keeps the voice's own record, and its
        // partly filled one is not used.
        if (ok) v.params = v.hookParams;
    }
    MIRTUSelAux::SetUSelParams(ctx, v.params);
}

}  // namespace detail

namespace {

constexpr MIRTMem::MemKind kDyn = MIRTMem::MemKind::dynamic;
constexpr int32_t kDefaultSpeed = 100;

void CreateProc(InstanceContext* ctx, ChannelRecord* channel, void*&) { NewUSelChannel(ctx, channel); }

// Rewrites the level marks of every command list inside the item.
void ResolveItemCommands(InstanceContext* ctx, Item* item) {
    // Each phone carries its own command list, so the whole chain is walked, not just its head.
    auto phones = [ctx](PhoneEle* p) {
        for (; p != nullptr; p = p->next) MIRTUSelAux::ResolveLevelCommands(ctx, p->commands);
    };
    switch (item->kind) {
        case ItemKind::PHON: phones(item->data.phones); break;
        case ItemKind::SCUNITS:
            if (item->data.scUnits != nullptr) phones(item->data.scUnits->phones);
            break;
        case ItemKind::CMD: MIRTUSelAux::ResolveLevelCommands(ctx, item->data.commands); break;
        default: break;
    }
}

// The new value of a speed, pitch or volume percentage after a command value.
int32_t ModifiedPercent(int32_t current, int32_t value) {
    // A value of 0 or more replaces the percentage. A negative one is a factor in thousandths: 120
    // with -1500 gives 180. Adding 0.5 rounds to the nearest, and working in double with a cap
    // keeps large products from overflowing the cast.
    if (value >= 0) return value;
    const double v = static_cast<double>(current) * -static_cast<double>(value) / 1000.0 + 0.5;
    return static_cast<int32_t>(std::min(v, static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// Sets the variables of the item from the channel and its voice.
void TakeVoice(InstanceContext* ctx, ChannelRecord* channel, MIRTData::VoiceInstance* voice,
               const KD::VoiceKnowledge* k) {
    // k and its first corpus must not be null, which USelStep checks before the call. Everything
    // an earlier item left in these variables is replaced here.
    Vars& v = ModVars(ctx);
    v.channel = channel;
    v.voice = voice;
    v.knowledge = k;
    v.tables = k->tables;
    v.implIds = k->tables != nullptr ? k->tables->implIds : nullptr;
    v.firstCorpus = static_cast<MIRTCorp::CorpusRec*>(voice->corpora[0]);
    v.selectionMode = k->corpora[0]->selectionMode;
    // Corpus samples and durations are at the synthesis rate.
    v.sampleRate = k->sampleRates[0];
    v.params = k->uselParams;
    v.secondParams = k->acUselParams;
    // Reset for each item, because ChooseParams depends on it and would otherwise take the item
    // for a second pass.
    v.secondPass = false;
    v.sigHead = v.sigTail = nullptr;
    v.phoneCount = v.featCount = 0;
}

void AppendOut(InstanceContext* ctx, Item* item) {
    Vars& v = ModVars(ctx);
    MIRTData::AppendItem(ctx, v.outHead, v.outTail, item);
}

void AddStart(InstanceContext* ctx) {
    Vars& v = ModVars(ctx);
    MIRTData::AddSynStartEle(ctx, v.sigHead, v.sigTail, v.sampleRate, false);
}

void AddFin(InstanceContext* ctx) {
    Vars& v = ModVars(ctx);
    MIRTData::AddSynFinEle(ctx, v.sigHead, v.sigTail);
}

}  // namespace

void Init(InstanceContext* ctx) {
    // When registration fails, nothing below runs, so the variables are not touched.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTUSel)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTData::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTCorp::Init(ctx);
    MIRTMath::Init(ctx);
    MIRTFastLib::Init(ctx);
    MIRTItemIO::Init(ctx);
    MIRTHooks::Init(ctx);
    MIRTTmplProso::Init(ctx);
    MIRTUSelAux::Init(ctx);
    Vars& v = ModVars(ctx);
    // Null marks the record as not yet allocated; ChooseParams creates it at first need.
    v.hookParams = nullptr;
    // Boundaries match when both are none, both phrase boundaries, or both syllable or word boundaries.
    for (int32_t a = 0; a < 4; ++a) {
        for (int32_t b = 0; b < 4; ++b) {
            const bool inner = (a == 1 || a == 2) && (b == 1 || b == 2);
            // The condition covers both alternatives before the choice of 0 or 1. Target 1 with
            // unit 2 gives 0, while 0 with 1 and 3 with 2 give 1.
            v.mismatch[a][b] = (a == b && (a == 0 || a == 3)) || inner ? 0 : 1;
        }
    }
    MIRTHooks::RegisterStage(ctx, kStage, {&CreateProc, nullptr, &USelStep});
    m2_defs::PrepTermination(ctx, "MIRTUSel", &m2_defs::EmptyTermination);
}

// The syllable templates draw their deviations from this seed, so each new channel starts the same
// random sequence.
void NewUSelChannel(InstanceContext*, ChannelRecord* channel) { channel->randomSeed = 0; }

// Values outside 0..3 count as a mismatch, which also keeps the table index in range.
int32_t BoundaryMismatch(InstanceContext* ctx, int32_t target, int32_t unit) {
    if (target < 0 || target > 3 || unit < 0 || unit > 3) return 1;
    return ModVars(ctx).mismatch[target][unit];
}

// Works on the channel in the module variables, which must be set first. Commands act in list
// order, and a relative value builds on the result of the one before: from 100, two pitch commands
// of -1100 give 110 and then 121.
void ApplySynthModifCommands(InstanceContext* ctx, const CommandRec* list) {
    ChannelRecord* channel = ModVars(ctx).channel;
    if (channel == nullptr) return;
    for (const CommandRec* c = list; c != nullptr; c = c->next) {
        switch (c->kind) {
            case CommandKind::SPEED:
                channel->speed = ModifiedPercent(channel->speed, c->val1);
                // Speeds divide durations later: 0 stands for the default.
                if (channel->speed == 0) channel->speed = kDefaultSpeed;
                break;
            case CommandKind::PITCH: channel->pitch = ModifiedPercent(channel->pitch, c->val1); break;
            case CommandKind::VOLUME: channel->volume = ModifiedPercent(channel->volume, c->val1); break;
            case CommandKind::PROSODYCONTEXT:
                // Slots are 0 and 1. A wrong slot costs a warning and this command, and the rest
                // of the list is still applied.
                if (c->val1 < 0 || c->val1 > 1) {
                    MIRTOS::Warning(ctx, MIRTErr::kIllegalValue, "attempt to set illegal value %d for %s",
                                    "prosody context slot", {}, {}, c->val1);
                    break;
                }
                MIRTData::SetTmplProsoContext(ctx, channel, c->val2, c->val3, View(c->str, MIRTData::kCmdStrLen),
                                              c->val1);
                break;
            // The flag stays on the channel across items until IGNSIGEND clears it.
            case CommandKind::IGNSIGSTART: channel->ignoreSignal = true; break;
            case CommandKind::IGNSIGEND: channel->ignoreSignal = false; break;
            default: break;
        }
    }
}

// Ownership of the signal elements passes to the new item, so the list is emptied at once and a
// later flush can't wrap them again. With no elements no item is made.
void FlushSigItems(InstanceContext* ctx) {
    Vars& v = ModVars(ctx);
    if (v.sigHead == nullptr) return;
    Item* item = nullptr;
    MIRTData::NewItem(ctx, kDyn, item);
    item->kind = ItemKind::SIGSYN;
    item->data.sigSynth = v.sigHead;
    v.sigHead = v.sigTail = nullptr;
    AppendOut(ctx, item);
}

void DoPreselectionAndOptimization(InstanceContext* ctx, FeatEle* featList, const UnitNode* units,
                                   PathEle*& pathList) {
    SearchPath(ctx, featList, units, pathList);
}

void DisposePathList(InstanceContext* ctx, PathEle*& pathList) {
    while (pathList != nullptr) {
        // The successor is read before the record is freed. The commands go first, since the
        // record holds their only pointer here. The caller's pointer ends as nullptr.
        PathEle* next = pathList->next;
        MIRTData::DisposeCommandList(ctx, pathList->commands);
        MIRTMem::FreeRecord(ctx, kDyn, pathList);
        pathList = next;
    }
}

// units is null for a plain phone list, whose path is then searched for; otherwise the path is
// built from the given units. The feature and path lists are created and freed here, while the
// phones stay with the item.
void TreatPhonList(InstanceContext* ctx, MIRTData::UnitEntry* units, PhoneEle*& phones,
                   MIRTData::ScopeRecord* scope) {
    Vars& v = ModVars(ctx);
    ChooseParams(ctx);
    if (units == nullptr) MIRTUSelAux::TreatPhonListCommands(ctx, phones);
    FeatEle* featList = nullptr;
    MIRTUSelAux::PhonoListToFeat(ctx, phones, featList, v.phoneCount, v.featCount);
    // Has to come before the selection, so that the path is chosen with the durations and F0
    // values that the templates put into the feature records.
    MIRTTmplProso::ApplyTmplProso(ctx, v.channel, featList);
    PathEle* pathList = nullptr;
    if (units != nullptr) {
        DoExplicitUnits(ctx, featList, units, scope, pathList);
    } else {
        SelectPath(ctx, featList, nullptr, v.selectionMode == 1, pathList);
    }
    // Works on the finished path and may replace it, so the F0 factors are set after it and belong
    // to the path that is synthesized.
    if (v.selectionMode == 2) DoStaticSelection(ctx, pathList);
    SetF0Factors(ctx, pathList);
    MIRTOS::PollWait(ctx);
    DoSynthesis(ctx, scope, featList, pathList);
    // Freed after synthesis, which reads both the path and the feature records.
    DisposePathList(ctx, pathList);
    MIRTUSelAux::DisposeFeatList(ctx, featList);
    FlushSigItems(ctx);
}

// Takes over the item: each branch either disposes of it or puts it in the output list, never
// both, since forwarding a disposed item would hand on freed memory.
void USelStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    Vars& v = ModVars(ctx);
    MIRTData::VoiceInstance* voice = channel->voice;
    const KD::VoiceKnowledge* k = MIRTData::VoiceOf(voice);
    v.channel = channel;
    MIRTUSelAux::SetUSelKnowledge(ctx, k);
    ResolveItemCommands(ctx, item);
    v.outHead = v.outTail = nullptr;
    if (k == nullptr || k->corpora[0] == nullptr) {
        // Without unit-selection data only the commands of phone lists go on.
        if (item->kind == ItemKind::PHON || item->kind == ItemKind::SCUNITS) {
            Item* commands = nullptr;
            // The commands are taken out before the item is disposed of, and go on as an item of
            // their own.
            MIRTData::CommandsOfItem(ctx, kDyn, item, commands);
            MIRTData::DisposeItem(ctx, item);
            AppendOut(ctx, commands);
        } else {
            AppendOut(ctx, item);
        }
    } else {
        // Marks the working memory, so that what the item needs for its treatment can be given
        // back in one go below. The signal items are made in dynamic memory because they have to
        // outlive this.
        MIRTData::WorkingMark mark(ctx);
        TakeVoice(ctx, channel, voice, k);
        StartSearchItem(ctx);
        switch (item->kind) {
            case ItemKind::PHON:
                TreatPhonList(ctx, nullptr, item->data.phones, nullptr);
                MIRTData::DisposeItem(ctx, item);
                break;
            case ItemKind::SCUNITS:
                if (item->data.scUnits != nullptr) {
                    MIRTData::ScUnits* u = item->data.scUnits;
                    TreatPhonList(ctx, u->units, u->phones, &u->scope);
                }
                MIRTData::DisposeItem(ctx, item);
                break;
            case ItemKind::SIL:
                // A silence gets its own start and end elements, so it forms a complete signal
                // item without passing through the synthesis.
                AddStart(ctx);
                MIRTData::AddSynSilEle(ctx, v.sigHead, v.sigTail, item->data.silence);
                AddFin(ctx);
                FlushSigItems(ctx);
                MIRTData::DisposeItem(ctx, item);
                break;
            case ItemKind::CMD:
                // The values are applied to the channel for the items that follow, and the item is
                // still passed on for the later stages.
                ApplySynthModifCommands(ctx, item->data.commands);
                AppendOut(ctx, item);
                break;
            default: AppendOut(ctx, item); break;
        }
        mark.Release(MIRTData::Switches(ctx).peak[kPeakUSel]);
        // Writes the items while the output list still owns them; after forwarding they may no
        // longer be read here.
        if (channel->itemOutputUSel != nullptr) {
            for (const Item* i = v.outHead; i != nullptr; i = i->next) {
                MIRTItemIO::WriteItem(ctx, channel->items, channel->itemOutputUSel, i);
            }
        }
    }
    const int32_t slot = MIRTApplic::SlotIndex(MIRTApplic::SlotAfter(kStage));
    Item* out = v.outHead;
    // Cleared before the call, so that the module variables keep no pointer to items that have
    // been handed on.
    v.outHead = v.outTail = nullptr;
    MIRTData::ForwardItems(ctx, channel, out, channel->stageTable[slot], channel->stageIds[slot]);
}

}  // namespace mirt::MIRTUSel
