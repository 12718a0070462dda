// Interpretation of complete markup tags: each tag's attributes checked and
// converted into commands, FINISH and silence items, and the stage's ignore
// depth and open-tag counts.
#include <cstring>
#include <limits>

#include "engine/MIRTDataVoice.h"
#include "engine/MIRTPhonConvSeam.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "linguistic/MIRTSimpleTokenVars.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModFiles.h"

namespace mirt::MIRTSimpleToken {

using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;
namespace KD = MIRTKnowlDef;

namespace {

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
// Attribute values are read in full: a command string's capacity.
constexpr int32_t kValueCap = MIRTData::kCmdStrLen;
// ConvertPhonAttr appends '_' and the voice's language to this to name its target;
// ProsodyContextTag uses it without the language.
constexpr std::string_view kOwnAlphabet = "x-MIRT-mirtpa";
constexpr std::string_view kSampa = "x-MIRT-sampa";
constexpr std::string_view kXSampa = "x-MIRT-x-sampa";

// Owns a copy of an attribute's text. A view from View() points into the object and must not
// outlive it.
struct Value {
    char text[kValueCap] = {};
    std::string_view View() const { return mirt::View(text, kValueCap); }
};

SimpleTokenChannel& Rec(InstanceContext* ctx) { return *detail::ModVars(ctx).rec; }
bool Ignoring(InstanceContext* ctx) { return Rec(ctx).ignoreDepth > 0; }

// May be nullptr when the channel has no voice. The helpers below turn that into a null table, an
// empty language or the symbol -1, so the tag rules need no test of their own.
const KD::VoiceKnowledge* Voice(InstanceContext* ctx) {
    return MIRTData::VoiceOf(detail::ModVars(ctx).channel->voice);
}
const KD::SymTable* Phones(InstanceContext* ctx) {
    const KD::VoiceKnowledge* v = Voice(ctx);
    return v != nullptr && v->tables != nullptr ? v->tables->symTab2 : nullptr;
}
std::string_view Language(InstanceContext* ctx) {
    const KD::VoiceKnowledge* v = Voice(ctx);
    return v != nullptr ? View(v->language, KD::kLanguageLen) : std::string_view{};
}
int32_t LanguageSym(InstanceContext* ctx, std::string_view language) {
    const KD::SymTable* phones = Phones(ctx);
    return phones != nullptr ? MIRTKnowl::AlphabetSymId(ctx, phones, language) : -1;
}
int32_t AlphabetSym(InstanceContext* ctx, std::string_view alphabet) {
    const KD::SymTable* phones = Phones(ctx);
    return phones != nullptr ? MIRTKnowl::VoiceAlphabetSymId(ctx, phones, alphabet) : -1;
}

// --- attributes -----------------------------------------------------------------

std::string_view AttrName(const Attribute& a) { return View(a.name, kTextCap); }
std::string_view AttrValue(const Attribute& a) { return View(a.value, kTextCap); }

// Looks at the first slot alone, so attributes must be stored from slot 0 on.
bool NoAttributes(InstanceContext* ctx) { return AttrName(Rec(ctx).attrs[0]).empty(); }
// Rules built on this need their attribute in first place: a break tag with another attribute
// before "time" is refused.
bool FirstIs(InstanceContext* ctx, std::string_view name) { return AttrName(Rec(ctx).attrs[0]) == name; }
std::string_view FirstValue(InstanceContext* ctx) { return AttrValue(Rec(ctx).attrs[0]); }

const Attribute* FindAttr(InstanceContext* ctx, std::string_view name) {
    // Goes through all seven slots without regard to attrCount, so slots the current tag does not
    // use must have empty names. Where a name occurs twice the first one counts.
    for (const Attribute& a : Rec(ctx).attrs) {
        if (!AttrName(a).empty() && AttrName(a) == name) return &a;
    }
    return nullptr;
}

bool GetIntAttr(InstanceContext* ctx, std::string_view name, int32_t& value) {
    const Attribute* a = FindAttr(ctx, name);
    // An absent attribute writes -1 over whatever the caller had put there. A caller with another
    // default, such as AudioEditTag for "start", has to set it after the call.
    value = a != nullptr ? MIRTOS::StrToInt(ctx, AttrValue(*a)) : -1;
    return a != nullptr;
}

bool GetRealAttr(InstanceContext* ctx, std::string_view name, float& value) {
    const Attribute* a = FindAttr(ctx, name);
    value = a != nullptr ? MIRTOS::StrToReal(ctx, AttrValue(*a)) : -1.0f;
    return a != nullptr;
}

bool GetStrAttr(InstanceContext* ctx, std::string_view name, Value& value) {
    const Attribute* a = FindAttr(ctx, name);
    // An absent attribute gives an empty text, so the value can be used even where the caller
    // ignores the result.
    BoundedText(value.text).AssignTerminated(a != nullptr ? AttrValue(*a) : std::string_view{});
    return a != nullptr;
}

void Trace(InstanceContext* ctx, std::string_view from, std::string_view text, std::string_view to,
           std::string_view result) {
    if (MIRTData::Switches(ctx).traceLevel < 1) return;
    MIRTOS::WriteStr(ctx, "phone mapping: (");
    MIRTOS::WriteStr(ctx, from);
    MIRTOS::WriteStr(ctx, ") ");
    MIRTOS::WriteStr(ctx, text);
    MIRTOS::WriteStr(ctx, " -> (");
    MIRTOS::WriteStr(ctx, to);
    MIRTOS::WriteStr(ctx, ") ");
    MIRTOS::WriteStrLn(ctx, result);
}

// text in alphabet into the voice's own alphabet, through the voice's enabled phonetic-exceptions lexicons.
bool ConvertPhonAttr(InstanceContext* ctx, std::string_view alphabet, std::string_view text, Value& out) {
    // Slots of inactive lexicons stay nullptr, which keeps each lexicon at its own index.
    MIRTLex::Lexicon* exceptions[MIRTHooks::kPhonExceptionLexicons] = {};
    if (const MIRTData::VoiceInstance* voice = detail::ModVars(ctx).channel->voice; voice != nullptr) {
        for (int32_t i = 0; i < MIRTHooks::kPhonExceptionLexicons; ++i) {
            if (voice->phonExceptions[i].active) exceptions[i] = voice->phonExceptions[i].lexicon;
        }
    }
    char target[64];
    BoundedText(target).AssignTerminated(std::string(kOwnAlphabet) + "_" + std::string(Language(ctx)));
    bool ok = false;
    MIRTHooks::ConvertPhonString(ctx, Voice(ctx), exceptions, alphabet, text, View(target, 64), out.text, kValueCap,
                                 ok);
    if (!ok) {
        // A failed conversion leaves no partial text behind, since GetPhonAttr's callers use the
        // value without a further test.
        out.text[0] = '\0';
        return false;
    }
    Trace(ctx, alphabet, text, View(target, 64), out.View());
    return true;
}

bool MapToXSampa(InstanceContext* ctx, std::string_view text, std::string_view alphabet, Value& out) {
    bool ok = false;
    // PhonemeTag reads out only when this succeeds, and otherwise leaves out the X-SAMPA command.
    MIRTHooks::MapPhonText(ctx, Voice(ctx), alphabet, text, out.text, kValueCap, ok);
    if (ok) Trace(ctx, alphabet, text, kXSampa, out.View());
    return ok;
}

// A phonetic attribute in the voice's own alphabet; empty when absent or not convertible.
bool GetPhonAttr(InstanceContext* ctx, std::string_view name, std::string_view alphabet, Value& value) {
    if (!GetStrAttr(ctx, name, value)) return false;
    if (alphabet == "mirtpa") return true;
    // A copy is needed because the conversion reads this text while it writes its result into
    // value.
    Value raw = value;
    ConvertPhonAttr(ctx, alphabet.empty() ? kSampa : alphabet, raw.View(), value);
    return true;
}

// --- values --------------------------------------------------------------------------

int32_t Saturate(int64_t v) {
    if (v > kMaxInt) return kMaxInt;
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// TRUE for a relative level ("+20%" 1200, "-20%" 800, "150%" 1500, in per mille).
bool ParseRelativeLevel(InstanceContext* ctx, std::string_view text, int32_t& level) {
    if (text.empty() || text.back() != '%') {
        level = MIRTOS::StrToInt(ctx, text);
        return false;
    }
    text.remove_suffix(1);
    const int64_t n = MIRTOS::StrToInt(ctx, text);
    // A sign makes the number a change from 100 percent; without one it is the whole factor. The
    // test for empty text protects text[0] when the value was just "%".
    const bool signedForm = !text.empty() && (text[0] == '+' || text[0] == '-');
    level = Saturate(signedForm ? (100 + n) * 10 : n * 10);
    return true;
}

int32_t MulChecked(InstanceContext* ctx, int32_t a, int32_t b) {
    if (a == 0) return 0;
    // The product is formed in 64 bits. With 1000 as factor, 2147483 still fits as 2147483000,
    // while 2147484 gives a warning and the maximum.
    const int64_t p = static_cast<int64_t>(a) * b;
    if (p <= kMaxInt && p >= std::numeric_limits<int32_t>::min()) return static_cast<int32_t>(p);
    MIRTOS::Warning(ctx, MIRTErr::kIllegalValue, "overflow in integer operation %d x %d", {}, {}, {}, b, a);
    return kMaxInt;
}

// "<digits> s" or "<digits> ms", blanks anywhere around the parts.
bool ParseTimeValue(InstanceContext* ctx, std::string_view text, int32_t& ms) {
    char buf[kValueCap];
    BoundedText(buf).AssignTerminated(text);
    MIRTOS::CompactBlanks(ctx, buf, kValueCap);
    int32_t number = 0;
    for (int32_t i = 0; i < kValueCap && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        number = detail::AddDecimalDigit(ctx, number, buf[i] - '0');
        // Blanking the digits lets the second compaction bring the unit to the front of the
        // buffer.
        buf[i] = ' ';
    }
    MIRTOS::CompactBlanks(ctx, buf, kValueCap);
    const std::string_view unit = View(buf, kValueCap);
    // Cleared before the unit is tested, so a refused value leaves 0 in the caller's variable.
    ms = 0;
    if (unit == "s") {
        ms = MulChecked(ctx, number, 1000);
    } else if (unit == "ms") {
        ms = number;
    } else {
        return false;
    }
    return true;
}

// The language of a "(language)" prefix of a phonetic text; 0 when none or unknown.
int32_t LanguagePrefixSymId(InstanceContext* ctx, std::string_view text) {
    size_t i = 0;
    while (i < text.size() && static_cast<uint8_t>(text[i]) <= 32) ++i;
    if (i >= text.size() || text[i] != '(') return 0;
    const size_t close = text.find(')', i + 1);
    if (close == std::string_view::npos || close - i > 100) return 0;
    const int32_t sym = LanguageSym(ctx, text.substr(i + 1, close - i - 1));
    return sym > 0 ? sym : 0;
}

// --- emitters --------------------------------------------------------------------------

CommandRec NewCmd(CommandKind kind) {
    CommandRec c;
    // Zeroing gives unset numbers the value 0, empty strings and no successor, so rules fill in
    // just the fields they need.
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.kind = kind;
    return c;
}

void SetStr(char* dst, int32_t cap, std::string_view s) { BoundedText(dst, cap).Assign(s); }

// Drops the command while text is ignored, so rules need not test for that themselves. ResetMarkup
// sets the depth to 0 first for this reason.
void EmitCommand(InstanceContext* ctx, CommandRec cmd) {
    if (Ignoring(ctx)) return;
    cmd.next = nullptr;
    Item item{};
    item.kind = ItemKind::CMD;
    item.data.commands = &cmd;
    detail::Vars& v = detail::ModVars(ctx);
    // Item and command both live in this call's frame, so the list gets a copy instead of the item
    // itself.
    MIRTData::AppendItemCopy(ctx, v.head, v.tail, &item);
}

void EmitSimple(InstanceContext* ctx, CommandKind kind, int32_t val1 = 0, std::string_view str = {}) {
    CommandRec c = NewCmd(kind);
    c.val1 = val1;
    SetStr(c.str, MIRTData::kCmdStrLen, str);
    EmitCommand(ctx, c);
}

void EmitItem(InstanceContext* ctx, ItemKind kind, int32_t silence = 0) {
    // Tested before the item is made, so nothing has to be freed when it is dropped.
    if (Ignoring(ctx)) return;
    Item* item = nullptr;
    MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
    item->kind = kind;
    if (kind == ItemKind::SIL) item->data.silence = silence;
    detail::Emit(ctx, item);
}

void EmitFinishItem(InstanceContext* ctx) { EmitItem(ctx, ItemKind::FINISH); }

void EmitSilenceItem(InstanceContext* ctx, int32_t ms) {
    // Zero and negative lengths emit nothing; lengths above 60000 are cut to 60000.
    if (ms >= 1) EmitItem(ctx, ItemKind::SIL, ms < 60000 ? ms : 60000);
}

// Up to 10000 ms a break is a SIL command. A longer one becomes a FINISH followed by a silence
// item: 15000 gives both with 15000, and 90000 is cut to 60000 by EmitSilenceItem.
void EmitBreak(InstanceContext* ctx, int32_t ms) {
    if (Ignoring(ctx) || ms < 1) return;
    if (ms <= 10000) {
        EmitSimple(ctx, CommandKind::SIL, ms);
    } else {
        EmitFinishItem(ctx);
        EmitSilenceItem(ctx, ms);
    }
}

void LeaveIgnore(InstanceContext* ctx) {
    SimpleTokenChannel& r = Rec(ctx);
    // Stops at 0, so a surplus closing tag cannot make the depth negative and hide a later opening
    // one.
    if (r.ignoreDepth > 0) --r.ignoreDepth;
}

// --- tag rules (TRUE: accepted) -----------------------------------------------------------

struct LevelRule {
    CommandKind kind;
    int32_t min;
    int32_t max;
    std::string_view relativeName;
    std::string_view absoluteName;
};

// Shared by pitch, speed and volume. The closing half sends 100 whatever level was set before, so
// nested tags do not get back the outer level.
bool LevelTag(InstanceContext* ctx, bool opening, const LevelRule& rule) {
    if (!opening) {
        EmitSimple(ctx, rule.kind, 100);
        return true;
    }
    if (!FirstIs(ctx, "level")) return false;
    int32_t level = 0;
    if (ParseRelativeLevel(ctx, FirstValue(ctx), level)) {
        MIRTData::CheckIntRange(ctx, level, 500, 2000, rule.relativeName);
        // The sign tells the two kinds apart in one field: "+20%" is sent as -1200 and a plain
        // "120" as 120. This works because none of the absolute ranges goes below 0.
        level = -level;
    } else {
        MIRTData::CheckIntRange(ctx, level, rule.min, rule.max, rule.absoluteName);
    }
    EmitSimple(ctx, rule.kind, level);
    return true;
}

bool F0JitterTag(InstanceContext* ctx, bool opening) {
    CommandRec c = NewCmd(CommandKind::SIGF0JITTER);
    if (!opening) {
        c.real1 = 8.0f;
        c.real2 = 0.03f;
        c.real3 = 0.06f;
    } else if (!NoAttributes(ctx)) {
        float frequ = 0, var = 0, weight = 0;
        const bool hasFrequ = GetRealAttr(ctx, "frequ", frequ);
        const bool hasVar = GetRealAttr(ctx, "var", var);
        const bool hasWeight = GetRealAttr(ctx, "weight", weight);
        if (!hasFrequ || !hasVar || !hasWeight) return false;
        MIRTData::CheckRealRange(ctx, frequ, 5.0f, 15.0f, "jitFrequ");
        MIRTData::CheckRealRange(ctx, var, 0.0f, 0.1f, "jitVar");
        MIRTData::CheckRealRange(ctx, weight, 0.0f, 0.2f, "jitWeight");
        c.val1 = 1;
        c.real1 = frequ;
        c.real2 = var;
        c.real3 = weight;
    }
    EmitCommand(ctx, c);
    return true;
}

bool EchoTag(InstanceContext* ctx, bool opening) {
    CommandRec c = NewCmd(CommandKind::ECHO);
    if (opening) {
        // All three attributes are required, and a missing one refuses the tag before anything is
        // sent. The closing half sends three zeros.
        const bool hasDelay = GetIntAttr(ctx, "delay", c.val1);
        const bool hasDecay = GetIntAttr(ctx, "decay", c.val2);
        const bool hasPortion = GetIntAttr(ctx, "portion", c.val3);
        if (!hasDelay || !hasDecay || !hasPortion) return false;
        MIRTData::CheckIntRange(ctx, c.val1, 0, 500, "echoDelay");
        MIRTData::CheckIntRange(ctx, c.val2, 0, 100, "echoDecay");
        MIRTData::CheckIntRange(ctx, c.val3, 0, 100, "echoPortion");
    }
    EmitCommand(ctx, c);
    return true;
}

bool ResamplingTag(InstanceContext* ctx, bool opening) {
    CommandRec c = NewCmd(CommandKind::RESAMPLING);
    // These values serve the closing half. GetIntAttr overwrites them for an opening tag, which is
    // refused unless both attributes exist.
    c.val1 = c.val2 = 100;
    if (opening) {
        const bool hasFact = GetIntAttr(ctx, "fact", c.val1);
        const bool hasQuality = GetIntAttr(ctx, "fqual", c.val2);
        if (!hasFact || !hasQuality) return false;
        MIRTData::CheckIntRange(ctx, c.val1, 1, 1000, "resampFact");
        MIRTData::CheckIntRange(ctx, c.val2, 1, 1000, "resampFQual");
    }
    EmitCommand(ctx, c);
    return true;
}

bool VoiceTag(InstanceContext* ctx, bool opening) {
    if (opening && !FirstIs(ctx, "name")) return false;
    // The order matters: ForwardOutput switches the channel when the VOICE command leaves, so the
    // FINISH and the PROSDOMAIN command with domain 0 follow under the new voice.
    EmitSimple(ctx, CommandKind::VOICE, 0, opening ? FirstValue(ctx) : std::string_view{});
    EmitFinishItem(ctx);
    EmitSimple(ctx, CommandKind::PROSDOMAIN);
    return true;
}

bool NamedTag(InstanceContext* ctx, bool opening, CommandKind kind, std::string_view closingName) {
    if (opening && !FirstIs(ctx, "name")) return false;
    // A closing half sends the fixed name given by the caller in place of an attribute value.
    EmitSimple(ctx, kind, 0, opening ? FirstValue(ctx) : closingName);
    return true;
}

bool ProsodyContextTag(InstanceContext* ctx, bool opening) {
    CommandRec c = NewCmd(CommandKind::PROSODYCONTEXT);
    if (!opening) {
        SetStr(c.str, MIRTData::kCmdStrLen, "NONE");
    } else {
        if (!FirstIs(ctx, "name")) return false;
        // The alphabet and language are sent both as symbol ids and as text, with the language
        // text cut to 10 characters. The closing half leaves all of them empty or 0 and sends just
        // "NONE".
        c.val2 = AlphabetSym(ctx, kOwnAlphabet);
        c.val3 = LanguageSym(ctx, Language(ctx));
        SetStr(c.str, MIRTData::kCmdStrLen, FirstValue(ctx));
        SetStr(c.str2, MIRTData::kCmdStr2Len, kOwnAlphabet);
        SetStr(c.str3, MIRTData::kCmdStr3Len, Language(ctx).substr(0, 10));
    }
    EmitCommand(ctx, c);
    return true;
}

bool PhonTag(InstanceContext* ctx, bool opening) {
    // The closing half is accepted without output because the opening one already carries the
    // whole phonetic text. There val1 is 0 for "mirtpa" and 1 for "sampa".
    if (!opening) return true;
    if (FirstIs(ctx, "mirtpa")) {
        EmitSimple(ctx, CommandKind::PHON, 0, FirstValue(ctx));
    } else if (FirstIs(ctx, "sampa")) {
        EmitSimple(ctx, CommandKind::PHON, 1, FirstValue(ctx));
    } else {
        return false;
    }
    return true;
}

// The item-file level of a file: by its ending, else by the ending a "type" attribute names; -1 a sound file.
int32_t FileLevel(InstanceContext* ctx, std::string_view file, bool hasType, std::string_view type) {
    int32_t level = -1;
    if (MIRTKnowl::ItemFileLevel(ctx, file, level)) return level;
    if (hasType && MIRTKnowl::ItemFileLevel(ctx, type, level)) return level;
    return -1;
}

// Serves two tags. With useSig false the enclosed text is replaced by the file and silenced
// through the ignore depth. With useSig true it is bracketed by IGNSIGSTART and IGNSIGEND, and the
// depth is left alone.
bool PlayTag(InstanceContext* ctx, bool opening, bool useSig) {
    if (!opening) {
        if (useSig) {
            EmitSimple(ctx, CommandKind::IGNSIGEND);
        } else {
            LeaveIgnore(ctx);
        }
        return true;
    }
    Value file, alphabet, xfadeBeg, xfadeEnd, type;
    if (!GetStrAttr(ctx, "file", file)) return false;
    CommandRec c = NewCmd(CommandKind::PLAY);
    // Optional values: -1 is sent for a missing one.
    GetIntAttr(ctx, "f0beg", c.val2);
    GetIntAttr(ctx, "f0end", c.val3);
    GetStrAttr(ctx, "alphabet", alphabet);
    GetPhonAttr(ctx, "xfadebeg", alphabet.View(), xfadeBeg);
    GetPhonAttr(ctx, "xfadeend", alphabet.View(), xfadeEnd);
    const bool hasType = GetStrAttr(ctx, "type", type);
    SimpleTokenChannel& r = Rec(ctx);
    // Names from text are never absolute, never climb out of the data path and never name special files.
    if (!MIRTData::FindPlayedFile(ctx, detail::ModVars(ctx).channel->voice, file.View(), r.ignoreDepth <= 0)) {
        // A file that is not found still counts as accepted, so the enclosed text is spoken
        // instead. Inside an ignored stretch the depth is raised all the same: 1 becomes 2 and the
        // closing half brings it back to 1. Otherwise that half would end the outer ignore.
        if (r.ignoreDepth > 0 && !useSig) ++r.ignoreDepth;
        return true;
    }
    c.val1 = FileLevel(ctx, file.View(), hasType, type.View());
    SetStr(c.str, MIRTData::kCmdStrLen, file.View());
    SetStr(c.str2, MIRTData::kCmdStr2Len, xfadeBeg.View());
    SetStr(c.str3, MIRTData::kCmdStr3Len, xfadeEnd.View());
    // Sent before the depth is raised, as EmitCommand would otherwise drop it.
    EmitCommand(ctx, c);
    if (useSig) {
        EmitSimple(ctx, CommandKind::IGNSIGSTART);
    } else {
        ++r.ignoreDepth;
    }
    return true;
}

bool GenFileTag(InstanceContext* ctx, bool opening) {
    if (!opening) {
        EmitSimple(ctx, CommandKind::OUTFILEEND);
        return true;
    }
    Value file, type;
    if (!GetStrAttr(ctx, "file", file)) return false;
    const bool hasType = GetStrAttr(ctx, "type", type);
    if (!ModFiles::TextNameAllowed(file.View())) {
        MIRTOS::Warning(ctx, MIRTErr::kFileNotOpened, "output signal file '%s' could not be opened", file.View());
        // Accepted in spite of the warning, so the tag is not marked as refused; no OUTFILESTART
        // is sent.
        return true;
    }
    EmitSimple(ctx, CommandKind::OUTFILESTART, FileLevel(ctx, file.View(), hasType, type.View()), file.View());
    return true;
}

bool DomainTag(InstanceContext* ctx, bool opening, int32_t domain) {
    if (opening) {
        Value name;
        GetStrAttr(ctx, "prosodydomain", name);
        // FINISH comes first in both halves, so the text before the tag is closed off before the
        // domain changes. The end of a paragraph, domain 1, also adds 500 ms of silence.
        EmitFinishItem(ctx);
        EmitSimple(ctx, CommandKind::PROSDOMAIN, domain, name.View());
        return true;
    }
    EmitFinishItem(ctx);
    if (domain == 1) EmitSilenceItem(ctx, 500);
    EmitSimple(ctx, CommandKind::PROSDOMAIN, domain);
    return true;
}

bool BreakTag(InstanceContext* ctx, bool opening) {
    if (!opening) return true;
    int32_t ms = 0;
    // Refused unless "time" comes first and its value can be read. A time of 0 is accepted, but
    // EmitBreak sends nothing for it.
    if (!FirstIs(ctx, "time") || !ParseTimeValue(ctx, FirstValue(ctx), ms)) return false;
    EmitBreak(ctx, ms);
    return true;
}

bool SpellTag(InstanceContext* ctx, bool opening) {
    if (!opening) {
        EmitSimple(ctx, CommandKind::SPELLEND);
        return true;
    }
    // Negative modes are the named ones, -1 for "pb" and -2 for "sb"; other values are times in
    // milliseconds. Without a leading "mode" attribute -1 is used. A time that cannot be read
    // gives 0, since ParseTimeValue clears its result and its verdict is not used here.
    int32_t mode = -1;
    if (FirstIs(ctx, "mode")) {
        const std::string_view value = FirstValue(ctx);
        if (value == "pb") {
            mode = -1;
        } else if (value == "sb") {
            mode = -2;
        } else {
            ParseTimeValue(ctx, value, mode);
        }
    }
    EmitSimple(ctx, CommandKind::SPELLSTART, mode);
    return true;
}

bool AudioEditTag(InstanceContext* ctx, bool opening) {
    if (!opening) return true;
    if (!FirstIs(ctx, "command")) return false;
    int32_t op = -1;
    bool known = false;
    MIRTData::AudioEditOpFromName(ctx, static_cast<int32_t>(CommandKind::AUDIO_EDIT), FirstValue(ctx), op, known);
    if (!known) return false;
    int32_t start = 0, end = -1, length = -1, rate = -1, level = 0;
    // Replaces the -1 GetIntAttr leaves for an absent attribute, so the edit begins at position 0.
    if (!GetIntAttr(ctx, "start", start)) start = 0;
    MIRTData::CheckIntRange(ctx, start, 0, kMaxInt, "audio edit start position");
    const bool hasEnd = GetIntAttr(ctx, "end", end);
    if (hasEnd) MIRTData::CheckIntRange(ctx, end, 0, kMaxInt, "audio edit end position");
    const bool hasLength = GetIntAttr(ctx, "length", length);
    if (hasLength) MIRTData::CheckIntRange(ctx, length, 0, kMaxInt, "audio edit length");
    // Both would fix the span, possibly to different values, so the tag may give just one of them.
    if (hasEnd && hasLength) return false;
    // The end position is included: start 100 and end 199 give a span of 100. With neither end nor
    // length the span is the largest integer. The sum is formed in 64 bits because an end at that
    // maximum with start 0 would overflow by one.
    const int32_t span = hasLength ? length : hasEnd ? Saturate(static_cast<int64_t>(end) - start + 1) : kMaxInt;
    const bool hasRate = GetIntAttr(ctx, "sample-rate", rate);
    MIRTData::CheckIntRange(ctx, rate, 100, 1000000, "audio edit sampling rate");
    if (!hasRate) return false;
    if (op == static_cast<int32_t>(MIRTData::AudioEditOp::amplify)) {
        if (!GetIntAttr(ctx, "amplify-level", level)) level = 100;
        MIRTData::CheckIntRange(ctx, level, 0, 20000, "audio edit amplify level");
    } else if (op >= static_cast<int32_t>(MIRTData::AudioEditOp::fadein_lin)) {
        if (!GetIntAttr(ctx, "fade-floor", level)) level = 0;
        MIRTData::CheckIntRange(ctx, level, 0, 100, "audio edit fade floor");
    }
    CommandRec c = NewCmd(CommandKind::AUDIO_EDIT);
    c.val1 = op;
    c.val2 = start;
    c.val3 = span;
    c.val4 = rate;
    c.val5 = level;
    EmitCommand(ctx, c);
    return true;
}

void EmitPhonemeStart(InstanceContext* ctx, int32_t alphabet, bool ignorePunct, int32_t language,
                      std::string_view phones, bool hasContext, std::string_view context) {
    CommandRec c = NewCmd(CommandKind::PHONEMESTART);
    c.val1 = alphabet;
    c.val2 = ignorePunct ? 1 : 0;
    c.val3 = language;
    SetStr(c.str, MIRTData::kCmdStrLen, phones);
    EmitCommand(ctx, c);
    if (hasContext) {
        CommandRec p = NewCmd(CommandKind::PROSODYCONTEXT);
        // The value 1 marks a context that belongs to a phoneme tag, as in PhonemeTag's closing
        // half; ProsodyContextTag leaves this field 0.
        p.val1 = 1;
        p.val2 = AlphabetSym(ctx, kXSampa);
        p.val3 = language;
        SetStr(p.str, MIRTData::kCmdStrLen, context);
        EmitCommand(ctx, p);
    }
}

bool PhonemeTag(InstanceContext* ctx, bool opening) {
    if (!opening) {
        // Both commands go out at each closing half, whether or not the opening one set a context.
        EmitSimple(ctx, CommandKind::PHONEMEEND);
        EmitSimple(ctx, CommandKind::PROSODYCONTEXT, 1, "NONE");
        return true;
    }
    Value alphabet, ph, orthMode, context, xsampa;
    GetStrAttr(ctx, "alphabet", alphabet);
    const bool hasPh = GetStrAttr(ctx, "ph", ph);
    const bool ignorePunct = GetStrAttr(ctx, "orthmode", orthMode) && orthMode.View() == "ignorepunct";
    const bool hasContext = GetStrAttr(ctx, "prosodycontext", context);
    // "ph" is the one attribute the tag cannot do without; the others have defaults.
    if (!hasPh) return false;
    const std::string_view name = alphabet.View();
    if (name == "mirtpa" || name == "sampa") {
        // Text in these two short names is sent unconverted, with val1 telling which alphabet it
        // is in. For other names the text is converted first and 0 is sent.
        const int32_t kind = name == "mirtpa" ? 0 : 1;
        // The prosody context's language is the voice's; the phoneme's that of its prefix.
        EmitPhonemeStart(ctx, kind, ignorePunct, LanguagePrefixSymId(ctx, ph.View()), ph.View(), false, {});
        if (hasContext) {
            CommandRec p = NewCmd(CommandKind::PROSODYCONTEXT);
            p.val1 = 1;
            p.val2 = AlphabetSym(ctx, kXSampa);
            p.val3 = LanguageSym(ctx, Language(ctx));
            SetStr(p.str, MIRTData::kCmdStrLen, context.View());
            EmitCommand(ctx, p);
        }
        if (MapToXSampa(ctx, ph.View(), kind == 0 ? kOwnAlphabet : kSampa, xsampa)) {
            EmitSimple(ctx, CommandKind::PHONEMEXSAMPA, 0, xsampa.View());
        }
        return true;
    }
    const std::string_view from = name.empty() ? kSampa : name;
    Value converted;
    if (!ConvertPhonAttr(ctx, from, ph.View(), converted)) {
        MIRTOS::Warning(ctx, MIRTErr::kIllegalValue, "cannot map phonetic string %s", ph.View());
        // Accepted but without commands: the warning is the only result of the opening half.
        return true;
    }
    char alphabetPart[MIRTKnowl::kPAAlphabetCap] = {};
    char languagePart[MIRTKnowl::kPALanguageCap] = {};
    bool split = false;
    MIRTKnowl::SplitPAName(ctx, from, alphabetPart, MIRTKnowl::kPAAlphabetCap, languagePart, MIRTKnowl::kPALanguageCap,
                           split);
    const std::string_view language = split ? View(languagePart, MIRTKnowl::kPALanguageCap) : Language(ctx);
    // The language is sought in three places: the "(language)" prefix of the text, then the
    // language part of the alphabet's name, then the voice. The last two are combined in the line
    // above, because a name that does not split gives the voice's language.
    int32_t languageSym = LanguagePrefixSymId(ctx, ph.View());
    if (languageSym <= 0) languageSym = LanguageSym(ctx, language);
    EmitPhonemeStart(ctx, 0, ignorePunct, languageSym, converted.View(), hasContext, context.View());
    // Mapped from the original text, not from the converted one, and left out when the mapping
    // fails.
    if (MapToXSampa(ctx, ph.View(), from, xsampa)) EmitSimple(ctx, CommandKind::PHONEMEXSAMPA, 0, xsampa.View());
    return true;
}

bool MarkTag(InstanceContext* ctx, bool opening) {
    if (!opening) return true;
    if (!FirstIs(ctx, "name")) return false;
    EmitSimple(ctx, CommandKind::MARKER, 0, FirstValue(ctx));
    return true;
}

bool RunRule(InstanceContext* ctx, bool opening, TagKind kind) {
    SimpleTokenChannel& r = Rec(ctx);
    switch (kind) {
        case TagKind::Ignore:
            // Attributes refuse this tag in its opening half too, so the ignore depth stays
            // unchanged.
            if (!NoAttributes(ctx)) return false;
            if (opening) {
                ++r.ignoreDepth;
            } else {
                LeaveIgnore(ctx);
            }
            return true;
        case TagKind::Pitch:
            return LevelTag(ctx, opening, {CommandKind::PITCH, 50, 200, "relative pitch factor", "pitch"});
        case TagKind::Speed:
            return LevelTag(ctx, opening, {CommandKind::SPEED, 20, 500, "relative speed factor", "speed"});
        case TagKind::Volume:
            return LevelTag(ctx, opening, {CommandKind::VOLUME, 0, 20000, "relative volume factor", "volume"});
        case TagKind::F0Jitter: return F0JitterTag(ctx, opening);
        case TagKind::Echo: return EchoTag(ctx, opening);
        case TagKind::Resampling: return ResamplingTag(ctx, opening);
        case TagKind::Voice: return VoiceTag(ctx, opening);
        case TagKind::PreprocContext: return NamedTag(ctx, opening, CommandKind::PREPROCCONTEXT, "DEFAULT");
        case TagKind::ProsodyContext: return ProsodyContextTag(ctx, opening);
        case TagKind::Phon: return PhonTag(ctx, opening);
        case TagKind::Play: return PlayTag(ctx, opening, false);
        case TagKind::UseSig: return PlayTag(ctx, opening, true);
        case TagKind::GenFile: return GenFileTag(ctx, opening);
        case TagKind::Paragraph: return DomainTag(ctx, opening, 1);
        case TagKind::Sentence: return DomainTag(ctx, opening, 2);
        case TagKind::Break: return BreakTag(ctx, opening);
        case TagKind::Spell: return SpellTag(ctx, opening);
        case TagKind::AudioEdit: return AudioEditTag(ctx, opening);
        case TagKind::Phoneme: return PhonemeTag(ctx, opening);
        case TagKind::Mark: return MarkTag(ctx, opening);
        // Covers None and Other, which have no rule. ResetMarkup can pass these kinds as well and
        // simply gets a refusal.
        default: return false;
    }
}

}  // namespace

namespace detail {

void InterpretMarkupTag(InstanceContext* ctx, bool opening, TagKind kind) {
    SimpleTokenChannel& r = Rec(ctx);
    // A closing half carries no attributes.
    const bool accepted = (opening || NoAttributes(ctx)) && RunRule(ctx, opening, kind);
    // Set on refusal but not cleared on success; ResetMarkup is one place that clears it.
    if (!accepted) r.tagError = kErrRefused;
    const int32_t k = static_cast<int32_t>(kind);
    if (k < 0 || k >= kTagKinds) return;
    // An opening half counts even when refused, so that its closing half still finds a partner:
    // the count goes to 1 and back to 0. A refused closing half leaves the count as it is, and
    // ResetMarkup clears what remains.
    if (opening) {
        ++r.openCounts[k];
    } else if (accepted && r.openCounts[k] > 0) {
        --r.openCounts[k];
    }
}

}  // namespace detail

}  // namespace mirt::MIRTSimpleToken
