/*
 * Turns a phone list with attached commands into the feature records used by unit selection.
 * ResolveLevelCommands converts level marks to numbers, TreatPhonListCommands rebuilds the list
 * around prompts and signal commands, and PhonoListToFeat derives one record per phone or weak
 * phrase boundary. The ignore marks that TreatPhonListCommands sets around context phones are read
 * again when PhonoListToFeat spreads prompt F0, so a list with prompts has to be rebuilt first.
 * All lookups go through the voice and parameter pointers kept per instance, which
 * SetUSelKnowledge and SetUSelParams must set beforehand; without a voice the lookups fall back to
 * defaults.
 */
#include "acoustic/MIRTUSelAux.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/MIRTDataPhoneStr.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTPhoneSeam.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlQueries.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTUSelAux {

namespace KD = MIRTKnowlDef;
using MIRTData::BoundaryType;
using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::PhoneEle;

namespace {

constexpr MIRTMem::MemKind kDyn = MIRTMem::MemKind::dynamic;

// Both pointers are borrowed: the code reads through them but frees neither, so their targets must
// outlive their use here.
struct Vars {
    const KD::VoiceKnowledge* voice;
    const KD::USelParams* params;
};

Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTUSelAux); }

// Implementation slots read here.
constexpr int32_t kSlotSilence = 20;
constexpr int32_t kSlotNoNeighbour = 23;
constexpr int32_t kSlotBreakProp = 99;
constexpr int32_t kSlotLevelProps = 100;  // 100 SPEED, 101 PITCH, 102 VOLUME
// Level 0 would land on slot 102, the VOLUME property, so GetLevelValue turns away levels below 1
// before it reads a slot. Level 1 is slot 103 and level 6 is slot 108.
constexpr int32_t kSlotLevelSyms = 102;   // level L's symbol is in slot 102 + L
// Symbolic silences without a level take the break of level 5.
constexpr int32_t kDefaultLevel = 5;

// The prosody levels 0..6: break (ms), speed, pitch and volume (percent).
constexpr int32_t kBreakGroup = 0;
// Row 0 serves BreakValue; rows 1 to 3 are picked by the command group. Column 0 comes from this
// table alone, since the voice is asked only for levels 1 to 6.
constexpr int32_t kLevelTable[4][7] = {
    {0, 300, 50, 100, 200, 300, 600},
    {1, 100, 60, 80, 100, 120, 150},
    {1, 100, 80, 90, 100, 112, 125},
    {0, 100, 37, 60, 100, 165, 270},
};

// The most negative relative value: one above the range of level marks.
constexpr int64_t kMostNegative = -2147481646;

// Gives -1 when the voice or its tables are missing. The slot number itself is not range-checked,
// so callers must pass a valid one.
int32_t Slot(InstanceContext* ctx, int32_t slot) {
    const KD::VoiceKnowledge* v = ModVars(ctx).voice;
    if (v == nullptr || v->tables == nullptr || v->tables->implIds == nullptr) return -1;
    return v->tables->implIds->slots[slot];
}

const KD::ImplIds* Ids(InstanceContext* ctx) {
    const KD::VoiceKnowledge* v = ModVars(ctx).voice;
    return v != nullptr && v->tables != nullptr ? v->tables->implIds : nullptr;
}

// The nucleus property (slot 59) lives in the phone property table.
bool IsNucleus(InstanceContext* ctx, int32_t phone) {
    const KD::VoiceKnowledge* v = ModVars(ctx).voice;
    if (v == nullptr || v->phonProp == nullptr || Ids(ctx) == nullptr) return false;
    return MIRTKnowl::TestPhoneProp59(ctx, v->phonProp, Ids(ctx), phone);
}

bool IsKind(const CommandRec* c, CommandKind kind) { return c != nullptr && c->kind == kind; }

// Appends a copy of one command (dynamic memory) to (head, tail).
void AppendCopy(InstanceContext* ctx, const CommandRec* c, CommandRec*& head, CommandRec*& tail) {
    MIRTData::AppendNewCommandRec(ctx, kDyn, head, tail);
    *tail = *c;
    // The assignment above also copied the source's link. Left in place, it would tie the new list
    // to the old one, and freeing both would release the same records twice.
    tail->next = nullptr;
}

// A new command of kind (dynamic memory).
CommandRec* NewCommand(InstanceContext* ctx, CommandKind kind) {
    CommandRec* c = nullptr;
    MIRTData::NewCommandRec(ctx, kDyn, c);
    c->kind = kind;
    return c;
}

// Moves the commands of (head, tail) in front of list; the pending list is empty afterwards.
void PrependPending(CommandRec*& head, CommandRec*& tail, CommandRec*& list) {
    if (head == nullptr) return;
    // Pending commands come from earlier elements, so they must run before the commands already in
    // list. An empty list works too, as the tail then simply ends in nullptr.
    tail->next = list;
    list = head;
    head = tail = nullptr;
}

// The value a level mark of a SPEED (group 1), PITCH (2) or VOLUME (3) command stands for.
int32_t LevelCommandValue(InstanceContext* ctx, int32_t group, int32_t level, bool isEnd) {
    // An unknown level falls back to 1, which the table sets to 100 percent in groups 1 to 3. The
    // check also keeps the table index within its seven columns.
    if (level < 0 || level > 6) level = 1;
    int32_t value = 0;
    GetLevelValue(ctx, level, Slot(ctx, kSlotLevelProps + group - 1), kLevelTable[group][level], value);
    // A start mark becomes a negative per mille value: 120 percent gives -1200. The product is
    // formed in 64 bits so that a very large voice value is clamped rather than overflowing.
    if (!isEnd) return static_cast<int32_t>(std::max(-static_cast<int64_t>(value) * 10, kMostNegative));
    // A level of value 0 set the value to 0 outright; its end returns to the default.
    if (value == 0) return 100;
    // The end mark undoes the start by its reciprocal: for 120 percent, 100000 / 120 + 0.5 = 833.8
    // is cut to 833 and returned as -833, and 1.2 times 0.833 is about 1. The lower limit of 1
    // keeps the result negative, and so relative, for values above 200000, where the quotient
    // would be cut to 0.
    return -std::max(static_cast<int32_t>(100000.0 / value + 0.5), 1);
}

int32_t BreakValue(InstanceContext* ctx, int32_t level) {
    // Levels outside the table's columns take the general default instead of being indexed.
    if (level < 0 || level > 6) return kDefaultBreak;
    int32_t value = 0;
    GetLevelValue(ctx, level, Slot(ctx, kSlotBreakProp), kLevelTable[kBreakGroup][level], value);
    return value;
}

// The context strings of a PLAY are 28 characters, without terminator when full.
std::string_view LeftContext(const CommandRec* c) { return View(c->str2, MIRTData::kCmdStr2Len); }
std::string_view RightContext(const CommandRec* c) { return View(c->str3, MIRTData::kCmdStr3Len); }

// Appends the phones of a context string (the voice's own alphabet) to (head, tail).
void ContextPhones(InstanceContext* ctx, std::string_view text, PhoneEle*& head, PhoneEle*& tail) {
    // Empty text leaves head and tail as they are, so a caller can chain several contexts onto one
    // list.
    if (text.empty()) return;
    MIRTData::PhoneStringToPhoneList(ctx, kDyn, ModVars(ctx).voice, text, MIRTPhoneSeam::kKindOwn, head, tail);
}

// The first two phones of a context string; -1 where it has none.
void FirstTwoPhones(InstanceContext* ctx, std::string_view text, int32_t (&phones)[2]) {
    phones[0] = phones[1] = -1;
    PhoneEle* head = nullptr;
    PhoneEle* tail = nullptr;
    ContextPhones(ctx, text, head, tail);
    int32_t i = 0;
    for (const PhoneEle* p = head; p != nullptr && i < 2; p = p->next) {
        // Boundaries in the context are passed over and do not use up one of the two places.
        if (p->isBoundary == 0) phones[i++] = p->symbol;
    }
    // The list served only to read the symbols, which are now copied out, so it is released here.
    MIRTData::DisposePhoneList(ctx, head);
}

void AppendSilencePhone(InstanceContext* ctx, PhoneEle*& head, PhoneEle*& tail) {
    MIRTData::NewPhoneEle(ctx, kDyn, head, tail, true, static_cast<uint16_t>(Slot(ctx, kSlotSilence)));
}

// These boundaries later get a silence record of their own in PhonoListToFeat, which is why no
// extra pause is put next to them.
bool IsWeakPhraseBoundary(const PhoneEle* e) {
    return e != nullptr && e->isBoundary != 0 && e->type == BoundaryType::BOUNDPHRASE && e->index < 2;
}

// The rebuilt phone list of TreatPhonListCommands with its pending commands and open bracket.
struct Rebuild {
    PhoneEle* head = nullptr;
    PhoneEle* tail = nullptr;
    // Commands taken off an element wait here, in order, until the next element is appended and
    // receives them.
    CommandRec* pendingHead = nullptr;
    CommandRec* pendingTail = nullptr;
    bool inBracket = false;
    PhoneEle* beforeBracket = nullptr;  // the element before the bracket's first; nullptr: the list head
    // -1 stands for no context phone at that place; Set then leaves the bracket's phone unchanged.
    int32_t left[2] = {-1, -1};
    int32_t right[2] = {-1, -1};

    // Takes over c itself, not a copy. Its old link is cut because c may still point into the list
    // it came from.
    void Pend(CommandRec* c) {
        c->next = nullptr;
        if (pendingHead == nullptr) {
            pendingHead = c;
        } else {
            pendingTail->next = c;
        }
        pendingTail = c;
    }
    // e takes the pending commands in front of its own and is appended.
    void Append(InstanceContext* ctx, PhoneEle* e) {
        PrependPending(pendingHead, pendingTail, e->commands);
        MIRTData::AppendItem(ctx, head, tail, e);
    }
};

void Set(PhoneEle* e, int32_t phone) {
    // A negative phone means the context had none here, so the element keeps its own symbol.
    if (e == nullptr || phone < 0) return;
    e->symbol = static_cast<uint16_t>(phone);
    // The context supplies a single phone, so a second symbol left from the old one must not
    // survive.
    e->secondSymbol = MIRTData::kNoSecondPhone;
}

// Pads the bracket to four phones and gives its outer phones the context phones.
void CloseBracket(InstanceContext* ctx, Rebuild& r) {
    // Collects the phones from the bracket's start to the end of the rebuilt list. The element
    // that carries IGNSIGEND is not appended yet and so stays outside.
    std::vector<PhoneEle*> phones;
    for (PhoneEle* p = r.beforeBracket != nullptr ? r.beforeBracket->next : r.head; p != nullptr; p = p->next) {
        if (p->isBoundary == 0) phones.push_back(p);
    }
    // With four phones the two left and the two right places cannot overlap; with three, a right
    // phone could overwrite the second left one.
    while (phones.size() < 4) {
        AppendSilencePhone(ctx, r.head, r.tail);
        phones.push_back(r.tail);
    }
    const size_t n = phones.size();
    Set(phones[0], r.left[0]);
    Set(phones[1], r.left[1]);
    // The right context is aligned to the end of the bracket. Phones a and b go to places n-2 and
    // n-1, but a lone a goes to n-1, directly before what follows.
    if (r.right[1] < 0) {
        Set(phones[n - 1], r.right[0]);
    } else {
        Set(phones[n - 2], r.right[0]);
        Set(phones[n - 1], r.right[1]);
    }
    r.inBracket = false;
}

// Takes the commands of an element that holds a signal command one by one; TRUE when
// one of them asks for a pause.
bool TakeSignalCommands(InstanceContext* ctx, Rebuild& r, PhoneEle* e) {
    // The commands are detached first, since they all move to the pending list; otherwise the
    // element would still point at records now owned elsewhere.
    CommandRec* c = e->commands;
    e->commands = nullptr;
    bool signalSeen = false;
    while (c != nullptr) {
        CommandRec* rest = c->next;
        // Cut off so that HasSignalCommand below judges this one command and not the rest of the
        // list as well.
        c->next = nullptr;
        const bool hasContext = !LeftContext(c).empty() || !RightContext(c).empty();
        // A PLAY directly followed by IGNSIGSTART already has phones of its own to ignore, so its
        // context replaces the outer ones among them instead of adding new phones.
        const bool opensIgnore = IsKind(rest, CommandKind::IGNSIGSTART);
        if (c->kind == CommandKind::PLAY && hasContext && !opensIgnore) {
            // The prompt's context strings become phones whose signal is not generated.
            PhoneEle* h = nullptr;
            PhoneEle* t = nullptr;
            ContextPhones(ctx, LeftContext(c), h, t);
            // The silence stands where the prompt is, between its two contexts. It also means
            // there is at least one phone to carry the pending IGNSIGSTART.
            AppendSilencePhone(ctx, h, t);
            ContextPhones(ctx, RightContext(c), h, t);
            // With left context a b and right context c, the phones a, b, silence, c are appended.
            // PLAY and IGNSIGSTART go to a, while IGNSIGEND below stays pending for the next
            // element, so the signal resumes there.
            r.Pend(c);
            r.Pend(NewCommand(ctx, CommandKind::IGNSIGSTART));
            while (h != nullptr) {
                PhoneEle* next = h->next;
                r.Append(ctx, h);
                h = next;
            }
            r.Pend(NewCommand(ctx, CommandKind::IGNSIGEND));
        } else if (c->kind == CommandKind::PLAY && hasContext) {
            FirstTwoPhones(ctx, LeftContext(c), r.left);
            FirstTwoPhones(ctx, RightContext(c), r.right);
            r.inBracket = true;
            // The bracket's first phone is not in the list yet, so the element before it is
            // remembered instead; nullptr marks a bracket at the very start.
            r.beforeBracket = r.tail;
            r.Pend(c);
        } else if (c->kind == CommandKind::IGNSIGEND && r.inBracket) {
            // The bracket is padded and filled before IGNSIGEND is pended, so the command takes
            // effect after the bracket's last phone.
            CloseBracket(ctx, r);
            r.Pend(c);
        } else {
            // Only commands taken in this branch ask for a pause; prompts with context already
            // bring their surrounding phones.
            signalSeen = signalSeen || MIRTData::HasSignalCommand(ctx, c);
            r.Pend(c);
        }
        c = rest;
    }
    return signalSeen;
}

// --- the featList -----------------------------------------------------------------

struct FeatState {
    // Values carried from element to element while records are built. The start of the list counts
    // as a boundary of type 3, as does its end.
    int32_t bBef = 3;
    int32_t accent = 0;
    int32_t phrClass = 0;
    int32_t nextBnd = 3;
    int32_t nextBInd = 0;
    bool preNuc = true;
    bool aftMain = false;
    int32_t phrases = 0;
};

// nextBnd, nextBInd := the type and strength of the first boundary from p on.
void NextBoundary(const PhoneEle* p, FeatState& s) {
    for (; p != nullptr; p = p->next) {
        if (p->isBoundary == 0) continue;
        // A phrase boundary of strength 2 is reported as type 2 with strength -2, so the features
        // can tell it from the other phrase boundaries.
        if (p->type == BoundaryType::BOUNDPHRASE && p->index == 2) {
            s.nextBnd = 2;
            s.nextBInd = -2;
        } else {
            s.nextBnd = static_cast<int32_t>(p->type);
            s.nextBInd = p->index;
        }
        return;
    }
    s.nextBnd = 3;
    s.nextBInd = 0;
}

// Folds the phrase types into a few classes. Type 4 has its own class only if the parameters
// enable it through b1; otherwise it joins class 2, and unlisted types give 0.
int32_t PhraseClass(InstanceContext* ctx, MIRTData::PhraseType t) {
    switch (static_cast<int32_t>(t)) {
        case 1:
        case 6:
        case 7: return 1;
        case 2:
        case 3:
        case 5:
        case 8:
        case 9: return 2;
        case 4: {
            const KD::USelParams* p = ModVars(ctx).params;
            return p != nullptr && p->b1 != 0 ? 4 : 2;
        }
        default: return 0;
    }
}

FeatEle* NewFeatEle(InstanceContext* ctx) {
    FeatEle* r = MIRTMem::NewRecord<FeatEle>(ctx, kDyn);
    // kNotSet marks values that no one has fixed yet; FixF0 stays below it so that a real F0
    // cannot be mistaken for it.
    r->duration = r->f0Beg = r->f0Mid = r->f0End = kNotSet;
    r->phL = r->phR = static_cast<int16_t>(Slot(ctx, kSlotNoNeighbour));
    return r;
}

// The record of a phone element or a weak phrase boundary.
FeatEle* MakeRecord(InstanceContext* ctx, const PhoneEle* p, FeatState& s, bool& nucleus) {
    FeatEle* r = NewFeatEle(ctx);
    MIRTFastLib::Features f;
    nucleus = false;
    if (p->isBoundary != 0) {
        r->phone = static_cast<int16_t>(Slot(ctx, kSlotSilence));
    } else {
        // Without a property table or slot table the symbol stands for itself and the tone is 0.
        int32_t mapped = p->symbol;
        int32_t tone = 0;
        const KD::VoiceKnowledge* v = ModVars(ctx).voice;
        if (v != nullptr && v->phonProp != nullptr && Ids(ctx) != nullptr) {
            MIRTKnowl::GetMappedPhone(ctx, Ids(ctx), v->phonProp, p->symbol, mapped, tone);
        }
        r->phone = static_cast<int16_t>(mapped);
        f.tone = tone;
        // The nucleus test uses the original symbol, not the mapped one.
        nucleus = IsNucleus(ctx, p->symbol);
    }
    f.bBef = s.bBef;
    // Only the first record after a boundary sees that boundary's type; the records after it get 0
    // until the next boundary.
    s.bBef = 0;
    f.bAft = p->next == nullptr ? 3 : (p->next->isBoundary != 0 ? static_cast<int32_t>(p->next->type) : 0);
    // Cleared before it is stored, so the nucleus itself already counts as no longer before the
    // nucleus.
    if (nucleus) s.preNuc = false;
    f.preNuc = s.preNuc ? 1 : 0;
    f.accCode = MIRTKnowl::InvertRank4(s.accent);
    f.phrType = s.phrClass;
    f.nextBnd = s.nextBnd;
    f.nextBInd = s.nextBInd;
    // Holds between the first and the second phrase boundary. Records before any phrase boundary
    // get 0, because the count is still 0 there.
    f.fstPhr = s.phrases == 1 ? 1 : 0;
    // Starts with the nucleus whose accent is 1, that nucleus included, and lasts until
    // PhonoListToFeat meets the next phrase boundary.
    if (nucleus && s.accent == 1) s.aftMain = true;
    f.aftMain = s.aftMain ? 1 : 0;
    MIRTFastLib::PackFeatWord(f, r->context);
    return r;
}

// Consecutive nuclei see each other's tone; with any tone, onsets take the next
// nucleus's tones and codas the last one's.
void SpreadTones(InstanceContext* ctx, const std::vector<FeatEle*>& recs, const std::vector<uint8_t>& nucleus) {
    using namespace MIRTFastLib;
    FeatEle* prevNuc = nullptr;
    bool anyTone = false;
    for (size_t i = 0; i < recs.size(); ++i) {
        if (nucleus[i] == 0) continue;
        // For nuclei with tones 1, 2 and 3 the middle one ends with left tone 1 and right tone 3.
        // Both sides are written here, when the later nucleus is reached.
        if (prevNuc != nullptr) {
            SetToneL(recs[i]->context, GetTone(prevNuc->context));
            SetToneR(prevNuc->context, GetTone(recs[i]->context));
        }
        anyTone = anyTone || GetTone(recs[i]->context) != 0;
        prevNuc = recs[i];
    }
    if (!anyTone) return;
    const int16_t silence = static_cast<int16_t>(Slot(ctx, kSlotSilence));
    auto copyFrom = [](FeatEle* to, const FeatEle* from) {
        SetTone(to->context, GetTone(from->context));
        SetToneL(to->context, GetToneL(from->context));
        SetToneR(to->context, GetToneR(from->context));
    };
    const FeatEle* last = nullptr;
    for (size_t i = 0; i < recs.size(); ++i) {
        if (nucleus[i] != 0) {
            last = recs[i];
            continue;
        }
        // Pauses carry no tone and must not inherit one.
        if (recs[i]->phone == silence) continue;
        // The search runs on across boundaries to the next nucleus; if none follows, the record
        // keeps its tones.
        if (GetPreNuc(recs[i]->context) != 0) {
            for (size_t j = i + 1; j < recs.size(); ++j) {
                if (nucleus[j] != 0) {
                    copyFrom(recs[i], recs[j]);
                    break;
                }
            }
        } else if (last != nullptr) {
            copyFrom(recs[i], last);
        }
    }
}

void FixF0(FeatEle* r, int32_t value) {
    // F0 is stored as half its value, so 201 becomes 100. The clamp keeps it below the kNotSet
    // marker.
    const auto f0 = static_cast<uint16_t>(std::clamp(value / 2, 0, kNotSet - 1));
    r->f0Beg = r->f0Mid = r->f0End = f0;
    r->f0Given = 1;
}

// A prompt's F0 at its end fixes the records after it up to the next nucleus, its F0 at
// its start those before it back to the previous nucleus; records whose signal is
// ignored keep theirs.
void PromptF0(const std::vector<FeatEle*>& recs, const std::vector<uint8_t>& nucleus) {
    // A signed count lets the backward walk run down to -1 and stop there.
    const auto n = static_cast<int64_t>(recs.size());
    std::vector<uint8_t> ignored(recs.size(), 0);
    bool ignoring = false;
    for (int64_t i = 0; i < n; ++i) {
        for (const CommandRec* c = recs[i]->commands; c != nullptr; c = c->next) {
            if (c->kind == CommandKind::IGNSIGSTART) ignoring = true;
            if (c->kind == CommandKind::IGNSIGEND) ignoring = false;
        }
        // Taken after the record's own commands: a record with IGNSIGSTART is ignored itself, one
        // with IGNSIGEND is not.
        ignored[i] = ignoring ? 1 : 0;
    }
    auto fix = [&](int64_t from, int64_t step, int32_t value) {
        for (int64_t j = from; j >= 0 && j < n; j += step) {
            // Tested before the nucleus, so an ignored nucleus does not end the walk; the value
            // goes on to the next nucleus that is heard.
            if (ignored[j] != 0) continue;
            FixF0(recs[j], value);
            if (nucleus[j] != 0) break;
        }
    };
    for (int64_t i = 0; i < n; ++i) {
        for (const CommandRec* c = recs[i]->commands; c != nullptr; c = c->next) {
            // Commands act before the record that holds them, so the prompt's end value starts at
            // record i itself. Going upwards lets a later prompt overwrite an earlier one from its
            // own place on.
            if (c->kind == CommandKind::PLAY && c->val3 > 0) fix(i, 1, c->val3);
        }
    }
    // Runs downwards so that, before any prompt, the value of the nearest following one is written
    // last. As this pass comes second, a record between two prompts that both reach keeps the
    // start value of the later prompt.
    for (int64_t i = n - 1; i >= 0; --i) {
        for (const CommandRec* c = recs[i]->commands; c != nullptr; c = c->next) {
            if (c->kind == CommandKind::PLAY && c->val2 > 0) fix(i - 1, -1, c->val2);
        }
    }
}

void WriteSymName(InstanceContext* ctx, int32_t sym) {
    const KD::VoiceKnowledge* v = ModVars(ctx).voice;
    char name[64] = {};
    if (v != nullptr && v->tables != nullptr && v->tables->symTab2 != nullptr) {
        MIRTSymTab::SymString(ctx, v->tables->symTab2, sym, name, sizeof name);
        MIRTOS::WriteStr(ctx, View(name, sizeof name));
    } else {
        MIRTOS::WriteInt(ctx, sym, 0);
    }
}

void WriteField(InstanceContext* ctx, std::string_view label, int32_t value) {
    MIRTOS::WriteStr(ctx, label);
    MIRTOS::WriteInt(ctx, value, 0);
}

// A boundary or phrase type by its keyword; a value outside the keywords as a number.
void WriteNamed(InstanceContext* ctx, std::string_view label, int32_t first, int32_t count, int32_t value) {
    if (value < 0 || value >= count) {
        WriteField(ctx, label, value);
        return;
    }
    MIRTOS::WriteStr(ctx, label);
    MIRTOS::WriteStr(ctx, MIRTItemIO::KeywordText(ctx, first + value));
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTUSelAux)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTData::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTFastLib::Init(ctx);
    MIRTItemIO::Init(ctx);
    m2_defs::PrepTermination(ctx, "MIRTUSelAux", &m2_defs::EmptyTermination);
}

// Keeps the pointer only and copies nothing.
void SetUSelKnowledge(InstanceContext* ctx, const KD::VoiceKnowledge* voice) { ModVars(ctx).voice = voice; }

void SetUSelParams(InstanceContext* ctx, const KD::USelParams* params) { ModVars(ctx).params = params; }

const KD::USelParams* GetUSelParams(InstanceContext* ctx) { return ModVars(ctx).params; }

void GetLevelValue(InstanceContext* ctx, int32_t level, int32_t prop, int32_t def, int32_t& value) {
    // The default is set first, so each early return below leaves a usable value.
    value = def;
    if (level < 1 || level > 6) return;
    // Level values live in the accent-phrase property table.
    const KD::VoiceKnowledge* v = ModVars(ctx).voice;
    const int32_t sym = Slot(ctx, kSlotLevelSyms + level);
    if (v == nullptr || v->accPhrProp == nullptr || sym < 1) return;
    const int32_t found = MIRTSymTab::IntPropVal(ctx, v->accPhrProp, sym, prop);
    // A negative result means that the voice has no such property; 0 is accepted as a real value.
    if (found >= 0) value = found;
}

void GetDefaultLevelValue(InstanceContext* ctx, int32_t& value) {
    GetLevelValue(ctx, kDefaultLevel, Slot(ctx, kSlotBreakProp), kDefaultBreak, value);
}

// Builds a fresh list and frees the old one, so pointers into the old list are invalid afterwards.
void ResolveLevelCommands(InstanceContext* ctx, CommandRec*& list) {
    CommandRec* head = nullptr;
    CommandRec* tail = nullptr;
    bool silenceSeen = false;
    for (const CommandRec* c = list; c != nullptr; c = c->next) {
        switch (c->kind) {
            case CommandKind::SPEED:
            case CommandKind::PITCH:
            case CommandKind::VOLUME: {
                AppendCopy(ctx, c, head, tail);
                int32_t level = 0;
                bool isEnd = false;
                bool encoded = false;
                MIRTData::DecodeLevelValue(ctx, c->val1, level, isEnd, encoded);
                // Relies on SPEED, PITCH and VOLUME being consecutive in CommandKind; they become
                // groups 1, 2 and 3.
                const int32_t group = static_cast<int32_t>(c->kind) - static_cast<int32_t>(CommandKind::SPEED) + 1;
                // Values that are not level marks stay as copied.
                if (encoded) tail->val1 = LevelCommandValue(ctx, group, level, isEnd);
                break;
            }
            case CommandKind::SIL:
                AppendCopy(ctx, c, head, tail);
                silenceSeen = true;
                break;
            case CommandKind::PLAY:
            case CommandKind::IGNSIGSTART:
            case CommandKind::IGNSIGEND:
            case CommandKind::OUTFILESTART:
            case CommandKind::OUTFILEEND:
                AppendCopy(ctx, c, head, tail);
                silenceSeen = false;
                break;
            case CommandKind::SYMBOLICSIL:
                // An explicit SIL replaces the symbolic one after it, even with a SPEED in
                // between, but not across a PLAY or an output file command. It does so once: after
                // SIL, the first SYMBOLICSIL is dropped and a second becomes a SIL again.
                if (!silenceSeen) {
                    AppendCopy(ctx, c, head, tail);
                    tail->kind = CommandKind::SIL;
                    // Level 4, for instance, gives 200 ms unless the voice sets its own value.
                    tail->val1 = BreakValue(ctx, c->val1);
                }
                silenceSeen = false;
                break;
            default: AppendCopy(ctx, c, head, tail); break;
        }
    }
    MIRTData::DisposeCommandList(ctx, list);
    list = head;
}

void TreatPhonListCommands(InstanceContext* ctx, PhoneEle*& list) {
    Rebuild r;
    PhoneEle* e = list;
    list = nullptr;
    while (e != nullptr) {
        PhoneEle* next = e->next;
        e->next = nullptr;
        // Elements without signal commands move over unchanged, apart from any pending commands
        // put in front of their own.
        if (!MIRTData::HasSignalCommand(ctx, e->commands)) {
            r.Append(ctx, e);
            e = next;
            continue;
        }
        const bool signalSeen = TakeSignalCommands(ctx, r, e);
        // A pause is left out inside a bracket, whose phones are fixed, before the last element,
        // and beside a weak phrase boundary. At this point r.tail is the element before e,
        // possibly a context phone just added.
        if (!r.inBracket && signalSeen && next != nullptr && !IsWeakPhraseBoundary(r.tail) &&
            !IsWeakPhraseBoundary(next)) {
            PhoneEle* h = nullptr;
            PhoneEle* t = nullptr;
            AppendSilencePhone(ctx, h, t);
            // The pause takes the pending commands, so they act before it and e follows without
            // any.
            r.Append(ctx, h);
        }
        r.Append(ctx, e);
        e = next;
    }
    // Nothing is left pending: commands are only pended just before their element is appended.
    list = r.head;
}

// Reads the list without changing it; the records get copies of the commands. Both counts are
// added to, not reset, so the caller sets their start values, and phoneCount includes the
// boundaries.
void PhonoListToFeat(InstanceContext* ctx, const PhoneEle* list, FeatEle*& featList, int32_t& phoneCount,
                     int32_t& featCount) {
    featList = nullptr;
    FeatEle* tail = nullptr;
    FeatState s;
    NextBoundary(list, s);
    CommandRec* skippedHead = nullptr;
    CommandRec* skippedTail = nullptr;
    std::vector<FeatEle*> recs;
    std::vector<uint8_t> nucleus;
    for (const PhoneEle* p = list; p != nullptr; p = p->next) {
        ++phoneCount;
        if (p->isBoundary == 0 || IsWeakPhraseBoundary(p)) {
            bool nuc = false;
            FeatEle* r = MakeRecord(ctx, p, s, nuc);
            CommandRec* commandsTail = skippedTail;
            // Commands of boundaries that got no record go in front of this record's own, which
            // keeps their order.
            r->commands = skippedHead;
            skippedHead = skippedTail = nullptr;
            MIRTData::CopyCommandList(ctx, p->commands, kDyn, r->commands, commandsTail);
            // Must be set before AppendItem, which moves tail on to r.
            r->prev = tail;
            MIRTData::AppendItem(ctx, featList, tail, r);
            recs.push_back(r);
            nucleus.push_back(nuc ? 1 : 0);
            ++featCount;
        } else {
            MIRTData::CopyCommandList(ctx, p->commands, kDyn, skippedHead, skippedTail);
        }
        if (p->isBoundary == 0) continue;
        // Updated only after the record is made, so the pause of a weak phrase boundary still
        // carries the accent and phrase class of what precedes it.
        s.bBef = static_cast<int32_t>(p->type);
        s.accent = p->accent;
        s.preNuc = true;
        NextBoundary(p->next, s);
        if (p->type == BoundaryType::BOUNDPHRASE) {
            ++s.phrases;
            s.aftMain = false;
            s.phrClass = PhraseClass(ctx, p->phraseType);
        }
    }
    // Commands after the last record stay with it; with no record at all, a pause carries them.
    if (skippedHead != nullptr) {
        // Happens when the list holds only boundaries without a record of their own, yet with
        // commands that must not be lost.
        if (tail == nullptr) {
            tail = featList = NewFeatEle(ctx);
            tail->phone = static_cast<int16_t>(Slot(ctx, kSlotSilence));
            recs.push_back(tail);
            nucleus.push_back(0);
            ++featCount;
        }
        // The tail of the record's commands was not kept when it was built, so it is looked up
        // again before the leftovers are joined on.
        CommandRec* last = MIRTData::LastListElement(ctx, tail->commands);
        MIRTData::AppendList(ctx, tail->commands, last, skippedHead, skippedTail);
    }
    for (size_t i = 0; i < recs.size(); ++i) {
        // Done once all records exist. The first and last record keep the no-neighbour symbol from
        // NewFeatEle on their outer side.
        if (i > 0) recs[i]->phL = recs[i - 1]->phone;
        if (i + 1 < recs.size()) recs[i]->phR = recs[i + 1]->phone;
    }
    SpreadTones(ctx, recs, nucleus);
    PromptF0(recs, nucleus);
    if (MIRTData::Switches(ctx).traceLevel > 0) {
        MIRTOS::WriteStrLn(ctx, "feature list: ");
        for (const FeatEle* r = featList; r != nullptr; r = r->next) {
            MIRTData::WriteCommandList(ctx, r->commands);
            WriteFeat(ctx, *r);
        }
    }
}

void DisposeFeatList(InstanceContext* ctx, FeatEle*& list) {
    while (list != nullptr) {
        // The link is read before the record is freed. At the end list is nullptr, so a second
        // call does nothing.
        FeatEle* next = list->next;
        MIRTData::DisposeCommandList(ctx, list->commands);
        MIRTMem::FreeRecord(ctx, kDyn, list);
        list = next;
    }
}

void WriteFeat(InstanceContext* ctx, const FeatEle& record) {
    MIRTFastLib::Features f;
    MIRTFastLib::UnpackFeatWord(record.context, f);
    WriteSymName(ctx, record.phone);
    const KD::USelParams* p = ModVars(ctx).params;
    // Tones are printed only when this parameter is above 0; without parameters they are left out.
    if (p != nullptr && p->w[33] > 0) {
        WriteField(ctx, " tone ", f.tone);
        WriteField(ctx, " toneL ", f.toneL);
        WriteField(ctx, " toneR ", f.toneR);
    }
    constexpr int32_t kBoundaryTypes = 4;
    WriteNamed(ctx, " bBef ", MIRTItemIO::kwBOUNDNIL, kBoundaryTypes, f.bBef);
    WriteNamed(ctx, " bAft ", MIRTItemIO::kwBOUNDNIL, kBoundaryTypes, f.bAft);
    MIRTOS::WriteStr(ctx, " phL ");
    WriteSymName(ctx, record.phL);
    MIRTOS::WriteStr(ctx, " phR ");
    WriteSymName(ctx, record.phR);
    WriteField(ctx, " accCode ", f.accCode);
    WriteField(ctx, " accCl ", f.accCl);
    WriteNamed(ctx, " phrType ", MIRTItemIO::kwPHRANIL, MIRTData::kPhraseTypeCount, f.phrType);
    WriteNamed(ctx, " nextBnd ", MIRTItemIO::kwBOUNDNIL, kBoundaryTypes, f.nextBnd);
    WriteField(ctx, " nextBInd ", f.nextBInd);
    WriteField(ctx, " preNuc ", f.preNuc);
    WriteField(ctx, " fstPhr ", f.fstPhr);
    WriteField(ctx, " aftMain ", f.aftMain);
    MIRTOS::WriteLn(ctx);
}

}  // namespace mirt::MIRTUSelAux
