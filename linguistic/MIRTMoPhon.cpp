/*
 * Passes each word's phones through the voice's transducers and rebuilds the sentence tree with
 * just the words that still have phones. Phonetic words given by a PHONEMESTART command replace
 * the phones of the tree words that follow; those left over become dummy words. The newest tree is
 * held back in the channel record, since a later command may still add dummy words behind its last
 * word. It goes out before the next tree, before commands that are passed on, at a sentence end,
 * or before an item of another kind. Trees and commands are built in working memory and copied to
 * dynamic memory before a step ends.
 */
#include "linguistic/MIRTMoPhon.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/MIRTChannels.h"
#include "engine/MIRTDataFst.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTHooks.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/ConsBoundary.h"
#include "linguistic/MIRTPhonConv.h"
#include "linguistic/MIRTTrans.h"
#include "linguistic/PhonoStage.h"
#include "linguistic/SentenceEnd.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTMoPhon {

namespace KD = MIRTKnowlDef;
using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTData::PhoneEle;
using MIRTData::TreeNode;
using MIRTMem::MemKind;

namespace {

// Upper limit on the characters read from a PHONEMESTART string; the size of the command's own
// buffer limits it further.
constexpr int32_t kPhonemeStringCap = 1000;

// The channel being served.
struct Vars {
    ChannelRecord* channel;
};

// One step: the channel's knowledge, its record and the output list.
struct Run {
    InstanceContext* ctx;
    const KD::VoiceKnowledge* voice;
    int32_t limit;
    // Null when the channel has no record for this stage; items then pass through unchanged.
    MoPhonChannel* rec;
    int16_t traceLevel;
    Item* head = nullptr;
    Item* tail = nullptr;
};

// A node list (head and, when known, tail).
struct Nodes {
    TreeNode* head = nullptr;
    TreeNode* tail = nullptr;
};

// The reduction of one tree.
struct Treat {
    // Points into the tree being built, at whatever depth the word lies. Dummy words and closing
    // boundary phones are attached through it.
    TreeNode* lastWord = nullptr;
    PhoneEle* boundHead = nullptr;  // boundary phones waiting for the next word
    PhoneEle* boundTail = nullptr;
    CommandRec* cmdHead = nullptr;  // commands collected since the last word
    CommandRec* cmdTail = nullptr;
};

std::string CatName(const Run& r, int32_t cat) {
    char text[100] = {};
    if (r.voice != nullptr && r.voice->tables != nullptr) {
        MIRTSymTab::SymString(r.ctx, r.voice->tables->symTab3, cat, text, sizeof text);
    }
    return std::string(text, strnlen(text, sizeof text));
}

// Walks to the end of the list, so it needs no tail and can take a whole chain of nodes.
void Append(TreeNode*& head, TreeNode* list) {
    TreeNode** link = &head;
    while (*link != nullptr) link = &(*link)->next;
    *link = list;
}

// A working copy of list through the voice's morphophonetic transducers; the
// intermediate lists are released at once.
PhoneEle* ApplyMoPhonFsts(Run& r, const PhoneEle* list) {
    // The result has to outlive the inner mark, whose release frees the transducers' working
    // lists. It is therefore copied to dynamic memory before the release and back to working
    // memory after it, and the dynamic copy is then disposed.
    PhoneEle* result = nullptr;
    {
        MIRTData::WorkingMark inner(r.ctx);
        if (r.voice != nullptr) {
            MIRTData::ApplyFsts(r.ctx, list, result, r.voice, r.voice->phonemicFstCount, r.voice->phonemicFsts,
                                r.limit, PhonoStage::ProtectLimit(r.voice, kStage - 1));
        } else {
            // The cast only lets CopyPhoneList replace the pointer with that of its copy; the
            // caller's list is not changed.
            result = const_cast<PhoneEle*>(list);
            MIRTData::CopyPhoneList(r.ctx, MemKind::working, result);
        }
        if (r.traceLevel > 0) {
            MIRTData::WriteVoicePhoneList(r.ctx, r.voice, result);
            MIRTOS::WriteLn(r.ctx);
        }
        MIRTData::CopyPhoneList(r.ctx, MemKind::dynamic, result);
        inner.Release(MIRTData::Switches(r.ctx).peak[kPeakMoPhon]);
    }
    PhoneEle* work = result;
    MIRTData::CopyPhoneList(r.ctx, MemKind::working, work);
    MIRTData::DisposePhoneList(r.ctx, result);
    return work;
}

void TracePhones(Run& r, const char* which, const TreeNode* node, const PhoneEle* list) {
    if (r.traceLevel <= 1) return;
    MIRTOS::WriteStr(r.ctx, std::string("getting ") + which + " phon list for word cons " + CatName(r, node->category) +
                                ": ");
    MIRTData::WriteVoicePhoneList(r.ctx, r.voice, list);
    MIRTOS::WriteLn(r.ctx);
}

PhoneEle* TakeUserWord(Run& r) {
    PhoneEle* list = nullptr;
    MIRTData::TakeFirstPhoneList(r.ctx, MemKind::working, r.rec->words, list);
    // The tail would otherwise still point at the element just taken.
    if (r.rec->words == nullptr) r.rec->wordsTail = nullptr;
    return list;
}

// A tree word whose own phones come to nothing does not use up a phonetic word. When the phonetic
// words run out, the result is null and the tree word is dropped: with two phonetic words for
// three pronounced tree words, the third disappears.
PhoneEle* WordPhones(Run& r, const TreeNode* node) {
    PhoneEle* list = node->phones != nullptr ? ApplyMoPhonFsts(r, node->phones) : nullptr;
    TracePhones(r, "internal", node, list);
    if (list != nullptr && r.rec->phonemeMode == 1) {
        PhoneEle* user = TakeUserWord(r);
        list = user != nullptr ? ApplyMoPhonFsts(r, user) : nullptr;
        TracePhones(r, "external", node, list);
    }
    return list;
}

// Hands the item over to the output list, so the record must forget both pointers; the last word
// belongs to the item.
void FlushPendingTree(Run& r) {
    if (r.rec->pending == nullptr) return;
    MIRTData::AppendItem(r.ctx, r.head, r.tail, r.rec->pending);
    r.rec->pending = nullptr;
    r.rec->pendingLast = nullptr;
}

// The tree (working memory) becomes the pending item as a dynamic copy; last is its last word.
void SetPendingTree(Run& r, TreeNode* tree, TreeNode* last) {
    Item* item = nullptr;
    MIRTData::NewItem(r.ctx, MemKind::dynamic, item);
    item->kind = ItemKind::TREE;
    // Replaces both pointers with their counterparts in the copy, so last stays valid after
    // working memory is released.
    MIRTData::CopyTreeTracking(r.ctx, MemKind::dynamic, tree, last);
    item->data.tree = tree;
    r.rec->pending = item;
    r.rec->pendingLast = last;
}

// Dummy words follow the pending tree's last word, or make a pending tree of their own.
void AttachDummyWords(Run& r, Nodes& dummies) {
    if (dummies.head == nullptr) return;
    if (r.rec->pending != nullptr && r.rec->pendingLast != nullptr) {
        TreeNode* copy = dummies.head;
        TreeNode* last = dummies.tail;
        // The pending tree outlives this step, so the nodes joined to it have to be dynamic as
        // well.
        MIRTData::CopyTreeTracking(r.ctx, MemKind::dynamic, copy, last);
        last->next = r.rec->pendingLast->next;
        r.rec->pendingLast->next = copy;
        r.rec->pendingLast = last;
    } else {
        const int32_t startCat = r.voice != nullptr && r.voice->wordGrammar != nullptr ? r.voice->wordGrammar->startCat : 0;
        TreeNode* root = nullptr;
        MIRTData::NewTreeNode(r.ctx, MemKind::working, static_cast<uint16_t>(startCat), MIRTData::CatAttributes{}, root);
        root->child = dummies.head;
        SetPendingTree(r, root, dummies.tail);
    }
    // Cleared so that the same nodes are not attached a second time.
    dummies = Nodes{};
}

int32_t DummyCategory(const Run& r) {
    const KD::LingTables* t = r.voice != nullptr ? r.voice->tables : nullptr;
    return t != nullptr && t->implIds != nullptr ? t->implIds->slots[kSlotDummyCategory] : 0;
}

// Every phonetic word still waiting becomes a dummy word; the commands of the
// list before `at` move onto the first of them.
void MakeDummyWords(Run& r, CommandRec*& head, CommandRec*& tail, CommandRec* at, CommandRec* before,
                    const TreeNode* ref, Nodes& dummies) {
    TreeNode* first = nullptr;
    while (r.rec->words != nullptr) {
        PhoneEle* word = TakeUserWord(r);
        TreeNode* dummy = nullptr;
        // A dummy takes its category and attributes from the reference node; without one it gets
        // the voice's dummy category, or 0 if none is defined.
        const int32_t cat = ref != nullptr ? ref->category : DummyCategory(r);
        MIRTData::NewTreeNode(r.ctx, MemKind::working, static_cast<uint16_t>(cat),
                              ref != nullptr ? ref->attributes : MIRTData::CatAttributes{}, dummy);
        dummy->mark = 1;
        dummy->phones = ApplyMoPhonFsts(r, word);
        if (r.traceLevel > 1) {
            MIRTOS::WriteStr(r.ctx, "found left-over phonetic word; creating dummy word node " + CatName(r, cat) +
                                        " for phon list ");
            MIRTData::WriteVoicePhoneList(r.ctx, r.voice, dummy->phones);
            MIRTOS::WriteLn(r.ctx);
        }
        MIRTData::AppendItem(r.ctx, dummies.head, dummies.tail, dummy);
        if (first == nullptr) first = dummy;
    }
    // Without a dummy word, or with no command before `at`, the list stays as it is. Otherwise it
    // is cut: from A, B, at, the commands A and B go to the first dummy and the list now starts
    // with `at`.
    if (first == nullptr || before == nullptr) return;
    before->next = nullptr;
    first->commands = head;
    head = at;
    if (at == nullptr) tail = nullptr;
}

// Runs the commands of the list from `from` on (each once); dummy words made go to dummies.
void ProcessCommands(Run& r, CommandRec*& head, CommandRec*& tail, CommandRec* from, const TreeNode* ref,
                     Nodes& dummies) {
    // Commands before `from` were run when an earlier node was treated. They are walked just to
    // find the link where the list may have to be cut.
    CommandRec* before = nullptr;
    for (CommandRec* c = head; c != nullptr && c != from; c = c->next) before = c;
    const bool madeBefore = dummies.head != nullptr;
    for (CommandRec* c = from; c != nullptr; before = c, c = c->next) {
        if (SentenceEnd::IsSentenceEnd(r.ctx, r.voice, *c)) {
            // The dummy words must be attached before the flush, or they would land behind the
            // sentence end in a new pending tree.
            AttachDummyWords(r, dummies);
            FlushPendingTree(r);
        }
        const bool phoneme = c->kind == CommandKind::PHONEMESTART || c->kind == CommandKind::PHONEMEEND;
        // Either command ends the phonetic input in force, so words no tree word has taken become
        // dummies now, before a new string replaces the list.
        if (phoneme && r.rec->phonemeMode == 1) {
            MakeDummyWords(r, head, tail, c, before, ref, dummies);
            if (head == c) before = nullptr;
            r.rec->phonemeMode = 0;
        }
        if (c->kind == CommandKind::PHONEMESTART) {
            // The length is bounded because the string may fill its buffer without a terminating
            // zero.
            const std::string_view str(c->str, strnlen(c->str, std::min(kPhonemeStringCap, MIRTData::kCmdStrLen)));
            if (r.traceLevel > 0) MIRTOS::Write3StrLn(r.ctx, "user-defined (PHONEME) phonetic string: '", str, "'");
            MIRTData::DisposePhoneListList(r.ctx, r.rec->words);
            r.rec->wordsTail = nullptr;
            MIRTData::PhoneStringToPhoneLists(r.ctx, r.voice, str, c->val1, c->val3, r.rec->words, r.rec->wordsTail);
            // From here on, WordPhones takes its phones from this list.
            r.rec->phonemeMode = 1;
        }
    }
    if (r.traceLevel > 1 && dummies.head != nullptr && !madeBefore) {
        MIRTOS::WriteStrLn(r.ctx, "created dummy word tree");
        MIRTData::WriteTree(r.ctx, MIRTData::VoiceTraceKnowledge(r.voice), 0, dummies.head);
    }
}

// Dummy words go after the last word, or at the end of the list when there is none.
void PlaceDummies(Treat& t, TreeNode*& list, Nodes& dummies) {
    if (dummies.head == nullptr) return;
    if (t.lastWord != nullptr) {
        // The dummies become siblings of the last word, which may lie deeper than the list being
        // built. The last of them then counts as the last word, which keeps later additions in
        // text order.
        dummies.tail->next = t.lastWord->next;
        t.lastWord->next = dummies.head;
    } else {
        Append(list, dummies.head);
    }
    t.lastWord = dummies.tail;
    dummies = Nodes{};
}

void TreatNode(Run& r, Treat& t, const TreeNode* node, TreeNode*& list) {
    if (r.traceLevel > 1) MIRTOS::WriteStrLn(r.ctx, "treating tree cons " + CatName(r, node->category));
    Nodes dummies;
    if (node->commands != nullptr) {
        // Commands of earlier nodes may still be waiting for a word. The old tail is remembered so
        // that just the ones copied here are run.
        CommandRec* last = t.cmdTail;
        MIRTData::CopyCommandList(r.ctx, node->commands, MemKind::working, t.cmdHead, t.cmdTail);
        CommandRec* from = last != nullptr ? last->next : t.cmdHead;
        ProcessCommands(r, t.cmdHead, t.cmdTail, from, t.lastWord != nullptr ? t.lastWord : node, dummies);
    }
    if (node->mark != 1) {
        // Opening phones are collected before the children, so the first word below gets them in
        // front of its own. Closing phones are added after the children and go to the end of the
        // last word.
        ConsBoundary::AppendPhones(r.ctx, MemKind::working, r.voice, ConsBoundary::kSlotStart, node->category,
                                   node->attributes, t.boundHead, t.boundTail);
        TreeNode* children = nullptr;
        if (dummies.head != nullptr && t.lastWord == nullptr) {
            // Before any word: a node of this constituent's category holds them as its first output.
            TreeNode* holder = nullptr;
            MIRTData::NewTreeNode(r.ctx, MemKind::working, node->category, node->attributes, holder);
            holder->child = dummies.head;
            Append(children, holder);
            t.lastWord = dummies.tail;
            dummies = Nodes{};
        }
        PlaceDummies(t, list, dummies);
        for (const TreeNode* c = node->child; c != nullptr; c = c->next) TreatNode(r, t, c, children);
        TreeNode* made = nullptr;
        // A constituent in which no word survived makes no node.
        if (children != nullptr) {
            MIRTData::NewTreeNode(r.ctx, MemKind::working, node->category, node->attributes, made);
            made->child = children;
        }
        ConsBoundary::AppendPhones(r.ctx, MemKind::working, r.voice, ConsBoundary::kSlotEnd, node->category,
                                   node->attributes, t.boundHead, t.boundTail);
        // All waiting phones go to the last word, even one before this constituent. The opening
        // and closing phones of an empty constituent thus end up on the word before it; with no
        // word yet, they wait for the first one.
        if (t.lastWord != nullptr && t.boundHead != nullptr) {
            PhoneEle* tail = MIRTData::LastListElement(r.ctx, t.lastWord->phones);
            MIRTData::AppendList(r.ctx, t.lastWord->phones, tail, t.boundHead, t.boundTail);
            t.boundHead = nullptr;
            t.boundTail = nullptr;
        }
        if (made != nullptr) Append(list, made);
        return;
    }
    PhoneEle* phones = WordPhones(r, node);
    // The commands collected so far stay in the treatment state and move on to the next word that
    // has phones.
    if (phones == nullptr) {
        if (r.traceLevel > 1) MIRTOS::WriteStrLn(r.ctx, "ignoring word cons " + CatName(r, node->category));
        PlaceDummies(t, list, dummies);
        return;
    }
    TreeNode* word = nullptr;
    MIRTData::NewTreeNode(r.ctx, MemKind::working, node->category, node->attributes, word);
    word->mark = 1;
    word->phones = phones;
    word->commands = t.cmdHead;
    t.cmdHead = nullptr;
    t.cmdTail = nullptr;
    // Must come before the new word is recorded as the last one; the dummies belong between the
    // previous word and this one.
    PlaceDummies(t, list, dummies);
    Append(list, word);
    t.lastWord = word;
    if (t.boundHead != nullptr) {
        t.boundTail->next = word->phones;
        word->phones = t.boundHead;
        t.boundHead = nullptr;
        t.boundTail = nullptr;
    }
}

// The reduced tree (working memory), its last word and the commands left over.
TreeNode* TreatTree(Run& r, const TreeNode* tree, TreeNode*& lastWord, CommandRec*& leftOver) {
    // One state serves all top-level nodes, so boundary phones and commands can pass from one to
    // the next.
    Treat t;
    TreeNode* out = nullptr;
    for (const TreeNode* n = tree; n != nullptr; n = n->next) TreatNode(r, t, n, out);
    if (r.traceLevel > 0) {
        if (out != nullptr) {
            MIRTData::WriteTree(r.ctx, MIRTData::VoiceTraceKnowledge(r.voice), 0, out);
            MIRTOS::WriteLn(r.ctx);
            MIRTOS::WriteLn(r.ctx);
        } else {
            MIRTOS::WriteStrLn(r.ctx, "*** empty tree after morphophonetic transductions");
        }
    }
    lastWord = t.lastWord;
    // Commands that no later word took up; the caller sends them on after the tree.
    leftOver = t.cmdHead;
    return out;
}

void AppendCommands(Run& r, const CommandRec* list) {
    if (list == nullptr) return;
    // The pending tree comes earlier in the text and has to go out first. From then on, no dummy
    // word can join it.
    FlushPendingTree(r);
    Item* item = nullptr;
    MIRTData::NewItem(r.ctx, MemKind::dynamic, item);
    item->kind = ItemKind::CMD;
    CommandRec* tail = nullptr;
    MIRTData::CopyCommandList(r.ctx, list, MemKind::dynamic, item->data.commands, tail);
    MIRTData::AppendItem(r.ctx, r.head, r.tail, item);
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTMoPhon)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTData::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTTrans::Init(ctx);
    MIRTPhonConv::Init(ctx);
    MIRTHooks::Init(ctx);
    MIRTHooks::RegisterStage(
        ctx, kStage,
        {[](InstanceContext* c, ChannelRecord* ch, void*&) { NewMoPhonChannel(c, ch); },
         [](InstanceContext* c, ChannelRecord* ch, void*&) { DisposeMoPhonChannel(c, ch); }, &MoPhonStep});
    m2_defs::PrepTermination(ctx, "MIRTMoPhon", &m2_defs::EmptyTermination);
}

void MoPhonStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    MIRTData::WorkingMark mark(ctx);
    m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTMoPhon).channel = channel;
    Run r{ctx, MIRTData::VoiceOf(channel->voice), channel->fstLimit[0],
          static_cast<MoPhonChannel*>(channel->stageRecords[kStage]), MIRTData::Switches(ctx).traceLevel};
    if (r.rec == nullptr) {
        MIRTData::AppendItem(ctx, r.head, r.tail, item);
    } else if (item->kind == ItemKind::TREE) {
        // The tree before this one can get no more words, so it goes out now and leaves the
        // pending place free.
        FlushPendingTree(r);
        TreeNode* last = nullptr;
        CommandRec* leftOver = nullptr;
        TreeNode* tree = TreatTree(r, item->data.tree, last, leftOver);
        // The input can be released here because the new tree consists of new nodes with copied
        // phones and commands.
        MIRTData::DisposeItem(ctx, item);
        // Setting the tree first puts it ahead of the leftover commands, which flush it. Without
        // leftovers it stays pending until a later step.
        if (tree != nullptr) SetPendingTree(r, tree, last);
        AppendCommands(r, leftOver);
    } else if (item->kind == ItemKind::CMD) {
        CommandRec* head = nullptr;
        CommandRec* tail = nullptr;
        MIRTData::CopyCommandList(ctx, item->data.commands, MemKind::working, head, tail);
        MIRTData::DisposeItem(ctx, item);
        Nodes dummies;
        // There is no tree node to refer to here, so dummy words get the dummy category.
        ProcessCommands(r, head, tail, head, nullptr, dummies);
        // Comes before the commands are sent on, while the pending tree can still take the words.
        // Commands moved onto a dummy word are no longer in the list.
        AttachDummyWords(r, dummies);
        AppendCommands(r, head);
    } else {
        FlushPendingTree(r);
        MIRTData::AppendItem(ctx, r.head, r.tail, item);
    }
    // The output items are dynamic or were passed in, so they remain valid when working memory is
    // released before they are forwarded.
    mark.Release(MIRTData::Switches(ctx).peak[kPeakMoPhon]);
    MIRTApplic::ForwardAfter(ctx, channel, kStage, r.head);
}

void NewMoPhonChannel(InstanceContext* ctx, ChannelRecord* channel) {
    channel->stageRecords[kStage] = MIRTMem::NewRecord<MoPhonChannel>(ctx, MemKind::dynamic);
}

void DisposeMoPhonChannel(InstanceContext* ctx, ChannelRecord* channel) {
    auto* rec = static_cast<MoPhonChannel*>(channel->stageRecords[kStage]);
    if (rec == nullptr) return;
    // The record owns the waiting phonetic words and the pending item. Its tail and last-word
    // pointers lead into these and need no release of their own.
    MIRTData::DisposePhoneListList(ctx, rec->words);
    MIRTData::DisposeItem(ctx, rec->pending);
    MIRTMem::FreeRecord(ctx, MemKind::dynamic, rec);
    channel->stageRecords[kStage] = nullptr;
}

}  // namespace mirt::MIRTMoPhon
