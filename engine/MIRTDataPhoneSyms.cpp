/*
 * Flattens a phone list into an array of 16-bit symbols, in which accents and boundaries become
 * the symbols that the voice assigns to them in its slots.
 */
#include "engine/MIRTDataPhoneSyms.h"

#include "lingware/MIRTKnowlDefTables.h"

namespace mirt::MIRTData {

uint16_t VoiceSlotSymbol(const MIRTKnowlDef::VoiceKnowledge* voice, int32_t slot) {
    if (voice == nullptr || voice->tables == nullptr || voice->tables->implIds == nullptr) return 0;
    if (slot < 0 || slot >= MIRTKnowlDef::kImplIdSlots) return 0;
    const int32_t sym = voice->tables->implIds->slots[slot];
    return sym > 0 ? static_cast<uint16_t>(sym) : uint16_t{0};
}

// Appends from the incoming count onwards, so calls can be chained on one array. A slot without a
// symbol yields 0 and is left out.
void PhoneListToSymbols(InstanceContext*, uint16_t* symbols, int32_t capacity, int32_t& count,
                        const MIRTKnowlDef::VoiceKnowledge* knowledge, const PhoneEle* list, bool& ok) {
    if (symbols == nullptr) capacity = 0;
    if (count < 0) count = 0;
    const auto put = [&](uint16_t sym) {
        if (sym != 0 && count < capacity) symbols[count++] = sym;
    };
    for (const PhoneEle* e = list; e != nullptr; e = e->next) {
        if (e->isBoundary == 0) {
            put(e->symbol);
            continue;
        }
        // The accent symbol goes ahead of the boundary symbol of the same element.
        if (e->accent >= 1 && e->accent <= 3) put(VoiceSlotSymbol(knowledge, kAccentSymbolSlot));
        if (e->accent == 4) put(VoiceSlotSymbol(knowledge, kStrongAccentSymbolSlot));
        if (e->type == BoundaryType::BOUNDSYLL) put(VoiceSlotSymbol(knowledge, kSyllableBoundarySlot));
        if (e->type == BoundaryType::BOUNDWORD) put(VoiceSlotSymbol(knowledge, kWordBoundarySlot));
    }
    // One place must remain for the terminator: capacity 4 holds three symbols, and a fourth makes
    // ok false and leaves the array unterminated.
    ok = count < capacity;
    if (ok) symbols[count] = 0;
}

}  // namespace mirt::MIRTData
