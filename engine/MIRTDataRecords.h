// The records of the item stream: items, the data records they point to and
// command records. All are plain structures; the procedures of MIRTData make,
// copy and free them in instance memory. Fields that hold addresses are
// pointer-sized; bytes and halves of data words are read with masks and shifts.
// An item owns every record it reaches (shared reading entries excepted, which
// belong to all readings that reach them); records are used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lingware/MIRTLex.h"

namespace mirt::MIRTData {

// --- commands ----------------------------------------------------------------

enum class CommandKind : int32_t {
    MARKER = 0,
    COMMENT = 1,
    SPEED = 2,
    PITCH = 3,
    VOLUME = 4,
    SIGSPEED = 5,
    SIGPITCH = 6,
    SIGF0JITTER = 7,
    ECHO = 8,
    RESAMPLING = 9,
    VOICE = 10,
    PREPROCCONTEXT = 11,
    PROSODYCONTEXT = 12,
    PROSDOMAIN = 13,
    MARKUPMODE = 14,
    SIL = 15,
    SYMBOLICSIL = 16,
    PUNCT = 17,
    PHON = 18,
    PHONEMESTART = 19,
    PHONEMEEND = 20,
    PHONEMEXSAMPA = 21,
    PLAY = 22,
    IGNSIGSTART = 23,
    IGNSIGEND = 24,
    OUTFILESTART = 25,
    OUTFILEEND = 26,
    IGNORESTART = 27,
    IGNOREEND = 28,
    SPELLSTART = 29,
    SPELLEND = 30,
    PHNSTARTPOS = 31,
    AUDIO_EDIT = 32,
    INPUTLANGUAGE = 33,
};
inline constexpr int32_t kCommandKindCount = 34;

enum class AudioEditOp : int32_t {
    cut = 0,
    addsilence = 1,
    amplify = 2,
    fadein_lin = 3,
    fadein_log = 4,
    fadein_exp = 5,
    fadeout_lin = 6,
    fadeout_log = 7,
    fadeout_exp = 8,
};
inline constexpr int32_t kAudioEditOpCount = 9;

inline constexpr int32_t kCmdStrLen = 1000;
inline constexpr int32_t kCmdStr2Len = 28;
inline constexpr int32_t kCmdStr3Len = 28;

// One command of a command list. Strings are zero-terminated when shorter.
struct CommandRec {
    CommandRec* next;
    CommandKind kind;
    int32_t val1, val2, val3, val4, val5, val6;
    float real1, real2, real3;
    char str[kCmdStrLen];
    char str2[kCmdStr2Len];
    char str3[kCmdStr3Len];
};

// Which fields a command kind carries, for the item-file writers and readers.
using CommandFieldSet = uint16_t;
inline constexpr int32_t kFieldAudioEditOp = 0;  // val1 as an operation name
inline constexpr int32_t kFieldVal1 = 1;         // bits 2 to 6: val2 to val6
inline constexpr int32_t kFieldStr = 7;
inline constexpr int32_t kFieldStr2 = 8;
inline constexpr int32_t kFieldStr3 = 9;
inline constexpr int32_t kFieldReals = 10;       // bits 11 to 15: val2 to val6 optional

// --- phone lists ---------------------------------------------------------------

enum class BoundaryType : uint32_t { BOUNDNIL = 0, BOUNDSYLL = 1, BOUNDWORD = 2, BOUNDPHRASE = 3 };

enum class PhraseType : uint32_t {
    PHRANIL = 0,
    PHRAP = 1,
    PHRAT = 2,
    PHRAS = 3,
    PHRAY = 4,
    PHRAW = 5,
    PHRAAI = 6,
    PHRAAM = 7,
    PHRAAF = 8,
    PHRAE = 9,
};
inline constexpr int32_t kPhraseTypeCount = 10;

inline constexpr uint16_t kNoSecondPhone = 65535;

// One element of a phone list: a phone or a boundary. The phone fields are
// meaningful when isBoundary is 0, the boundary fields when it is 1.
struct PhoneEle {
    PhoneEle* next;
    CommandRec* commands;
    uint8_t isBoundary;
    // phone
    uint16_t symbol;
    uint16_t secondSymbol;
    uint16_t sourceAlphabet;
    uint16_t sourceLanguage;
    // boundary
    BoundaryType type;
    int16_t index;
    PhraseType phraseType;
    int16_t accent;
};

// --- tokens and readings ---------------------------------------------------------

inline constexpr int32_t kTokenTextLen = 500;
inline constexpr int32_t kTokenSymbols = 500;

enum class SimpleTokenType : int32_t {
    STSPACE = 0,
    STLETTERV = 1,
    STLETTER = 2,
    STDIGIT = 3,
    STSEQ = 4,
    STCHAR = 5,
    STBEGIN = 6,
    STEND = 7,
    UNDEF = 8,
};

struct SimpleTokenRec {
    SimpleTokenType type;
    int32_t subType;
    char text[kTokenTextLen];  // UTF-8, zero-terminated when shorter
    int32_t value;             // the number a STDIGIT token spells
};

struct TokenRec {
    int32_t unused;                     // set and read by no stage
    uint16_t symbols[kTokenSymbols];    // grapheme symbols, ended by 0 when fewer
};

// A lexicon entry's position; none when its lexicon is nullptr. Item records
// store and copy it whole.
using LexCursor = MIRTLex::LexEntryPos;

// One lexicon entry (morpheme) of a reading. Lists run from the word's last
// morpheme to its first; readings of one word may share a tail.
struct ReadingEntry {
    ReadingEntry* next;
    LexCursor cursor;
    int16_t stretch;   // token positions the entry covers
    uintptr_t share;   // work field of copy (forwarding address) and disposal (share count)
};

// One reading of a word.
struct ReadingNode {
    ReadingNode* next;
    int32_t category;
    int32_t cost;
    ReadingEntry* entries;
};

// The data of a READ item: the word's token positions and its readings.
struct ReadingsData {
    int32_t firstPos;
    int32_t lastPos;
    ReadingNode* readings;
};

// --- trees -------------------------------------------------------------------------

inline constexpr int32_t kMaxFeatures = 9;

// A category's features: a count (0 to 9) and the features; a negative
// feature -n stands for symbol n of the feature-value table.
struct CatAttributes {
    int16_t count;
    int16_t features[kMaxFeatures];
};
static_assert(sizeof(CatAttributes) == 20, "a category's features are five 32-bit words");

struct TreeNode {
    TreeNode* next;   // next sibling
    TreeNode* child;  // first child
    uint16_t category;
    int16_t mark;     // 1 on word nodes
    CatAttributes attributes;
    int32_t number;
    LexCursor lex;
    PhoneEle* phones;
    CommandRec* commands;
    uintptr_t extra;  // a reference the sentence analysis keeps during its own step
};

// --- signal-synthesis lists -----------------------------------------------------------

enum class SigSynthKind : int32_t {
    SYNSTART = 0,
    SYNFIN = 1,
    SYNUSEL = 2,
    NUMPERSCOPE = 3,
    SYNSIL = 4,
    SYNPPS = 5,
    SYNSSL = 6,
    CMD = 7,
};

inline constexpr int32_t kSigSynthWords = 14;

// One element of a signal-synthesis list. Data words are numbered 1 to 14
// (word[0] is not used); the command list of a CMD element has its own field.
struct SigSynthEle {
    SigSynthKind kind;
    int32_t word[kSigSynthWords + 1];
    CommandRec* commands;
    SigSynthEle* next;
};

// SYNPPS word 1: phone symbol in the low half, planned duration (ms) in the high half.
inline uint16_t PPSPhone(int32_t w) { return static_cast<uint16_t>(static_cast<uint32_t>(w) & 0xFFFFu); }
inline uint16_t PPSDuration(int32_t w) { return static_cast<uint16_t>(static_cast<uint32_t>(w) >> 16); }
inline int32_t PPSWord(uint16_t phone, uint16_t duration) {
    return static_cast<int32_t>((static_cast<uint32_t>(duration) << 16) | phone);
}
// SYNSTART word 2: the flag in its low byte.
inline bool StartFlag(int32_t w) { return (static_cast<uint32_t>(w) & 0xFFu) != 0; }

// --- explicit units and samples ---------------------------------------------------------

inline constexpr int32_t kMaxScopeParts = 8;

// The scope-count record of explicit units: the number of parts and the
// number of alternatives of each part.
struct ScopeRecord {
    int32_t count;
    int32_t alternatives[kMaxScopeParts];
};

struct UnitEntry {
    UnitEntry* next;
    uint32_t elementId;
    uint8_t scopeMark;
};

struct ScUnits {
    PhoneEle* phones;
    UnitEntry* units;
    ScopeRecord scope;
};

inline constexpr int32_t kMaxSamples = 1024;

struct SampledData {
    int16_t capacity;  // set by post-processing on its grid, else 0
    int16_t count;     // samples filled, 0 to 1024
    int16_t samples[kMaxSamples];
};

// --- items -------------------------------------------------------------------------------

enum class ItemKind : int32_t {
    CHAR = 0,
    STOK = 1,
    TOK = 2,
    READ = 3,
    PUNCT = 4,
    TREE = 5,
    PHON = 6,
    SIGSYN = 7,
    SCUNITS = 8,
    DATA = 9,
    SIL = 10,
    CMD = 11,
    RESETMARKUP = 12,
    FINISH = 13,
};
inline constexpr int32_t kItemKindCount = 14;

// One unit of data in flight between stages. Only the member of data that
// belongs to the kind is meaningful.
struct Item {
    Item* next;
    ItemKind kind;
    union Data {
        uint8_t ch;                 // CHAR: one byte of UTF-8 input
        uint16_t punct;             // PUNCT: a punctuation symbol
        int32_t silence;            // SIL: milliseconds
        SimpleTokenRec* stok;       // STOK
        TokenRec* tok;              // TOK
        ReadingsData read;          // READ
        TreeNode* tree;             // TREE: the root
        PhoneEle* phones;           // PHON: the first element
        SigSynthEle* sigSynth;      // SIGSYN: the first element
        ScUnits* scUnits;           // SCUNITS
        SampledData* samples;       // DATA (may be nullptr)
        CommandRec* commands;       // CMD: the first command
    } data;
};

}  // namespace mirt::MIRTData
