// MIRTUserKnowl: module state, the scanner, the error reports and the accept
// procedures. The configuration table is in MIRTUserKnowlConfig.cpp.
#include "resources/MIRTUserKnowl.h"

#include <algorithm>
#include <cstring>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTSymTab.h"
#include "resources/MIRTUserKnowlVars.h"
#include "runtime/MIRTDynArr.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTUserKnowl {
namespace {

constexpr char kNul = '\0';

// The cast matters because char may be signed: the bytes of a multi-byte character must compare as
// 128 and above. The value 0 stands for the end of the input.
uint8_t First(const ScanState& s) { return static_cast<uint8_t>(s.ch[0]); }

// Zero is left out, or skipping blanks would never stop at the end of the input. Tabs and line
// ends count as blanks.
bool IsBlank(uint8_t c) { return c >= 1 && c <= 32; }
bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsSpecial(uint8_t c) {
    switch (c) {
        case '(': case ')': case ',': case '-': case '.': case '<': case '=': case '>':
        case '[': case ']': case '^': case '_': case '{': case '|': case '}':
            return true;
        default:
            return false;
    }
}

// Appends n bytes to a scanner text of length len; reports message instead
// when they would not fit in its 999 bytes.
void AppendSymBytes(InstanceContext* ctx, int32_t& len, char (&text)[kScanTextLen], const char* bytes, int32_t n,
                    std::string_view message) {
    // One byte is kept for the terminator, and a character is taken whole or not at all: at length
    // 998 a two-byte character would need 1000 bytes, so it is reported and the text stays
    // unchanged.
    if (len + n > kScanTextLen - 1) {
        ScanError(ctx, message, "", "");
        return;
    }
    for (int32_t i = 0; i < n; ++i) text[len + i] = bytes[i];
    len += n;
    text[len] = kNul;
}

void AppendCurrent(InstanceContext* ctx, ScanState& s, std::string_view message) {
    AppendSymBytes(ctx, s.symLen, s.symText, s.ch, s.chLen, message);
}

// Reads on to the end of the line (the line end itself stays current) or of the input.
void SkipLineRest(InstanceContext* ctx, ScanState& s) {
    while (First(s) != 10 && First(s) != 0) ReadChar(ctx, s);
}

// Skips line comments and (nested) block comments; '#' '-' opens and '-' '#'
// closes a block comment only at the start of a line.
void SkipComments(InstanceContext* ctx, ScanState& s) {
    for (;;) {
        const uint8_t c = First(s);
        // The input may end inside a block comment; the depth is reset and no error is reported
        // here.
        if (c == 0) {
            s.commentDepth = 0;
            return;
        }
        // linePos counts the bytes of the line up to and including the current character, so 1
        // means the first column. It is saved now because the ReadChar calls below change it.
        const bool column1 = s.linePos == 1;
        if (s.commentDepth == 0) {
            if (c != '#') return;
            ReadChar(ctx, s);
            if (column1 && First(s) == '-') {
                s.commentDepth = 1;
                ReadChar(ctx, s);
            } else {
                // A '#' further along the line starts a line comment even when '-' follows, so "a
                // #- b" hides only the rest of that line.
                SkipLineRest(ctx, s);
            }
        } else if (column1 && c == '#') {
            ReadChar(ctx, s);
            if (First(s) == '-') {
                // Block comments nest: after two opening lines the depth is 2, and two closing
                // lines are needed before symbols are read again.
                ++s.commentDepth;
                ReadChar(ctx, s);
            } else {
                // Inside a block comment a line starting with a plain '#' is skipped as a whole.
                SkipLineRest(ctx, s);
            }
        } else if (column1 && c == '-') {
            ReadChar(ctx, s);
            if (First(s) == '#') {
                // Text behind the closing pair on the same line is read as normal input once the
                // depth is back to 0.
                --s.commentDepth;
                ReadChar(ctx, s);
            }
        } else {
            ReadChar(ctx, s);
        }
    }
}

void SkipBlanks(InstanceContext* ctx, ScanState& s) {
    // Blanks and comments can alternate, so both are skipped until neither is left. After "# note"
    // the line end is still current and counts as a blank, which starts another round.
    do {
        while (IsBlank(First(s))) ReadChar(ctx, s);
        SkipComments(ctx, s);
    } while (IsBlank(First(s)) || First(s) == '#');
}

// Reads a quoted string; a doubled quote stands for one.
void ScanString(InstanceContext* ctx, ScanState& s) {
    // The opening quote is remembered, so the other kind of quote can stand inside the string
    // unchanged.
    const uint8_t quote = First(s);
    ReadChar(ctx, s);
    for (;;) {
        const uint8_t c = First(s);
        if (c == quote) {
            ReadChar(ctx, s);
            // One character of lookahead tells the end of the string from a doubled quote: 'it''s'
            // gives it's. At the real end, the character behind the closing quote is already
            // current, as GetSym needs.
            if (First(s) != quote) return;
            AppendCurrent(ctx, s, "string too long");
            ReadChar(ctx, s);
        } else if (c == 10) {
            ScanError(ctx, "string continues beyond end of line", "", "");
            return;
        } else if (c == 0) {
            ScanError(ctx, "unterminated string at end of file", "", "");
            return;
        } else {
            AppendCurrent(ctx, s, "string too long");
            ReadChar(ctx, s);
        }
    }
}

// The texts of a report joined into the message buffer (at most 500 bytes).
std::string_view JoinMessage(InstanceContext* ctx, std::string_view s1, std::string_view s2, std::string_view s3) {
    Vars& v = ModVars(ctx);
    std::size_t n = 0;
    for (std::string_view part : {s1, s2, s3}) {
        // Each part gets only the room that is left: after a first part of 490 bytes, the second
        // can add 10 and the third nothing.
        const std::size_t take = std::min(part.size(), static_cast<std::size_t>(kMessageLen) - n);
        std::memcpy(v.message + n, part.data(), take);
        n += take;
    }
    // The view points into the module's own buffer without a terminator, so the next joined
    // message overwrites it.
    return std::string_view(v.message, n);
}

// Records a report of the current file with its line and position.
void Report(InstanceContext* ctx, int32_t code, bool fatal, std::string_view fmt, std::string_view message) {
    Vars& v = ModVars(ctx);
    // Set before the report goes out. From here on ReadChar delivers only the end of input, so a
    // running parse comes to its end, and later reports are suppressed.
    v.errorReported = true;
    const ScanState* s = v.state;
    const int32_t line = s != nullptr ? s->line + 1 : 0;
    const int32_t pos = s != nullptr ? s->linePos : -1;
    const std::string_view lineText = s != nullptr ? View(s->lineText, kScanTextLen) : std::string_view{};
    if (fatal) {
        MIRTOS::Halt(ctx, code, fmt, message, lineText, {}, line, pos);
    } else {
        MIRTOS::RaiseError(ctx, code, fmt, message, lineText, {}, line, pos);
    }
}

// Ends an accept procedure: moves on as mode says and reports a failure.
bool Accepted(InstanceContext* ctx, ScanState& s, bool ok, std::string_view errorText, int32_t mode) {
    // On a match, a mode other than 0 moves to the next symbol. On a mismatch with an error text,
    // the error is reported and the symbol stays. On a mismatch without one, mode 1 skips the
    // symbol and other modes leave it for the next alternative.
    if (ok) {
        if (mode != 0) GetSym(ctx, s);
        return true;
    }
    if (!errorText.empty()) {
        ParseError(ctx, errorText, "", "");
    } else if (mode == 1) {
        GetSym(ctx, s);
    }
    return false;
}

// Accepts a symbol of kind and copies its text (cut to the capacity).
bool AcceptText(InstanceContext* ctx, ScanState& s, SymKind kind, char* text, int32_t textCap,
                std::string_view errorText, int32_t mode) {
    const bool ok = s.sym == kind;
    bool whole = false;
    // The copy must come before Accepted, which may call GetSym and so overwrite symText. On a
    // mismatch the caller's text is left alone.
    if (ok) MIRTOS::AssignVal(ctx, View(s.symText, kScanTextLen), text, textCap, whole);
    return Accepted(ctx, s, ok, errorText, mode);
}

}  // namespace

void Init(InstanceContext* ctx) {
    // When registration returns false nothing below runs, so existing state is not reset.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTUserKnowl)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTDynArr::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTErr::Init(ctx);
    Vars& v = ModVars(ctx);
    v.configMode = false;
    v.errorReported = false;
    v.state = nullptr;
    v.eol = static_cast<uint8_t>(MIRTOS::GetEOL(ctx));
    m2_defs::PrepTermination(ctx, "MIRTUserKnowl", &MIRTKnowl::NoTermProc);
}

// --- scanner ----------------------------------------------------------------

void StartScan(InstanceContext* ctx, ScanState& state, ModUnicode::TextFile* file) {
    // The module keeps a pointer to state until EndScan, so it must live that long. The pointer is
    // set and the error flag cleared before the first read, because ReadChar returns only end of
    // input while the flag is set. Then one character and one symbol are read ahead, which the
    // accept procedures rely on.
    state = ScanState{};
    state.file = file;
    Vars& v = ModVars(ctx);
    v.state = &state;
    v.errorReported = false;
    ReadChar(ctx, state);
    GetSym(ctx, state);
}

// Only the pointer is dropped; the error flag survives, so ErrorReported can still be asked
// afterwards.
void EndScan(InstanceContext* ctx) { ModVars(ctx).state = nullptr; }

void ReadChar(InstanceContext* ctx, ScanState& s) {
    const Vars& v = ModVars(ctx);
    // After a reported error each read gives a zero character without touching the file, which
    // ends the loops of the scanner and turns the next symbol into SymEof.
    if (v.errorReported) {
        std::memset(s.ch, 0, sizeof s.ch);
        s.chLen = 1;
        return;
    }
    MIRTOS::ReadUTF8Char(ctx, s.file, s.ch, s.chLen);
    const uint8_t c = First(s);
    if (c == v.eol) {
        ++s.line;
        s.linePos = 0;
        s.lineText[0] = kNul;
    } else if (c != 0) {
        // linePos is also the length of lineText, so this one call keeps the text for error
        // reports and advances the position.
        AppendSymBytes(ctx, s.linePos, s.lineText, s.ch, s.chLen, "line too long");
    }
}

void GetSym(InstanceContext* ctx, ScanState& s) {
    SkipBlanks(ctx, s);
    // This kind remains only when no branch below recognises the character.
    s.sym = SymKind::SymIllegal;
    s.symText[0] = kNul;
    s.symLen = 0;
    const uint8_t c = First(s);
    if (IsLetter(c)) {
        s.sym = SymKind::SymIdent;
        // An identifier must start with a letter; digits and '_' may follow. So a_1 is one symbol,
        // while _a gives the special symbol '_' and then the identifier a.
        while (IsLetter(First(s)) || IsDigit(First(s)) || First(s) == '_') {
            AppendCurrent(ctx, s, "sym too long");
            ReadChar(ctx, s);
        }
    } else if (c == 0) {
        s.sym = SymKind::SymEof;
    } else if (c == '"' || c == '\'') {
        // The kind is set apart from the text because the quotes are not stored: an empty string
        // has empty text but is still SymString.
        s.sym = SymKind::SymString;
        ScanString(ctx, s);
    } else if (IsSpecial(c)) {
        // Special symbols are single characters, so "->" comes out as two symbols.
        s.sym = SymKind::SymSpecial;
        AppendCurrent(ctx, s, "sym too long");
        ReadChar(ctx, s);
    } else if (IsDigit(c)) {
        s.sym = SymKind::SymNumber;
        // Only digits belong to a number: 12ab gives 12 and then the identifier ab, and a minus
        // sign is a special symbol of its own.
        while (IsDigit(First(s))) {
            AppendCurrent(ctx, s, "sym too long");
            ReadChar(ctx, s);
        }
    } else {
        ScanError(ctx, "illegal character '", std::string_view(s.ch, 1), "'");
        ReadChar(ctx, s);
    }
}

// --- error reports ----------------------------------------------------------

void ParseError(InstanceContext* ctx, std::string_view s1, std::string_view s2, std::string_view s3) {
    Vars& v = ModVars(ctx);
    // Only the first error of a scan is reported, as later ones are often mere consequences of it.
    if (v.errorReported) return;
    const std::string_view message = JoinMessage(ctx, s1, s2, s3);
    // In a configuration file the error is raised and the caller goes on; in a rule file the parse
    // error halts. Scanning errors are raised in both cases.
    if (v.configMode) {
        Report(ctx, -9999, false, "\\nconfig file parsing error in line %i at pos %i:\\n%s:\\n%s", message);
    } else {
        Report(ctx, -9999, true, "\\nfatal preproc parsing error in line %i at pos %i:\\n%s:\\n%s", message);
    }
}

void ScanError(InstanceContext* ctx, std::string_view s1, std::string_view s2, std::string_view s3) {
    Vars& v = ModVars(ctx);
    if (v.errorReported) return;
    const std::string_view message = JoinMessage(ctx, s1, s2, s3);
    Report(ctx, -302, false,
           v.configMode ? "\\nconfig file scanning error in line %i at pos %i:\\n%s:\\n%s"
                        : "\\nfatal preproc scanning error in line %i at pos %i:\\n%s:\\n%s",
           message);
}

void ReportPreprocLinkError(InstanceContext* ctx, std::string_view s1, std::string_view s2, std::string_view s3) {
    Vars& v = ModVars(ctx);
    if (v.errorReported) return;
    // This report does not pass through Report, so it sets the flag itself. It carries no line or
    // position.
    v.errorReported = true;
    MIRTOS::RaiseError(ctx, -302, "%s %s %s", s1, s2, s3);
}

bool ErrorReported(InstanceContext* ctx) { return ModVars(ctx).errorReported; }

// --- accept procedures ------------------------------------------------------

bool AcceptKeyword(InstanceContext* ctx, ScanState& state, std::string_view keyword, std::string_view errorText,
                   int32_t mode) {
    // The comparison is exact, including case, and a quoted string with the same letters is not a
    // keyword because its kind differs.
    const bool ok = state.sym == SymKind::SymIdent && View(state.symText, kScanTextLen) == keyword;
    return Accepted(ctx, state, ok, errorText, mode);
}

bool AcceptString(InstanceContext* ctx, ScanState& state, char* text, int32_t textCap, std::string_view errorText,
                  int32_t mode) {
    return AcceptText(ctx, state, SymKind::SymString, text, textCap, errorText, mode);
}

bool AcceptIdent(InstanceContext* ctx, ScanState& state, char* text, int32_t textCap, std::string_view errorText,
                 int32_t mode) {
    return AcceptText(ctx, state, SymKind::SymIdent, text, textCap, errorText, mode);
}

bool ParseNumberValue(InstanceContext* ctx, ScanState& state, int32_t& value, std::string_view errorText,
                      int32_t mode) {
    const bool ok = state.sym == SymKind::SymNumber;
    // Converted before Accepted can move on and overwrite the digits. On a mismatch value keeps
    // what the caller put in it.
    if (ok) value = MIRTOS::StrToInt(ctx, View(state.symText, kScanTextLen));
    return Accepted(ctx, state, ok, errorText, mode);
}

void CheckStokenTypes(InstanceContext* ctx, const StokenTables& tables, std::string_view text, int32_t type,
                      int32_t subType) {
    // Cuts at the first zero byte, so a whole fixed-size buffer can be passed; a text without one
    // is kept entire.
    text = text.substr(0, text.find('\0'));
    int32_t charType = type;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const int32_t len = MIRTOS::DetUTF8Length(ctx, text[pos]);
        // A character must fit in the remaining text and have proper continuation bytes. A
        // two-byte lead in the last position fails, since pos + 2 is greater than the size.
        bool complete = len <= 4 && pos + static_cast<std::size_t>(len) <= text.size();
        for (int32_t i = 1; complete && i < len; ++i) {
            const uint8_t b = static_cast<uint8_t>(text[pos + static_cast<std::size_t>(i)]);
            complete = b >= 0x80 && b <= 0xBF;
        }
        if (!complete) {
            ParseError(ctx, "malformed utf8 string '", text, "'");
            return;
        }
        const std::string_view ch = text.substr(pos, static_cast<std::size_t>(len));
        pos += static_cast<std::size_t>(len);
        int32_t charSubType = -1;
        const int32_t sym = MIRTSymTab::KnownSymId(ctx, tables.graphemes, ch);
        // Symbol numbers from 1 up count as known; for lower values only blanks and control
        // characters are accepted below.
        if (sym >= 1) {
            const int32_t t = MIRTSymTab::IntPropVal(ctx, tables.properties, sym, tables.typeProp);
            if (t < 0) {
                ParseError(ctx, "character '", ch, "' has no stoken property");
            } else {
                // Property value 1 is treated as 2, so characters with either value satisfy a
                // requested type 2.
                charType = t == 1 ? 2 : t;
            }
            charSubType = MIRTSymTab::IntPropVal(ctx, tables.properties, sym, tables.subTypeProp);
        } else if (static_cast<uint8_t>(ch[0]) <= 32) {
            // A blank missing from the symbol table counts as type 0. Its sub type stays -1, so it
            // passes only when no sub type is asked for.
            charType = 0;
        } else {
            ParseError(ctx, "character '", ch, "' unknown");
            // An unknown character has no type to compare, so the checks below are skipped for it.
            continue;
        }
        if (charType != type) {
            ParseError(ctx, "string '", text, "' contains characters of the wrong stoken type");
        } else if (subType != -1 && charSubType != subType) {
            ParseError(ctx, "string '", text, "' contains characters of the wrong stoken sub type");
        }
    }
}

}  // namespace mirt::MIRTUserKnowl
