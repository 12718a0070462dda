/*
 * Points the module variables of unit selection at a fixture voice, channel and parameter record,
 * so its search can run without a stage step; the records are linked, not copied, and must outlive
 * that use.
 */
#include "tests/support/FixtureUSelSearch.h"

#include <cstring>

#include "acoustic/MIRTUSelAux.h"
#include "acoustic/MIRTUSelVars.h"

namespace mirt::testsupport {

void UseSearchVars(InstanceContext* ctx, USelVoice& voice, USelChannel& channel, MIRTKnowlDef::USelParams& params) {
    MIRTUSel::detail::Vars& v = MIRTUSel::detail::ModVars(ctx);
    v.channel = &channel.channel;
    v.voice = &voice.voice;
    v.knowledge = &voice.knowledge;
    v.tables = &voice.tables;
    v.implIds = &voice.ids;
    v.firstCorpus = voice.corpus;
    v.sampleRate = USelVoice::kSynthesisRate;
    v.params = &params;
    v.secondPass = false;
    voice.knowledge.uselParams = &params;
    MIRTUSelAux::SetUSelKnowledge(ctx, &voice.knowledge);
    MIRTUSelAux::SetUSelParams(ctx, &params);
}

void SetParamWord(MIRTKnowlDef::USelParams& params, int32_t k, int32_t value) {
    // Words count from zero, four bytes each: k = 3 writes bytes 12 to 15. k must lie inside the
    // record.
    std::memcpy(reinterpret_cast<uint8_t*>(&params) + 4 * k, &value, sizeof value);
}

}  // namespace mirt::testsupport
