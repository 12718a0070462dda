/*
 * Evaluates the output expressions of a preprocessing network into items and passes finished items
 * to the channel's output list. EvalExpr walks a chain of output nodes through Evaluator, which
 * recurses into arguments and hands command nodes to EvalCommandExpr; their results are built in
 * working memory. A budget in the module variables, shared by these evaluations, limits both nodes
 * visited and items added. EmitOutputItem is the separate last step: it takes over one item at a
 * time, obeys the spelling commands and appends the rest, or the spelt characters in dynamic
 * memory, to the channel.
 */
#include "linguistic/MIRTPreprocOutput.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTPreproc.h"
#include "linguistic/MIRTPreprocStage.h"
#include "linguistic/MIRTPreprocVars.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModFiles.h"

namespace mirt::MIRTPreproc {
namespace {

namespace KD = MIRTKnowlDef;
using detail::ModVars;
using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTData::SimpleTokenRec;
using MIRTData::SimpleTokenType;
using MIRTMem::MemKind;

// A chain at this depth is not evaluated, which bounds the recursion when arguments refer back to
// each other.
constexpr int32_t kEvalDepth = 64;      // nesting of expression arguments
constexpr int32_t kParagraphPause = 500;
// Upper limit in milliseconds for one SIL item; AddSilItem cuts longer silences to it.
constexpr int32_t kMaxSilItem = 60000;

// Expression kinds.
constexpr int32_t kString = 0;
constexpr int32_t kVariable = 1;
constexpr int32_t kItem = 2;
constexpr int32_t kSpell = 3;
constexpr int32_t kRomanToCard = 4;
constexpr int32_t kNumber = 5;
constexpr int32_t kLeft = 6;
constexpr int32_t kRight = 7;
constexpr int32_t kRlz = 8;
// Kinds 9 to 25 are passed to EvalCommandExpr by a range test in Evaluator::One, so a new kind
// that is no command must get a number outside them. 21 has no constant and ends in that
// function's default branch.
constexpr int32_t kIgnore = 9;
constexpr int32_t kPitch = 10;
constexpr int32_t kSpeed = 11;
constexpr int32_t kVolume = 12;
constexpr int32_t kVoice = 13;
constexpr int32_t kContext = 14;
constexpr int32_t kProsodyContext = 15;
constexpr int32_t kMirtpa = 16;
constexpr int32_t kSampa = 17;
constexpr int32_t kPlay = 18;
constexpr int32_t kUseSig = 19;
constexpr int32_t kGenFile = 20;
constexpr int32_t kParagraph = 22;
constexpr int32_t kSentence = 23;
constexpr int32_t kBreak = 24;
constexpr int32_t kMark = 25;
constexpr int32_t kConcat = 26;

void Append(ItemList& list, Item* item) { MIRTData::AppendItem<Item>(nullptr, list.head, list.tail, item); }

// Detaches the head and clears its link, so that the item can be appended to another list without
// dragging the rest along. The tail is cleared with the last item, otherwise the next append would
// hang on to an item already handed out.
Item* Pop(ItemList& list) {
    Item* item = list.head;
    if (item == nullptr) return nullptr;
    list.head = item->next;
    if (list.head == nullptr) list.tail = nullptr;
    item->next = nullptr;
    return item;
}

// FALSE, once with a message, when the output has made all it may.
bool Spend(InstanceContext* ctx) {
    int32_t& budget = ModVars(ctx).budget;
    if (budget > 0) {
        // The step that brings the budget to 0 already fails: with a budget of 3, two calls
        // succeed, the third prints the message and returns FALSE, and later calls fail silently.
        if (--budget == 0) MIRTOS::WriteMsg(ctx, "*** preproc output limit reached; output cut\n");
        return budget > 0;
    }
    return false;
}

// Result items count against the budget; past it they are not added (working memory goes at the release).
void AddResult(InstanceContext* ctx, ItemList& list, Item* item) {
    if (Spend(ctx)) Append(list, item);
}

bool IsContinuation(char c) { return (static_cast<uint8_t>(c) & 0xC0u) == 0x80u; }

// The end of the UTF-8 character at pos (an invalid byte stands alone).
std::size_t CharEnd(std::string_view s, std::size_t pos) {
    // Takes at least one byte and at most four, so a loop over malformed text still moves forward.
    // The caller must pass a pos inside the text.
    std::size_t end = pos + 1;
    while (end < s.size() && end - pos < 4 && IsContinuation(s[end])) ++end;
    return end;
}

// s cut at a character boundary to at most cap bytes.
std::string_view CutText(std::string_view s, std::size_t cap) {
    if (s.size() <= cap) return s;
    // The byte just after the cut decides: for "aé" (3 bytes) and cap 2, s[2] is a continuation
    // byte, so n drops to 1 and "a" remains, not half of the "é". Reading s[cap] is within range
    // because the shorter case has returned.
    std::size_t n = cap;
    while (n > 0 && IsContinuation(s[n])) --n;
    return s.substr(0, n);
}

// The result views the record's own array, so it must not outlive the record.
std::string_view TokenText(const SimpleTokenRec& t) { return View(t.text, MIRTData::kTokenTextLen); }

bool IsToken(const Item* item) {
    return item != nullptr && item->kind == ItemKind::STOK && item->data.stok != nullptr;
}

Item* NewToken(InstanceContext* ctx, MemKind memKind, SimpleTokenType type, int32_t subType, std::string_view text,
               int32_t value) {
    SimpleTokenRec* rec = nullptr;
    MIRTData::NewSimpleTokenRec(ctx, memKind, rec);
    rec->type = type;
    rec->subType = subType;
    // The text is cut at a character boundary before it is stored, so an overlong one does not end
    // in a partial UTF-8 character.
    BoundedText(rec->text).Assign(CutText(text, MIRTData::kTokenTextLen));
    rec->value = value;
    Item* item = nullptr;
    MIRTData::NewItem(ctx, memKind, item);
    item->kind = ItemKind::STOK;
    item->data.stok = rec;
    return item;
}

Item* NewPlain(InstanceContext* ctx, MemKind memKind, ItemKind kind) {
    Item* item = nullptr;
    MIRTData::NewItem(ctx, memKind, item);
    item->kind = kind;
    return item;
}

// Copies into working memory, so the source item stays in its own list and can be used again.
Item* WorkCopy(InstanceContext* ctx, const Item* item) {
    Item* copy = nullptr;
    MIRTData::CopyItem(ctx, MemKind::working, item, copy);
    return copy;
}

// The grapheme type and sub-type of a character in the voice's grapheme tables (-1 when it is none).
void GraphemeClass(InstanceContext* ctx, std::string_view character, int32_t& type, int32_t& subType) {
    // These defaults stand at each early return below, so callers need no separate test for a
    // missing voice, table or symbol.
    type = -1;
    subType = -1;
    const KD::VoiceKnowledge* v = MIRTData::VoiceOf(ModVars(ctx).rec->voice);
    if (v == nullptr || v->tables == nullptr || v->tables->symTab1 == nullptr || v->graphProp == nullptr) return;
    const int32_t sym = MIRTSymTab::KnownSymId(ctx, v->tables->symTab1, character);
    if (sym < 1) return;
    const KD::ImplIds* ids = v->tables->implIds;
    if (ids == nullptr) return;
    // Each property is looked up only when its slot holds an id; a negative slot leaves that
    // result at -1 without affecting the other.
    if (ids->slots[37] >= 0) type = MIRTSymTab::IntPropVal(ctx, v->graphProp, sym, ids->slots[37]);
    if (ids->slots[38] >= 0) subType = MIRTSymTab::IntPropVal(ctx, v->graphProp, sym, ids->slots[38]);
}

// One token per UTF-8 character of tok (its type and sub-type, value 0; "\/" after a
// letter-with-vowel or digit grapheme), each followed by the pause: -1 a "," (sub-type of the
// character with charComma, else -1), -2 a FINISH, above 0 a SIL command of that many ms.
void SpellToken(InstanceContext* ctx, MemKind memKind, const SimpleTokenRec& tok, int32_t pause, bool charComma,
                ItemList& out) {
    // A view into tok, read until the loop ends; the caller may dispose of the token only after
    // this returns.
    const std::string_view text = TokenText(tok);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = CharEnd(text, at);
        const std::string_view character = text.substr(at, end - at);
        at = end;
        int32_t type = -1;
        int32_t subType = -1;
        GraphemeClass(ctx, character, type, subType);
        std::string spelt(character);
        if (type == 1 || type == 3) spelt += "\\/";
        auto add = [&](Item* item) {
            // Working-memory items are expression results and count against the budget; items in
            // dynamic memory are final output and are appended uncounted.
            if (memKind == MemKind::working) {
                AddResult(ctx, out, item);
            } else {
                Append(out, item);
            }
        };
        add(NewToken(ctx, memKind, tok.type, tok.subType, spelt, 0));
        if (pause == -1) {
            add(NewToken(ctx, memKind, SimpleTokenType::STCHAR, charComma ? subType : -1, ",", 0));
        } else if (pause == -2) {
            add(NewPlain(ctx, memKind, ItemKind::FINISH));
        } else if (pause > 0) {
            // AddCommandItem appends without asking the budget, so the command is built in a list
            // of its own and then goes through add like the other items.
            ItemList sil;
            AddCommandItem(ctx, memKind, sil, CommandKind::SIL, pause);
            add(sil.head);
        }
    }
}

// The output node at index i; nullptr outside the array.
const KD::PreprocOutNode* Node(const KD::PreprocKnowledge& k, int32_t i) {
    // Index 0 counts as no node, which is how a chain ends and how a missing argument is
    // recognised.
    return i > 0 && i < k.counts[KD::kPreprocOutNodes] && k.outNodes != nullptr ? &k.outNodes[i] : nullptr;
}

// The first argument node of x.
int32_t ArgOf(const KD::PreprocOutNode& x) { return x.value & 0xFFFF; }

// The first binding of the variable wins, so one placed earlier in the list hides a later one. An
// unbound variable gives nullptr.
const Binding* FindBinding(const Binding* b, int32_t var) {
    while (b != nullptr && b->var != var) b = b->next;
    return b;
}

// Walks an expression tree: Chain visits sibling nodes, One produces the items of a single node,
// and Eval starts a deeper evaluator for arguments. It only borrows the network and the bindings.
// Results are collected in lists, while Text and Number reduce an argument to a plain value for
// commands.
struct Evaluator {
    InstanceContext* ctx;
    const KD::PreprocKnowledge& k;
    const Binding* bindings;
    int32_t depth;

    // The chain of nodes from first, each node once at most as many times as there are nodes.
    void Chain(int32_t first, ItemList& list) const {
        if (depth >= kEvalDepth) {
            MIRTOS::TraceMsg(ctx, "*** preproc output nested too deep\n");
            return;
        }
        const int32_t limit = k.counts[KD::kPreprocOutNodes];
        int32_t n = 0;
        // Counting nodes stops the walk when next links form a loop; without the limit only the
        // budget would end it.
        for (const KD::PreprocOutNode* x = Node(k, first); x != nullptr && n < limit; x = Node(k, x->next), ++n) {
            // Visiting a node costs one unit in addition to the items it adds, so expressions that
            // produce nothing also use up the budget.
            if (!Spend(ctx)) return;
            One(static_cast<int32_t>(x - k.outNodes), list);
        }
    }
    // The chain from first, one level deeper.
    ItemList Eval(int32_t first) const {
        ItemList list;
        Evaluator{ctx, k, bindings, depth + 1}.Chain(first, list);
        return list;
    }
    // The chain after node i.
    ItemList EvalAfter(int32_t i) const {
        // Skips node i itself: used where the first argument is a count and the text to work on
        // follows it.
        const KD::PreprocOutNode* a = Node(k, i);
        return a != nullptr ? Eval(a->next) : ItemList{};
    }
    // Reads the value whatever the node's kind; a missing node counts as 0.
    int32_t IntOf(int32_t i) const {
        const KD::PreprocOutNode* a = Node(k, i);
        return a != nullptr ? a->value : 0;
    }

    // The index must be valid, as nothing is checked here; Chain and OneChecked go through Node
    // first.
    void One(int32_t i, ItemList& list) const {
        const KD::PreprocOutNode& x = k.outNodes[i];
        const int32_t a = ArgOf(x);
        switch (x.kind) {
            case kString:
                AddResult(ctx, list, NewToken(ctx, MemKind::working, SimpleTokenType::UNDEF, -1,
                                              PoolString(k, x.value), 0));
                break;
            case kVariable:
                if (const Binding* b = FindBinding(bindings, x.value)) {
                    // The bound items are copied rather than moved, because the same variable may
                    // occur several times in an expression.
                    for (const Item* item = b->items.head; item != nullptr; item = item->next) {
                        AddResult(ctx, list, WorkCopy(ctx, item));
                    }
                }
                break;
            // Picks the n-th result, counted from 1: with n = 2 and results A, B, C it gives B. An
            // n below 1 or beyond the end, or an item that is no token, gives nothing.
            case kItem: {
                const int32_t n = IntOf(a);
                ItemList r = EvalAfter(a);
                const Item* item = r.head;
                for (int32_t j = 1; j < n && item != nullptr; ++j) item = item->next;
                if (n >= 1 && IsToken(item)) AddResult(ctx, list, WorkCopy(ctx, item));
                break;
            }
            case kSpell: {
                const KD::PreprocOutNode* arg = Node(k, a);
                // The pause is the node after the first argument. Eval(a) walks over that node
                // too, but a number node yields no item, so the pause does not appear in the spelt
                // text.
                const KD::PreprocOutNode* pauseNode = arg != nullptr ? Node(k, arg->next) : nullptr;
                const int32_t pause = pauseNode != nullptr ? pauseNode->value : 0;
                ItemList r = Eval(a);
                while (Item* item = Pop(r)) {
                    if (IsToken(item)) {
                        SpellToken(ctx, MemKind::working, *item->data.stok, pause, true, list);
                    } else {
                        // Commands and other non-token items keep their place between the spelt
                        // tokens.
                        AddResult(ctx, list, item);
                    }
                }
                break;
            }
            // Converts only the first result: "XIV" gives a token with text "14" and value 14.
            // Text that is no Roman numeral gives a token with empty text and value 0, not the
            // original text.
            case kRomanToCard: {
                ItemList r = Eval(a);
                if (!IsToken(r.head)) break;
                const SimpleTokenRec& t = *r.head->data.stok;
                int32_t value = 0;
                const bool roman = IsRomanNumeral(ctx, TokenText(t), value);
                AddResult(ctx, list, NewToken(ctx, MemKind::working, t.type, t.subType,
                                              roman ? std::to_string(value) : std::string(), roman ? value : 0));
                break;
            }
            // Yields no item. Numbers are read by the node that owns them, through IntOf, Number
            // or Text, and may therefore stand in an evaluated chain.
            case kNumber:
                break;
            case kLeft:
            case kRight: {
                const int32_t n = std::max(IntOf(a), 0);
                ItemList r = EvalAfter(a);
                if (!IsToken(r.head)) break;
                const std::string_view text = TokenText(*r.head->data.stok);
                // Holds the start of each character plus the end of the text, so counts refer to
                // characters, not bytes. For "naïve" this is 0, 1, 2, 4, 5, 6; with n = 2, left
                // takes bytes 0 to 2, "na", and right starts at starts[3] = 4, "ve".
                std::vector<std::size_t> starts;
                for (std::size_t at = 0; at < text.size(); at = CharEnd(text, at)) starts.push_back(at);
                starts.push_back(text.size());
                const std::size_t chars = starts.size() - 1;
                // A count beyond the length keeps the whole text; a negative one was raised to 0
                // above and gives an empty text.
                const std::size_t keep = std::min<std::size_t>(chars, static_cast<std::size_t>(n));
                const std::size_t from = x.kind == kLeft ? 0 : starts[chars - keep];
                const std::size_t to = x.kind == kLeft ? starts[keep] : text.size();
                Item* copy = WorkCopy(ctx, r.head);
                // The text still views the record of r.head, so the new text goes into the copy.
                BoundedText(copy->data.stok->text).Assign(text.substr(from, to - from));
                AddResult(ctx, list, copy);
                break;
            }
            case kRlz: {
                ItemList r = Eval(a);
                if (!IsToken(r.head)) break;
                const std::string_view text = TokenText(*r.head->data.stok);
                // Text made up of zeros gives npos, which min turns into the text length: "007"
                // becomes "7", but "000" becomes empty.
                const std::size_t from = std::min(text.find_first_not_of('0'), text.size());
                Item* copy = WorkCopy(ctx, r.head);
                BoundedText(copy->data.stok->text).Assign(text.substr(from));
                AddResult(ctx, list, copy);
                break;
            }
            case kConcat:
                Concat(a, list);
                break;
            default:
                if (x.kind >= kIgnore && x.kind <= kMark) {
                    EvalCommandExpr(ctx, k, i, bindings, list);
                } else {
                    MIRTOS::TraceMsg(ctx, "*** unkown command\n");
                }
                break;
        }
    }

    // The texts of the tokens joined; a SIL item, SIL command or FINISH ends a joined token and follows it.
    void Concat(int32_t a, ItemList& list) const {
        ItemList r = Eval(a);
        std::string joined;
        // Adds a token even when nothing was joined: A, SIL, B gives "A", SIL, "B", while a SIL
        // alone comes out between two empty tokens.
        auto flush = [&] {
            AddResult(ctx, list, NewToken(ctx, MemKind::working, SimpleTokenType::UNDEF, -1, joined, 0));
            joined.clear();
        };
        while (Item* item = Pop(r)) {
            if (IsToken(item)) {
                // Cutting after each join keeps the text within the size of a token, at a
                // character boundary.
                joined = std::string(CutText(joined + std::string(TokenText(*item->data.stok)),
                                             MIRTData::kTokenTextLen));
            } else if (item->kind == ItemKind::SIL || item->kind == ItemKind::FINISH ||
                       IsFirstCommand(item, CommandKind::SIL)) {
                flush();
                AddResult(ctx, list, item);
            }
        }
        flush();
    }

    // The text an argument gives: a literal (none when stored without text), the joined
    // tokens bound to a variable (empty when unbound), a number, or the first item of
    // another expression (none when it is no token).
    bool Text(int32_t a, std::string& text) const {
        const KD::PreprocOutNode* x = Node(k, a);
        if (x == nullptr) return false;
        switch (x->kind) {
            case kString:
                // Offset 0 stands for a literal without text and is told apart from an empty text,
                // so the caller adds no command for it.
                if (x->value == 0) return false;
                text = PoolString(k, x->value);
                return true;
            case kVariable:
                text.clear();
                if (const Binding* b = FindBinding(bindings, x->value)) {
                    for (const Item* item = b->items.head; item != nullptr; item = item->next) {
                        // Tokens are joined without a separator; bound items that are no tokens
                        // are skipped.
                        if (IsToken(item)) text += TokenText(*item->data.stok);
                    }
                }
                text = std::string(CutText(text, MIRTData::kCmdStrLen));
                return true;
            case kNumber:
                text = std::to_string(x->value);
                return true;
            default: {
                ItemList r;
                // Evaluates this one node and not its chain, because the nodes after it are
                // further arguments of the same command.
                Evaluator{ctx, k, bindings, depth + 1}.OneChecked(a, r);
                if (!IsToken(r.head)) return false;
                text = TokenText(*r.head->data.stok);
                return true;
            }
        }
    }
    // The number an argument gives; FALSE for an unbound variable or an expression without a token.
    bool Number(int32_t a, int32_t& n) const {
        const KD::PreprocOutNode* x = Node(k, a);
        if (x == nullptr) return false;
        if (x->kind == kNumber) {
            n = x->value;
            return true;
        }
        if (x->kind == kVariable) {
            // Only the first bound token is converted, unlike Text, which joins them all: a
            // variable holding "1" and "2" gives 1 here and "12" there.
            const Binding* b = FindBinding(bindings, x->value);
            if (b == nullptr || !IsToken(b->items.head)) return false;
            n = MIRTOS::StrToInt(ctx, TokenText(*b->items.head->data.stok));
            return true;
        }
        std::string text;
        if (!Text(a, text)) return false;
        n = MIRTOS::StrToInt(ctx, text);
        return true;
    }
    void OneChecked(int32_t i, ItemList& list) const {
        // Applies to a single node the checks Chain makes: depth, a valid index and one unit of
        // budget.
        if (depth < kEvalDepth && Node(k, i) != nullptr && Spend(ctx)) One(i, list);
    }
};

// A pitch, speed or volume value as the markup tags clamp it: a relative factor (negative,
// per mille) to 500 .. 2000, an absolute one to the kind's range.
int32_t ClampLevel(InstanceContext* ctx, CommandKind kind, int32_t value) {
    struct Range {
        int32_t min, max;
        std::string_view relative, absolute;
    };
    const Range r = kind == CommandKind::PITCH   ? Range{50, 200, "relative pitch factor", "pitch"}
                    : kind == CommandKind::SPEED ? Range{20, 500, "relative speed factor", "speed"}
                                                 : Range{0, 20000, "relative volume factor", "volume"};
    if (value < 0) {
        // Negating the smallest int32_t would overflow, so the largest value takes its place and
        // the range check then brings it down. A factor of -3000 is checked as 3000, limited to
        // 2000 and returned as -2000.
        int32_t factor = value == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -value;
        MIRTData::CheckIntRange(ctx, factor, 500, 2000, r.relative);
        return -factor;
    }
    MIRTData::CheckIntRange(ctx, value, r.min, r.max, r.absolute);
    return value;
}

void AddWork(InstanceContext* ctx, ItemList& list, ItemKind kind) {
    AddResult(ctx, list, NewPlain(ctx, MemKind::working, kind));
}

// Builds the command in a list of its own so that AddResult can refuse it when the budget is
// spent.
void AddWorkCommand(InstanceContext* ctx, ItemList& list, CommandKind kind, int32_t val1 = 0,
                    std::string_view str = {}) {
    ItemList one;
    AddCommandItem(ctx, MemKind::working, one, kind, val1, 0, 0, str);
    AddResult(ctx, list, one.head);
}

void PlayRule(InstanceContext* ctx, const Evaluator& ev, int32_t a, bool useSig, ItemList& list) {
    const KD::PreprocKnowledge& k = ev.k;
    std::string file;
    const bool named = ev.Text(a, file) && !file.empty();
    // -1 and empty texts remain for arguments that are absent or of another kind.
    int32_t f0[2] = {-1, -1};
    std::string_view xfade[2];
    const KD::PreprocOutNode* n = Node(k, a);
    // Reads up to four nodes after the file name by position: the first two fill f0 if they are
    // numbers, the next two xfade if they are strings. An argument of the wrong kind still takes
    // up its position, so later ones do not shift.
    for (int32_t i = 0; i < 4 && n != nullptr; ++i) {
        n = Node(k, n->next);
        if (n == nullptr) break;
        if (i < 2 && n->kind == kNumber) f0[i] = n->value;
        if (i >= 2 && n->kind == kString) xfade[i - 2] = PoolString(k, n->value);
    }
    if (named) {
        ItemList one;
        AddCommandItem(ctx, MemKind::working, one, CommandKind::PLAY, PlayFileLevel(ctx, file), f0[0], f0[1], file,
                       xfade[0], xfade[1]);
        AddResult(ctx, list, one.head);
    }
    // Added even when no file is named. The matching end command comes from a node of the same
    // kind without an argument.
    AddWorkCommand(ctx, list, useSig ? CommandKind::IGNSIGSTART : CommandKind::IGNORESTART);
}

}  // namespace

// Looks only at the first command of the item; a command of that kind further down its list is not
// found.
bool IsFirstCommand(const Item* item, CommandKind kind) {
    return item != nullptr && item->kind == ItemKind::CMD && item->data.commands != nullptr &&
           item->data.commands->kind == kind;
}

// Appends without charging the budget, so expression code calls it on a temporary list and passes
// the item to AddResult.
void AddCommandItem(InstanceContext* ctx, MemKind memKind, ItemList& list, CommandKind kind, int32_t val1,
                    int32_t val2, int32_t val3, std::string_view str, std::string_view str2, std::string_view str3) {
    CommandRec* cmd = nullptr;
    MIRTData::NewCommandRec(ctx, memKind, cmd);
    cmd->kind = kind;
    cmd->val1 = val1;
    cmd->val2 = val2;
    cmd->val3 = val3;
    BoundedText(cmd->str).Assign(str);
    BoundedText(cmd->str2).Assign(str2);
    BoundedText(cmd->str3).Assign(str3);
    Item* item = NewPlain(ctx, memKind, ItemKind::CMD);
    item->data.commands = cmd;
    Append(list, item);
}

void AddFinishItem(InstanceContext* ctx, MemKind memKind, ItemList& list) {
    Append(list, NewPlain(ctx, memKind, ItemKind::FINISH));
}

void AddSilItem(InstanceContext* ctx, MemKind memKind, ItemList& list, int32_t ms) {
    Item* item = NewPlain(ctx, memKind, ItemKind::SIL);
    item->data.silence = std::min(ms, kMaxSilItem);
    Append(list, item);
}

// Chooses the form by length: 1 to 10000 ms becomes a SIL command, more becomes a FINISH followed
// by a SIL item. For 25000 that is FINISH and 25000 ms; for 70000 the item is cut to 60000. Values
// below 1 add nothing.
void AddBreak(InstanceContext* ctx, ItemList& list, int32_t ms) {
    if (ms < 1) return;
    if (ms > 10000) {
        AddWork(ctx, list, ItemKind::FINISH);
        ItemList sil;
        AddSilItem(ctx, MemKind::working, sil, ms);
        AddResult(ctx, list, sil.head);
    } else {
        AddWorkCommand(ctx, list, CommandKind::SIL, ms);
    }
}

void AddWordToken(InstanceContext* ctx, ItemList& list, std::string_view text) {
    AddResult(ctx, list, NewToken(ctx, MemKind::working, SimpleTokenType::UNDEF, -1, text, 0));
}

int32_t PlayFileLevel(InstanceContext* ctx, std::string_view fileName) {
    // The level stays out of use when the lookup fails, and callers pass -1 on in the command.
    int32_t level = -1;
    return MIRTKnowl::ItemFileLevel(ctx, fileName, level) ? level : -1;
}

void EvalExpr(InstanceContext* ctx, const KD::PreprocKnowledge& k, int32_t first, const Binding* bindings,
              ItemList& list) {
    Evaluator{ctx, k, bindings, 0}.Chain(first, list);
}

// Also callable directly for a single command node. An argument that is present but gives no value
// usually means no command at all, which differs from a missing argument, where the default or the
// end command is issued.
void EvalCommandExpr(InstanceContext* ctx, const KD::PreprocKnowledge& k, int32_t x, const Binding* bindings,
                     ItemList& list) {
    const KD::PreprocOutNode* node = Node(k, x);
    if (node == nullptr) return;
    const Evaluator ev{ctx, k, bindings, 1};
    const int32_t a = ArgOf(*node);
    const bool hasArg = Node(k, a) != nullptr;
    std::string text;
    int32_t n = 0;
    switch (node->kind) {
        case kIgnore:
            // The node's value is a switch here, not an argument index: 0 starts ignoring, another
            // value ends it.
            AddWorkCommand(ctx, list, node->value == 0 ? CommandKind::IGNORESTART : CommandKind::IGNOREEND);
            break;
        case kPitch:
        case kSpeed:
        case kVolume: {
            const CommandKind kind = node->kind == kPitch   ? CommandKind::PITCH
                                     : node->kind == kSpeed ? CommandKind::SPEED
                                                            : CommandKind::VOLUME;
            if (!hasArg) {
                // Without an argument the setting goes to the absolute value 100, which lies in
                // the range of all three kinds.
                AddWorkCommand(ctx, list, kind, 100);
            } else if (ev.Number(a, n)) {
                AddWorkCommand(ctx, list, kind, ClampLevel(ctx, kind, n));
            }
            break;
        }
        case kVoice:
        case kContext:
        case kProsodyContext: {
            const CommandKind kind = node->kind == kVoice     ? CommandKind::VOICE
                                     : node->kind == kContext ? CommandKind::PREPROCCONTEXT
                                                              : CommandKind::PROSODYCONTEXT;
            const int32_t val1 = node->kind == kProsodyContext ? 0 : 1;
            if (!hasArg) {
                // Without an argument a fixed name is sent: "DEFAULT" for the preprocessing
                // context, "NONE" for the prosody context and an empty one for the voice.
                AddWorkCommand(ctx, list, kind, val1,
                               node->kind == kVoice ? "" : node->kind == kContext ? "DEFAULT" : "NONE");
            } else if (ev.Text(a, text)) {
                AddWorkCommand(ctx, list, kind, val1, text);
            }
            break;
        }
        case kMirtpa:
        case kSampa: {
            if (!hasArg) break;
            // The whole argument chain is evaluated: its first token supplies the phonetic text,
            // and a second one, if it follows directly, is added as a word token after the
            // command. val1 tells the two notations apart.
            ItemList r = ev.Eval(a);
            if (!IsToken(r.head)) break;
            AddWorkCommand(ctx, list, CommandKind::PHON, node->kind == kMirtpa ? 0 : 1, TokenText(*r.head->data.stok));
            if (IsToken(r.head->next)) AddWordToken(ctx, list, TokenText(*r.head->next->data.stok));
            break;
        }
        case kPlay:
        case kUseSig:
            if (!hasArg) {
                AddWorkCommand(ctx, list, node->kind == kPlay ? CommandKind::IGNOREEND : CommandKind::IGNSIGEND);
            } else {
                PlayRule(ctx, ev, a, node->kind == kUseSig, list);
            }
            break;
        case kGenFile:
            if (!hasArg) {
                AddWorkCommand(ctx, list, CommandKind::OUTFILEEND);
            } else if (ev.Text(a, text)) {
                // A refused name gives a warning and no OUTFILESTART, so no output file is
                // requested under it.
                if (!ModFiles::TextNameAllowed(text)) {
                    MIRTOS::Warning(ctx, MIRTErr::kFileNotOpened, "output signal file '%s' could not be opened", text);
                    break;
                }
                AddWorkCommand(ctx, list, CommandKind::OUTFILESTART, PlayFileLevel(ctx, text), text);
            }
            break;
        case kParagraph:
            AddWork(ctx, list, ItemKind::FINISH);
            // A value of 1 adds a 500 ms silence after the FINISH; with other values the paragraph
            // ends like a sentence.
            if (node->value == 1) {
                ItemList sil;
                AddSilItem(ctx, MemKind::working, sil, kParagraphPause);
                AddResult(ctx, list, sil.head);
            }
            break;
        case kSentence:
            AddWork(ctx, list, ItemKind::FINISH);
            break;
        case kBreak:
            // Without an argument that gives a number, no break is added.
            if (hasArg && ev.Number(a, n)) AddBreak(ctx, list, n);
            break;
        case kMark:
            if (!hasArg) {
                AddWorkCommand(ctx, list, CommandKind::MARKER);
            } else if (ev.Text(a, text)) {
                AddWorkCommand(ctx, list, CommandKind::MARKER, 0, text);
            }
            break;
        default:  // audioedit has no effect at run time
            MIRTOS::TraceMsg(ctx, "*** unkown command\n");
            break;
    }
}

// Takes over the item: it is either appended to the output list or disposed of here, so the caller
// must not use it afterwards.
void EmitOutputItem(InstanceContext* ctx, Item* item) {
    PreprocChannel& pc = *ModVars(ctx).rec;
    // In spelling mode only tokens other than spaces are spelt; commands, silences and spaces pass
    // through in order.
    if (pc.spellMode == 0 || !IsToken(item) || item->data.stok->type == SimpleTokenType::STSPACE) {
        if (IsFirstCommand(item, CommandKind::SPELLSTART)) {
            // val1 becomes the pause SpellToken puts after each character: -1 a comma, -2 a
            // FINISH, above 0 milliseconds. A val1 of 0 leaves spelling off.
            pc.spellMode = item->data.commands->val1;
            MIRTData::DisposeItem(ctx, item);
        } else if (IsFirstCommand(item, CommandKind::SPELLEND)) {
            pc.spellMode = 0;
            MIRTData::DisposeItem(ctx, item);
        } else {
            MIRTData::AppendItem(ctx, pc.outHead, pc.outTail, item);
        }
        return;
    }
    // Works on a copy of the list ends, which must be written back afterwards because spelling
    // moves the tail and, for an empty list, sets the head.
    ItemList out{pc.outHead, pc.outTail};
    SpellToken(ctx, MemKind::dynamic, *item->data.stok, pc.spellMode, false, out);
    pc.outHead = out.head;
    pc.outTail = out.tail;
    // Disposed of last, since SpellToken reads the text inside this item.
    MIRTData::DisposeItem(ctx, item);
}

}  // namespace mirt::MIRTPreproc
