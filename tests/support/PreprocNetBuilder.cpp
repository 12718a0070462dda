/*
 * Collects the parts of a network in growing vectors and copies them into one record with plain
 * arrays. Parts refer to each other by index, so an index handed out while adding stays valid in
 * the built record, and a part has to be added before another can name it. Building changes
 * nothing in the builder, so it can be repeated for separate copies.
 */
#include "tests/support/PreprocNetBuilder.h"

#include <cstring>

namespace mirt::testsupport {
namespace {

namespace KD = MIRTKnowlDef;

template <class T>
int32_t Append(std::vector<T>& v, const T& x) {
    v.push_back(x);
    return static_cast<int32_t>(v.size() - 1);
}

// A copy of v in memKind.
template <class T>
T* Place(InstanceContext* ctx, MIRTMem::MemKind memKind, const std::vector<T>& v, int32_t& count) {
    // The count includes the empty entry 0, so it is at least 1 and the allocation is not empty.
    // The elements are copied as raw bytes, so T must be trivially copyable.
    count = static_cast<int32_t>(v.size());
    T* p = nullptr;
    MIRTMem::Select(ctx, memKind);
    MIRTMem::Allocate(ctx, p, v.size() * sizeof(T));
    std::memcpy(p, v.data(), v.size() * sizeof(T));
    return p;
}

}  // namespace

// The pool already holds one 0 byte, so the name lands at index 1.
PreprocNetBuilder::PreprocNetBuilder(std::string_view name) { nameIndex_ = AddText(name); }

int32_t PreprocNetBuilder::AddText(std::string_view text) {
    auto at = static_cast<int32_t>(chars_.size());
    // The text is stored with an ending 0. After the name "ab" the pool is 0, a, b, 0, so the next
    // text starts at index 4.
    chars_.insert(chars_.end(), text.begin(), text.end());
    chars_.push_back(0);
    return at;
}

int32_t PreprocNetBuilder::AddSymList(const std::vector<uint16_t>& symbols) {
    auto at = static_cast<int32_t>(symLists_.size());
    symLists_.insert(symLists_.end(), symbols.begin(), symbols.end());
    symLists_.push_back(0);
    return at;
}

int32_t PreprocNetBuilder::AddTerm(KD::PreprocTerm term, const std::vector<int32_t>& attrValues) {
    // A term without values points to the empty entry 0. The index is narrowed to 16 bits, so the
    // values of all terms together must stay within that range.
    term.attrIndex = attrValues.empty() ? 0 : static_cast<uint16_t>(attrValues_.size());
    attrValues_.insert(attrValues_.end(), attrValues.begin(), attrValues.end());
    return Append(terms_, term);
}

int32_t PreprocNetBuilder::AddOutNode(const KD::PreprocOutNode& node) { return Append(outNodes_, node); }

int32_t PreprocNetBuilder::AddProduction(const KD::PreprocProduction& production) {
    return Append(productions_, production);
}

int32_t PreprocNetBuilder::AddContext(const KD::PreprocContextEntry& entry) { return Append(contexts_, entry); }

KD::PreprocKnowledge* PreprocNetBuilder::Build(InstanceContext* ctx, MIRTMem::MemKind memKind) const {
    KD::PreprocKnowledge* k = nullptr;
    MIRTMem::Select(ctx, memKind);
    MIRTMem::Allocate(ctx, k, sizeof(KD::PreprocKnowledge));
    *k = KD::PreprocKnowledge{};
    // Records the kind that the record and its arrays were allocated from.
    k->memKind = memKind;
    k->nameIndex = nameIndex_;
    k->chars = Place(ctx, memKind, chars_, k->counts[KD::kPreprocChars]);
    k->symLists = Place(ctx, memKind, symLists_, k->counts[KD::kPreprocSymLists]);
    k->attrValues = Place(ctx, memKind, attrValues_, k->counts[KD::kPreprocAttrValues]);
    k->terms = Place(ctx, memKind, terms_, k->counts[KD::kPreprocTerms]);
    k->outNodes = Place(ctx, memKind, outNodes_, k->counts[KD::kPreprocOutNodes]);
    k->productions = Place(ctx, memKind, productions_, k->counts[KD::kPreprocProductions]);
    k->contexts = Place(ctx, memKind, contexts_, k->counts[KD::kPreprocContexts]);
    return k;
}

}  // namespace mirt::testsupport
