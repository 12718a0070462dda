/*
 * Builds linked symbol and property tables in memory from plain vectors. Both builders create the
 * table record, then one record per input item, and hang it at the end of the bucket chain its
 * text or symbol selects. Input order therefore decides which of two entries in a bucket is met
 * first.
 */
#include "tools/lingwrite/SymTabBuilder.h"

#include <algorithm>

#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTDynArr.h"

namespace mirt::lingwrite {
namespace {

using MIRTMem::NewRecord;

// Appends e at the end of the chain whose head is head.
template <class E>
void Append(E*& head, E* e) {
    // Holding the address of the link lets an empty chain and a filled one be treated alike.
    // e->next is not set here and must already be null.
    E** link = &head;
    while (*link != nullptr) link = &(*link)->next;
    *link = e;
}

}  // namespace

MIRTSymTabDef::SymTable* BuildSymTable(InstanceContext* ctx, const std::vector<std::string>& texts,
                                       MIRTMem::MemKind memKind) {
    MIRTSymTab::Init(ctx);
    auto* t = NewRecord<MIRTSymTabDef::SymTable>(ctx, memKind);
    t->tag = 1;
    MIRTDynArr::NewDynArr(ctx, memKind, t->strings);
    MIRTDynArr::NewPointerArr(ctx, memKind, t->entries);
    // Number 0 belongs to no symbol but is counted: three texts get ids 1 to 3 and nrSyms 4.
    t->nrSyms = static_cast<int32_t>(texts.size()) + 1;
    MIRTDynArr::PutPointer(ctx, t->entries, 0, nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto* e = NewRecord<MIRTSymTabDef::SymEntry>(ctx, memKind);
        e->id = static_cast<int32_t>(i) + 1;
        MIRTDynArr::StoreString(ctx, t->strings, texts[i], e->textPos);
        // The same record is reached by text through its bucket and by number through entries.
        // Equal texts get separate ids.
        Append(t->buckets[MIRTSymTab::TextBucket(texts[i])], e);
        MIRTDynArr::PutPointer(ctx, t->entries, e->id, e);
    }
    return t;
}

MIRTSymTabDef::FeatVec MakeFeatVec(const std::vector<int16_t>& values, uint16_t count) {
    MIRTSymTabDef::FeatVec fv{};
    // The count is not capped: 12 values with count 0 give count 12, though fewer are stored.
    fv.count = count != 0 ? count : static_cast<uint16_t>(values.size());
    const std::size_t n = std::min<std::size_t>(values.size(), MIRTSymTabDef::kFeatVecCap);
    std::copy_n(values.begin(), n, fv.values);
    return fv;
}

MIRTSymTabDef::PropTable* BuildPropTable(InstanceContext* ctx, const std::vector<PropSpec>& entries, bool flag,
                                         MIRTMem::MemKind memKind) {
    MIRTSymTab::Init(ctx);
    auto* t = NewRecord<MIRTSymTabDef::PropTable>(ctx, memKind);
    t->tag = 1;
    t->flag = flag;
    for (const PropSpec& s : entries) {
        auto* e = NewRecord<MIRTSymTabDef::PropEntry>(ctx, memKind);
        e->sym = static_cast<int16_t>(s.sym);
        e->prop = static_cast<int16_t>(s.prop);
        e->value = s.value;
        e->isTree = s.tree != nullptr;
        e->tree = s.tree;
        // A condition that is present but empty still gets a vector, with condCount as its count.
        if (s.cond) {
            auto* fv = NewRecord<MIRTSymTabDef::FeatVec>(ctx, memKind);
            *fv = MakeFeatVec(*s.cond, s.condCount);
            e->cond = fv;
        }
        Append(t->buckets[MIRTSymTab::SymBucket(s.sym)], e);
    }
    return t;
}

}  // namespace mirt::lingwrite
