/*
 * Takes a snapshot of a channel's voice, contexts and signal values into the plain settings record
 * that an item file reports, copying names as bounded, terminated text.
 */
#include "engine/MIRTChannelItemSettings.h"

#include <algorithm>
#include <cstddef>

#include "engine/MIRTDataVoice.h"
#include "runtime/BoundedText.h"

namespace mirt::MIRTApplic {

void FillItemSettings(InstanceContext* ctx, const ChannelRecord* channel, MIRTItemIO::ChannelSettings& s) {
    // Reset first, so that a missing channel, voice or preprocessing context leaves default values
    // and nothing from an earlier use of s.
    s = MIRTItemIO::ChannelSettings{};
    if (channel == nullptr) return;
    const MIRTData::VoiceInstance* voice = channel->voice;
    if (voice != nullptr && voice->knowledge != nullptr) {
        BoundedText(s.voiceName).AssignTerminated(View(voice->knowledge->name, sizeof voice->knowledge->name));
    }
    if (channel->preprocContext != nullptr) {
        BoundedText(s.preprocContext)
            .AssignTerminated(View(channel->preprocContext->name, sizeof channel->preprocContext->name));
    }
    // The channel has two prosody context slots. TmplProsoContextName also delivers alphabet and
    // language, but only the context name is kept.
    for (std::size_t slot = 0; slot < 2; ++slot) {
        char alphabet[64];
        char language[64];
        char context[MIRTItemIO::kProsodyNameLen + 1];
        MIRTData::TmplProsoContextName(ctx, voice, channel->tmplContexts[slot], alphabet, sizeof alphabet, language,
                                       sizeof language, context, sizeof context);
        BoundedText(s.prosody[slot].name).AssignTerminated(View(context, sizeof context));
    }
    s.sigSpeed = channel->sigSpeed;
    s.pitchFactor = channel->pitchMult;
    s.pitchOffset = channel->pitchAdd;
    s.jitterOn = channel->jitterOn ? 1 : 0;
    s.jitterFrequency = channel->jitFrequ;
    s.jitterVariance = channel->jitVar;
    s.jitterWeight = channel->jitWeight;
}

}  // namespace mirt::MIRTApplic
