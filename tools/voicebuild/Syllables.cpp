#include "tools/voicebuild/Syllables.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <tuple>

#include "tests/support/FixtureEnglish.h"

namespace mirt::voicebuild {
namespace {

using testsupport::FstArc;
using Cluster = std::vector<int16_t>;  // consonant symbols

bool IsDictionaryVowel(const std::string& cmu) {
    return cmu.size() == 2 && std::string_view("aeiou").find(cmu[0]) != std::string_view::npos;
}

// States of the transducer besides state 1 (the start, also reached at the end):
// marked   - the word has a syllable boundary: copied as it stands (seen: one was read);
// before   - before the first vowel of a word without boundaries;
// coda     - after a vowel: the longest suffix of the consonants read since that is the
//            beginning of an onset, and whether the last symbol was no phone;
// onset    - after the boundary put into a cluster: that suffix of the whole cluster, and the
//            consonants read since the boundary.
enum class Kind { marked, seen, before, coda, onset };
struct State {
    Kind kind;
    Cluster suffix;
    Cluster onset;
    bool afterMark = false;
    bool operator<(const State& o) const {
        return std::tie(kind, suffix, onset, afterMark) < std::tie(o.kind, o.suffix, o.onset, o.afterMark);
    }
};

class Builder {
public:
    Builder(const std::set<Onset>& onsets, const SyllablePhones& phones) : phones_(phones) {
        std::map<std::string, int16_t> byName;
        for (const auto& [sym, name] : phones.consonants) byName[name] = sym;
        for (const Onset& o : onsets) {
            Cluster c;
            bool known = true;
            for (const std::string& name : o) {
                const auto it = byName.find(name);
                known = known && it != byName.end();
                if (known) c.push_back(it->second);
            }
            if (!known) continue;
            onsets_.insert(c);
            for (std::size_t k = 0; k <= c.size(); ++k) prefixes_.insert(Cluster(c.begin(), c.begin() + k));
        }
        onsets_.insert(Cluster{});
        prefixes_.insert(Cluster{});
    }

    std::vector<FstArc> Arcs() {
        const int16_t marked = Id({Kind::marked, {}, {}, false});
        const int16_t before = Id({Kind::before, {}, {}, false});
        for (int16_t s = 1; s <= phones_.count; ++s) {
            if (s == phones_.start) {
                Add(1, s, s, marked);
                Add(1, s, 0, before);
            } else {
                Add(1, s, s, 1);  // after a protected foreign phone, which ends the word early
            }
        }
        while (!pending_.empty()) {
            const State st = pending_.front();
            pending_.pop_front();
            Expand(st, ids_.at(st));
        }
        return arcs_;
    }

private:
    bool IsVowel(int16_t s) const { return phones_.vowels.count(s) != 0; }
    bool IsConsonant(int16_t s) const { return phones_.consonants.count(s) != 0; }
    bool IsSpecial(int16_t s) const { return s == phones_.start || s == phones_.end || s == phones_.boundary; }

    int16_t Id(const State& s) {
        const auto [it, made] = ids_.emplace(s, static_cast<int16_t>(ids_.size() + 2));
        if (made) pending_.push_back(s);
        return it->second;
    }
    void Add(int16_t from, int16_t in, int16_t out, int16_t to) { arcs_.push_back({from, in, out, to}); }

    // The longest suffix of c that begins an onset.
    Cluster Suffix(Cluster c) const {
        while (prefixes_.count(c) == 0) c.erase(c.begin());
        return c;
    }
    // The consonants since the boundary are an onset, and no longer suffix of the cluster is.
    bool Maximal(const State& s) const {
        if (onsets_.count(s.onset) == 0) return false;
        for (std::size_t k = 0; k < s.suffix.size() - s.onset.size(); ++k) {
            if (onsets_.count(Cluster(s.suffix.begin() + static_cast<std::ptrdiff_t>(k), s.suffix.end())) != 0) {
                return false;
            }
        }
        return true;
    }

    void Expand(const State& st, int16_t id) {
        const State firstCoda{Kind::coda, {}, {}, false};
        for (int16_t s = 1; s <= phones_.count; ++s) {
            switch (st.kind) {
                case Kind::marked:
                case Kind::seen:
                    if (s == phones_.end) {
                        if (st.kind == Kind::seen) Add(id, s, s, 1);
                    } else if (s != phones_.start) {
                        Add(id, s, s, s == phones_.boundary ? Id({Kind::seen, {}, {}, false}) : id);
                    }
                    break;
                case Kind::before:
                    if (s == phones_.end) Add(id, s, s, 1);
                    if (IsSpecial(s)) break;
                    Add(id, s, s, IsVowel(s) ? Id(firstCoda) : id);
                    break;
                case Kind::coda:
                    if (s == phones_.end) Add(id, s, s, 1);
                    if (IsSpecial(s) || IsVowel(s)) break;  // a vowel needs the boundary first
                    if (IsConsonant(s)) {
                        Cluster c = st.suffix;
                        c.push_back(s);
                        Add(id, s, s, Id({Kind::coda, Suffix(c), {}, false}));
                    } else {
                        Add(id, s, s, Id({Kind::coda, st.suffix, {}, true}));
                    }
                    break;
                case Kind::onset:
                    if (IsSpecial(s)) break;
                    if (IsVowel(s)) {
                        if (Maximal(st)) Add(id, s, s, Id(firstCoda));
                    } else if (IsConsonant(s)) {
                        Cluster onset = st.onset;
                        onset.push_back(s);
                        if (prefixes_.count(onset) == 0) break;
                        Cluster c = st.suffix;
                        c.push_back(s);
                        Add(id, s, s, Id({Kind::onset, Suffix(c), onset, false}));
                    } else {
                        Add(id, s, s, id);
                    }
                    break;
            }
        }
        if (st.kind == Kind::coda && !st.afterMark) Add(id, 0, phones_.boundary, Id({Kind::onset, st.suffix, {}, false}));
    }

    const SyllablePhones& phones_;
    std::set<Cluster> onsets_;
    std::set<Cluster> prefixes_;
    std::map<State, int16_t> ids_;
    std::deque<State> pending_;
    std::vector<FstArc> arcs_;
};

}  // namespace

std::set<Onset> DictionaryOnsets(const std::vector<DictWord>& dict, int32_t minCount) {
    std::map<Onset, int32_t> counts;
    for (const DictWord& w : dict) {
        for (const Pron& p : w.prons) {
            for (const Syllable& s : p.syllables) {
                Onset o;
                for (const std::string& phone : s.phones) {
                    if (IsDictionaryVowel(phone)) break;
                    o.push_back(OwnPhone(phone));
                }
                ++counts[o];
            }
        }
    }
    std::set<Onset> onsets = {Onset{}};
    for (const auto& [o, n] : counts) {
        if (n >= minCount) onsets.insert(o);
    }
    return onsets;
}

std::vector<FstArc> SyllableArcs(const std::set<Onset>& onsets, const SyllablePhones& phones) {
    return Builder(onsets, phones).Arcs();
}

SyllablePhones VoiceSyllablePhones() {
    SyllablePhones p;
    const auto& slots = testsupport::EnglishImplIds().slots;
    p.count = static_cast<int16_t>(testsupport::EnglishPhoneNames().size());
    p.start = slots[3];
    p.end = slots[4];
    p.boundary = slots[5];
    for (const auto& [cmu, own] : DictionaryPhones()) {
        const int16_t sym = testsupport::EnglishPhoneSym(own);
        if (IsDictionaryVowel(cmu)) {
            p.vowels.insert(sym);
        } else {
            p.consonants[sym] = own;
        }
    }
    return p;
}

}  // namespace mirt::voicebuild
