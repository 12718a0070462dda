/*
 * Runs a finite-state transducer over a list of phones and boundaries by following its paths side
 * by side, with one element for each state reached at a position. Transduce and TransduceIPA share
 * one course: Prepare takes over the tables and counts the states, InitLattice sets up the start
 * element, and TreatInputSymbol is fed the start symbol, the symbols of the list and the end
 * symbol. BuildOutput or BuildIPAOutput then walks the predecessor links back from the accepting
 * element. All of it works on the module's Vars, so the order matters: InitLattice sizes its lists
 * by the state count that Prepare sets.
 */
#include "linguistic/MIRTTrans.h"

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTTransVars.h"
#include "runtime/MIRTDynArr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTTrans {

namespace KD = MIRTKnowlDef;
using MIRTData::BoundaryType;
using MIRTData::CommandRec;
using MIRTData::PhoneEle;
using MIRTMem::MemKind;

std::string SymName(InstanceContext* ctx, const Vars& v, int32_t sym) {
    char name[MIRTKnowl::kSymBufLen] = {};
    MIRTSymTab::SymString(ctx, v.symbols, sym, name, MIRTKnowl::kSymBufLen);
    return std::string(View(name, MIRTKnowl::kSymBufLen));
}

// A phone whose commands give a negative input language. Boundaries and a null element, as found
// on moves without input, do not count.
bool IsForeignPhone(InstanceContext* ctx, const PhoneEle* e) {
    return e != nullptr && e->isBoundary == 0 && MIRTData::GetInputLanguage(ctx, e->commands) < 0;
}

namespace {

MIRTData::TraceKnowledge TraceTables(const Vars& v) {
    MIRTData::TraceKnowledge k;
    k.phones = v.symbols;
    return k;
}

// Trace form of an element: position 3 and state 12 give "3/12".
std::string PosState(const PosStateEle* e) {
    return std::to_string(e->position) + "/" + std::to_string(e->state);
}

// The next state of pair from state; 0 for none. Pair classes and next states read
// from the lingware are checked against the table.
int32_t NextState(InstanceContext* ctx, const Vars& v, int32_t state, const KD::FstPair* pair) {
    if (pair->pairClass < 1 || pair->pairClass > v.fst->nrPairClasses) {
        MIRTOS::WriteMsg(ctx, "*** transducer pair class %d outside the table\n", {}, {}, {}, pair->pairClass);
        return 0;
    }
    const int32_t next = MIRTKnowl::FstNextState(ctx, v.fst, state, pair);
    // The lists are indexed by state and have v.states + 1 entries, so v.states is the last index
    // that fits. A result of 0 or less goes back as it is, and the callers take it as no
    // transition.
    if (next > v.states) {
        MIRTOS::WriteMsg(ctx, "*** transducer state %d outside the table\n", {}, {}, {}, next);
        return 0;
    }
    return next;
}

// Starts a new lattice with one element, state 1 at position 0. The old free list is dropped
// rather than reused, because its elements lie in working memory that the caller may have released
// since the last run.
void InitLattice(InstanceContext* ctx, Vars& v) {
    v.position = 0;
    v.freeList = nullptr;
    // One entry per state, with index 0 left unused: 50 states need 51 entries. Without states the
    // size is 2, so that the start element still has its entry at index 1.
    const auto size = static_cast<std::size_t>(v.states < 1 ? 2 : v.states + 1);
    for (PosList* l : {&v.current, &v.nextList}) {
        l->head = l->tail = nullptr;
        // At an unchanged size only the entries named in filled are reset, which costs as much as
        // the states left over from the last run and not the whole table. This relies on each
        // stored entry being noted in filled.
        if (l->byState.size() == size) {
            for (const int32_t state : l->filled) l->byState[static_cast<std::size_t>(state)] = nullptr;
        } else {
            l->byState.assign(size, nullptr);
        }
        l->filled.clear();
    }
    // The start element has neither pair nor predecessor; the back-trace stops at the missing
    // pair.
    auto* start = MIRTMem::NewRecord<PosStateEle>(ctx, MemKind::working);
    *start = PosStateEle{nullptr, 0, 1, 1, 0, nullptr, nullptr, nullptr, nullptr};
    v.current.head = v.current.tail = start;
    v.current.byState[1] = start;
    v.current.filled.push_back(1);
}

// Enters a state into list, reached from pred over pair. The first arrival at a state wins and
// later ones are only counted: if states 3 and 5 both lead to state 7, the element of 7 keeps 3 as
// its predecessor and has 2 arrivals. The state must be from 1 to v.states and pred must not be
// null.
void AddPosState(InstanceContext* ctx, Vars& v, PosList& list, int32_t position, int32_t state,
                 const KD::FstPair* pair, const PhoneEle* input, const CommandRec* commands, PosStateEle* pred) {
    // A reference into the table, so that the assignment to slot below registers the new element.
    PosStateEle*& slot = list.byState[static_cast<std::size_t>(state)];
    if (slot != nullptr) {
        ++slot->arrivals;
        if (v.traceLevel > 1) MIRTOS::WriteStrLn(ctx, "added transition to pos/state element " + PosState(slot));
        return;
    }
    PosStateEle* e = v.freeList;
    if (e != nullptr) {
        v.freeList = e->next;
    } else {
        e = MIRTMem::NewRecord<PosStateEle>(ctx, MemKind::working);
    }
    *e = PosStateEle{nullptr, position, state, 1, 0, pred, pair, input, commands};
    if (list.head == nullptr) {
        list.head = e;
    } else {
        list.tail->next = e;
    }
    // New elements go to the end, so the loop in TreatInputSymbol also reaches those added to the
    // list it is walking.
    list.tail = e;
    slot = e;
    list.filled.push_back(state);
    // Counts the elements that hang on pred. PruneLattice takes a path for dead once this is 0.
    ++pred->successors;
    if (v.traceLevel > 1) MIRTOS::WriteStrLn(ctx, "inserted pos/state element " + PosState(e));
}

// Puts an element on the free list by overwriting its next link, so a caller that walks a list
// must read the link first.
void Release(Vars& v, PosStateEle* e) {
    e->next = v.freeList;
    v.freeList = e;
}

// Releases the paths that died at the current position and empties the current list.
void PruneLattice(Vars& v) {
    for (PosStateEle* e = v.current.head; e != nullptr; e = e->next) {
        PosStateEle* dead = e;
        // Climbs from an element without successors towards the start as long as each removal
        // leaves the predecessor without successors too. If the predecessor had 2 successors, it
        // keeps 1 and the climb stops there. Cutting the link to the predecessor keeps the same
        // loss from being counted twice.
        while (dead->successors == 0 && dead->predecessor != nullptr) {
            PosStateEle* pred = dead->predecessor;
            --pred->successors;
            dead->predecessor = nullptr;
            // Elements of the current position are still chained in the list being walked, so they
            // are left to the second loop.
            if (dead->position < v.position) Release(v, dead);
            dead = pred;
        }
    }
    // Elements with successors are not released: they leave the list but stay reachable through
    // the predecessor links of later elements. The table entries are cleared for all, since this
    // list becomes the next one after the swap.
    for (PosStateEle* e = v.current.head; e != nullptr;) {
        PosStateEle* rest = e->next;
        v.current.byState[static_cast<std::size_t>(e->state)] = nullptr;
        if (e->successors == 0) Release(v, e);
        e = rest;
    }
    v.current.head = v.current.tail = nullptr;
    v.current.filled.clear();
}

void TracePair(InstanceContext* ctx, const Vars& v, const PosStateEle* e, const KD::FstPair* pair) {
    MIRTOS::WriteStr(ctx, "trying pos/state " + PosState(e) + " and pair ");
    MIRTKnowl::WriteFstPair(ctx, v.symbols, pair, 2);
    MIRTOS::WriteLn(ctx);
}

// Consumes one input symbol: every element of the current list (those its epsilon
// moves add included) moves over the pairs of the symbol into the next list.
void TreatInputSymbol(InstanceContext* ctx, Vars& v, int32_t symbol, const PhoneEle* input,
                      const CommandRec* commands) {
    if (v.traceLevel > 1) MIRTOS::WriteStrLn(ctx, "--- treating input symbol " + SymName(ctx, v, symbol));
    // A negative symbol has no pair list.
    const KD::FstPair* pairs = symbol >= 0 ? v.fst->pairLists[symbol % KD::kFstPairLists] : nullptr;
    for (PosStateEle* e = v.current.head; e != nullptr; e = e->next) {
        // Pairs with input 0 consume nothing: they add states to the current list at the same
        // position, and the outer loop comes to them later. It ends because a state is entered
        // only once per position.
        for (const KD::FstPair* p = v.fst->pairLists[0]; p != nullptr; p = p->next) {
            if (p->input != 0) continue;
            if (v.traceLevel > 1) TracePair(ctx, v, e, p);
            const int32_t next = NextState(ctx, v, e->state, p);
            if (next > 0) AddPosState(ctx, v, v.current, v.position, next, p, nullptr, nullptr, e);
        }
        // Without pairs nothing enters the next list. The lattice is then empty after this symbol,
        // and the transduction ends without an accepting element.
        if (pairs == nullptr) {
            MIRTOS::WriteStrLn(ctx, "*** no pair found with input symbol '" + SymName(ctx, v, symbol) + "'");
            continue;
        }
        for (const KD::FstPair* p = pairs; p != nullptr; p = p->next) {
            if (p->input != symbol) continue;
            if (v.traceLevel > 1) TracePair(ctx, v, e, p);
            const int32_t next = NextState(ctx, v, e->state, p);
            if (next > 0) AddPosState(ctx, v, v.nextList, v.position + 1, next, p, input, commands, e);
        }
    }
    // Pruning compares positions with v.position, so it must come before the step to the next one.
    // The swap makes the next list current and hands on the emptied list to be filled.
    PruneLattice(v);
    std::swap(v.current, v.nextList);
    ++v.position;
}

// Takes the call's tables and transducer into the working state; FALSE when either is missing.
bool Prepare(InstanceContext* ctx, Vars& v, const KD::LingTables* tables, const KD::FstRecord* fst,
             const KD::SymTable* symbols) {
    v.tables = tables;
    v.ids = tables != nullptr ? tables->implIds : nullptr;
    v.fst = fst;
    v.symbols = symbols;
    v.traceLevel = MIRTData::Switches(ctx).traceLevel;
    // The symbol table and trace level are set above this test because the failure path still
    // writes the input.
    if (v.ids == nullptr || fst == nullptr) return false;
    // The transitions form a table of states by pair classes: 1200 entries with 40 classes make 30
    // states. No classes means no states and avoids a division by 0.
    const int32_t length = MIRTDynArr::Length(ctx, fst->transitions);
    v.states = fst->nrPairClasses > 0 ? length / fst->nrPairClasses : 0;
    return true;
}

void WriteSymbolList(InstanceContext* ctx, const Vars& v, const PhoneEle* list) {
    constexpr std::size_t kNameCut = 50;
    for (const PhoneEle* e = list; e != nullptr; e = e->next) {
        MIRTOS::WriteStr(ctx, SymName(ctx, v, e->symbol).substr(0, kNameCut));
    }
}

// The result of a failed transduction: a copy of the input, after the message and the
// input (names: its symbol names, else the phone list).
void Untransduced(InstanceContext* ctx, const PhoneEle* list, PhoneEle*& head, PhoneEle*& tail, bool names) {
    MIRTOS::WriteStrLn(ctx, "***** no transduction found for input ");
    const Vars& v = ModVars(ctx);
    if (names) {
        WriteSymbolList(ctx, v, list);
    } else {
        MIRTData::WritePhoneList(ctx, TraceTables(v), list);
    }
    MIRTOS::WriteLn(ctx);
    // head goes in as the input list and comes back as its working copy, so the caller's list
    // stays as it was.
    head = const_cast<PhoneEle*>(list);
    MIRTData::CopyPhoneList(ctx, MemKind::working, head);
    tail = MIRTData::LastListElement(ctx, head);
}

// Appends working copies of list to (head, tail).
void CarryCommands(InstanceContext* ctx, CommandRec*& head, CommandRec*& tail, const CommandRec* list) {
    if (list != nullptr) MIRTData::CopyCommandList(ctx, list, MemKind::working, head, tail);
}

// The commands fed with an element's own symbol: those carried from elements that fed
// nothing, then its own.
const CommandRec* FedCommands(InstanceContext* ctx, CommandRec*& carried, CommandRec*& carriedTail,
                              const PhoneEle* e) {
    // With nothing carried the element's own list is passed on without a copy. Otherwise copies of
    // its commands are put behind the carried ones, and the carrier is emptied so that they are
    // fed once: c1 carried and c2 on the element give c1, c2.
    if (carried == nullptr) return e->commands;
    CarryCommands(ctx, carried, carriedTail, e->commands);
    const CommandRec* fed = carried;
    carried = carriedTail = nullptr;
    return fed;
}

// TRUE for a boundary that feeds a symbol of its own: a syllable, word or phrase boundary.
bool FeedsSymbol(const PhoneEle* e) {
    return e->type == BoundaryType::BOUNDSYLL || e->type == BoundaryType::BOUNDWORD ||
           e->type == BoundaryType::BOUNDPHRASE;
}

// Feeds a boundary as one symbol for its type, if it has one, and then its accent as another. In
// the plain mode a word takes slot 13, a phrase of index 1 or less slot 14 and a higher index slot
// 15; in the accent mode these are 16, 17 and 18.
void FeedBoundary(InstanceContext* ctx, Vars& v, const PhoneEle* e, const CommandRec* commands) {
    const int32_t base = v.accentMode ? kAccentBoundarySlot : kPlainBoundarySlot;
    switch (e->type) {
        case BoundaryType::BOUNDSYLL: TreatInputSymbol(ctx, v, Slot(v, kSyllableSlot), e, commands); break;
        case BoundaryType::BOUNDWORD: TreatInputSymbol(ctx, v, Slot(v, base), e, commands); break;
        case BoundaryType::BOUNDPHRASE:
            TreatInputSymbol(ctx, v, Slot(v, e->index <= 1 ? base + 1 : base + 2), e, commands);
            break;
        default: break;
    }
    // The accent mode feeds a level for each boundary, even level 0 and even when the type has no
    // symbol; an accent of 7 is cut to 4 and takes slot 12. The plain mode feeds one symbol for
    // accents from 1 up. The commands are left out here because they went with the boundary symbol
    // or are still carried.
    if (v.accentMode) {
        int32_t accent = e->accent;
        if (accent < 0) {
            MIRTOS::WriteMsg(ctx, "***** negative accent %d; using 0 instead\n", {}, {}, {}, accent);
            accent = 0;
        }
        if (accent > 4) accent = 4;
        TreatInputSymbol(ctx, v, Slot(v, kAccentLevelSlot + accent), e, nullptr);
    } else if (e->accent >= 1) {
        TreatInputSymbol(ctx, v, Slot(v, kAccentSlot), e, nullptr);
    }
}

void TraceList(InstanceContext* ctx, const Vars& v, std::string_view title, const PhoneEle* list) {
    MIRTOS::WriteStr(ctx, title);
    MIRTData::WritePhoneListMode(ctx, TraceTables(v), list, v.accentMode ? 5 : 4);
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars, MIRTData::TransCalls>(ctx, ModuleId::MIRTTrans)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTData::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTKnowlDef::Init(ctx);
    m2_defs::SharedBlock<MIRTData::TransCalls>(ctx, ModuleId::MIRTTrans).applyFst = &ApplyFst;
    m2_defs::PrepTermination(ctx, "MIRTTrans", &m2_defs::EmptyTermination);
}

// Divides the lower digits away: for 120, digits 0, 1 and 2 are 0, 2 and 1, and digit 3 is 0. For
// -31, digit 0 is -1.
int32_t GetFstModeDigit(InstanceContext*, const KD::FstRecord* fst, int32_t n) {
    if (fst == nullptr) return 0;
    int32_t word = fst->modeDigits;
    for (int32_t i = 0; i < n && word != 0; ++i) word /= 10;
    return word % 10;
}

void Transduce(InstanceContext* ctx, const KD::LingTables* tables, const KD::FstRecord* fst, const PhoneEle* list,
               bool protect, PhoneEle*& head, PhoneEle*& tail) {
    Vars& v = ModVars(ctx);
    head = tail = nullptr;
    const bool ready = Prepare(ctx, v, tables, fst, tables != nullptr ? tables->symTab2 : nullptr);
    const int32_t mode = GetFstModeDigit(ctx, fst, 0);
    // Set before the trace below, which chooses its format by it. Modes other than 1 run like mode
    // 0.
    v.accentMode = mode == 1;
    v.protect = protect;
    if (v.traceLevel > 0) {
        TraceList(ctx, v, "transduction input: ", list);
        MIRTOS::WriteLn(ctx);
    }
    if (mode != 0 && mode != 1) {
        MIRTOS::WriteMsg(ctx, "***** unknown transduction mode: %d; using default instead\n", {}, {}, {}, mode);
    }
    if (!ready) {
        Untransduced(ctx, list, head, tail, false);
        return;
    }
    InitLattice(ctx, v);
    TreatInputSymbol(ctx, v, Slot(v, kStartSlot), nullptr, nullptr);
    const int32_t endSymbol = Slot(v, kEndSlot);
    // Commands of elements that feed no symbol go with the next symbol fed with commands.
    CommandRec* carried = nullptr;
    CommandRec* carriedTail = nullptr;
    for (const PhoneEle* e = list; e != nullptr; e = e->next) {
        if (e->isBoundary != 0) {
            if (FeedsSymbol(e)) {
                FeedBoundary(ctx, v, e, FedCommands(ctx, carried, carriedTail, e));
            } else {
                // The commands are carried first and the boundary is fed without them, so its
                // accent symbol does not take them along.
                CarryCommands(ctx, carried, carriedTail, e->commands);
                FeedBoundary(ctx, v, e, nullptr);
            }
        } else if (e->symbol == endSymbol) {
            // An end symbol inside the list is not fed; only its commands live on.
            CarryCommands(ctx, carried, carriedTail, e->commands);
        } else if (protect && IsForeignPhone(ctx, e)) {
            if (v.traceLevel > 1) MIRTOS::WriteStrLn(ctx, "skipping foreign language phone");
            // The transducer sees the end symbol in place of the foreign phone, while the lattice
            // keeps the phone as the input. BuildOutput takes the phone's own symbol back from
            // there.
            TreatInputSymbol(ctx, v, endSymbol, e, FedCommands(ctx, carried, carriedTail, e));
        } else {
            TreatInputSymbol(ctx, v, e->symbol, e, FedCommands(ctx, carried, carriedTail, e));
        }
    }
    // What is still carried stays with the end symbol and so goes to the last output element.
    TreatInputSymbol(ctx, v, endSymbol, nullptr, carried);
    if (BuildOutput(ctx, head, tail)) {
        // Needs the whole list, since phones at the front may take their source from a later one.
        FillSourceFields(ctx, head);
    } else {
        Untransduced(ctx, list, head, tail, false);
    }
    if (v.traceLevel > 0) {
        TraceList(ctx, v, "transduction output: ", head);
        MIRTOS::WriteLn(ctx);
        MIRTOS::WriteLn(ctx);
    }
}

void ApplyFst(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const KD::FstRecord* fst, const PhoneEle* list,
              bool protect, PhoneEle*& head, PhoneEle*& tail) {
    Transduce(ctx, voice != nullptr ? voice->tables : nullptr, fst, list, protect, head, tail);
}

void TransduceIPA(InstanceContext* ctx, const KD::LingTables* tables, const KD::FstRecord* fst, const PhoneEle* list,
                  PhoneEle*& head, PhoneEle*& tail) {
    Vars& v = ModVars(ctx);
    head = tail = nullptr;
    // Uses another symbol table than Transduce. The symbols of the list go to the transducer as
    // they are, so they must be numbered as its input symbols.
    const bool ready = Prepare(ctx, v, tables, fst, tables != nullptr ? tables->symTab5 : nullptr);
    v.accentMode = false;
    v.protect = false;
    if (v.traceLevel > 0) {
        MIRTOS::WriteStr(ctx, "IPA transduction input: ");
        WriteSymbolList(ctx, v, list);
        MIRTOS::WriteLn(ctx);
    }
    // A mode other than 0 is only reported; the run goes on in the same way.
    const int32_t mode = GetFstModeDigit(ctx, fst, 0);
    if (mode != 0) MIRTOS::WriteMsg(ctx, "***** unknown transduction mode: %d\n", {}, {}, {}, mode);
    if (!ready) {
        Untransduced(ctx, list, head, tail, true);
        return;
    }
    InitLattice(ctx, v);
    TreatInputSymbol(ctx, v, Slot(v, kIPAStartSlot), nullptr, nullptr);
    for (const PhoneEle* e = list; e != nullptr; e = e->next) {
        if (e->isBoundary != 0) {
            MIRTOS::WriteStrLn(ctx, "***** ignoring boundary element in simple transduction");
        } else {
            // No commands are fed, so none can reach the output.
            TreatInputSymbol(ctx, v, e->symbol, e, nullptr);
        }
    }
    TreatInputSymbol(ctx, v, Slot(v, kIPAEndSlot), nullptr, nullptr);
    if (!BuildIPAOutput(ctx, head, tail)) Untransduced(ctx, list, head, tail, true);
    if (v.traceLevel > 0) {
        MIRTOS::WriteStr(ctx, "IPA transduction output: ");
        WriteSymbolList(ctx, v, head);
        MIRTOS::WriteLn(ctx);
        MIRTOS::WriteLn(ctx);
    }
}

}  // namespace mirt::MIRTTrans
