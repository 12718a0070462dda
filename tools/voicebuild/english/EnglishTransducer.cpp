/*
 * Compiles lists of transducer arcs into class and transition tables, and supplies small symbol
 * tables, sample arcs and text forms of phone lists to run them on. TransducerTables does the
 * shared work: BuildTransducer makes records in instance memory from its result and
 * WriteTransducer passes it to the PIL writer, so both forms number their classes alike. States
 * and pair classes count from 1, and a transition of 0 means that there is none. ParsePhones and
 * PhonesText convert between text and phone elements by way of one name list, whose order has to
 * agree with the fx symbol constants used in the arcs.
 */
#include "tools/voicebuild/english/EnglishTransducer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>

#include "engine/MIRTData.h"
#include "lingware/MIRTSymTab.h"
#include "tools/lingwrite/KnowlBuilders.h"
#include "tools/lingwrite/PilWriterTables.h"
#include "tools/lingwrite/StrCat.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt::lingwrite {

namespace KD = MIRTKnowlDef;
using MIRTData::BoundaryType;
using MIRTData::CommandKind;
using MIRTData::PhoneEle;
using MIRTData::PhraseType;
using MIRTMem::MemKind;

// Each distinct input and output pair becomes one class, numbered in order of first appearance;
// the transitions are a matrix with a row per state and a column per class.
FstTables TransducerTables(const std::vector<FstArc>& arcs) {
    FstTables t;
    std::map<std::pair<int16_t, int16_t>, int16_t> classes;
    std::vector<PilFstPair> pairs;
    // Starting at 1 gives even an empty arc list one state, though its matrix has no cells.
    int32_t states = 1;
    for (const FstArc& a : arcs) {
        // The size is taken before the insertion, so the first pair gets class 1. For a known pair
        // emplace changes nothing and the old class is used.
        auto [it, made] = classes.emplace(std::make_pair(a.input, a.output), static_cast<int16_t>(classes.size() + 1));
        if (made) {
            // Negative inputs go to list 0, because % would give a negative list number for them.
            const int32_t list = a.input >= 0 ? a.input % KD::kFstPairLists : 0;
            pairs.push_back({list, a.input, a.output, it->second});
        }
        states = std::max<int32_t>({states, a.from, a.to});
    }
    // The writer takes one run per list, so the pairs are grouped by list, in order of making.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const PilFstPair& a, const PilFstPair& b) { return a.list < b.list; });
    t.pairs = std::move(pairs);
    t.pairClasses = static_cast<int32_t>(classes.size());
    t.transitions.assign(static_cast<std::size_t>(states * t.pairClasses), 0);
    for (const FstArc& a : arcs) {
        const int16_t c = classes.at({a.input, a.output});
        // With 5 classes, state 3 and class 2 give (3 - 1) * 5 + 2 - 1 = cell 11. Both numbers
        // must be at least 1.
        int16_t& cell = t.transitions[static_cast<std::size_t>((a.from - 1) * t.pairClasses + c - 1)];
        // One state and pair can lead to a single state only: a repeated arc is accepted, one with
        // another target clears ok. Arcs with the same input but different outputs are different
        // pairs and do not clash.
        if (cell != 0 && cell != a.to) t.ok = false;
        cell = a.to;
    }
    return t;
}

// Answers null for clashing arcs, before any record is made.
KD::FstRecord* BuildTransducer(InstanceContext* ctx, const std::vector<FstArc>& arcs, int32_t modeDigits,
                               MemKind memKind) {
    const FstTables t = TransducerTables(arcs);
    if (!t.ok) return nullptr;
    auto* fst = MIRTMem::NewRecord<KD::FstRecord>(ctx, memKind);
    fst->modeDigits = modeDigits;
    fst->nrPairClasses = t.pairClasses;
    fst->transitions = BuildShortArr(ctx, t.transitions, memKind);
    // The last pair of each list, so that new ones are appended and the lists keep the order of
    // the written form.
    KD::FstPair* tails[KD::kFstPairLists] = {};
    for (const PilFstPair& p : t.pairs) {
        auto* pair = MIRTMem::NewRecord<KD::FstPair>(ctx, memKind);
        *pair = KD::FstPair{nullptr, p.input, p.output, p.pairClass};
        const auto list = static_cast<std::size_t>(p.list);
        if (tails[list] == nullptr) {
            fst->pairLists[list] = pair;
        } else {
            tails[list]->next = pair;
        }
        tails[list] = pair;
    }
    return fst;
}

// Clashing arcs give FALSE before anything has gone to the writer.
bool WriteTransducer(PilWriter& w, const std::vector<FstArc>& arcs, int32_t modeDigits) {
    const FstTables t = TransducerTables(arcs);
    if (!t.ok) return false;
    WriteFst(w, modeDigits, t.pairs, t.pairClasses, t.transitions);
    return true;
}

namespace {

// The symbol names, symbol i + 1 at index i.
const std::vector<std::string>& Names() {
    // The order sets the numbers: "<s>" is 1, "#" 10, "f" 16, "t" 21 and "_" 25.
    static const std::vector<std::string> names = {
        "<s>", "</s>", "-", "'", "A0", "A1", "A2", "A3", "A4", "#", "#1", "#2", "|", "|1", "|2",
        "f", "i:", "l", "5", "I", "t", "x", "[", "]", "_"};
    return names;
}

// Unknown names give 0 here, not -1 as in the English phone table.
int16_t SymbolOf(const std::string& name) {
    const auto& n = Names();
    const auto it = std::find(n.begin(), n.end(), name);
    return it == n.end() ? 0 : static_cast<int16_t>(it - n.begin() + 1);
}

// Symbols with pairs in the fixture's transducers: all but "x" and the IPA symbols.
std::vector<int16_t> PairedSymbols() {
    std::vector<int16_t> s;
    // Relies on the fx constants from kStart to kT being consecutive.
    for (int16_t sym = fx::kStart; sym <= fx::kT; ++sym) s.push_back(sym);
    return s;
}

}  // namespace

KD::LingTables* BuildFixtureTables(InstanceContext* ctx) {
    auto* tables = MIRTMem::NewRecord<KD::LingTables>(ctx, MemKind::permanent);
    auto* ids = MIRTMem::NewRecord<KD::ImplIds>(ctx, MemKind::permanent);
    tables->symTab2 = BuildSymTable(ctx, Names());
    // Phones and IPA share one table, so a name has the same number in both.
    tables->symTab5 = tables->symTab2;
    tables->implIds = ids;
    // Slots 3 to 6 hold symbols 1 to 4, slots 8 to 18 symbols 5 to 15.
    for (int32_t slot = 3; slot <= 18; ++slot) {
        // Slot 7 gets no symbol, which moves the offset from 2 to 3: slot 6 holds symbol 4 and
        // slot 8 symbol 5.
        if (slot != 7) ids->slots[slot] = static_cast<int16_t>(slot < 7 ? slot - 2 : slot - 3);
    }
    ids->slots[20] = fx::kPause;
    ids->slots[30] = fx::kIPAStart;
    ids->slots[31] = fx::kIPAEnd;
    return tables;
}

// A single state that loops on each paired symbol, so the text comes out unchanged.
std::vector<FstArc> IdentityArcs() {
    std::vector<FstArc> arcs;
    for (int16_t x : PairedSymbols()) arcs.push_back({1, x, x, 1});
    return arcs;
}

// Turns "l" into the dark one before a boundary or the end by trying both readings and letting the
// next symbol decide. State 3 follows a clear "l" and goes on only with a sound; state 2 follows a
// dark one and goes on only with a boundary or the end. In "l i:" the dark reading stops at "i:",
// and in "f l #" the clear reading stops at "#".
std::vector<FstArc> DarkLArcs() {
    std::vector<FstArc> arcs;
    for (int16_t x : PairedSymbols()) {
        if (x != fx::kL) arcs.push_back({1, x, x, 1});
    }
    arcs.push_back({1, fx::kL, fx::kL, 3});
    arcs.push_back({1, fx::kL, fx::kDarkL, 2});
    for (int16_t y : {fx::kF, fx::kI, fx::kDarkL, fx::kShortI, fx::kT}) arcs.push_back({3, y, y, 1});
    arcs.push_back({3, fx::kL, fx::kL, 3});
    arcs.push_back({3, fx::kL, fx::kDarkL, 2});
    for (int16_t b : {fx::kSyll, fx::kWord, fx::kMinor, fx::kMajor, fx::kAccWord, fx::kAccMinor, fx::kAccMajor,
                      fx::kEnd}) {
        arcs.push_back({2, b, b, 1});
    }
    return arcs;
}

PhoneEle* ParsePhones(InstanceContext* ctx, const std::string& text, MemKind memKind) {
    PhoneEle* head = nullptr;
    PhoneEle* tail = nullptr;
    std::istringstream words(text);
    std::string w;
    while (words >> w) {
        int16_t accent = 0;
        const auto bracket = w.find('[');
        // A bracket in first place is the symbol "[" itself, not an accent.
        if (bracket != std::string::npos && bracket > 0) {
            // stoi stops at the closing bracket, so "#1[2]" gives accent 2 and the token "#1"; it
            // throws when no number follows the bracket. Only boundaries take the accent, and on a
            // phone it is dropped.
            accent = static_cast<int16_t>(std::stoi(w.substr(bracket + 1)));
            w = w.substr(0, bracket);
        }
        auto boundary = [&](BoundaryType type, int16_t index) {
            MIRTData::NewBoundaryEle(ctx, memKind, head, tail, true, type, index, PhraseType::PHRANIL, accent);
        };
        if (w == "-") {
            boundary(BoundaryType::BOUNDSYLL, 0);
        } else if (w == "#") {
            boundary(BoundaryType::BOUNDWORD, 0);
        } else if (w == "#0" || w == "#1" || w == "#2" || w == "#3") {
            boundary(BoundaryType::BOUNDPHRASE, static_cast<int16_t>(w[1] - '0'));
        } else if (w == "0") {
            boundary(BoundaryType::BOUNDNIL, 0);
        } else {
            // An unknown name becomes symbol 0, which PhonesText shows as "?0".
            MIRTData::NewPhoneEle(ctx, memKind, head, tail, true, static_cast<uint16_t>(SymbolOf(w)));
        }
    }
    return head;
}

// Writes the notation that ParsePhones reads. An accent of 0 is not shown, so "#[0]" comes back as
// "#".
std::string PhonesText(InstanceContext*, const PhoneEle* list) {
    std::string out;
    for (const PhoneEle* e = list; e != nullptr; e = e->next) {
        if (!out.empty()) out += ' ';
        if (e->isBoundary == 0) {
            const auto& n = Names();
            out += e->symbol >= 1 && e->symbol <= n.size() ? n[e->symbol - 1u] : StrCat({"?", std::to_string(e->symbol)});
            continue;
        }
        switch (e->type) {
            case BoundaryType::BOUNDSYLL: out += "-"; break;
            case BoundaryType::BOUNDWORD: out += "#"; break;
            case BoundaryType::BOUNDPHRASE: out += StrCat({"#", std::to_string(e->index)}); break;
            default: out += "0"; break;
        }
        if (e->accent != 0) out += StrCat({"[", std::to_string(e->accent), "]"});
    }
    return out;
}

namespace {

// Walks to the end by the address of the link, so an element without commands needs no special
// case, and commands keep the order in which they were added.
MIRTData::CommandRec* AppendCommand(InstanceContext* ctx, PhoneEle* e, CommandKind kind) {
    MIRTData::CommandRec* cmd = nullptr;
    MIRTData::NewCommandRec(ctx, MemKind::dynamic, cmd);
    cmd->kind = kind;
    MIRTData::CommandRec** tail = &e->commands;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = cmd;
    return cmd;
}

}  // namespace

void AddMarker(InstanceContext* ctx, PhoneEle* e, const std::string& text) {
    MIRTData::CommandRec* cmd = AppendCommand(ctx, e, CommandKind::MARKER);
    // Text beyond kCmdStrLen - 1 bytes is cut off.
    std::strncpy(cmd->str, text.c_str(), MIRTData::kCmdStrLen - 1);
}

void AddInputLanguage(InstanceContext* ctx, PhoneEle* e, int32_t value) {
    AppendCommand(ctx, e, CommandKind::INPUTLANGUAGE)->val1 = value;
}

// Gives one entry per element, empty where there is no marker, so that positions match the phone
// list; several markers on one element are joined by blanks.
std::vector<std::string> MarkersOf(const PhoneEle* list) {
    std::vector<std::string> out;
    for (const PhoneEle* e = list; e != nullptr; e = e->next) {
        std::string texts;
        for (const MIRTData::CommandRec* c = e->commands; c != nullptr; c = c->next) {
            if (c->kind != CommandKind::MARKER) continue;
            if (!texts.empty()) texts += ' ';
            texts += c->str;
        }
        out.push_back(texts);
    }
    return out;
}

}  // namespace mirt::lingwrite
