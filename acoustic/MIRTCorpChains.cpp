/*
 * Steps through packed one-based links in element records and plain pointers in the length and
 * index tables, and builds a unit lookup on top of the latter. FindStaticUnit starts with
 * FirstIndexEntry and advances with NextIndexEntry, owning the step counter that bounds its walk.
 * A missing table, a bad index and an exhausted bound all give the same result as no match, so
 * callers cannot tell damage from absence.
 */
#include "acoustic/MIRTCorpChains.h"

namespace mirt::MIRTCorp {

namespace KD = MIRTKnowlDef;

int32_t NextChainIndex(const KD::SymUnits& elements, int32_t index) {
    if (elements.eles == nullptr || index < 0 || index >= elements.eleCount) return -1;
    // Link 5 leads to index 4. A link equal to eleCount is still valid, since it names the last
    // record.
    const uint32_t link = elements.eles[index].d1 & kChainLinkMask;
    if (link == 0 || static_cast<int64_t>(link) > elements.eleCount) return -1;
    return static_cast<int32_t>(link) - 1;
}

const KD::LengthEntry* FindLengthEntry(const KD::LengthTable* table, int32_t phone, int32_t accent) {
    if (table == nullptr) return nullptr;
    const KD::LengthEntry* e = table->heads[KD::LengthBucket(phone, accent)];
    for (int32_t steps = 0; e != nullptr && steps < kMaxListWalk; ++steps, e = e->next) {
        if (e->k0 == phone && e->k1 == accent) return e;
    }
    return nullptr;
}

const KD::IndexEntry* FirstIndexEntry(const KD::CorpusIndex* index, int32_t phone, int32_t list) {
    if (index == nullptr || phone < 0 || phone >= KD::kIndexRows || list < 0 || list >= KD::kIndexLists) {
        return nullptr;
    }
    return index->rows[phone][list].head;
}

const KD::IndexEntry* NextIndexEntry(const KD::IndexEntry* e, int32_t& steps) {
    if (e == nullptr || ++steps >= kMaxListWalk) return nullptr;
    return e->next;
}

bool FindStaticUnit(const KD::CorpusIndex* index, int32_t eleCount, int32_t phone, int32_t list, int32_t a,
                    int32_t b, bool anyKey, StaticUnit& unit) {
    unit = StaticUnit{};
    if (list != 0 && list != 1) return false;
    int32_t steps = 0;
    for (const KD::IndexEntry* e = FirstIndexEntry(index, phone, list); e != nullptr; e = NextIndexEntry(e, steps)) {
        if (!anyKey && (e->e0 != a || (list == 1 && e->e1 != b))) continue;
        int32_t n = 0;
        bool usable = true;
        // Indices {7, 8, -1, 3} give n = 2 and the 3 is never looked at. A bad index rejects this
        // entry only; the walk goes on.
        for (; n < kStaticUnitEles && e->e2[n] != -1; ++n) {
            if (e->e2[n] < 0 || e->e2[n] >= eleCount) usable = false;
        }
        if (!usable || n == 0) continue;
        unit.count = n;
        for (int32_t k = 0; k < n; ++k) unit.indices[k] = e->e2[k];
        return true;
    }
    return false;
}

}  // namespace mirt::MIRTCorp
