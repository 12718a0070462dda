// Audio device layer: the player (queued buffers played by a playback thread)
// and the process-wide recorder.
#pragma once

#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt::ModPALAudio {

// Registers "ModPALAudio".
void Init(InstanceContext* ctx);
// TRUE when no buffer of the open player is queued (or no player is open).
bool PlaybackDone(InstanceContext* ctx);

}  // namespace mirt::ModPALAudio
