/*
 * Turns a channel's items into simple tokens and commands. A CHAR item brings one byte to
 * ProcessByte, which gathers whole UTF-8 characters; ProcessChar gives each to the tag scanner or
 * uses its class to extend or cut the pending token. Output collects in a list in the module's
 * variables, and ForwardOutput sends it on when the step ends. SimpleTokenStep must point those
 * variables at the channel and its record before the other functions run. Half-read characters,
 * tags and tokens wait in the channel record for the next step.
 */
#include "linguistic/MIRTSimpleToken.h"

#include <cstring>
#include <limits>

#include "engine/MIRTChannels.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTHooks.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTSimpleTokenVars.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTSimpleToken {

using MIRTData::CommandKind;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTData::SimpleTokenType;
namespace KD = MIRTKnowlDef;

namespace detail {

Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTSimpleToken); }

// Adds to the running step's list; the item leaves the stage when SimpleTokenStep hands that list
// to ForwardOutput.
void Emit(InstanceContext* ctx, Item* item) {
    Vars& v = ModVars(ctx);
    MIRTData::AppendItem(ctx, v.head, v.tail, item);
}

}  // namespace detail

using namespace detail;

namespace {

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr SimpleTokenType kNoToken = SimpleTokenType::UNDEF;

// The grapheme knowledge of the channel's current voice; tables are nullptr where it has none.
struct Graphemes {
    const KD::SymTable* symbols = nullptr;
    const KD::PropTable* properties = nullptr;
    int32_t typeProp = -1;
    int32_t subTypeProp = -1;
    int32_t digitProp = -1;
};

// Looked up again for each character and each flush rather than kept, so a changed voice counts
// from the next lookup on. Without a voice or its tables the property numbers stay -1, which
// PropOf answers with -1.
Graphemes GraphemesOf(const ChannelRecord* channel) {
    Graphemes g;
    const KD::VoiceKnowledge* v = MIRTData::VoiceOf(channel->voice);
    if (v == nullptr || v->tables == nullptr) return g;
    g.symbols = v->tables->symTab1;
    g.properties = v->graphProp;
    if (const KD::ImplIds* ids = v->tables->implIds; ids != nullptr) {
        g.typeProp = ids->slots[37];
        g.subTypeProp = ids->slots[38];
        g.digitProp = ids->slots[45];
    }
    return g;
}

int32_t GraphemeSym(InstanceContext* ctx, const Graphemes& g, std::string_view character) {
    return g.symbols != nullptr ? MIRTSymTab::KnownSymId(ctx, g.symbols, character) : -1;
}

int32_t PropOf(InstanceContext* ctx, const Graphemes& g, int32_t sym, int32_t prop) {
    // Symbol ids count from 1. A missing table, symbol or property gives -1, so callers need to
    // test just the sign.
    if (g.properties == nullptr || sym < 1 || prop < 0) return -1;
    return MIRTSymTab::IntPropVal(ctx, g.properties, sym, prop);
}

// The class of a character: its grapheme type (1 counted as 2) and sub-type; a
// character that is no grapheme, or one without a type, is white space when its
// last byte is at most 32 and undefined otherwise.
void ClassOf(InstanceContext* ctx, const Graphemes& g, std::string_view character, SimpleTokenType& type,
             int32_t& subType) {
    const int32_t sym = GraphemeSym(ctx, g, character);
    const int32_t t = sym >= 1 ? PropOf(ctx, g, sym, g.typeProp) : -1;
    subType = -1;
    if (t < 0) {
        // A multi-byte character ends in a byte of 0x80 or more, so only a single byte can become
        // white space here. The character must not be empty.
        type = static_cast<uint8_t>(character.back()) <= 32 ? SimpleTokenType::STSPACE : kNoToken;
        return;
    }
    // A type above 8 becomes undefined, which makes ProcessChar end the token and drop the
    // character.
    type = t == 1 ? SimpleTokenType::STLETTER : t > 8 ? kNoToken : static_cast<SimpleTokenType>(t);
    subType = PropOf(ctx, g, sym, g.subTypeProp);
}

Item* NewItemOf(InstanceContext* ctx, ItemKind kind) {
    Item* item = nullptr;
    MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
    item->kind = kind;
    return item;
}

void EmitToken(InstanceContext* ctx, SimpleTokenType type, int32_t subType, std::string_view text, int32_t value) {
    MIRTData::SimpleTokenRec* rec = nullptr;
    // Dynamic memory, because the step releases its working memory before the list is forwarded.
    MIRTData::NewSimpleTokenRec(ctx, MIRTMem::MemKind::dynamic, rec);
    rec->type = type;
    rec->subType = subType;
    BoundedText(rec->text).Assign(text);
    rec->value = value;
    Item* item = NewItemOf(ctx, ItemKind::STOK);
    item->data.stok = rec;
    Emit(ctx, item);
}

// The number the digits of text spell: a digit is a grapheme's digit value, else an ASCII digit.
int32_t DigitValue(InstanceContext* ctx, const Graphemes& g, std::string_view text) {
    int32_t value = 0;
    int32_t pos = 0;
    while (static_cast<size_t>(pos) < text.size()) {
        char ch[4] = {};
        // Moves pos past the character, so the continue below cannot read the same one again.
        MIRTOS::GetUTF8Char(ctx, text, pos, ch);
        const std::string_view character = View(ch, 4);
        if (character.empty()) break;
        const int32_t sym = GraphemeSym(ctx, g, character);
        const int32_t graphemeDigit = sym >= 1 ? PropOf(ctx, g, sym, g.digitProp) : -1;
        int32_t digit = 0;
        if (graphemeDigit >= 0) {
            digit = graphemeDigit;
        } else if (ch[0] >= '0' && ch[0] <= '9') {
            digit = ch[0] - '0';
        } else {
            // Other characters are skipped without ending the number: "1,2" gives 12 when the
            // comma has no digit value.
            continue;
        }
        value = AddDecimalDigit(ctx, value, digit);
    }
    return value;
}

void ClearCharBuffer(SimpleTokenChannel& r) {
    r.bytesCollected = 0;
    r.bytesExpected = 0;
}

// 0 the sequence is invalid, 1 incomplete, 2 a whole character is in the buffer.
int32_t AddUTF8Byte(InstanceContext* ctx, SimpleTokenChannel& r, uint8_t byte) {
    // Four bytes are the most a character has; the fifth place of charBuf is kept for the
    // terminator.
    if (r.bytesCollected >= 4) return 0;
    r.charBuf[r.bytesCollected] = static_cast<char>(byte);
    if (r.bytesCollected == 0) {
        r.bytesExpected = MIRTOS::DetUTF8Length(ctx, static_cast<char>(byte));
    } else if (byte < 0x80 || byte > 0xBF) {
        // Such a byte cannot continue a character. An expected length of 0 makes the result 0, at
        // which ProcessByte empties the buffer.
        r.bytesExpected = 0;
    }
    ++r.bytesCollected;
    if (r.bytesCollected == r.bytesExpected) {
        r.charBuf[r.bytesCollected] = '\0';
        return 2;
    }
    return r.bytesCollected < r.bytesExpected ? 1 : 0;
}

bool MarkupActive(const ChannelRecord* channel, bool allowed) {
    // allowed is false while the text of a broken tag is replayed, so its '<' cannot open a tag
    // again.
    return allowed && (channel->markupMode == 1 || channel->markupMode == 2);
}

// One whole character (1 to 4 bytes).
void ProcessChar(InstanceContext* ctx, std::string_view character, bool markupAllowed) {
    Vars& v = ModVars(ctx);
    SimpleTokenChannel& r = *v.rec;
    const char eol = MIRTOS::GetEOL(ctx);
    // A second pass happens only after a failed tag was replayed. The scanner is then at rest, so
    // the character is handled as text or, if it is '<', opens a new tag.
    for (;;) {
        const bool markup = MarkupActive(v.channel, markupAllowed);
        SimpleTokenType type = kNoToken;
        int32_t subType = -1;
        ClassOf(ctx, GraphemesOf(v.channel), character, type, subType);
        const uint8_t last = static_cast<uint8_t>(character.back());
        // Blanks between two line feeds do not reset the count, so a line holding only blanks
        // counts as empty.
        if (last > 32) {
            r.lineFeeds = 0;
        } else if (character.size() == 1 && character[0] == eol) {
            ++r.lineFeeds;
        }
        if (markup && r.tagState != TagScanState::NoTag) {
            ScanMarkupTag(ctx, character);
            if (r.tagState == TagScanState::Failed || r.tagState == TagScanState::TooLong) {
                // The tag is text; the character that broke it follows it once.
                ReplayTagText(ctx);
                continue;
            }
            if (r.tagState == TagScanState::Complete) EndMarkupTag(ctx, v.channel->markupMode == 2);
            return;
        }
        if (markup && character == "<") {
            ScanMarkupTag(ctx, character);
            return;
        }
        if (type == kNoToken) {
            FlushToken(ctx);
            return;
        }
        // STCHAR characters never join, so each becomes a token of its own. Other characters join
        // when both type and sub-type agree with the pending token.
        if (type == r.tokenType && type != SimpleTokenType::STCHAR && subType == r.tokenSubType) {
            // With line feeds classed as white space, "a\n\n" gives the letter token, a space
            // token with the first line feed and a "." token; the second line feed starts a new
            // space token. A third raises the count to 3 and adds no further stop.
            if (character.size() == 1 && character[0] == eol && r.lineFeeds == 2) {
                // An empty line ends a sentence.
                FlushToken(ctx);
                AddToToken(ctx, ".", SimpleTokenType::STCHAR, -1);
                FlushToken(ctx);
            }
        } else {
            FlushToken(ctx);
        }
        // A NUL byte is a character without text.
        AddToToken(ctx, character[0] == '\0' ? std::string_view{} : character, type, subType);
        return;
    }
}

void ResetMarkup(InstanceContext* ctx) {
    SimpleTokenChannel& r = *ModVars(ctx).rec;
    // InterpretMarkupTag refuses a closing half while the first attribute has a name, so left-over
    // attributes must go first.
    ClearAttributes(r);
    // Text is spoken again first, so that the closing halves below emit their commands.
    r.ignoreDepth = 0;
    for (int32_t kind = 0; kind < kTagKinds; ++kind) {
        // The count is read before the loop because each accepted closing half lowers it. Setting
        // it to 0 afterwards also covers refused ones.
        const int32_t open = r.openCounts[kind];
        for (int32_t i = 0; i < open; ++i) InterpretMarkupTag(ctx, false, static_cast<TagKind>(kind));
        r.openCounts[kind] = 0;
    }
    r.tagError = 0;
}

bool FirstCommandIs(const Item* item, CommandKind kind) {
    return item->kind == ItemKind::CMD && item->data.commands != nullptr && item->data.commands->kind == kind;
}

void ApplyMarkupMode(InstanceContext* ctx, Item*& item) {
    Vars& v = ModVars(ctx);
    MIRTData::SetMarkupMode(ctx, v.channel, item->data.commands->val1);
    // The command ends here and is not passed on. The item must not be used after this.
    MIRTData::DisposeItem(ctx, item);
    // A tag half read when markup goes off is text.
    if (v.rec->tagState != TagScanState::NoTag && !MarkupActive(v.channel, true)) ReplayTagText(ctx);
}

// Hands the list on item by item; a VOICE command is preceded by a FINISH and
// finds the channel already speaking with the voice it names. An in-band voice
// change keeps the channel's markup mode.
void ForwardOutput(InstanceContext* ctx, ChannelRecord* channel, Item* list) {
    while (list != nullptr) {
        Item* item = list;
        list = list->next;
        // Unlinked before it is forwarded, since the receiver owns the item; list has already
        // moved on.
        item->next = nullptr;
        if (FirstCommandIs(item, CommandKind::VOICE)) {
            MIRTApplic::ForwardAfter(ctx, channel, kStage, NewItemOf(ctx, ItemKind::FINISH));
            // Saved because SetVoice works on the same channel, and put back before the VOICE item
            // goes on.
            const int32_t mode = channel->markupMode;
            const char* name = item->data.commands->str;
            MIRTData::SetVoice(ctx, channel, View(name, MIRTData::kCmdStrLen), false);
            channel->markupMode = mode;
        }
        MIRTApplic::ForwardAfter(ctx, channel, kStage, item);
    }
}

}  // namespace

namespace detail {

int32_t AddDecimalDigit(InstanceContext* ctx, int32_t value, int32_t digit) {
    int32_t product = 0;
    // Each test comes before its operation, so no signed overflow occurs. 214748364 with digit 7
    // gives exactly 2147483647; with digit 8 the sum is too large, so a warning is given and the
    // maximum returned. From 214748365 on the product itself is replaced by the maximum.
    if (value > kMaxInt / 10) {
        MIRTOS::Warning(ctx, MIRTErr::kIllegalValue, "overflow in integer operation %d x %d", {}, {}, {}, 10, value);
        product = kMaxInt;
    } else {
        product = value * 10;
    }
    if (digit > kMaxInt - product) {
        MIRTOS::Warning(ctx, MIRTErr::kIllegalValue, "overflow in integer operation %d + %d", {}, {}, {}, product,
                        digit);
        return kMaxInt;
    }
    return product + digit;
}

void AddToToken(InstanceContext* ctx, std::string_view text, SimpleTokenType type, int32_t subType) {
    SimpleTokenChannel& r = *ModVars(ctx).rec;
    for (char c : text) {
        // Index 1016 stays free for the terminator FlushToken writes. A full buffer goes out under
        // the type it was collected with, which is why the new type is stored after the loop.
        if (r.tokenLen >= kTextKept) {
            MIRTOS::Warning(ctx, MIRTErr::kTruncated, "simple token too long; forced treatment");
            FlushToken(ctx);
        }
        r.tokenText[r.tokenLen++] = c;
    }
    r.tokenType = type;
    r.tokenSubType = subType;
}

void FlushToken(InstanceContext* ctx) {
    Vars& v = ModVars(ctx);
    SimpleTokenChannel& r = *v.rec;
    r.tokenText[r.tokenLen] = '\0';
    // A half-read tag turns out to be text. Replaying it may leave a pending token, which the
    // second call emits; the replay has reset the tag state, so the recursion goes one level deep.
    // The warning is limited to known tag names read to their end, so a stray '<' passes silently.
    if (r.tagState != TagScanState::NoTag) {
        if (!IsAborted(v.channel) && r.tagState >= TagScanState::AfterName &&
            TagKindOf(View(r.tagName, kTextCap)) != TagKind::Other) {
            MIRTOS::Warning(ctx, MIRTErr::kMarkupSyntax, "unfinished markup tag '%s'", View(r.tagText, kTextCap));
        }
        ReplayTagText(ctx);
        FlushToken(ctx);
        return;
    }
    // Ignored text is dropped by the reset below, but white space still goes out.
    if (r.tokenLen > 0 && (r.ignoreDepth == 0 || r.tokenType == SimpleTokenType::STSPACE)) {
        const std::string_view text(r.tokenText, static_cast<size_t>(r.tokenLen));
        const int32_t value = r.tokenType == SimpleTokenType::STDIGIT ? DigitValue(ctx, GraphemesOf(v.channel), text) : 0;
        EmitToken(ctx, r.tokenType, r.tokenSubType, text, value);
    }
    r.tokenLen = 0;
    r.tokenType = kNoToken;
    r.tokenSubType = -1;
}

void ReplayTagText(InstanceContext* ctx) {
    SimpleTokenChannel& r = *ModVars(ctx).rec;
    ClearCharBuffer(r);
    // Must precede the replay: a FlushToken reached from ProcessByte would otherwise find the tag
    // still open and replay it again.
    r.tagState = TagScanState::NoTag;
    char text[kTextCap];
    const int32_t n = r.tagTextLen;
    std::memcpy(text, r.tagText, static_cast<size_t>(n));
    r.tagTextLen = 0;
    r.tagText[0] = '\0';
    r.scanPos = 0;
    for (int32_t i = 0; i < n; ++i) ProcessByte(ctx, static_cast<uint8_t>(text[i]), false);
    // A character cut off by the tag's length limit is read again whole by the caller.
    ClearCharBuffer(r);
}

void ProcessByte(InstanceContext* ctx, uint8_t byte, bool markupAllowed) {
    SimpleTokenChannel& r = *ModVars(ctx).rec;
    const int32_t result = AddUTF8Byte(ctx, r, byte);
    if (result != 2) {
        if (result == 0) ClearCharBuffer(r);
        return;
    }
    char character[5];
    // Copied out because ProcessChar can replay a tag through this function, which refills
    // charBuf.
    std::memcpy(character, r.charBuf, sizeof character);
    const int32_t n = r.bytesCollected;
    ClearCharBuffer(r);
    ProcessChar(ctx, std::string_view(character, static_cast<size_t>(n)), markupAllowed);
}

}  // namespace detail

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTSimpleToken)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTLex::Init(ctx);
    MIRTData::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTHooks::Init(ctx);
    MIRTHooks::RegisterStage(
        ctx, kStage,
        {[](InstanceContext* c, ChannelRecord* ch, void*&) { NewSimpleTokenChannel(c, ch); },
         [](InstanceContext* c, ChannelRecord* ch, void*&) { DisposeSimpleTokenChannel(c, ch); }, &SimpleTokenStep});
    m2_defs::PrepTermination(ctx, "MIRTSimpleToken", &m2_defs::EmptyTermination);
}

void NewSimpleTokenChannel(InstanceContext* ctx, ChannelRecord* channel) {
    auto* r = MIRTMem::NewRecord<SimpleTokenChannel>(ctx, MIRTMem::MemKind::dynamic);
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->tagState = TagScanState::NoTag;
    r->tokenType = kNoToken;
    r->tokenSubType = -1;
    r->atStart = true;
    channel->stageRecords[kStage] = r;
}

void DisposeSimpleTokenChannel(InstanceContext* ctx, ChannelRecord* channel) {
    auto* r = static_cast<SimpleTokenChannel*>(channel->stageRecords[kStage]);
    // The slot is cleared after freeing, so a second call does nothing.
    if (r == nullptr) return;
    MIRTMem::FreeRecord(ctx, MIRTMem::MemKind::dynamic, r);
    channel->stageRecords[kStage] = nullptr;
}

void SimpleTokenStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    auto* r = static_cast<SimpleTokenChannel*>(channel->stageRecords[kStage]);
    if (r == nullptr) {
        // A channel made before the stage was registered has no record: its items pass.
        MIRTApplic::ForwardAfter(ctx, channel, kStage, item);
        return;
    }
    MIRTData::WorkingMark mark(ctx);
    Vars& v = ModVars(ctx);
    v = Vars{channel, r, nullptr, nullptr};
    // STBEGIN goes out once per record, ahead of whatever the first item produces.
    if (r->atStart) {
        EmitToken(ctx, SimpleTokenType::STBEGIN, -1, {}, 0);
        r->atStart = false;
    }
    switch (item->kind) {
        case ItemKind::CHAR:
            ProcessByte(ctx, item->data.ch, true);
            MIRTData::DisposeItem(ctx, item);
            break;
        case ItemKind::RESETMARKUP:
            // The pending text is flushed under the old ignore depth, before ResetMarkup sets that
            // to 0. The closing commands then precede the RESETMARKUP item.
            FlushToken(ctx);
            ResetMarkup(ctx);
            Emit(ctx, item);
            break;
        case ItemKind::FINISH:
            FlushToken(ctx);
            // STEND lies between the last token and the FINISH item.
            EmitToken(ctx, SimpleTokenType::STEND, -1, {}, 0);
            Emit(ctx, item);
            break;
        default:
            // Does not flush, so a pending token can continue across a change of markup mode.
            if (FirstCommandIs(item, CommandKind::MARKUPMODE)) {
                ApplyMarkupMode(ctx, item);
            } else if (item->kind == ItemKind::CMD && r->tagState != TagScanState::NoTag) {
                // Commands pass a half-read tag by.
                Emit(ctx, item);
            } else {
                FlushToken(ctx);
                Emit(ctx, item);
            }
            break;
    }
    Item* out = v.head;
    v.head = v.tail = nullptr;
    mark.Release(MIRTData::Switches(ctx).peak[0]);
    ForwardOutput(ctx, channel, out);
}

}  // namespace mirt::MIRTSimpleToken
