// Phonetic text into IPA phone lists: input maps, language switches,
// normalisation and phonetic-exceptions lexicons, and the callers that write
// the IPA lists as text or convert them into another alphabet.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTPhonConv.h"
#include "linguistic/MIRTPhonConvIPA.h"
#include "linguistic/MIRTPhonConvText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTPhonConv {

namespace KD = MIRTKnowlDef;
using detail::LanguageOf;
using detail::Slot;
using detail::Lower;
using detail::TextOut;
using detail::TraceLevel;
using detail::WithLanguage;
using MIRTData::PhoneEle;
using MIRTMem::MemKind;

namespace {

// Most IPA symbols one symbol of phonetic text stands for.
constexpr int32_t kIPAPerSymbol = 20;

constexpr std::string_view kUnmappable = "cannot map phonetic string; unknown phones encountered";

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The names that read language switches whatever the map found.
bool SwitchingName(std::string_view name) {
    const std::string lower = Lower(name);
    return lower == Lower(kIPAAlphabet) || lower == Lower(kXSampaAlphabet);
}

// A language switch at pos: "(" 2 letters ")" (the language xx-xx) or "(" 2 or 3
// letters, "-" or "_", 2 letters ")". On success pos moves past it.
bool ParseLangSwitch(std::string_view text, std::size_t& pos, std::string& language) {
    auto letters = [&](std::size_t from) {
        std::size_t n = 0;
        while (from + n < text.size() && IsLetter(text[from + n])) ++n;
        return n;
    };
    if (pos >= text.size() || text[pos] != '(') return false;
    const std::size_t first = pos + 1;
    const std::size_t n1 = letters(first);
    const std::size_t after1 = first + n1;
    if (n1 == 2 && after1 < text.size() && text[after1] == ')') {
        const std::string_view two = text.substr(first, 2);
        language = std::string(two) + "-" + std::string(two);
        pos = after1 + 1;
        return true;
    }
    if ((n1 != 2 && n1 != 3) || after1 >= text.size() || (text[after1] != '-' && text[after1] != '_')) return false;
    const std::size_t second = after1 + 1;
    if (letters(second) != 2 || second + 2 >= text.size() || text[second + 2] != ')') return false;
    language = std::string(text.substr(first, n1)) + "-" + std::string(text.substr(second, 2));
    pos = second + 3;
    return true;
}

struct Segment {
    std::string language;
    std::string text;
};

// Cuts text at its language switches; text before the first is of defaultLanguage.
// A switch to the language in force is dropped. ok FALSE for a segment above 1000 bytes.
void SplitByLangSwitch(std::string_view text, std::string_view defaultLanguage, std::vector<Segment>& segments,
                       bool& ok) {
    ok = true;
    std::string current(defaultLanguage);
    bool open = false;
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] != '\0') {
        std::string language;
        if (text[pos] == '(' && ParseLangSwitch(text, pos, language)) {
            if (language != current) {
                current = language;
                open = false;
            }
            continue;
        }
        if (!open) {
            segments.push_back({current, {}});
            open = true;
        }
        if (segments.back().text.size() >= static_cast<std::size_t>(kTextLen)) {
            ok = false;
            return;
        }
        segments.back().text += text[pos++];
    }
}

// The IPA symbols of one segment's text through map, appended in memKind; every phone
// carries the map's alphabet symbol and language. ok FALSE at an unknown symbol or
// one of too many IPA symbols (PAStrGetIPASeq prints why).
void MapPAToIPAPhones(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const KD::PAInpMap* map,
                      std::string_view text, int32_t language, MemKind memKind, PhoneEle*& head, PhoneEle*& tail,
                      bool& ok) {
    ok = false;
    PhoneEle* segHead = nullptr;
    PhoneEle* segTail = nullptr;
    const auto sep = static_cast<int16_t>(Slot(voice, kSlotIPASyllable));
    const int32_t alphabet = map->rec != nullptr ? map->rec->value1 : 0;
    int32_t pos = 0;
    for (;;) {
        int16_t ipa[kIPAPerSymbol] = {};
        int32_t status = MIRTKnowl::kPAOk;
        MIRTKnowl::PAStrGetIPASeq(ctx, map, sep, text, pos, ipa, kIPAPerSymbol, status);
        if (status == MIRTKnowl::kPAEnd) break;
        if (status != MIRTKnowl::kPAOk) {
            MIRTData::AppendList(ctx, head, tail, segHead, segTail);
            return;
        }
        for (int32_t k = 0; k < kIPAPerSymbol && ipa[k] != 0; ++k) {
            if (ipa[k] < 0) continue;
            MIRTData::NewPhoneEle(ctx, memKind, segHead, segTail, true, static_cast<uint16_t>(ipa[k]));
            segTail->sourceAlphabet = static_cast<uint16_t>(std::max(alphabet, 0));
            segTail->sourceLanguage = static_cast<uint16_t>(std::max(language, 0));
        }
    }
    const KD::SymTable* ipaTable = IPATable(voice);
    auto trace = [&](std::string_view title) {
        if (TraceLevel(ctx) <= 1) return;
        MIRTOS::WriteStr(ctx, title);
        for (const PhoneEle* e = segHead; e != nullptr; e = e->next) {
            MIRTOS::WriteStr(ctx, " ");
            MIRTSymTab::WriteSym(ctx, ipaTable, e->symbol);
        }
        MIRTOS::WriteStrLn(ctx, " )");
    };
    trace("phone mapping: IPA (");
    if (map->fst != nullptr) {
        if (const auto run = detail::Transducers(ctx).transduceIPA) {
            run(ctx, voice, map->fst, memKind, segHead);
            segTail = MIRTData::LastListElement(ctx, segHead);
        }
        trace("phone mapping: IPA + FST (");
    }
    MIRTData::AppendList(ctx, head, tail, segHead, segTail);
    ok = true;
}

// The segments of text, each through the map of its language, appended in memKind.
// Afterwards leading syllable separators go, a run of two or more inside becomes one
// word separator, a run at the end goes.
// found is the map the name was found by; "ipa" and "x-MIRT-x-sampa" use the map of
// their whole name, or that one when there is none.
void MapSegmentsToIPA(InstanceContext* ctx, const KD::VoiceKnowledge* voice, std::string_view name,
                      KD::PAInpMap* found, std::string_view text, std::string_view defaultLanguage, MemKind memKind,
                      PhoneEle*& head, PhoneEle*& tail, bool& ok) {
    KD::PAInpMap* fixedMap = nullptr;
    const bool fixed = SwitchingName(name);
    if (fixed) MIRTKnowl::FindVoicePAInpMap(ctx, voice, name, true, fixedMap);
    if (fixed && fixedMap == nullptr) fixedMap = found;
    std::vector<Segment> segments;
    SplitByLangSwitch(text, defaultLanguage, segments, ok);
    if (!ok) return;
    PhoneEle* listHead = nullptr;
    PhoneEle* listTail = nullptr;
    for (const Segment& s : segments) {
        const int32_t language = MIRTKnowl::AlphabetSymId(ctx, PhoneTable(voice), s.language);
        KD::PAInpMap* map = fixedMap;
        if (!fixed) MIRTKnowl::FindVoicePAInpMap(ctx, voice, Lower(WithLanguage(name, s.language, 200)), true, map);
        ok = map != nullptr;
        if (ok) MapPAToIPAPhones(ctx, voice, map, s.text, language, memKind, listHead, listTail, ok);
        if (!ok) break;
    }
    if (!ok) {
        // The whole text fails with any of its segments.
        if (memKind == MemKind::dynamic) MIRTData::DisposePhoneList(ctx, listHead);
        return;
    }
    // Syllable separators: runs at the start and the end go, inner runs of two or more
    // become a word separator. Removed elements stay in memKind's stack-like memory,
    // or are freed when it is dynamic.
    const auto syll = static_cast<uint16_t>(Slot(voice, kSlotIPASyllable));
    const auto word = static_cast<uint16_t>(Slot(voice, kSlotIPAWord));
    PhoneEle* outHead = nullptr;
    PhoneEle* outTail = nullptr;
    auto drop = [&](PhoneEle* e) {
        if (memKind == MemKind::dynamic) MIRTData::DisposePhoneList(ctx, e);
    };
    PhoneEle* e = listHead;
    while (e != nullptr) {
        if (e->symbol != syll) {
            PhoneEle* next = e->next;
            e->next = nullptr;
            MIRTData::AppendItem(ctx, outHead, outTail, e);
            e = next;
            continue;
        }
        int32_t run = 0;
        PhoneEle* first = e;
        while (e != nullptr && e->symbol == syll) {
            ++run;
            e = e->next;
        }
        // first .. the element before e is the run; keep first when it is kept at all.
        PhoneEle* rest = first->next;
        first->next = nullptr;
        const bool keep = outHead != nullptr && e != nullptr;
        if (keep && run > 1) first->symbol = word;
        if (keep) {
            MIRTData::AppendItem(ctx, outHead, outTail, first);
        } else {
            drop(first);
        }
        while (rest != e) {
            PhoneEle* next = rest->next;
            rest->next = nullptr;
            drop(rest);
            rest = next;
        }
    }
    MIRTData::AppendList(ctx, head, tail, outHead, outTail);
}

// Copies text into a 1000-byte buffer, removes spaces and controls as the map's
// separator says and collapses adjacent separators. FALSE when text is too long.
bool NormalizePhonString(InstanceContext* ctx, const KD::PAInpMap* map, std::string_view text, std::string& out) {
    const std::string_view t = text.substr(0, std::min(text.find('\0'), text.size()));
    if (t.size() > static_cast<std::size_t>(kTextLen)) return false;
    char buf[kTextLen + 1] = {};
    std::copy(t.begin(), t.end(), buf);
    MIRTKnowl::NormalizePAString(ctx, map, buf, kTextLen);
    std::string s(View(buf, kTextLen));
    int32_t pos = -1;
    int32_t len = 0;
    MIRTKnowl::FirstPASeparator(ctx, map, s, pos, len);
    while (pos >= 0 && len > 0) {
        int32_t next = pos;
        int32_t nextLen = len;
        MIRTKnowl::NextPASeparator(ctx, map, s, next, nextLen);
        if (next == pos + len) {
            s.erase(static_cast<std::size_t>(next), static_cast<std::size_t>(nextLen));
            continue;
        }
        pos = next;
        len = nextLen;
    }
    out = s;
    return true;
}

bool AnyExceptionsLexicon(const ExceptionLexica* lexica) {
    return lexica != nullptr &&
           std::any_of(std::begin(lexica->lexica), std::end(lexica->lexica), [](auto* l) { return l != nullptr; });
}

// Replaces, from each position, the longest match of the first lexicon that has one
// by its first entry's phonetic string. The result holds at most kTextLen bytes: the
// scan stops when it is full, and it is cut at a character boundary.
std::string ApplyExceptionsLexicons(InstanceContext* ctx, const ExceptionLexica& lexica, std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size() && out.size() < static_cast<std::size_t>(kTextLen)) {
        bool matched = false;
        for (const MIRTLex::Lexicon* lex : lexica.lexica) {
            if (lex == nullptr) continue;
            MIRTLex::LexPos at{};
            MIRTLex::InitLexPos(ctx, lex, at);
            std::size_t end = 0;
            MIRTLex::LexEntryPos entry{};
            for (std::size_t k = pos; k < text.size(); ++k) {
                bool found = false;
                bool hasEntry = false;
                MIRTLex::LexEntryPos e{};
                MIRTLex::AdvanceLexPos(ctx, text[k], at, found, hasEntry, e);
                if (!found) break;
                if (hasEntry) {
                    end = k + 1;
                    entry = e;
                }
            }
            if (end == 0) continue;
            char phon[kTextLen + 1] = {};
            MIRTLex::GetEntryPhonString(ctx, entry, lexica.phoneStringFile, phon, kTextLen);
            MIRTLex::LexEntryPos second = entry;
            MIRTLex::NextEntry(ctx, second);
            if (second.lexicon != nullptr) MIRTOS::WriteStrLn(ctx, "*** ambiguous entries in phonetic exceptions lexicon");
            out += View(phon, kTextLen);
            pos = end;
            matched = true;
            break;
        }
        if (!matched) out += text[pos++];
    }
    // The rest of the text follows as far as it fits.
    out += text.substr(pos);
    out.resize(detail::CutAtChar(out, static_cast<std::size_t>(kTextLen)).size());
    return out;
}

}  // namespace

namespace detail {

void MapToIPA(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const ExceptionLexica* lexica,
              std::string_view alphabet, std::string_view text, std::string_view defaultLanguage, MemKind memKind,
              PhoneEle*& head, PhoneEle*& tail, bool& found, bool& ok) {
    ok = false;
    KD::PAInpMap* map = nullptr;
    MIRTKnowl::FindVoicePAInpMap(ctx, voice, alphabet, true, map);
    bool switches = map != nullptr && SwitchingName(alphabet);
    if (map == nullptr) {
        char alpha[MIRTKnowl::kPAAlphabetCap] = {};
        char language[MIRTKnowl::kPALanguageCap] = {};
        bool named = false;
        MIRTKnowl::SplitPAName(ctx, alphabet, alpha, MIRTKnowl::kPAAlphabetCap, language, MIRTKnowl::kPALanguageCap,
                               named);
        if (!named) {
            MIRTKnowl::FindVoicePAInpMap(ctx, voice, alphabet, false, map);
            switches = true;
        }
    }
    found = map != nullptr;
    if (!found) {
        MIRTOS::Warning(ctx, MIRTErr::kIllegalValue, "unknown phonetic alphabet '%s'", alphabet);
        return;
    }
    std::string normal;
    if (!NormalizePhonString(ctx, map, text, normal)) return;
    if (AnyExceptionsLexicon(lexica)) {
        // The text framed by a separator at both ends, so that entries match whole symbols.
        char framed[kTextLen + 1] = {};
        int32_t n = 0;
        MIRTKnowl::AppendPASeparator(ctx, map, framed, kTextLen, n);
        const int32_t sepLen = n;
        if (normal.size() + 2 * static_cast<std::size_t>(sepLen) > static_cast<std::size_t>(kTextLen)) return;
        std::copy(normal.begin(), normal.end(), framed + n);
        n += static_cast<int32_t>(normal.size());
        MIRTKnowl::AppendPASeparator(ctx, map, framed, kTextLen, n);
        const std::string replaced = ApplyExceptionsLexicons(ctx, *lexica, View(framed, kTextLen));
        char trimmed[kTextLen + 1] = {};
        std::copy(replaced.begin(), replaced.end(), trimmed);
        MIRTKnowl::TrimPAString(ctx, map, trimmed, kTextLen);
        normal = View(trimmed, kTextLen);
    }
    if (switches) {
        MapSegmentsToIPA(ctx, voice, alphabet, map, normal, defaultLanguage, memKind, head, tail, ok);
    } else {
        MapPAToIPAPhones(ctx, voice, map, normal, map->rec != nullptr ? map->rec->value2 : 0, memKind, head, tail,
                         ok);
    }
}

}  // namespace detail

void MapPhonString(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const ExceptionLexica* lexica,
                   std::string_view alphabet, std::string_view text, MemKind memKind, PhoneEle*& head,
                   PhoneEle*& tail, bool& ok) {
    bool found = false;
    detail::MapToIPA(ctx, voice, lexica, alphabet, text, LanguageOf(voice), memKind, head, tail, found, ok);
    if (found && !ok) MIRTOS::Warning(ctx, MIRTErr::kIllegalValue, kUnmappable);
}

void MapPhonText(InstanceContext* ctx, const KD::VoiceKnowledge* voice, std::string_view alphabet,
                 std::string_view text, char* out, int32_t outCap, bool& ok) {
    TextOut o{out, outCap};
    MIRTData::WorkingMark mark(ctx);
    PhoneEle* head = nullptr;
    PhoneEle* tail = nullptr;
    bool found = false;
    detail::MapToIPA(ctx, voice, nullptr, alphabet, text, LanguageOf(voice), MemKind::working, head, tail, found, ok);
    const KD::SymTable* phones = PhoneTable(voice);
    const KD::SymTable* ipaTable = IPATable(voice);
    const int32_t word = Slot(voice, kSlotIPAWord);
    int32_t language = -1;
    for (const PhoneEle* e = ok ? head : nullptr; e != nullptr && ok; e = e->next) {
        if (e->sourceLanguage != language) {
            language = e->sourceLanguage;
            char name[MIRTKnowl::kPALanguageCap + 1] = {};
            MIRTKnowl::AlphabetSymName(ctx, phones, language, name, static_cast<int32_t>(sizeof name));
            if (language > 0) ok = o.Put('(') && o.Put(View(name, sizeof name)) && o.Put(')');
        }
        const int32_t sym = e->symbol == word ? Slot(voice, kSlotIPAWordText) : e->symbol;
        char name[100] = {};
        MIRTSymTab::SymString(ctx, ipaTable, sym, name, static_cast<int32_t>(sizeof name));
        ok = ok && o.Put(View(name, sizeof name));
    }
    o.Terminate();
    int32_t peak = 0;
    mark.Release(peak);
    if (found && !ok) MIRTOS::Warning(ctx, MIRTErr::kIllegalValue, kUnmappable);
}

void ConvertViaIPA(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const ExceptionLexica* lexica,
                   std::string_view source, std::string_view text, std::string_view target, char phoneSep,
                   char wordSep, char* out, int32_t outCap, bool& ok) {
    MIRTData::WorkingMark mark(ctx);
    PhoneEle* head = nullptr;
    PhoneEle* tail = nullptr;
    // text is read completely before out is written, so the two may be one buffer.
    MapPhonString(ctx, voice, lexica, source, text, MemKind::working, head, tail, ok);
    if (ok) {
        MapIPAToPAString(ctx, voice, head, target, phoneSep, wordSep, out, outCap, ok);
    } else if (out != nullptr && outCap > 0) {
        out[0] = '\0';
    }
    int32_t peak = 0;
    mark.Release(peak);
}

void ConvertPhonString(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const ExceptionLexica* lexica,
                       std::string_view source, std::string_view text, std::string_view target, char* out,
                       int32_t outCap, bool& ok) {
    ConvertViaIPA(ctx, voice, lexica, source, text, target, '\0', '\0', out, outCap, ok);
}

void XSampaToPhones(InstanceContext* ctx, const KD::VoiceKnowledge* voice, std::string_view text, int16_t* ipaIds,
                    int32_t ipaCap, int16_t* langIds, int32_t langCap, bool& ok) {
    ok = false;
    if (ipaIds == nullptr) ipaCap = 0;
    if (langIds == nullptr) langCap = 0;
    const int32_t room = std::min(ipaCap, langCap) - 1;
    int32_t n = 0;
    KD::PAInpMap* map = nullptr;
    MIRTKnowl::FindVoicePAInpMap(ctx, voice, kXSampaAlphabet, true, map);
    if (map != nullptr) {
        std::vector<Segment> segments;
        SplitByLangSwitch(text, {}, segments, ok);
        MIRTData::WorkingMark mark(ctx);
        const int32_t ownLanguage = map->rec != nullptr ? map->rec->value2 : 0;
        for (std::size_t s = 0; ok && s < segments.size(); ++s) {
            PhoneEle* head = nullptr;
            PhoneEle* tail = nullptr;
            MapPAToIPAPhones(ctx, voice, map, segments[s].text, ownLanguage, MemKind::working, head, tail, ok);
            const int32_t language = MIRTKnowl::AlphabetSymId(ctx, PhoneTable(voice), segments[s].language);
            for (const PhoneEle* e = head; ok && e != nullptr && n < room; e = e->next) {
                ipaIds[n] = static_cast<int16_t>(e->isBoundary != 0 ? Slot(voice, kSlotSyllable) : e->symbol);
                langIds[n] = static_cast<int16_t>(language);
                ++n;
            }
        }
        int32_t peak = 0;
        mark.Release(peak);
    }
    if (n < ipaCap) ipaIds[n] = 0;
    if (n < langCap) langIds[n] = 0;
}

void MapPhoneByName(InstanceContext* ctx, const KD::VoiceKnowledge* voice, std::string_view language,
                    uint16_t phone, int16_t (&ipaIds)[kPhoneIPAIds]) {
    char name[22] = {};
    MIRTSymTab::SymString(ctx, PhoneTable(voice), phone, name, 21);
    MIRTData::WorkingMark mark(ctx);
    PhoneEle* head = nullptr;
    PhoneEle* tail = nullptr;
    bool ok = false;
    MapPhonString(ctx, voice, nullptr, WithLanguage(kOwnAlphabet, language, kPANameLen), View(name, 21),
                  MemKind::working, head, tail, ok);
    int32_t n = 0;
    for (const PhoneEle* e = head; e != nullptr && n < kPhoneIPAIds; e = e->next) {
        ipaIds[n++] = static_cast<int16_t>(e->symbol);
    }
    if (n < kPhoneIPAIds) ipaIds[n] = 0;
    int32_t peak = 0;
    mark.Release(peak);
}

}  // namespace mirt::MIRTPhonConv
