/*
 * Answers questions about the loaded knowledge: how well a text fits an n-gram table, which
 * transitions and states follow, which categories unify, which rules apply and what a phone's
 * properties say. Unification keeps state in the instance: after InitBindings has run once,
 * UnifySeqs binds variables and notes them on a trail, ResolveSeq reads the result and
 * UndoBindings clears the bindings for the next use. The rule search and CatMatches work on the
 * same bindings. Searches for transitions and rules come as First and Next pairs that continue
 * from a cursor held by the caller.
 */
#include "lingware/MIRTKnowlQueries.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTDynArr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModUnicode.h"

namespace mirt::MIRTKnowl {
namespace {

namespace KD = MIRTKnowlDef;

Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTKnowl); }
int32_t TraceLevel(InstanceContext* ctx) { return m2_defs::SharedBlock<Shared>(ctx, ModuleId::MIRTKnowl).traceLevel; }

// --- language detection ---------------------------------------------------------------

constexpr float kNoGram = -20.0F;

// A window of the last three characters; the oldest first, NULs before the text.
using Window = std::array<char, 3>;

// The score of the last n characters of the window (up to the first NUL), or
// -20.0 when the table holds no such n-gram or its score is above 0.
float GramScore(const KD::NgramTable* table, const Window& w, int32_t n) {
    if (table == nullptr) return kNoGram;
    // The gram is the tail of the window. At a first character 'a' the window is NUL, NUL, 'a': n
    // = 1 looks up "a", while n = 2 and 3 begin with a NUL and look up the empty gram.
    std::string_view gram(w.data() + (3 - n), static_cast<std::size_t>(n));
    gram = gram.substr(0, gram.find('\0'));
    for (const KD::NgramEntry* e = table->chains[KD::NgramChain(gram)]; e != nullptr; e = e->next) {
        const std::string_view stored(e->gram, strnlen(e->gram, KD::kNgramLen));
        if (stored == gram) return e->score > 0.0F ? kNoGram : e->score;
    }
    return kNoGram;
}

float WindowLogProb(const float p[3]) {
    // Probabilities are mixed here, not their logarithms, with weights that add up to 1. Three
    // missing grams therefore give log(e^-20) = -20, and a missing trigram leaves the shorter
    // grams to decide.
    const double sum = 0.1 * std::exp(static_cast<double>(p[0])) + 0.2 * std::exp(static_cast<double>(p[1])) +
                       0.7 * std::exp(static_cast<double>(p[2]));
    return static_cast<float>(std::log(sum));
}

void TraceWindow(InstanceContext* ctx, const Window& w) {
    for (char c : w) {
        if (c != '\0') MIRTOS::Write(ctx, c);
    }
}

float TracedLogProb(InstanceContext* ctx, const KD::NgramTable* table, const Window& w) {
    float p[3];
    TraceWindow(ctx, w);
    MIRTOS::WriteLn(ctx);
    for (int32_t n = 1; n <= 3; ++n) {
        p[n - 1] = GramScore(table, w, n);
        MIRTOS::WriteStr(ctx, "   prob ");
        MIRTOS::WriteInt(ctx, n, 1);
        MIRTOS::WriteStr(ctx, " ");
        MIRTOS::WriteReal(ctx, p[n - 1], 12);
        MIRTOS::WriteLn(ctx);
    }
    const float lp = WindowLogProb(p);
    MIRTOS::WriteStr(ctx, "logprob of '");
    TraceWindow(ctx, w);
    MIRTOS::WriteStr(ctx, "': ");
    MIRTOS::WriteReal(ctx, lp, 12);
    MIRTOS::WriteLn(ctx);
    return lp;
}

// The log-probability of a window depends on the window alone, so long texts
// keep the results of recent windows (direct-mapped by the window's bytes).
class WindowCache {
public:
    static constexpr uint32_t kSlots = 4096;
    // A key uses 24 bits, so this value cannot be a window and marks a free slot.
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

    // values_ stays unset: a value is read after its key has matched, and the two are stored
    // together.
    WindowCache() { keys_.fill(kEmpty); }

    float LogProb(const KD::NgramTable* table, const Window& w) {
        // The key holds the window and not the table, so a cache must serve one table;
        // LangDetScore creates its own per call. The casts to uint8_t stop bytes from 0x80 up from
        // spreading sign bits over the key.
        const uint32_t key = static_cast<uint32_t>(static_cast<uint8_t>(w[0])) << 16 |
                             static_cast<uint32_t>(static_cast<uint8_t>(w[1])) << 8 |
                             static_cast<uint32_t>(static_cast<uint8_t>(w[2]));
        // The product wraps to 32 bits and its top 12 bits select one of the 4096 slots. Two
        // windows on one slot replace each other, which costs time but does not change a result.
        const uint32_t slot = (key * 2654435761u) >> 20;  // 12 bits
        if (keys_[slot] != key) {
            const float p[3] = {GramScore(table, w, 1), GramScore(table, w, 2), GramScore(table, w, 3)};
            keys_[slot] = key;
            values_[slot] = WindowLogProb(p);
        }
        return values_[slot];
    }

private:
    std::array<uint32_t, kSlots> keys_;
    std::array<float, kSlots> values_;
};
static_assert(WindowCache::kSlots == 1u << 12);

// Texts shorter than this are scored without the cache (filling it would cost more).
constexpr int32_t kCacheFrom = 2048;

// The working copy of the text, released to its mark when the score is done or a fatal error unwinds.
class WorkingCopy {
public:
    WorkingCopy(InstanceContext* ctx, std::size_t size) : ctx_(ctx) {
        // The mark must be taken before the allocation, or the release would leave the copy in
        // place.
        MIRTMem::GetMemState(ctx, MIRTMem::MemKind::working, mark_);
        MIRTMem::Select(ctx, MIRTMem::MemKind::working);
        MIRTMem::Allocate(ctx, data_, size);
    }
    ~WorkingCopy() {
        int32_t peak = 0;
        MIRTMem::ReleaseMark(ctx_, MIRTMem::MemKind::working, mark_, peak);
    }
    WorkingCopy(const WorkingCopy&) = delete;
    WorkingCopy& operator=(const WorkingCopy&) = delete;
    char* data() const { return data_; }

private:
    InstanceContext* ctx_;
    MIRTMem::MemState mark_;
    char* data_ = nullptr;
};

// Bytes of the UTF-8 character with this first byte, as the Unicode module steps (without its message).
int32_t CharBytes(uint8_t b) {
    if (b >= 0xC0 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF7) return 4;
    // Continuation bytes and bytes from 0xF8 up step by one, so malformed text still moves
    // forward.
    return 1;
}

// dst := src lowered as ModUnicode::ToLowerUTF8 lowers it (cut at dstCap, terminated when
// shorter); returns its length. ASCII is lowered here, every run of other characters
// there, so that long texts do not pay a code-point conversion per byte.
int32_t LowerCopy(InstanceContext* ctx, std::string_view src, char* dst, int32_t dstCap) {
    const auto n = static_cast<int32_t>(src.size());
    int32_t r = 0;
    int32_t w = 0;
    while (r < n) {
        const auto b = static_cast<uint8_t>(src[static_cast<std::size_t>(r)]);
        if (b < 0x80) {
            if (w < dstCap) dst[w++] = static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
            ++r;
            continue;
        }
        int32_t end = r;
        // The run advances by whole characters, and min stops a truncated last one at the end of
        // src: a final 0xE2 alone would step 3 bytes and is held at n.
        while (end < n && static_cast<uint8_t>(src[static_cast<std::size_t>(end)]) >= 0x80) {
            end = std::min(n, end + CharBytes(static_cast<uint8_t>(src[static_cast<std::size_t>(end)])));
        }
        bool ok = false;
        w += ModUnicode::ToLowerUTF8(ctx, src.data() + r, end - r, dst + w, dstCap - w, ok);
        r = end;
    }
    if (w < dstCap) dst[w] = '\0';
    return w;
}

// --- unification ---------------------------------------------------------------------------

[[noreturn]] void ScopeExceeded(InstanceContext* ctx) {
    // The halt unwinds past the caller's own UndoBindings, so the bindings are cleared first;
    // otherwise the next unification would start from stale ones.
    UndoBindings(ctx);
    MIRTOS::Halt(ctx, -9999, "internal error: returned variable exceeds scope");
    std::abort();  // not reached: a halt with a code unwinds
}

// A value of a sequence from lingware: constants stay, variables must lie in one side's scope.
int32_t CheckedValue(InstanceContext* ctx, int16_t v) {
    if (v >= kScopeVars) ScopeExceeded(ctx);
    return v;
}

// Follows bindings to a constant (negative) or to an unbound variable, which is bound to itself:
// with 0 bound to 1 and 1 to -4, 0 gives -4.
int32_t Deref(const Vars& vars, int32_t v) {
    // A variable bound to another is never bound back, so the chain ends; the
    // bound keeps a corrupted block from looping.
    for (int32_t steps = 0; v >= 0 && vars.bindings[v] != v && steps < kBindings; ++steps) v = vars.bindings[v];
    return v;
}

void Bind(InstanceContext* ctx, Vars& vars, int32_t var, int32_t to) {
    // A full trail halts before anything is written, as a binding without a trail entry could not
    // be undone.
    if (vars.trailCount >= kBindings) ScopeExceeded(ctx);
    vars.bindings[var] = to;
    vars.trail[vars.trailCount++] = var;
}

void CatSeqTrace(InstanceContext* ctx, const KD::LingTables* tables, std::string_view label, const CatSeq& seq) {
    Vars& vars = ModVars(ctx);
    MIRTOS::WriteStr(ctx, label);
    CatSeqToText(ctx, tables, seq, vars.printBuf, kPrintBufLen);
    MIRTOS::WriteStr(ctx, View(vars.printBuf, kPrintBufLen));
}

// The unification of UnifyCat and UnifyCat2 (second pair when sc2A is given).
void Unify(InstanceContext* ctx, const KD::LingTables* tables, const CatSeq& sc1A, const CatSeq& sc1B,
           const CatSeq* sc2A, const CatSeq* sc2B, const CatSeq& retIn, CatSeq& retOut, bool& ok) {
    // sc1A and sc2A share the unshifted variables, while sc1B and sc2B get ranges of their own.
    // Variable 0 in sc1A and in sc2A is therefore one variable, and retIn refers to the same
    // range.
    const bool trace = TraceLevel(ctx) > 2;
    if (trace) {
        CatSeqTrace(ctx, tables, "      unifying sc1A", sc1A);
        CatSeqTrace(ctx, tables, "/sc1B", sc1B);
        if (sc2A != nullptr) {
            CatSeqTrace(ctx, tables, " and sc2A", *sc2A);
            CatSeqTrace(ctx, tables, "/sc2B", *sc2B);
        }
        MIRTOS::WriteLn(ctx);
    }
    ok = UnifySeqs(ctx, sc1A, sc1B, kScopeVars) &&
         (sc2A == nullptr || UnifySeqs(ctx, *sc2A, *sc2B, 2 * kScopeVars));
    // The result must be read before the undo removes the bindings. After a failure retOut is left
    // as it was, but the undo is still needed because a failed UnifySeqs keeps the bindings made
    // so far.
    if (ok) ResolveSeq(ctx, retIn, retOut);
    UndoBindings(ctx);
    if (!trace) return;
    if (!ok) {
        MIRTOS::WriteStrLn(ctx, "      failed");
        return;
    }
    CatSeqTrace(ctx, tables, "      returning ", retIn);
    CatSeqTrace(ctx, tables, " as ", retOut);
    MIRTOS::WriteLn(ctx);
}

// TRUE when seq is empty or other unifies with it; the bindings are undone at once.
bool Matches(InstanceContext* ctx, const CatSeq& seq, const CatSeq& other) {
    // The test is one-sided: an empty seq accepts sequences of whatever length, but an empty other
    // fails against a seq with values, since UnifySeqs wants equal counts.
    if (seq.count == 0) return true;
    const bool ok = UnifySeqs(ctx, seq, other, kScopeVars);
    UndoBindings(ctx);
    return ok;
}

// --- accentuation and phrasing rules -----------------------------------------------------

// A rule's left side is its first value term: a category with features.
bool RuleApplies(InstanceContext* ctx, const KD::AccPhrRule* rule, int32_t catId, const CatSeq& catSeq) {
    const KD::ValueTerm* lhs = rule->lhsTerm;
    if (lhs == nullptr || lhs->kind != KD::kTermVariable) return false;
    // Both numbers are compared as 16-bit values, so higher bits of catId do not count.
    if (static_cast<int16_t>(lhs->value) != static_cast<int16_t>(catId)) return false;
    return Matches(ctx, CatSeqOf(lhs->feat), catSeq);
}

const KD::AccPhrRule* FindRule(InstanceContext* ctx, const KD::AccPhrRule* from, int32_t catId,
                               const CatSeq& catSeq) {
    for (const KD::AccPhrRule* r = from; r != nullptr; r = r->next) {
        if (RuleApplies(ctx, r, catId, catSeq)) return r;
    }
    return nullptr;
}

// --- phones --------------------------------------------------------------------------------

int32_t Slot(const KD::ImplIds* implIds, int32_t slot) { return implIds == nullptr ? -1 : implIds->slots[slot]; }

bool HasSlotValue1(InstanceContext* ctx, const MIRTSymTabDef::PropTable* propTable, const KD::ImplIds* implIds,
                   int32_t phone, int32_t slot) {
    return MIRTSymTab::HasIntPropValue(ctx, propTable, phone, Slot(implIds, slot), 1);
}

int16_t ClampedCount(int32_t count, int32_t available) {
    // The inner max keeps the upper bound from falling below 0, as std::clamp needs a lower bound
    // not above the upper. A count of 5 with 3 available gives 3; a negative count gives 0.
    return static_cast<int16_t>(std::clamp(count, 0, std::min(kCatSeqCap, std::max(available, 0))));
}

}  // namespace

CatSeq CatSeqOf(const MIRTSymTabDef::FeatVec* feat) {
    CatSeq seq{};
    if (feat == nullptr) return seq;
    seq.count = ClampedCount(feat->count, kCatSeqCap);
    std::copy_n(feat->values, seq.count, seq.values);
    return seq;
}

// --- language detection ------------------------------------------------------------------

float LangDetScore(InstanceContext* ctx, const KD::NgramTable* table, std::string_view text, int32_t start,
                   int32_t count) {
    // The text ends at its first NUL. The limit of INT32_MAX - 1 leaves room for the terminator,
    // so size + 1 still fits an int32_t.
    text = text.substr(0, std::min(text.find('\0'), static_cast<std::size_t>(INT32_MAX - 1)));
    // The sum starts at -20 and not at 0, so unusable input returns -20 and other scores contain
    // it as a constant.
    float score = kNoGram;
    if (start < 0 || count <= 0 || text.empty()) return score;
    // The lowered copy is written apart from the text: a lowered character may be longer.
    WorkingCopy copy(ctx, text.size() + 1);
    const int32_t len = LowerCopy(ctx, text, copy.data(), static_cast<int32_t>(text.size() + 1));
    const char* s = copy.data();
    // start and count are bytes of the lowered copy. The sum is taken in 64 bits, as a count of
    // INT32_MAX with a start above 0 would overflow.
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(len, static_cast<int64_t>(start) + count));
    const bool trace = TraceLevel(ctx) > 1;
    std::optional<WindowCache> cache;
    // The cache takes 32 KB, so it is built for long ranges. Tracing goes without it, because a
    // hit would skip the single scores that the trace prints.
    if (!trace && end - start >= kCacheFrom) cache.emplace();
    Window w{'\0', '\0', '\0'};
    bool inMarkup = false;
    for (int32_t pos = start; pos < end && s[pos] != '\0'; ++pos) {
        const char c = s[pos];
        // Markup from '<' to '>' is skipped without touching the window, so "ab<x>c" scores a, ab
        // and abc. An unclosed '<' skips the rest of the range.
        if (inMarkup) {
            inMarkup = c != '>';
            continue;
        }
        if (c == '<') {
            inMarkup = true;
            continue;
        }
        w = {w[1], w[2], c};
        if (trace) {
            score += TracedLogProb(ctx, table, w);
        } else if (cache) {
            score += cache->LogProb(table, w);
        } else {
            const float p[3] = {GramScore(table, w, 1), GramScore(table, w, 2), GramScore(table, w, 3)};
            score += WindowLogProb(p);
        }
    }
    return score;
}

// --- word-analysis automaton and transducers -------------------------------------------------

int32_t GramStartCat(InstanceContext* ctx, const KD::NfaRecord* nfa) {
    if (nfa == nullptr) {
        MIRTOS::WriteStrLn(ctx, "*** GramStartCat: no automaton");
        return -1;
    }
    return nfa->startState;
}

namespace {

// Starts with t itself. Symbols can share a chain, so the symbol is compared at each transition.
const KD::NfaTransition* BySymbolFrom(const KD::NfaTransition* t, int16_t symbol) {
    while (t != nullptr && t->symbol != symbol) t = t->next;
    return t;
}

const KD::NfaTransition* ByStateFrom(const KD::NfaTransition* t, int16_t state) {
    while (t != nullptr && t->fromState != state) t = t->next;
    return t;
}

void SymbolResult(const KD::NfaTransition* t, int32_t& from, int32_t& to, int32_t& value) {
    from = t == nullptr ? -1 : t->fromState;
    to = t == nullptr ? -1 : t->toState;
    value = t == nullptr ? -1 : t->value;
}

void StateResult(const KD::NfaRecord* nfa, const KD::NfaTransition* t, int32_t& to, bool& isFinal,
                 int32_t& value) {
    to = t == nullptr ? -1 : t->toState;
    isFinal = t != nullptr && t->toState == nfa->finalState;
    value = t == nullptr ? -1 : t->value;
}

}  // namespace

void FirstGramEntry(InstanceContext* /*ctx*/, const KD::NfaRecord* nfa, int32_t symbol,
                    const KD::NfaTransition*& cursor, int32_t& from, int32_t& to, int32_t& value) {
    // The reader chains a transition by its 16-bit symbol; a key is looked up the same way.
    const auto key = static_cast<int16_t>(symbol);
    cursor = nfa == nullptr ? nullptr : BySymbolFrom(nfa->bySymbol[KD::ChainOf(key, KD::kGramChains)], key);
    SymbolResult(cursor, from, to, value);
}

void NextGramEntry(InstanceContext* /*ctx*/, int32_t symbol, const KD::NfaTransition*& cursor, int32_t& from,
                   int32_t& to, int32_t& value) {
    // symbol must be the one given to FirstGramEntry, as the cursor still walks that symbol's
    // chain. A cursor that has reached the end stays NIL and gives -1 for the results.
    if (cursor != nullptr) cursor = BySymbolFrom(cursor->next, static_cast<int16_t>(symbol));
    SymbolResult(cursor, from, to, value);
}

void FirstGramEntry2(InstanceContext* /*ctx*/, const KD::NfaRecord* nfa, int32_t state,
                     const KD::NfaTransition*& cursor, int32_t& to, bool& isFinal, int32_t& value) {
    const auto key = static_cast<int16_t>(state);
    cursor = nfa == nullptr ? nullptr : ByStateFrom(nfa->byState[KD::ChainOf(key, KD::kGramChains)], key);
    StateResult(nfa, cursor, to, isFinal, value);
}

void NextGramEntry2(InstanceContext* /*ctx*/, const KD::NfaRecord* nfa, int32_t state,
                    const KD::NfaTransition*& cursor, int32_t& to, bool& isFinal, int32_t& value) {
    // Without an automaton the cursor is cleared, because StateResult reads nfa for a transition
    // that is not NIL.
    if (nfa == nullptr) cursor = nullptr;
    if (cursor != nullptr) cursor = ByStateFrom(cursor->next, static_cast<int16_t>(state));
    StateResult(nfa, cursor, to, isFinal, value);
}

int32_t FstNextState(InstanceContext* ctx, const KD::FstRecord* fst, int32_t state, const KD::FstPair* pair) {
    if (fst == nullptr || pair == nullptr) {
        MIRTOS::WriteStrLn(ctx, "*** FstNextState: no transducer or pair");
        return 0;
    }
    // States count from 1 and pair classes from 1 to nrPairClasses: a row of the table each.
    const int64_t index = (static_cast<int64_t>(state) - 1) * fst->nrPairClasses + pair->pairClass - 1;
    // With 10 pair classes, state 3 and class 4 give entry (3 - 1) * 10 + 4 - 1 = 23. The class
    // needs its own test: class 11 of state 3 would give 30, which belongs to state 4.
    if (state < 1 || pair->pairClass < 1 || pair->pairClass > fst->nrPairClasses || index < 0 ||
        index >= MIRTDynArr::Length(ctx, fst->transitions)) {
        MIRTOS::WriteMsg(ctx, "*** FstNextState: state %i, pair class %i outside the table\n", {}, {}, {}, state,
                         pair->pairClass);
        return 0;
    }
    return MIRTDynArr::GetShort(ctx, fst->transitions, static_cast<int32_t>(index));
}

// --- categories --------------------------------------------------------------------------------

void GetTerminalCats(InstanceContext* ctx, const KD::LingTables* tables, int32_t sym, int32_t& first, CatSeq& seq) {
    first = sym;
    seq = CatSeq{};
    if (tables == nullptr || tables->catSeq1 == nullptr || tables->catSeq2 == nullptr || sym < 0 ||
        sym >= MIRTDynArr::Length(ctx, tables->catSeq1)) {
        return;
    }
    // catSeq1 gives the place of the symbol's record in catSeq2. With i = 4, entry 4 is the
    // category, entry 5 the count, and the values start at 6. Without a usable record the symbol
    // stays its own category, with no features.
    const int32_t i = MIRTDynArr::GetInt(ctx, tables->catSeq1, sym);
    const int32_t length = MIRTDynArr::Length(ctx, tables->catSeq2);
    if (i <= 0 || i > length - 2) return;
    first = MIRTDynArr::GetShort(ctx, tables->catSeq2, i);
    // Only the values the array holds are taken.
    seq.count = ClampedCount(MIRTDynArr::GetShort(ctx, tables->catSeq2, i + 1), length - (i + 2));
    for (int32_t k = 0; k < seq.count; ++k) seq.values[k] = MIRTDynArr::GetShort(ctx, tables->catSeq2, i + 2 + k);
}

void InitBindings(InstanceContext* ctx) {
    Vars& vars = ModVars(ctx);
    // A variable bound to itself is unbound. UndoBindings returns to this state but does not
    // create it, so this must run before the first unification.
    for (int32_t v = 0; v < kBindings; ++v) vars.bindings[v] = v;
    vars.trailCount = 0;
}

void UndoBindings(InstanceContext* ctx) {
    Vars& vars = ModVars(ctx);
    // Resetting just the variables on the trail keeps the cost at the number of bindings made. The
    // order does not matter, as each variable goes back to itself.
    for (int32_t i = 0; i < vars.trailCount; ++i) vars.bindings[vars.trail[i]] = vars.trail[i];
    vars.trailCount = 0;
}

bool UnifySeqs(InstanceContext* ctx, const CatSeq& a, const CatSeq& b, int32_t offset) {
    // On FALSE the bindings made so far remain, and on TRUE they are kept for ResolveSeq; in both
    // cases the caller has to call UndoBindings.
    if (a.count != b.count) return false;
    Vars& vars = ModVars(ctx);
    const int32_t n = std::clamp<int32_t>(a.count, 0, kCatSeqCap);
    for (int32_t k = 0; k < n; ++k) {
        // Reading through the bindings makes repeated variables agree: {0, 0} against {-3, -5}
        // binds 0 to -3, then meets -3 and -5 and fails.
        const int32_t x = Deref(vars, CheckedValue(ctx, a.values[k]));
        int32_t yRaw = CheckedValue(ctx, b.values[k]);
        // Constants keep their value; the variables of b move to their own range, so that variable
        // 0 of b is not variable 0 of a.
        if (yRaw >= 0) yRaw += offset;
        if (yRaw >= kBindings) ScopeExceeded(ctx);
        const int32_t y = Deref(vars, yRaw);
        // Both values are ends of their chains here, so a binding cannot close a loop; binding a
        // variable to itself leaves it unbound.
        if (x >= 0) {
            Bind(ctx, vars, x, y);
        } else if (y >= 0) {
            Bind(ctx, vars, y, x);
        } else if (x != y) {
            return false;
        }
    }
    return true;
}

void ResolveSeq(InstanceContext* ctx, const CatSeq& src, CatSeq& dst) {
    const Vars& vars = ModVars(ctx);
    const CatSeq in = src;  // dst may be src
    const int32_t n = std::clamp<int32_t>(in.count, 0, kCatSeqCap);
    dst.count = static_cast<int16_t>(n);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t v = Deref(vars, CheckedValue(ctx, in.values[k]));
        // A variable that ends in another sequence's range would mean nothing to the caller, so
        // this halts instead of storing it.
        if (v >= kScopeVars) ScopeExceeded(ctx);
        dst.values[k] = static_cast<int16_t>(v);
    }
}

void UnifyCat(InstanceContext* ctx, const KD::LingTables* tables, const CatSeq& sc1A, const CatSeq& sc1B,
              const CatSeq& retIn, CatSeq& retOut, bool& ok) {
    Unify(ctx, tables, sc1A, sc1B, nullptr, nullptr, retIn, retOut, ok);
}

void UnifyCat2(InstanceContext* ctx, const KD::LingTables* tables, const CatSeq& sc1A, const CatSeq& sc1B,
               const CatSeq& sc2A, const CatSeq& sc2B, const CatSeq& retIn, CatSeq& retOut, bool& ok) {
    Unify(ctx, tables, sc1A, sc1B, &sc2A, &sc2B, retIn, retOut, ok);
}

bool CatMatches(InstanceContext* ctx, int32_t id1, const CatSeq& seq1, int32_t id2, const CatSeq& seq2) {
    return id1 == id2 && Matches(ctx, seq1, seq2);
}

// --- accentuation and phrasing rules --------------------------------------------------------------

void FirstAccPhrRule(InstanceContext* ctx, const KD::AccPhrRules* rules, int32_t catId, const CatSeq& catSeq,
                     bool& found, AccPhrCursor& cursor) {
    found = false;
    cursor.node = nullptr;  // a later NextAccPhrRule finds nothing either
    if (rules == nullptr || rules->disabled != 0) return;
    // Categories can share a chain, so FindRule tests the category as well. The cursor then keeps
    // the search key for NextAccPhrRule.
    const KD::AccPhrRule* r = FindRule(ctx, rules->rules[KD::ChainOf(catId, KD::kAccPhrChains)], catId, catSeq);
    if (r == nullptr) return;
    found = true;
    cursor = AccPhrCursor{rules, catId, catSeq, r};
}

void NextAccPhrRule(InstanceContext* ctx, bool& found, AccPhrCursor& cursor) {
    found = false;
    if (cursor.node == nullptr) return;
    // The search goes on behind the last hit, as FindRule also tests the rule it is given. After
    // the last rule the node is NIL and further calls find nothing.
    const KD::AccPhrRule* r = FindRule(ctx, cursor.node->next, cursor.catId, cursor.catSeq);
    cursor.node = r;
    found = r != nullptr;
}

// --- phones ----------------------------------------------------------------------------------------

void GetMappedPhone(InstanceContext* ctx, const KD::ImplIds* implIds, const MIRTSymTabDef::PropTable* propTable,
                    int32_t phone, int32_t& mapped, int32_t& value) {
    mapped = MIRTSymTab::IntPropVal(ctx, propTable, phone, Slot(implIds, 43));
    value = MIRTSymTab::IntPropVal(ctx, propTable, phone, Slot(implIds, 44));
    // The two values count as a pair: if one is out of range, both are replaced and the phone maps
    // to itself with value 0.
    if (mapped < 1 || value < 0) {
        mapped = phone;
        value = 0;
    }
}

// The numbers in the names of these tests are slots of implIds; the slot gives the property to
// look up, and the test is for its value 1.
bool TestPhoneProp59(InstanceContext* ctx, const MIRTSymTabDef::PropTable* propTable, const KD::ImplIds* implIds,
                     int32_t phone) {
    return HasSlotValue1(ctx, propTable, implIds, phone, 59);
}

bool TestPhoneProp78(InstanceContext* ctx, const MIRTSymTabDef::PropTable* propTable, const KD::ImplIds* implIds,
                     int32_t phone) {
    return HasSlotValue1(ctx, propTable, implIds, phone, 78);
}

bool TestPhoneProp80(InstanceContext* ctx, const MIRTSymTabDef::PropTable* propTable, const KD::ImplIds* implIds,
                     int32_t phone) {
    return HasSlotValue1(ctx, propTable, implIds, phone, 80);
}

bool TestPhoneProp82(InstanceContext* ctx, const MIRTSymTabDef::PropTable* propTable, const KD::ImplIds* implIds,
                     int32_t phone) {
    return HasSlotValue1(ctx, propTable, implIds, phone, 82);
}

bool TestPhoneProp78or79(InstanceContext* ctx, const MIRTSymTabDef::PropTable* propTable,
                         const KD::ImplIds* implIds, int32_t phone) {
    return HasSlotValue1(ctx, propTable, implIds, phone, 78) || HasSlotValue1(ctx, propTable, implIds, phone, 79);
}

// Maps 1, 2, 3, 4 to 4, 3, 2, 1, so applying it twice gives the rank back. Other values give 0.
int32_t InvertRank4(int32_t n) { return n >= 1 && n <= 4 ? 5 - n : 0; }

}  // namespace mirt::MIRTKnowl
