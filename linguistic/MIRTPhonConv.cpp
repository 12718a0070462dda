/*
 * Translates between phone text and phone numbers, and connects the alphabet conversions to the
 * rest of the engine. Own-alphabet text is cut into symbols that are looked up in the voice's
 * phone table, and numbers are written back through the same table. Any other alphabet takes a
 * detour: its text is first converted to own text, or own text is built first and then converted
 * through IPA. Init installs these functions as the engine's phone calls and hooks, and stores the
 * pair of map transducers in the module's variable block, where the conversions fetch them.
 */
#include "linguistic/MIRTPhonConv.h"

#include "engine/MIRTData.h"
#include "engine/MIRTHooks.h"
#include "engine/MIRTPhonConvSeam.h"
#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTPhonConvText.h"
#include "linguistic/MIRTPhonConvVars.h"
#include "linguistic/MIRTTrans.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTPhonConv {

namespace KD = MIRTKnowlDef;
using detail::LanguageOf;
using detail::Slot;
using detail::TextOut;
using detail::Utf8Len;
using detail::Vars;
using detail::WithLanguage;

namespace {

// Where a phone symbol ends, and whether it is valid.
struct Token {
    // Byte index just past the symbol. It lies beyond the start even for an invalid symbol, which
    // keeps the loop in StringToPhones moving forward.
    std::size_t end;
    bool valid;
};

// A core takes one prefix at most, and a prefix is no base character: "^^a" gives an invalid "^"
// followed by the valid symbol "^a".
bool IsPrefix(unsigned char c) { return c == '^' || c == '~' || c == '='; }

// The byte at i, or 0 at the end of text.
unsigned char At(std::string_view text, std::size_t i) {
    // The unsigned cast keeps UTF-8 bytes from 0x80 up above the space in the comparisons; as
    // signed values they would be negative and count as control characters.
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

// A base character at i: a UTF-8 character whose first byte is above the space and
// none of "^~=:_{}"; end := after it. FALSE (end unchanged) when there is none.
bool ReadBaseChar(std::string_view text, std::size_t i, std::size_t& end) {
    const unsigned char c = At(text, i);
    if (c <= ' ' || IsPrefix(c) || c == ':' || c == '_' || c == '{' || c == '}') return false;
    std::size_t n = static_cast<std::size_t>(Utf8Len(c));
    // A character cut by the end of the text or a zero ends there.
    std::size_t k = 1;
    while (k < n && At(text, i + k) != 0) ++k;
    end = i + k;
    return true;
}

// A core at i: an optional prefix, a base character, an optional ":".
bool ReadPhoneCore(std::string_view text, std::size_t i, std::size_t& end) {
    std::size_t p = i;
    if (IsPrefix(At(text, p))) ++p;
    // p serves as start and as result. The start is passed by value, so this works, and on failure
    // the caller's end has not been touched.
    if (!ReadBaseChar(text, p, p)) return false;
    if (At(text, p) == ':') ++p;
    end = p;
    return true;
}

// One symbol from i (the caller has a character there): braced, a space, or a phone.
// An invalid symbol takes what it consumed: an unclosed brace with the characters
// after it, a lone prefix, underscore or other character that cannot start a core.
Token ReadPhoneToken(std::string_view text, std::size_t i, bool allowSpace) {
    const unsigned char c = At(text, i);
    if (c == '{') {
        std::size_t p = i + 1;
        while (At(text, p) > ' ' && At(text, p) != '}') ++p;
        // At least one character must stand between the braces: "{}" is consumed whole but
        // invalid. For "{ab c}" the scan stops at the space and returns "{ab" as invalid.
        if (At(text, p) == '}') return {p + 1, p > i + 1};
        return {p, false};
    }
    if (c == ' ' && allowSpace) return {i + 1, true};
    std::size_t end = i;
    if (!ReadPhoneCore(text, i, end)) {
        if (IsPrefix(c) || c <= ' ' || c == ':' || c == '_' || c == '}') return {i + 1, false};
        return {i + static_cast<std::size_t>(Utf8Len(c)), false};
    }
    // Cores joined by "_" form one symbol, so "t_s:" is read as a single one of 4 bytes. An
    // underscore without a core after it is not taken: "a_" gives the valid "a", and the "_"
    // becomes an invalid symbol on the next call.
    for (;;) {
        std::size_t next = end;
        if (At(text, end) != '_' || !ReadPhoneCore(text, end + 1, next)) break;
        end = next;
    }
    return {end, true};
}

// The text of symbol id of table into out; FALSE when it does not fit.
bool PutSymName(InstanceContext* ctx, const KD::SymTable* table, int32_t id, TextOut& out) {
    char name[100];
    MIRTSymTab::SymString(ctx, table, id, name, static_cast<int32_t>(sizeof name));
    return out.Put(View(name, static_cast<int32_t>(sizeof name)));
}

}  // namespace

const KD::SymTable* PhoneTable(const KD::VoiceKnowledge* voice) {
    return voice != nullptr && voice->tables != nullptr ? voice->tables->symTab2 : nullptr;
}

const KD::SymTable* IPATable(const KD::VoiceKnowledge* voice) {
    return voice != nullptr && voice->tables != nullptr ? voice->tables->symTab5 : nullptr;
}

namespace {

// The conversions as the stages reach them through the engine's hooks.
void HookConvert(InstanceContext* ctx, const KD::VoiceKnowledge* voice, MIRTHooks::PhonExceptions exceptions,
                 std::string_view source, std::string_view text, std::string_view target, char* out, int32_t outCap,
                 bool& ok) {
    MIRTPhoneSeam::ExceptionLexica lexica;
    // The two sides declare their own array sizes, so the smaller one bounds the copy.
    for (int32_t i = 0; i < kExceptionLexica && i < MIRTHooks::kPhonExceptionLexicons; ++i) {
        lexica.lexica[i] = exceptions[i];
    }
    MIRTPhonConv::ConvertPhonString(ctx, voice, &lexica, source, text, target, out, outCap, ok);
}

void HookMapText(InstanceContext* ctx, const KD::VoiceKnowledge* voice, std::string_view alphabet,
                 std::string_view text, char* out, int32_t outCap, bool& ok) {
    MIRTPhonConv::MapPhonText(ctx, voice, alphabet, text, out, outCap, ok);
}

// The transducer gives its result in working memory: it replaces the list, in the
// list's own memory kind.
void ReplaceByResult(InstanceContext* ctx, MIRTMem::MemKind memKind, MIRTData::PhoneEle* result,
                     MIRTData::PhoneEle*& list) {
    // A working-memory result can be handed over as it is; for the other kinds result becomes a
    // copy in the list's kind. The old list is freed only now, after the transducer has read it,
    // and only if it is dynamic; otherwise just the pointer changes.
    if (memKind != MIRTMem::MemKind::working) MIRTData::CopyPhoneList(ctx, memKind, result);
    if (memKind == MIRTMem::MemKind::dynamic) MIRTData::DisposePhoneList(ctx, list);
    list = result;
}

void MapTransduceIPA(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const KD::FstRecord* fst,
                     MIRTMem::MemKind memKind, MIRTData::PhoneEle*& list) {
    // Without a voice there are no tables to run with, so the list stays as it is.
    if (voice == nullptr) return;
    MIRTData::PhoneEle* head = nullptr;
    MIRTData::PhoneEle* tail = nullptr;
    MIRTTrans::TransduceIPA(ctx, voice->tables, fst, list, head, tail);
    ReplaceByResult(ctx, memKind, head, list);
}

void MapTransduce(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const KD::FstRecord* fst,
                  MIRTMem::MemKind memKind, MIRTData::PhoneEle*& list) {
    if (voice == nullptr) return;
    MIRTData::PhoneEle* head = nullptr;
    MIRTData::PhoneEle* tail = nullptr;
    MIRTTrans::Transduce(ctx, voice->tables, fst, list, false, head, tail);
    ReplaceByResult(ctx, memKind, head, list);
}

}  // namespace

void Init(InstanceContext* ctx) {
    // The second block holds the engine's phone calls (MIRTPhoneSeam reads it).
    if (!m2_defs::RegisterTyped<Vars, MIRTPhoneSeam::PhoneCalls>(ctx, ModuleId::MIRTPhonConv)) return;
    MIRTKnowl::Init(ctx);
    MIRTLex::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTBinFiles::Init(ctx);
    MIRTData::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTHooks::Init(ctx);
    MIRTTrans::Init(ctx);
    MIRTPhoneSeam::SetPhoneCalls(ctx, {&PhoneStringToIds, &PhonesToString, &ConvertPhonString, &GetPAName});
    MIRTHooks::SetPhonConvCalls(ctx, {&HookConvert, &HookMapText});
    // The default pair; SetMapTransducers can replace it later.
    m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTPhonConv).transducers = {&MapTransduceIPA, &MapTransduce};
    m2_defs::PrepTermination(ctx, "MIRTPhonConv", &m2_defs::EmptyTermination);
}

// --- the own alphabet ----------------------------------------------------------------

void StringToPhones(InstanceContext* ctx, const KD::SymTable* phones, std::string_view text, uint16_t* ids,
                    int32_t idsCap, bool& ok, bool allowSpace) {
    ok = true;
    // A missing buffer counts as one without room: nothing is written, and each known symbol is
    // reported as one too many, with ok FALSE.
    if (ids == nullptr) idsCap = 0;
    int32_t count = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] != '\0') {
        const Token t = ReadPhoneToken(text, i, allowSpace);
        // The lookup sees at most 14 bytes, while the length test below uses the full symbol. An
        // overlong symbol therefore makes ok FALSE even when its shortened text is known and its
        // number is stored.
        const std::string_view sym = detail::CutAtChar(text.substr(i, t.end - i), kMaxSymbolLen);
        if (!t.valid || t.end - i > static_cast<std::size_t>(kMaxSymbolLen)) ok = false;
        i = t.end;
        const int32_t id = MIRTSymTab::KnownSymId(ctx, phones, sym);
        // Only numbers above 0 are stored, because 0 marks the end of the list.
        if (id > 0) {
            if (count < idsCap) {
                ids[count++] = static_cast<uint16_t>(id);
            } else {
                MIRTOS::WriteStrLn(ctx, "*** StringToPhones: too many phones in string");
                ok = false;
            }
        } else {
            MIRTOS::WriteStr(ctx, "*** unknown MIRTPA phone '");
            MIRTOS::WriteStr(ctx, sym);
            MIRTOS::WriteStrLn(ctx, "'");
            ok = false;
        }
    }
    // With room for 3 numbers, two symbols are followed by a 0 but three are not, so a reader must
    // also stop at the capacity.
    if (count < idsCap) ids[count] = 0;
}

void PhoneStringToIds(InstanceContext* ctx, const KD::VoiceKnowledge* voice, std::string_view text, int32_t kind,
                      uint16_t* ids, int32_t idsCap, bool& ok, bool allowSpace) {
    if (kind == kKindOwn) return StringToPhones(ctx, PhoneTable(voice), text, ids, idsCap, ok, allowSpace);
    // For an unknown kind neither ids nor ok is written; the caller keeps the values it had.
    if (kind != kKindSampa) return;
    // SAMPA is converted into the own alphabet first.
    const std::string_view language = LanguageOf(voice);
    char own[kTextLen];
    ConvertPhonString(ctx, voice, nullptr, WithLanguage(kSampaAlphabet, language, kPANameLen), text,
                      WithLanguage(kOwnAlphabet, language, kPANameLen), own, kTextLen, ok);
    if (ok) return StringToPhones(ctx, PhoneTable(voice), View(own, kTextLen), ids, idsCap, ok, allowSpace);
    // A failed conversion leaves an empty list instead of the buffer's earlier contents.
    if (ids != nullptr && idsCap > 0) ids[0] = 0;
}

void PhonesToString(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const uint16_t* ids, int32_t count,
                    std::string_view alphabet, char phoneSep, char wordSep, char* text, int32_t textCap, bool& ok) {
    ok = true;
    const std::string_view language = LanguageOf(voice);
    const std::string ownName = WithLanguage(kOwnAlphabet, language, kPANameLen);
    // The own alphabet is recognised with the voice's language or by its bare name; its name with
    // another language goes through IPA.
    const bool own = alphabet == ownName || alphabet == kOwnAlphabet;
    const KD::SymTable* phones = PhoneTable(voice);
    const int32_t wordSym = Slot(voice, kSlotWord);
    // Another alphabet is written from the own text without separators.
    char ownText[kTextLen];
    // Own text is written straight into the caller's buffer; for another alphabet it is only an
    // intermediate result, limited to kTextLen.
    TextOut out = own ? TextOut{text, textCap} : TextOut{ownText, kTextLen};
    if (ids == nullptr) count = 0;
    for (int32_t k = 0; k < count && ids[k] >= 1; ++k) {
        bool fits = true;
        // The separator precedes every symbol except the first, word boundaries included: with "-"
        // and a space as separators, the numbers of a, word boundary, b give "a- -b".
        if (own && phoneSep != '\0' && out.pos > 0) fits = out.Put(phoneSep);
        const int32_t id = ids[k];
        if (!fits) {
        } else if (id == wordSym && own && wordSep != '\0') {
            fits = out.Put(wordSep);
        } else {
            // Reached for a word boundary when no word separator was asked for or the target is
            // another alphabet. The boundary is then written as the symbol of kSlotWordText, so
            // that the intermediate text still carries it into the conversion.
            const int32_t sym = id == wordSym ? Slot(voice, kSlotWordText) : id;
            fits = PutSymName(ctx, phones, sym, out);
        }
        // Writing stops at the first piece that does not fit. For another alphabet the part
        // written so far is still converted, but ok remains FALSE whatever that conversion
        // reports.
        if (!fits) {
            ok = false;
            break;
        }
    }
    out.Terminate();
    if (own) return;
    bool converted = false;
    ConvertViaIPA(ctx, voice, nullptr, ownName, out.Text(), alphabet, phoneSep, wordSep, text, textCap, converted);
    ok = ok && converted;
}

void GetPAName(InstanceContext* /*ctx*/, const KD::VoiceKnowledge* voice, int32_t kind, char* name, int32_t nameCap,
               bool& ok) {
    BoundedText out(name, nameCap);
    if (kind != kKindOwn && kind != kKindSampa) {
        // An unsupported kind clears the name, so the caller is not left with an old one.
        out.Assign({});
        ok = false;
        return;
    }
    const std::string full = WithLanguage(kind == kKindOwn ? kOwnAlphabet : kSampaAlphabet, LanguageOf(voice), 200);
    ok = out.Assign(full);
}

namespace detail {

// Returns a reference into the variable block, so a later SetMapTransducers shows through it.
const MapTransducers& Transducers(InstanceContext* ctx) {
    return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTPhonConv).transducers;
}

int32_t TraceLevel(InstanceContext* ctx) { return MIRTData::Switches(ctx).traceLevel; }

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Only ASCII letters change; the bytes of multi-byte UTF-8 characters lie outside A to Z
        // and stay intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace detail

void SetMapTransducers(InstanceContext* ctx, const MapTransducers& calls) {
    // Init comes first because it registers the block and stores the default pair there; run after
    // the assignment, a first Init would overwrite the caller's transducers.
    Init(ctx);
    m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTPhonConv).transducers = calls;
}

}  // namespace mirt::MIRTPhonConv
