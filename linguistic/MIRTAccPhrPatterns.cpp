// Cyclic accentuation by tree patterns and the driver of the pattern path.
#include <string>

#include "engine/MIRTDataFst.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTAccPhr.h"
#include "linguistic/MIRTAccPhrTransfer.h"
#include "linguistic/MIRTAccPhrWork.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTAccPhr {

using MIRTData::CommandRec;
using MIRTData::PhoneEle;
using MIRTData::TreeNode;
using MIRTMem::MemKind;
using MIRTSymTabDef::ValueTree;

namespace Work {

namespace {

// Match calls one pattern try may make, and how deep they may nest.
constexpr int32_t kMatchSteps = 100000;
constexpr int32_t kMatchDepth = 1000;
// Patterns of one category tried at most.
constexpr int32_t kMaxPatterns = 1000;

// A sequence ends at a null link or at end, so passing n->next as end confines a match to n alone.
bool Empty(const AccNode* n, const AccNode* end) { return n == nullptr || n == end; }

void TraceTry(const Run& r, const AccNode* n, const AccNode* end, const ValueTree* p) {
    MIRTOS::WriteStr(r.ctx, "trying to match ");
    if (Empty(n, end)) {
        MIRTOS::WriteStr(r.ctx, "NIL");
    } else if (n->leaf != 0) {
        MIRTOS::WriteInt(r.ctx, n->accent, 0);
    } else {
        WriteCat(r, n->category);
    }
    MIRTOS::WriteStr(r.ctx, " with ");
    if (p == nullptr) {
        MIRTOS::WriteStr(r.ctx, "NIL");
    } else if (p->value1 == 0) {
        MIRTOS::WriteInt(r.ctx, p->value2, 0);
    } else {
        WriteCat(r, p->value1);
    }
    MIRTOS::WriteLn(r.ctx);
}

bool Match(Run& r, AccNode* n, const AccNode* end, const ValueTree* p, int32_t depth);

// A node of n's subtree (n alone, then its descendants) matches the sequence p.
bool Somewhere(Run& r, AccNode* n, const ValueTree* p, int32_t depth) {
    if (Match(r, n, n->next, p, depth + 1)) return true;
    for (AccNode* c = n->child; c != nullptr; c = c->next) {
        if (Somewhere(r, c, p, depth + 1)) return true;
    }
    return false;
}

// Pattern trees chain siblings through left and children through right. value1 is a category or
// wildcard symbol; 0 there means a word whose accent must equal value2.
bool MatchOnce(Run& r, AccNode* n, const AccNode* end, const ValueTree* p, int32_t depth) {
    if (r.trace > 1) TraceTry(r, n, end, p);
    if (p == nullptr) return Empty(n, end);
    const int32_t sym = p->value1;
    const int32_t anyFirst = Slot(r, kSlotAnyFirst);
    const int32_t anyLast = Slot(r, kSlotAnyLast);
    // With no nodes left, the only pattern item that still fits is a wildcard standing last, since
    // it may cover nothing.
    if (Empty(n, end)) return p->left == nullptr && sym != 0 && (sym == anyLast || sym == anyFirst);
    AccNode* next = n->next;
    if (sym == 0) {
        if (n->leaf == 0 || n->accent != p->value2) return false;
        if (p->value2 == 1) {
            // The word matched by accent 1 is the one Weaken will spare; a later such match in the
            // same pattern replaces it.
            r.marked = n;
            if (r.trace > 1) MIRTOS::WriteStrLn(r.ctx, "=== node marked");
        }
        return true;
    }
    // Tries the longest cover first, so what follows the wildcard lands as late as possible. Take
    // nodes n1 n2 and the pattern wildcard, c, wildcard, where c fits either node: the tries that
    // swallow both nodes fail, then c fits n2 and the closing wildcard covers nothing.
    if (sym == anyLast) {
        return Match(r, next, end, p, depth + 1) || Match(r, next, end, p->left, depth + 1) ||
               Match(r, n, end, p->left, depth + 1);
    }
    // The same three choices, shortest cover first: in that example c fits n1 and the closing
    // wildcard takes n2. The order matters because the first success fixes the marked word.
    if (sym == anyFirst) {
        return Match(r, n, end, p->left, depth + 1) || Match(r, next, end, p->left, depth + 1) ||
               Match(r, next, end, p, depth + 1);
    }
    // p->right has to fit somewhere inside n. One fit is enough, as the match of the later
    // siblings does not depend on where it was found.
    if (sym == Slot(r, kSlotContains)) {
        return Somewhere(r, n, p->right, depth) && Match(r, next, end, p->left, depth + 1);
    }
    if (sym != Slot(r, kSlotAnyCons) && (n->leaf != 0 || n->category != sym)) return false;
    // Children are matched to the end of their own list, hence the null end, while the siblings
    // keep the caller's end.
    return Match(r, n->child, nullptr, p->right, depth + 1) && Match(r, next, end, p->left, depth + 1);
}

// MatchPattern: a failed try leaves the marked word as it found it.
bool Match(Run& r, AccNode* n, const AccNode* end, const ValueTree* p, int32_t depth) {
    if (r.steps <= 0 || depth > kMatchDepth) {
        if (!r.limitSaid) MIRTOS::WriteMsg(r.ctx, "*** accent pattern too complex; the try fails\n");
        r.limitSaid = true;
        // With no steps left, each pending alternative of this try fails at its next call, so an
        // exhausted search ends quickly.
        r.steps = 0;
        return false;
    }
    --r.steps;
    AccNode* saved = r.marked;
    const bool ok = MatchOnce(r, n, end, p, depth);
    if (!ok) r.marked = saved;
    return ok;
}

// Tries the tree-valued patterns of sym on node; TRUE when one matched.
bool TryPatterns(Run& r, AccNode* node, int32_t sym, bool isDefault) {
    const int32_t prop = Slot(r, kSlotPatterns);
    if (r.voice->consProp == nullptr || sym < 1 || prop <= 0) return false;
    // With the switch on, only node itself is matched; otherwise its later siblings belong to the
    // sequence and the pattern must account for them as well.
    const AccNode* end = Switch(r, kSlotAlone) ? node->next : nullptr;
    const MIRTSymTabDef::PropEntry* entry = nullptr;
    int32_t value = 0;
    MIRTSymTab::FirstValEntry(r.ctx, r.voice->consProp, sym, prop, entry, value);
    for (int32_t n = 0; entry != nullptr && n < kMaxPatterns; ++n) {
        if (entry->isTree && entry->tree != nullptr) {
            if (r.trace > 1) {
                if (isDefault) {
                    MIRTOS::WriteStrLn(r.ctx, "applying default pattern");
                } else {
                    MIRTOS::WriteStr(r.ctx, "applying pattern for constituent ");
                    WriteCat(r, sym);
                    MIRTOS::WriteLn(r.ctx);
                }
            }
            r.marked = nullptr;
            r.steps = kMatchSteps;
            r.limitSaid = false;
            if (Match(r, node, end, entry->tree, 0)) return true;
        }
        MIRTSymTab::NextValEntry(r.ctx, entry, value);
    }
    return false;
}

// IncrementAccents: every word below node but the marked one is weakened by 1.
void Weaken(Run& r, AccNode* node) {
    for (AccNode* c = node->child; c != nullptr; c = c->next) {
        if (c->leaf != 0) {
            // Raising the number weakens the accent, and a word that reaches kNoAccent counts as
            // unaccented from then on. If the pattern marked no word, every accented word below
            // node is weakened.
            if (c != r.marked && c->accent < kNoAccent) ++c->accent;
        } else {
            Weaken(r, c);
        }
    }
}

// The last three accented words met, newest last.
struct Window {
    AccNode* w[3] = {};
    int32_t count = 0;
    bool changed = false;
};

void Shift(AccNode* node, Window& win) {
    for (AccNode* c = node->child; c != nullptr; c = c->next) {
        if (c->leaf == 0) {
            // The same window goes down with the walk, so a triple may span constituent borders.
            Shift(c, win);
            continue;
        }
        if (c->accent < 1 || c->accent >= kNoAccent) continue;
        win.w[0] = win.w[1];
        win.w[1] = win.w[2];
        win.w[2] = c;
        if (++win.count < 3) continue;
        int16_t& a0 = win.w[0]->accent;
        int16_t& a1 = win.w[1]->accent;
        int16_t& a2 = win.w[2]->accent;
        // Moves the middle accent away from the main one: 2 2 1 and 3 2 1 become 2 3 1, while 1 2
        // 2 and 1 2 3 become 1 3 2. The words change in place, so the next triple sees the new
        // values.
        if (a2 == 1 && a1 == 2 && (a0 == 2 || a0 == 3)) {
            a1 = 3;
            a0 = 2;
            win.changed = true;
        } else if (a0 == 1 && a1 == 2 && (a2 == 2 || a2 == 3)) {
            a1 = 3;
            a2 = 2;
            win.changed = true;
        }
    }
}

// RhythmicShift over the words of a constituent.
void RhythmicShift(Run& r, AccNode* node, AccNode* root) {
    Window win;
    Shift(node, win);
    if (win.changed && r.trace > 0) {
        MIRTOS::WriteStr(r.ctx, "accentuation after rhythmic shift: ");
        WriteAccTree(r, root);
        MIRTOS::WriteLn(r.ctx);
    }
}

// Works from the innermost constituents outward and returns how many main accents node offers its
// parent. Suppose the patterns mark the last word in ((A B) C): the inner step gives A 2 and B 1,
// the outer one gives 3 2 1, and the rhythmic shift turns that into 2 3 1. root serves the trace
// alone.
int32_t Apply(Run& r, AccNode* node, AccNode* root) {
    if (node->leaf != 0) return node->accent == 1 ? 1 : 0;
    int32_t sum = 0;
    for (AccNode* c = node->child; c != nullptr; c = c->next) sum += Apply(r, c, root);
    if (sum < 2) return sum;
    bool matched = TryPatterns(r, node, node->category, false);
    if (!matched) matched = TryPatterns(r, node, Slot(r, kSlotAnyCons), true);
    if (matched) Weaken(r, node);
    r.marked = nullptr;
    if (r.trace > 0) {
        MIRTOS::WriteStr(r.ctx, "after accentuation of ");
        WriteCat(r, node->category);
        MIRTOS::WriteStr(r.ctx, ": ");
        WriteAccTree(r, root);
        MIRTOS::WriteLn(r.ctx);
    }
    if (!CatHas(r, node->category, kSlotNoShift, 1)) RhythmicShift(r, node, root);
    // From here on the constituent counts as a single accent for its parent, even when no pattern
    // matched.
    return 1;
}

}  // namespace

int32_t Slot(const Run& r, int32_t slot) { return ImplSlot(r.voice, slot); }

// -1 stands for a property that cannot be looked up, so tests such as > 0 or == 1 fail on it.
int32_t CatInt(const Run& r, int32_t category, int32_t slot) {
    const int32_t prop = Slot(r, slot);
    if (r.voice == nullptr || r.voice->consProp == nullptr || category < 1 || prop <= 0) return -1;
    return MIRTSymTab::IntPropVal(r.ctx, r.voice->consProp, category, prop);
}

bool CatHas(const Run& r, int32_t category, int32_t slot, int32_t value) {
    const int32_t prop = Slot(r, slot);
    if (r.voice == nullptr || r.voice->consProp == nullptr || category < 1 || prop <= 0) return false;
    return MIRTSymTab::HasIntPropValue(r.ctx, r.voice->consProp, category, prop, value);
}

// Voice-wide switches are kept as properties of the category in kSlotAnyCons; only the value 1
// turns one on.
bool Switch(const Run& r, int32_t slot) { return CatInt(r, Slot(r, kSlotAnyCons), slot) == 1; }

void WriteCat(const Run& r, int32_t category) {
    const MIRTSymTabDef::SymTable* table = r.voice != nullptr && r.voice->tables != nullptr ? r.voice->tables->symTab3
                                                                                             : nullptr;
    if (table != nullptr && category >= 1 && category < MIRTSymTab::NrSyms(r.ctx, table)) {
        MIRTSymTab::WriteSym(r.ctx, table, category);
    } else {
        MIRTOS::WriteInt(r.ctx, category, 0);
    }
}

void WriteAccTree(const Run& r, const AccNode* tree) {
    for (const AccNode* n = tree; n != nullptr; n = n->next) {
        if (n != tree) MIRTOS::WriteStr(r.ctx, " ");
        if (n->leaf != 0) {
            MIRTOS::WriteInt(r.ctx, n->accent, 0);
            continue;
        }
        WriteCat(r, n->category);
        MIRTOS::WriteStr(r.ctx, "(");
        WriteAccTree(r, n->child);
        MIRTOS::WriteStr(r.ctx, ")");
    }
}

// A word (mark 1) keeps its category node and gets one leaf child with its phones, accent and
// commands, so categories stay on the nodes where patterns look for them.
AccNode* BuildAccentTree(Run& r, const TreeNode* tree) {
    AccNode* head = nullptr;
    AccNode* tail = nullptr;
    for (const TreeNode* n = tree; n != nullptr; n = n->next) {
        auto* node = MIRTMem::NewRecord<AccNode>(r.ctx, MemKind::working);
        node->category = n->category;
        if (n->mark == 1) {
            auto* leaf = MIRTMem::NewRecord<AccNode>(r.ctx, MemKind::working);
            leaf->leaf = 1;
            leaf->phones = n->phones;
            MIRTData::CopyPhoneList(r.ctx, MemKind::working, leaf->phones);
            leaf->accent = static_cast<int16_t>(CatInt(r, n->category, kSlotAccentable) > 0 ? 1 : kNoAccent);
            leaf->commands = r.carried;
            MIRTData::CopyCommandList(r.ctx, n->commands, MemKind::working, leaf->commands, r.carriedTail);
            r.carried = nullptr;
            r.carriedTail = nullptr;
            node->child = leaf;
        } else {
            // A constituent's commands go to the next word, so that none is lost.
            MIRTData::CopyCommandList(r.ctx, n->commands, MemKind::working, r.carried, r.carriedTail);
            // The carry is filled before going down, so the first word inside receives it; what no
            // word takes stays in r.carried for InitialPhrasing.
            node->child = BuildAccentTree(r, n->child);
        }
        MIRTData::AppendItem(r.ctx, head, tail, node);
    }
    return head;
}

int32_t ApplyAccentPatterns(Run& r, AccNode* node) { return Apply(r, node, node); }

}  // namespace Work

// Accents are set on the tree first, then the tree is flattened into phrase records that the later
// steps change in place. ReducePitchAccents must come after SetPhraseTypes and NormalizeAccents,
// because it selects phrases by type and looks for the accent value 2.
void AccPhrByPatterns(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const TreeNode* tree,
                      const CommandRec* commands, PhoneEle*& head, PhoneEle*& tail) {
    using namespace Work;
    Run r{ctx, voice, MIRTData::Switches(ctx).traceLevel};
    head = nullptr;
    tail = nullptr;
    AccNode* accTree = BuildAccentTree(r, tree);
    for (AccNode* n = accTree; n != nullptr; n = n->next) ApplyAccentPatterns(r, n);
    Phrase* records = InitialPhrasing(r, accTree, commands);
    MeltPhrases(r, records);
    if (!Switch(r, kSlotNoDeletion)) PostcyclicDeletion(r, records);
    SetPhraseTypes(r, records);
    NormalizeAccents(r, records);
    ReducePitchAccents(r, records);
    TransferToPhoneList(r, records, head, tail);
    if (r.trace > 0) {
        MIRTOS::WriteStr(ctx, "phonological representation: ");
        MIRTData::WriteVoicePhoneList(ctx, voice, head);
        MIRTOS::WriteLn(ctx);
        MIRTData::TraceStop(ctx);
    }
}

}  // namespace mirt::MIRTAccPhr
