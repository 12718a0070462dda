// The element list of template prosody: building it from the featList, its
// syllables and phrase indices, and carrying its results back.
#include <algorithm>

#include "acoustic/MIRTTmplProsoEle.h"
#include "engine/MIRTData.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTTmplProso {

namespace KD = MIRTKnowlDef;
using MIRTUSelAux::FeatEle;
using MIRTUSelAux::kNotSet;

namespace {

constexpr int32_t kSlotNucleus = 59;
constexpr int32_t kSlotIPAClass = 90;
constexpr int32_t kSlotModifier = 98;
// Values that IsNucleus compares with the class property of an IPA symbol; the two modifier values
// after them are compared with the modifier property.
constexpr int32_t kIPAVowel = 1;
constexpr int32_t kIPAModifier = 3;
constexpr int32_t kSyllabicModifier = 6;
constexpr int32_t kNonSyllabicModifier = 7;
constexpr int32_t kIPASymbols = 6;
constexpr int32_t kNameLen = 130;
constexpr int32_t kXSampaKind = 1;  // template sets matched on X-SAMPA transcriptions

// Moves the 16-bit "not set" mark to the one the elements use, so that list code tests for kUnset
// alone.
int32_t Widen(uint16_t v) { return v == kNotSet ? kUnset : v; }

// A set value as a 16-bit target; never the "not set" value.
uint16_t Narrow(int32_t v) { return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, kNotSet - 1)); }

// The template set in force: slot 1 when set, else slot 0.
int32_t SetInForce(InstanceContext* ctx) {
    // A slot 1 of 0 or less counts as not set. Slots 2 and 3 give 3, slots 2 and 0 give 2, and a
    // negative slot 0 with no slot 1 gives 0, no set.
    if (ContextSlot(ctx, 1) >= 1) return ContextSlot(ctx, 1);
    return std::max(ContextSlot(ctx, 0), 0);
}

void WriteContext(InstanceContext* ctx, std::string_view which, int32_t index) {
    char alphabet[kNameLen];
    char language[kNameLen];
    char name[kNameLen];
    MIRTData::TmplProsoContextName(ctx, Voice(ctx), index, alphabet, kNameLen, language, kNameLen, name, kNameLen);
    MIRTOS::WriteStr(ctx, which);
    MIRTOS::WriteStr(ctx, " context: '");
    MIRTOS::WriteStr(ctx, View(name, kNameLen));
    MIRTOS::WriteStr(ctx, "'");
    // Index 0 stands for no template set, so only the name is written.
    if (index > 0) {
        MIRTOS::WriteStr(ctx, ", alphabet:");
        MIRTOS::WriteStr(ctx, View(alphabet, kNameLen));
        MIRTOS::WriteStr(ctx, ", lang:");
        MIRTOS::WriteStr(ctx, View(language, kNameLen));
    }
    MIRTOS::WriteLn(ctx);
}

// A PROSODYCONTEXT command sets the slot it names to a context of the voice; the set in force follows.
void TreatTmplCommand(InstanceContext* ctx, const MIRTData::CommandRec* c, int32_t& set) {
    // val1 is used as the slot index below, so anything but 0 and 1 is turned away first.
    if (c->kind != MIRTData::CommandKind::PROSODYCONTEXT || c->val1 < 0 || c->val1 > 1) return;
    int32_t index = 0;
    // A context the voice does not have changes nothing, as the channel's warning says.
    if (!MIRTData::FindTmplProsoContext(ctx, Voice(ctx), c->val2, c->val3, View(c->str, MIRTData::kCmdStrLen),
                                        index)) {
        return;
    }
    ContextSlot(ctx, c->val1) = index;
    const int32_t old = set;
    // Setting slot 0 while slot 1 holds a context leaves the set in force as it was; the change is
    // still traced, with the same context twice.
    set = SetInForce(ctx);
    TraceContextChange(ctx, old, set);
}

// Syllable lengths; the syllables are traced as they are found.
void SetSyllableLengths(InstanceContext* ctx, TPEle* head) {
    const bool trace = TraceLevel(ctx) > 1;
    if (trace) MIRTOS::WriteStrLn(ctx, "set syllable length");
    for (TPEle* e = head; e != nullptr; e = e->next) {
        Syllable s;
        // Only the element that starts a syllable passes FindUnit here, so each syllable is
        // handled once.
        if (!IsPhone(ctx, e) || !FindUnit(ctx, e, false, s)) continue;
        int32_t n = 0;
        for (TPEle* x = s.first;; x = x->next) {
            ++n;
            if (x == s.last) break;
        }
        // The length is held in 8 bits, so it is capped at 255 instead of wrapping round.
        const auto len = static_cast<uint8_t>(std::min(n, 255));
        for (TPEle* x = s.first;; x = x->next) {
            x->syllLen = len;
            if (x == s.last) break;
        }
        if (trace) {
            MIRTOS::WriteStr(ctx, "  syllable:");
            for (TPEle* x = s.first;; x = x->next) {
                MIRTOS::WriteStr(ctx, " ");
                WriteSymbols(ctx, x);
                if (x == s.last) break;
            }
            MIRTOS::WriteStrIntStrLn(ctx, " len:", n, "");
        }
        // The loop goes on behind the syllable.
        e = s.last;
    }
}

// Numbers the syllables from 0 within each phrase, a phrase being what lies between pauses. Two
// syllables, a pause and one syllable give 0, 1, 0, with hasPrevPhr set only on the last.
void SetForwardIndices(InstanceContext* ctx, TPEle* head) {
    if (TraceLevel(ctx) > 1) MIRTOS::WriteStrLn(ctx, "set forward phrase indices and hasPrevPhr");
    int32_t counter = 0;
    bool seen = false;
    bool hasPrev = false;
    for (TPEle* e = head; e != nullptr; e = e->next) {
        if (IsPause(ctx, e)) {
            counter = 0;
            // A pause before the first syllable does not count as the end of a phrase.
            if (seen) hasPrev = true;
            continue;
        }
        Syllable s;
        if (!IsPhone(ctx, e) || !FindUnit(ctx, e, false, s)) continue;
        for (TPEle* x = s.first;; x = x->next) {
            x->fwInd = counter;
            x->hasPrevPhr = hasPrev ? 1 : 0;
            if (x == s.last) break;
        }
        ++counter;
        seen = true;
        e = s.last;
    }
}

// The forward index of the nearest phone before a pause; 0 when another pause or the start comes first.
int32_t IndexBeforePause(InstanceContext* ctx, const TPEle* pause) {
    for (const TPEle* x = pause->prev; x != nullptr; x = x->prev) {
        if (IsPause(ctx, x)) return 0;
        if (IsPhone(ctx, x)) return x->fwInd;
    }
    return 0;
}

// Counts the syllables that still follow within the phrase, so forward indices 0, 1, 2 become 2,
// 1, 0. It computes them from fwInd and must run after SetForwardIndices.
void SetBackwardIndices(InstanceContext* ctx, TPEle* head) {
    if (TraceLevel(ctx) > 1) MIRTOS::WriteStrLn(ctx, "set backward phrase indices and hasNextPhr");
    // The walk starts at the last phone, so pauses that trail behind it do not make a next phrase.
    TPEle* last = nullptr;
    for (TPEle* e = head; e != nullptr; e = e->next) {
        if (IsPhone(ctx, e)) last = e;
    }
    if (last == nullptr) return;
    int32_t reference = last->fwInd;
    bool hasNext = false;
    for (TPEle* e = last; e != nullptr; e = e->prev) {
        if (IsPause(ctx, e)) {
            // Walking backwards, a pause opens the phrase before it, whose last syllable index
            // becomes the new reference. With two pauses in a row the nearer one gives 0 and the
            // next one sets the right value.
            reference = IndexBeforePause(ctx, e);
            hasNext = true;  // the last syllable follows every pause met here
        } else if (IsPhone(ctx, e)) {
            e->bwInd = reference - e->fwInd;
            e->hasNextPhr = hasNext ? 1 : 0;
        }
    }
}

}  // namespace

void TraceContextChange(InstanceContext* ctx, int32_t oldSet, int32_t newSet) {
    if (TraceLevel(ctx) <= 0) return;
    WriteContext(ctx, "old", oldSet);
    WriteContext(ctx, "new", newSet);
}

// The chain from first to last must already be linked inside, and last must have no successor,
// because its next is left as it is. A null tail means the list is still empty.
void AppendChain(TPEle*& head, TPEle*& tail, TPEle* first, TPEle* last) {
    first->prev = tail;
    if (tail == nullptr) {
        head = first;
    } else {
        tail->next = first;
    }
    tail = last;
}

// Copies the prosodic values only; symbols, set, alphabet and language are the caller's to fill
// in.
void TakeRecordValues(TPEle* e, const FeatEle* r) {
    const MIRTFastLib::Features& f = r->features;
    e->tone = static_cast<uint8_t>(f.tone);
    e->toneL = static_cast<uint8_t>(f.toneL);
    e->toneR = static_cast<uint8_t>(f.toneR);
    e->nextBnd = f.nextBnd;
    e->accCl = static_cast<uint8_t>(f.accCl);
    e->phrType = f.phrType;
    e->duration = Widen(r->duration);
    e->f0[0] = Widen(r->f0Beg);
    e->f0[1] = Widen(r->f0Mid);
    e->f0[2] = Widen(r->f0End);
}

TPEle* NewTPEle(InstanceContext* ctx) {
    TPEle* e = MIRTMem::NewRecord<TPEle>(ctx, MIRTMem::MemKind::working);
    // 0 would pass for a real duration or F0 value, so the targets start out as kUnset.
    e->duration = kUnset;
    e->f0[0] = e->f0[1] = e->f0[2] = kUnset;
    return e;
}

// Boundary elements carry a symbol as well, so bndType decides, and the tests for empty, pause and
// phone rule boundaries out first.
bool IsBoundary(const TPEle* e) { return e->bndType > 0; }
bool IsEmpty(const TPEle* e) { return !IsBoundary(e) && e->symbols[0] == 0; }

bool IsPause(InstanceContext* ctx, const TPEle* e) {
    // The pause symbol depends on the element's alphabet. The test for 0 keeps an empty element
    // from matching an alphabet whose pause symbol is 0.
    return !IsBoundary(e) && e->symbols[0] != 0 && e->symbols[0] == PauseSym(ctx, e->alphabet);
}

// What is no boundary, not empty and no pause, so an element falls into exactly one of the four
// classes.
bool IsPhone(InstanceContext* ctx, const TPEle* e) { return !IsBoundary(e) && !IsEmpty(e) && !IsPause(ctx, e); }

bool IsNucleus(InstanceContext* ctx, const TPEle* e) {
    const KD::ProsoTmplSet* set = SetOf(ctx, e->set);
    // Elements without a template set are judged by the voice's IPA property table.
    const KD::PropTable* table = set != nullptr ? set->props1 : Knowledge(ctx)->ipaProp;
    if (table == nullptr) return false;
    // In alphabet 0 the first symbol alone decides.
    if (e->alphabet == 0) return MIRTSymTab::HasIntPropValue(ctx, table, e->symbols[0], Slot(ctx, kSlotNucleus), 1);
    // An IPA phone is read symbol by symbol, and the last one with a say wins: a vowel followed by
    // a non-syllabic modifier is no nucleus, while a consonant with a syllabic modifier is one.
    bool syllabic = false;
    for (int32_t k = 0; k < kIPASymbols && e->symbols[k] != 0; ++k) {
        const int32_t sym = e->symbols[k];
        if (MIRTSymTab::HasIntPropValue(ctx, table, sym, Slot(ctx, kSlotIPAClass), kIPAVowel)) {
            syllabic = true;
        } else if (MIRTSymTab::HasIntPropValue(ctx, table, sym, Slot(ctx, kSlotIPAClass), kIPAModifier)) {
            const int32_t mod = MIRTSymTab::IntPropVal(ctx, table, sym, Slot(ctx, kSlotModifier));
            if (mod == kSyllabicModifier) syllabic = true;
            if (mod == kNonSyllabicModifier) syllabic = false;
        }
    }
    return syllabic;
}

// Boundaries are returned, not skipped; StartsSyllable and the rating of units depend on seeing
// them.
TPEle* PrevNonEmpty(TPEle* e) {
    TPEle* x = e->prev;
    while (x != nullptr && IsEmpty(x)) x = x->prev;
    return x;
}

TPEle* NextNonEmpty(TPEle* e) {
    TPEle* x = e->next;
    while (x != nullptr && IsEmpty(x)) x = x->next;
    return x;
}

bool StartsSyllable(InstanceContext* ctx, TPEle* e) {
    if (!IsPhone(ctx, e)) return false;
    const TPEle* p = PrevNonEmpty(e);
    // A syllable starts at the head of the list, after a boundary or pause, and where the language
    // changes.
    return p == nullptr || !IsPhone(ctx, p) || p->language != e->language;
}

bool FindUnit(InstanceContext* ctx, TPEle* e, bool fromAnywhere, Syllable& s) {
    // The result is cleared first, so after a failure the caller does not see an earlier syllable.
    s = Syllable{};
    if (!IsPhone(ctx, e)) return false;
    TPEle* first = e;
    while (!StartsSyllable(ctx, first)) {
        if (!fromAnywhere) return false;
        // Not null here: a phone that does not start a syllable has a phone before it, so the walk
        // back ends at a start.
        first = PrevNonEmpty(first);
    }
    s.first = s.last = first;
    for (TPEle* x = first->next; x != nullptr; x = x->next) {
        if (IsEmpty(x)) continue;
        if (!IsPhone(ctx, x) || x->language != first->language) break;
        // Empty elements inside the syllable are spanned, but those trailing behind its last phone
        // stay outside.
        s.last = x;
    }
    for (TPEle* x = first;; x = x->next) {
        if (!IsEmpty(x) && IsNucleus(ctx, x)) {
            // The first nucleus counts. A syllable without one keeps a null nucleus and is still
            // found, so callers must test the pointer.
            s.nucleus = x;
            break;
        }
        if (x == s.last) break;
    }
    return true;
}

void BuildTPEleList(InstanceContext* ctx, FeatEle* featList, TPEle*& head) {
    head = nullptr;
    TPEle* tail = nullptr;
    if (TraceLevel(ctx) > 1) MIRTOS::WriteStrLn(ctx, "BuildTPEleList:");
    const KD::VoiceKnowledge* k = Knowledge(ctx);
    const KD::SymTable* phones = k->tables->symTab2;
    const int32_t language =
        phones != nullptr ? MIRTKnowl::AlphabetSymId(ctx, phones, View(k->language, KD::kLanguageLen)) : -1;
    int32_t set = SetInForce(ctx);
    FeatEle* r = featList;
    const MIRTData::CommandRec* c = r != nullptr ? r->commands : nullptr;
    while (r != nullptr) {
        bool aligned = false;
        // The commands of a record take effect before its element is made, so a context set there
        // already holds for that phone.
        while (c != nullptr && !aligned) {
            TreatTmplCommand(ctx, c, set);
            const KD::ProsoTmplSet* inForce = SetOf(ctx, set);
            // A transcription is aligned only if the set in force at this point is matched on
            // X-SAMPA; otherwise the command is passed over and the record's own phones are used.
            if (c->kind == MIRTData::CommandKind::PHONEMEXSAMPA && inForce != nullptr && inForce->i0 == kXSampaKind) {
                aligned = MapAndAlignPhones(ctx, r, c, head, tail, set);
            }
            if (!aligned) c = c->next;
        }
        // An aligned transcription leaves the cursors at its PHONEMEEND, where the pass goes on.
        if (aligned) continue;
        const MIRTFastLib::Features& f = r->features;
        // The first record gets no boundary before it, even when its features ask for one.
        if (r != featList && f.bBef > 0) {
            TPEle* b = NewTPEle(ctx);
            b->bndType = f.bBef;
            b->symbols[0] = static_cast<int16_t>(SyllableSym(ctx, 0));
            b->set = static_cast<int16_t>(set);
            b->language = static_cast<int16_t>(language);
            b->phrType = f.phrType;
            Append(head, tail, b);
        }
        TPEle* e = NewTPEle(ctx);
        e->feat = r;
        // Record and element point at each other; the link from the element is what carries the
        // results back in TransferTPEleList.
        r->tmplEle = e;
        e->symbols[0] = r->phone;
        e->set = static_cast<int16_t>(set);
        e->language = static_cast<int16_t>(language);
        TakeRecordValues(e, r);
        Append(head, tail, e);
        r = r->next;
        c = r != nullptr ? r->commands : nullptr;
    }
    SetSyllableLengths(ctx, head);
    // The backward pass reads the forward indices, so these two calls must keep their order.
    SetForwardIndices(ctx, head);
    SetBackwardIndices(ctx, head);
}

void TransferTPEleList(InstanceContext* ctx, TPEle* head) {
    if (TraceLevel(ctx) > 1) MIRTOS::WriteStrLn(ctx, "TransferTPEleList:");
    for (TPEle* e = head; e != nullptr; e = e->next) {
        FeatEle* r = e->feat;
        if (r == nullptr || IsBoundary(e) || IsEmpty(e)) continue;
        // Cleared first and set again only where a duration or F0 value is really written.
        r->tmplFlag = 0;
        // An element without a template set got nothing from the templates.
        if (e->set == 0) continue;
        int32_t duration = e->duration;
        int32_t f0[3] = {e->f0[0], e->f0[1], e->f0[2]};
        TPEle* n = e->next;
        // Two neighbouring elements that share a record are its two parts, and their values are
        // merged before they are written.
        if (n != nullptr && n->feat == r) {
            // One record split over two segments.
            if (duration == kUnset) {
                duration = n->duration;
            } else if (n->duration != kUnset) {
                duration += n->duration;
            }
            if (f0[0] != kUnset && n->f0[0] != kUnset) {
                // The middle becomes the mean at the joint and the end comes from the second part:
                // 100/110/120 and 130/140/150 give 100/125/150. This must be done before f0[2] is
                // overwritten.
                f0[1] = (n->f0[0] + f0[2]) / 2;
                f0[2] = n->f0[2];
            } else if (f0[0] == kUnset) {
                f0[0] = n->f0[0];
                f0[1] = n->f0[1];
                f0[2] = n->f0[2];
            }
            // The second part is already merged in; visiting it again would overwrite the record
            // with its values alone.
            e = n;
        }
        if (duration != kUnset) {
            // Limited to just below the 16-bit "not set" mark, so a very long duration cannot turn
            // into an unset one.
            r->duration = Narrow(duration);
            r->tmplFlag = 1;
        }
        // F0 given by the text stays.
        if (f0[0] != kUnset && r->f0Given == 0) {
            r->f0Beg = Narrow(f0[0]);
            r->f0Mid = Narrow(f0[1]);
            r->f0End = Narrow(f0[2]);
            r->tmplFlag = 1;
        }
    }
}

void WriteSymbols(InstanceContext* ctx, const TPEle* e) {
    const KD::LingTables* t = Knowledge(ctx)->tables;
    // Alphabet 1 has its symbols in symTab5, other elements in symTab2. If the table is missing,
    // the symbol numbers are written.
    const KD::SymTable* table = e->alphabet == 1 ? t->symTab5 : t->symTab2;
    if (e->symbols[0] == 0) {
        MIRTOS::WriteStr(ctx, "-");
        return;
    }
    for (int32_t k = 0; k < kSymbols && e->symbols[k] != 0; ++k) {
        if (table != nullptr) {
            MIRTSymTab::WriteSym(ctx, table, static_cast<uint16_t>(e->symbols[k]));
        } else {
            MIRTOS::WriteInt(ctx, e->symbols[k], 0);
        }
    }
}

// Writes whatever the trace level is, so the caller decides whether the list is traced.
void TraceTPEleList(InstanceContext* ctx, const TPEle* head, std::string_view title) {
    MIRTOS::WriteStr(ctx, "TraceTPEleList: ");
    MIRTOS::WriteStrLn(ctx, title);
    auto num = [ctx](std::string_view label, int32_t value) {
        MIRTOS::WriteStr(ctx, label);
        MIRTOS::WriteInt(ctx, value, 0);
    };
    for (const TPEle* e = head; e != nullptr; e = e->next) {
        MIRTOS::WriteStr(ctx, "  ");
        WriteSymbols(ctx, e);
        num(" t:", e->set);
        num(" l:", e->syllLen);
        num(" dur:", e->duration);
        num(" f0:", e->f0[0]);
        num("/", e->f0[1]);
        num("/", e->f0[2]);
        num(" b:", e->bndType);
        num(" nb:", e->nextBnd);
        num(" ac:", e->accCl);
        num(" pt:", e->phrType);
        if (e->feat != nullptr && e->feat->commands != nullptr) {
            MIRTOS::WriteStr(ctx, " cmd:");
            MIRTData::WriteCommandList(ctx, e->feat->commands);
        }
        MIRTOS::WriteLn(ctx);
    }
}

}  // namespace mirt::MIRTTmplProso
