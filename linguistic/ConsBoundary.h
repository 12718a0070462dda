// The boundary phones of a constituent: the values of the start-boundary
// (ImplIds slot 50) or end-boundary (slot 51) property of its category in the
// voice's category property table whose condition matches its features. Both
// the sentence analysis and the morpho-phonology put them around words.
// Reads knowledge only; the phone elements go into the caller's memory kind.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTSymTab.h"

namespace mirt::ConsBoundary {

inline constexpr int32_t kSlotStart = 50;
inline constexpr int32_t kSlotEnd = 51;
// Property entries one constituent's boundary yields at most.
inline constexpr int32_t kMaxValues = 100;

// The feature vector of a node's attributes.
inline MIRTSymTabDef::FeatVec FeaturesOf(const MIRTData::CatAttributes& a) {
    MIRTSymTabDef::FeatVec fv{};
    const int32_t n = std::clamp<int32_t>(a.count, 0, MIRTData::kMaxFeatures);
    fv.count = static_cast<uint16_t>(n);
    for (int32_t k = 0; k < n && k < MIRTSymTabDef::kFeatVecCap; ++k) fv.values[k] = a.features[k];
    return fv;
}

// Appends one phone element (memKind) per matching value of the boundary property of slot.
inline void AppendPhones(InstanceContext* ctx, MIRTMem::MemKind memKind, const MIRTKnowlDef::VoiceKnowledge* voice,
                         int32_t slot, uint16_t category, const MIRTData::CatAttributes& attributes,
                         MIRTData::PhoneEle*& head, MIRTData::PhoneEle*& tail) {
    if (voice == nullptr || voice->consProp == nullptr || voice->tables == nullptr ||
        voice->tables->implIds == nullptr) {
        return;
    }
    const int32_t prop = voice->tables->implIds->slots[slot];
    if (prop <= 0) return;
    const MIRTSymTabDef::FeatVec fv = FeaturesOf(attributes);
    const MIRTSymTabDef::PropEntry* entry = nullptr;
    int32_t value = -1;
    MIRTSymTab::FirstFeatMatchedIntVal(ctx, voice->consProp, category, prop, &fv, entry, value);
    for (int32_t n = 0; entry != nullptr && n < kMaxValues; ++n) {
        if (value >= 0 && value <= UINT16_MAX) {
            MIRTData::NewPhoneEle(ctx, memKind, head, tail, true, static_cast<uint16_t>(value));
        }
        MIRTSymTab::NextFeatMatchedIntVal(ctx, &fv, entry, value);
    }
}

}  // namespace mirt::ConsBoundary
