/*
 * Turns synthesis elements and commands into sample items for the next stage. SigSynthStep
 * refreshes the channel's settings, runs the elements or commands of the item, and forwards what
 * has gathered in the output list of the overlap buffer. Units and silence are made inside a
 * group, which StartSynthesis opens and FinishSynthesis flushes; commands that arrive meanwhile
 * wait, so that they keep their place in the signal. The state lives in a SignalRecord per
 * channel, shared by the steps, the commands and the file playing.
 */
#include "acoustic/MIRTSigSynth.h"

#include <algorithm>
#include <limits>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTFastLib.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTHooks.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/SDInOut.h"

namespace mirt::MIRTSigSynth {

using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTData::SigSynthEle;
using MIRTData::SigSynthKind;

namespace {

// The channel being served.
struct Vars {
    ChannelRecord* channel;
};

// Longest stretch of silence made in one call.
constexpr int32_t kMaxPieceMs = 1000;

// Default values of the prosody levels 0 to 6 for SPEED, PITCH and VOLUME (percent).
constexpr int32_t kLevelValues[3][7] = {
    {1, 100, 60, 80, 100, 120, 150},
    {1, 100, 80, 90, 100, 112, 125},
    {0, 100, 37, 60, 100, 165, 270},
};

// Limits a 64-bit result to the 32-bit range instead of letting it wrap.
int32_t Sat32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Gives null when there is no voice or nr is out of range. The table entry itself may also be
// null, so callers test the result.
MIRTCorp::CorpusRec* CorpusOf(const ChannelRecord* channel, int32_t nr) {
    if (channel->voice == nullptr || nr < 0 || nr >= MIRTData::kVoiceCorpora) return nullptr;
    return static_cast<MIRTCorp::CorpusRec*>(channel->voice->corpora[nr]);
}

bool FirstOpen(const SignalRecord& r) { return r.firstCorpus != nullptr && MIRTCorp::IsCorpusOpen(r.firstCorpus); }

// Appends a copy of one command to (head, tail).
void AppendCopy(InstanceContext* ctx, const CommandRec* cmd, CommandRec*& head, CommandRec*& tail) {
    MIRTData::AppendNewCommandRec(ctx, MIRTData::MemKind::dynamic, head, tail);
    // Copying the whole record also copies the source's link. The saved link is put back so that
    // the new list does not run on into the list being copied.
    CommandRec* next = tail->next;
    *tail = *cmd;
    tail->next = next;
}

// Inside a group the command is queued, because the samples before it may still be in the overlap
// buffer. Outside a group nothing is held back, so it goes straight to the output as an item of
// its own.
void PassOnCommand(InstanceContext* ctx, SignalRecord& r, const CommandRec* cmd) {
    if (r.inGroup) {
        AppendCopy(ctx, cmd, r.join.pendingHead, r.join.pendingTail);
        return;
    }
    Item* item = nullptr;
    MIRTData::NewItem(ctx, MIRTData::MemKind::dynamic, item);
    item->kind = ItemKind::CMD;
    item->data.commands = nullptr;
    CommandRec* tail = nullptr;
    AppendCopy(ctx, cmd, item->data.commands, tail);
    MIRTData::AppendItem(ctx, r.join.ola.out.head, r.join.ola.out.tail, item);
}

// Ends a group: completes the pending elements, empties the overlap buffer, and only then emits
// the waiting phone start and commands, so that they follow the samples they belong to.
void FinishSynthesis(InstanceContext* ctx, SignalRecord& r) {
    FinishElements(ctx, r.join);
    FlushAll(ctx, r.join.ola);
    // The list is taken out of the record before it is handed over, so that the record no longer
    // refers to it.
    CommandRec* commands = r.join.pendingHead;
    r.join.pendingHead = r.join.pendingTail = nullptr;
    // Commands that wait without a phone must go out too, hence the second condition.
    if (r.join.pendingPhone > 0 || commands != nullptr) {
        EmitPhoneStart(ctx, r.join.ola, r.join.pendingPhone, r.join.pendingPhoneMs, commands);
    }
    r.join.pendingPhone = -1;
    r.join.pendingPhoneMs = 0;
    r.inGroup = false;
    r.signalPending = false;
}

// Makes ms of silence in pieces: 2500 becomes 1000, 1000 and 500. The loop runs at least once, so
// 0 or a negative value still makes one call with length 0. Nothing happens without an open first
// corpus or a valid rate.
void SynthesizeSilence(InstanceContext* ctx, SignalRecord& r, int32_t ms) {
    if (!FirstOpen(r) || r.sampleRate <= 0) return;
    int32_t rest = std::max(ms, 0);
    do {
        const int32_t piece = std::min(rest, kMaxPieceMs);
        SynthesizeSilencePart(ctx, r.join, piece);
        rest -= piece;
    } while (rest > 0);
}

// Scales a word by percent (unless 100) with saturation.
int32_t Scaled(int32_t value, int32_t percent) {
    // The product is formed in 64 bits and the division truncates: 200 at 112 percent gives 224.
    return percent == 100 ? value : Sat32(static_cast<int64_t>(value) * percent / 100);
}

// Builds a unit request from the words of the element, looks up the unit and its neighbours in the
// voice's corpora, and hands it to SynthesizeUnit. A unit that cannot be found is left out without
// a message.
void ExecuteUSelEle(InstanceContext* ctx, ChannelRecord* channel, SignalRecord& r, const SigSynthEle& e) {
    if (r.sampleRate <= 0) return;
    const int32_t* w = e.word;
    UnitRequest q;
    q.durationMs = w[5];
    q.f0Start = w[6];
    q.f0End = w[7];
    q.volume = w[8];
    // The speed, pitch and volume percentages apply only while something is being played; at other
    // times the words are used as given.
    if (r.playDepth > 0) {
        // A negative duration keeps the unit's own length and is never scaled.
        if (r.speedPercent != 100 && r.speedPercent > 0 && q.durationMs >= 0) {
            // Speed divides the duration: 80 ms at 160 percent become 50 ms.
            q.durationMs = Sat32(static_cast<int64_t>(q.durationMs) * 100 / r.speedPercent);
        }
        q.f0Start = Scaled(q.f0Start, r.pitchPercent);
        q.f0End = Scaled(q.f0End, r.pitchPercent);
        q.volume = Scaled(q.volume, r.volumePercent);
    }
    int32_t nr = 0;
    int32_t index = 0;
    MIRTFastLib::SplitEleId(w[1], nr, index);
    MIRTCorp::CorpusRec* corpus = CorpusOf(channel, nr);
    // Element ids name their corpus, so a voice may lack the one wanted or have it closed.
    if (corpus == nullptr || !MIRTCorp::IsCorpusOpen(corpus)) return;
    MIRTCorp::GetAcUnitRef(ctx, corpus, index, q.unit);
    if (!MIRTCorp::IsUnitRefValid(q.unit)) return;
    int32_t left = 0;
    int32_t right = 0;
    bool leftFlag = false;
    bool rightFlag = false;
    MIRTCorp::GetElePartInfo(ctx, q.unit, left, right, leftFlag, rightFlag);
    // A set flag means that the neighbour on that side is not looked up; -1 marks it as absent for
    // the loop below.
    const int32_t ids[2] = {leftFlag ? -1 : w[2], rightFlag ? -1 : w[3]};
    UnitHandle* refs[2] = {&q.left, &q.right};
    for (int32_t i = 0; i < 2; ++i) {
        if (ids[i] < 0) continue;
        int32_t nNr = 0;
        int32_t nIndex = 0;
        MIRTFastLib::SplitEleId(ids[i], nNr, nIndex);
        MIRTCorp::CorpusRec* c = CorpusOf(channel, nNr);
        // A neighbour that cannot be reached leaves its reference as it was, and the unit is still
        // synthesized.
        if (c != nullptr && MIRTCorp::IsCorpusOpen(c)) MIRTCorp::GetAcUnitRef(ctx, c, nIndex, *refs[i]);
    }
    q.part = w[4];
    q.leftMs = w[9];
    q.offsetMs = w[11];
    q.rightMs = w[12];
    q.mode = w[13];
    q.selector = w[14];
    SynthesizeUnit(ctx, r.join, q);
}

// Runs the elements in order and leaves no group open at the end. The corpus is tested before each
// element, not once, because a command or a played file in the list can change the state in
// between.
void RunElements(InstanceContext* ctx, ChannelRecord* channel, SignalRecord& r, const SigSynthEle* e) {
    for (; e != nullptr; e = e->next) {
        if (!FirstOpen(r)) break;
        switch (e->kind) {
            case SigSynthKind::SYNSTART: detail::StartSynthesis(ctx, r, e->word[1]); break;
            case SigSynthKind::SYNFIN: FinishSynthesis(ctx, r); break;
            case SigSynthKind::SYNUSEL:
                // Set even if the unit turns out to be missing, so that the end of the list
                // finishes the group in any case.
                r.signalPending = true;
                ExecuteUSelEle(ctx, channel, r, *e);
                break;
            case SigSynthKind::SYNSIL:
                r.signalPending = true;
                SynthesizeSilence(ctx, r, e->word[1]);
                break;
            case SigSynthKind::SYNPPS:
                if (!IsAborted(channel)) {
                    // Only noted here; the phone start goes out later with the signal. Nothing is
                    // noted once the channel is aborted.
                    r.join.pendingPhone = static_cast<int16_t>(MIRTData::PPSPhone(e->word[1]));
                    r.join.pendingPhoneMs = MIRTData::PPSDuration(e->word[1]);
                }
                break;
            case SigSynthKind::SYNSSL: r.join.selector = e->word[1]; break;
            case SigSynthKind::CMD: ExecuteCommands(ctx, channel, e->commands); break;
            default: break;
        }
    }
    // A list that ends inside a group (or stops early) still flushes it, and so does one
    // whose units came without a group.
    if (r.inGroup || r.signalPending) FinishSynthesis(ctx, r);
}

// A complete silence group at the voice's synthesis rate.
void SilenceGroup(InstanceContext* ctx, ChannelRecord* channel, SignalRecord& r, int32_t ms) {
    const MIRTKnowlDef::VoiceKnowledge* v = MIRTData::VoiceOf(channel->voice);
    // StartSynthesis clears the join and the overlap buffer, so an open group must be finished
    // first or its remaining signal would be lost.
    const int32_t outer = detail::CloseGroup(ctx, r);
    // Without voice data the rate is 0. The group is then refused with a message, and
    // SynthesizeSilence makes nothing.
    detail::StartSynthesis(ctx, r, v != nullptr ? v->sampleRates[0] : 0);
    SynthesizeSilence(ctx, r, ms);
    FinishSynthesis(ctx, r);
    // Reopens the interrupted group at its old rate, so that the elements after the command find a
    // group again. It starts afresh, with selector, jitter seed and elapsed time reset.
    if (outer > 0) detail::StartSynthesis(ctx, r, outer);
}

void CreateProc(InstanceContext* ctx, ChannelRecord* channel, void*&) { NewSigSynthChannel(ctx, channel); }
void DisposeProc(InstanceContext* ctx, ChannelRecord* channel, void*&) { DisposeSigSynthChannel(ctx, channel); }

}  // namespace

void Init(InstanceContext* ctx) {
    // A false result ends the procedure before the modules and the stage are set up.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTSigSynth)) return;
    MIRTKnowl::Init(ctx);
    MIRTMath::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTSymTab::Init(ctx);
    SDInOut::Init(ctx);
    MIRTBinFiles::Init(ctx);
    MIRTCorp::Init(ctx);
    MIRTData::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTFastLib::Init(ctx);
    MIRTItemIO::Init(ctx);
    MIRTHooks::Init(ctx);
    MIRTHooks::RegisterStage(ctx, kStage, {&CreateProc, &DisposeProc, &SigSynthStep});
    m2_defs::PrepTermination(ctx, "MIRTSigSynth", &m2_defs::EmptyTermination);
}

// The result is null for a null channel, or for one whose record was not made or is already freed.
SignalRecord* GetSignalRecord(const ChannelRecord* channel) {
    return channel != nullptr ? static_cast<SignalRecord*>(channel->stageRecords[kStage]) : nullptr;
}

void NewSigSynthChannel(InstanceContext* ctx, ChannelRecord* channel) {
    auto* r = MIRTMem::NewRecord<SignalRecord>(ctx, MIRTMem::MemKind::dynamic);
    NewOlaBuffer(ctx, r->join.ola);
    // The period source gets the address of the field, not its value, so it sees the corpus that
    // each Refresh stores. The record must therefore stay at its place in memory while it is in
    // use.
    r->corpus.firstCorpus = &r->firstCorpus;
    r->join.source = MakeCorpusPeriodSource(r->corpus);
    channel->stageRecords[kStage] = r;
}

// The parts go before the record that holds them: slots, waiting commands, overlap buffer and an
// open decoder file. The slot is cleared last, so a second call finds nothing.
void DisposeSigSynthChannel(InstanceContext* ctx, ChannelRecord* channel) {
    SignalRecord* r = GetSignalRecord(channel);
    if (r == nullptr) return;
    ClearSlots(ctx, r->join);
    ClearPending(ctx, r->join);
    DisposeOlaBuffer(ctx, r->join.ola);
    if (r->decoderFile != nullptr) MIRTBinFiles::Close(ctx, r->decoderFile);
    MIRTMem::FreeRecord(ctx, MIRTMem::MemKind::dynamic, r);
    channel->stageRecords[kStage] = nullptr;
}

namespace detail {

// Copies the channel's current settings into the record, so that a change of voice or settings
// between two items takes effect. It must run before any signal is made in a step.
void Refresh(InstanceContext*, ChannelRecord* channel, SignalRecord& r) {
    r.firstCorpus = CorpusOf(channel, 0);
    SignalSettings& s = r.join.settings;
    s.sigSpeed = channel->sigSpeed;
    s.pitchMult = channel->pitchMult;
    s.pitchAdd = channel->pitchAdd;
    s.jitterOn = channel->jitterOn;
    s.jitFrequ = channel->jitFrequ;
    s.jitVar = channel->jitVar;
    s.jitWeight = channel->jitWeight;
    OutputTarget& out = r.join.ola.out;
    out.channel = channel;
    // The output goes directly to the stage entered in the slot after this one.
    const int32_t slot = MIRTApplic::SlotIndex(MIRTApplic::SlotAfter(kStage));
    out.step = channel->stageTable[slot];
    out.next = channel->stageIds[slot];
}

// Opens a group with everything reset, so that no signal, command or phone is carried over from
// before. A rate of 0 or below still opens a group, but with rate 0, at which units and silence
// are skipped while commands queue as usual.
void StartSynthesis(InstanceContext* ctx, SignalRecord& r, int32_t rate) {
    if (rate <= 0) {
        MIRTOS::WriteMsg(ctx, "*** sample rate %d of a synthesis group refused; group not synthesized\n", {}, {},
                         {}, rate);
        rate = 0;
    }
    ClearSlots(ctx, r.join);
    ClearPending(ctx, r.join);
    ResetOlaBuffer(ctx, r.join.ola);
    r.sampleRate = rate;
    r.join.ola.sampleRate = rate;
    r.join.ola.writePos = 0;
    r.join.prevLargeAdapted = false;
    r.join.selector = 0;
    r.join.prevOverlapLength = -1;
    // The same seed for each group makes the jitter repeatable.
    r.join.jitterSeed = 17;
    r.join.elapsedMs = 0;
    r.inGroup = true;
}

// Finishes the open group and gives its rate, so that the caller can reopen it. The result is 0
// when no group was open or when its rate had been refused.
int32_t CloseGroup(InstanceContext* ctx, SignalRecord& r) {
    if (!r.inGroup) return 0;
    const int32_t rate = r.sampleRate;
    FinishSynthesis(ctx, r);
    return rate;
}

// Sets a percentage from a command value. A value of 0 or more replaces the factor; a negative one
// multiplies it by its thousandths, so -1200 turns 100 into 120. An encoded level is first turned
// into this form. A false result leaves the factor unchanged.
bool ApplyFactor(InstanceContext* ctx, int32_t kind, int32_t value, int32_t& factor) {
    int32_t level = 0;
    bool isEnd = false;
    bool encoded = false;
    MIRTData::DecodeLevelValue(ctx, value, level, isEnd, encoded);
    if (encoded) {
        // Unknown levels count as level 1, which is 100 percent in all three rows.
        if (level < 0 || level > 6) level = 1;
        const int32_t v = kLevelValues[kind][level];
        // The end of a level divides by its value, which cannot be done for volume level 0.
        if (isEnd && v <= 0) return false;
        // The start multiplies and the end undoes it. Speed level 3 is 80 percent: the start gives
        // -800, so 100 becomes 80, and the end gives -1250, so 80 becomes 100 again.
        value = isEnd ? -static_cast<int32_t>(100000.0 / v + 0.5) : -(v * 10);
    }
    // Widening before the sign change keeps the smallest 32-bit value from overflowing.
    int64_t f = value >= 0 ? value : static_cast<int64_t>(factor) * -static_cast<int64_t>(value) / 1000;
    f = std::min<int64_t>(f, std::numeric_limits<int32_t>::max());
    // Durations are divided by the speed, so 0 is not accepted.
    if (kind == 0 && f == 0) {
        MIRTOS::WriteMsg(ctx, "*** speed %d refused\n", {}, {}, {}, value);
        return false;
    }
    factor = static_cast<int32_t>(f);
    return true;
}

}  // namespace detail

// Carries out the commands meant for this stage and passes the others on in order. The list is
// only read; the step or the element that holds it frees it.
void ExecuteCommands(InstanceContext* ctx, ChannelRecord* channel, const CommandRec* list) {
    SignalRecord* r = GetSignalRecord(channel);
    if (r == nullptr) return;
    for (const CommandRec* c = list; c != nullptr; c = c->next) {
        switch (c->kind) {
            case CommandKind::SPEED: detail::ApplyFactor(ctx, 0, c->val1, r->speedPercent); break;
            case CommandKind::PITCH: detail::ApplyFactor(ctx, 1, c->val1, r->pitchPercent); break;
            case CommandKind::VOLUME: detail::ApplyFactor(ctx, 2, c->val1, r->volumePercent); break;
            case CommandKind::SIGSPEED:
                channel->sigSpeed = c->val1;
                // Stored in both places: the channel keeps the value for later refreshes, and the
                // record needs it at once for units that follow in the same item.
                r->join.settings.sigSpeed = c->val1;
                break;
            case CommandKind::SIGPITCH:
                channel->pitchMult = c->val1;
                channel->pitchAdd = c->val2;
                r->join.settings.pitchMult = c->val1;
                r->join.settings.pitchAdd = c->val2;
                break;
            case CommandKind::SIGF0JITTER:
                channel->jitterOn = c->val1 == 1;
                channel->jitFrequ = c->real1;
                channel->jitVar = c->real2;
                channel->jitWeight = c->real3;
                // The jitter values were written to the channel only, so Refresh brings them into
                // the join.
                detail::Refresh(ctx, channel, *r);
                break;
            case CommandKind::SIL: SilenceGroup(ctx, channel, *r, c->val1); break;
            case CommandKind::PLAY:
                // Only -1 (a sound file) and 10 (an item file) are played; other values are
                // consumed without effect.
                if (c->val1 == -1) {
                    PlaySoundFile(ctx, channel, c->str, MIRTData::kCmdStrLen);
                } else if (c->val1 == 10) {
                    PlayItemFile(ctx, channel, c->str, MIRTData::kCmdStrLen);
                }
                break;
            default: PassOnCommand(ctx, *r, c); break;
        }
    }
}

void SigSynthStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    SignalRecord* r = GetSignalRecord(channel);
    // A channel without a record hands its items on unchanged.
    if (r == nullptr) {
        MIRTHooks::PassOn(ctx, channel, item);
        return;
    }
    m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTSigSynth).channel = channel;
    MIRTData::WorkingMark mark(ctx);
    detail::Refresh(ctx, channel, *r);
    if (item->kind == ItemKind::SIGSYN) {
        RunElements(ctx, channel, *r, item->data.sigSynth);
        MIRTData::DisposeItem(ctx, item);
    } else if (item->kind == ItemKind::CMD) {
        ExecuteCommands(ctx, channel, item->data.commands);
        MIRTData::DisposeItem(ctx, item);
    } else {
        // The link is cut so that only this one item is added, not a list that may hang on it.
        item->next = nullptr;
        MIRTData::AppendItem(ctx, r->join.ola.out.head, r->join.ola.out.tail, item);
    }
    int32_t peak = 0;
    mark.Release(peak);
    // Everything made in this step leaves together and in order, after the working mark has been
    // released.
    ForwardOutput(ctx, r->join.ola);
}

}  // namespace mirt::MIRTSigSynth
