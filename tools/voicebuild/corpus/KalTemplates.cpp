#include "tools/voicebuild/corpus/KalTemplates.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirt::voicebuild {

namespace {

namespace KD = MIRTKnowlDef;
using Contour = std::array<int16_t, KD::kF0Points>;

constexpr uint32_t kAny = 0x80000000u;  // a mask that accepts every value
constexpr int16_t kSyllableBreak = -1;
constexpr int32_t kMinDuration = 2;     // ms: a template duration is stored negated, below -1
constexpr int32_t kPhraseLevels = 8;    // syllables from the phrase end with a level of their own

// Contours (Hz over the phrase level) by sentence position; [0] unaccented, [1] weak, [2] strong accent.
// Accents peak at half the syllable, where the middle of its nucleus falls (the onset spans
// 0 to 40 %, the nucleus 40 to 60 %, the coda 60 to 100 %; see WithoutCoda for a syllable
// that ends on its nucleus).
Contour SyllableContour(SentencePosition pos, int32_t accCl) {
    switch (pos) {
        case SentencePosition::Inside:
            if (accCl == 2) return {0, 6, 12, 18, 24, 30, 24, 18, 12, 6, 0};
            if (accCl == 1) return {0, 3, 6, 9, 12, 15, 12, 9, 6, 3, 0};
            return {-2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2};
        case SentencePosition::Continuation:
            if (accCl > 0) return {0, 5, 10, 15, 20, 22, 24, 26, 28, 30, 30};
            return {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};
        case SentencePosition::Statement:
            if (accCl > 0) return {0, 6, 12, 18, 24, 30, 12, -4, -16, -24, -30};
            return {-5, -8, -10, -13, -15, -18, -20, -23, -25, -28, -30};
        case SentencePosition::Question:
            if (accCl > 0) return {0, -5, -5, 0, 10, 20, 30, 40, 50, 60, 70};
            return {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50};
        case SentencePosition::Unaccented:
            break;
    }
    return {};
}

// The contour of a syllable without coda: its nucleus ends where the full contour ends, so
// that the fall of a statement and the rise of a question are heard on the vowel; a peak
// moves to where the nucleus begins and falls through it.
Contour WithoutCoda(const Contour& c, bool peak) {
    Contour out = c;
    if (peak) out[4] = c[5];
    out[5] = peak ? (c[5] + c[10]) / 2 : c[7];
    std::fill(out.begin() + 6, out.end(), c[10]);
    return out;
}

KD::TmplRecA Syllable(SentencePosition pos, int32_t accCl, bool coda) {
    KD::TmplRecA t{};
    t.accCl = static_cast<uint8_t>(accCl);
    t.sentT = static_cast<uint8_t>(pos);
    t.onset = 2;
    t.coda = coda ? 2 : 0;
    t.leftToneMask = kAny;
    t.toneMask = kAny;
    t.rightToneMask = kAny;
    t.dursc = static_cast<int16_t>(accCl == 2 ? 110 : accCl == 1 ? 105 : pos == SentencePosition::Unaccented ? 90 : 100);
    const bool peak = accCl > 0 && (pos == SentencePosition::Inside || pos == SentencePosition::Statement);
    const Contour c = coda ? SyllableContour(pos, accCl) : WithoutCoda(SyllableContour(pos, accCl), peak);
    std::copy(c.begin(), c.end(), t.f0Points);
    return t;
}

// Level (Hz) of a syllable bw syllables before the phrase end: declining towards the end, and
// lower in a later phrase of a sentence.
int16_t PhraseLevel(int32_t bw, bool hasPrev) {
    return static_cast<int16_t>(98 + 4 * std::min(bw, kPhraseLevels - 1) - (hasPrev ? 4 : 0));
}

}  // namespace

lingwrite::ProsoTmplSpec KalTemplateSet(const std::map<std::string, PhoneDuration, std::less<>>& durations,
                                          const PhoneSymbols& phones, const TemplateOptions& options) {
    lingwrite::ProsoTmplSpec spec;
    KD::ProsoTmplSet& s = spec.scalars;
    s.i0 = 0;  // matched on the voice's phones
    std::strncpy(s.name, options.name.c_str(), KD::kTmplNameLen - 1);
    s.s0 = options.alphabetSymbol;
    s.s1 = options.languageSymbol;
    s.i1 = options.baseF0;

    // The phone array: a syllable break, then per phone its entry and a break. Entries of one
    // hash bucket are chained in array order.
    spec.seq3 = {kSyllableBreak};
    std::map<int32_t, std::size_t> lastOfBucket;  // bucket -> position of the chain's last entry
    std::vector<std::pair<int16_t, int32_t>> entries;
    for (const auto& [name, symbol] : phones.ids) {
        const auto d = durations.find(name);
        if (name == "pau" || d == durations.end() || symbol < 1) continue;
        entries.emplace_back(symbol, std::max(kMinDuration, static_cast<int32_t>(std::round(d->second.mean * options.stretch * 1000.0))));
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& [symbol, ms] : entries) {
        const std::size_t pos = spec.seq3.size();
        spec.seq3.push_back(static_cast<int16_t>(-ms));
        spec.seq3.push_back(0);
        spec.seq3.push_back(symbol);
        spec.seq3.push_back(kSyllableBreak);
        const int32_t bucket = symbol % KD::kTmplHashSize;
        const auto last = lastOfBucket.find(bucket);
        if (last == lastOfBucket.end()) {
            spec.tab4[static_cast<std::size_t>(bucket)] = static_cast<int32_t>(pos);
        } else {
            spec.seq3[last->second + 1] = static_cast<int16_t>(pos);
        }
        lastOfBucket[bucket] = pos;
    }

    // The lingware file holds every bucket with 32768 added (an empty one as 32768).
    for (int32_t& b : spec.tab4) b = (b + 32768) & 0xFFFF;

    for (const SentencePosition pos : {SentencePosition::Inside, SentencePosition::Continuation,
                                       SentencePosition::Statement, SentencePosition::Question,
                                       SentencePosition::Unaccented}) {
        for (int32_t accCl = 0; accCl <= 2; ++accCl) {
            spec.recs1.push_back(Syllable(pos, accCl, false));  // first: a syllable without coda
            spec.recs1.push_back(Syllable(pos, accCl, true));
        }
    }
    spec.recs1.push_back(Syllable(SentencePosition::Unaccented, 0, true));  // what matches nothing else: flat

    for (const bool hasPrev : {false, true}) {
        for (const bool hasNext : {false, true}) {
            for (int32_t bw = 0; bw < kPhraseLevels; ++bw) {
                KD::TmplRecB t{};
                t.s0 = kAny;
                t.s1 = bw + 1 < kPhraseLevels ? 1u << bw : kAny;
                t.f0 = hasPrev ? 1 : 0;
                t.f1 = hasNext ? 1 : 0;
                t.s2 = kAny;
                t.h0 = PhraseLevel(bw, hasPrev);
                t.h1 = static_cast<int16_t>(bw == 0 ? 115 : 100);
                spec.recs2.push_back(t);
            }
        }
    }
    return spec;
}

}  // namespace mirt::voicebuild
