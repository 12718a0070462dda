/*
 * Runs template prosody over one list of feature records: ApplyTmplProso builds a list of TPEle
 * elements from the records, leads it through a fixed order of duration and F0 steps and transfers
 * the result back. The accessors read a Vars block kept per instance, which TakeChannel has to
 * fill first. The two context slots are copied from the channel at the start and written back at
 * the end, so they carry over from one call to the next. The elements live in working memory and
 * are gone when ApplyTmplProso returns.
 */
#include "acoustic/MIRTTmplProso.h"

#include "acoustic/MIRTFastLib.h"
#include "acoustic/MIRTTmplProsoEle.h"
#include "acoustic/MIRTUSel.h"
#include "engine/MIRTData.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTPhonConv.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTTmplProso {

namespace KD = MIRTKnowlDef;

namespace {

// ImplIds slots of the boundary and pause symbols (phone table; the pause is the IPA table's too).
constexpr int32_t kSlotPause = 20;
constexpr int32_t kSlotSyllable = 5;
constexpr int32_t kSlotWord = 13;
constexpr int32_t kSlotPhrase = 14;
// The IPA phrase boundary has a slot of its own, whereas the IPA syllable and word boundaries are
// looked up by name in symTab5.
constexpr int32_t kSlotIPAPhrase = 17;

struct Vars {
    ChannelRecord* channel;
    const MIRTData::VoiceInstance* voice;
    const KD::VoiceKnowledge* knowledge;
    const KD::ImplIds* implIds;
    // Working copies of the channel's tmplContexts, changed through ContextSlot.
    int32_t slots[2];
    // Per alphabet (phone table, IPA table): the pause and the syllable, word and
    // phrase boundary symbols.
    int32_t pauseSym[2];
    int32_t syllableSym[2];
    int32_t wordSym[2];
    int32_t phraseSym[2];
};

Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTTmplProso); }

}  // namespace

void Init(InstanceContext* ctx) {
    // The modules below are initialised and the termination is prepared only after a successful
    // registration.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTTmplProso)) return;
    MIRTOS::Init(ctx);
    MIRTFastLib::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTMath::Init(ctx);
    MIRTData::Init(ctx);
    MIRTKnowlDef::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTPhonConv::Init(ctx);
    MIRTMem::Init(ctx);
    m2_defs::PrepTermination(ctx, "MIRTTmplProso", &m2_defs::EmptyTermination);
}

// Returns false when the channel has no voice knowledge or no tables; channel and voice are set
// even then.
bool TakeChannel(InstanceContext* ctx, ChannelRecord* channel) {
    Vars& v = V(ctx);
    // Cleared as a whole so that nothing of the previous channel survives an early return; Slot
    // then finds no implIds and gives 0.
    v = Vars{};
    v.channel = channel;
    v.voice = channel != nullptr ? channel->voice : nullptr;
    v.knowledge = MIRTData::VoiceOf(v.voice);
    if (v.knowledge == nullptr || v.knowledge->tables == nullptr) return false;
    // Has to be set before the Slot calls below, which read it from this same block.
    v.implIds = v.knowledge->tables->implIds;
    v.slots[0] = channel->tmplContexts[0];
    v.slots[1] = channel->tmplContexts[1];
    v.pauseSym[0] = Slot(ctx, kSlotPause);
    v.syllableSym[0] = Slot(ctx, kSlotSyllable);
    const KD::SymTable* ipa = v.knowledge->tables->symTab5;
    v.pauseSym[1] = Slot(ctx, kSlotPause);
    // Without an IPA table the symbol is 0.
    v.syllableSym[1] = ipa != nullptr ? MIRTSymTab::KnownSymId(ctx, ipa, ".") : 0;
    v.wordSym[0] = Slot(ctx, kSlotWord);
    v.wordSym[1] = ipa != nullptr ? MIRTSymTab::KnownSymId(ctx, ipa, "{#WB}") : 0;
    v.phraseSym[0] = Slot(ctx, kSlotPhrase);
    v.phraseSym[1] = Slot(ctx, kSlotIPAPhrase);
    return true;
}

ChannelRecord* Channel(InstanceContext* ctx) { return V(ctx).channel; }
const KD::VoiceKnowledge* Knowledge(InstanceContext* ctx) { return V(ctx).knowledge; }
const MIRTData::VoiceInstance* Voice(InstanceContext* ctx) { return V(ctx).voice; }

// Index 0 stands for no set. With a tmplContextCount of 3, indices 1 and 2 can give a set, while 0
// and 3 give nullptr.
const KD::ProsoTmplSet* SetOf(InstanceContext* ctx, int32_t index) {
    const MIRTData::VoiceInstance* voice = V(ctx).voice;
    if (voice == nullptr || index < 1 || index >= voice->tmplContextCount || index >= MIRTData::kTmplContexts) {
        return nullptr;
    }
    return voice->tmplContexts[index];
}

int32_t Slot(InstanceContext* ctx, int32_t slot) {
    const KD::ImplIds* ids = V(ctx).implIds;
    if (ids == nullptr || slot < 0 || slot >= KD::kImplIdSlots) return 0;
    return ids->slots[slot];
}

// An alphabet other than 1 falls back to the phone table's entry, which keeps the index within the
// two.
int32_t PauseSym(InstanceContext* ctx, int32_t alphabet) { return V(ctx).pauseSym[alphabet == 1 ? 1 : 0]; }
int32_t SyllableSym(InstanceContext* ctx, int32_t alphabet) { return V(ctx).syllableSym[alphabet == 1 ? 1 : 0]; }
// Returns a reference, so a caller can change the slot that ApplyTmplProso later writes back to
// the channel.
int32_t& ContextSlot(InstanceContext* ctx, int32_t slot) { return V(ctx).slots[slot == 1 ? 1 : 0]; }

int32_t TraceLevel(InstanceContext* ctx) { return MIRTData::Switches(ctx).traceLevel; }

void ApplyTmplProso(InstanceContext* ctx, ChannelRecord* channel, MIRTUSelAux::FeatEle* featList) {
    // Context 0 is no set, so a voice with a count of 1 has no template to apply.
    if (channel == nullptr || channel->voice == nullptr || channel->voice->tmplContextCount <= 1) return;
    if (!TakeChannel(ctx, channel)) return;
    MIRTData::WorkingMark mark(ctx);
    for (MIRTUSelAux::FeatEle* f = featList; f != nullptr; f = f->next) {
        // The features of the whole list are unpacked before any element is built, since later
        // code reads them, such as bBef and bAft for the boundaries.
        MIRTFastLib::UnpackFeatWord(f->context, f->features);
    }
    TPEle* list = nullptr;
    const int32_t level = TraceLevel(ctx);
    // The step gets the head by value: it can change the elements but cannot put another one
    // first. Level 2 and up traces after each step, level 1 only after the transfer.
    auto step = [&](void (*proc)(InstanceContext*, TPEle*), std::string_view title) {
        proc(ctx, list);
        if (level > 1) TraceTPEleList(ctx, list, title);
    };
    BuildTPEleList(ctx, featList, list);
    if (level > 1) TraceTPEleList(ctx, list, "after BuildTPEleList");
    step(&ApplyDurTemplate, "after ApplyDurTemplate");
    step(&ApplyF0PhrTemplate, "after ApplyF0PhrTemplate");
    step(&ApplyF0SyllTemplate, "after ApplyF0SyllTemplate");
    step(&SetF0InPauses, "after SetF0InPauses");
    step(&ApplyF0Scaling, "after ApplyF0Scaling");
    TransferTPEleList(ctx, list);
    if (level > 0) TraceTPEleList(ctx, list, "after TransferTPEleList");
    channel->tmplContexts[0] = ContextSlot(ctx, 0);
    channel->tmplContexts[1] = ContextSlot(ctx, 1);
    // The elements go with the working memory.
    for (MIRTUSelAux::FeatEle* f = featList; f != nullptr; f = f->next) f->tmplEle = nullptr;
    mark.Release(MIRTData::Switches(ctx).peak[MIRTUSel::kPeakUSel]);
}

}  // namespace mirt::MIRTTmplProso
