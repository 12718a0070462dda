/*
 * Registers the module and converts 32-bit reals to and from content words by bit pattern.
 */
#include "lingware/MIRTKnowlDef.h"

#include <bit>

#include "lingware/MIRTKnowl.h"

namespace mirt::MIRTKnowlDef {

// Going through uint32_t leaves higher bits zero: 1.0 becomes 0x3F800000.
KbWord RealWord(float x) { return static_cast<KbWord>(std::bit_cast<uint32_t>(x)); }

float WordReal(KbWord w) { return std::bit_cast<float>(static_cast<uint32_t>(w)); }

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::MIRTKnowlDef)) return;
    m2_defs::PrepTermination(ctx, "MIRTKnowlDef", &MIRTKnowl::NoTermProc);
}

}  // namespace mirt::MIRTKnowlDef
