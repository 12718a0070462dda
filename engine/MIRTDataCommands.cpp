// Command records: lists, the field-set table, prosody-level codes, audio-edit
// names and the range setters.
#include <array>
#include <cmath>

#include "engine/MIRTData.h"
#include "engine/MIRTDataVars.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTData {
namespace {

struct KindInfo {
    std::string_view name;
    CommandFieldSet fields;
};

// The numeric value of a CommandKind is the row index, so the rows must stand in enumerator order.
// A row missing at the end would still compile and read as an empty name with field set 0.
constexpr std::array<KindInfo, kCommandKindCount> kKinds = {{
    {"MARKER", 128},       {"COMMENT", 128},      {"SPEED", 2},          {"PITCH", 2},
    {"VOLUME", 2},         {"SIGSPEED", 2},       {"SIGPITCH", 6},       {"SIGF0JITTER", 1026},
    {"ECHO", 14},          {"RESAMPLING", 6},     {"VOICE", 128},        {"PREPROCCONTEXT", 128},
    {"PROSODYCONTEXT", 142}, {"PROSDOMAIN", 130}, {"MARKUPMODE", 2},     {"SIL", 2},
    {"SYMBOLICSIL", 2},    {"PUNCT", 2},          {"PHON", 130},         {"PHONEMESTART", 142},
    {"PHONEMEEND", 0},     {"PHONEMEXSAMPA", 128}, {"PLAY", 910},        {"IGNSIGSTART", 0},
    {"IGNSIGEND", 0},      {"OUTFILESTART", 130}, {"OUTFILEEND", 0},     {"IGNORESTART", 0},
    {"IGNOREEND", 0},      {"???", 2},            {"???", 0},            {"???", 6},
    {"AUDIO-EDIT", 16413}, {"INPUTLANGUAGE", 2},
}};

// The index is the operation code that AudioEditOpFromName returns and AudioEditOpName takes:
// "amplify" at index 2 is code 2. Reordering the names changes the codes.
constexpr std::array<std::string_view, kAudioEditOpCount> kAudioEditNames = {
    "cut", "addsilence", "amplify", "fadein-lin", "fadein-log", "fadein-exp", "fadeout-lin", "fadeout-log",
    "fadeout-exp"};

// The bases lie 1000 apart and levels stop at 999, so start and end codes cannot overlap. The
// lowest code, the end of level 999, is -2147483646 and still fits int32_t.
constexpr int32_t kLevelStartBase = 2147481647;  // start of level L: -(L + base)
constexpr int32_t kLevelEndBase = 2147482647;    // end of level L: -(L + base)
constexpr int32_t kMaxLevel = 999;

bool Is(int32_t kind, CommandKind k) { return kind == static_cast<int32_t>(k); }

}  // namespace

void NewCommandRec(InstanceContext* ctx, MemKind memKind, CommandRec*& cmd) { cmd = NewRec<CommandRec>(ctx, memKind); }

void AppendNewCommandRec(InstanceContext* ctx, MemKind memKind, CommandRec*& head, CommandRec*& tail) {
    CommandRec* cmd = nullptr;
    NewCommandRec(ctx, memKind, cmd);
    AppendItem(ctx, head, tail, cmd);
}

// Returns the last copy, or nullptr for an empty source list, which leaves head and tail as they
// were.
CommandRec* CopyCommandList(InstanceContext* ctx, const CommandRec* list, MemKind memKind, CommandRec*& head,
                            CommandRec*& tail) {
    CommandRec* last = nullptr;
    for (; list != nullptr; list = list->next) {
        last = CopyRec(ctx, memKind, *list);
        AppendItem(ctx, head, tail, last);
    }
    return last;
}

void DisposeCommandList(InstanceContext* ctx, CommandRec*& list) {
    CommandRec* c = list;
    while (c != nullptr) {
        // The link is read first, since the record must not be touched once FreeRec has run.
        CommandRec* following = c->next;
        FreeRec(ctx, c);
        c = following;
    }
    list = nullptr;
}

// The first PUNCT record wins, and cmd points into the list itself, not to a copy. Test cmd rather
// than symbol for a hit: a PUNCT whose val1 has zero low 16 bits also gives symbol 0.
void FindPunctCommand(InstanceContext*, CommandRec* list, uint16_t& symbol, CommandRec*& cmd) {
    symbol = 0;
    cmd = nullptr;
    for (; list != nullptr; list = list->next) {
        if (list->kind == CommandKind::PUNCT) {
            symbol = static_cast<uint16_t>(static_cast<uint32_t>(list->val1) & 0xFFFFu);
            cmd = list;
            return;
        }
    }
}

// Runs to the end of the list so that the last INPUTLANGUAGE wins: values 5 and then -1 give -1.
// Without such a command the result is 0.
int32_t GetInputLanguage(InstanceContext*, const CommandRec* list) {
    int32_t lang = 0;
    for (; list != nullptr; list = list->next) {
        if (list->kind == CommandKind::INPUTLANGUAGE) lang = list->val1;
    }
    return lang;
}

bool HasSignalCommand(InstanceContext*, const CommandRec* list) {
    for (; list != nullptr; list = list->next) {
        switch (list->kind) {
            case CommandKind::SIL:
            case CommandKind::SYMBOLICSIL:
            case CommandKind::PLAY:
            case CommandKind::IGNSIGSTART:
            case CommandKind::IGNSIGEND:
            case CommandKind::OUTFILESTART:
            case CommandKind::OUTFILEEND: return true;
            default: break;
        }
    }
    return false;
}

CommandFieldSet GetCommandFieldSet(InstanceContext*, int32_t kind) {
    if (kind < 0 || kind >= kCommandKindCount) return 0;
    return kKinds[static_cast<std::size_t>(kind)].fields;
}

std::string_view CommandKindName(int32_t kind) {
    if (kind < 0 || kind >= kCommandKindCount) return "???";
    return kKinds[static_cast<std::size_t>(kind)].name;
}

// Field 4 of an amplify edit is the one case with a default other than 0.
int32_t CommandFieldDefault(InstanceContext*, int32_t kind, int32_t val1, int32_t fieldIndex) {
    if (Is(kind, CommandKind::AUDIO_EDIT) && val1 == static_cast<int32_t>(AudioEditOp::amplify) && fieldIndex == 4) {
        return 100;
    }
    return 0;
}

// The match is exact and case-sensitive: "Amplify" is not found and leaves op at -1, as does a
// kind other than AUDIO_EDIT.
void AudioEditOpFromName(InstanceContext*, int32_t kind, std::string_view name, int32_t& op, bool& found) {
    op = -1;
    found = false;
    if (!Is(kind, CommandKind::AUDIO_EDIT)) return;
    for (int32_t i = 0; i < kAudioEditOpCount; ++i) {
        if (kAudioEditNames[static_cast<std::size_t>(i)] == name) {
            op = i;
            found = true;
            return;
        }
    }
}

void AudioEditOpName(InstanceContext*, int32_t kind, int32_t op, std::string_view& name, bool& found) {
    // The range tests guard the array access below, which is made only when found is true.
    found = Is(kind, CommandKind::AUDIO_EDIT) && op >= 0 && op < kAudioEditOpCount;
    name = found ? kAudioEditNames[static_cast<std::size_t>(op)] : std::string_view("???");
}

// Clamps the level to 0..999 before coding it. Level 3 becomes -2147481650 as a start and
// -2147482650 as an end.
void EncodeLevelValue(InstanceContext*, int32_t level, bool isEnd, int32_t& value) {
    const int32_t l = level < 0 ? 0 : (level > kMaxLevel ? kMaxLevel : level);
    value = -(l + (isEnd ? kLevelEndBase : kLevelStartBase));
}

// A value above -2147481647 is an ordinary one and leaves level and isEnd unset, so callers must
// look at isEncoded first. For -2147482650, d is 1003: the remainder 3 is the level and the
// quotient 1 marks an end.
void DecodeLevelValue(InstanceContext*, int32_t value, int32_t& level, bool& isEnd, bool& isEncoded) {
    isEncoded = value <= -kLevelStartBase;
    if (!isEncoded) return;
    const int64_t d = -static_cast<int64_t>(kLevelStartBase) - value;
    level = static_cast<int32_t>(d % 1000);
    isEnd = d / 1000 > 0;
}

void CheckIntRange(InstanceContext* ctx, int32_t& value, int32_t min, int32_t max, std::string_view name) {
    if (value >= min && value <= max) return;
    MIRTOS::Warning(ctx, 905, "attempt to set illegal value %d for %s", name, {}, {}, value);
    value = value < min ? min : max;
}

void CheckRealRange(InstanceContext* ctx, float& value, float min, float max, std::string_view name) {
    // NaN fails both comparisons and therefore goes on to the warning and the correction.
    if (value >= min && value <= max) return;
    char text[32] = {};
    MIRTOS::RealToStr(ctx, value, 0, text, 32);
    text[31] = '\0';
    MIRTOS::Warning(ctx, 905, "attempt to set illegal value %s for %s", View(text, 32), name);
    // NaN needs its own test here: value < min is false for it, which would otherwise select max.
    value = (std::isnan(value) || value < min) ? min : max;
}

}  // namespace mirt::MIRTData
