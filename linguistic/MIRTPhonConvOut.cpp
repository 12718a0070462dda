// IPA phone lists out into a target alphabet: each IPA segment gets the target
// symbols of its exact hint, else those whose phonetic features are nearest.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTPhonConv.h"
#include "linguistic/MIRTPhonConvIPA.h"
#include "linguistic/MIRTPhonConvText.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTPhonConv {

namespace KD = MIRTKnowlDef;
using detail::LanguageOf;
using detail::Slot;
using detail::TextOut;
using detail::TraceLevel;
using detail::WithLanguage;
using MIRTData::PhoneEle;
using MIRTMem::MemKind;

namespace {

// Most symbols of one part of an IPA segment, and of its target symbols.
constexpr int32_t kPartSymbols = 20;

// Gives null when the voice or its tables are missing, so code that reads a slot straight from the
// result has to test it first, as the tie lookup in MapToTarget does.
const KD::ImplIds* ImplIdsOf(const KD::VoiceKnowledge* voice) {
    return voice != nullptr && voice->tables != nullptr ? voice->tables->implIds : nullptr;
}

// The output map of target: as named; a bare name completed with the voice's language.
KD::PAOutMap* FindOutMap(InstanceContext* ctx, const KD::VoiceKnowledge* voice, std::string_view target) {
    KD::PAOutMap* map = nullptr;
    // A map found under the name as given wins. An empty target also ends here, with whatever this
    // lookup left in map, because there is no name to complete with a language.
    if (MIRTKnowl::FindVoicePAOutMap(ctx, voice, target, map) || target.empty()) return map;
    char alphabet[MIRTKnowl::kPAAlphabetCap] = {};
    char language[MIRTKnowl::kPALanguageCap] = {};
    bool named = false;
    MIRTKnowl::SplitPAName(ctx, target, alphabet, MIRTKnowl::kPAAlphabetCap, language, MIRTKnowl::kPALanguageCap,
                           named);
    // Only a name that SplitPAName does not report as complete is retried, so a full name with no
    // map yields null instead of the map of another language.
    if (!named) MIRTKnowl::FindVoicePAOutMap(ctx, voice, WithLanguage(target, LanguageOf(voice), 200), map);
    return map;
}

// TRUE when the map's transducer asks for alphabet and language markers (tens digit 1).
bool WantsMarkers(const KD::PAOutMap* map) {
    // Dividing by 10 drops the units and the remainder drops the hundreds and above: 12 and 112
    // both give 1 and ask for markers, while 21 gives 2 and does not. A map without a transducer
    // never asks.
    return map->fst != nullptr && (static_cast<uint32_t>(map->fst->modeDigits) / 10u) % 10u == 1u;
}

void WriteSyms(InstanceContext* ctx, const KD::SymTable* table, const int16_t* syms, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        if (k > 0) MIRTOS::WriteStr(ctx, " ");
        MIRTSymTab::WriteSym(ctx, table, syms[k]);
    }
}

// Collects the target symbols of one segment. Add ignores symbols beyond kPartSymbols, so a pair
// whose two hints are long together is cut and cannot overrun the array.
struct Symbols {
    int16_t syms[kPartSymbols] = {};
    int32_t count = 0;
    void Add(int16_t s) {
        if (count < kPartSymbols) syms[count++] = s;
    }
};

// The target symbols of the IPA list (in working memory); map := the output map.
// ok FALSE when there is no map.
void MapToTarget(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const PhoneEle* ipa, std::string_view target,
                 bool withMarkers, PhoneEle*& head, PhoneEle*& tail, const KD::PAOutMap*& outMap, bool& ok) {
    // The list is walked once by index. Separators are mapped on their own, and each segment tries
    // a hint for all of it, then the nearest features. What is accepted goes to the output list,
    // which the map's transducer may rewrite at the end.
    KD::PAOutMap* map = FindOutMap(ctx, voice, target);
    outMap = map;
    ok = map != nullptr;
    if (!ok) return;
    const KD::ImplIds* implIds = ImplIdsOf(voice);
    const KD::SymTable* ipaTable = IPATable(voice);
    const KD::SymTable* phones = PhoneTable(voice);
    const KD::PhonSimFunc* sim = voice->phonSimFunc;
    const MIRTSymTabDef::PropTable* ipaProp = voice->ipaProp;
    // Markers need both the caller's consent and a transducer that asks for them. MapIPAToPAStr
    // refuses them because it hands out every non-boundary symbol as it is.
    const bool markers = withMarkers && WantsMarkers(map);
    const auto syllIPA = static_cast<uint16_t>(Slot(voice, kSlotIPASyllable));
    const auto wordIPA = static_cast<uint16_t>(Slot(voice, kSlotIPAWord));
    const auto wordSym = static_cast<uint16_t>(std::max(Slot(voice, kSlotWord), 0));
    const bool trace = TraceLevel(ctx) > 1;

    MIRTKnowl::PhoneFeat syllFeat{};
    MIRTKnowl::GetIPAPhoneFeatures(ctx, ipaProp, implIds, syllIPA, syllFeat);
    int16_t syllSym = 0;
    // The syllable separator gives the same answer throughout the list, so its nearest target
    // symbol and distance are worked out once, before the loop.
    const int32_t syllDist = MIRTKnowl::BestPAForPhone(ctx, ipaTable, sim, map, syllFeat, syllSym);

    // eles and syms run in parallel: syms[i] is the symbol of eles[i]. The segment functions need
    // a contiguous array, while the source alphabet and language are read from the elements.
    std::vector<const PhoneEle*> eles;
    for (const PhoneEle* e = ipa; e != nullptr; e = e->next) eles.push_back(e);
    std::vector<int16_t> syms;
    for (const PhoneEle* e : eles) syms.push_back(static_cast<int16_t>(e->symbol));
    const auto n = static_cast<int32_t>(syms.size());

    uint16_t alphabet = 0;
    uint16_t language = 0;
    // Stamps each new element with the source values in force at that moment, so alphabet and
    // language must be updated before append is called.
    auto append = [&](uint16_t sym) {
        MIRTData::NewPhoneEle(ctx, MemKind::working, head, tail, true, sym);
        tail->sourceAlphabet = alphabet;
        tail->sourceLanguage = language;
    };
    // The header has no increment, so each path through the body must advance i by at least one.
    for (int32_t i = 0; i < n;) {
        const PhoneEle* e = eles[static_cast<std::size_t>(i)];
        // Zero means that the element names no source, and the last known value stays in force.
        // This comes before the boundary test, so a skipped boundary element can still change the
        // values.
        if (e->sourceAlphabet != 0) alphabet = e->sourceAlphabet;
        if (e->sourceLanguage != 0) language = e->sourceLanguage;
        if (e->isBoundary != 0) {
            ++i;
            continue;
        }
        // The voice's own word symbol stands in for the separator whatever the map holds.
        // MapIPAToPAString later replaces it with wordSep or with the map's symbol.
        if (e->symbol == wordIPA) {
            if (trace) MIRTOS::WriteStrLn(ctx, "phone mapping: IPA(#) -> wordsep");
            append(wordSym);
            ++i;
            continue;
        }
        if (e->symbol == syllIPA) {
            // Only an exact match counts here. A merely similar symbol would put a phone where a
            // syllable break was meant, so at any other distance the separator is left out.
            if (syllDist == 0 && syllSym > 0) {
                if (trace) MIRTOS::WriteStrLn(ctx, "phone mapping: IPA(.) -> syllsep");
                append(static_cast<uint16_t>(syllSym));
            } else if (trace) {
                MIRTOS::WriteStr(ctx, "phone mapping: IPA(.) -> syllsep (dist ");
                MIRTOS::WriteInt(ctx, syllDist, 0);
                MIRTOS::WriteStrLn(ctx, "), not mapped");
            }
            ++i;
            continue;
        }
        // One segment: a phone with its modifiers, and a second one after a tie or a vowel.
        const int16_t* seg = syms.data() + i;
        MIRTKnowl::PhoneFeat left{};
        MIRTKnowl::PhoneFeat right{};
        int32_t used = 0;
        int32_t parts = 0;
        // A segment is at most two parts and a tie; looking further would read the rest each time.
        const int32_t window = std::min(n - i, 2 * kPartSymbols + 1);
        MIRTKnowl::ReadIPASegment(ctx, ipaProp, implIds, seg, window, used, left, right, parts);
        if (parts == 0 || used < 1) {
            MIRTOS::WriteStrLn(ctx, "*** MapIPAToPAStr: invalid IPA sequence");
            // used can be 0 for an unreadable sequence, and stepping by at least one keeps the
            // loop from standing still.
            i += std::max(used, 1);
            continue;
        }
        Symbols result;
        bool found = false;
        int32_t dist = 0;
        // A hint for the whole segment takes precedence over feature distance and leaves dist at
        // 0. A hint that is found but gives no symbols is not replaced by a nearest match; the
        // segment ends in the "cannot map" branch.
        MIRTKnowl::MapIPASeqByHint(ctx, implIds, sim, ipaProp, map, seg, used, result.syms, kPartSymbols,
                                   result.count, found);
        if (!found) result.count = 0;
        if (!found && parts == 2) {
            MIRTKnowl::PAPair pair{};
            dist = MIRTKnowl::BestPAForSegment(ctx, ipaTable, sim, map, left, right, pair);
            // A count of 1 means one target symbol covers both parts, and 2 means one symbol for
            // each part. With any other count the result stays empty.
            if (pair.count == 1) {
                result.Add(pair.syms[0]);
            } else if (pair.count == 2) {
                // Each part may have a hint of its own, which takes its side.
                int32_t leftUsed = 0;
                MIRTKnowl::PhoneFeat f{};
                MIRTKnowl::MatchIPASegment(ctx, ipaProp, implIds, seg, used, 0, leftUsed, f);
                const int32_t tie = implIds != nullptr ? implIds->slots[kSlotIPATie] : 0;
                // The tie belongs to neither side. For three symbols with the tie in the middle,
                // leftUsed is 1 and rightFrom is 2, so the sides are [0,1) and [2,3). For two
                // symbols without a tie they are [0,1) and [1,2).
                const int32_t rightFrom = leftUsed < used && tie > 0 && seg[leftUsed] == tie ? leftUsed + 1 : leftUsed;
                const std::pair<int32_t, int32_t> sides[2] = {{0, leftUsed}, {rightFrom, used}};
                for (int32_t side = 0; side < 2; ++side) {
                    Symbols hint;
                    bool hintFound = false;
                    const auto [from, to] = sides[side];
                    MIRTKnowl::MapIPASeqByHint(ctx, implIds, sim, ipaProp, map, seg + from, to - from, hint.syms,
                                               kPartSymbols, hint.count, hintFound);
                    // The sides are decided independently, so one may come from a hint and the
                    // other from the nearest pair. dist remains the distance of the pair in either
                    // case.
                    if (!hintFound || hint.count == 0) {
                        result.Add(pair.syms[side]);
                        continue;
                    }
                    for (int32_t k = 0; k < hint.count; ++k) result.Add(hint.syms[k]);
                }
            }
        } else if (!found) {
            int16_t sym = 0;
            // Without a second part only left describes the segment, so right is not consulted.
            dist = MIRTKnowl::BestPAForPhone(ctx, ipaTable, sim, map, left, sym);
            if (sym > 0) result.Add(sym);
        }
        if (result.count == 0) {
            MIRTOS::WriteStrLn(ctx, "*** MapIPAToPAStr: cannot map phone");
            i += used;
            continue;
        }
        // A segment beyond the threshold is left out, but i still moves past it and ok stays TRUE,
        // so the rest of the list is mapped.
        const bool tooFar = MIRTKnowl::ExceedsSimThreshold(ctx, sim, seg, used, dist, parts, 0);
        if (trace) {
            MIRTOS::WriteStr(ctx, "phone mapping: IPA(");
            WriteSyms(ctx, ipaTable, seg, used);
            MIRTOS::WriteStr(ctx, ") -> ");
            WriteSyms(ctx, phones, result.syms, result.count);
            MIRTOS::WriteStr(ctx, " (dist ");
            MIRTOS::WriteInt(ctx, dist, 0);
            MIRTOS::WriteStrLn(ctx, tooFar ? "), not mapped" : ")");
        }
        if (!tooFar) {
            for (int32_t k = 0; k < result.count; ++k) {
                if (result.syms[k] <= 0) continue;
                // Each symbol gets its own two markers: a result of two symbols becomes six
                // elements, alphabet, language, symbol, then the same again.
                if (markers) {
                    append(alphabet);
                    append(language);
                }
                append(static_cast<uint16_t>(result.syms[k]));
            }
        }
        i += used;
    }
    if (map->fst != nullptr) {
        if (const auto run = detail::Transducers(ctx).transduce) {
            run(ctx, voice, map->fst, MemKind::working, head);
            // The transducer receives only head and may change the list, so tail has to be found
            // again.
            tail = MIRTData::LastListElement(ctx, head);
        }
    }
}

}  // namespace

void MapIPAToPAStr(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const PhoneEle* ipa,
                   std::string_view target, uint16_t* syms, int32_t symsCap, int32_t& count, bool& ok) {
    count = 0;
    if (syms == nullptr) symsCap = 0;
    MIRTData::WorkingMark mark(ctx);
    PhoneEle* head = nullptr;
    PhoneEle* tail = nullptr;
    const KD::PAOutMap* map = nullptr;
    MapToTarget(ctx, voice, ipa, target, false, head, tail, map, ok);
    // Symbols that do not fit in symsCap are dropped without changing ok. The copy must finish
    // before the mark is released, since the list lives in working memory.
    for (const PhoneEle* e = head; e != nullptr && count < symsCap; e = e->next) {
        if (e->isBoundary == 0) syms[count++] = e->symbol;
    }
    int32_t peak = 0;
    mark.Release(peak);
}

void MapIPAToPAString(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const PhoneEle* ipa,
                      std::string_view target, char phoneSep, char wordSep, char* out, int32_t outCap, bool& ok) {
    TextOut o{out, outCap};
    MIRTData::WorkingMark mark(ctx);
    PhoneEle* head = nullptr;
    PhoneEle* tail = nullptr;
    const KD::PAOutMap* map = nullptr;
    MapToTarget(ctx, voice, ipa, target, true, head, tail, map, ok);
    const KD::SymTable* phones = PhoneTable(voice);
    const int32_t wordSym = Slot(voice, kSlotWord);
    for (const PhoneEle* e = ok ? head : nullptr; e != nullptr && ok; e = e->next) {
        if (e->isBoundary != 0) continue;
        // name is declared outside the branch because text may point into it until the Put below.
        char name[100] = {};
        std::string_view text;
        if (e->symbol == wordSym && wordSep != '\0') {
            text = std::string_view(&wordSep, 1);
        } else {
            // map is not null here, because the loop runs only when MapToTarget succeeded.
            const int32_t sym = e->symbol == wordSym ? (map->rec != nullptr ? map->rec->value1 : 0) : e->symbol;
            // A map without a word-separator symbol writes nothing for the word boundary.
            if (sym < 1) continue;
            MIRTSymTab::SymString(ctx, phones, sym, name, static_cast<int32_t>(sizeof name));
            text = View(name, sizeof name);
            // Drops alphabet markers that are still in the list after the transducer, so they do
            // not show up in the text.
            if (MIRTKnowl::HasAlphabetPrefix(ctx, text)) continue;
        }
        // The phone separator precedes everything but the first output, word separators included:
        // with '-' and '#', the sequence a, word boundary, b is written as a-#-b. A failed Put
        // clears ok and ends the loop, and the text is still terminated.
        if (phoneSep != '\0' && o.pos > 0) ok = o.Put(phoneSep);
        ok = ok && o.Put(text);
    }
    o.Terminate();
    int32_t peak = 0;
    mark.Release(peak);
}

void MapPhoneIdsToPAStr(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const int16_t* ipaIds,
                        uint16_t* syms, int32_t symsCap) {
    MIRTData::WorkingMark mark(ctx);
    PhoneEle* head = nullptr;
    PhoneEle* tail = nullptr;
    // The ids end at the first 0 or after kPhoneIPAIds entries, the layout MapPhoneByName writes.
    // Negative ids are skipped without ending the list, and a null array gives an empty one.
    for (int32_t k = 0; ipaIds != nullptr && k < kPhoneIPAIds && ipaIds[k] != 0; ++k) {
        if (ipaIds[k] > 0) MIRTData::NewPhoneEle(ctx, MemKind::working, head, tail, true, static_cast<uint16_t>(ipaIds[k]));
    }
    int32_t count = 0;
    bool ok = false;
    // count and ok stay local, so entries of syms after the last mapped symbol keep what they held
    // before.
    MapIPAToPAStr(ctx, voice, head, {}, syms, symsCap, count, ok);
    int32_t peak = 0;
    mark.Release(peak);
}

}  // namespace mirt::MIRTPhonConv
