/*
 * Turns two constant tables, one of phones with their spellings and one of IPA symbols with their
 * features, into the English voice's knowledge, either as records in instance memory or as a
 * lingware file. Symbol numbers are 1-based positions in the name lists, so the order of the rows
 * is data: moving one renumbers those behind it. Both routes take their maps from Alphabets, which
 * needs the IPA property table built first because it reads each output entry's features through
 * it. FillEnglishVoice makes records from the result, while InpSpec and OutSpec reshape it for the
 * PIL writer. The static tables are built on first use, each calling for the ones it depends on.
 */
#include "tools/voicebuild/english/EnglishPhoneSet.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "lingware/MIRTKnowlPAMaps.h"
#include "lingware/MIRTPIL.h"
#include "tools/lingwrite/KbListBuilder.h"
#include "tools/lingwrite/KbListPil.h"
#include "tools/lingwrite/PilWriterTables.h"
#include "tools/lingwrite/PilWriterVoice.h"
#include "tools/lingwrite/PAMapBuilder.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt::lingwrite {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTMem::MemKind;

// One symbol of the IPA table: its name (X-SAMPA form), its IPA character (empty:
// not read from IPA text) and its features (PAMapBuilder's IPASymDef fields).
struct IPASym {
    // Must be unique in the table: symbols are looked up by name and the first match wins.
    const char* name;
    // A row with an empty text here adds no entry to the IPA input map.
    const char* ipa;
    int32_t kind;
    // The meaning depends on kind; -1 stands where a kind has no use for a or b.
    int32_t a;
    int32_t b;
    // Empty for voiceless consonants and unrounded vowels, since only the marked value has a code.
    std::vector<int32_t> mods;
};

// Kind 0 consonants: a = place (0 bilabial, 1 labiodental, 2 dental, 3 alveolar,
// 4 postalveolar, 5 palatal, 6 velar, 7 glottal, 8 labial-velar), b = manner
// (0 plosive, 1 fricative, 2 nasal, 3 approximant, 4 lateral), code 2 voiced.
// Kind 1 vowels: a = height (0 close to 6 open), b = backness (0 front to 4 back),
// code 0 rounded, code 22 rhotic. Kind 2: a = 1 pause, 2 syllable, 3 word, 4 start,
// 5 end. Kind 3 modifiers: ":" lengthens (code 1), the tie has no code.
const std::vector<IPASym>& IPASyms() {
    // The position gives the symbol: "<p>" is 1, "{#WB}" 3, "#" 4, the tie "_" 7 and "p" 9.
    // "{#WB}" and "#" have the same features, but only "{#WB}" has an IPA character.
    static const std::vector<IPASym> syms = {
        {"<p>", "_", 2, 1, -1, {}},   {".", ".", 2, 2, -1, {}},     {"{#WB}", "#", 2, 3, -1, {}},
        {"#", "", 2, 3, -1, {}},      {"{BEG}", "", 2, 4, -1, {}},  {"{END}", "", 2, 5, -1, {}},
        {"_", "\u0361", 3, -1, -1, {}}, {":", "\u02D0", 3, 1, -1, {}},
        {"p", "p", 0, 0, 0, {}},      {"b", "b", 0, 0, 0, {2}},     {"t", "t", 0, 3, 0, {}},
        {"d", "d", 0, 3, 0, {2}},     {"k", "k", 0, 6, 0, {}},      {"g", "g", 0, 6, 0, {2}},
        {"f", "f", 0, 1, 1, {}},      {"v", "v", 0, 1, 1, {2}},     {"T", "\u03B8", 0, 2, 1, {}},
        {"D", "\u00F0", 0, 2, 1, {2}}, {"s", "s", 0, 3, 1, {}},     {"z", "z", 0, 3, 1, {2}},
        {"S", "\u0283", 0, 4, 1, {}}, {"Z", "\u0292", 0, 4, 1, {2}}, {"h", "h", 0, 7, 1, {}},
        {"m", "m", 0, 0, 2, {2}},     {"n", "n", 0, 3, 2, {2}},     {"N", "\u014B", 0, 6, 2, {2}},
        {"l", "l", 0, 3, 4, {2}},     {"r\\", "\u0279", 0, 3, 3, {2}}, {"w", "w", 0, 8, 3, {2}},
        {"j", "j", 0, 5, 3, {2}},
        {"i", "i", 1, 0, 0, {}},      {"I", "\u026A", 1, 1, 1, {}}, {"e", "e", 1, 2, 0, {}},
        {"E", "\u025B", 1, 4, 0, {}}, {"{", "\u00E6", 1, 5, 0, {}}, {"a", "a", 1, 6, 0, {}},
        {"A", "\u0251", 1, 6, 4, {}}, {"O", "\u0254", 1, 4, 4, {0}}, {"U", "\u028A", 1, 1, 3, {0}},
        {"u", "u", 1, 0, 4, {0}},     {"V", "\u028C", 1, 4, 4, {}}, {"@", "\u0259", 1, 3, 2, {}},
        {"3`", "\u025D", 1, 3, 2, {22}},
        // The stress marks (kind 2, a = 6 primary, 7 secondary), after every other symbol.
        {"\"", "\u02C8", 2, 6, -1, {}},
        {"%", "\u02CC", 2, 7, -1, {}},
    };
    return syms;
}

// The stress marks of phone strings ("'" in the own alphabet primary stress,
// "\"" secondary stress) with their spellings and IPA symbols; they follow the
// phones in the maps and their spellings follow every other name in the phone
// table. (The voice's dictionary marks one degree of stress; words read by
// letter-to-sound rules take a secondary one too.)
const std::vector<EnglishPhone>& StressMarks() {
    // The same sign means different things by alphabet: "\"" is secondary stress in the own
    // alphabet but primary stress in SAMPA and X-SAMPA. The phone table holds it once, so both
    // uses share one symbol number, and only the map in use tells them apart.
    static const std::vector<EnglishPhone> marks = {
        {"'", "\"", "\"", "\u02C8", {"\""}},
        {"\"", "%", "%", "\u02CC", {"%"}},
    };
    return marks;
}

// Keeps one name per row and drops no duplicates, so that name i stays symbol i + 1 of the feature
// table.
std::vector<std::string> Names(const std::vector<IPASym>& syms) {
    std::vector<std::string> out;
    for (const IPASym& s : syms) out.emplace_back(s.name);
    return out;
}

// A name already present keeps its first position, so a spelling shared by several alphabets, such
// as "p", has a single symbol.
void AddName(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// The special symbols of the phone table with their ImplIds slots.
struct Special {
    // Index into ImplIds::slots; the symbol stored there is looked up by name in EnglishImplIds.
    int32_t slot;
    const char* name;
};
const std::vector<Special>& Specials() {
    // Slots 5, 13, 19 and 20 are not listed because they hold phones of the own alphabet, which
    // EnglishImplIds fills in directly.
    static const std::vector<Special> specials = {
        {3, "{BEG}"}, {4, "{END}"},  {6, "'"},     {7, "\""},     {8, "{A0}"},   {9, "{A1}"},  {10, "{A2}"},
        {11, "{A3}"}, {12, "{A4}"},  {14, "{|}"},  {15, "{||}"},  {16, "{#A}"},  {17, "{|A}"}, {18, "{||A}"},
        {23, "{NB}"},
    };
    return specials;
}

// Answers the 1-based position, so 0 never comes back, and -1 for an unknown name. The callers
// here store the result unchecked, so a misspelt name ends up as -1 in a map or slot instead of
// stopping the build.
int16_t IndexOf(const std::vector<std::string>& names, std::string_view name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? int16_t{-1} : static_cast<int16_t>(it - names.begin() + 1);
}

// Keeps the order of ipaSyms, tie and length mark included: "t_S" becomes 11, 7, 21 for "t", "_"
// and "S".
Syms IPASeq(const EnglishPhone& p) {
    Syms seq;
    for (const std::string& n : p.ipaSyms) seq.push_back(EnglishIPASym(n));
    return seq;
}

// The numbers 0 to 3 are the same alphabet order that EnglishPhoneNames and Alphabets loop over;
// any number above 2 gives the IPA spelling.
const char* Spelling(const EnglishPhone& p, int32_t alphabet) {
    switch (alphabet) {
        case 0: return p.own;
        case 1: return p.sampa;
        case 2: return p.xsampa;
        default: return p.ipa;
    }
}

// The string_view makes this compare characters; comparing the two char pointers would compare
// addresses.
bool IsWordBoundary(const EnglishPhone& p) { return std::string_view(p.own) == "#"; }


// Replaces each row's name by its symbol number. The property table in memory and the written one
// both come from these rows, which keeps their features equal.
std::vector<IPASymDef> IPASymDefs() {
    std::vector<IPASymDef> defs;
    for (const IPASym& s : IPASyms()) defs.push_back({EnglishIPASym(s.name), s.kind, s.a, s.b, s.mods});
    return defs;
}

}  // namespace

// The step of 100 between kinds in tabA and the weight 10 at the head of tabF multiply to the 1000
// that the header gives as the distance between kinds; the other weights are 1, which leaves the
// graded steps at 10.
KD::PhonSimFunc EnglishSimTables() {
    KD::PhonSimFunc sim{};
    sim.w0 = 1;
    const int16_t kinds[3] = {0, 100, 200};
    std::copy_n(kinds, 3, sim.tabA);
    // Each of the four loops stores ten times the index, so the last entries are 160, 120, 60 and
    // 40.
    for (int16_t k = 0; k < 17; ++k) sim.tabB[k] = static_cast<int16_t>(10 * k);
    for (int16_t k = 0; k < 13; ++k) sim.tabC[k] = static_cast<int16_t>(10 * k);
    for (int16_t k = 0; k < 7; ++k) sim.tabD[k] = static_cast<int16_t>(10 * k);
    for (int16_t k = 0; k < 5; ++k) sim.tabE[k] = static_cast<int16_t>(10 * k);
    const int16_t weights[5] = {10, 1, 1, 1, 1};
    std::copy_n(weights, 5, sim.tabF);
    // Flat tables: every element costs the same 5, whichever one differs.
    std::fill_n(sim.tabG, 12, int16_t{5});
    std::fill_n(sim.tabH, 5, int16_t{5});
    sim.threshold = 1000;
    return sim;
}

namespace {

// One alphabet's input map and output map.
struct AlphabetMaps {
    // Kept apart from outName because the X-SAMPA and IPA maps are named without a language for
    // input and with one for output.
    std::string inName;
    std::string outName;
    // Phone table symbol of the alphabet's "{V:...}" marker; it becomes value1 of the input map.
    int16_t alphabetSym;
    // Spellings with the IPA symbols they are read as; the word boundary is included here.
    std::vector<PASymDef> in;
    // Phone symbols with their IPA symbols and features; the word boundary is left out here.
    std::vector<PAOutDef> out;
};

// The four alphabets; the features of output entries are read with ipaProp.
std::vector<AlphabetMaps> Alphabets(InstanceContext* ctx, const MIRTSymTabDef::PropTable* ipaProp) {
    // The three arrays run in parallel and are indexed by the alphabet number that Spelling takes,
    // so their order must change together.
    const int16_t markers[4] = {EnglishPhoneSym("{V:x-MIRT-mirtpa}"), EnglishPhoneSym("{V:x-MIRT-sampa}"),
                                EnglishPhoneSym("{V:x-MIRT-x-sampa}"), EnglishPhoneSym("{V:ipa}")};
    const char* inNames[4] = {kEnglishOwnMap, kEnglishSampaMap, kEnglishXSampaMap, kEnglishIPAMap};
    // The first two constants already end in "_en-US"; the suffix is added only to the two whose
    // input names lack it.
    const std::string outNames[4] = {kEnglishOwnMap, kEnglishSampaMap, std::string(kEnglishXSampaMap) + "_en-US",
                                     std::string(kEnglishIPAMap) + "_en-US"};
    std::vector<AlphabetMaps> maps;
    for (int32_t alphabet = 0; alphabet < 4; ++alphabet) {
        AlphabetMaps m{inNames[alphabet], outNames[alphabet], markers[alphabet], {}, {}};
        // A copy, so the stress marks can be appended behind the phones without touching the
        // static table.
        std::vector<EnglishPhone> symbols = EnglishPhones();
        symbols.insert(symbols.end(), StressMarks().begin(), StressMarks().end());
        for (const EnglishPhone& p : symbols) {
            const Syms seq = IPASeq(p);
            m.in.push_back({Spelling(p, alphabet), seq});
            // The word boundary gets no output entry. It goes in as value1 of the whole output map
            // instead, set by OutSpec and FillEnglishVoice.
            if (IsWordBoundary(p)) continue;
            // The features of the phone's segment, as the conversion reads them.
            MIRTKnowl::PhoneFeat left{};
            MIRTKnowl::PhoneFeat right{};
            int32_t pos = 0;
            int32_t parts = 0;
            MIRTKnowl::ReadIPASegment(ctx, ipaProp, &EnglishImplIds(), seq.data(), static_cast<int32_t>(seq.size()),
                                      pos, left, right, parts);
            PAOutDef d;
            // The value is the symbol of the spelling in this alphabet, not of the own phone: the
            // affricate "t_S" has the symbol of "tS" in the SAMPA map. This works because
            // EnglishPhoneNames also enters the other alphabets' spellings.
            d.value = EnglishPhoneSym(Spelling(p, alphabet));
            d.seq = seq;
            d.item1 = left;
            // A second item is set only for a segment read as two parts; otherwise it stays
            // absent, which OutSpec passes on as hasItem2 false.
            if (parts == 2) d.item2 = right;
            m.out.push_back(d);
        }
        // Without these entries "e" and "a" could not be read alone, as they occur in the phones
        // only inside diphthongs.
        if (alphabet >= 2) {
            // Texts of these alphabets are written with the IPA table's names, so their
            // input maps read every name (and IPA text every IPA character).
            for (const IPASym& s : IPASyms()) {
                const std::string text = alphabet == 2 ? s.name : s.ipa;
                const std::string_view name = s.name;
                // The phone row "#" already reads the text "#" as "{#WB}" (symbol 3). Letting the
                // name "#" through would enter the same X-SAMPA text again as symbol 4 and replace
                // that reading in the written map. The start and end symbols are not text either.
                if (text.empty() || name == "{#WB}" || name == "#" || name == "{BEG}" || name == "{END}") continue;
                // A name that is also a phone's spelling, such as "p", comes in a second time
                // here, with the same single symbol, so the repeat changes nothing in the written
                // trie.
                m.in.push_back({text, {EnglishIPASym(s.name)}});
            }
        }
        maps.push_back(std::move(m));
    }
    return maps;
}

// The phone table, the IPA table and the ImplIds as the lingware file holds them.
PilLingTables PilTables() {
    // The table indexes are zero-based: index 1 is symTab2 and index 4 is symTab5 of the voice in
    // memory.
    PilLingTables t;
    t.tables[1] = EnglishPhoneNames();
    t.tables[4] = EnglishIPANames();
    std::copy_n(EnglishImplIds().slots, KD::kImplIdSlots, t.implIds.begin());
    return t;
}

// Adds text (its UTF-8 characters) with seq to the trie of a written input map.
void AddPASym(std::vector<PASym>& list, const std::vector<std::string>& chars, std::size_t k, const Syms& seq) {
    // Each level of the trie holds one character, and texts with a common beginning share its
    // nodes. In the X-SAMPA map "i:" first makes a node "i" without a sequence and ":" below it;
    // the later name "i" finds that node and gives it its own sequence.
    auto it = std::find_if(list.begin(), list.end(), [&](const PASym& p) { return p.text == chars[k]; });
    if (it == list.end()) {
        list.push_back(PASym{chars[k], false, {}, {}});
        // The iterator has to be taken again, because push_back may have moved the list's
        // elements.
        it = list.end() - 1;
    }
    if (k + 1 < chars.size()) return AddPASym(it->sub, chars, k + 1, seq);
    // Only the node of the last character gets the sequence, so a mere prefix stays without one.
    // Entering a text twice keeps the later sequence.
    it->hasSeq = !seq.empty();
    it->seq = seq;
}

// Builds the written form of an input map from the same entries that BuildPAInpMap gets, with the
// same value1 and value2 as FillEnglishVoice sets.
PAInpMapSpec InpSpec(const AlphabetMaps& m) {
    PAInpMapSpec spec;
    spec.alphabet = m.inName;
    spec.value1 = m.alphabetSym;
    spec.value2 = EnglishPhoneSym("{L:en-US}");
    for (const PASymDef& d : m.in) {
        // The text must not be empty, since chars[0] is read below; Alphabets skips empty IPA
        // characters, and the phones and stress marks have a spelling in every alphabet.
        const std::vector<std::string> chars = Utf8Chars(d.text);
        uint32_t sum = 0;
        for (char c : chars[0]) sum += static_cast<uint8_t>(c);
        AddPASym(spec.symbols[sum % KD::kPASymChains], chars, 0, d.seq);
    }
    return spec;
}

PAItem Item(const KD::PAOutItem& f) { return PAItem{f.kind, f.a, f.b, f.set}; }

// Must stay in step with FillEnglishVoice, which sets the same "#" as value1 on the map in memory.
PAOutMapSpec OutSpec(const AlphabetMaps& m) {
    PAOutMapSpec spec;
    spec.alphabet = m.outName;
    spec.value1 = EnglishPhoneSym("#");
    for (const PAOutDef& d : m.out) {
        PAOutEntrySpec e;
        e.value = d.value;
        e.seq = d.seq;
        // The writer's record has flags in place of optionals; an item whose flag is false keeps
        // its default content.
        e.hasItem1 = d.item1.has_value();
        if (e.hasItem1) e.item1 = Item(*d.item1);
        e.hasItem2 = d.item2.has_value();
        if (e.hasItem2) e.item2 = Item(*d.item2);
        spec.entries.push_back(e);
    }
    return spec;
}

// Writes the KBs of the alphabet block (maps, IPA properties, similarity
// function) and answers FALSE for every other node.
bool WriteAlphabetKb(PilWriter& w, const KD::KbListNode* n, const std::vector<PAInpMapSpec>& inSpecs,
                     const std::vector<PAOutMapSpec>& outSpecs, const PhonSimSpec& sim) {
    // The return value tells the caller whether the node's content has been written, so a branch
    // must write its whole KB before it answers TRUE.
    switch (n->type) {
        case KD::KBType::KBTypePAInpMaps: WritePAInpMaps(w, inSpecs); return true;
        case KD::KBType::KBTypePAOuteMaps: WritePAOutMaps(w, outSpecs); return true;
        case KD::KBType::KBTypePhonSimFunc: WritePhonSimFunc(w, sim); return true;
        case KD::KBType::KBTypeProp:
            // Property tables occur with several uses; one with another use is left to the caller.
            if (n->use != KD::KBUse::KBUseIPAProp) return false;
            WritePropTable(w, IPAPropSpecs(EnglishImplIds(), IPASymDefs()));
            return true;
        default: return false;
    }
}

}  // namespace

const std::vector<EnglishPhone>& EnglishPhones() {
    // The own names are all different, so these rows are symbols 1 to 43 of the phone table, in
    // this order. Affricates have the tie among their IPA symbols ("t", "_", "S"); diphthongs are
    // written with "_" in the own alphabet but are plain two-symbol sequences in IPA ("e", "I").
    static const std::vector<EnglishPhone> phones = {
        {"_", "_", "<p>", "_", {"<p>"}},
        {"-", "-", ".", ".", {"."}},
        {"#", "#", "#", "#", {"{#WB}"}},
        {"p", "p", "p", "p", {"p"}},
        {"b", "b", "b", "b", {"b"}},
        {"t", "t", "t", "t", {"t"}},
        {"d", "d", "d", "d", {"d"}},
        {"k", "k", "k", "k", {"k"}},
        {"g", "g", "g", "g", {"g"}},
        {"f", "f", "f", "f", {"f"}},
        {"v", "v", "v", "v", {"v"}},
        {"T", "T", "T", "\u03B8", {"T"}},
        {"D", "D", "D", "\u00F0", {"D"}},
        {"s", "s", "s", "s", {"s"}},
        {"z", "z", "z", "z", {"z"}},
        {"S", "S", "S", "\u0283", {"S"}},
        {"Z", "Z", "Z", "\u0292", {"Z"}},
        {"h", "h", "h", "h", {"h"}},
        {"t_S", "tS", "t_S", "t\u0361\u0283", {"t", "_", "S"}},
        {"d_Z", "dZ", "d_Z", "d\u0361\u0292", {"d", "_", "Z"}},
        {"m", "m", "m", "m", {"m"}},
        {"n", "n", "n", "n", {"n"}},
        {"N", "N", "N", "\u014B", {"N"}},
        {"l", "l", "l", "l", {"l"}},
        {"r", "r", "r\\", "\u0279", {"r\\"}},
        {"w", "w", "w", "w", {"w"}},
        {"j", "j", "j", "j", {"j"}},
        {"i:", "i:", "i:", "i\u02D0", {"i", ":"}},
        {"I", "I", "I", "\u026A", {"I"}},
        {"E", "E", "E", "\u025B", {"E"}},
        {"\u00E6", "{", "{", "\u00E6", {"{"}},
        {"A:", "A:", "A:", "\u0251\u02D0", {"A", ":"}},
        {"O:", "O:", "O:", "\u0254\u02D0", {"O", ":"}},
        {"U", "U", "U", "\u028A", {"U"}},
        {"u:", "u:", "u:", "u\u02D0", {"u", ":"}},
        {"V", "V", "V", "\u028C", {"V"}},
        {"@", "@", "@", "\u0259", {"@"}},
        {"\u025D", "3`", "3`", "\u025D", {"3`"}},
        {"e_I", "eI", "eI", "e\u026A", {"e", "I"}},
        {"a_I", "aI", "aI", "a\u026A", {"a", "I"}},
        {"O_I", "OI", "OI", "\u0254\u026A", {"O", "I"}},
        {"a_U", "aU", "aU", "a\u028A", {"a", "U"}},
        {"@_U", "@U", "@U", "\u0259\u028A", {"@", "U"}},
    };
    return phones;
}

const std::vector<std::string>& EnglishPhoneNames() {
    // The order of the steps fixes the numbers: phones 1 to 43, markers 44 to 50, special symbols
    // 51 to 65, then spellings not yet present, beginning with SAMPA "tS" as 66. A new name put in
    // an earlier group shifts all later ones.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const EnglishPhone& p : EnglishPhones()) AddName(n, p.own);
        for (const char* m : {"{L:en-US}", "{L:en-GB}", "{L:de-DE}", "{V:x-MIRT-mirtpa}", "{V:x-MIRT-sampa}", "{V:x-MIRT-x-sampa}", "{V:ipa}"}) {
            AddName(n, m);
        }
        for (const Special& s : Specials()) AddName(n, s.name);
        for (int32_t alphabet = 1; alphabet <= 3; ++alphabet) {
            for (const EnglishPhone& p : EnglishPhones()) AddName(n, Spelling(p, alphabet));
        }
        // A loop of its own, so that the stress spellings come after the phone spellings of all
        // three alphabets. "\"" is already there as a special symbol, so "%" is the first one
        // added.
        for (int32_t alphabet = 1; alphabet <= 3; ++alphabet) {
            for (const EnglishPhone& p : StressMarks()) AddName(n, Spelling(p, alphabet));
        }
        return n;
    }();
    return names;
}

const std::vector<std::string>& EnglishIPANames() {
    static const std::vector<std::string> names = Names(IPASyms());
    return names;
}

// The two lookups are not interchangeable: "_" is the pause, symbol 1, in the phone table but the
// tie, symbol 7, in the IPA table.
int16_t EnglishPhoneSym(std::string_view name) { return IndexOf(EnglishPhoneNames(), name); }
int16_t EnglishIPASym(std::string_view name) { return IndexOf(EnglishIPANames(), name); }

const KD::ImplIds& EnglishImplIds() {
    static const KD::ImplIds ids = [] {
        // The IPA slots come first, from the tie's symbol in the IPA table; the assignments below
        // then add the voice's own slots.
        KD::ImplIds i = IPAImplIds(EnglishIPASym("_"));
        for (const Special& s : Specials()) i.slots[s.slot] = EnglishPhoneSym(s.name);
        i.slots[5] = EnglishPhoneSym("-");
        i.slots[13] = EnglishPhoneSym("#");
        i.slots[19] = EnglishPhoneSym("#");
        // Slots up to 23 take phone table symbols, those from 30 on IPA table symbols, so the
        // lookup function changes here.
        i.slots[20] = EnglishPhoneSym("_");
        i.slots[30] = EnglishIPASym("{BEG}");
        i.slots[31] = EnglishIPASym("{END}");
        i.slots[33] = EnglishIPASym(".");
        i.slots[34] = EnglishIPASym("{#WB}");
        // Holds symbol 4, distinct from the "{#WB}" of slot 34, which is symbol 3 and the one the
        // phone "#" is mapped to.
        i.slots[35] = EnglishIPASym("#");
        i.slots[36] = EnglishIPASym("<p>");
        return i;
    }();
    return ids;
}

KD::VoiceKnowledge* BuildEnglishVoice(InstanceContext* ctx) {
    auto* v = MIRTMem::NewRecord<KD::VoiceKnowledge>(ctx, MemKind::permanent);
    FillEnglishVoice(ctx, *v);
    return v;
}

MIRTResources::LwKnowledge& AddEnglishVoice(InstanceContext* ctx, ExportBuilder& builder, BareVoiceSpec spec) {
    // Replaces whatever language the caller put into its copy of the spec, and must come before
    // AddVoice, which makes the voice from it.
    spec.language = kEnglishLanguage;
    MIRTResources::LwKnowledge& k = builder.AddVoice(spec);
    FillEnglishVoice(ctx, *k.voice);
    return k;
}

void FillEnglishVoice(InstanceContext* ctx, KD::VoiceKnowledge& v) {
    constexpr MemKind kPerm = MemKind::permanent;
    // The whole field is cleared first, so nothing of a longer earlier name remains behind the
    // five characters of "en-US".
    std::fill_n(v.language, KD::kLanguageLen, '\0');
    std::copy_n(kEnglishLanguage, std::char_traits<char>::length(kEnglishLanguage), v.language);
    auto* tables = MIRTMem::NewRecord<KD::LingTables>(ctx, kPerm);
    tables->symTab2 = BuildSymTable(ctx, EnglishPhoneNames(), kPerm);
    tables->symTab5 = BuildSymTable(ctx, EnglishIPANames(), kPerm);
    tables->implIds = MIRTMem::NewRecord<KD::ImplIds>(ctx, kPerm);
    *tables->implIds = EnglishImplIds();
    v.tables = tables;
    // Has to precede the call of Alphabets below, which reads the output features through this
    // table.
    v.ipaProp = BuildIPAPropTable(ctx, EnglishImplIds(), IPASymDefs(), kPerm);
    v.phonSimFunc = BuildPhonSimFunc(ctx, EnglishSimTables(), {}, {}, kPerm);
    v.paInpMaps = MIRTMem::NewRecord<KD::PAInpMapTable>(ctx, kPerm);
    v.paOutMaps = MIRTMem::NewRecord<KD::PAOutMapTable>(ctx, kPerm);
    const std::vector<AlphabetMaps> maps = Alphabets(ctx, v.ipaProp);
    // Input and output map of one alphabet share the index k, in the order own, SAMPA, X-SAMPA,
    // IPA.
    for (std::size_t k = 0; k < maps.size(); ++k) {
        KD::PAInpMap* in = BuildPAInpMap(ctx, maps[k].inName, maps[k].in, std::nullopt, kPerm);
        in->rec->value1 = maps[k].alphabetSym;
        in->rec->value2 = EnglishPhoneSym("{L:en-US}");
        v.paInpMaps->maps[k] = in;
        KD::PAOutMap* out = BuildPAOutMap(ctx, maps[k].outName, maps[k].out, kPerm);
        out->rec->value1 = EnglishPhoneSym("#");
        v.paOutMaps->maps[k] = out;
    }
}

// File names are appended to dir directly, hence the need for its final '/'.
bool WriteEnglishVoiceLingware(InstanceContext* ctx, const std::string& dir) {
    // The features of the output entries are read with a property table of this instance.
    const std::vector<AlphabetMaps> maps =
        Alphabets(ctx, BuildIPAPropTable(ctx, EnglishImplIds(), IPASymDefs(), MemKind::dynamic));
    std::vector<PAInpMapSpec> inSpecs;
    std::vector<PAOutMapSpec> outSpecs;
    for (const AlphabetMaps& m : maps) {
        inSpecs.push_back(InpSpec(m));
        outSpecs.push_back(OutSpec(m));
    }
    PhonSimSpec sim;
    sim.tables = EnglishSimTables();
    const PilLingTables tables = PilTables();

    VoiceListSpec spec;
    spec.voiceName = kEnglishVoiceName;
    spec.language = kEnglishLanguage;
    spec.sampleRates = {16000, 16000};
    // Puts the alphabet nodes into the package list; WriteAlphabetKb supplies their content.
    spec.alphabetBlock = true;
    KbListBuilder builder(ctx);
    builder.VoicePackage(spec);
    KD::KbListNode* list = builder.Take();
    bool voiceTables = true;  // the first tables are the voice's, the later ones its parts'
    const bool ok = WriteKbListAsPil(ctx, list, dir + "mirt.pil", [&](PilWriter& w, const KD::KbListNode* n) {
        switch (n->type) {
            case KD::KBType::KBTypeTables:
                // Later table nodes are answered with FALSE, so only the first one gets the phone
                // and IPA tables.
                if (!voiceTables) return false;
                voiceTables = false;
                WriteLingTables(w, tables);
                return true;
            default: return WriteAlphabetKb(w, n, inSpecs, outSpecs, sim);
        }
    });
    // Disposed of before ok is tested, so the list is released on failure too.
    MIRTPIL::DisposeKbList(ctx, list);
    if (!ok) return false;
    // Written only once the PIL file has succeeded, so a failed run creates no new configuration
    // for it. Binary mode keeps the line ends as "\n" on every platform.
    std::ofstream config(dir + "mirtconfig.txt", std::ios::binary);
    config << "cfg '" << kEnglishVoiceConfig << "' (\n MIRTMAINFILE = 'mirt.pil'\n)\n";
    // Flushing before the test makes buffered write errors count in the result; a file that could
    // not be opened also gives FALSE.
    return static_cast<bool>(config.flush());
}

PilLingTables EnglishPilTables() { return PilTables(); }

KbContentWriter EnglishAlphabetWriter(InstanceContext* ctx) {
    // The similarity function as the voice knowledge holds it; the features of
    // the output entries are read with its IPA property table.
    KD::VoiceKnowledge voice{};
    // The voice record is local, but the tables it points to lie in ctx's permanent memory.
    FillEnglishVoice(ctx, voice);
    PhonSimSpec sim;
    sim.tables = *voice.phonSimFunc;
    std::vector<PAInpMapSpec> inSpecs;
    std::vector<PAOutMapSpec> outSpecs;
    for (const AlphabetMaps& m : Alphabets(ctx, voice.ipaProp)) {
        inSpecs.push_back(InpSpec(m));
        outSpecs.push_back(OutSpec(m));
    }
    // The specs are captured by value, so the returned writer needs neither the local voice nor
    // ctx and can be called after this function has ended.
    return [inSpecs, outSpecs, sim](PilWriter& w, const KD::KbListNode* n) {
        return WriteAlphabetKb(w, n, inSpecs, outSpecs, sim);
    };
}

}  // namespace mirt::lingwrite
