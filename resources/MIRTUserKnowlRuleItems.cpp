// MIRTUserKnowl: the elements inside productions, substitutions and
// contexts: attribute lists of token classes, input strings cut into simple
// tokens, word entries, context and constant definitions.
#include <span>

#include "lingware/MIRTSymTab.h"
#include "resources/MIRTUserKnowlRules.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModUnicode.h"

namespace mirt::MIRTUserKnowl {
namespace {

namespace KD = MIRTKnowlDef;

// Reads the elements that make up rules and stores them on terms: attribute lists, input strings,
// word entries, contexts and constants. ParseTermAttributes picks the keyword table of the token
// class, and ParseItem sends each item to a small parser that puts its value on the term.
// ParseInputString takes the other way: CutIntoTokens delivers the tokens, and StoreToken gives
// each one a term with the class bit and value that fit its type. The parsers share the scanner in
// r, expect it on the first symbol of their element and leave it behind the last one on success.
// Without a network the input is still read, but no terms are made.
constexpr uint32_t Bit(int32_t b) { return 1u << b; }

// termFlags bits of the classes and attribute flags.
constexpr int32_t kClassW = 2;
constexpr int32_t kClassD = 3;
constexpr int32_t kClassL = 4;
constexpr int32_t kClassC = 5;
constexpr int32_t kClassS = 6;
// Folds a whole text, while the next flag folds just the first character; StoreToken and
// FoldLetterTerm act on both.
constexpr int32_t kFlagCi = 10;
constexpr int32_t kFlagCis = 11;

// Longest simple token of an input string.
constexpr std::size_t kTokenLen = 499;

void SetText(InstanceContext* ctx, RuleReader& r, NetTerm* term, int32_t bit, std::string_view text) {
    AttrSlots* slots = TermSlots(ctx, r.network, term);
    if (slots == nullptr) return;
    // Set together with the slot, so a text bit found set means that slots exists; FoldSlot relies
    // on that.
    term->attrMask |= Bit(bit);
    // A second text for the same slot replaces the pointer; the earlier copy stays in its chunk
    // until the network goes.
    slots->text[bit] = NewStringCopy(ctx, r.network, text);
}

// The text lower-cased as a whole, or only in its first character.
void StoreFolded(InstanceContext* ctx, RuleReader& r, NetTerm* term, int32_t bit, std::string_view text,
                 bool whole) {
    // Lower-casing can lengthen a text, so there is room for more than twice kRuleNameLen; the
    // result is cut back to the rule length before it is stored.
    char folded[kRuleNameLen * 2 + 8];
    if (whole) {
        bool ok = false;
        ModUnicode::ToLowerUTF8(ctx, text.data(), static_cast<int32_t>(text.size()), folded, sizeof folded, ok);
    } else {
        LowerFirstChar(ctx, text, folded, sizeof folded);
    }
    SetText(ctx, r, term, bit, CutAtChar(View(folded, sizeof folded)));
}

void FoldSlot(InstanceContext* ctx, RuleReader& r, NetTerm* term, int32_t bit, bool whole) {
    if ((term->attrMask & Bit(bit)) == 0 || term->slots->text[bit] == nullptr) return;
    // The old text can be the source of the new one, because the folded form is built in a buffer
    // of its own and the network frees no single string.
    StoreFolded(ctx, r, term, bit, term->slots->text[bit], whole);
}

// Case folding of an L list once it is closed.
void FoldLetterTerm(InstanceContext* ctx, RuleReader& r, NetTerm* term) {
    if (term == nullptr || term->slots == nullptr) return;
    // Folding waits for the closed list because the flag may stand on either side of the texts:
    // with ci, "Ab" ends as "ab" whether the flag came before or after it.
    if (term->termFlags & Bit(kFlagCi)) {
        for (int32_t bit : {KD::kAttrString, KD::kAttrHead, KD::kAttrMid, KD::kAttrTail}) {
            FoldSlot(ctx, r, term, bit, true);
        }
    }
    // Only the string and the head are folded here; mid and tail keep their case.
    if (term->termFlags & Bit(kFlagCis)) {
        FoldSlot(ctx, r, term, KD::kAttrString, false);
        FoldSlot(ctx, r, term, KD::kAttrHead, false);
    }
}

// --- attribute lists --------------------------------------------------------

enum class Item { Flag, Number, Range, Text, Lex };

// item selects the parser in ParseItem and with it the way bit is read.
struct Keyword {
    std::string_view word;
    Item item;
    int32_t bit;                // termFlags bit of a flag, slot of a number or text; range: 1 with inf
    std::string_view message;   // a number missing
};

constexpr Keyword kLex{"lex", Item::Lex, KD::kAttrLex, ""};
constexpr Keyword kCost{"cost", Item::Number, KD::kAttrCost, "value expected"};
constexpr Keyword kId{"id", Item::Number, KD::kAttrId, "value expected"};
constexpr Keyword kLen{"len", Item::Number, KD::kAttrLen, "value expected"};
// Same word and slot as kLen; just the message for a missing number differs.
constexpr Keyword kLenW{"len", Item::Number, KD::kAttrLen, "len value expected"};
constexpr Keyword kLenRange{"lenrange", Item::Range, 0, ""};
constexpr Keyword kLenMin{"lenmin", Item::Number, KD::kAttrMinimum, "minimum value expected"};
constexpr Keyword kLenMax{"lenmax", Item::Number, KD::kAttrMaximum, "maximum value expected"};
constexpr Keyword kVal{"val", Item::Number, KD::kAttrEolVal, "value expected"};
constexpr Keyword kValRange{"valrange", Item::Range, 1, ""};
// Shares its slot with lenmin, as valmax does with lenmax. No class table below holds both forms,
// so they cannot overwrite each other.
constexpr Keyword kValMin{"valmin", Item::Number, KD::kAttrMinimum, "minimum value expected"};
constexpr Keyword kValMax{"valmax", Item::Number, KD::kAttrMaximum, "maximum value expected"};
// Uses the same slot as val; eol is accepted for class W alone and val for class D alone.
constexpr Keyword kEol{"eol", Item::Number, KD::kAttrEolVal, "nr of eols expected"};
constexpr Keyword kHead{"head", Item::Text, KD::kAttrHead, ""};
constexpr Keyword kMid{"mid", Item::Text, KD::kAttrMid, ""};
constexpr Keyword kTail{"tail", Item::Text, KD::kAttrTail, ""};
constexpr Keyword kNlz{"nlz", Item::Flag, 8, ""};
constexpr Keyword kRoman{"roman", Item::Flag, 9, ""};
constexpr Keyword kCi{"ci", Item::Flag, kFlagCi, ""};
constexpr Keyword kCis{"cis", Item::Flag, kFlagCis, ""};
constexpr Keyword kAuc{"auc", Item::Flag, 12, ""};
constexpr Keyword kAlc{"alc", Item::Flag, 13, ""};
constexpr Keyword kSuc{"suc", Item::Flag, 14, ""};

// A class knows just the words of its own table. A word of another class counts as an ordinary
// identifier there: roman as the first item of a D list becomes a label, and later in the list it
// is an error.
constexpr const Keyword* kWordsM[] = {&kLex, &kCost};
constexpr const Keyword* kWordsL[] = {&kLex,  &kLen, &kId,  &kLenRange, &kLenMin, &kLenMax, &kRoman, &kTail,
                                      &kMid,  &kHead, &kCis, &kCi,      &kAlc,    &kAuc,    &kSuc,   &kCost};
constexpr const Keyword* kWordsS[] = {&kLen, &kId, &kLenRange, &kLenMin, &kLenMax, &kTail, &kMid, &kHead, &kCost};
constexpr const Keyword* kWordsC[] = {&kCost, &kId};
constexpr const Keyword* kWordsW[] = {&kEol, &kLenW, &kId, &kLenRange, &kLenMin, &kLenMax, &kCost};
constexpr const Keyword* kWordsD[] = {&kVal, &kId,  &kValRange, &kValMin, &kValMax, &kNlz,
                                      &kTail, &kMid, &kHead,     &kLen,    &kCost};

// The first item has a message of its own because an identifier that is no keyword is accepted as
// a label in that place alone.
struct ClassAttributes {
    std::span<const Keyword* const> keywords;
    int32_t stringType;  // simple-token type of a string item; -1: no string item
    std::string_view firstMessage;
    std::string_view laterMessage;
};

const ClassAttributes& AttributesOf(TokenClass cls) {
    static const ClassAttributes kW{
        kWordsW, 0, "ident, 'eol', 'len', 'lenrange', 'lenmin', 'lenmax' or 'cost' expected",
        "'eol', 'len', 'lenrange', 'lenmin', 'lenmax', 'cost' or '>' expected"};
    static const ClassAttributes kD{
        kWordsD, 3, "ident, 'val', 'valrange', 'valmin', 'valmax', 'nlz', 'len', 'head', 'mid', 'tail' or 'cost' expected",
        "'val', 'valrange', 'valmin', 'valmax', 'nlz', 'len', 'head', 'mid', 'tail', 'cost' or '>' expected"};
    static const ClassAttributes kL{
        kWordsL, 2,
        "ident, string, 'len', 'lenrange', 'lenmin', 'lenmax', 'roman', 'tail', 'mid', 'head', 'ci', 'cis', 'alc', "
        "'auc', 'suc' or 'cost' expected",
        "string, 'len', 'lenrange', 'lenmin', 'lenmax', 'roman', 'tail', 'mid', 'head', 'ci', 'cis', 'alc', 'auc', "
        "'suc', 'cost' or '>' expected"};
    static const ClassAttributes kC{kWordsC, 5, "ident, string,  or 'cost' expected", "string, 'cost' or '>' expected"};
    static const ClassAttributes kS{
        kWordsS, 4, "ident, string, 'len', 'lenrange', 'lenmin', 'lenmax', 'tail', 'mid', 'head', or 'cost' expected",
        "string, 'len', 'lenrange', 'lenmin', 'lenmax', 'tail', 'mid', 'head', 'cost' or '>' expected"};
    // The -1 makes ParseTermAttributes refuse strings for this class.
    static const ClassAttributes kM{kWordsM, -1, "ident, 'lex' or 'cost' expected",
                                    "ident, 'lex' or 'cost'  or '>' expected"};
    // The records are static, so the reference handed out stays valid after the return.
    switch (cls) {
        case TokenClass::W: return kW;
        case TokenClass::D: return kD;
        case TokenClass::L: return kL;
        case TokenClass::C: return kC;
        case TokenClass::S: return kS;
        case TokenClass::M: break;
    }
    return kM;
}

const Keyword* FindKeyword(const RuleReader& r, const ClassAttributes& a) {
    if (r.scan.sym != SymKind::SymIdent) return nullptr;
    for (const Keyword* k : a.keywords) {
        if (SymText(r) == k->word) return k;
    }
    return nullptr;
}

void SetNumber(InstanceContext* ctx, RuleReader& r, NetTerm* term, int32_t slot, int32_t value) {
    SetTermAttribute(ctx, r, term, slot, value, {});
}

void ParseNumberItem(InstanceContext* ctx, RuleReader& r, const Keyword& k, NetTerm* term) {
    int32_t value = 0;
    AcceptSpecial(ctx, r, '<', "'<' expected");
    ParseNumberValue(ctx, r.scan, value, k.message, 2);
    AcceptSpecial(ctx, r, '>', "'>' expected");
    SetNumber(ctx, r, term, k.bit, value);
}

void ParseRangeItem(InstanceContext* ctx, RuleReader& r, const Keyword& k, NetTerm* term) {
    // The bit of a range item is no slot: 1 marks valrange, the form that may be open at the top.
    const bool infAllowed = k.bit == 1;
    int32_t value = 0;
    AcceptSpecial(ctx, r, '<', "'<' expected");
    ParseNumberValue(ctx, r.scan, value, "minimum value expected", 2);
    SetNumber(ctx, r, term, KD::kAttrMinimum, value);
    AcceptSpecial(ctx, r, ',', "',' expected");
    // With inf no maximum is stored, so valrange<5, inf> leaves the same attribute as valmin<5>.
    if (infAllowed && IsIdentSym(r, "inf")) {
        GetSym(ctx, r.scan);
    } else {
        ParseNumberValue(ctx, r.scan, value, infAllowed ? "maximum value or 'inf' expected" : "maximum value expected",
                         2);
        SetNumber(ctx, r, term, KD::kAttrMaximum, value);
    }
    AcceptSpecial(ctx, r, '>', "'>' expected");
}

// head, mid or tail; an empty place gives the empty text.
void ParseTextItem(InstanceContext* ctx, RuleReader& r, const Keyword& k, NetTerm* term) {
    AcceptSpecial(ctx, r, '<', "'<' expected");
    std::string_view text;
    // The text is stored after '>' has been read, so it is copied here before the scanner moves
    // off the string.
    char copy[kScanTextLen];
    if (r.scan.sym == SymKind::SymString) {
        bool whole = false;
        MIRTOS::AssignVal(ctx, SymText(r), copy, sizeof copy, whole);
        text = View(copy, sizeof copy);
        GetSym(ctx, r.scan);
    }
    AcceptSpecial(ctx, r, '>', "'>' expected");
    // Done for empty brackets too: head<> sets the attribute with an empty text, which differs
    // from having no head at all.
    SetText(ctx, r, term, k.bit, text);
}

// lex < name { , name } >; empty places add nothing.
void ParseLexItem(InstanceContext* ctx, RuleReader& r, TokenClass cls, NetTerm* term) {
    AcceptSpecial(ctx, r, '<', "'<' expected");
    if (cls == TokenClass::L) {
        if (AttrSlots* slots = TermSlots(ctx, r.network, term)) {
            // For class L each lex item starts a new list, so a second one replaces the first. The
            // attribute bit is set even when the brackets turn out to be empty.
            slots->lex = nullptr;
            term->attrMask |= Bit(KD::kAttrLex);
        }
    }
    for (;;) {
        if (r.scan.sym == SymKind::SymIdent) {
            char name[kRuleNameLen + 1];
            bool whole = false;
            // Copied because GetSym moves the scanner on before the name is looked up.
            MIRTOS::AssignVal(ctx, SymText(r), name, sizeof name, whole);
            GetSym(ctx, r.scan);
            LookupPreprocLexCategory(ctx, r, term, View(name, sizeof name));
        }
        if (!IsSpecialSym(r, ',')) break;
        GetSym(ctx, r.scan);
    }
    AcceptSpecial(ctx, r, '>', "'>' expected");
}

void ParseStringItem(InstanceContext* ctx, RuleReader& r, TokenClass cls, int32_t type, NetTerm* term) {
    // A view of the current symbol, so the GetSym at the end must stay behind its last use.
    const std::string_view text = SymText(r);
    CheckStokenTypes(ctx, r.lingware != nullptr ? r.lingware->stoken : StokenTables{}, text, type, -1);
    // Counts characters, not bytes: a single accented letter of two bytes passes.
    if (cls == TokenClass::C && MIRTOS::UTF8Length(ctx, text) != 1) {
        ParseError(ctx, "string length should be exactly 1", "", "");
    }
    SetText(ctx, r, term, KD::kAttrString, text);
    GetSym(ctx, r.scan);
}

void ParseItem(InstanceContext* ctx, RuleReader& r, TokenClass cls, const Keyword& k, NetTerm* term) {
    // Takes the keyword itself, so the item parsers start at '<'; a flag is complete with this
    // step.
    GetSym(ctx, r.scan);
    switch (k.item) {
        case Item::Flag:
            if (term != nullptr && r.network != nullptr) term->termFlags |= Bit(k.bit);
            break;
        case Item::Number:
            ParseNumberItem(ctx, r, k, term);
            break;
        case Item::Range:
            ParseRangeItem(ctx, r, k, term);
            break;
        case Item::Text:
            ParseTextItem(ctx, r, k, term);
            break;
        case Item::Lex:
            ParseLexItem(ctx, r, cls, term);
            break;
    }
}

// --- input strings ----------------------------------------------------------

// Stores one simple token of an input string on term.
void StoreToken(InstanceContext* ctx, RuleReader& r, NetTerm* term, std::string_view token, int32_t type, bool ci,
                bool cis) {
    // The type numbers are those of stringType in ClassAttributes: 0 for W, 3 for D, 4 for S and 5
    // for C; the default branch serves L.
    switch (type) {
        case 0:
            term->termFlags |= Bit(kClassW);
            SetText(ctx, r, term, KD::kAttrString, token);
            break;
        case 3:
            term->termFlags |= Bit(kClassD);
            // A number token is kept as its value and not as text: "12" is stored as 12.
            SetNumber(ctx, r, term, KD::kAttrEolVal, MIRTOS::StrToInt(ctx, token));
            break;
        case 4:
            term->termFlags |= Bit(kClassS);
            SetText(ctx, r, term, KD::kAttrString, token);
            break;
        case 5:
            term->termFlags |= Bit(kClassC);
            SetText(ctx, r, term, KD::kAttrString, token);
            break;
        default:
            // The flags are recorded and the text is folded at once, since no FoldLetterTerm
            // follows for input strings.
            term->termFlags |= Bit(kClassL) | (ci ? Bit(kFlagCi) : 0u) | (cis ? Bit(kFlagCis) : 0u);
            if (ci || cis) {
                // ci is passed as the whole argument, so it wins if both flags are given.
                StoreFolded(ctx, r, term, KD::kAttrString, token, ci);
            } else {
                SetText(ctx, r, term, KD::kAttrString, token);
            }
            break;
    }
}

}  // namespace

// --- attribute lists ----------------------------------------------------------

void ParseTermAttributes(InstanceContext* ctx, RuleReader& r, TokenClass cls, NetTerm* term, VarName*& labels) {
    const ClassAttributes& a = AttributesOf(cls);
    for (int32_t count = 0;; ++count) {
        // Keywords are tried before labels, so a label cannot bear the name of a keyword of its
        // class.
        if (const Keyword* k = FindKeyword(r, a)) {
            ParseItem(ctx, r, cls, *k, term);
        } else if (r.scan.sym == SymKind::SymString && a.stringType >= 0) {
            ParseStringItem(ctx, r, cls, a.stringType, term);
        } else if (r.scan.sym == SymKind::SymIdent && count == 0) {
            // The first mention creates the label and gives it the next number. Output elements
            // look labels up without creating them, so this list has to be read before the output
            // that refers to it, with the same labels list.
            const int32_t label = VarIndex(ctx, labels, SymText(r), true);
            SetNumber(ctx, r, term, KD::kAttrLabel, label);
            GetSym(ctx, r.scan);
        } else {
            ParseError(ctx, count == 0 ? a.firstMessage : a.laterMessage, "", "");
            return;
        }
        // Stops before a comma or '>' is taken, so a failed item does not lead to further reading.
        if (ErrorReported(ctx)) return;
        if (IsSpecialSym(r, ',')) {
            GetSym(ctx, r.scan);
            continue;
        }
        if (!AcceptSpecial(ctx, r, '>', "',' or '>' expected")) return;
        // Runs once '>' is accepted, when the flags and texts of the term are complete.
        if (cls == TokenClass::L && r.network != nullptr) FoldLetterTerm(ctx, r, term);
        return;
    }
}

// --- simple tokens --------------------------------------------------------------

int32_t UTF8CharLength(std::string_view s) {
    if (s.empty()) return 0;
    const uint8_t b = static_cast<uint8_t>(s[0]);
    int32_t len = 0;
    if (b < 0x80) {
        len = 1;
    } else if (b >= 0xC0 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
    } else if (b >= 0xF0 && b <= 0xF7) {
        len = 4;
    } else {
        // Continuation bytes, 0x80 to 0xBF, and bytes from 0xF8 up cannot start a character.
        return 0;
    }
    // Tested before the loop, which could otherwise read past the end: E2 82 AC gives 3, while E2
    // 82 alone gives 0.
    if (s.size() < static_cast<std::size_t>(len)) return 0;
    for (int32_t i = 1; i < len; ++i) {
        const uint8_t c = static_cast<uint8_t>(s[static_cast<std::size_t>(i)]);
        if (c < 0x80 || c > 0xBF) return 0;
    }
    return len;
}

bool ClassifyChar(InstanceContext* ctx, const RuleReader& r, std::string_view ch, int32_t& type, int32_t& subType) {
    const StokenTables* t = r.lingware != nullptr ? &r.lingware->stoken : nullptr;
    // Without tables the character counts as not known, which the next test handles like a failed
    // lookup.
    const int32_t sym = t != nullptr && t->graphemes != nullptr ? MIRTSymTab::KnownSymId(ctx, t->graphemes, ch) : -1;
    if (sym < 1) {
        // Space and control characters need no entry and pass as type 0 without a subtype. The
        // cast matters: where char is signed, bytes from 0x80 up would be negative and slip
        // through as well. ch must not be empty.
        if (static_cast<uint8_t>(ch[0]) > 32) {
            ParseError(ctx, "character '", ch, "' unknown");
            return false;
        }
        type = 0;
        subType = -1;
        return true;
    }
    type = MIRTSymTab::IntPropVal(ctx, t->properties, sym, t->typeProp);
    // Types beyond STCHAR name no class a character could stand for.
    if (type < 0 || type > 5) {
        ParseError(ctx, "character '", ch, "' has no stoken property");
        return false;
    }
    // Types 1 and 2 are merged, so a caller sees 2 for both, the string type of class L.
    if (type == 1) type = 2;
    subType = MIRTSymTab::IntPropVal(ctx, t->properties, sym, t->subTypeProp);
    return true;
}

// --- input strings ----------------------------------------------------------------

bool ParseInputString(InstanceContext* ctx, RuleReader& r, NetTerm* first, NetTerm* continuation, bool ci, bool cis,
                      bool emptyAllowed) {
    // False means that there was no string and nothing was read. From here on the result is true,
    // even after a reported error, so the caller does not add a message of its own about a missing
    // string.
    if (r.scan.sym != SymKind::SymString) return false;
    char text[kScanTextLen];
    bool whole = false;
    // The copy outlives the GetSym below; the tokens and the error messages are taken from it.
    MIRTOS::AssignVal(ctx, SymText(r), text, sizeof text, whole);
    GetSym(ctx, r.scan);
    const std::string_view t = View(text, sizeof text);
    if (t.empty() && !emptyAllowed) {
        ParseError(ctx, "input string '", t, "' is not allowed to be empty");
        return true;
    }
    PreprocNetwork* net = r.network;
    NetTerm* current = first;
    bool firstToken = true;
    CutIntoTokens(ctx, r, t, [&](std::string_view token, int32_t type, int32_t /*subType*/) {
        // The limit lies below the 500-byte cut of NewStringCopy, so an unfolded token that passes
        // is stored in full.
        if (token.size() > kTokenLen) {
            ParseError(ctx, "token longer than 499 bytes in input string '", t, "'");
            return;
        }
        if (current == nullptr || net == nullptr) return;
        // The first token fills the term the caller supplied, and each later one gets a new term
        // behind it. Two tokens give first, one new term, then continuation.
        if (!firstToken) {
            NetTerm* n = nullptr;
            NewTerm(ctx, net, n);
            SetTermLink(ctx, net, current, KD::kTermNextValid, n);
            current = n;
        }
        // ci applies to every token, cis to the first one alone, as that holds the start of the
        // string.
        StoreToken(ctx, r, current, token, type, ci, cis && firstToken);
        firstToken = false;
    });
    // current is the term of the last token, or first itself when an allowed empty string gave no
    // token.
    SetTermLink(ctx, net, current, KD::kTermNextValid, continuation);
    return true;
}

// --- word entries -------------------------------------------------------------------

void ParseWordEntry(InstanceContext* ctx, RuleReader& r, AltChain& chain, NetTerm* continuation, bool& first,
                    int32_t cost) {
    // The three tests look at the current symbol, so they must come before the GetSym below.
    const bool ci = IsIdentSym(r, "WORDCI");
    const bool cis = IsIdentSym(r, "WORDCIS");
    const bool sout = IsIdentSym(r, "WORDSOUT");
    if (!ci && !cis && !sout && !IsIdentSym(r, "WORD")) {
        ParseError(ctx, "'WORD', 'WORDCI' or 'WORDCIS' expected", "", "");
        return;
    }
    GetSym(ctx, r.scan);
    PreprocNetwork* net = r.network;
    NetTerm* alt = nullptr;
    if (first) {
        // The first entry fills the term already waiting in chain.first; clearing first makes
        // later calls append alternatives. The caller therefore has to supply that term when it
        // passes first as true.
        alt = chain.first;
        first = false;
    } else {
        AppendAlternative(ctx, net, alt, chain);
    }
    // The cost sits on the first term of the alternative, before the input string fills the same
    // term.
    SetNumber(ctx, r, alt, KD::kAttrCost, cost);
    NetTerm* out = nullptr;
    // Made before the input is read, because ParseInputString links its last term to it. The
    // finished path runs from alt through the input terms to out and on to continuation.
    NewTerm(ctx, net, out);
    if (!ParseInputString(ctx, r, alt, out, ci, cis, false)) {
        ParseError(ctx, "string expected", "", "");
        return;
    }
    if (out != nullptr) {
        TermSlots(ctx, net, out);
        // ParseOutputStringList and ParseTypedOutputString add nodes without setting this bit, so
        // it is set here.
        out->attrMask |= Bit(KD::kAttrOutput);
    }
    SetTermLink(ctx, net, out, KD::kTermNextValid, continuation);
    // WORDSOUT takes a comma-separated list of strings, each kept whole; the other forms take one
    // string and cut it into tokens.
    if (sout) {
        ParseOutputStringList(ctx, r, out);
    } else {
        ParseTypedOutputString(ctx, r, out);
    }
}

// --- contexts and constants ----------------------------------------------------------

void ParseContextsSection(InstanceContext* ctx, RuleReader& r) {
    char name[kRuleNameLen + 1];
    if (!AcceptKeyword(ctx, r.scan, "CONTEXT", "'CONTEXT' expected", 2)) return;
    if (!AcceptIdent(ctx, r.scan, name, sizeof name, "context name expected", 2)) return;
    // Has to come before the loop, since AddContextEntry files entries under the newest context.
    NewContext(ctx, r.network, View(name, sizeof name));
    if (!AcceptSpecial(ctx, r, '=', "'=' expected")) return;
    // The list may be empty: a '.' right after '=' leaves a context without entries.
    while (!IsSpecialSym(r, '.') && !ErrorReported(ctx)) {
        char network[kRuleNameLen + 1];
        char production[kRuleNameLen + 1];
        if (!AcceptKeyword(ctx, r.scan, "ENABLE", "'ENABLE' expected", 2)) return;
        if (!AcceptIdent(ctx, r.scan, network, sizeof network, "network name expected", 2)) return;
        if (!AcceptIdent(ctx, r.scan, production, sizeof production, "production name expected", 2)) return;
        const std::string_view net = View(network, sizeof network);
        const std::string_view prod = View(production, sizeof production);
        // Only names in this network can be checked, as productions of another network are not in
        // this model.
        if (r.network != nullptr && net == View(r.networkName, sizeof r.networkName)) {
            NetProduction* p = nullptr;
            NetTerm* start = nullptr;
            NetTerm* end = nullptr;
            FindProduction(ctx, r.network, prod, p, start, end);
            // start is tested and not p, because a production that has only been referred to has a
            // record but no terms.
            if (start == nullptr) {
                ParseError(ctx, "production name '", prod, "' not defined");
                return;
            }
        }
        AddContextEntry(ctx, r.network, net, prod);
        MarkProductionUsed(ctx, r, prod);
    }
    GetSym(ctx, r.scan);
}

void ParseConstsSection(InstanceContext* ctx, RuleReader& r) {
    char name[kRuleNameLen + 1];
    char value[kRuleNameLen + 1];
    if (!AcceptIdent(ctx, r.scan, name, sizeof name, "const name expected", 2)) return;
    if (!AcceptSpecial(ctx, r, '=', "'=' expected")) return;
    if (!AcceptString(ctx, r.scan, value, sizeof value, "string expected", 2)) return;
    if (!AcceptSpecial(ctx, r, '.', "'.' expected")) return;
    // Reached once the closing '.' has been read, so a definition that breaks off adds no
    // constant. One call reads one definition.
    AddConst(ctx, r.constants, View(name, sizeof name), View(value, sizeof value));
}

}  // namespace mirt::MIRTUserKnowl
