// Building the sentence structure from the reduced tree and matching the rules.
#include <algorithm>

#include "engine/MIRTData.h"
#include "engine/MIRTDataFst.h"
#include "lingware/MIRTKnowlPrint.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTAccPhrRulesSentence.h"
#include "linguistic/MIRTAccPhrTransfer.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTAccPhrRules {
namespace {

constexpr MIRTMem::MemKind kWork = MIRTMem::MemKind::working;
// The value a punctuation symbol's separator property must have for TakePunctuation to end a
// phrase there.
constexpr int32_t kPhraseEnd = 1;
// Trees deeper than this are not followed (item files and stage 7 make far flatter ones).
constexpr int32_t kMaxDepth = 1000;

// Clamping the count keeps the copy inside the fixed array: a negative count copies nothing, and
// features beyond kCatSeqCap are dropped.
MIRTKnowl::CatSeq SeqOf(const MIRTData::CatAttributes& a) {
    MIRTKnowl::CatSeq q{};
    q.count = static_cast<int16_t>(std::clamp<int32_t>(a.count, 0, MIRTKnowl::kCatSeqCap));
    std::copy_n(a.features, q.count, q.values);
    return q;
}

// --- building ------------------------------------------------------------------------

struct Builder {
    // Building grows the node and position vectors, which can move their elements. Nodes therefore
    // refer to each other by index, and a reference must not be kept across an append.
    Sentence& s;
    int32_t current = 0;      // the position the next word starts at
    bool punctDone = false;   // a word without phones set the boundary at current
    // Set with the first warning, so that further branches that are too deep are left out without
    // repeating it.
    bool tooDeep = false;

    // Cuts the commands after the first PUNCT when it ends a phrase; that part
    // goes to the current position, which gets boundary strength 1.
    void TakePunctuation(CommandRec*& commands) {
        uint16_t symbol = 0;
        CommandRec* punct = nullptr;
        MIRTData::FindPunctCommand(s.ctx, commands, symbol, punct);
        // Without punctuation, a voice or its symbol properties, the commands stay whole and
        // remain with the word.
        if (punct == nullptr || symbol == 0 || s.voice == nullptr || s.voice->graphProp == nullptr) return;
        if (MIRTSymTab::IntPropVal(s.ctx, s.voice->graphProp, symbol, s.Slot(kSlotSeparator)) != kPhraseEnd) return;
        Position& at = s.positions[static_cast<size_t>(current)];
        at.strength = kStrong;
        // The rest must be saved before the link is cut. From A, PUNCT, B the position receives A
        // and PUNCT, while B stays in commands.
        CommandRec* rest = punct->next;
        punct->next = nullptr;
        CommandRec* tail = MIRTData::LastListElement(s.ctx, at.punct);
        MIRTData::AppendList(s.ctx, at.punct, tail, commands, punct);
        commands = rest;
        punctDone = true;
    }

    // Turns a leaf into a node and a new position. A leaf without phones makes neither; it can
    // only set a boundary and pass its commands on.
    int32_t Word(const TreeNode* tree) {
        CommandRec* commands = nullptr;
        CommandRec* tail = nullptr;
        // The list is copied because TakePunctuation cuts and relinks it, which must not alter the
        // tree's own commands.
        MIRTData::CopyCommandList(s.ctx, tree->commands, kWork, commands, tail);
        // Commands waiting from earlier leaves or constituents stand first in the text, so they go
        // ahead of this leaf's own.
        if (s.carried != nullptr) {
            CommandRec* carriedTail = MIRTData::LastListElement(s.ctx, s.carried);
            carriedTail->next = commands;
            commands = s.carried;
            s.carried = nullptr;
        }
        // After a leaf without phones, such as a comma, has set the boundary, punctuation in the
        // commands of the next word no longer moves to that position; it stays with the word.
        if (!punctDone) TakePunctuation(commands);
        if (tree->phones == nullptr) {
            // What is left waits for the next word, or for BuildRuleStructure to put it at the end
            // of the sentence.
            s.carried = commands;
            return kNoIndex;
        }
        punctDone = false;
        const auto index = static_cast<int32_t>(s.nodes.size());
        Node n;
        n.number = index + 1;
        n.start = current;
        n.end = current + 1;
        n.covered.push_back({tree, {}});
        n.isWord = true;
        // The phones are shared with the tree, not copied, so the tree must live as long as the
        // sentence is in use.
        n.phones = tree->phones;
        n.commands = commands;
        CountSyllables(n);
        s.nodes.push_back(std::move(n));
        s.positions[static_cast<size_t>(current)].wordStarting = index;
        // Each word adds the position at its right edge, so there is one more position than words:
        // three words give positions 0 to 3.
        s.positions.emplace_back();
        ++current;
        s.positions[static_cast<size_t>(current)].wordEnding = index;
        return index;
    }

    // Counts syllables by their separators, starting from 1, and counts a syllable as stressed
    // once however many stress marks it has. A stress mark, a separator and an unmarked part give
    // 2 syllables, 1 of them stressed.
    void CountSyllables(Node& n) const {
        n.syllables = 1;
        bool marked = false;
        for (const PhoneEle* p = n.phones; p != nullptr; p = p->next) {
            if (p->isBoundary != 0) continue;
            if (p->symbol == s.Slot(MIRTAccPhr::kSlotSyllable)) {
                ++n.syllables;
                n.stressed += marked ? 1 : 0;
                marked = false;
            } else if (p->symbol == s.Slot(MIRTAccPhr::kSlotPrimaryStress) || p->symbol == s.Slot(MIRTAccPhr::kSlotSecondaryStress)) {
                marked = true;
            }
        }
        // No separator follows the last syllable, so its mark is counted here.
        n.stressed += marked ? 1 : 0;
    }

    // Returns the index of the node for this subtree, or kNoIndex if it holds no word. Children
    // are finished first, so their indexes are lower than the parent's and the words come out from
    // left to right.
    int32_t Build(const TreeNode* tree, int32_t depth) {
        if (depth > kMaxDepth) {
            if (!tooDeep) MIRTOS::WriteStrLn(s.ctx, "*** [AccPhr] syntax tree too deep; lower part left out");
            tooDeep = true;
            return kNoIndex;
        }
        // A mark of 1 makes the tree node a leaf, whose children are not visited.
        if (tree->mark == 1) return Word(tree);
        // A constituent's commands go to the next word, so that none is lost.
        if (tree->commands != nullptr) {
            CommandRec* tail = MIRTData::LastListElement(s.ctx, s.carried);
            MIRTData::CopyCommandList(s.ctx, tree->commands, kWork, s.carried, tail);
        }
        std::vector<int32_t> children;
        for (const TreeNode* c = tree->child; c != nullptr; c = c->next) {
            const int32_t n = Build(c, depth + 1);
            // Subtrees without a word drop out here, so the remaining children are adjacent: each
            // starts where the one before ends.
            if (n != kNoIndex) children.push_back(n);
        }
        if (children.empty()) return kNoIndex;
        // A tree node with a single remaining child gets no node of its own but joins the child's
        // covered list. A noun phrase over one noun gives one node covering both, and rules for
        // either category are matched there.
        if (children.size() == 1) {
            s.nodes[static_cast<size_t>(children[0])].covered.push_back({tree, {}});
            return children[0];
        }
        const auto index = static_cast<int32_t>(s.nodes.size());
        Node n;
        n.number = index + 1;
        n.start = s.nodes[static_cast<size_t>(children.front())].start;
        n.end = s.nodes[static_cast<size_t>(children.back())].end;
        n.covered.push_back({tree, {}});
        n.firstChild = children.front();
        n.lastChild = children.back();
        // Links the children as siblings and adds up their counts, which MatchRule later checks
        // against the rule's ranges.
        for (size_t i = 0; i < children.size(); ++i) {
            Node& c = s.nodes[static_cast<size_t>(children[i])];
            c.parent = index;
            c.prev = i > 0 ? children[i - 1] : kNoIndex;
            c.next = i + 1 < children.size() ? children[i + 1] : kNoIndex;
            n.syllables += c.syllables;
            n.stressed += c.stressed;
        }
        // Entered after the children, so inner constituents stand before outer ones that start at
        // the same place. Words are not listed here but in wordStarting.
        s.positions[static_cast<size_t>(n.start)].starting.push_back(index);
        s.positions[static_cast<size_t>(n.end)].ending.push_back(index);
        s.nodes.push_back(std::move(n));
        return index;
    }
};

// --- definitions ---------------------------------------------------------------------

// The flag bits in use: a definition naming neither the node nor its
// neighbours looks at the neighbours.
uint32_t Ops(const KD::ValueTerm* def) {
    const uint32_t ops = def->ops;
    return (ops & (kSelf | kNeighbours)) == 0 ? ops | kNeighbours : ops;
}

// A term that accepts anything passes before negation is looked at, so its negated flag has no
// effect.
bool NoConstraint(const KD::ValueTerm* def) { return def == nullptr || def->kind == KD::kTermAny; }

// The test of a definition on one covered tree node, without negation.
bool IsMatchingNode(const Sentence& s, const KD::ValueTerm* def, const Covered& c) {
    switch (def->kind) {
        case KD::kTermAny: return true;
        case KD::kTermCategory:
            // True if a rule with this category has already been recorded on the tree node. The
            // answer depends on what was matched before, which is why rules can be deferred.
            return std::any_of(c.matched.begin(), c.matched.end(),
                               [&](const KD::AccPhrRule* r) { return r->cat == def->value; });
        case KD::kTermVariable:
            return MIRTKnowl::CatMatches(s.ctx, static_cast<uint16_t>(def->value), MIRTKnowl::CatSeqOf(def->feat),
                                         c.tree->category, SeqOf(c.tree->attributes));
        case KD::kTermConstant:
            MIRTOS::TraceMsg(s.ctx, "IsMatchingNode -- Property, not handeled here\n");
            return false;
        default: return false;
    }
}

// One fitting tree node among those covered is enough. Negation is left to the callers, which
// apply it after their whole search.
bool RawNode(const Sentence& s, const KD::ValueTerm* def, const Node& n) {
    return std::any_of(n.covered.begin(), n.covered.end(),
                       [&](const Covered& c) { return IsMatchingNode(s, def, c); });
}

const Node& NodeAt(const Sentence& s, int32_t i) { return s.nodes[static_cast<size_t>(i)]; }
const Position& PosAt(const Sentence& s, int32_t i) { return s.positions[static_cast<size_t>(i)]; }

// Negation turns round the finished result: a negated parent term with kTransitive holds only if
// no ancestor fits.
bool Result(const KD::ValueTerm* def, bool raw) { return def->negated != 0 ? !raw : raw; }

// --- parents and contexts -----------------------------------------------------------------

bool TestParents(const Sentence& s, const KD::ValueTerm* def, const Node& n) {
    if (NoConstraint(def)) return true;
    const uint32_t ops = Ops(def);
    bool r = (ops & kSelf) != 0 && RawNode(s, def, n);
    if (!r && (ops & kNeighbours) != 0 && def->kind != KD::kTermConstant) {
        // Looks at the direct parent only, or with kTransitive at each ancestor up to the root. At
        // the root nothing is found, so a negated term holds.
        for (int32_t p = n.parent; p != kNoIndex; p = NodeAt(s, p).parent) {
            r = RawNode(s, def, NodeAt(s, p));
            if (r || (ops & kTransitive) == 0) break;
        }
    }
    return Result(def, r);
}

bool FirstPunctIs(const Sentence& s, const Position& p, int32_t slot) {
    uint16_t symbol = 0;
    CommandRec* cmd = nullptr;
    MIRTData::FindPunctCommand(s.ctx, p.punct, symbol, cmd);
    return symbol > 0 && symbol == s.Slot(slot);
}

// Tests a property of the position at the node's edge, or with transitive of all positions from
// that edge outwards.
bool TestProperty(const Sentence& s, int32_t property, const Node& n, bool right, bool transitive) {
    const int32_t at = right ? n.end : n.start;
    // For a node from 2 to 4 in a sentence ending at 7, the transitive ranges are 0 to 2 on the
    // left and 4 to 7 on the right.
    const int32_t from = right ? at : 0;
    const int32_t to = right ? s.Last() : at;
    const auto anyPosition = [&](auto test) {
        if (!transitive) return test(PosAt(s, at));
        for (int32_t p = from; p <= to; ++p) {
            if (test(PosAt(s, p))) return true;
        }
        return false;
    };
    switch (property) {
        case kOBR: return anyPosition([](const Position& p) { return p.punct != nullptr; });
        // The sentence start lies somewhere to the left of every node, so with transitive this
        // holds for each left context; the sentence end mirrors it on the right.
        case kBOS: return !right && (at == 0 || transitive);
        case kEOS: return right && (at == s.Last() || transitive);
        case kQOS: return right && anyPosition([&](const Position& p) { return FirstPunctIs(s, p, kSlotQuestion); });
        default: return false;
    }
}

// Tests what stands next to the node: nodes starting at its end for the right context, nodes
// ending at its start for the left one. Properties go to TestProperty instead.
bool TestContext(const Sentence& s, const KD::ValueTerm* def, const Node& n, bool right) {
    if (NoConstraint(def)) return true;
    const uint32_t ops = Ops(def);
    const bool transitive = (ops & kTransitive) != 0;
    if (def->kind == KD::kTermConstant) return Result(def, TestProperty(s, def->value, n, right, transitive));
    bool r = (ops & kSelf) != 0 && RawNode(s, def, n);
    int32_t at = right ? n.end : n.start;
    while (!r && (ops & kNeighbours) != 0) {
        const Position& p = PosAt(s, at);
        const std::vector<int32_t>& nodes = right ? p.starting : p.ending;
        const int32_t word = right ? p.wordStarting : p.wordEnding;
        r = std::any_of(nodes.begin(), nodes.end(), [&](int32_t i) { return RawNode(s, def, NodeAt(s, i)); }) ||
            (word != kNoIndex && RawNode(s, def, NodeAt(s, word)));
        if (r || !transitive || word == kNoIndex) break;
        // Steps one word outwards. From a node ending at 4, the right context tries the nodes
        // starting at 4, then at 5, and so on until a position has no word on that side.
        at = right ? NodeAt(s, word).end : NodeAt(s, word).start;
    }
    return Result(def, r);
}

// --- children ------------------------------------------------------------------------------

bool SearchChildren(const Sentence& s, const KD::ValueTerm* def, const Node& n, bool deeper) {
    for (int32_t c = n.firstChild; c != kNoIndex; c = NodeAt(s, c).next) {
        // The raw test is used because TestChildrenEntry negates the result of the whole search,
        // not that of each node.
        if (RawNode(s, def, NodeAt(s, c))) return true;
        if (deeper && SearchChildren(s, def, NodeAt(s, c), true)) return true;
    }
    return false;
}

// The search starts at the parent, so a node does not count as below itself.
bool IsBelow(const Sentence& s, int32_t i, int32_t ancestor) {
    for (int32_t p = NodeAt(s, i).parent; p != kNoIndex; p = NodeAt(s, p).parent) {
        if (p == ancestor) return true;
    }
    return false;
}

// The definitions match consecutive nodes below n, each starting where the one
// before ended (deeper nodes too with bit 2): the positions reachable after
// each definition are carried forward, so every start and every choice of
// depth is tried at once.
bool MatchChildSequence(const Sentence& s, const std::vector<const KD::ValueTerm*>& defs, int32_t node,
                        bool toEnd) {
    const Node& n = NodeAt(s, node);
    std::vector<char> reach(s.positions.size(), 0);
    // The first definition may start at each word of the node. For words A, B and C from 0 to 3
    // and definitions B, C, the starts 0, 1 and 2 shrink to position 2 after B and to 3 after C.
    std::fill(reach.begin() + n.start, reach.begin() + n.end, 1);
    for (const KD::ValueTerm* def : defs) {
        const bool deeper = (Ops(def) & kTransitive) != 0;
        std::vector<char> next(s.positions.size(), 0);
        for (int32_t p = n.start; p < n.end; ++p) {
            if (reach[static_cast<size_t>(p)] == 0) continue;
            const Position& at = PosAt(s, p);
            auto consider = [&](int32_t c) {
                // The node itself is listed among those starting at its first position and must
                // not count as its own child.
                if (c == kNoIndex || c == node) return;
                if (NodeAt(s, c).parent != node && !(deeper && IsBelow(s, c, node))) return;
                // Here negation applies to each single node, so a negated definition consumes one
                // node that does not fit.
                if (HoldsForNode(s, def, NodeAt(s, c))) next[static_cast<size_t>(NodeAt(s, c).end)] = 1;
            };
            for (int32_t c : at.starting) consider(c);
            consider(at.wordStarting);
        }
        reach.swap(next);
    }
    // An empty sequence fits at once. The test below would refuse it with toEnd, since the end
    // position is not among the starts.
    if (defs.empty()) return true;
    // With toEnd the last definition must finish at the node's right edge; otherwise the sequence
    // may stop earlier.
    if (toEnd) return reach[static_cast<size_t>(n.end)] != 0;
    return std::any_of(reach.begin(), reach.end(), [](char c) { return c != 0; });
}

// Kinds 1 and 2 are ordered sequences, and kind 2 must reach the node's end. In other kinds each
// definition is tested separately, in no order, and all must hold.
bool TestChildrenEntry(const Sentence& s, const KD::Alternative* entry, int32_t node) {
    const Node& n = NodeAt(s, node);
    std::vector<const KD::ValueTerm*> defs;
    for (const KD::ValueTerm* t = entry->terms; t != nullptr; t = t->next) defs.push_back(t);
    if (entry->kind == 1 || entry->kind == 2) {
        // A single definition with kSelf can be met by the node itself, without looking below it.
        if (defs.size() == 1 && (Ops(defs[0]) & kSelf) != 0 && HoldsForNode(s, defs[0], n)) return true;
        // A definition limited to the node itself cannot take a place in a sequence of nodes
        // below, so it rules the sequence out.
        const bool all = std::all_of(defs.begin(), defs.end(),
                                     [](const KD::ValueTerm* d) { return (Ops(d) & kNeighbours) != 0; });
        return all && MatchChildSequence(s, defs, node, entry->kind == 2);
    }
    for (const KD::ValueTerm* def : defs) {
        if (NoConstraint(def)) continue;
        const uint32_t ops = Ops(def);
        const bool raw = ((ops & kSelf) != 0 && RawNode(s, def, n)) ||
                         ((ops & kNeighbours) != 0 && SearchChildren(s, def, n, (ops & kTransitive) != 0));
        if (!Result(def, raw)) return false;
    }
    return true;
}

// --- rules ------------------------------------------------------------------------------------

bool InRange(int32_t v, int32_t min, int32_t max) { return v >= min && (max < 0 || v <= max); }

void NoMatch(const Sentence& s, std::string_view reason) {
    MIRTOS::WriteMsg(s.ctx, "%s...\n[AccPhr] Rule doesn't match: ", "[AccPhr] ");
    MIRTOS::WriteStr(s.ctx, reason);
    MIRTOS::WriteStrLn(s.ctx, " definition.");
}

// Tests one rule on one node without changing anything; Record stores a success. The numeric
// ranges come first because they need no search, and then the first definition that fails ends the
// test.
bool MatchRule(const Sentence& s, const KD::AccPhrRule* rule, int32_t node) {
    const Node& n = NodeAt(s, node);
    const bool trace = s.traceLevel > 1;
    constexpr std::string_view kPrefix = "[AccPhr] ";
    if (trace) {
        MIRTOS::WriteStr(s.ctx, "[AccPhr] Node ");
        WriteRange(s, n.start, n.end);
        MIRTOS::WriteStr(s.ctx, " covers:");
        for (const Covered& c : n.covered) {
            MIRTOS::WriteStr(s.ctx, " ");
            MIRTKnowl::TablesWriteSym(s.ctx, s.tables, c.tree->category);
        }
        MIRTOS::WriteLn(s.ctx);
        MIRTOS::WriteStr(s.ctx, "[AccPhr] Matching rule:");
        MIRTKnowl::WriteAccPhrRule(s.ctx, s.tables, rule);
        MIRTOS::WriteLn(s.ctx);
    }
    const int32_t words = n.end - n.start;
    // A negative maximum means no upper limit: a range of 2 and -1 accepts 2 or more.
    if (!InRange(words, rule->param1, rule->param2) || !InRange(n.syllables, rule->param3, rule->param4) ||
        !InRange(n.stressed, rule->param5, rule->param6)) {
        if (trace) {
            MIRTOS::WriteMsg(s.ctx, "%s<wordrange(%i,%i)>\n", kPrefix, {}, {}, rule->param1, rule->param2);
            MIRTOS::WriteMsg(s.ctx, "%s<syllrange(%i,%i)>\n", kPrefix, {}, {}, rule->param3, rule->param4);
            MIRTOS::WriteMsg(s.ctx, "%s<accrange(%i,%i)>\n", kPrefix, {}, {}, rule->param5, rule->param6);
            NoMatch(s, "constraints");
        }
        return false;
    }
    std::string_view failed;
    if (!TestParents(s, rule->term1, n)) {
        failed = "parents";
    } else if (!TestContext(s, rule->term2, n, false)) {
        failed = "left context";
    } else if (!TestContext(s, rule->term3, n, true)) {
        failed = "right context";
    } else if (rule->alternatives != nullptr) {
        bool any = false;
        // One fitting alternative is enough, and a rule without alternatives puts no condition on
        // the children.
        for (const KD::Alternative* a = rule->alternatives; a != nullptr && !any; a = a->next) {
            any = TestChildrenEntry(s, a, node);
        }
        if (!any) {
            failed = "children";
            if (trace) MIRTKnowl::WriteRuleAlternatives(s.ctx, s.tables, kPrefix, rule->alternatives);
        }
    }
    if (trace) {
        if (failed.empty()) {
            MIRTOS::WriteMsg(s.ctx, "%s...\n[AccPhr] Rule matched successfully.\n", kPrefix);
        } else {
            NoMatch(s, failed);
        }
    }
    return failed.empty();
}

// Keeps the list sorted and free of duplicates, as the binary search needs: 4 added to 2, 5 gives
// 2, 4, 5, and adding 5 again changes nothing.
void Note(std::vector<int32_t>& ids, int32_t id) {
    const auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it == ids.end() || *it != id) ids.insert(it, id);
}

// Stores the match on the covered tree node, where category terms of later rules and ApplyRules
// find it, and notes each scenario that lists the rule for the node and for the sentence.
void Record(Sentence& s, const KD::AccPhrRule* rule, int32_t node, size_t covered) {
    Node& n = s.nodes[static_cast<size_t>(node)];
    n.covered[covered].matched.push_back(rule);
    for (const KD::NamedList* sc = s.rules->namedList1; sc != nullptr; sc = sc->next) {
        if (sc->value == 0) continue;  // 0 stands for no scenario
        for (const KD::NamedListItem* it = sc->items; it != nullptr; it = it->next) {
            if (it->a != rule->cat) continue;
            Note(n.scenarios, sc->value);
            Note(s.scenarios, sc->value);
            // One entry is enough to include the scenario, so the loop moves on to the next
            // scenario.
            break;
        }
    }
}

// A rule set aside until all nodes have been visited, with the node and covered entry where its
// match would be recorded.
struct Deferred {
    const KD::AccPhrRule* rule;
    int32_t node;
    size_t covered;
};

// Looks up the candidate rules for each tree node the node covers, from the bottom up. Those with
// param7 below 1 are matched at once, and the others join the queue.
void MatchRulesAt(Sentence& s, int32_t node, std::vector<Deferred>& deferred) {
    for (size_t ci = 0; ci < NodeAt(s, node).covered.size(); ++ci) {
        const TreeNode* tree = NodeAt(s, node).covered[ci].tree;
        bool found = false;
        MIRTKnowl::AccPhrCursor cursor{};
        for (MIRTKnowl::FirstAccPhrRule(s.ctx, s.rules, tree->category, SeqOf(tree->attributes), found, cursor);
             found; MIRTKnowl::NextAccPhrRule(s.ctx, found, cursor)) {
            const KD::AccPhrRule* rule = cursor.node;
            if (rule->param7 < 1) {
                if (MatchRule(s, rule, node)) Record(s, rule, node, ci);
                continue;
            }
            // The queue stays in ascending order of param7. A new rule goes before those of equal
            // value, so among equals the one found last runs first.
            const auto at = std::find_if(deferred.begin(), deferred.end(),
                                         [&](const Deferred& d) { return d.rule->param7 >= rule->param7; });
            deferred.insert(at, {rule, node, ci});
        }
    }
}

void WriteWords(const Sentence& s) {
    MIRTOS::WriteStrLn(s.ctx, "[AccPhr] Sentence PoS and phonetic string:");
    for (const Node& n : s.nodes) {
        if (!n.isWord) continue;
        MIRTOS::WriteStr(s.ctx, "[AccPhr] ");
        MIRTKnowl::TablesWriteSym(s.ctx, s.tables, n.covered.front().tree->category);
        MIRTOS::WriteStr(s.ctx, " ");
        MIRTData::WriteVoicePhoneList(s.ctx, s.voice, n.phones);
        MIRTOS::WriteLn(s.ctx);
    }
}

}  // namespace

// Returns -1 when there are no tables. An unsigned 16-bit punctuation symbol never equals that, so
// comparisons with it simply fail.
int32_t Sentence::Slot(int32_t slot) const {
    if (tables == nullptr || tables->implIds == nullptr) return -1;
    return tables->implIds->slots[slot];
}

void WriteRange(const Sentence& s, int32_t start, int32_t end) {
    MIRTOS::WriteMsg(s.ctx, "(%i-%i)", {}, {}, {}, start, end);
}

// Fills nodes and positions from the tree, then puts leftover commands and the sentence's own
// commands at the last position.
void BuildRuleStructure(Sentence& s, const TreeNode* tree, const CommandRec* sentenceCommands) {
    // Position 0 must exist before building, because the first word is entered there.
    s.positions.assign(1, Position{});
    s.nodes.clear();
    s.carried = nullptr;
    Builder b{s};
    if (tree != nullptr) s.root = b.Build(tree, 0);
    // This reference is taken only after building, which may have moved the positions.
    Position& last = s.positions.back();
    CommandRec* tail = MIRTData::LastListElement(s.ctx, last.punct);
    // Commands after the last word found no word to join, so they go to the final position.
    if (s.carried != nullptr) {
        MIRTData::AppendList(s.ctx, last.punct, tail, s.carried, MIRTData::LastListElement(s.ctx, s.carried));
        s.carried = nullptr;
    }
    CommandRec* copies = nullptr;
    CommandRec* copiesTail = nullptr;
    MIRTData::CopyCommandList(s.ctx, sentenceCommands, kWork, copies, copiesTail);
    if (s.positions.size() == 1) {
        // No word: the commands leave as they came, in text order.
        MIRTData::AppendList(s.ctx, last.punct, tail, copies, copiesTail);
        return;
    }
    // The sentence's own punctuation goes first: the last phrase's type is read from it.
    MIRTData::AppendList(s.ctx, copies, copiesTail, last.punct, tail);
    last.punct = copies;
}

bool CatListMatches(const Sentence& s, const KD::CatFeatItem* entry, const TreeNode* tree) {
    return MIRTKnowl::CatMatches(s.ctx, static_cast<uint16_t>(entry->cat), MIRTKnowl::CatSeqOf(entry->feat),
                                 tree->category, SeqOf(tree->attributes));
}

// Needs the built nodes, and must run before accents are set by rules, because it overwrites the
// accent of each word whose topmost tree node fits an entry.
void MarkNoAccentWords(Sentence& s) {
    if (s.rules == nullptr) return;
    for (const Node& n : s.nodes) {
        if (!n.isWord) continue;
        for (const KD::CatFeatItem* e = s.rules->catList2; e != nullptr; e = e->next) {
            if (CatListMatches(s, e, n.covered.back().tree)) {
                s.positions[static_cast<size_t>(n.start)].accent = kNoAccent;
                break;
            }
        }
    }
}

// Tests one covered tree node, while HoldsForNode takes all of them together. On a node covering N
// and NP, a negated N term holds here for the NP entry but fails for the node as a whole.
bool HoldsForTree(const Sentence& s, const KD::ValueTerm* def, const Covered& c) {
    return NoConstraint(def) || Result(def, IsMatchingNode(s, def, c));
}

bool HoldsForNode(const Sentence& s, const KD::ValueTerm* def, const Node& n) {
    return NoConstraint(def) || Result(def, RawNode(s, def, n));
}

// Matches all rules in two passes and records the successes, from which ApplyRules later picks
// those of the chosen scenario.
void MatchAllRules(Sentence& s) {
    if (s.traceLevel > 0) WriteWords(s);
    if (s.rules == nullptr || s.rules->disabled != 0) return;
    std::vector<Deferred> deferred;
    // At each position the word comes first, then the constituents from inner to outer. A category
    // term sees matches recorded to the left or on smaller nodes starting here, but not yet those
    // further right.
    for (const Position& p : s.positions) {
        if (p.wordStarting != kNoIndex) MatchRulesAt(s, p.wordStarting, deferred);
        for (int32_t c : p.starting) MatchRulesAt(s, c, deferred);
    }
    // Now the immediate matches of the whole sentence are known. Each success is recorded before
    // the next rule is tested, so a rule with a higher param7 can build on one with a lower value.
    for (const Deferred& d : deferred) {
        if (MatchRule(s, d.rule, d.node)) Record(s, d.rule, d.node, d.covered);
    }
}

}  // namespace mirt::MIRTAccPhrRules
