#include "tools/voicebuild/VoiceParts.h"

namespace mirt::voicebuild {

// Replaced by the corpus part's definition when one is linked in.
__attribute__((weak)) std::unique_ptr<VoicePart> MakeCorpusPart(const VoicePartInputs&) { return nullptr; }

}  // namespace mirt::voicebuild
