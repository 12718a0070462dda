/*
 * Turns sentence trees into phone-list items, one sentence behind the input: a tree is held in the
 * channel's record until another tree, an item that is neither tree nor command, or too many
 * commands finish it. AccPhrStep sorts the incoming items and FinishSentence does the work: it
 * settles the prosody domain, has the phone list built by rules or patterns, then emits the
 * remaining commands. The record carries the tree, its commands and the domains from step to step,
 * while Step gathers the output of a single call.
 */
#include "linguistic/MIRTAccPhr.h"

#include <cstring>
#include <string_view>

#include "engine/MIRTChannels.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTHooks.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTAccPhrRules.h"
#include "linguistic/SentenceEnd.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTAccPhr {

namespace KD = MIRTKnowlDef;
using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTData::PhoneEle;
using MIRTData::TreeNode;
using MIRTMem::MemKind;

namespace {

// Domains of a rule set looked at at most.
constexpr int32_t kMaxDomains = 10000;
// Values of a PROSDOMAIN command's val1. A narrower level falls back on the next wider one:
// sentence on paragraph, paragraph on default.
constexpr int32_t kLevelDefault = 0;
constexpr int32_t kLevelParagraph = 1;
constexpr int32_t kLevelSentence = 2;

// Kept per instance, not per channel: each finished sentence with a tree overwrites it.
struct Vars {
    const Domain* sentenceDomain;  // the domain in force for the sentence being finished
};

// One step: the channel's voice and record and the output list.
struct Step {
    InstanceContext* ctx;
    const KD::VoiceKnowledge* voice;
    AccPhrChannel* rec;
    int16_t trace;
    Item* head = nullptr;
    Item* tail = nullptr;
};

void Trace(const Step& s, std::string_view fmt, std::string_view name = {}) {
    if (s.trace > 0) MIRTOS::WriteMsg(s.ctx, fmt, name);
}

// FindDomainById: the domain with the identifier, else the first of the list.
const Domain* FindDomainById(const KD::AccPhrRules* rules, int32_t id) {
    int32_t n = 0;
    for (const Domain* d = rules->namedList2; d != nullptr && n < kMaxDomains; d = d->next, ++n) {
        if (d->value == id) return d;
    }
    // Still nullptr when the list is empty.
    return rules->namedList2;
}

// FindDomainByName: the domain of exactly that name; nullptr when none.
const Domain* FindDomainByName(const KD::AccPhrRules* rules, std::string_view name) {
    int32_t n = 0;
    for (const Domain* d = rules->namedList2; d != nullptr && n < kMaxDomains; d = d->next, ++n) {
        // strnlen, since a name may fill its array without a terminating zero.
        if (std::string_view(d->name, strnlen(d->name, KD::kNamedListNameLen)) == name) return d;
    }
    return nullptr;
}

// The default domain, chosen when none is; the paragraph and sentence domains then take it.
void ChooseDefaultDomain(Step& s) {
    // A default already chosen is kept, and then the paragraph and sentence domains stay untouched
    // too.
    if (s.rec->defaultDomain != nullptr) return;
    s.rec->defaultDomain = FindDomainById(s.voice->accPhrRules, s.voice->accPhrDefDomain);
    s.rec->paragraphDomain = s.rec->defaultDomain;
    s.rec->sentenceDomain = s.rec->defaultDomain;
}

// Takes the PROSDOMAIN commands in list order, so a later one overrides an earlier one. Without a
// usable rule set all three domains are cleared, because they point into a rule set's list.
void ApplyDomainCommands(Step& s, const CommandRec* list) {
    AccPhrChannel& c = *s.rec;
    if (!HasRuleSet(s.voice)) {
        c.defaultDomain = nullptr;
        c.paragraphDomain = nullptr;
        c.sentenceDomain = nullptr;
        return;
    }
    const KD::AccPhrRules* rules = s.voice->accPhrRules;
    for (; list != nullptr; list = list->next) {
        if (list->kind != CommandKind::PROSDOMAIN) continue;
        const std::string_view name(list->str, strnlen(list->str, MIRTData::kCmdStrLen));
        // Clearing the default first makes ChooseDefaultDomain look it up again and reset all
        // three domains; the command's name plays no part at this level. For the other levels the
        // call only fills in a default that is still lacking.
        if (list->val1 == kLevelDefault) c.defaultDomain = nullptr;
        ChooseDefaultDomain(s);
        if (list->val1 == kLevelDefault) {
            Trace(s, "Resetting default domain\n");
        } else if (list->val1 == kLevelParagraph) {
            if (name.empty()) {
                Trace(s, "Resetting paragraph domain\n");
                c.paragraphDomain = c.defaultDomain;
            } else {
                Trace(s, "Setting paragraph domain to '%s'\n", name);
                c.paragraphDomain = FindDomainByName(rules, name);
                if (c.paragraphDomain == nullptr) {
                    Trace(s, "Didn't find paragraph domain '%s'\n", name);
                    c.paragraphDomain = c.defaultDomain;
                }
            }
            // A paragraph command also replaces the sentence domain: sentence 'B' followed by
            // paragraph 'A' leaves both at 'A'.
            c.sentenceDomain = c.paragraphDomain;
        } else if (list->val1 == kLevelSentence) {
            if (name.empty()) {
                Trace(s, "Resetting sentence domain\n");
                c.sentenceDomain = c.paragraphDomain;
            } else {
                Trace(s, "Setting sentence domain to '%s'\n", name);
                c.sentenceDomain = FindDomainByName(rules, name);
                // An unknown name acts like an empty one and falls back to the paragraph domain,
                // not to the default.
                if (c.sentenceDomain == nullptr) {
                    Trace(s, "Didn't find sentecnce domain '%s'\n", name);
                    c.sentenceDomain = c.paragraphDomain;
                }
            }
        }
    }
}

// SplitAtSentenceEnd: list is cut after its first PUNCT when that ends a
// sentence (TRUE); rest := what follows the cut (nullptr when uncut).
bool SplitAtSentenceEnd(Step& s, CommandRec* list, CommandRec*& rest) {
    rest = nullptr;
    for (CommandRec* c = list; c != nullptr; c = c->next) {
        if (c->kind != CommandKind::PUNCT) continue;
        // Only the first PUNCT decides. If it ends no sentence, the list stays whole even when a
        // later one would.
        if (!SentenceEnd::IsSentenceEnd(s.ctx, s.voice, *c)) return false;
        rest = c->next;
        c->next = nullptr;
        return true;
    }
    return false;
}

// EmitCommands: command items cut after every sentence end, each cut followed by a silence.
void EmitCommands(Step& s, const CommandRec* list) {
    CommandRec* work = nullptr;
    CommandRec* last = nullptr;
    // Splitting cuts the links of the list, so it works on a copy and the caller's list stays
    // intact.
    MIRTData::CopyCommandList(s.ctx, list, MemKind::working, work, last);
    // For A, a sentence-ending PUNCT, B this emits a command item with A and PUNCT, a silence,
    // then a command item with B. An empty list emits nothing.
    while (work != nullptr) {
        CommandRec* rest = nullptr;
        const bool cut = SplitAtSentenceEnd(s, work, rest);
        Item* item = nullptr;
        MIRTData::NewItem(s.ctx, MemKind::dynamic, item);
        item->kind = ItemKind::CMD;
        CommandRec* tail = nullptr;
        MIRTData::CopyCommandList(s.ctx, work, MemKind::dynamic, item->data.commands, tail);
        MIRTData::AppendItem(s.ctx, s.head, s.tail, item);
        if (cut) {
            Item* sil = nullptr;
            MIRTData::NewItem(s.ctx, MemKind::dynamic, sil);
            sil->kind = ItemKind::SIL;
            sil->data.silence = kSentenceEndSilence;
            MIRTData::AppendItem(s.ctx, s.head, s.tail, sil);
        }
        work = rest;
    }
}

void SelectSentenceDomain(Step& s, const TreeNode* tree) {
    if (HasRuleSet(s.voice)) ChooseDefaultDomain(s);
    // Follows child links down to the first node with mark 1; the domain commands attached to it
    // take effect before its own sentence is accentuated.
    const TreeNode* word = tree;
    while (word != nullptr && word->mark != 1) word = word->child;
    if (word != nullptr) ApplyDomainCommands(s, word->commands);
    m2_defs::VarBlock<Vars>(s.ctx, ModuleId::MIRTAccPhr).sentenceDomain = s.rec->sentenceDomain;
}

// The phone list of one sentence (working memory): by the voice's rules when it
// has a rule set, else by patterns. A sentence without words gives no list by
// rules; leftover then holds its commands.
void AccentuateSentence(Step& s, const TreeNode* tree, const CommandRec* commands, PhoneEle*& head,
                        PhoneEle*& tail, CommandRec*& leftover) {
    leftover = nullptr;
    if (HasRuleSet(s.voice)) {
        MIRTAccPhrRules::AccPhrByRules(s.ctx, s.voice, s.rec->sentenceDomain, tree, commands, head, tail, leftover);
        return;
    }
    // This path leaves leftover at nullptr, so the caller emits nothing for it.
    AccPhrByPatterns(s.ctx, s.voice, tree, commands, head, tail);
}

void FinishSentence(Step& s) {
    AccPhrChannel& c = *s.rec;
    // Commands are queued only behind a pending tree, so the list is normally empty here.
    if (c.pending == nullptr) {
        ApplyDomainCommands(s, c.cmdHead);
        EmitCommands(s, c.cmdHead);
    } else {
        SelectSentenceDomain(s, c.pending);
        CommandRec* rest = nullptr;
        // Leaves in cmdHead what belongs to this sentence, up to its final punctuation. Without a
        // sentence end, rest is nullptr and all the commands go with the sentence.
        SplitAtSentenceEnd(s, c.cmdHead, rest);
        PhoneEle* head = nullptr;
        PhoneEle* tail = nullptr;
        CommandRec* leftover = nullptr;
        AccentuateSentence(s, c.pending, c.cmdHead, head, tail, leftover);
        if (head != nullptr) {
            // The list was built in working memory, which lasts for one step only; the item needs
            // it in dynamic memory.
            MIRTData::CopyPhoneList(s.ctx, MemKind::dynamic, head);
            Item* item = nullptr;
            MIRTData::NewItem(s.ctx, MemKind::dynamic, item);
            item->kind = ItemKind::PHON;
            item->data.phones = head;
            MIRTData::AppendItem(s.ctx, s.head, s.tail, item);
        }
        EmitCommands(s, leftover);
        MIRTData::DisposeTree(s.ctx, c.pending);
        MIRTData::DisposeCommandList(s.ctx, c.cmdHead);
        // The split cut rest off, so disposing the sentence's commands did not free it. Storing it
        // here lets the common disposal below do that.
        c.cmdHead = rest;
        // Applied only after the sentence is accentuated, so these domain commands affect what
        // follows and not the sentence just finished.
        ApplyDomainCommands(s, rest);
        EmitCommands(s, rest);
    }
    MIRTData::DisposeCommandList(s.ctx, c.cmdHead);
    c.pending = nullptr;
    c.cmdHead = nullptr;
    c.cmdTail = nullptr;
    c.nrCommands = 0;
}

}  // namespace

bool HasRuleSet(const KD::VoiceKnowledge* voice) {
    return voice != nullptr && voice->accPhrRules != nullptr && voice->accPhrRules->disabled == 0;
}

const Domain* SentenceDomain(InstanceContext* ctx) {
    return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTAccPhr).sentenceDomain;
}

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTAccPhr)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTData::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTHooks::Init(ctx);
    // The adapters ignore the third argument, as the stage keeps its state in
    // stageRecords[kStage].
    MIRTHooks::RegisterStage(
        ctx, kStage,
        {[](InstanceContext* c, ChannelRecord* ch, void*&) { NewAccPhrChannel(c, ch); },
         [](InstanceContext* c, ChannelRecord* ch, void*&) { DisposeAccPhrChannel(c, ch); }, &AccPhrStep});
    m2_defs::PrepTermination(ctx, "MIRTAccPhr", &m2_defs::EmptyTermination);
}

void AccPhrStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    MIRTData::WorkingMark mark(ctx);
    Step s{ctx, MIRTData::VoiceOf(channel->voice), static_cast<AccPhrChannel*>(channel->stageRecords[kStage]),
           MIRTData::Switches(ctx).traceLevel};
    // Without a record or a voice the item passes through unchanged.
    if (s.rec == nullptr || s.voice == nullptr) {
        MIRTData::AppendItem(ctx, s.head, s.tail, item);
    } else if (item->kind == ItemKind::TREE) {
        FinishSentence(s);
        s.rec->pending = item->data.tree;
        // The record now owns the tree; clearing the pointer keeps DisposeItem from freeing it.
        item->data.tree = nullptr;
        MIRTData::DisposeItem(ctx, item);
    } else if (item->kind == ItemKind::CMD) {
        if (s.rec->pending == nullptr) {
            ApplyDomainCommands(s, item->data.commands);
            EmitCommands(s, item->data.commands);
        } else {
            // The old tail marks where the new commands start, so only those are counted: with 3
            // held and 2 arriving, the loop starts at the fourth and the count becomes 5. A
            // nullptr means the list was empty and counting starts at its head.
            CommandRec* const before = s.rec->cmdTail;
            MIRTData::CopyCommandList(ctx, item->data.commands, MemKind::dynamic, s.rec->cmdHead, s.rec->cmdTail);
            for (CommandRec* c = before != nullptr ? before->next : s.rec->cmdHead; c != nullptr; c = c->next) {
                ++s.rec->nrCommands;
            }
            // Checked after a whole item is appended, so 999 held plus 5 new reaches 1004 before
            // the sentence is finished. Later commands then find nothing pending and leave at
            // once.
            if (s.rec->nrCommands >= kMaxPendingCommands) FinishSentence(s);
        }
        MIRTData::DisposeItem(ctx, item);
    } else {
        // The held sentence has to leave before this item to keep the order of the input.
        FinishSentence(s);
        MIRTData::AppendItem(ctx, s.head, s.tail, item);
    }
    mark.Release(MIRTData::Switches(ctx).peak[kPeakAccPhr]);
    // The list is empty when the step only stored a tree or commands.
    MIRTApplic::ForwardAfter(ctx, channel, kStage, s.head);
}

void NewAccPhrChannel(InstanceContext* ctx, ChannelRecord* channel) {
    channel->stageRecords[kStage] = MIRTMem::NewRecord<AccPhrChannel>(ctx, MemKind::dynamic);
}

void DisposeAccPhrChannel(InstanceContext* ctx, ChannelRecord* channel) {
    auto* rec = static_cast<AccPhrChannel*>(channel->stageRecords[kStage]);
    if (rec == nullptr) return;
    MIRTData::DisposeTree(ctx, rec->pending);
    MIRTData::DisposeCommandList(ctx, rec->cmdHead);
    MIRTMem::FreeRecord(ctx, MemKind::dynamic, rec);
    // Clearing the slot makes a second call return early.
    channel->stageRecords[kStage] = nullptr;
}

}  // namespace mirt::MIRTAccPhr
