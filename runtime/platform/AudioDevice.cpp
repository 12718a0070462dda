#include "runtime/platform/AudioDevice.h"

#include <atomic>

namespace mirt::platform {

namespace {
// Belongs to the process: which device every instance plays on.
std::atomic<AudioBackend*> installed{nullptr};
}  // namespace

void SetAudioBackend(AudioBackend* backend) { installed.store(backend); }

AudioBackend& GetAudioBackend() {
    AudioBackend* b = installed.load();
    return b != nullptr ? *b : AlsaBackend();
}

}  // namespace mirt::platform
