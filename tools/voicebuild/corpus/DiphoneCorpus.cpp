/*
 * Turns each recorded diphone of a group file into two corpus units, one per half, and fills the
 * writer that lays out the signal file. Each usable diphone is resynthesised, cut at its mid mark
 * into a half of X and a half of Y, and checked for period limits before voicing, F0 and energy
 * are measured. Units and in-memory elements are appended in step, X half first, and the final
 * pass relies on that order: it links the Y halves that share a phone and a left neighbour into
 * chains. Diphones that cannot be used are listed as skipped, while limits on the whole corpus
 * fail the build.
 */
#include "tools/voicebuild/corpus/DiphoneCorpus.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "tools/voicebuild/corpus/LpcResynth.h"

namespace mirt::voicebuild {

namespace {

namespace KD = MIRTKnowlDef;

// The skip message in BuildDiphoneCorpus spells this number out, so the two must change together.
constexpr int32_t kMaxPeriodLength = 445;
// Lead-in and tail count too, so a half has room for at most 254 periods of its own.
constexpr int32_t kMaxUnitPeriods = 255;
// A link takes the low 20 bits of an element's d1; the quality and voicing bits start above them.
constexpr int32_t kMaxChainLink = (1 << 20) - 1;
// Positions in the signal file are 32-bit: the stored speech stays well below.
constexpr int64_t kMaxStoredSamples = int64_t{1} << 28;
// Unit header flags: bit 1 the unit has no left corpus neighbour, bit 0 no right one.
constexpr uint8_t kNoLeftNeighbour = 2;
constexpr uint8_t kNoRightNeighbour = 1;
// ElementOf stores quality + 2 in bits 21 and 22, so -1 becomes 1 and the plain 0 becomes 2. A
// quality above 1 would spill into the voicing flag at bit 23.
constexpr int32_t kClusterQuality = -1;
// F0 (2-Hz units) of a half without any voiced period nearby: about the speaker's mean.
constexpr int32_t kDefaultF0Byte = 55;
// Minimum normalised correlation of neighbouring periods of a voiced obstruent.
constexpr double kVoicedCorrelation = 0.5;

enum class PhoneClass { Vowel, Sonorant, VoicedObstruent, Voiceless };

// A name in none of the three sets counts as voiceless, which covers "pau", "ch" and "hh" as well
// as unknown phones.
PhoneClass ClassOf(std::string_view phone) {
    static const std::set<std::string_view> vowels = {"aa", "ae", "ah", "ao", "aw", "ax", "ay", "eh",
                                                      "er", "ey", "ih", "iy", "ow", "oy", "uh", "uw"};
    static const std::set<std::string_view> sonorants = {"l", "r", "w", "y", "m", "n", "ng"};
    static const std::set<std::string_view> voiced = {"b", "d", "g", "v", "dh", "z", "zh", "jh"};
    if (vowels.count(phone) != 0) return PhoneClass::Vowel;
    if (sonorants.count(phone) != 0) return PhoneClass::Sonorant;
    if (voiced.count(phone) != 0) return PhoneClass::VoicedObstruent;
    return PhoneClass::Voiceless;
}

// A half of a diphone: its phone and its periods [starts[i], starts[i+1]) of the speech.
struct Half {
    std::string phone;
    // Offsets into the resynthesised speech of the whole diphone, not into the half.
    std::vector<int32_t> starts;  // period bounds, periods + 1 values
    // 1 for an X half, whose period 0 is the lead-in, and 0 for a Y half, whose last period is the
    // tail.
    int32_t ownFirst = 0;         // the half's own periods (without lead-in or tail)
    int32_t ownCount = 0;
    // One entry per period, so one fewer than starts; empty until SetVoicing has run, which must
    // come before any F0 or unit is derived.
    std::vector<bool> voiced;
};

// Compares n samples from a with n from b, without removing the mean. The result lies in -1 .. 1,
// and silence on either side gives 0 instead of a division by zero.
double Correlation(const std::vector<int16_t>& y, int32_t a, int32_t b, int32_t n) {
    double ab = 0, aa = 0, bb = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double u = y[static_cast<std::size_t>(a + i)];
        const double v = y[static_cast<std::size_t>(b + i)];
        ab += u * v;
        aa += u * u;
        bb += v * v;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Voicing of every period of h: vowels and sonorants are voiced, voiceless phones not, and a
// voiced obstruent where the period resembles the one before it.
void SetVoicing(Half& h, const std::vector<int16_t>& y) {
    const PhoneClass c = ClassOf(h.phone);
    const int32_t n = static_cast<int32_t>(h.starts.size()) - 1;
    h.voiced.assign(static_cast<std::size_t>(n), c == PhoneClass::Vowel || c == PhoneClass::Sonorant);
    if (c != PhoneClass::VoicedObstruent) return;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t start = h.starts[static_cast<std::size_t>(i)];
        const int32_t len = h.starts[static_cast<std::size_t>(i + 1)] - start;
        // The first period has no bound before it, so a stretch of its own length is used. In a Y
        // half that reaches back into the X half's speech; in an X half it falls below 0 and the
        // lead-in stays unvoiced.
        const int32_t prev = i > 0 ? h.starts[static_cast<std::size_t>(i - 1)] : start - len;
        // Only the shorter length is compared: after a period of 120 samples, one of 100 is
        // matched over 100.
        const int32_t m = std::min(len, start - prev);
        h.voiced[static_cast<std::size_t>(i)] = prev >= 0 && m > 0 && Correlation(y, prev, start, m) > kVoicedCorrelation;
    }
}

int32_t Length(const Half& h, int32_t i) {
    return h.starts[static_cast<std::size_t>(i + 1)] - h.starts[static_cast<std::size_t>(i)];
}

// F0 byte (2-Hz units) near one end of the half's own periods: the first voiced one of the two
// there; 0 when neither is voiced.
int32_t F0Near(const Half& h, bool atEnd) {
    for (int32_t k = 0; k < std::min(2, h.ownCount); ++k) {
        const int32_t i = atEnd ? h.ownFirst + h.ownCount - 1 - k : h.ownFirst + k;
        if (h.voiced[static_cast<std::size_t>(i)]) {
            // A period of L samples gives rate / (2 * L): at 16000 samples a second, 145 samples
            // make 55, that is 110 Hz. The lower clamp keeps 0 free to mean unvoiced.
            return std::clamp(static_cast<int32_t>(std::round(kKalSampleRate / (2.0 * Length(h, i)))), 1, 255);
        }
    }
    return 0;
}

// Energy byte near one end: 3 per dB of the RMS of the two own periods there.
int32_t EnergyNear(const Half& h, const std::vector<int16_t>& y, bool atEnd) {
    // A half without own periods gives k = 0 and an empty range, which ends as energy 0.
    const int32_t k = std::min(2, h.ownCount);
    const int32_t first = atEnd ? h.ownFirst + h.ownCount - k : h.ownFirst;
    const int32_t a = h.starts[static_cast<std::size_t>(first)];
    const int32_t b = h.starts[static_cast<std::size_t>(first + k)];
    double sum = 0;
    for (int32_t t = a; t < b; ++t) {
        const double v = y[static_cast<std::size_t>(t)];
        sum += v * v;
    }
    const double rms = b > a ? std::sqrt(sum / (b - a)) : 0.0;
    // 60 * log10 is three times the usual 20 * log10: an RMS of 1000 gives 180. Raising the RMS to
    // at least 1 keeps the logarithm from going negative, and values above about 17800 saturate at
    // 255.
    return std::clamp(static_cast<int32_t>(std::round(60.0 * std::log10(std::max(rms, 1.0)))), 0, 255);
}

int32_t OwnSamples(const Half& h) {
    return h.starts[static_cast<std::size_t>(h.ownFirst + h.ownCount)] - h.starts[static_cast<std::size_t>(h.ownFirst)];
}

lingwrite::UnitSpec UnitOf(const Half& h, const std::vector<int16_t>& y, int32_t number, int16_t phone,
                             uint8_t flags, int16_t left, int16_t right) {
    lingwrite::UnitSpec u;
    u.number = number;
    u.phone = phone;
    u.flags = flags;
    u.left = left;
    u.right = right;
    const int32_t n = static_cast<int32_t>(h.starts.size()) - 1;
    for (int32_t i = 0; i < n; ++i) {
        const auto len = static_cast<int16_t>(Length(h, i));
        // The sign carries the voicing: 120 is a voiced period of 120 samples, -120 an unvoiced
        // one. The period limit checked beforehand keeps the cast lossless.
        u.periods.push_back(h.voiced[static_cast<std::size_t>(i)] ? len : static_cast<int16_t>(-len));
    }
    u.storedWords.assign(y.begin() + h.starts.front(), y.begin() + h.starts.back());
    return u;
}

// The in-memory element of half h (F0 and energy: mid at the half's start for a right half, at
// its end for a left half; end at the half's end).
KD::Element ElementOf(const Half& h, const std::vector<int16_t>& y, int32_t number, bool rightHalf, int32_t quality,
                      int16_t phone, int16_t phL, int16_t phR, int32_t fallbackF0) {
    const int32_t f0Start = F0Near(h, false);
    const int32_t f0End = F0Near(h, true);
    const int32_t f0Mid = rightHalf ? f0Start : f0End;
    const bool startVoiced = f0Start > 0;
    const bool midVoiced = f0Mid > 0;
    const bool endVoiced = f0End > 0;
    KD::Element e{};
    e.d0 = number;
    // The low 20 bits stay zero here, because BuildDiphoneCorpus later ORs the chain link into
    // them.
    e.d1 = static_cast<uint32_t>(quality + 2) << 21 | (endVoiced ? 1u << 23 : 0u) | (midVoiced ? 1u << 24 : 0u) |
           (startVoiced ? 1u << 25 : 0u) | 1u << 26;
    e.d2 = 0;
    e.d3 = phone;
    e.d4 = phL;
    e.d5 = phR;
    // Two bytes per own sample, capped to 16 bits; above 32767 the field turns negative and has to
    // be read back as unsigned.
    e.d6 = static_cast<int16_t>(static_cast<uint16_t>(std::min(2 * OwnSamples(h), 65535)));
    e.d7 = static_cast<uint8_t>(midVoiced ? f0Mid : fallbackF0);
    e.d8 = static_cast<uint8_t>(endVoiced ? f0End : fallbackF0);
    e.d9 = static_cast<uint8_t>(EnergyNear(h, y, !rightHalf));
    e.d10 = static_cast<uint8_t>(EnergyNear(h, y, true));
    return e;
}

// The mean voiced F0 byte of the halves, or the default.
int32_t MeanF0(const Half& a, const Half& b) {
    // Averages the frequencies, not the lengths, over both halves with lead-in and tail included,
    // so a half without voicing near its ends borrows the pitch of the rest of the diphone.
    double sum = 0;
    int32_t n = 0;
    for (const Half* h : {&a, &b}) {
        for (int32_t i = 0; i + 1 < static_cast<int32_t>(h->starts.size()); ++i) {
            if (!h->voiced[static_cast<std::size_t>(i)]) continue;
            sum += kKalSampleRate / (2.0 * Length(*h, i));
            ++n;
        }
    }
    return n > 0 ? std::clamp(static_cast<int32_t>(std::round(sum / n)), 1, 255) : kDefaultF0Byte;
}

// "X_-_Y": phones X and Y, cluster TRUE; "X-Y": cluster FALSE.
bool SplitName(const std::string& name, std::string& x, std::string& y, bool& cluster) {
    // "k_-_l" gives k, l and TRUE, "k-l" gives k, l and FALSE. A second dash, an underscore on one
    // side only or an empty phone is refused.
    const std::size_t dash = name.find('-');
    if (dash == std::string::npos || name.find('-', dash + 1) != std::string::npos) return false;
    x = name.substr(0, dash);
    y = name.substr(dash + 1);
    cluster = !x.empty() && x.back() == '_';
    if (cluster != (!y.empty() && y.front() == '_')) return false;
    if (cluster) {
        x.pop_back();
        y.erase(0, 1);
    }
    return !x.empty() && !y.empty();
}

uint32_t Fnv(uint32_t h, int16_t w) {
    const auto v = static_cast<uint16_t>(w);
    // FNV-1a step over the low byte, then the high one, so the hash does not depend on the host's
    // byte order.
    for (uint8_t b : {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)}) h = (h ^ b) * 16777619u;
    return h;
}

}  // namespace

const std::vector<std::string>& KalPhoneNames() {
    static const std::vector<std::string> names = {
        "pau", "aa", "ae", "ah", "ao", "aw", "ax", "ay", "b",  "ch", "d",  "dh", "eh", "er",
        "ey",  "f",  "g",  "hh", "ih", "iy", "jh", "k",  "l",  "m",  "n",  "ng", "ow", "oy",
        "p",   "r",  "s",  "sh", "t",  "th", "uh", "uw", "v",  "w",  "y",  "z",  "zh"};
    return names;
}

PhoneSymbols DefaultKalSymbols() {
    PhoneSymbols s;
    s.noPhone = 2;
    int16_t next = 3;
    // The numbers follow the order of KalPhoneNames: pau is 1, aa is 3 and zh, the last, is 42.
    // Reordering that list renumbers the phones.
    for (const std::string& p : KalPhoneNames()) s.ids[p] = p == "pau" ? int16_t{1} : next++;
    return s;
}

// A bad name, an unknown phone or a period out of range only adds to out.skipped. FALSE comes with
// a text in error, and out may then be partly filled.
bool BuildDiphoneCorpus(const GroupFile& g, const PhoneSymbols& phones, const std::string& signalFileName,
                        CorpusBuild& out, std::string& error) {
    out = CorpusBuild{};
    error.clear();
    lingwrite::CorpusWriter& w = out.writer;
    w.signalFileName = signalFileName;
    w.elementsInMemory = true;
    w.unitPositionsInMemory = true;
    uint32_t hash = 2166136261u;

    for (std::size_t k = 0; k < g.diphones.size(); ++k) {
        const Diphone& d = g.diphones[k];
        std::string x, yName;
        bool cluster = false;
        if (!SplitName(d.name, x, yName, cluster)) {
            out.skipped.push_back(d.name + ": not a diphone name");
            continue;
        }
        const auto px = phones.ids.find(x);
        const auto py = phones.ids.find(yName);
        if (px == phones.ids.end() || py == phones.ids.end()) {
            out.skipped.push_back(d.name + ": phone not in the phone table");
            continue;
        }
        const std::vector<int16_t> speech = Resynthesise(d);
        const std::vector<int32_t> marks = MarkSamples(d);
        const int32_t n = static_cast<int32_t>(marks.size());
        const int32_t m = d.midFrame;
        // X: lead-in, then the periods up to the mid mark; Y: the periods from it, then the tail.
        Half a{x, {0}, 1, m, {}};
        // The mid mark closes X and also opens Y, so the halves meet without gap or overlap. With
        // m = 2 and marks 100, 220, 340, X gets the bounds 0, 100, 220, 340: a lead-in and two own
        // periods.
        for (int32_t i = 0; i <= m; ++i) a.starts.push_back(marks[static_cast<std::size_t>(i)]);
        Half b{yName, {}, 0, n - 1 - m, {}};
        for (int32_t i = m; i < n; ++i) b.starts.push_back(marks[static_cast<std::size_t>(i)]);
        b.starts.push_back(static_cast<int32_t>(speech.size()));
        bool fits = true;
        for (const Half* h : {&a, &b}) {
            fits = fits && static_cast<int32_t>(h->starts.size()) - 1 <= kMaxUnitPeriods;
            // The test of fits in the condition stops at the first bad length; otherwise a later
            // good one would overwrite the failure.
            for (int32_t i = 0; fits && i + 1 < static_cast<int32_t>(h->starts.size()); ++i) {
                const int32_t len = Length(*h, i);
                fits = len >= 1 && len <= kMaxPeriodLength;
            }
        }
        // Must come before the measurements: it rules out zero lengths, which the F0 formulas
        // divide by.
        if (!fits) {
            out.skipped.push_back(d.name + ": a period outside 1 .. 445 samples");
            continue;
        }
        SetVoicing(a, speech);
        SetVoicing(b, speech);

        // Derived from the position in the group, so a skipped diphone does not shift the numbers
        // of those after it.
        const int32_t number = LeftElement(static_cast<int32_t>(k));
        const int32_t quality = cluster ? kClusterQuality : 0;
        const int32_t f0 = MeanF0(a, b);
        w.units.push_back(UnitOf(a, speech, number, px->second, kNoLeftNeighbour, 2, static_cast<int16_t>(m)));
        w.units.push_back(UnitOf(b, speech, number + 1, py->second, kNoRightNeighbour, static_cast<int16_t>(n - m), 1));
        w.memElements.push_back(ElementOf(a, speech, number, true, quality, px->second, phones.noPhone, py->second, f0));
        w.memElements.push_back(ElementOf(b, speech, number + 1, false, quality, py->second, px->second, phones.noPhone, f0));
        for (const int32_t half : {OwnSamples(a), OwnSamples(b)}) {
            // Rounded to the nearest millisecond; the same value then goes into the upper and the
            // lower 16 bits.
            const int32_t ms = (half * 1000 + kKalSampleRate / 2) / kKalSampleRate;
            w.halfLengths.push_back(static_cast<int32_t>(static_cast<uint32_t>(ms) << 16 | static_cast<uint32_t>(ms)));
        }
        for (const lingwrite::UnitSpec* u : {&w.units[w.units.size() - 2], &w.units.back()}) {
            for (int16_t s : u->storedWords) hash = Fnv(hash, s);
        }
        out.samples += static_cast<int64_t>(b.starts.back());
        ++out.diphones;
        if (out.samples > kMaxStoredSamples) {
            error = "too much speech for one corpus signal file";
            return false;
        }
    }
    if (out.diphones == 0) {
        error = "no diphone could be made into corpus elements";
        return false;
    }

    // Context pairs (phone, left neighbour) of the left halves, each chaining its elements.
    std::map<std::pair<int16_t, int16_t>, std::vector<int32_t>> chains;
    // Each kept diphone added two elements, so the odd indices are the Y halves, which are the
    // left halves of their phones.
    for (std::size_t i = 1; i < w.memElements.size(); i += 2) {
        const KD::Element& e = w.memElements[i];
        chains[{e.d3, e.d4}].push_back(static_cast<int32_t>(i));
    }
    if (static_cast<int64_t>(w.memElements.size()) > kMaxChainLink) {
        error = "too many elements for the chain links";
        return false;
    }
    for (const auto& [pair, members] : chains) {
        for (std::size_t j = 0; j + 1 < members.size(); ++j) {
            // Links are index + 1, so 0 marks the end of a chain. Members 1, 5 and 9 give element
            // 1 the link 6 and element 5 the link 10, while element 9 keeps 0.
            w.memElements[static_cast<std::size_t>(members[j])].d1 |= static_cast<uint32_t>(members[j + 1] + 1);
        }
        lingwrite::PairSpec p;
        p.a = pair.first;
        p.b = pair.second;
        p.leftStart = members.front();
        p.rightStart = members.front();
        p.leftCount = static_cast<int16_t>(members.size());
        p.rightCount = static_cast<int16_t>(members.size());
        w.memPairs.push_back(p);
    }
    w.checkValue1 = static_cast<int32_t>(w.memElements.size());
    // Dropping the top bit keeps the check value from being negative.
    w.checkValue2 = static_cast<int32_t>(hash & 0x7FFFFFFFu);
    return true;
}

}  // namespace mirt::voicebuild
