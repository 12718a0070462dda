// The back-trace of the accepting path into the output list.
#include "engine/MIRTData.h"
#include "linguistic/MIRTTrans.h"
#include "linguistic/MIRTTransVars.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTTrans {

namespace KD = MIRTKnowlDef;
using MIRTData::BoundaryType;
using MIRTData::CommandRec;
using MIRTData::PhoneEle;
using MIRTData::PhraseType;
using MIRTMem::MemKind;

namespace {

// What an output symbol means when its input was a boundary. BuildOutput makes an element only for
// the boundary role.
enum class SymbolRole { boundary, accent, other };

// Tests only the slots of the mode in use: in the accent mode the plain word symbol of slot 13
// counts as other, unless a slot of that mode holds the same symbol.
SymbolRole ClassifyOutputSymbol(const Vars& v, int32_t sym) {
    const int32_t base = v.accentMode ? kAccentBoundarySlot : kPlainBoundarySlot;
    if (sym == Slot(v, kSyllableSlot) || sym == Slot(v, base) || sym == Slot(v, base + 1) ||
        sym == Slot(v, base + 2)) {
        return SymbolRole::boundary;
    }
    if (v.accentMode) {
        for (int32_t level = 0; level <= 4; ++level) {
            if (sym == Slot(v, kAccentLevelSlot + level)) return SymbolRole::accent;
        }
    } else if (sym == Slot(v, kAccentSlot)) {
        return SymbolRole::accent;
    }
    return SymbolRole::other;
}

// The level 0 to 4 of an accent-level symbol, else -1.
int32_t AccentLevelOfSymbol(const Vars& v, int32_t sym) {
    // The symbol in slot 10, for instance, gives level 2.
    for (int32_t level = 0; level <= 4; ++level) {
        if (sym == Slot(v, kAccentLevelSlot + level)) return level;
    }
    return -1;
}

// The element of state 1 after the end symbol; nullptr when none.
const PosStateEle* AcceptingElement(const Vars& v) {
    // A list holds at most one element per state, so the first match is the only one.
    for (const PosStateEle* e = v.current.head; e != nullptr; e = e->next) {
        if (e->state == 1) return e;
    }
    return nullptr;
}

void ReportAmbiguity(InstanceContext* ctx, const PosStateEle* e) {
    // Only elements on the traced path are checked; double arrivals on paths that were not taken
    // go unreported.
    if (e->arrivals > 1) MIRTOS::WriteStrLn(ctx, "***** ambiguous transducer solution");
}

// The commands waiting for an output element, in output order.
struct Pending {
    CommandRec* head = nullptr;
    CommandRec* tail = nullptr;

    // Working copies of list go in front.
    void PutInFront(InstanceContext* ctx, const CommandRec* list) {
        // The back-trace meets the commands from last to first, so each new list belongs before
        // those already waiting: c3 waiting and c1, c2 put in give c1, c2, c3. Copies are linked
        // because joining changes the next pointers, and the lists given may belong to the input.
        CommandRec* h = nullptr;
        CommandRec* t = nullptr;
        MIRTData::CopyCommandList(ctx, list, MemKind::working, h, t);
        if (h == nullptr) return;
        t->next = head;
        head = h;
        if (tail == nullptr) tail = t;
    }
    // Everything pending goes in front of e's commands.
    void MoveTo(PhoneEle* e) {
        // What is pending comes from earlier in the input than the commands e already has, so it
        // goes before them. Pending is empty afterwards, and no command is placed twice.
        if (head == nullptr) return;
        tail->next = e->commands;
        e->commands = head;
        head = tail = nullptr;
    }
};

// The boundary element that output symbol sym makes of the input boundary in.
void NewBoundary(InstanceContext* ctx, const Vars& v, const PosStateEle* e, const PosStateEle* following,
                 int32_t sym, PhoneEle*& head, PhoneEle*& tail) {
    const PhoneEle* in = e->input;
    BoundaryType type = in->type;
    int16_t index = in->index;
    PhraseType phraseType = in->phraseType;
    // The input's values stay when the symbol is unchanged. They also stay for a phrase boundary
    // of index 0 or less: it was fed as a minor phrase, and the symbols could not give its index
    // back.
    const bool keep = sym == e->pair->input || (in->type == BoundaryType::BOUNDPHRASE && in->index <= 0);
    if (!keep) {
        if (sym == Slot(v, kSyllableSlot)) {
            type = BoundaryType::BOUNDSYLL;
            index = 0;
            phraseType = PhraseType::PHRANIL;
        } else if (sym == Slot(v, kPlainBoundarySlot) || sym == Slot(v, kAccentBoundarySlot)) {
            type = BoundaryType::BOUNDWORD;
            index = 0;
            phraseType = PhraseType::PHRANIL;
        } else {
            // The phrase type stays that of the input, as the symbol tells only the index: a word
            // boundary that comes out as the symbol of slot 14 becomes a phrase boundary of index
            // 1.
            const bool minor = sym == Slot(v, kPlainBoundarySlot + 1) || sym == Slot(v, kAccentBoundarySlot + 1);
            type = BoundaryType::BOUNDPHRASE;
            index = minor ? 1 : 2;
        }
    }
    int16_t accent = in->accent;
    // FeedBoundary feeds the accent level right behind the boundary, so the element after e on the
    // path can bring a new level. Without one the input's accent stays.
    if (v.accentMode && following != nullptr) {
        const int32_t level = AccentLevelOfSymbol(v, following->pair->output);
        if (level >= 0) accent = static_cast<int16_t>(level);
    }
    MIRTData::NewBoundaryEle(ctx, MemKind::working, head, tail, false, type, index, phraseType, accent);
}

void NewPhone(InstanceContext* ctx, const PhoneEle* in, int32_t sym, PhoneEle*& head, PhoneEle*& tail) {
    MIRTData::NewPhoneEle(ctx, MemKind::working, head, tail, false, static_cast<uint16_t>(sym));
    // The trace runs backwards and puts new elements at the front, so head is the phone just made.
    // A phone without input gets source 0, which FillSourceFields can fill later.
    head->sourceAlphabet = in != nullptr ? in->sourceAlphabet : 0;
    head->sourceLanguage = in != nullptr ? in->sourceLanguage : 0;
}

}  // namespace

// Walks from the accepting element back to the start and builds the list from its end. Returns
// false, with head and tail untouched, when state 1 was not reached after the end symbol.
bool BuildOutput(InstanceContext* ctx, PhoneEle*& head, PhoneEle*& tail) {
    const Vars& v = ModVars(ctx);
    const PosStateEle* accepting = AcceptingElement(v);
    if (accepting == nullptr) return false;
    head = tail = nullptr;
    const int32_t start = Slot(v, kStartSlot);
    const int32_t end = Slot(v, kEndSlot);
    Pending pending;
    const PosStateEle* following = nullptr;
    for (const PosStateEle* e = accepting; e != nullptr && e->pair != nullptr; following = e, e = e->predecessor) {
        // Gathered before the symbol is judged, so the commands survive even when the element
        // leaves no output.
        if (e->commands != nullptr) pending.PutInFront(ctx, e->commands);
        const PhoneEle* in = e->input;
        const bool ownSymbol = v.protect && IsForeignPhone(ctx, in);
        const int32_t sym = ownSymbol ? static_cast<int32_t>(in->symbol) : e->pair->output;
        const bool inputIsPhone = in != nullptr && in->isBoundary == 0;
        if (sym == 0 || sym == start || sym == end) {
            // Commands of a deleted phone go to the element after it; any others to the one before.
            if (inputIsPhone && head != nullptr) pending.MoveTo(head);
        } else if (in != nullptr && in->isBoundary != 0) {
            // An accent symbol makes no element. Its level was fed behind the boundary, and
            // NewBoundary reads it through following when the trace gets there.
            const SymbolRole role = ClassifyOutputSymbol(v, sym);
            if (role == SymbolRole::boundary) {
                NewBoundary(ctx, v, e, following, sym, head, tail);
                pending.MoveTo(head);
            } else if (role == SymbolRole::other) {
                MIRTOS::WriteStrLn(ctx, "*** transduction error: boundary \"" + SymName(ctx, v, sym) +
                                            "\" changed to phone");
            }
        } else {
            NewPhone(ctx, in, sym, head, tail);
            pending.MoveTo(head);
        }
        ReportAmbiguity(ctx, e);
    }
    if (pending.head != nullptr) {
        // Commands are kept: with the first output element, or with an empty boundary when there is none.
        MIRTOS::WriteStrLn(ctx, "***** remaining commands after transduction");
        if (head == nullptr) {
            MIRTData::NewBoundaryEle(ctx, MemKind::working, head, tail, false, BoundaryType::BOUNDNIL, 0,
                                     PhraseType::PHRANIL, 0);
        }
        pending.MoveTo(head);
    }
    return true;
}

bool BuildIPAOutput(InstanceContext* ctx, PhoneEle*& head, PhoneEle*& tail) {
    const Vars& v = ModVars(ctx);
    const PosStateEle* accepting = AcceptingElement(v);
    if (accepting == nullptr) return false;
    head = tail = nullptr;
    const int32_t start = Slot(v, kIPAStartSlot);
    const int32_t end = Slot(v, kIPAEndSlot);
    // Each symbol left after 0, start and end becomes a phone, so neither boundaries nor commands
    // have to be treated here.
    for (const PosStateEle* e = accepting; e != nullptr && e->pair != nullptr; e = e->predecessor) {
        const int32_t sym = e->pair->output;
        if (sym != 0 && sym != start && sym != end) NewPhone(ctx, e->input, sym, head, tail);
        ReportAmbiguity(ctx, e);
    }
    return true;
}

// Gives phones without a source alphabet that of the nearest phone before them that has one, and
// those at the front that of the first one found. Alphabets 0, 2, 0, 3, 0 become 2, 2, 2, 3, 3,
// with the languages moving along. Boundaries are passed over, and a list without a known source
// stays as it is.
void FillSourceFields(InstanceContext*, PhoneEle* list) {
    const PhoneEle* first = nullptr;
    for (const PhoneEle* e = list; e != nullptr && first == nullptr; e = e->next) {
        if (e->isBoundary == 0 && e->sourceAlphabet != 0) first = e;
    }
    if (first == nullptr) return;
    uint16_t alphabet = first->sourceAlphabet;
    uint16_t language = first->sourceLanguage;
    for (PhoneEle* e = list; e != nullptr; e = e->next) {
        if (e->isBoundary != 0) continue;
        if (e->sourceAlphabet == 0) {
            e->sourceAlphabet = alphabet;
            e->sourceLanguage = language;
        } else {
            alphabet = e->sourceAlphabet;
            language = e->sourceLanguage;
        }
    }
}

}  // namespace mirt::MIRTTrans
