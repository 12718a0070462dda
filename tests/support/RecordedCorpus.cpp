/*
 * Makes synthetic recordings whose signal, energies and period lengths are computed from the
 * element number, and turns them into a corpus the engine can open. Record appends elements; Find,
 * Signal and Unpacked read them back; Fill rebuilds a CorpusWriter's lists from them.
 * RecordedCorpusRec runs Fill, writes the signal file when the records are file-held, then creates
 * and opens the corpus. Recordings have to be added before Fill runs, because the writer gets what
 * elements holds at that moment.
 */
#include "tests/support/RecordedCorpus.h"

#include <algorithm>
#include <map>
#include <utility>

namespace mirt::testsupport {

namespace KD = MIRTKnowlDef;
namespace FL = MIRTFastLib;

// Two recordings of three phones get the numbers 0 to 2 and 4 to 6, and the calls return 0 and 4.
// An empty phones adds no element but still uses up a number.
int32_t RecordedCorpus::Record(const std::vector<int16_t>& phones, const std::vector<FL::FeatWord>& contexts) {
    const int32_t start = nextNumber_;
    const std::size_t n = phones.size();
    for (std::size_t i = 0; i < n; ++i) {
        Element e{};
        e.number = nextNumber_++;
        e.phone = phones[i];
        e.phL = i > 0 ? phones[i - 1] : noPhone_;
        e.phR = i + 1 < n ? phones[i + 1] : noPhone_;
        e.context = i < contexts.size() ? contexts[i] : 0;
        e.f0 = f0;
        e.rms = static_cast<uint8_t>(20 + (e.number % 5));
        e.flag = 1;
        e.left = static_cast<int16_t>(periodsPerHalf);
        e.right = static_cast<int16_t>(periodsPerHalf);
        // One period fewer than left and right together: with periodsPerHalf 3 the parts count 3
        // and 3, and 5 periods are stored.
        const int32_t count = 2 * periodsPerHalf - 1;
        for (int32_t k = 0; k < count; ++k) {
            // With the defaults element 3 gets 103, 104, 100, 101, 102; five steps cover every
            // remainder, so each element sums to 510 samples.
            const int16_t length = static_cast<int16_t>(periodLength + (e.number + k) % 5);
            e.periods.push_back(length);
            // Without a signal the periods are still stored, so Unpacked keeps its lengths, while
            // Fill makes no unit for the element.
            for (int32_t s = 0; withSignal && s < length; ++s) {
                e.samples.push_back(static_cast<int16_t>((s * 37 + e.number * 101 + k * 53) % 2000 - 1000));
            }
        }
        e.first = i == 0;
        e.last = i + 1 == n;
        elements.push_back(std::move(e));
    }
    ++nextNumber_;  // recordings are not consecutive
    return start;
}

// Searches by number because the gaps make index and number differ: after a first recording of
// three phones, number 4 lies at index 3.
const RecordedCorpus::Element* RecordedCorpus::Find(int32_t n) const {
    for (const Element& e : elements) {
        if (e.number == n) return &e;
    }
    return nullptr;
}

std::vector<int16_t> RecordedCorpus::Signal(int32_t first, int32_t last) const {
    std::vector<int16_t> out;
    for (int32_t n = first; n <= last; ++n) {
        // Unused numbers add nothing, so a range across two recordings joins their signals.
        if (const Element* e = Find(n)) out.insert(out.end(), e->samples.begin(), e->samples.end());
    }
    return out;
}

FL::Ele RecordedCorpus::Unpacked(int32_t n) const {
    FL::Ele u{};
    const Element* e = Find(n);
    if (e == nullptr) return u;
    const Element* prev = e->first ? nullptr : Find(n - 1);
    const Element* next = e->last ? nullptr : Find(n + 1);
    // Period values are signed, so their magnitudes are summed; the total has to fit in 16 bits.
    auto length = [](const Element& x) {
        int32_t sum = 0;
        for (int16_t p : x.periods) sum += p < 0 ? -p : p;
        return static_cast<uint16_t>(sum);
    };
    u.corpus = 0;
    u.number = n;
    u.context = e->context;
    u.phone = e->phone;
    u.phL = e->phL;
    u.phR = e->phR;
    u.length = length(*e);
    u.f0Mid = u.f0End = e->f0;
    u.rmsMid = u.rmsEnd = e->rms;
    // The beginning takes over the predecessor's values; the first element of a recording starts
    // with its own.
    u.f0Beg = prev != nullptr ? prev->f0 : e->f0;
    u.rmsBeg = prev != nullptr ? prev->rms : e->rms;
    // An element without F0 gets 0 here even when its predecessor has one.
    u.pf0Beg = e->f0 != 0 ? u.f0Beg : 0;
    u.pf0Mid = u.pf0End = e->f0;
    u.eleFlag = e->flag;
    u.leftConsec = prev != nullptr;
    u.rightConsec = next != nullptr;
    u.leftFlag = prev != nullptr ? prev->flag : 0;
    u.rightFlag = next != nullptr ? next->flag : 0;
    u.lLen = prev != nullptr ? length(*prev) : 0;
    u.rLen = next != nullptr ? length(*next) : 0;
    return u;
}

void RecordedCorpus::Fill(CorpusWriter& w, bool inMemory) const {
    w.elementsInMemory = inMemory;
    w.units.clear();
    w.memElements.clear();
    w.memPairs.clear();
    w.fileElements.clear();
    w.filePairs.clear();
    for (const Element& e : elements) {
        if (e.samples.empty()) continue;
        UnitSpec u;
        u.number = e.number;
        u.phone = e.phone;
        u.left = e.left;
        u.right = e.right;
        u.periods = e.periods;
        u.storedWords = e.samples;
        w.units.push_back(u);
    }
    // Left runs: elements of phone a after phone b, keyed (a, b); right runs: elements of phone b
    // before phone a, keyed (a, b) too. Both in element order.
    std::map<std::pair<int16_t, int16_t>, std::vector<std::size_t>> leftRuns;
    std::map<std::pair<int16_t, int16_t>, std::vector<std::size_t>> rightRuns;
    std::vector<std::pair<int16_t, int16_t>> order;  // pairs in order of first appearance
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        const std::pair<int16_t, int16_t> l{e.phone, e.phL};
        const std::pair<int16_t, int16_t> r{e.phR, e.phone};
        // Phones a b c with neighbour N give the pairs (a, N), (b, a), (c, b) and (N, c). Element
        // a enters the left run of (a, N) and the right run of (b, a).
        for (const auto& key : {l, r}) {
            if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
        }
        leftRuns[l].push_back(i);
        // The last phone of a recording has no successor to find it by in the in-memory chains,
        // so the file runs leave it out as well.
        if (!e.last) rightRuns[r].push_back(i);
    }
    if (inMemory) {
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const Element& e = elements[i];
            const FL::Ele u = Unpacked(e.number);
            KD::Element m{};
            m.d0 = e.number;
            // The low 21 bits stay zero here; the chain loop below ORs the link into them, so
            // index + 1 has to stay below 2097152.
            m.d1 = (e.f0 != 0 ? (7u << 23) : 0u) | (2u << 21) | (uint32_t{e.flag} << 26);
            m.d2 = e.context;
            m.d3 = e.phone;
            m.d4 = e.phL;
            m.d5 = e.phR;
            m.d6 = static_cast<int16_t>(u.length);
            m.d7 = m.d8 = e.f0;
            m.d9 = m.d10 = e.rms;
            w.memElements.push_back(m);
        }
        for (const auto& key : order) {
            const auto it = leftRuns.find(key);
            // A pair known just from the right side of a last phone, such as (N, c), has no left
            // run and gets no entry here.
            if (it == leftRuns.end()) continue;
            const std::vector<std::size_t>& chain = it->second;
            for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
                // The link is the next element's index plus 1, so that 0 ends the chain: for the
                // chain 1, 5 record 1 gets 6 and record 5 keeps 0. leftStart below is the plain
                // index.
                w.memElements[chain[k]].d1 |= static_cast<uint32_t>(chain[k + 1] + 1);
            }
            PairSpec p;
            p.a = key.first;
            p.b = key.second;
            p.leftStart = static_cast<int32_t>(chain.front());
            p.leftCount = static_cast<int16_t>(chain.size());
            w.memPairs.push_back(p);
        }
        return;
    }
    // File records: element n at record n (unused numbers hold empty records), then the runs.
    const int32_t count = elements.empty() ? 0 : elements.back().number + 1;
    for (int32_t n = 0; n < count; ++n) {
        FL::Ele u = Unpacked(n);
        // Keeps record n at index n across the gaps; phone -1 marks the empty record.
        if (Find(n) == nullptr) {
            u.number = n;
            u.phone = -1;
        }
        w.fileElements.push_back(FileElement(u));
    }
    for (const auto& key : order) {
        PairSpec p;
        p.a = key.first;
        p.b = key.second;
        for (int32_t side = 0; side < 2; ++side) {
            const auto& runs = side == 0 ? leftRuns : rightRuns;
            const auto it = runs.find(key);
            if (it == runs.end()) continue;
            // Runs are contiguous copies behind the numbered records. For a single recording a b c
            // those take 0 to 2, the left run of (a, N) starts at 3, and (b, a) has its left run
            // at 4 and its right run at 5.
            const auto start = static_cast<int32_t>(w.fileElements.size());
            for (std::size_t i : it->second) w.fileElements.push_back(FileElement(Unpacked(elements[i].number)));
            (side == 0 ? p.leftStart : p.rightStart) = start;
            (side == 0 ? p.leftCount : p.rightCount) = static_cast<int16_t>(it->second.size());
        }
        w.filePairs.push_back(p);
    }
}

RecordedCorpusRec::RecordedCorpusRec(InstanceContext* c, const RecordedCorpus& recorded, bool inMemory,
                                     int32_t corpusNr, const std::string& dir, const MIRTSymTab::SymTable* phones)
    : ctx(c) {
    recorded.Fill(writer, inMemory);
    // The name is joined without a separator, so dir has to end in one.
    const std::string path = dir + "recorded" + std::to_string(corpusNr) + ".sig";
    m2_defs::RunExport(ctx, "RecordedCorpusRec", [&](InstanceContext* i) {
        // When the file cannot be written, descr and corpus stay null and ok stays false.
        if (!inMemory && !writer.WriteSignalFile(i, path)) return;
        descr = &writer.Description(i, inMemory);
        MIRTCorp::NewCorpus(i, corpusNr, descr, inMemory ? "" : path, ModFiles::NameOrigin::Engine, {0, 0, 0}, "",
                            phones, corpus);
        MIRTCorp::OpenCorpus(i, corpus, false, ok);
    });
}

// Members are destroyed after this body, so the writer that owns the description still exists
// while the corpus is disposed of.
RecordedCorpusRec::~RecordedCorpusRec() {
    m2_defs::RunExport(ctx, "~RecordedCorpusRec", [&](InstanceContext* i) { MIRTCorp::DisposeCorpus(i, corpus); });
}

}  // namespace mirt::testsupport
