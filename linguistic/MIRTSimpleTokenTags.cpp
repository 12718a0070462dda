// The markup tag scanner: a tag's syntax character by character, the table of
// tag names and what becomes of a complete tag.
#include <array>
#include <cstring>

#include "engine/MIRTData.h"
#include "linguistic/MIRTSimpleTokenVars.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTSimpleToken {

using MIRTData::SimpleTokenType;
using S = TagScanState;
using namespace detail;

namespace {

// One spelling of a tag. Several rows may share a kind, so p, mirt:p, paragraph and mirt:paragraph
// all end up as Paragraph.
struct TagName {
    std::string_view name;
    TagKind kind;
};

// Names are compared exactly, so a new row must be in lower case. The mirt: prefix is not stripped
// anywhere: a tag known both with and without it needs two rows. f0jitter, echo and resampling
// exist only with the prefix, phoneme and mark only without it.
constexpr std::array kTagNames = {
    TagName{"ignore", TagKind::Ignore},
    TagName{"mirt:ignore", TagKind::Ignore},
    TagName{"pitch", TagKind::Pitch},
    TagName{"mirt:pitch", TagKind::Pitch},
    TagName{"speed", TagKind::Speed},
    TagName{"mirt:speed", TagKind::Speed},
    TagName{"volume", TagKind::Volume},
    TagName{"mirt:volume", TagKind::Volume},
    TagName{"mirt:f0jitter", TagKind::F0Jitter},
    TagName{"mirt:echo", TagKind::Echo},
    TagName{"mirt:resampling", TagKind::Resampling},
    TagName{"voice", TagKind::Voice},
    TagName{"mirt:voice", TagKind::Voice},
    TagName{"preproccontext", TagKind::PreprocContext},
    TagName{"mirt:preproccontext", TagKind::PreprocContext},
    TagName{"prosodycontext", TagKind::ProsodyContext},
    TagName{"mirt:prosodycontext", TagKind::ProsodyContext},
    TagName{"phon", TagKind::Phon},
    TagName{"mirt:phon", TagKind::Phon},
    TagName{"play", TagKind::Play},
    TagName{"mirt:play", TagKind::Play},
    TagName{"usesig", TagKind::UseSig},
    TagName{"mirt:usesig", TagKind::UseSig},
    TagName{"genfile", TagKind::GenFile},
    TagName{"mirt:genfile", TagKind::GenFile},
    TagName{"paragraph", TagKind::Paragraph},
    TagName{"mirt:paragraph", TagKind::Paragraph},
    TagName{"p", TagKind::Paragraph},
    TagName{"mirt:p", TagKind::Paragraph},
    TagName{"sentence", TagKind::Sentence},
    TagName{"mirt:sentence", TagKind::Sentence},
    TagName{"s", TagKind::Sentence},
    TagName{"mirt:s", TagKind::Sentence},
    TagName{"break", TagKind::Break},
    TagName{"mirt:break", TagKind::Break},
    TagName{"spell", TagKind::Spell},
    TagName{"mirt:spell", TagKind::Spell},
    TagName{"audio-edit", TagKind::AudioEdit},
    TagName{"mirt:audio-edit", TagKind::AudioEdit},
    TagName{"phoneme", TagKind::Phoneme},
    TagName{"mark", TagKind::Mark},
};

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Appends c at the scan position of a name or value buffer (kept terminated).
void Put(char* buffer, int32_t& pos, uint8_t c) {
    // Bytes beyond kTextKept are dropped without an error. pos can reach kTextKept, and the
    // terminator then goes to that index, so a buffer needs at least kTextKept + 1 bytes.
    if (pos >= kTextKept) return;
    buffer[pos++] = static_cast<char>(c);
    buffer[pos] = '\0';
}

// True while the attribute being scanned still has a slot. attrCount doubles as the index of that
// slot.
bool Kept(const SimpleTokenChannel& r) { return r.attrCount < kMaxAttributes; }

// One byte; FALSE when it broke the tag (error and state set).
bool ScanByte(InstanceContext* ctx, SimpleTokenChannel& r, uint8_t c) {
    // Returns false so that a case can record the error, stop the tag and leave ScanByte in one
    // statement.
    auto fail = [&r](int32_t error) {
        r.tagError = error;
        r.tagState = S::Failed;
        return false;
    };
    const S state = r.tagState;
    // Blanks are skipped only between parts. In InName and InAttrName a blank ends the name, and
    // in InValue it is text, so those states handle it themselves.
    if (c == ' ' && (state == S::NameStart || state == S::AfterName || state == S::AfterAttrName ||
                     state == S::ExpectQuote || state == S::AfterValue)) {
        return true;
    }
    // Inside a quoted value > and / are plain text, which is why InValue is not among these
    // states.
    if ((c == '>' || c == '/') && (state == S::InName || state == S::AfterName || state == S::AfterValue)) {
        if (c == '>') {
            r.tagState = S::Complete;
            return true;
        }
        // A tag cannot be closing and empty at once: </p/> fails at its second slash.
        if (r.tagForm == MarkupTagForm::Closing) return fail(kErrPlace);
        r.tagForm = MarkupTagForm::Empty;
        r.tagState = S::AfterSlash;
        return true;
    }
    // Null once all slots are used. The syntax of further attributes is still checked, but their
    // text is not stored.
    Attribute* attr = Kept(r) ? &r.attrs[r.attrCount] : nullptr;
    switch (state) {
        case S::NoTag:
            if (c != '<') return fail(kErrNotOpen);
            ClearAttributes(r);
            r.attrCount = 0;
            r.scanPos = 0;
            r.tagName[0] = '\0';
            r.tagForm = MarkupTagForm::Opening;
            r.tagState = S::AfterOpen;
            return true;
        case S::AfterOpen:
            if (c == '/') {
                r.tagForm = MarkupTagForm::Closing;
                r.tagState = S::NameStart;
            } else if (c == ' ') {
                // The form stays Opening, as set at the <. A slash after this blank is refused by
                // NameStart, so "</ p>" scans but "< /p>" does not.
                r.tagState = S::NameStart;
            } else if (IsLetter(c)) {
                r.tagForm = MarkupTagForm::Opening;
                r.scanPos = 0;
                Put(r.tagName, r.scanPos, c);
                r.tagState = S::InName;
            } else {
                return fail(kErrPlace);
            }
            return true;
        case S::NameStart:
        case S::InName:
            if (IsNameChar(c, state == S::NameStart)) {
                Put(r.tagName, r.scanPos, c);
                r.tagState = S::InName;
            } else if (state == S::InName && c == ' ') {
                MIRTOS::ToLowerUTF8(ctx, r.tagName, kTextCap);
                r.scanPos = 0;
                r.tagState = S::AfterName;
            } else {
                return fail(kErrName);
            }
            return true;
        case S::AfterName:
        case S::AfterValue:
            // Closing tags take no attributes. A letter may follow the closing quote directly,
            // since AfterValue needs no blank first.
            if (!IsLetter(c) || r.tagForm == MarkupTagForm::Closing) return fail(kErrPlace);
            r.scanPos = 0;
            if (attr != nullptr) {
                attr->name[0] = '\0';
                attr->value[0] = '\0';
                Put(attr->name, r.scanPos, c);
            } else {
                // Only a warning: the tag goes on and keeps its first kMaxAttributes attributes.
                MIRTOS::Warning(ctx, MIRTErr::kTruncated, "too many attributes in markup; ignoring");
            }
            r.tagState = S::InAttrName;
            return true;
        case S::InAttrName:
            if (IsLetter(c) || IsDigit(c) || c == '-') {
                if (attr != nullptr) Put(attr->name, r.scanPos, c);
            } else if (c == ' ' || c == '=') {
                // Decided anew at the end of each attribute name, because InValue reads it to
                // choose how backslashes are treated.
                r.fileAttr = false;
                if (attr != nullptr) {
                    MIRTOS::ToLowerUTF8(ctx, attr->name, kTextCap);
                    r.fileAttr = View(attr->name, kTextCap) == "file";
                }
                r.tagState = c == ' ' ? S::AfterAttrName : S::ExpectQuote;
            } else {
                return fail(kErrAttrName);
            }
            return true;
        case S::AfterAttrName:
            if (c != '=') return fail(kErrAttrName);
            r.tagState = S::ExpectQuote;
            return true;
        case S::ExpectQuote:
            if (c != '"' && c != '\'') return fail(kErrQuote);
            // Only the same quote character ends the value, so 'a "b" c' keeps its double quotes.
            r.quote = c;
            r.scanPos = 0;
            r.tagState = S::InValue;
            return true;
        case S::InValue:
            // In a file attribute the backslash is ordinary text, so dir\a.wav stays whole.
            // Elsewhere it is dropped and shields the next byte, even a quote.
            if (c == '\\' && !r.fileAttr) {
                r.tagState = S::AfterBackslash;
            } else if (c == r.quote) {
                // An attribute counts only once its value is closed. Until then attrCount is the
                // index of the one being filled.
                if (Kept(r)) ++r.attrCount;
                r.scanPos = 0;
                r.tagState = S::AfterValue;
            } else if (attr != nullptr) {
                Put(attr->value, r.scanPos, c);
            }
            return true;
        case S::AfterBackslash:
            // The byte is taken literally, with no translation: \" gives a quote and \n gives the
            // letter n.
            if (attr != nullptr) Put(attr->value, r.scanPos, c);
            r.tagState = S::InValue;
            return true;
        case S::AfterSlash:
            // Not even a blank may stand between the slash and the >.
            if (c != '>') return fail(kErrPlace);
            r.tagState = S::Complete;
            return true;
        // A tag that is complete, failed or too long accepts no further bytes.
        default: return fail(kErrPlace);
    }
}

}  // namespace

// Linear search with an exact match; unknown and empty names give Other.
TagKind TagKindOf(std::string_view name) {
    for (const TagName& t : kTagNames) {
        if (t.name == name) return t.kind;
    }
    return TagKind::Other;
}

bool IsNameChar(uint8_t c, bool first) {
    if (IsLetter(c)) return true;
    // The colon is allowed for names such as mirt:pitch. Bytes outside ASCII are refused in names.
    return !first && (IsDigit(c) || c == '-' || c == ':');
}

namespace detail {

void ClearAttributes(SimpleTokenChannel& r) {
    // Empties every slot, not just the first attrCount, so no text of an earlier tag remains.
    for (Attribute& a : r.attrs) {
        a.name[0] = '\0';
        a.value[0] = '\0';
    }
    r.attrCount = 0;
}

// Feeds the bytes of one character to ScanByte. The scan state lives in the channel record, so a
// tag can be spread over many calls.
void ScanMarkupTag(InstanceContext* ctx, std::string_view character) {
    SimpleTokenChannel& r = *ModVars(ctx).rec;
    r.tagError = 0;
    for (char ch : character) {
        const uint8_t c = static_cast<uint8_t>(ch);
        // Tested before the scan, so the byte that does not fit is neither interpreted nor stored.
        // tagError stays 0 here; only the TooLong state shows the outcome. The warning is limited
        // to names in the table.
        if (r.tagTextLen >= kTextKept) {
            if (TagKindOf(View(r.tagName, kTextCap)) != TagKind::Other) {
                MIRTOS::Warning(ctx, MIRTErr::kTruncated, "markup tag too long");
            }
            r.tagState = S::TooLong;
            return;
        }
        // A byte that breaks the tag is not added to tagText, which holds just the accepted bytes.
        if (!ScanByte(ctx, r, c)) return;
        r.tagText[r.tagTextLen++] = ch;
        r.tagText[r.tagTextLen] = '\0';
    }
}

void EndMarkupTag(InstanceContext* ctx, bool mode2) {
    Vars& v = ModVars(ctx);
    SimpleTokenChannel& r = *v.rec;
    const std::string_view text = View(r.tagText, kTextCap);
    const TraceSwitches& sw = MIRTData::Switches(ctx);
    if (sw.traceLevel > 0) MIRTOS::Write3StrLn(ctx, "markup tag: '", text, "'");
    const TagKind kind = TagKindOf(View(r.tagName, kTextCap));
    // In mode2 these four kinds are treated like unknown names: no interpretation and no syntax
    // warning.
    const bool fileOrSignal =
        kind == TagKind::Play || kind == TagKind::UseSig || kind == TagKind::GenFile || kind == TagKind::AudioEdit;
    if (kind != TagKind::Other && !(mode2 && fileOrSignal)) {
        r.tagState = S::NoTag;
        // The pending word must go out first, otherwise the blank added next would meet an
        // unfinished token of another type.
        if (r.tokenType != SimpleTokenType::STSPACE && r.tokenLen > 0) FlushToken(ctx);
        // A tag separates words like a blank.
        AddToToken(ctx, " ", SimpleTokenType::STSPACE, -1);
        const MarkupTagForm form = r.tagForm;
        // An opening tag runs only this call, a closing tag only the one below, and an empty tag
        // such as <break/> runs both in this order.
        if (form != MarkupTagForm::Closing) InterpretMarkupTag(ctx, true, kind);
        // An empty tag whose opening half was refused does not run its closing half.
        if (form != MarkupTagForm::Opening && r.tagError == 0) {
            // The closing half must not see the attributes that the opening half has already used.
            ClearAttributes(r);
            InterpretMarkupTag(ctx, false, kind);
        }
        // Emptying tagText here matters because ScanByte does not reset tagTextLen at the next <.
        if (r.tagError == 0) {
            r.tagState = S::NoTag;
            r.tagTextLen = 0;
            r.tagText[0] = '\0';
            r.scanPos = 0;
            return;
        }
        if (!IsAborted(v.channel)) MIRTOS::Warning(ctx, MIRTErr::kMarkupSyntax, "syntax error in markup token '%s'", text);
    }
    // Reached by unknown names, by kinds refused in mode2 and by tags whose interpretation set
    // tagError. In the last case the separating blank has already been added.
    ReplayTagText(ctx);
}

}  // namespace detail

}  // namespace mirt::MIRTSimpleToken
