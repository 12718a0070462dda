// Stage 2, the simple tokeniser: assembles the host's UTF-8 bytes into
// characters, cuts them into simple tokens (maximal runs of one grapheme
// class of the current voice), recognises markup tags while the channel's
// markup mode allows them and turns them into commands, FINISH and silence
// items, applies in-band MARKUPMODE commands and switches the channel's voice
// when a VOICE command leaves the stage.
//
// Runs in the thread of the call that feeds the channel. The per-channel
// record belongs to the channel (made and freed through the stage's create and
// dispose procedures); emitted items belong to the stage that receives them.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/MIRTData.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTSimpleToken {

inline constexpr StageId kStage = 2;

inline constexpr int32_t kTextCap = 1017;   // capacity of the tag, name, attribute and token buffers
inline constexpr int32_t kTextKept = 1016;  // characters a tag or token holds at most
inline constexpr int32_t kMaxAttributes = 7;
inline constexpr int32_t kTagKinds = 23;

// The kinds of markup tags; Other is any name that is not a tag.
enum class TagKind : int32_t {
    None = 0,
    Ignore = 1,
    Pitch = 2,
    Speed = 3,
    Volume = 4,
    F0Jitter = 5,
    Echo = 6,
    Resampling = 7,
    Voice = 8,
    PreprocContext = 9,
    ProsodyContext = 10,
    Phon = 11,
    Play = 12,
    UseSig = 13,
    GenFile = 14,
    Paragraph = 15,
    Sentence = 16,
    Break = 17,
    Spell = 18,
    AudioEdit = 19,
    Phoneme = 20,
    Mark = 21,
    Other = 22,
};

// States of the tag scanner.
enum class TagScanState : int32_t {
    NoTag = 0,
    AfterOpen = 1,
    NameStart = 2,
    InName = 3,
    AfterName = 4,
    InAttrName = 5,
    AfterAttrName = 6,
    ExpectQuote = 7,
    InValue = 8,
    AfterBackslash = 9,
    AfterValue = 10,
    AfterSlash = 11,
    Complete = 12,
    Failed = 13,
    TooLong = 14,
};

enum class MarkupTagForm : int32_t { Opening = 0, Closing = 1, Empty = 2 };

// Why a tag failed.
inline constexpr int32_t kErrNotOpen = 1;
inline constexpr int32_t kErrName = 3;
inline constexpr int32_t kErrAttrName = 4;
inline constexpr int32_t kErrQuote = 5;
inline constexpr int32_t kErrPlace = 7;
inline constexpr int32_t kErrRefused = 8;

struct Attribute {
    char name[kTextCap];
    char value[kTextCap];
};

// The stage's record of one channel.
struct SimpleTokenChannel {
    TagScanState tagState;
    char tagText[kTextCap];  // the tag as read, from its '<' on, terminated
    int32_t tagTextLen;
    int32_t tagError;
    int32_t scanPos;  // write position in the name or attribute part being read
    uint8_t quote;
    MarkupTagForm tagForm;
    char tagName[kTextCap];
    int32_t attrCount;  // completed attributes, 0 to 7
    Attribute attrs[kMaxAttributes];
    bool fileAttr;  // the value being read belongs to an attribute "file"
    char tokenText[kTextCap];
    int32_t tokenLen;
    MIRTData::SimpleTokenType tokenType;  // UNDEF: no token
    int32_t tokenSubType;
    int32_t ignoreDepth;  // above 0: text is not spoken
    int32_t openCounts[kTagKinds];  // opening tags per kind not yet closed
    bool atStart;
    int32_t lineFeeds;  // line feeds since the last character above 32
    char charBuf[5];
    int32_t bytesCollected;
    int32_t bytesExpected;  // 0: invalid sequence
};

// Registers "MIRTSimpleToken", initialises the modules it uses and registers the stage.
void Init(InstanceContext* ctx);
// The stage's step; owns the item.
void SimpleTokenStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// Makes the channel's record in dynamic memory and keeps it in the channel's stage-2 slot.
void NewSimpleTokenChannel(InstanceContext* ctx, ChannelRecord* channel);
// Frees it (nothing when the channel has none).
void DisposeSimpleTokenChannel(InstanceContext* ctx, ChannelRecord* channel);

// The kind of a tag name, compared exactly.
TagKind TagKindOf(std::string_view name);
// ASCII letters; when not first also the digits, '-' and ':'.
bool IsNameChar(uint8_t c, bool first);

}  // namespace mirt::MIRTSimpleToken
