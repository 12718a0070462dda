/*
 * Learns which letter strings stand for which phones and reads words with them. Train aligns each
 * word's letters with its phones through Aligner, counts the phones seen for every short letter
 * string, and SetCosts turns the counts into chunks_. Read then searches chunks_ for the cheapest
 * way to cover a word; Evaluate compares such readings with known pronunciations, and Chunks
 * exports the table. Phones are handled as ids into tokenNames_, so Train must run before the
 * reading methods have anything to work with.
 */
#include "tools/voicebuild/LetterToSound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>

namespace mirt::voicebuild {
namespace {

// Cost units per nat of -log P(phones | letters), and the cost of every chunk.
constexpr double kScale = 10.0;
// Paid once per chunk, so of readings with similar probabilities the one with fewer, longer chunks
// wins.
constexpr int32_t kChunkCost = 4;
// Candidates seen fewer times are dropped (except single letters).
constexpr int32_t kMinCount = 2;
constexpr int32_t kAlignIterations = 5;
// A quarter of the range, so that adding a cost to an unreached state cannot overflow.
constexpr int32_t kInf = std::numeric_limits<int32_t>::max() / 4;

// The phone of a token without its "-" and stress marks.
std::string_view Base(std::string_view token) {
    while (!token.empty() && (token.front() == '-' || token.front() == '\'' || token.front() == '"')) {
        token.remove_prefix(1);
    }
    return token;
}
bool Stressed(std::string_view token) { return token.find_first_of("'\"") != std::string_view::npos; }

// Holds the own-alphabet forms of the vowels in DictionaryPhones; the two must agree, or Split
// puts stress on the wrong phone.
bool IsVowel(std::string_view phone) {
    static const std::set<std::string, std::less<>> vowels = {"A:", "\u00E6", "V", "O:", "a_U", "@", "a_I", "E",
                                                              "\u025D", "e_I", "I", "i:", "@_U", "O_I", "U", "u:"};
    return vowels.count(phone) > 0;
}

// The base phones of tokens and, per phone, whether it is the stressed vowel of its syllable.
void Split(const std::vector<std::string>& tokens, std::vector<std::string>& phones, std::vector<bool>& stress) {
    phones.clear();
    stress.clear();
    // A mark on a consonant waits here for the next vowel. So -'l, @_U and l, '@_U both come out
    // as l, @_U with the stress on the second phone, and the two ways of marking can be compared.
    bool pending = false;
    for (const std::string& t : tokens) {
        if (Stressed(t)) pending = true;
        const std::string_view b = Base(t);
        phones.emplace_back(b);
        const bool vowel = IsVowel(b);
        stress.push_back(vowel && pending);
        if (vowel) pending = false;
    }
}

int32_t EditDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<int32_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int32_t>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        // One row serves for the whole table: diag saves the value of the previous row one column
        // to the left, which row[j - 1] no longer holds.
        int32_t diag = row[0];
        row[0] = static_cast<int32_t>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int32_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// A probability of 1 costs 4, the chunk cost alone; 0.5 costs 4 + 7 = 11, as -ln 0.5 * 10 is 6.9.
// p must be above zero.
int32_t CostOf(double p) {
    return kChunkCost + static_cast<int32_t>(std::lround(-std::log(p) * kScale));
}

// Letters a-z and the base phones of a word aligned by hard EM: letter i gives
// counts[i] (0 to 2) phones.
class Aligner {
public:
    // Each letter has a row of costs: code 0 for no phone, 1 to n_ for one phone, the rest for
    // ordered pairs. The starting costs 1, 0 and 2 make the first alignment prefer one phone per
    // letter.
    explicit Aligner(int32_t nPhones) : n_(nPhones), cost_(26 * Width(), 0.0) {
        for (int32_t l = 0; l < 26; ++l) {
            for (int32_t k = 0; k < Width(); ++k) cost_[Index(l, k)] = k == 0 ? 1.0 : (k <= n_ ? 0.0 : 2.0);
        }
    }
    // With 40 phones this is 1 + 40 + 1600 = 1641 codes for each letter.
    int32_t Width() const { return 1 + n_ + n_ * n_; }
    size_t Index(int32_t letter, int32_t k) const { return static_cast<size_t>(letter * Width() + k); }

    // FALSE when the word cannot be aligned.
    bool Align(const std::string& letters, const std::vector<int32_t>& phones, std::vector<int32_t>& counts) const {
        const size_t L = letters.size();
        const size_t P = phones.size();
        // A letter gives two phones at most, so a longer pronunciation cannot fit.
        if (P > 2 * L) return false;
        std::vector<double> d((L + 1) * (P + 1), 1e30);
        std::vector<int8_t> back((L + 1) * (P + 1), -1);
        auto at = [P](size_t i, size_t j) { return i * (P + 1) + j; };
        // d[i, j] is the lowest cost of giving the first j phones to the first i letters, and back
        // holds how many of them letter i took.
        d[at(0, 0)] = 0;
        for (size_t i = 1; i <= L; ++i) {
            // Letters must be a to z, as this value selects the row of the cost table.
            const int32_t l = letters[i - 1] - 'a';
            for (size_t j = 0; j <= P; ++j) {
                for (int32_t m = 0; m <= 2 && static_cast<size_t>(m) <= j; ++m) {
                    const double prev = d[at(i - 1, j - static_cast<size_t>(m))];
                    if (prev >= 1e29) continue;
                    int32_t k = 0;
                    if (m == 1) k = 1 + phones[j - 1];
                    if (m == 2) k = 1 + n_ + phones[j - 2] * n_ + phones[j - 1];
                    const double c = prev + cost_[Index(l, k)];
                    if (c < d[at(i, j)]) {
                        d[at(i, j)] = c;
                        back[at(i, j)] = static_cast<int8_t>(m);
                    }
                }
            }
        }
        if (d[at(L, P)] >= 1e29) return false;
        counts.assign(L, 0);
        // Walks from the end of both strings to their start; each letter's count tells where the
        // phones of the letter before it end.
        for (size_t i = L, j = P; i > 0; --i) {
            counts[i - 1] = back[at(i, j)];
            j -= static_cast<size_t>(counts[i - 1]);
        }
        return true;
    }

    // New costs from the counts of the alignments (with a little smoothing).
    void Reestimate(const std::vector<double>& counts) {
        for (int32_t l = 0; l < 26; ++l) {
            double total = 0;
            // The 0.01 keeps the cost of an unseen pairing finite, so a word that needs one can
            // still be aligned. It is part of the total too, so a letter with no counts gets equal
            // costs and no division by zero.
            for (int32_t k = 0; k < Width(); ++k) total += counts[Index(l, k)] + 0.01;
            for (int32_t k = 0; k < Width(); ++k) cost_[Index(l, k)] = -std::log((counts[Index(l, k)] + 0.01) / total);
        }
    }
    // Must number the pairings just as Align does, since Train counts with these codes and Align
    // looks the costs up. Here j is the first phone taken; in Align it is the end of the phones
    // taken.
    int32_t Code(const std::vector<int32_t>& phones, size_t j, int32_t m) const {
        if (m == 0) return 0;
        if (m == 1) return 1 + phones[j];
        return 1 + n_ + phones[j] * n_ + phones[j + 1];
    }

private:
    int32_t n_;
    std::vector<double> cost_;
};

// A word with its padded letters ("#word#") and, per padded letter, its first token and end token.
struct AlignedWord {
    std::string padded;
    std::vector<int32_t> tokens;
    std::vector<int32_t> from;
    std::vector<int32_t> to;
};

// Packs each token id into one byte, so the training tokens may have at most 256 different
// spellings. SetCosts unpacks the bytes as unsigned.
std::string Key(const std::vector<int32_t>& ids, size_t from, size_t to) {
    std::string key;
    for (size_t i = from; i < to; ++i) key.push_back(static_cast<char>(ids[i]));
    return key;
}

}  // namespace

int32_t LetterToSound::TokenId(const std::string& token) {
    const auto it = tokenIds_.find(token);
    if (it != tokenIds_.end()) return it->second;
    const auto id = static_cast<int32_t>(tokenNames_.size());
    tokenNames_.push_back(token);
    tokenIds_.emplace(token, id);
    return id;
}

std::vector<int32_t> LetterToSound::Restressed(const std::vector<int32_t>& phones, bool primary) {
    std::vector<int32_t> out;
    bool first = true;
    for (int32_t p : phones) {
        const std::string& name = tokenNames_[static_cast<size_t>(p)];
        if (!Stressed(name)) {
            out.push_back(p);
            continue;
        }
        // The new name is complete before TokenId runs. That order matters because TokenId may
        // grow tokenNames_ and leave the reference name dangling.
        out.push_back(TokenId((primary && first ? "'" : kSecondaryStress) + std::string(Base(name))));
        first = false;
    }
    return out;
}

void LetterToSound::SetCosts(const std::unordered_map<std::string, std::unordered_map<std::string, int32_t>>& counts,
                             int32_t minCount) {
    chunks_.clear();
    auto base = [this](const std::string& phones) {
        std::string b;
        // The space after each phone keeps sequences apart that would be equal when simply joined.
        for (char c : phones) b += std::string(Base(tokenNames_[static_cast<uint8_t>(c)])) + ' ';
        return b;
    };
    auto stressed = [this](const std::string& phones) {
        return std::any_of(phones.begin(), phones.end(),
                           [this](char c) { return Stressed(tokenNames_[static_cast<uint8_t>(c)]); });
    };
    auto ids = [](const std::string& phones) {
        std::vector<int32_t> v;
        for (char c : phones) v.push_back(static_cast<uint8_t>(c));
        return v;
    };
    // The extra cost of the primary stress of phones seen n times among sameBase with its phones.
    auto primaryCost = [](int32_t n, int64_t sameBase) {
        const double p = static_cast<double>(n) / static_cast<double>(std::max<int64_t>(1, sameBase));
        // The cap of kNoPrimaryCost - 1 keeps taking the primary stress cheaper than going without
        // it on the same chunk. Seen 3 times among 9, the stress costs 11, as -ln(1/3) * 10 is
        // 10.99.
        return std::min<int32_t>(kNoPrimaryCost - 1, static_cast<int32_t>(std::lround(-std::log(p) * kScale)));
    };
    for (const auto& [letters, alts] : counts) {
        // Counts every alternative, including those dropped below, so rare phones still make the
        // kept ones less certain.
        int64_t total = 0;
        for (const auto& a : alts) total += a.second;
        // Single letters are kept whatever their counts, so every letter can be read.
        const bool single = letters.size() == 1 || (letters.size() == 2 && letters.find('#') != std::string::npos);
        // A reading takes the cheapest phones of a chunk; the others would never be used.
        const std::string* best = nullptr;
        int32_t bestCost = 0;
        for (const auto& [phones, n] : alts) {
            if (n < minCount && !single) continue;
            const int32_t cost = CostOf(static_cast<double>(n) / static_cast<double>(total));
            // The map has no fixed order, so equal costs are settled by token ids to give the same
            // chunks on each run.
            if (best == nullptr || cost < bestCost || (cost == bestCost && ids(phones) < ids(*best))) {
                best = &phones;
                bestCost = cost;
            }
        }
        // A longer string whose alternatives were all too rare gets no chunk; Read covers its
        // letters with shorter ones.
        if (best == nullptr) continue;
        const std::string bestBase = base(*best);
        int64_t sameBase = 0;
        const std::string* stressedAlt = nullptr;  // the likeliest stressed phones like best's
        // minCount is not applied here, so even a stressed form seen once can supply the primary
        // chunk.
        for (const auto& [phones, n] : alts) {
            if (base(phones) != bestBase) continue;
            sameBase += n;
            if (!stressed(phones)) continue;
            if (stressedAlt == nullptr || n > alts.at(*stressedAlt) ||
                (n == alts.at(*stressedAlt) && ids(phones) < ids(*stressedAlt))) {
                stressedAlt = &phones;
            }
        }
        Entry e;
        e.secondary = stressed(*best);
        e.plain = {Restressed(ids(*best), false), bestCost};
        const std::string* primary = e.secondary ? best : stressedAlt;
        if (primary != nullptr) {
            e.hasPrimary = true;
            // Example: of 12 sightings, 6 are unstressed, 3 are the same phones stressed and 3 are
            // other phones. Plain costs 11 for 6/12, and primary costs 11 + 11 = 22, the second
            // part for 3/9.
            e.primary = {Restressed(ids(*primary), true), bestCost + primaryCost(alts.at(*primary), sameBase)};
        }
        chunks_.emplace(letters, std::move(e));
    }
}

void LetterToSound::Train(const std::vector<LtsWord>& words) {
    // Base phone ids for the alignment, token ids for the chunks.
    std::unordered_map<std::string, int32_t> baseIds;
    std::vector<std::vector<int32_t>> base(words.size());
    std::vector<std::vector<int32_t>> toks(words.size());
    for (size_t w = 0; w < words.size(); ++w) {
        for (const std::string& t : words[w].tokens) {
            const std::string b(Base(t));
            // emplace leaves a known phone's id alone; a new phone gets the current size of the
            // map, so ids run from 0 without gaps and can index the cost table.
            const auto it = baseIds.emplace(b, static_cast<int32_t>(baseIds.size())).first;
            base[w].push_back(it->second);
            toks[w].push_back(TokenId(t));
        }
    }
    Aligner aligner(static_cast<int32_t>(baseIds.size()));
    std::vector<std::vector<int32_t>> counts(words.size());
    std::vector<bool> ok(words.size(), false);
    // Each round aligns every word with the current costs and then derives new costs from the
    // result. The alignments of the last round are the ones used below.
    for (int32_t iter = 0; iter < kAlignIterations; ++iter) {
        std::vector<double> table(static_cast<size_t>(26 * aligner.Width()), 0.0);
        for (size_t w = 0; w < words.size(); ++w) {
            ok[w] = aligner.Align(words[w].letters, base[w], counts[w]);
            if (!ok[w]) continue;
            size_t j = 0;
            for (size_t i = 0; i < counts[w].size(); ++i) {
                table[aligner.Index(words[w].letters[i] - 'a', aligner.Code(base[w], j, counts[w][i]))] += 1;
                j += static_cast<size_t>(counts[w][i]);
            }
        }
        aligner.Reestimate(table);
    }

    std::vector<AlignedWord> aligned;
    for (size_t w = 0; w < words.size(); ++w) {
        if (!ok[w]) continue;
        AlignedWord a;
        a.padded = "#" + words[w].letters + "#";
        a.tokens = toks[w];
        a.from.push_back(0);
        a.to.push_back(0);
        int32_t j = 0;
        for (int32_t c : counts[w]) {
            a.from.push_back(j);
            j += c;
            a.to.push_back(j);
        }
        a.from.push_back(j);
        a.to.push_back(j);
        aligned.push_back(std::move(a));
    }

    // Candidates: every letter string of the aligned words with the phones aligned to it.
    std::unordered_map<std::string, std::unordered_map<std::string, int32_t>> cand;
    for (const AlignedWord& a : aligned) {
        const size_t n = a.padded.size();
        for (size_t i = 0; i < n; ++i) {
            for (size_t len = 1; len <= static_cast<size_t>(kMaxChunk) && i + len <= n; ++len) {
                // A lone "#" is no candidate, so word boundaries are read only together with
                // letters.
                if (len == 1 && a.padded[i] == '#') continue;
                const std::string letters = a.padded.substr(i, len);
                // The span runs from the first phone of the first letter to the end of the last
                // letter's phones. In the "box" example, "ox" gets tokens 1 to 3.
                ++cand[letters][Key(a.tokens, static_cast<size_t>(a.from[i]), static_cast<size_t>(a.to[i + len - 1]))];
            }
        }
    }
    SetCosts(cand, kMinCount);
}

bool LetterToSound::Read(const std::string& letters, std::vector<std::string>& tokens) const {
    // The cheapest reading up to each position without (0) and with (1) the primary stress.
    const std::string padded = "#" + letters + "#";
    const size_t n = padded.size();
    struct Back {
        size_t from = 0;
        int32_t stress = 0;
        const Alt* alt = nullptr;
    };
    // The second index tells whether the primary stress has been given. Both states are kept at
    // each position because the cheaper one so far may lose once the stress is settled.
    std::vector<std::array<int32_t, 2>> d(n + 1, {kInf, kInf});
    std::vector<std::array<Back, 2>> back(n + 1);
    auto reach = [&](size_t to, int32_t stress, int32_t cost, Back b) {
        if (cost < d[to][static_cast<size_t>(stress)]) {
            d[to][static_cast<size_t>(stress)] = cost;
            back[to][static_cast<size_t>(stress)] = b;
        }
    };
    d[0][0] = 0;
    for (size_t i = 0; i < n; ++i) {
        for (int32_t h = 0; h < 2; ++h) {
            const int32_t at = d[i][static_cast<size_t>(h)];
            if (at >= kInf) continue;
            for (size_t len = 1; len <= static_cast<size_t>(kMaxChunk) && i + len <= n; ++len) {
                const auto it = chunks_.find(padded.substr(i, len));
                if (it == chunks_.end()) continue;
                const Entry& e = it->second;
                // A secondary chunk costs 1 more while the primary stress is still to come. Of two
                // otherwise equal candidates, stressing the first avoids that cost and wins.
                const int32_t first = e.secondary && h == 0 ? kSecondaryFirstCost : 0;
                reach(i + len, h, at + e.plain.cost + first, {i, h, &e.plain});
                // Taken only from state 0, so no reading gets two primary stresses.
                if (e.hasPrimary && h == 0) reach(i + len, 1, at + e.primary.cost, {i, h, &e.primary});
            }
        }
    }
    tokens.clear();
    // A reading with primary stress wins unless it costs over 100 more than one without. If
    // neither state was reached, the next line returns with tokens empty.
    int32_t h = d[n][1] <= d[n][0] + kNoPrimaryCost ? 1 : 0;
    if (d[n][static_cast<size_t>(h)] >= kInf) return false;
    std::vector<const Alt*> path;
    for (size_t i = n; i > 0;) {
        const Back& b = back[i][static_cast<size_t>(h)];
        path.push_back(b.alt);
        i = b.from;
        // stress is the state before the chunk, which is the one to look up at the position it
        // started from.
        h = b.stress;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        for (int32_t p : (*it)->phones) tokens.push_back(tokenNames_[static_cast<size_t>(p)]);
    }
    return true;
}

LtsReport LetterToSound::Evaluate(const std::vector<LtsWord>& words) const {
    LtsReport r;
    int64_t right = 0, rightNoStress = 0, errors = 0, refPhones = 0;
    std::vector<std::string> got, refP, gotP;
    std::vector<bool> refS, gotS;
    for (const LtsWord& w : words) {
        // The result needs no check: when no reading exists got is empty, so every reference phone
        // counts as an error.
        Read(w.letters, got);
        Split(w.tokens, refP, refS);
        Split(got, gotP, gotS);
        errors += EditDistance(refP, gotP);
        refPhones += static_cast<int64_t>(refP.size());
        if (refP == gotP) {
            ++rightNoStress;
            // Split treats secondary marks like primary ones, so this compares which vowels are
            // stressed, not how strongly.
            if (refS == gotS) ++right;
        }
    }
    r.heldOutWords = static_cast<int32_t>(words.size());
    // At least 1, so an empty word list gives rates of 0 and no division by zero.
    const double n = std::max<double>(1, static_cast<double>(words.size()));
    r.wordAccuracy = static_cast<double>(right) / n;
    r.wordAccuracyNoStress = static_cast<double>(rightNoStress) / n;
    r.phoneErrorRate = static_cast<double>(errors) / std::max<double>(1, static_cast<double>(refPhones));
    // Counts as Chunks lists them: an entry with a primary form gives two chunks.
    for (const auto& c : chunks_) r.chunkCount += c.second.hasPrimary ? 2 : 1;
    return r;
}

std::vector<Chunk> LetterToSound::Chunks() const {
    std::vector<Chunk> out;
    auto text = [this](const Alt& a) {
        std::string phones;
        for (int32_t p : a.phones) phones += tokenNames_[static_cast<size_t>(p)];
        return phones;
    };
    for (const auto& [letters, e] : chunks_) {
        out.push_back({letters, text(e.plain), e.plain.cost, e.secondary ? ChunkStress::secondary : ChunkStress::none});
        if (e.hasPrimary) out.push_back({letters, text(e.primary), e.primary.cost, ChunkStress::primary});
    }
    // chunks_ has no fixed order, so sorting makes the output repeatable. Plain and primary forms
    // of the same letters differ in their marks, so no two chunks compare equal.
    std::sort(out.begin(), out.end(), [](const Chunk& a, const Chunk& b) {
        return a.letters != b.letters ? a.letters < b.letters : a.phones < b.phones;
    });
    return out;
}

}  // namespace mirt::voicebuild
