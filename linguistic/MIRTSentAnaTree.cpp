// The trees of the sentence analysis: the cheapest analysis of the start
// category over the whole sentence, or an artificial tree over the cheapest
// constituent sequence; the commands of the sentence chart on the word nodes
// that follow them; and the phone lists of the word nodes.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/MIRTDataFst.h"
#include "engine/MIRTDataPhoneStr.h"
#include "engine/MIRTDataVoice.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTLex.h"
#include "linguistic/ConsBoundary.h"
#include "linguistic/MIRTSentAnaChart.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTSentAna {

namespace KD = MIRTKnowlDef;
using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTData::PhoneEle;
using MIRTData::TreeNode;
using MIRTMem::MemKind;

namespace {

constexpr int32_t kPhonCap = 500;
constexpr int32_t kPhonCommandCap = 1000;

// Features beyond kMaxFeatures are dropped, and a negative count gives an empty set.
MIRTData::CatAttributes AttributesOf(const MIRTKnowl::CatSeq& seq) {
    MIRTData::CatAttributes a{};
    a.count = static_cast<int16_t>(std::clamp<int32_t>(seq.count, 0, MIRTData::kMaxFeatures));
    std::copy_n(seq.values, a.count, a.features);
    return a;
}

// Building one tree: the commands of positions from `next` on are handed to the
// next word node that starts at or after them.
struct TreeBuild {
    Parser& p;
    // The first position whose commands are not handed out yet. It moves forward only, so no list
    // is copied twice for one sentence.
    int32_t next;
};

// Takes every position up to and including upTo. With words starting at 0 and 3 and commands at 2
// and 3, the second word receives both lists, in that order. They are copied because the originals
// stay with the sentence chart.
void TakeCommands(TreeBuild& b, int32_t upTo, CommandRec*& head, CommandRec*& tail) {
    for (; b.next <= upTo; ++b.next) {
        const ParseChartPosition* at = PosAt(b.p, b.next);
        if (at != nullptr && at->commands != nullptr) {
            MIRTData::CopyCommandList(b.p.ctx, at->commands, MemKind::dynamic, head, tail);
        }
    }
}

// Edges must be visited from left to right, since each word takes the commands that have piled up
// before it. A word becomes a node with one child per lexicon entry of its reading; an empty
// constituent becomes a node without words.
void EdgeToTree(TreeBuild& b, const Edge* e, TreeNode*& head, TreeNode*& tail) {
    InstanceContext* ctx = b.p.ctx;
    if (b.p.traceLevel > 2) {
        MIRTOS::WriteStrIntStrLn(ctx, "creating syntax tree node from edge ending at ", e->end, "");
    }
    if (e->terminal != 0) {
        MIRTData::AddNewTreeNode(ctx, MemKind::dynamic, head, tail, true, static_cast<uint16_t>(e->cat),
                                 AttributesOf(e->feat));
        TreeNode* word = tail;
        word->number = e->cost;
        // WordPhoneLists recognises the word nodes by this mark.
        word->mark = 1;
        CommandRec* cmdTail = nullptr;
        TakeCommands(b, e->start, word->commands, cmdTail);
        TreeNode* childTail = nullptr;
        for (const MIRTData::ReadingEntry* en = e->reading->entries; en != nullptr; en = en->next) {
            int32_t int1 = 0;
            int32_t int2 = 0;
            // The first value is turned into the child's category and features, the second becomes
            // its number.
            MIRTLex::GetEntryInts(ctx, en->cursor, int1, int2);
            int32_t cat = 0;
            MIRTKnowl::CatSeq seq{};
            MIRTKnowl::GetTerminalCats(ctx, b.p.tables, int1, cat, seq);
            MIRTData::AddNewTreeNode(ctx, MemKind::dynamic, word->child, childTail, false, static_cast<uint16_t>(cat),
                                     AttributesOf(seq));
            word->child->lex = en->cursor;
            word->child->number = int2;
        }
        return;
    }
    // A transparent edge gets no node of its own: its daughters join the list of the node above,
    // though its rule's value stays in that node's cost.
    if (e->transparent != 0) {
        if (e->left != nullptr) EdgeToTree(b, e->left, head, tail);
        if (e->right != nullptr) EdgeToTree(b, e->right, head, tail);
        return;
    }
    MIRTData::AddNewTreeNode(ctx, MemKind::dynamic, head, tail, true, static_cast<uint16_t>(e->cat),
                             AttributesOf(e->feat));
    TreeNode* node = tail;
    node->number = e->cost;
    TreeNode* childTail = nullptr;
    if (e->left != nullptr) EdgeToTree(b, e->left, node->child, childTail);
    if (e->right != nullptr) EdgeToTree(b, e->right, node->child, childTail);
}

// The cheapest edge of the start category over origin..n; nullptr when none.
const Edge* FullAnalysis(const Parser& p, int32_t n) {
    const ParseChartPosition* at = PosAt(p, n);
    if (at == nullptr) return nullptr;
    const Edge* found = nullptr;
    for (const Edge* const& head : at->buckets) {
        for (const Edge* e = head; e != nullptr; e = e->next) {
            if (e->cat != p.grammar->startCat || e->start != p.origin) continue;
            if (found == nullptr || e->cost < found->cost) found = e;
        }
    }
    return found;
}

TreeNode* BuildSentenceTree(TreeBuild& b, int32_t n) {
    Parser& p = b.p;
    TreeNode* head = nullptr;
    TreeNode* tail = nullptr;
    if (const Edge* e = FullAnalysis(p, n)) {
        EdgeToTree(b, e, head, tail);
        return head;
    }
    if (p.traceLevel > 0) MIRTOS::WriteStrLn(p.ctx, "no syntactic analysis found; creating artificial tree");
    // Keep best[] only along the cheapest path; every piece moves left.
    for (int32_t pos = n; pos > p.origin;) {
        const Edge* e = p.best[pos];
        if (e == nullptr || e->start >= pos) {
            p.best[pos] = nullptr;
            --pos;
            continue;
        }
        for (int32_t k = std::max<int32_t>(e->start, p.origin) + 1; k < pos; ++k) p.best[k] = nullptr;
        pos = e->start;
    }
    MIRTData::AddNewTreeNode(p.ctx, MemKind::dynamic, head, tail, true, static_cast<uint16_t>(p.grammar->startCat),
                             MIRTData::CatAttributes{});
    // The root carries the whole path cost, including kConstituentCost for each piece.
    head->number = static_cast<int32_t>(std::clamp<int64_t>(p.bestCost[n], INT32_MIN, INT32_MAX));
    TreeNode* childTail = nullptr;
    for (int32_t pos = p.origin + 1; pos <= n; ++pos) {
        if (p.best[pos] != nullptr) EdgeToTree(b, p.best[pos], head->child, childTail);
    }
    return head;
}

// The item takes over the list, so the caller must not free or reuse it. An empty list makes no
// item.
void AppendCommandItem(Parser& p, CommandRec* commands) {
    if (commands == nullptr) return;
    if (p.traceLevel > 0) {
        MIRTData::WriteCommandList(p.ctx, commands);
        MIRTOS::WriteLn(p.ctx);
    }
    Item* item = nullptr;
    MIRTData::NewItem(p.ctx, MemKind::dynamic, item);
    item->kind = ItemKind::CMD;
    item->data.commands = commands;
    MIRTData::AppendItem(p.ctx, *p.outHead, *p.outTail, item);
}

// --- word phone lists ---------------------------------------------------------------

// Every node with a lexicon position keeps its entry's phonetic string (working memory) in extra.
void AttachPhonStrings(InstanceContext* ctx, const MIRTData::VoiceInstance* voice, TreeNode* node) {
    for (; node != nullptr; node = node->next) {
        if (node->lex.lexicon != nullptr) {
            char* phon = nullptr;
            MIRTMem::Select(ctx, MemKind::working);
            MIRTMem::Allocate(ctx, phon, kPhonCap);
            MIRTLex::GetEntryPhonString(ctx, node->lex, voice->phoneStringFile, phon, kPhonCap);
            node->extra = reinterpret_cast<uintptr_t>(phon);
        }
        AttachPhonStrings(ctx, voice, node->child);
    }
}

// The boundary phones enclose the content at each level: for a word of two morphemes the word's
// start comes first, then each morpheme between its own boundaries, then the word's end. A node
// with a lexicon position uses its string and is not descended into.
void ConstituentPhones(InstanceContext* ctx, const KD::VoiceKnowledge* v, const TreeNode* node, PhoneEle*& head,
                       PhoneEle*& tail) {
    ConsBoundary::AppendPhones(ctx, MemKind::dynamic, v, ConsBoundary::kSlotStart, node->category, node->attributes,
                               head, tail);
    if (node->lex.lexicon != nullptr) {
        const char* phon = reinterpret_cast<const char*>(node->extra);
        if (phon != nullptr) {
            // The length is bounded by the buffer size, so a string that fills it without a
            // terminator is still read within bounds.
            MIRTData::PhoneStringToPhoneList(ctx, MemKind::dynamic, v, std::string_view(phon, strnlen(phon, kPhonCap)),
                                             0, head, tail);
        }
    } else {
        for (const TreeNode* c = node->child; c != nullptr; c = c->next) ConstituentPhones(ctx, v, c, head, tail);
    }
    ConsBoundary::AppendPhones(ctx, MemKind::dynamic, v, ConsBoundary::kSlotEnd, node->category, node->attributes,
                               head, tail);
}

bool HasPhonCommand(const CommandRec* c) {
    for (; c != nullptr; c = c->next) {
        if (c->kind == CommandKind::PHON) return true;
    }
    return false;
}

// Descends until it meets a word node and handles that word as a whole. One PHON command is enough
// to replace all phones from the lexicon, boundary phones included; several are joined in list
// order.
void WordPhoneLists(InstanceContext* ctx, const KD::VoiceKnowledge* v, TreeNode* node) {
    for (; node != nullptr; node = node->next) {
        if (node->mark != 1) {
            WordPhoneLists(ctx, v, node->child);
            continue;
        }
        // New phones go behind any the node already has.
        PhoneEle* tail = MIRTData::LastListElement(ctx, node->phones);
        if (!HasPhonCommand(node->commands)) {
            ConstituentPhones(ctx, v, node, node->phones, tail);
            continue;
        }
        for (const CommandRec* c = node->commands; c != nullptr; c = c->next) {
            if (c->kind != CommandKind::PHON) continue;
            // The smaller of the two limits applies, so the read stays inside the command's own
            // buffer.
            const std::string_view str(c->str, strnlen(c->str, std::min(kPhonCommandCap, MIRTData::kCmdStrLen)));
            if (MIRTData::Switches(ctx).traceLevel > 1) MIRTOS::Write3StrLn(ctx, "user-defined phonetic string: '", str, "'");
            MIRTData::PhoneStringToPhoneList(ctx, MemKind::dynamic, v, str, c->val1, node->phones, tail);
        }
    }
}

// The strings lie in working memory that the caller releases next, so no node may keep their
// address.
void ClearExtra(TreeNode* node) {
    for (; node != nullptr; node = node->next) {
        node->extra = 0;
        ClearExtra(node->child);
    }
}

}  // namespace

void EmitSentence(Parser& p, int32_t n) {
    // Command handling starts at the origin, so a part emitted after a cut does not go back over
    // earlier positions.
    TreeBuild b{p, p.origin};
    CommandRec* rest = nullptr;
    CommandRec* restTail = nullptr;
    // A sentence without any width has no tree, but its commands still leave below.
    if (n > p.origin) {
        TreeNode* tree = BuildSentenceTree(b, n);
        if (p.traceLevel > 0) {
            MIRTData::WriteTree(p.ctx, MIRTData::VoiceTraceKnowledge(p.voice), 0, tree);
            MIRTData::TraceStop(p.ctx);
        }
        Item* item = nullptr;
        MIRTData::NewItem(p.ctx, MemKind::dynamic, item);
        item->kind = ItemKind::TREE;
        item->data.tree = tree;
        MIRTData::AppendItem(p.ctx, *p.outHead, *p.outTail, item);
    }
    // Commands after the last word, and those of positions where no word of the
    // tree starts, follow the tree.
    TakeCommands(b, n, rest, restTail);
    AppendCommandItem(p, rest);
}

void BuildWordPhoneLists(InstanceContext* ctx, const MIRTData::VoiceInstance* voice, TreeNode* tree) {
    const KD::VoiceKnowledge* v = MIRTData::VoiceOf(voice);
    if (voice == nullptr || v == nullptr) return;
    // The strings of all entries live until this mark is released. They must therefore be
    // attached, turned into phones and cleared from the nodes before that; the phone lists are in
    // dynamic memory and outlast it.
    MIRTData::WorkingMark mark(ctx);
    AttachPhonStrings(ctx, voice, tree);
    WordPhoneLists(ctx, v, tree);
    ClearExtra(tree);
    mark.Release(MIRTData::Switches(ctx).peak[kPeakSentAna]);
}

}  // namespace mirt::MIRTSentAna
