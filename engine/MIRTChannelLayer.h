// The engine's own channels as the synthesis input, modifier and abort
// procedures see them: the layer of procedures over the engine record, the
// channel records and their outputs, with the handle registry as the lock
// that abort requests from other threads share with the closing of a channel.
//
// InstallChannelLayer runs once while the engine instance initialises; the
// procedures it installs are safe where the layer's description says so.
#pragma once

#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

// Initialises the synthesis input and installs the engine's channel layer.
void InstallChannelLayer(InstanceContext* ctx);

}  // namespace mirt::MIRTApplic
