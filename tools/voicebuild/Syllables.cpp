#include "tools/voicebuild/Syllables.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <tuple>

#include "tools/voicebuild/english/EnglishPhoneSet.h"

namespace mirt::voicebuild {
namespace {

using lingwrite::FstArc;
using Cluster = std::vector<int16_t>;  // consonant symbols

bool IsDictionaryVowel(const std::string& cmu) {
    return cmu.size() == 2 && std::string_view("aeiou").find(cmu[0]) != std::string_view::npos;
}

// States of the transducer besides state 1 (the start, also reached at the end):
// marked   - the word has a syllable boundary: copied as it stands (seen: one was read);
// start    - a word without boundaries has begun: its first syllable's stress mark is guessed;
// before   - before the first vowel of such a word;
// coda     - after a vowel: the longest suffix of the consonants read since that is the
//            beginning of an onset, and whether the last symbol was no phone;
// boundary - a boundary was put into a cluster: the syllable's stress mark is guessed;
// onset    - after the boundary: that suffix of the whole cluster, and the consonants read since.
// A syllable's stress mark is written at its start (after its boundary) and taken out where it
// stands before the vowel: before and onset states carry the mark guessed (0 none) and
// whether it was met.
enum class Kind { marked, seen, start, before, coda, boundary, onset };
struct State {
    Kind kind;
    Cluster suffix;
    Cluster onset;
    bool afterMark = false;
    int16_t stress = 0;
    bool met = false;
    bool operator<(const State& o) const {
        return std::tie(kind, suffix, onset, afterMark, stress, met) <
               std::tie(o.kind, o.suffix, o.onset, o.afterMark, o.stress, o.met);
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
        const int16_t marked = Id({Kind::marked, {}, {}});
        const int16_t start = Id({Kind::start, {}, {}});
        for (int16_t s = 1; s <= phones_.count; ++s) {
            if (s == phones_.start) {
                Add(1, s, s, marked);
                Add(1, s, 0, start);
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
    bool IsStress(int16_t s) const { return s == phones_.primary || s == phones_.secondary; }
    // The stress mark of a syllable guessed from state from: none, primary or secondary.
    void GuessStress(int16_t from, State next) {
        for (int16_t mark : {int16_t{0}, phones_.primary, phones_.secondary}) {
            next.stress = mark;
            Add(from, 0, mark, Id(next));
        }
    }
    // Within a syllable's onset: its guessed mark is taken out once; any other mark ends the path.
    void Mark(int16_t from, const State& st, int16_t s) {
        if (s != st.stress || st.met) return;
        State next = st;
        next.met = true;
        Add(from, s, 0, Id(next));
    }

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
        const State firstCoda{Kind::coda, {}, {}};
        const bool marked = st.stress == 0 || st.met;  // the guessed mark was met
        switch (st.kind) {
            case Kind::start: return GuessStress(id, {Kind::before, {}, {}});
            case Kind::boundary: return GuessStress(id, {Kind::onset, st.suffix, {}});
            default: break;
        }
        for (int16_t s = 1; s <= phones_.count; ++s) {
            switch (st.kind) {
                case Kind::marked:
                case Kind::seen:
                    if (s == phones_.end) {
                        if (st.kind == Kind::seen) Add(id, s, s, 1);
                    } else if (s != phones_.start) {
                        Add(id, s, s, s == phones_.boundary ? Id({Kind::seen, {}, {}}) : id);
                    }
                    break;
                case Kind::before:
                    if (s == phones_.end && marked) Add(id, s, s, 1);
                    if (IsSpecial(s)) break;
                    if (IsStress(s)) {
                        Mark(id, st, s);
                    } else if (IsVowel(s)) {
                        if (marked) Add(id, s, s, Id(firstCoda));
                    } else {
                        Add(id, s, s, id);
                    }
                    break;
                case Kind::coda:
                    if (s == phones_.end) Add(id, s, s, 1);
                    if (IsSpecial(s) || IsVowel(s)) break;  // a vowel needs the boundary first
                    if (IsConsonant(s)) {
                        Cluster c = st.suffix;
                        c.push_back(s);
                        Add(id, s, s, Id({Kind::coda, Suffix(c), {}}));
                    } else {
                        Add(id, s, s, Id({Kind::coda, st.suffix, {}, true}));
                    }
                    break;
                case Kind::onset:
                    if (IsSpecial(s)) break;
                    if (IsStress(s)) {
                        Mark(id, st, s);
                    } else if (IsVowel(s)) {
                        if (marked && Maximal(st)) Add(id, s, s, Id(firstCoda));
                    } else if (IsConsonant(s)) {
                        State next = st;
                        next.onset.push_back(s);
                        if (prefixes_.count(next.onset) == 0) break;
                        Cluster c = st.suffix;
                        c.push_back(s);
                        next.suffix = Suffix(c);
                        Add(id, s, s, Id(next));
                    } else {
                        Add(id, s, s, id);
                    }
                    break;
                default: break;
            }
        }
        if (st.kind == Kind::coda && !st.afterMark) Add(id, 0, phones_.boundary, Id({Kind::boundary, st.suffix, {}}));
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
    const auto& slots = lingwrite::EnglishImplIds().slots;
    p.count = static_cast<int16_t>(lingwrite::EnglishPhoneNames().size());
    p.start = slots[3];
    p.end = slots[4];
    p.boundary = slots[5];
    p.primary = slots[6];
    p.secondary = slots[7];
    for (const auto& [cmu, own] : DictionaryPhones()) {
        const int16_t sym = lingwrite::EnglishPhoneSym(own);
        if (IsDictionaryVowel(cmu)) {
            p.vowels.insert(sym);
        } else {
            p.consonants[sym] = own;
        }
    }
    return p;
}

}  // namespace mirt::voicebuild
