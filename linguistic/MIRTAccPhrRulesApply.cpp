// Applying the chosen rules, completing phrases and accents, and the phone list.
#include <algorithm>

#include "engine/MIRTData.h"
#include "engine/MIRTDataFst.h"
#include "lingware/MIRTKnowlPrint.h"
#include "linguistic/MIRTAccPhrRulesSentence.h"
#include "linguistic/MIRTAccPhrTransfer.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTAccPhrRules {
namespace {

using MIRTData::BoundaryType;
using MIRTData::CommandKind;

constexpr MIRTMem::MemKind kWork = MIRTMem::MemKind::working;
// ApplyInstructions skips a property below 0 or above this one before it searches for a target, so
// such an entry leaves no trace either.
constexpr int32_t kLastProperty = kStress;

Position& PosAt(Sentence& s, int32_t i) { return s.positions[static_cast<size_t>(i)]; }
const Node& NodeAt(const Sentence& s, int32_t i) { return s.nodes[static_cast<size_t>(i)]; }

// The words of a node, as the positions they start at.
std::vector<int32_t> WordStarts(const Sentence& s, const Node& n) {
    std::vector<int32_t> out;
    for (int32_t p = n.start; p < n.end; ++p) {
        if (s.positions[static_cast<size_t>(p)].wordStarting != kNoIndex) out.push_back(p);
    }
    return out;
}

// A word must start at this position, since kNoIndex would index outside nodes. Build appends
// covered tree nodes from the bottom up, so the last one is the topmost that spans just this word.
const Covered& LastCovered(const Sentence& s, int32_t position) {
    return NodeAt(s, s.positions[static_cast<size_t>(position)].wordStarting).covered.back();
}

// --- instructions ----------------------------------------------------------------------

// The first node below n (from the left, or from the right) for which def holds.
int32_t SearchTarget(const Sentence& s, const KD::ValueTerm* def, const Node& n, bool right, bool deeper) {
    // The walk tests a child before the nodes below it, and finishes that child's subtree before
    // moving to its sibling. From the right it starts at lastChild and follows prev, so the first
    // hit is the rightmost branch's.
    for (int32_t c = right ? n.lastChild : n.firstChild; c != kNoIndex; c = right ? NodeAt(s, c).prev : NodeAt(s, c).next) {
        if (HoldsForNode(s, def, NodeAt(s, c))) return c;
        if (!deeper) continue;
        const int32_t d = SearchTarget(s, def, NodeAt(s, c), right, true);
        if (d != kNoIndex) return d;
    }
    return kNoIndex;
}

// Finds the node an instruction acts on. Without a term, or with one that accepts anything, that
// is the rule's own node; otherwise the node itself is tried first if kSelf is set, and then the
// nodes below it.
int32_t Target(const Sentence& s, const KD::ProsProp& prop, int32_t node) {
    const KD::ValueTerm* def = prop.term;
    if (def == nullptr || def->kind == KD::kTermAny) return node;
    uint32_t ops = def->ops;
    // The neighbours of a node are its children here. A term with only kTransitive set therefore
    // searches all descendants, but not the node itself.
    if ((ops & (kSelf | kNeighbours)) == 0) ops |= kNeighbours;
    if ((ops & kSelf) != 0 && HoldsForNode(s, def, NodeAt(s, node))) return node;
    if ((ops & kNeighbours) == 0) return kNoIndex;
    return SearchTarget(s, def, NodeAt(s, node), prop.rightSide != 0, (ops & kTransitive) != 0);
}

// Works on the position at the node's end or start. Value 0 asks for a weak boundary, and other
// values ask for a strong one with a pause.
void SetBoundary(Sentence& s, const Node& n, const KD::ProsProp& prop) {
    Position& p = PosAt(s, prop.rightSide != 0 ? n.end : n.start);
    if (prop.value == 0) {
        // A weak boundary fills an empty place only, so it cannot lower a strong one set earlier.
        if (p.strength == kNoBoundary) p.strength = kWeak;
        return;
    }
    // The first instruction to make a boundary strong also fixes its pause; a later one returns
    // here, as it does at a boundary that TakePunctuation already made strong.
    if (p.strength != kNoBoundary && p.strength <= kStrong) return;
    p.strength = kStrong;
    // Value 1 stands for a pause of 5, while other values count as they are: from a pause of 0,
    // value 1 gives 5 and value 30 gives 30. A longer pause already present stays.
    p.pause = std::max(p.pause, prop.value == 1 ? 5 : prop.value);
    // The commands of the word that starts here move to the new boundary, so that they come out
    // ahead of the word. Clearing word.commands keeps one list from hanging in two places.
    if (p.punct == nullptr && p.wordStarting != kNoIndex) {
        Node& word = s.nodes[static_cast<size_t>(p.wordStarting)];
        p.punct = word.commands;
        word.commands = nullptr;
    }
}

// Each call makes a new record because lists are linked through the record itself, so one record
// cannot stand in two lists.
CommandRec* LevelCommand(Sentence& s, CommandKind kind, int32_t level, bool isEnd) {
    CommandRec* cmd = nullptr;
    MIRTData::NewCommandRec(s.ctx, kWork, cmd);
    cmd->kind = kind;
    MIRTData::EncodeLevelValue(s.ctx, level, isEnd, cmd->val1);
    return cmd;
}

// Encloses each chosen word in its own pair of commands: the start goes to the position before the
// word, the end to the position after it.
void SetLevels(Sentence& s, const Node& n, const KD::ProsProp& prop) {
    const CommandKind kind = prop.prop == kRate    ? CommandKind::SPEED
                             : prop.prop == kPitch ? CommandKind::PITCH
                                                   : CommandKind::VOLUME;
    std::vector<int32_t> words = WordStarts(s, n);
    // Word scope narrows the list to the last or first word. The check for an empty list must come
    // first, as front and back need an element.
    if (prop.syllable == kWordScope && !words.empty()) words = {prop.rightSide != 0 ? words.back() : words.front()};
    for (int32_t w : words) {
        Position& before = PosAt(s, w);
        CommandRec* tail = MIRTData::LastListElement(s.ctx, before.punct);
        MIRTData::AppendItem(s.ctx, before.punct, tail, LevelCommand(s, kind, prop.value, false));
        Position& after = PosAt(s, NodeAt(s, before.wordStarting).end);
        CommandRec* end = LevelCommand(s, kind, prop.value, true);
        // The end goes in front of what the next position holds, while starts are appended. For
        // words at 3 and 4, position 4 gets the end of word 3 before the start of word 4, and rate
        // followed by pitch on one word closes pitch first.
        end->next = after.punct;
        after.punct = end;
    }
}

// Carries out the rule's instructions in list order. Each looks for its own target below or at the
// node, and one that finds none is dropped without stopping the rest.
void ApplyInstructions(Sentence& s, const KD::AccPhrRule* rule, int32_t node) {
    for (const KD::ProsProp* prop = rule->props; prop != nullptr; prop = prop->next) {
        if (prop->prop < 0 || prop->prop > kLastProperty) continue;
        const int32_t target = Target(s, *prop, node);
        if (target == kNoIndex) continue;
        const Node& n = NodeAt(s, target);
        if (s.traceLevel > 0) {
            MIRTOS::WriteStrLn(s.ctx, "[AccPhr]");
            MIRTOS::WriteStr(s.ctx, "[AccPhr] --> Instruction ");
            MIRTKnowl::WriteProsProp(s.ctx, s.tables, prop);
            MIRTOS::WriteStr(s.ctx, " : ");
            WriteRange(s, n.start, n.end);
            MIRTOS::WriteLn(s.ctx);
        }
        switch (prop->prop) {
            case kBoundary: SetBoundary(s, n, *prop); break;
            case kEmphasis: {
                const std::vector<int32_t> words = WordStarts(s, n);
                // Only one word of the target becomes a nucleus. Several rules may do this within
                // one phrase; ClosePhrase later reduces them to one.
                if (!words.empty()) PosAt(s, prop->rightSide != 0 ? words.back() : words.front()).accent = kNucleus;
                break;
            }
            case kRate:
            case kPitch:
            case kVolume: SetLevels(s, n, *prop); break;
            default:
                if (s.traceLevel > 0) MIRTOS::WriteStrLn(s.ctx, "[AccPhr] not implemented yet!");
                break;
        }
    }
}

// Gives the node's words the accents of the first template that fits them term by term; later
// templates are not tried.
void ApplyTemplates(Sentence& s, const KD::AccPhrRule* rule, int32_t node) {
    const std::vector<int32_t> words = WordStarts(s, NodeAt(s, node));
    for (const KD::Alternative* t = rule->alternatives2; t != nullptr; t = t->next) {
        const KD::ValueTerm* e = t->terms;
        bool holds = true;
        for (int32_t w : words) {
            // A template with fewer terms than the node has words fails here. This also guarantees
            // that the second loop below finds a term for every word.
            if (e == nullptr || !HoldsForTree(s, e, LastCovered(s, w))) {
                holds = false;
                break;
            }
            e = e->next;
        }
        if (!holds) continue;
        if (s.traceLevel > 0) {
            MIRTOS::WriteStr(s.ctx, "[AccPhr] --> Template ");
            MIRTKnowl::WriteProminence(s.ctx, s.tables, t->terms);
        }
        e = t->terms;
        for (int32_t w : words) {
            PosAt(s, w).accent = e->int1;
            e = e->next;
        }
        return;
    }
}

void ApplyRule(Sentence& s, const KD::AccPhrRule* rule, int32_t node) {
    const bool trace = s.traceLevel > 0;
    if (trace) {
        MIRTOS::WriteStr(s.ctx, "[AccPhr]\n[AccPhr] <<<< Applying rule:\n");
        MIRTKnowl::WriteAccPhrRule(s.ctx, s.tables, rule);
        MIRTOS::WriteLn(s.ctx);
        MIRTOS::WriteStr(s.ctx, "[AccPhr] Node Covers:\n[AccPhr] ");
        WriteRange(s, NodeAt(s, node).start, NodeAt(s, node).end);
        MIRTOS::WriteLn(s.ctx);
    }
    // Templates run after instructions, so an accent from a template replaces the nucleus that an
    // emphasis of the same rule put on that word.
    ApplyInstructions(s, rule, node);
    ApplyTemplates(s, rule, node);
    if (trace) MIRTOS::WriteStr(s.ctx, "[AccPhr] End rule.>>>>>\n");
}

// --- completion ---------------------------------------------------------------------------

bool IsNoAccentWord(const Sentence& s, int32_t position) {
    const TreeNode* tree = LastCovered(s, position).tree;
    for (const KD::CatFeatItem* e = s.rules != nullptr ? s.rules->catList2 : nullptr; e != nullptr; e = e->next) {
        if (CatListMatches(s, e, tree)) return true;
    }
    return false;
}

// The nucleus of a phrase without one: the earliest preference entry that a
// word matches, else the nucleus setting; words of accent 0 are passed over.
int32_t ChooseNucleus(const Sentence& s, const std::vector<int32_t>& words, int32_t first, int32_t closing) {
    std::vector<int32_t> open;
    for (int32_t w : words) {
        if (s.positions[static_cast<size_t>(w)].accent != kNoAccent) open.push_back(w);
    }
    // When every word has accent 0 the phrase stays without a nucleus, and ClosePhrase leaves it
    // so.
    if (open.empty()) return kNoIndex;
    // The order of entries outranks the order of words: if the first entry fits only the word at 6
    // and the second fits the word at 4, the word at 6 wins. Within one entry the leftmost word
    // wins.
    for (const KD::CatFeatItem* e = s.rules != nullptr ? s.rules->catList1 : nullptr; e != nullptr; e = e->next) {
        for (int32_t w : open) {
            if (CatListMatches(s, e, LastCovered(s, w).tree)) return w;
        }
    }
    const int32_t setting = s.rules != nullptr ? s.rules->int1 : 0;
    if (setting == 1) return open.front();
    if (setting == 2) return open.back();
    // The sum is formed in 64 bits so that it cannot overflow. A phrase from 2 to 7 has its middle
    // at 9 / 2 = 4.
    const int32_t middle = static_cast<int32_t>((static_cast<int64_t>(first) + closing) / 2);
    int32_t best = open.front();
    for (int32_t w : open) {
        // The strict comparison keeps the earlier word on a tie: with the middle at 4, words at 3
        // and 5 give 3.
        if (std::abs(w - middle) < std::abs(best - middle)) best = w;
    }
    return best;
}

// Leaves one nucleus in the phrase from first up to, but not including, closing: surplus nuclei
// are demoted, and a missing one is chosen.
void ClosePhrase(Sentence& s, int32_t first, int32_t closing) {
    std::vector<int32_t> words;
    std::vector<int32_t> nuclei;
    for (int32_t p = first; p < closing; ++p) {
        if (PosAt(s, p).wordStarting == kNoIndex) continue;
        words.push_back(p);
        if (PosAt(s, p).accent == kNucleus) nuclei.push_back(p);
    }
    if (nuclei.size() > 1) {
        const bool firstWins = s.rules != nullptr && s.rules->int1 == 1;
        for (size_t i = 0; i < nuclei.size(); ++i) {
            // Skips the nucleus that is kept. Of nuclei at 2, 5 and 7, setting 1 keeps 2 and other
            // settings keep 7.
            if (firstWins ? i == 0 : i + 1 == nuclei.size()) continue;
            const bool silent = !firstWins && IsNoAccentWord(s, nuclei[i]);
            PosAt(s, nuclei[i]).accent = silent ? kNoAccent : kDefaultAccent;
        }
    }
    if (nuclei.empty()) {
        const int32_t nucleus = ChooseNucleus(s, words, first, closing);
        if (nucleus != kNoIndex) PosAt(s, nucleus).accent = kNucleus;
    }
}

// --- the phone list ---------------------------------------------------------------------------

}  // namespace

// Applies, from left to right, the recorded matches that belong to the scenario stored at each
// position, so matching and the choice of scenarios must be done before. Scenario 0 means that
// nothing is applied there.
void ApplyRules(Sentence& s) {
    for (int32_t p = 0; p <= s.Last(); ++p) {
        const int32_t scenario = PosAt(s, p).scenario;
        if (scenario == 0) continue;
        std::vector<int32_t> nodes = PosAt(s, p).starting;
        // Build lists inner constituents before outer ones, and the word is added last. Accents
        // set by the word's own rules therefore replace those from larger nodes starting here.
        if (PosAt(s, p).wordStarting != kNoIndex) nodes.push_back(PosAt(s, p).wordStarting);
        for (int32_t n : nodes) {
            for (const Covered& c : NodeAt(s, n).covered) {
                for (const KD::AccPhrRule* rule : c.matched) {
                    if (ScenarioHasRule(s, scenario, rule)) ApplyRule(s, rule, n);
                }
            }
        }
    }
    // Both ends are set after all rules, so no instruction can change them. FinishRuleResult
    // relies on the last one to close the final phrase.
    PosAt(s, 0).strength = kEdge;
    PosAt(s, s.Last()).strength = kEdge;
}

// Cuts the sentence into phrases at positions with a strength of 0 or more, settles each nucleus,
// and then fills in phrase types and open accents.
void FinishRuleResult(Sentence& s) {
    int32_t phraseStart = 0;
    int32_t lastPhrase = 0;
    for (int32_t p = 1; p <= s.Last(); ++p) {
        if (PosAt(s, p).strength < 0) continue;
        ClosePhrase(s, phraseStart, p);
        // Remembers where the phrase just closed began. With boundaries at 0, 3 and 7, the phrases
        // are 0 to 3 and 3 to 7, and lastPhrase ends as 3.
        lastPhrase = phraseStart;
        phraseStart = p;
    }
    uint16_t symbol = 0;
    CommandRec* cmd = nullptr;
    MIRTData::FindPunctCommand(s.ctx, PosAt(s, s.Last()).punct, symbol, cmd);
    PhraseType type = PhraseType::PHRAT;
    // Symbol 0 means no punctuation, so it must not match a slot that happens to hold 0.
    if (symbol > 0 && symbol == s.Slot(kSlotQuestion)) {
        type = PhraseType::PHRAY;
    } else if (symbol > 0 && symbol == s.Slot(kSlotExclamation)) {
        type = PhraseType::PHRAE;
    }
    // A phrase's type is kept at the position where it starts, although it was read from the
    // punctuation at its end.
    PosAt(s, lastPhrase).phraseType = type;
    for (int32_t p = 0; p <= s.Last(); ++p) {
        Position& at = PosAt(s, p);
        if (at.strength >= 0 && at.phraseType == PhraseType::PHRANIL && p != s.Last()) at.phraseType = PhraseType::PHRAP;
        if (at.accent == kUndecided) at.accent = kDefaultAccent;
    }
    // No phrase starts at the last position. In a sentence without words this also clears the type
    // just given to position 0.
    PosAt(s, s.Last()).phraseType = PhraseType::PHRANIL;
}

// Writes one boundary element per position, followed by the phones of the word starting there. It
// needs the types and accents from FinishRuleResult.
void TransferRuleResult(Sentence& s, PhoneEle*& head, PhoneEle*& tail) {
    head = nullptr;
    tail = nullptr;
    for (int32_t p = 0; p <= s.Last(); ++p) {
        Position& at = PosAt(s, p);
        if (at.strength >= 0) {
            MIRTData::NewBoundaryEle(s.ctx, kWork, head, tail, true, BoundaryType::BOUNDPHRASE,
                                     std::min<int16_t>(at.strength, kWeak), at.phraseType, 0);
        } else {
            MIRTData::NewBoundaryEle(s.ctx, kWork, head, tail, true, BoundaryType::BOUNDWORD, -1, PhraseType::PHRANIL,
                                     0);
        }
        PhoneEle* boundary = tail;
        boundary->commands = at.punct;
        // The command list now belongs to the boundary element, so the position lets go of it.
        at.punct = nullptr;
        CommandRec* cTail = MIRTData::LastListElement(s.ctx, boundary->commands);
        // Only a strong boundary turns its pause into a silence command, placed after the commands
        // already there.
        if (at.strength == kStrong && at.pause > 0) {
            MIRTData::AppendNewCommandRec(s.ctx, kWork, boundary->commands, cTail);
            cTail->kind = CommandKind::SYMBOLICSIL;
            cTail->val1 = at.pause;
        }
        if (at.wordStarting == kNoIndex) continue;
        const Node& word = NodeAt(s, at.wordStarting);
        MIRTAccPhr::TransferWordPhones(s.ctx, s.voice, word.phones, MIRTAccPhr::TransferAccent(at.accent),
                                       word.commands, head, tail);
    }
}

}  // namespace mirt::MIRTAccPhrRules
