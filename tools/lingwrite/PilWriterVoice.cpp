/*
 * Turns plain specs of voice and corpus data into the sequential stream of a PilWriter. The
 * writers open numbered objects with New and then emit the fields one after another, so the order
 * of the calls is itself the format and must not be rearranged. Optional and repeated parts are
 * marked in the stream by a flag, a count, NIL or an end value, and which of these applies differs
 * from part to part. Small helpers shared by the writers cover arrays, fixed slots, symbol
 * sequences and embedded objects.
 */
#include "tools/lingwrite/PilWriterVoice.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace mirt::lingwrite {
namespace {

namespace KD = MIRTKnowlDef;

// Always writes an array, with length 0 for no values; callers that need NIL or nothing at all for
// an empty sequence test for that first.
void Int16Array(PilWriter& w, const Syms& values) {
    w.NewArray(3, static_cast<int32_t>(values.size()));
    for (int16_t v : values) w.OffsetInt16(v);
}

// The items as an array of type; none: NIL.
template <class T, class F>
void Array(PilWriter& w, int32_t type, const std::vector<T>& items, F fill) {
    if (items.empty()) {
        w.Nil();
        return;
    }
    w.NewArray(type, static_cast<int32_t>(items.size()));
    for (const T& item : items) fill(item);
}

// Uses continuation flags instead of a count: one flag says whether the list has items, and one
// after each item says whether another follows. Two items A and B without sequence or sublist give
// 1, A, 0, 0, 1, B, 0, 0, 0, where the two values after each text are its sequence flag and its
// empty sublist. The recursion ends at an empty list, which is a single 0.
void WritePASymList(PilWriter& w, const std::vector<PASym>& list) {
    w.Int(list.empty() ? 0 : 1);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const PASym& s = list[i];
        w.New(79);
        w.String(s.text);
        w.Int(s.hasSeq ? 1 : 0);
        if (s.hasSeq) WriteSymSeq(w, s.seq);
        WritePASymList(w, s.sub);
        w.Int(i + 1 < list.size() ? 1 : 0);
    }
}

// The kind decides which fields follow: 0 and 1 take a, b and set, 2 takes a alone, and any other
// kind is written as just its number. A missing item is a single 0, with no object.
void WritePAItem(PilWriter& w, bool has, const PAItem& item) {
    w.Int(has ? 1 : 0);
    if (!has) return;
    w.New(84);
    w.Int(item.kind);
    if (item.kind == 0 || item.kind == 1) {
        w.Int(item.a);
        w.Int(item.b);
        w.Set(item.set);
    } else if (item.kind == 2) {
        w.Int(item.a);
    }
}

void WriteEmbedded(PilWriter& w, const Embedded& write) {
    if (write) {
        write(w);
    } else {
        w.Nil();
    }
}

// count slots: the items written by fill, then NIL.
template <class T, class F>
void Slots(PilWriter& w, std::size_t count, const std::vector<T>& items, F fill) {
    // The loop runs over the slots and not the items, so the number of slots written does not
    // depend on maps; items past count are not written.
    for (std::size_t k = 0; k < count; ++k) {
        if (k < items.size()) {
            fill(items[k]);
        } else {
            w.Nil();
        }
    }
}

}  // namespace

void WriteSymSeq(PilWriter& w, const Syms& seq) {
    if (seq.empty()) {
        w.Nil();
    } else {
        Int16Array(w, seq);
    }
}

void WritePAInpMaps(PilWriter& w, const std::vector<PAInpMapSpec>& maps) {
    w.New(76);
    Slots(w, KD::kPAInpMaps, maps, [&](const PAInpMapSpec& m) {
        w.New(77);
        w.New(78);
        w.String(m.alphabet);
        // The number of chains is fixed by the array type, so no count is written; an empty chain
        // still takes its place as a 0.
        for (const auto& chain : m.symbols) WritePASymList(w, chain);
        w.Bool(m.hasSeparator);
        if (m.hasSeparator) w.String(m.separator);
        w.Int(m.value1);
        w.Int(m.value2);
        WriteEmbedded(w, m.fst);
    });
    w.EndCheck();
}

void WritePAOutMaps(PilWriter& w, const std::vector<PAOutMapSpec>& maps) {
    w.New(81);
    Slots(w, KD::kPAOutMaps, maps, [&](const PAOutMapSpec& m) {
        w.New(80);
        w.New(82);
        w.String(m.alphabet);
        w.Int(m.value1);
        // Each entry is announced by a 1 and the list is closed by a 0, so a map without entries
        // has just the 0 here.
        for (const PAOutEntrySpec& e : m.entries) {
            w.Int(1);
            w.New(83);
            w.Int(e.value);
            WriteSymSeq(w, e.seq);
            WritePAItem(w, e.hasItem1, e.item1);
            WritePAItem(w, e.hasItem2, e.item2);
        }
        w.Int(0);
        WriteEmbedded(w, m.fst);
    });
    w.EndCheck();
}

void WritePhonSimFunc(PilWriter& w, const PhonSimSpec& spec) {
    const KD::PhonSimFunc& f = spec.tables;
    w.New(74);
    w.Int(f.w0);
    auto offsets = [&](const auto& tab) {
        for (int16_t v : tab) w.OffsetInt16(v);
    };
    offsets(f.tabA);
    offsets(f.tabB);
    offsets(f.tabC);
    offsets(f.tabD);
    offsets(f.tabE);
    // tabF goes out through Int, while the tables around it use OffsetInt16; the two calls are not
    // interchangeable.
    for (int16_t v : f.tabF) w.Int(v);
    offsets(f.tabG);
    offsets(f.tabH);
    w.Int(f.threshold);
    w.Int(spec.hasHints ? 1 : 0);
    if (spec.hasHints) {
        w.New(85);
        // Three levels nest here. The outer array has a fixed size and needs no marker, while each
        // hint list and each list of alternatives ends with its own 0. A list holding one hint
        // with two alternatives gives 1, hint, 1, alternative, 1, alternative, 0, 0.
        for (const auto& list : spec.hints) {
            for (const HintSpec& h : list) {
                w.Int(1);
                w.New(86);
                WriteSymSeq(w, h.seq);
                for (const Syms& alt : h.alts) {
                    w.Int(1);
                    w.New(87);
                    WriteSymSeq(w, alt);
                }
                w.Int(0);
            }
            w.Int(0);
        }
    }
    for (const auto& [seq, value] : spec.exceptions) {
        w.Int(1);
        w.New(75);
        WriteSymSeq(w, seq);
        w.Int(value);
    }
    w.Int(0);
    w.EndCheck();
}

void WriteUSelParams(PilWriter& w, const KD::USelParams& p) {
    w.New(69);
    for (int32_t u : {p.u0, p.u1, p.u2, p.u3, p.u4, p.u5, p.u6}) w.Int(u);
    w.Bool(p.b0 != 0);
    w.Bool(p.b1 != 0);
    w.Int(p.u7);
    for (uint8_t b : {p.b2, p.b3, p.b4, p.b5}) w.Bool(b != 0);
    // x1 comes last on purpose of the format; sorting these by name would change the stream.
    for (int32_t x : {p.x0, p.x2, p.x3, p.x1}) w.Int(x);
    for (int32_t v : p.w) w.Int(v);
    // Beyond the table's side the reader stops at w33 itself.
    const int32_t n = std::min(p.w[33], KD::kCostTableSide - 1);
    // Both indices include n, so w[33] = 2 writes rows 0 to 2 with three values per side in each.
    // w[33] itself has already gone out uncapped with the rest of w; the cap on n only keeps the
    // indices inside costTable. A negative w[33] writes no cells.
    for (const auto& half : p.costTable) {
        for (int32_t i = 0; i <= n; ++i) {
            for (const auto& side : half[i]) {
                for (int32_t j = 0; j <= n; ++j) w.Int(side[j]);
            }
        }
    }
    w.EndCheck();
}

// The counts p5 and p6 go out unchanged among the integers, ahead of the coefficients they
// describe. A count of zero or less writes no coefficients.
void WritePostprocParams(PilWriter& w, const KD::PostprocParams& p) {
    w.New(70);
    for (int32_t v : {p.p0, p.p1, p.p2, p.p3, p.p4, p.p5, p.p6}) w.Int(v);
    // Beyond the arrays the reader stops at the counts themselves.
    for (int32_t k = 0; k < std::min(p.p5, KD::kPostprocCoeffs); ++k) w.Real(p.coeffs1[k]);
    for (int32_t k = 0; k < std::min(p.p6, KD::kPostprocCoeffs); ++k) w.Real(p.coeffs2[k]);
    w.EndCheck();
}

void WriteProsoTmplSet(PilWriter& w, const ProsoTmplSpec& spec) {
    const KD::ProsoTmplSet& t = spec.scalars;
    w.New(65);
    w.Int(t.i0);
    // The length is bounded by the array because a name that fills it has no terminating zero.
    w.String(std::string(t.name, strnlen(t.name, sizeof t.name)));
    w.Int(t.s0);
    w.Int(t.s1);
    w.Int(t.i1);
    WriteEmbedded(w, spec.props1);
    WriteEmbedded(w, spec.props2);
    // The count stands before the array, which then states its length again. With no records the 0
    // stands alone: the guard keeps Array from adding a NIL after it. The same holds for recs2,
    // seq3 and pairs below.
    w.Int(static_cast<int32_t>(spec.recs1.size()));
    if (!spec.recs1.empty()) {
        Array(w, 66, spec.recs1, [&](const KD::TmplRecA& r) {
            for (uint8_t b : {r.accCl, r.sentT, r.onset, r.coda}) w.Int(b);
            for (uint32_t s : {r.leftToneMask, r.toneMask, r.rightToneMask}) w.Set(s);
            for (int16_t v : {r.dursc, r.rndd, r.rndf}) w.Int(v);
            for (int16_t v : r.f0Points) w.Int(v);
        });
    }
    w.Int(static_cast<int32_t>(spec.recs2.size()));
    if (!spec.recs2.empty()) {
        Array(w, 67, spec.recs2, [&](const KD::TmplRecB& r) {
            w.Set(r.s0);
            w.Set(r.s1);
            w.Bool(r.f0 != 0);
            w.Bool(r.f1 != 0);
            w.Set(r.s2);
            w.Int(r.h0);
            w.Int(r.h1);
        });
    }
    w.Int(static_cast<int32_t>(spec.seq3.size()));
    if (!spec.seq3.empty()) Int16Array(w, spec.seq3);
    // The tables reach the loop as pointers without a length, hence the explicit bound.
    for (const auto* tab : {t.tab1, t.tab2, t.tab3}) {
        for (int32_t k = 0; k < KD::kTmplHashSize; ++k) w.Int(tab[k]);
    }
    w.Int(static_cast<int32_t>(spec.pairs.size()));
    if (!spec.pairs.empty()) {
        Array(w, 68, spec.pairs, [&](const KD::TmplPair& p) {
            w.Int(p.next);
            w.Int(p.position);
        });
    }
    for (int32_t v : spec.tab4) w.Int(v);
    w.EndCheck();
}

void WriteCorpusDescr(PilWriter& w, const CorpusSpec& spec) {
    w.New(60);
    w.Int(spec.sampleFileCount);
    for (const auto* names : {&spec.names1, &spec.names2}) {
        w.New(61);
        for (const std::string& n : *names) w.String(n);
    }
    w.String(spec.text1);
    w.String(spec.text2);
    w.Int(spec.selectionMode);
    w.Int(spec.hasIndex ? 1 : 0);
    if (spec.hasIndex) {
        w.New(57);
        // Groups the entries by row and list, so the spec may mix lists freely while the order
        // within each list is kept. The pointers refer into spec.index, which stays unchanged
        // during the call.
        std::map<std::pair<int32_t, int32_t>, std::vector<const KD::IndexEntry*>> lists;
        for (const IndexEntrySpec& e : spec.index) lists[{e.row, e.list}].push_back(&e.entry);
        for (int32_t row = 0; row < KD::kIndexRows; ++row) {
            for (int32_t list = 0; list < KD::kIndexLists; ++list) {
                auto it = lists.find({row, list});
                if (it != lists.end()) {
                    for (const KD::IndexEntry* e : it->second) {
                        w.Int(e->e0);
                        w.New(56);
                        w.Int(e->e1);
                        for (int32_t v : e->e2) w.Int(v);
                    }
                }
                // Written for empty lists too, since a list's place is known only by counting
                // these end marks. An entry starts with e0 where the mark would stand, so e0 must
                // not be -1.
                w.Int(-1);
            }
        }
    }
    w.EndCheck();
}

namespace {

// Heads and pairs become NIL independently of each other. The heads carry no length, so a vector
// that is not empty must hold the full table.
void WritePairs(PilWriter& w, const std::vector<int16_t>& heads, const std::vector<KD::PairEntry>& pairs) {
    if (heads.empty()) {
        w.Nil();
    } else {
        w.New(54);
        for (int16_t h : heads) w.OffsetInt16(h);
    }
    Array(w, 55, pairs, [&](const KD::PairEntry& p) {
        for (int16_t v : {p.c0, p.c1, p.c2}) w.Int(v);
        w.Int(p.c3);
        w.Int(p.c4);
        w.Int(p.c5);
        w.Int(p.c6);
    });
}

// NIL depends on has and not on the values: a present but empty array is written with length 0.
void IntArray(PilWriter& w, bool has, const std::vector<int32_t>& values) {
    if (!has) {
        w.Nil();
        return;
    }
    w.NewArray(4, static_cast<int32_t>(values.size()));
    for (int32_t v : values) w.Int(v);
}

}  // namespace

void WriteSymUnits(PilWriter& w, const SymUnitsSpec& spec) {
    const KD::SymUnits& s = spec.scalars;
    w.New(63);
    w.Int(s.checkValue1);
    w.Bool(s.elementsInMemory != 0);
    for (int32_t v : s.runLimit) w.Int(v);
    Array(w, 53, spec.eles, [&](const KD::Element& e) {
        w.Int(e.d0);
        w.Set(e.d1);
        for (int16_t v : {e.d3, e.d4, e.d5}) w.Int(v);
        // d2 follows d5 in the stream, not d1.
        w.Set(e.d2);
        w.Int(e.d6);
        for (uint8_t b : {e.d7, e.d8, e.d9, e.d10}) w.Int(b);
    });
    WritePairs(w, spec.memPairHeads, spec.memPairs);
    WritePairs(w, spec.filePairHeads, spec.filePairs);
}

void WriteAcUnits(PilWriter& w, const AcUnitsSpec& spec) {
    const KD::AcUnits& a = spec.scalars;
    w.New(64);
    w.Int(a.checkValue2);
    w.Int(a.unitCount);
    IntArray(w, true, spec.unitNumbers);
    IntArray(w, spec.hasPositions, spec.unitPositions);
    IntArray(w, spec.hasHalfLengths, spec.halfLengths);
    w.Int(a.sampleRate);
    w.Bool(a.signalInMemory != 0);
    w.Int(a.codingType);
    for (int32_t p : a.codingParams) w.Int(p);
    for (int32_t s : a.signature) w.Int(s);
    w.Int(a.unused1);
    w.Int(a.unused2);
    if (spec.signal.empty()) {
        w.Nil();
    } else {
        // The length is the number of bytes in the string, not of samples.
        w.NewArray(1, static_cast<int32_t>(spec.signal.size()));
        w.Raw(spec.signal);
    }
}

void WriteCorpDecompr(PilWriter& w, const KD::CorpDecompr& d) {
    w.New(62);
    w.Int(d.enhancement);
    for (int32_t v : d.unused) w.Int(v);
}

// Only nil leaves the table out; an empty entries with nil false still writes 1, the object and
// the closing -1.
void WriteLenDecTab(PilWriter& w, const std::vector<KD::LengthEntry>& entries, bool nil) {
    w.Int(nil ? 0 : 1);
    if (nil) return;
    w.New(59);
    std::map<int32_t, std::vector<const KD::LengthEntry*>> buckets;
    for (const KD::LengthEntry& e : entries) buckets[KD::LengthBucket(e.k0, e.k1)].push_back(&e);
    // Only buckets in use are written, in ascending order, each led by its number. One entry with
    // k0 = 3 in bucket 7 gives 7, 3, its object, -1 for the chain and -1 for the table.
    for (const auto& [b, chain] : buckets) {
        w.Int(b);
        for (const KD::LengthEntry* e : chain) {
            w.Int(e->k0);
            w.New(58);
            w.Int(e->k1);
            for (int32_t v : e->v) w.Int(v);
        }
        w.Int(-1);
    }
    w.Int(-1);
}

}  // namespace mirt::lingwrite
