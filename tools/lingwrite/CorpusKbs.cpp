/*
 * Turns a corpus description, which refers to its arrays by pointer and count, into records that
 * hold the arrays as vectors.
 */
#include "tools/lingwrite/CorpusKbs.h"

#include <vector>

#include "runtime/BoundedText.h"

namespace mirt::lingwrite {

namespace {

namespace KD = MIRTKnowlDef;

template <class T>
std::vector<T> Copy(const T* data, int32_t count) {
    // A null pointer or a count of zero or less gives an empty vector, so absent arrays need no
    // check by the caller.
    return data == nullptr || count <= 0 ? std::vector<T>{} : std::vector<T>(data, data + count);
}

std::vector<int16_t> Heads(const KD::PairHeads* heads) {
    // The heads have no count of their own: there are kPairBuckets of them, or none when the
    // pointer is null.
    return heads == nullptr ? std::vector<int16_t>{} : std::vector<int16_t>(heads->heads, heads->heads + KD::kPairBuckets);
}

}  // namespace

CorpusKbs CorpusKbsOf(const KD::CorpusDescr& d) {
    CorpusKbs k;
    k.descr.sampleFileCount = d.sampleFileCount;
    k.descr.text1 = View(d.signalFileName, KD::kCorpusNameLen);
    k.descr.selectionMode = d.selectionMode;
    const KD::SymUnits& s = d.elements;
    k.elements.scalars = s;
    k.elements.eles = Copy(s.eles, s.eleCount);
    k.elements.memPairHeads = Heads(s.memPairHeads);
    k.elements.memPairs = Copy(s.memPairs, s.memPairCount);
    k.elements.filePairHeads = Heads(s.filePairHeads);
    k.elements.filePairs = Copy(s.filePairs, s.filePairCount);
    const KD::AcUnits& a = d.units;
    k.units.scalars = a;
    k.units.unitNumbers = Copy(a.unitNumbers, a.unitNumberCount);
    // Copy gives an empty vector both for an absent array and for one of length zero; this flag
    // keeps the two apart.
    k.units.hasPositions = a.unitPositions != nullptr;
    k.units.unitPositions = Copy(a.unitPositions, a.unitPositionCount);
    k.units.hasHalfLengths = a.halfLengths != nullptr;
    k.units.halfLengths = Copy(a.halfLengths, a.halfLengthCount);
    return k;
}

}  // namespace mirt::lingwrite
