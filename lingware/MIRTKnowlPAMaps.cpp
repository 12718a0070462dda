/*
 * Finds phonetic-alphabet maps by name, merges map tables, looks up alphabet symbols and turns PA
 * text into IPA symbols. Map names are compared through lowered keys, and the voice overloads
 * forward a voice's tables to the table versions, which accept NIL. The text procedures share one
 * notion of what divides symbols: the separator text of the map, or a character below 33 when it
 * has none. To read a text, a caller repeats PAStrGetIPASeq with the same pos, which moves only on
 * kPAOk. Nothing is kept here between calls.
 */
#include "lingware/MIRTKnowlPAMaps.h"

#include <algorithm>
#include <string>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlSeq.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModStrings.h"
#include "runtime/ModUnicode.h"

namespace mirt::MIRTKnowl {
namespace {

namespace KD = MIRTKnowlDef;
using KD::PAInpMap;
using KD::PAOutMap;
using detail::SeqLen;

// Longest text AlphabetSymId and VoiceAlphabetSymId look up.
constexpr std::size_t kAlphabetSymLen = 21;

// Tests the ASCII ranges directly, so the result does not depend on the locale and the bytes of
// multi-byte UTF-8 characters never count as letters.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool AllLetters(std::string_view s) { return std::all_of(s.begin(), s.end(), IsAsciiLetter); }

// The position of the "_" that opens a language suffix ("_" + 2 or 3 letters +
// "-" + 2 letters) at the end of name, or npos.
std::size_t LanguageSuffixAt(std::string_view name) {
    // The two lengths cannot both match: with 3 letters the "_" lies one byte earlier, where the
    // 2-letter form needs its own "_" to be a letter. In "x-MIRT-mirtpa_en-US" the 2-letter form
    // has len 6 and finds the "_" at 13.
    for (std::size_t letters : {std::size_t{2}, std::size_t{3}}) {
        const std::size_t len = 1 + letters + 1 + 2;
        // Without this test the unsigned subtraction below would wrap for a short name.
        if (name.size() < len) continue;
        const std::size_t at = name.size() - len;
        if (name[at] == '_' && AllLetters(name.substr(at + 1, letters)) && name[at + 1 + letters] == '-' &&
            AllLetters(name.substr(name.size() - 2))) {
            return at;
        }
    }
    return std::string_view::npos;
}

// The UTF-8 text lowered; names are compared in this form.
std::string Lowered(InstanceContext* ctx, std::string_view s) {
    // Lowering grows a character by at most half its bytes.
    std::string out(s.size() * 2 + 4, '\0');
    bool ok = false;
    const int32_t n = ModUnicode::ToLowerUTF8(ctx, s.data(), static_cast<int32_t>(s.size()), out.data(),
                                              static_cast<int32_t>(out.size()), ok);
    // out was created at full capacity; without the cut its zero padding would take part in the
    // key comparison.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The name in lower case, reduced to its alphabet part when whole is FALSE.
std::string NameKey(InstanceContext* ctx, std::string_view name, bool whole) {
    // "x-MIRT-mirtpa_en-US" gives "x-mirt-mirtpa" here and keeps its suffix when whole is TRUE. A
    // name without a suffix gives the same key both ways.
    if (!whole) {
        const std::size_t at = LanguageSuffixAt(name);
        if (at != std::string_view::npos) name = name.substr(0, at);
    }
    return Lowered(ctx, name);
}

// The two overloads let the FindByKey template serve input and output maps alike.
std::string_view AlphabetOf(const KD::PAInpMapRec& rec) { return View(rec.alphabet, KD::kPAAlphabetLen); }
std::string_view AlphabetOf(const KD::PAOutMapRec& rec) { return View(rec.alphabet, KD::kPAAlphabetLen); }

// The first map of the table (up to its first empty slot) whose key equals key.
template <class Map, std::size_t N>
Map* FindByKey(InstanceContext* ctx, Map* const (&maps)[N], const std::string& key, bool whole) {
    for (Map* m : maps) {
        // An empty slot ends the search, while a map without a record is only passed over. key
        // must have been lowered, and built with the same whole, or nothing will match.
        if (m == nullptr) break;
        if (m->rec != nullptr && NameKey(ctx, AlphabetOf(*m->rec), whole) == key) return m;
    }
    return nullptr;
}

// Counts up to the first empty slot, the same end that FindByKey uses; maps behind a gap are not
// seen by either.
template <class Map, std::size_t N>
std::size_t CountMaps(Map* const (&maps)[N]) {
    std::size_t n = 0;
    while (n < N && maps[n] != nullptr) ++n;
    return n;
}

// Moves the maps of table back and puts as many maps of list in front as fit.
template <class Map, std::size_t N>
void AddMaps(Map* (*table)[N], Map* const (*list)[N], bool& complete) {
    const std::size_t incoming = list == nullptr ? 0 : CountMaps(*list);
    if (table == nullptr) {
        // With no table to take them, the merge is complete only if there was nothing to add.
        complete = incoming == 0;
        return;
    }
    const std::size_t present = CountMaps(*table);
    // Limits the sum to N, so the maps already present are never pushed out. With N = 128, 126
    // present and 5 incoming, 2 are taken and complete becomes FALSE.
    const std::size_t taken = std::min(incoming, N - present);
    // The ranges overlap and the maps move towards higher slots, so copying must start from the
    // back. It must also come before the new maps overwrite the front. Since searches return the
    // first match, the added maps take precedence over older ones of the same name.
    std::copy_backward(*table, *table + present, *table + present + taken);
    std::copy_n(*list, taken, *table);
    complete = taken == incoming;
}

// Goes by the flag and not by the text, so a map can have a separator that is empty; callers treat
// that case apart. SeparatorOf reads the record unchecked and needs this to be TRUE first.
bool HasSeparator(const PAInpMap* map) { return map != nullptr && map->rec != nullptr && map->rec->hasSeparator != 0; }

// The separator text of a map that has one (possibly empty).
std::string_view SeparatorOf(const PAInpMap* map) { return View(map->rec->separator, KD::kPASeparatorLen); }

// The space (32) is included. The cast matters where char is signed: bytes from 0x80 up would be
// negative and pass as control characters.
bool IsControl(char c) { return static_cast<uint8_t>(c) < 33; }

// pos, len := the first separator of s at or after from; pos := -1 when none.
void FindSeparator(const PAInpMap* map, std::string_view s, std::size_t from, int32_t& pos, int32_t& len) {
    pos = -1;
    len = 0;
    if (HasSeparator(map)) {
        const std::string_view sep = SeparatorOf(map);
        // An empty separator would be found at every position with length 0, so it counts as no
        // separator at all.
        if (sep.empty() || from > s.size()) return;
        const std::size_t at = s.find(sep, from);
        if (at == std::string_view::npos) return;
        pos = static_cast<int32_t>(at);
        len = static_cast<int32_t>(sep.size());
        return;
    }
    for (std::size_t i = from; i < s.size(); ++i) {
        if (IsControl(s[i])) {
            pos = static_cast<int32_t>(i);
            len = 1;
            return;
        }
    }
}

// Writes text over the array s (cut at its capacity, terminated when shorter).
void Store(char* s, int32_t sCap, std::string_view text) {
    std::string copy(text);  // text may lie in s
    BoundedText(s, sCap).Assign(copy);
}

// Bytes of the UTF-8 character at pos of s (1 for a stray byte), cut at the end or a zero.
std::size_t CharLen(std::string_view s, std::size_t pos) {
    // pos must lie inside s. Only the lead byte sets the expected length; the bytes after it are
    // not checked for being continuation bytes.
    const auto lead = static_cast<uint8_t>(s[pos]);
    std::size_t n = 1;
    if (lead >= 0xF0 && lead <= 0xF7) {
        n = 4;
    } else if (lead >= 0xE0) {
        // Lead bytes from 0xF8 up also arrive here, having failed the four-byte test, and count as
        // single stray bytes.
        n = lead <= 0xEF ? 3 : 1;
    } else if (lead >= 0xC0) {
        n = 2;
    }
    std::size_t k = 1;
    while (k < n && pos + k < s.size() && s[pos + k] != '\0') ++k;
    return k;
}

// The chain of a character: the sum of its bytes modulo 43.
std::size_t CharChain(std::string_view ch) {
    // "a" is 97 and falls into chain 11; the two-byte character C3 A9 sums to 364 and falls into
    // chain 20. Entries must be filed by the same sum to be found.
    uint32_t sum = 0;
    for (char c : ch) sum += static_cast<uint8_t>(c);
    return sum % static_cast<uint32_t>(KD::kPASymChains);
}

// Compares the whole character, because different ones can share a chain: "6" (54) and "a" (97)
// both give 11. A NIL list, as below a trie leaf, gives nullptr.
const KD::PASymEntry* FindChar(const KD::PASymEntry* list, std::string_view ch) {
    for (const KD::PASymEntry* e = list; e != nullptr; e = e->next) {
        if (View(e->text, KD::kPASymTextLen) == ch) return e;
    }
    return nullptr;
}

bool EndsSymbol(std::string_view s, std::size_t pos) { return pos >= s.size() || s[pos] == '\0' || IsControl(s[pos]); }

// Both callers return straight after this, before pos is changed.
void TooManyIPA(InstanceContext* ctx, int32_t& status) {
    MIRTOS::WriteStrLn(ctx, "*** PAStrGetIPASeq: too many IPA symbols");
    status = kPATooMany;
}

}  // namespace

// --- names ------------------------------------------------------------------------

void SplitPAName(InstanceContext* /*ctx*/, std::string_view name, char* alphabet, int32_t alphabetCap,
                 char* language, int32_t languageCap, bool& ok) {
    name = View(name.data(), static_cast<int32_t>(name.size()));
    const std::size_t at = LanguageSuffixAt(name);
    ok = at != std::string_view::npos;
    BoundedText(alphabet, alphabetCap).Assign(ok ? name.substr(0, at) : name);
    // at + 1 skips the "_": "x-MIRT-mirtpa_en-US" splits into "x-MIRT-mirtpa" and "en-US". Letter
    // case is kept, unlike in the search keys.
    BoundedText(language, languageCap).Assign(ok ? name.substr(at + 1) : std::string_view{});
}

void FindPAInpMap(InstanceContext* ctx, const KD::PAInpMapTable* table, std::string_view name, bool exact,
                  PAInpMap*& map) {
    map = nullptr;
    if (table == nullptr) return;
    name = View(name.data(), static_cast<int32_t>(name.size()));
    // exact goes to both the wanted key and the table keys, so both are reduced alike. With FALSE,
    // a wanted "_de-DE" name can return a map ending in "_en-US" if that comes first.
    map = FindByKey(ctx, table->maps, NameKey(ctx, name, exact), exact);
}

void FindPAOutMap(InstanceContext* ctx, const KD::PAOutMapTable* table, std::string_view language,
                  std::string_view name, PAOutMap*& map) {
    map = nullptr;
    if (table == nullptr) return;
    name = View(name.data(), static_cast<int32_t>(name.size()));
    std::string wanted(name);
    // language is used only for an empty name. Matching is on the whole name, so a given name must
    // carry its own language suffix if the map has one.
    if (wanted.empty()) {
        language = View(language.data(), static_cast<int32_t>(language.size()));
        wanted = std::string(kOwnAlphabet) + "_" + std::string(language);
    }
    map = FindByKey(ctx, table->maps, Lowered(ctx, wanted), true);
}

void AddPAInpMaps(InstanceContext* /*ctx*/, KD::PAInpMapTable* table, const KD::PAInpMapTable* list,
                  bool& complete) {
    // Passing the address of the array keeps its size for the template and lets NIL stand for a
    // missing table.
    AddMaps(table != nullptr ? &table->maps : nullptr, list != nullptr ? &list->maps : nullptr, complete);
}

void AddPAOutMaps(InstanceContext* /*ctx*/, KD::PAOutMapTable* table, const KD::PAOutMapTable* list,
                  bool& complete) {
    AddMaps(table != nullptr ? &table->maps : nullptr, list != nullptr ? &list->maps : nullptr, complete);
}

void AddProsoTemplate(InstanceContext* /*ctx*/, int32_t& count, KD::ProsoTmplSet* (&tmpls)[kProsoTmplSlots],
                      KD::ProsoTmplSet* set, bool& ok) {
    ok = true;
    // Comes before the capacity test, so a NIL set reports ok even when the table is full.
    if (set == nullptr) return;
    // count is also the next index to write, so a negative value must be refused as well as a full
    // table.
    if (count < 0 || count >= kProsoTmplSlots) {
        ok = false;
        return;
    }
    tmpls[count++] = set;
}

void FindVoicePAInpMap(InstanceContext* ctx, const KD::VoiceKnowledge* voice, std::string_view name, bool exact,
                       PAInpMap*& map) {
    FindPAInpMap(ctx, voice != nullptr ? voice->paInpMaps : nullptr, name, exact, map);
}

bool FindVoicePAOutMap(InstanceContext* ctx, const KD::VoiceKnowledge* voice, std::string_view name,
                       PAOutMap*& map) {
    map = nullptr;
    if (voice == nullptr) return false;
    FindPAOutMap(ctx, voice->paOutMaps, View(voice->language, KD::kLanguageLen), name, map);
    return map != nullptr;
}

void AddPAInpMaps(InstanceContext* ctx, KD::VoiceKnowledge* voice, const KD::PAInpMapTable* list, bool& complete) {
    AddPAInpMaps(ctx, voice != nullptr ? voice->paInpMaps : nullptr, list, complete);
}

void AddPAOutMaps(InstanceContext* ctx, KD::VoiceKnowledge* voice, const KD::PAOutMapTable* list, bool& complete) {
    AddPAOutMaps(ctx, voice != nullptr ? voice->paOutMaps : nullptr, list, complete);
}

void AddProsoTemplate(InstanceContext* ctx, KD::VoiceKnowledge* voice, KD::ProsoTmplSet* set, bool& ok) {
    if (voice == nullptr) {
        // Same rule as for maps: failure is reported only when there was a set to store.
        ok = set == nullptr;
        return;
    }
    AddProsoTemplate(ctx, voice->prosoTmplCount, voice->prosoTmpls, set, ok);
}

bool HasAlphabetPrefix(InstanceContext* /*ctx*/, std::string_view text) {
    return text.starts_with("{V:") || text.starts_with("{L:");
}

int32_t AlphabetSymId(InstanceContext* ctx, const KD::SymTable* table, std::string_view name) {
    std::string text = "{L:" + std::string(View(name.data(), static_cast<int32_t>(name.size()))) + "}";
    // The cut comes after the "}" is added and counts bytes, so a name longer than 17 bytes loses
    // its closing brace.
    if (text.size() > kAlphabetSymLen) text.resize(kAlphabetSymLen);
    return MIRTSymTab::KnownSymId(ctx, table, text);
}

int32_t VoiceAlphabetSymId(InstanceContext* ctx, const KD::SymTable* table, std::string_view name) {
    name = View(name.data(), static_cast<int32_t>(name.size()));
    // Only these exact spellings are replaced; "Mirtpa" would be looked up as it stands. Both full
    // names fit the limit, giving texts of 17 and 18 bytes.
    if (name == "mirtpa" || name == "MIRTPA") {
        name = kOwnAlphabet;
    } else if (name == "xsampa" || name == "XSAMPA") {
        name = "x-MIRT-x-sampa";
    }
    std::string text = "{V:" + std::string(name) + "}";
    if (text.size() > kAlphabetSymLen) text.resize(kAlphabetSymLen);
    return MIRTSymTab::KnownSymId(ctx, table, text);
}

void AlphabetSymName(InstanceContext* ctx, const KD::SymTable* table, int32_t sym, char* name, int32_t nameCap) {
    // Room for the name and the four characters around it; a longer text is cut
    // behind the part that fits into name anyway.
    std::string buf(static_cast<std::size_t>(std::max(nameCap, 0)) + 5, '\0');
    MIRTSymTab::SymString(ctx, table, sym, buf.data(), static_cast<int32_t>(buf.size()));
    const std::string_view text = View(buf.data(), static_cast<int32_t>(buf.size()));
    // "{L:x-sampa}" has 11 bytes, so 7 are taken from position 3: "x-sampa". The test for 4 keeps
    // the unsigned subtraction from wrapping on a short text.
    BoundedText(name, nameCap).Assign(text.size() < 4 ? std::string_view{} : text.substr(3, text.size() - 4));
}

// --- PA text ----------------------------------------------------------------------

void NormalizePAString(InstanceContext* /*ctx*/, const PAInpMap* map, char* s, int32_t sCap) {
    const bool keepOne = !HasSeparator(map);
    const std::string_view text = View(s, sCap);
    std::string out;
    char pending = '\0';  // first character of the run after the last symbol character
    for (char c : text) {
        if (IsControl(c)) {
            // A run is held back until a symbol character follows, which drops runs at both ends.
            // Without a separator, " a \t b " becomes "a b"; with one, it becomes "ab".
            if (keepOne && pending == '\0' && !out.empty()) pending = c;
            continue;
        }
        if (pending != '\0') out.push_back(pending);
        pending = '\0';
        out.push_back(c);
    }
    Store(s, sCap, out);
}

void FirstPASeparator(InstanceContext* /*ctx*/, const PAInpMap* map, std::string_view s, int32_t& pos,
                      int32_t& len) {
    FindSeparator(map, View(s.data(), static_cast<int32_t>(s.size())), 0, pos, len);
}

void NextPASeparator(InstanceContext* /*ctx*/, const PAInpMap* map, std::string_view s, int32_t& pos,
                     int32_t& len) {
    // A finished search stays finished, so a loop may call on until pos is negative.
    if (pos < 0) {
        len = 0;
        return;
    }
    // Steps at least one byte even when len is 0 or less, so repeated calls cannot stay at the
    // same separator.
    const std::size_t from = static_cast<std::size_t>(pos) + static_cast<std::size_t>(std::max(len, 1));
    FindSeparator(map, View(s.data(), static_cast<int32_t>(s.size())), from, pos, len);
}

void AppendPASeparator(InstanceContext* ctx, const PAInpMap* map, char* out, int32_t outCap, int32_t& pos) {
    bool ok = false;
    // The space stands in for maps without a separator because it is below 33, which is what
    // FindSeparator looks for with such maps.
    ModStrings::AppendAtVal(ctx, out, outCap, pos, HasSeparator(map) ? SeparatorOf(map) : std::string_view(" "), ok);
}

void TrimPAString(InstanceContext* /*ctx*/, const PAInpMap* map, char* s, int32_t sCap) {
    std::string_view text = View(s, sCap);
    if (HasSeparator(map)) {
        const std::string_view sep = SeparatorOf(map);
        // Every text starts with an empty separator, and removing it shortens nothing, so the
        // loops below would never end.
        if (sep.empty()) return;
        while (text.starts_with(sep)) text.remove_prefix(sep.size());
        while (text.ends_with(sep)) text.remove_suffix(sep.size());
    } else {
        while (!text.empty() && IsControl(text.front())) text.remove_prefix(1);
        while (!text.empty() && IsControl(text.back())) text.remove_suffix(1);
    }
    Store(s, sCap, text);
}

// Symbols are read through the map's trie from the first character on. A map
// with a separator writes its symbols apart, so there a symbol longer than one
// character is taken only when the end of the text, a zero or a character below
// 33 follows it. A map without a separator writes its symbols one after the
// other; there the longest symbol is taken wherever it ends.
void PAStrGetIPASeq(InstanceContext* ctx, const PAInpMap* map, int16_t sepIpa, std::string_view s, int32_t& pos,
                    int16_t* ipa, int32_t ipaCap, int32_t& status) {
    // Capacity 0 turns any symbol read into kPATooMany before something is written through the
    // null pointer.
    if (ipa == nullptr) ipaCap = 0;
    if (pos < 0 || static_cast<std::size_t>(pos) >= s.size() || s[static_cast<std::size_t>(pos)] == '\0') {
        status = kPAEnd;
        return;
    }
    const auto start = static_cast<std::size_t>(pos);
    // Handled before the map is looked at, so it works with a NIL map too. Each call takes one
    // such character: three spaces give sepIpa three times.
    if (IsControl(s[start])) {
        if (ipaCap < 1) return TooManyIPA(ctx, status);
        ipa[0] = sepIpa;
        if (ipaCap > 1) ipa[1] = 0;
        ++pos;
        status = kPAOk;
        return;
    }
    const std::string_view first = s.substr(start, CharLen(s, start));
    const KD::PASymEntry* best = nullptr;
    std::size_t bestEnd = start;
    if (map != nullptr && map->rec != nullptr) {
        const bool apart = HasSeparator(map);
        std::size_t at = start + first.size();
        // Only the first character is found through the hashed chains; later ones are searched in
        // the plain sub list of the entry before.
        const KD::PASymEntry* e = FindChar(map->rec->symbols[CharChain(first)], first);
        // Entries without IPA symbols are mere steps towards longer symbols and are never chosen.
        // The first character needs no end test, even in a map with a separator.
        if (e != nullptr && SeqLen(e->seq.syms, e->seq.count) > 0) {
            best = e;
            bestEnd = at;
        }
        while (e != nullptr && at < s.size() && s[at] != '\0') {
            const std::string_view ch = s.substr(at, CharLen(s, at));
            e = FindChar(e->sub, ch);
            if (e == nullptr) break;
            at += ch.size();
            // The walk goes on after a match, and best keeps the last one accepted. With entries
            // "t" and "tS", the text "tSa" yields "tS" in a map without a separator. In a map with
            // one, "a" does not end the symbol, so "t" is taken and pos moves by 1.
            if (SeqLen(e->seq.syms, e->seq.count) > 0 && (!apart || EndsSymbol(s, at))) {
                best = e;
                bestEnd = at;
            }
        }
    }
    if (best == nullptr) {
        MIRTOS::WriteStr(ctx, "*** unknown ");
        MIRTOS::WriteStr(ctx, map != nullptr && map->rec != nullptr ? AlphabetOf(*map->rec) : std::string_view{});
        MIRTOS::WriteStr(ctx, " phone '");
        MIRTOS::WriteStr(ctx, first);
        MIRTOS::WriteStrLn(ctx, "'");
        // pos still points at the unknown character, so a caller that wants to go on must step
        // over it itself, or it will get the same status again.
        status = kPAUnknown;
        return;
    }
    const int32_t n = SeqLen(best->seq.syms, best->seq.count);
    // n is at least 1 here, as best is set only for entries with symbols. The test comes before
    // the copy, so a sequence is written whole or not at all.
    if (n > ipaCap) return TooManyIPA(ctx, status);
    std::copy_n(best->seq.syms, n, ipa);
    // A sequence that fills ipa exactly has no closing zero, so readers must also stop at ipaCap.
    if (n < ipaCap) ipa[n] = 0;
    pos = static_cast<int32_t>(bestEnd);
    status = kPAOk;
}

}  // namespace mirt::MIRTKnowl
