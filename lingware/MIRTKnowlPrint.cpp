/*
 * Turns knowledge records into the notation of the traces. Some functions compose a text in a
 * buffer given to them, cut at its capacity; the others write to the console through MIRTOS, in
 * part by filling a buffer with the first kind. Rules and prosodic properties are printed on top
 * of WritePropValue, which hands categories with features to WriteCat. The instance's symBuf holds
 * one symbol text and printBuf one longer text, so a text there must be used up before the next
 * call that fills the same buffer.
 */
#include "lingware/MIRTKnowlPrint.h"

#include <algorithm>
#include <array>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTKnowl {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTSymTabDef::SymTable;

Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTKnowl); }

const SymTable* SymTab1(const KD::LingTables* t) { return t == nullptr ? nullptr : t->symTab1; }
const SymTable* SymTab3(const KD::LingTables* t) { return t == nullptr ? nullptr : t->symTab3; }
const SymTable* SymTab4(const KD::LingTables* t) { return t == nullptr ? nullptr : t->symTab4; }

// The text of sym in table, in the instance's symbol buffer (valid until the next call).
std::string_view SymText(InstanceContext* ctx, const SymTable* table, int32_t sym) {
    // symBuf is refilled here, so two results cannot be held side by side: write or append one
    // before asking for the next.
    Vars& vars = ModVars(ctx);
    MIRTSymTab::SymString(ctx, table, sym, vars.symBuf, kSymBufLen);
    return View(vars.symBuf, kSymBufLen);
}

// Appends to a bounded text, cutting at its capacity.
class TextOut {
public:
    TextOut(InstanceContext* ctx, char* text, int32_t cap) : ctx_(ctx), text_(text), cap_(cap) {
        if (cap_ > 0) text_[0] = '\0';
    }
    void Add(std::string_view s) {
        // pos_ carries the write position from one append to the next. The ok result is dropped,
        // so a caller is not told when its text was cut.
        bool ok = false;
        MIRTOS::AppendAtVal(ctx_, text_, cap_, pos_, s, ok);
    }
    void AddInt(int32_t n) {
        // The longest value, -2147483648, has 11 characters, which with a terminator fills the 12
        // bytes.
        char digits[12];
        MIRTOS::IntToStr(ctx_, n, 0, digits, sizeof digits);
        Add(View(digits, sizeof digits));
    }

private:
    InstanceContext* ctx_;
    char* text_;
    int32_t cap_;
    int32_t pos_ = 0;
};

void SetText(InstanceContext* ctx, std::string_view s, char* text, int32_t textCap) { TextOut(ctx, text, textCap).Add(s); }

// The mark of a term's operator set. The set is taken as a whole, by its bit
// pattern: {0} "$", {0, 1} "+", {1, 2} "*", {0, 1, 2} "@"; any other set has no mark.
std::string_view OperatorMark(uint32_t ops) {
    switch (ops) {
        case 6: return "*";
        case 3: return "+";
        case 1: return "$";
        case 7: return "@";
        default: return "";
    }
}

std::string_view PropertyConstant(int32_t value) {
    static constexpr std::array<std::string_view, 5> kNames = {"", "'OBR'", "'BOS'", "'EOS'", "'QOS'"};
    if (value < 1 || value > 4) return "'(unknown property'";
    return kNames[static_cast<std::size_t>(value)];
}

// The name of a prosodic property; "???" for a property without one.
std::string_view ProsPropName(const KD::ProsProp& p) {
    switch (p.prop) {
        case 0: return p.value != 0 ? "br" : "bnd";
        case 2: return "emph";
        case 3: return "rate";
        case 4: return "pitch";
        case 5: return "volume";
        case 6: return "stress";
        default: return "???";
    }
}

// Level 3 splits by syllableSel: -1 gives "prsyll_", 0 "ssyll_" and other values "flsyll_". Levels
// other than 2 and 3 add no prefix.
std::string_view SyllablePrefix(const KD::ProsProp& p) {
    if (p.syllable == 2) return "syll_";
    if (p.syllable != 3) return "";
    if (p.syllableSel == -1) return "prsyll_";
    return p.syllableSel == 0 ? "ssyll_" : "flsyll_";
}

// Writes the terms of a list separated by ", ".
void WriteTerms(InstanceContext* ctx, const KD::LingTables* tables, const KD::ValueTerm* terms) {
    for (const KD::ValueTerm* t = terms; t != nullptr; t = t->next) {
        WritePropValue(ctx, tables, t);
        if (t->next != nullptr) MIRTOS::WriteStr(ctx, ", ");
    }
}

std::string_view MarkOf(int32_t type, std::string_view const* marks, int32_t count) {
    return type >= 0 && type < count ? marks[type] : "???";
}

}  // namespace

// --- 16-bit strings ----------------------------------------------------------------------

void CopyU16Str(InstanceContext* /*ctx*/, const int16_t* src, int32_t srcCap, int32_t from, int32_t to,
                int16_t* dst, int32_t dstCap, bool& complete) {
    // The requested range is judged before it is clipped. With srcCap 5, from 3 and to 8, complete
    // is false, symbols 3 and 4 are copied and dst[2] becomes 0. A 0 inside the range is copied
    // like other symbols and does not end the copy.
    complete = from >= 0 && to <= srcCap;
    const int32_t first = std::max(from, 0);
    const int32_t last = std::min(to, srcCap);
    int32_t n = 0;
    for (int32_t i = first; i < last; ++i) {
        if (n >= dstCap) {
            complete = false;
            break;
        }
        dst[n++] = src[i];
    }
    // A copy that fills dst exactly has no terminator and still counts as complete, so readers
    // must also stop at dstCap.
    if (n < dstCap) dst[n] = 0;
}

int32_t CompareU16Str(InstanceContext* /*ctx*/, const int16_t* a, int32_t aCap, const int16_t* b, int32_t bCap) {
    for (int32_t i = 0;; ++i) {
        // Past its capacity a string reads as zeros, so one that fills its array needs no
        // terminator, and the loop ends at the latest when both are exhausted.
        const int16_t x = i < aCap ? a[i] : 0;
        const int16_t y = i < bCap ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

int32_t HashU16Str(InstanceContext* /*ctx*/, const int16_t* s, int32_t sCap, int32_t m) {
    if (m < 1) return 0;
    uint32_t h = 0;
    for (int32_t i = 0; i < sCap && s[i] != 0; ++i) {
        // h is below m, which can be near 2^31, so the product needs 64 bits. Symbols 1 and 2 with
        // m = 100 give 1, then 1 * 137 + 2 = 139, hence 39. The cast to uint16_t keeps a negative
        // symbol from being sign-extended.
        h = static_cast<uint32_t>((static_cast<uint64_t>(h) * 137u + static_cast<uint16_t>(s[i])) %
                                  static_cast<uint32_t>(m));
    }
    return static_cast<int32_t>(h);
}

// --- symbols and categories ------------------------------------------------------------------

void TablesSymString(InstanceContext* ctx, const KD::LingTables* tables, int32_t sym, char* text, int32_t textCap) {
    MIRTSymTab::SymString(ctx, SymTab3(tables), sym, text, textCap);
}

void CatSeqToText(InstanceContext* ctx, const KD::LingTables* tables, const CatSeq& seq, char* text,
                  int32_t textCap) {
    TextOut out(ctx, text, textCap);
    out.Add("(");
    const int32_t n = std::clamp<int32_t>(seq.count, 0, kCatSeqCap);
    for (int32_t k = 0; k < n; ++k) {
        if (k > 0) out.Add(",");
        // The sign tells the kinds apart: the values 3 and -7 give "?3" and the text of symbol 7.
        // Add takes over the text in symBuf before the next value refills it.
        const int32_t v = seq.values[k];
        if (v >= 0) {
            out.Add("?");
            out.AddInt(v);
        } else {
            out.Add(SymText(ctx, SymTab4(tables), -v));
        }
    }
    out.Add(")");
}

void TablesWriteSym(InstanceContext* ctx, const KD::LingTables* tables, int32_t sym) {
    MIRTOS::WriteStr(ctx, SymText(ctx, SymTab3(tables), sym));
}

void WriteCatSeq(InstanceContext* ctx, const KD::LingTables* tables, const CatSeq& seq) {
    // printBuf takes the whole sequence while SymText works in symBuf; with one buffer for both, a
    // constant would overwrite the text begun.
    Vars& vars = ModVars(ctx);
    CatSeqToText(ctx, tables, seq, vars.printBuf, kPrintBufLen);
    MIRTOS::WriteStr(ctx, View(vars.printBuf, kPrintBufLen));
}

void WriteCat(InstanceContext* ctx, const KD::LingTables* tables, int32_t cat, const CatSeq& seq) {
    TablesWriteSym(ctx, tables, cat);
    if (seq.count > 0) WriteCatSeq(ctx, tables, seq);
}

// --- lexicon entries ------------------------------------------------------------------------

void WriteLexPhonString(InstanceContext* ctx, const MIRTLex::LexEntryPos& entry, MIRTBinFiles::BinFile* extFile) {
    Vars& vars = ModVars(ctx);
    MIRTLex::GetEntryPhonString(ctx, entry, extFile, vars.printBuf, kPrintBufLen);
    MIRTOS::WriteStr(ctx, View(vars.printBuf, kPrintBufLen));
}

void WriteLexWord(InstanceContext* ctx, const MIRTLex::LexEntryPos& entry) {
    Vars& vars = ModVars(ctx);
    MIRTLex::GetEntryWord(ctx, entry, vars.printBuf, kPrintBufLen);
    MIRTOS::WriteStr(ctx, View(vars.printBuf, kPrintBufLen));
}

// --- transducer pairs ----------------------------------------------------------------------

void WriteFstPair(InstanceContext* ctx, const SymTable* table, const KD::FstPair* pair, int32_t mode) {
    if (pair == nullptr) return;
    // Symbol 0 (no symbol) is a bare @, so that it never reads like a symbol whose text is "@".
    auto writeSym = [&](int32_t sym) {
        if (sym == 0) {
            MIRTOS::Write(ctx, '@');
            return;
        }
        MIRTOS::Write(ctx, '"');
        MIRTOS::WriteStr(ctx, SymText(ctx, table, sym));
        MIRTOS::Write(ctx, '"');
    };
    switch (mode) {
        case 0: writeSym(pair->input); break;
        case 1: writeSym(pair->output); break;
        case 2:
            // With input 5 and output 0 this writes the quoted text of symbol 5, then "/@".
            writeSym(pair->input);
            MIRTOS::Write(ctx, '/');
            writeSym(pair->output);
            break;
        default: break;
    }
}

void WriteTablesFstPair(InstanceContext* ctx, const KD::LingTables* tables, const KD::FstPair* pair, int32_t mode) {
    WriteFstPair(ctx, SymTab1(tables), pair, mode);
}

// --- accentuation and phrasing rules ------------------------------------------------------------

void WritePropValue(InstanceContext* ctx, const KD::LingTables* tables, const KD::ValueTerm* term) {
    if (term == nullptr) return;
    // The negation mark goes before the term and the operator mark after it, also for a kind
    // without a case: a negated category with operators {0, 1} reads "~^name+".
    if (term->negated != 0) MIRTOS::Write(ctx, '~');
    switch (term->kind) {
        case KD::kTermAny: MIRTOS::Write(ctx, '?'); break;
        case KD::kTermCategory:
            MIRTOS::Write(ctx, '^');
            MIRTOS::WriteStr(ctx, SymText(ctx, SymTab4(tables), term->value));
            break;
        // The category number is cut to 16 bits, as RuleApplies does when it matches rules, so
        // print and match agree. A NIL feature vector becomes an empty sequence and writes no
        // parentheses.
        case KD::kTermVariable: WriteCat(ctx, tables, static_cast<int16_t>(term->value), CatSeqOf(term->feat)); break;
        case KD::kTermConstant: MIRTOS::WriteStr(ctx, PropertyConstant(term->value)); break;
        default: break;
    }
    MIRTOS::WriteStr(ctx, OperatorMark(term->ops));
}

void WriteAccPhrRule(InstanceContext* ctx, const KD::LingTables* tables, const KD::AccPhrRule* rule) {
    if (rule == nullptr) return;
    // The name before the arrow comes from symTab4. A NIL term leaves its place empty but the
    // commas stay, so the positions of the others can still be read.
    MIRTOS::WriteMsg(ctx, "^%s --> ", SymText(ctx, SymTab4(tables), rule->cat));
    WritePropValue(ctx, tables, rule->lhsTerm);
    MIRTOS::WriteStr(ctx, " [ ");
    WritePropValue(ctx, tables, rule->term1);
    MIRTOS::WriteStr(ctx, ", ");
    WritePropValue(ctx, tables, rule->term2);
    MIRTOS::WriteStr(ctx, ", ");
    WritePropValue(ctx, tables, rule->term3);
    MIRTOS::WriteStr(ctx, " ]");
}

void WriteRuleAlternatives(InstanceContext* ctx, const KD::LingTables* tables, std::string_view prefix,
                           const KD::Alternative* alternatives) {
    for (const KD::Alternative* a = alternatives; a != nullptr; a = a->next) {
        MIRTOS::WriteStr(ctx, prefix);
        MIRTOS::WriteStr(ctx, "[ ");
        WriteTerms(ctx, tables, a->terms);
        MIRTOS::WriteStr(ctx, " ]");
        // Kinds other than 1 and 2 have no mark. With two alternatives of kinds 1 and 0, the lines
        // end in " ] :OL||" and " ]".
        if (a->kind == 1) MIRTOS::WriteStr(ctx, " :OL");
        if (a->kind == 2) MIRTOS::WriteStr(ctx, " :FC");
        if (a->next != nullptr) MIRTOS::WriteStr(ctx, "||");
        MIRTOS::WriteLn(ctx);
    }
}

void WritePropTerm(InstanceContext* ctx, int32_t value, int32_t property, char* text, int32_t textCap) {
    static constexpr std::array<std::string_view, 5> kEmphasis = {"XW", "W", "M", "S", "XS"};
    static constexpr std::array<std::string_view, 5> kOther = {"XL", "L", "M", "H", "XH"};
    constexpr int32_t kEmphasisProp = 2;
    std::string_view s = "???";
    if (value == 0) {
        s = "(no value)";
    } else if (value == 1) {
        s = "default";
    } else if (value >= 2 && value <= 6) {
        s = (property == kEmphasisProp ? kEmphasis : kOther)[static_cast<std::size_t>(value - 2)];
    }
    SetText(ctx, s, text, textCap);
}

void WriteProsProp(InstanceContext* ctx, const KD::LingTables* tables, const KD::ProsProp* prop) {
    if (prop == nullptr) return;
    // A left-side property 4 with syllable 2, value 5 and no term comes out as "l_syll_pitch = H".
    MIRTOS::WriteStr(ctx, prop->rightSide != 0 ? "r_" : "l_");
    MIRTOS::WriteStr(ctx, SyllablePrefix(*prop));
    MIRTOS::WriteStr(ctx, ProsPropName(*prop));
    if (prop->term != nullptr) {
        MIRTOS::Write(ctx, '(');
        WritePropValue(ctx, tables, prop->term);
        MIRTOS::Write(ctx, ')');
    }
    char grade[16];
    WritePropTerm(ctx, prop->value, prop->prop, grade, sizeof grade);
    MIRTOS::WriteStr(ctx, " = ");
    MIRTOS::WriteStr(ctx, View(grade, sizeof grade));
}

void WriteProminence(InstanceContext* ctx, const KD::LingTables* tables, const KD::ValueTerm* list) {
    MIRTOS::WriteStr(ctx, "<prom =");
    for (const KD::ValueTerm* t = list; t != nullptr; t = t->next) {
        // The empty arguments fill the string places of WriteMsg, so that int1 reaches %i. An
        // empty list gives "<prom = >".
        MIRTOS::WriteMsg(ctx, " [%i] ", {}, {}, {}, t->int1);
        WritePropValue(ctx, tables, t);
    }
    MIRTOS::WriteStr(ctx, " >");
    MIRTOS::WriteLn(ctx);
}

// --- marks -------------------------------------------------------------------------------------

void BoundaryTypeMark(InstanceContext* ctx, int32_t type, char* text, int32_t textCap) {
    static constexpr std::string_view kMarks[] = {".", "-", "|", "/"};
    SetText(ctx, MarkOf(type, kMarks, 4), text, textCap);
}

void PhraseTypeName(InstanceContext* ctx, int32_t type, char* text, int32_t textCap) {
    static constexpr std::string_view kNames[] = {".", "P", "T", "S", "Y", "W", "AI", "AM", "AF", "E"};
    SetText(ctx, MarkOf(type, kNames, 10), text, textCap);
}

}  // namespace mirt::MIRTKnowl
