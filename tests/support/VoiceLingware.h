// A voice lingware on disk for hosts that make channels and samples: a voice
// package file (one voice with a phone table and a corpus of three acoustic
// units), the corpus signal file and a "mirtconfig.txt" whose configuration
// names the package. Item files of the units' numbers synthesise into samples
// and phone starts.
#pragma once

#include <string>

#include "runtime/m2_defs.h"

namespace mirt::testsupport {

// The voice of WriteVoiceLingware (its language "en-US", both rates 16000 Hz).
inline constexpr const char* kDiskVoiceName = "anna";
inline constexpr const char* kDiskVoiceLanguage = "en-US";
inline constexpr int32_t kDiskVoiceRate = 16000;
// The configuration of its "mirtconfig.txt".
inline constexpr const char* kDiskVoiceConfig = "voice";

// Writes "mirt.pil" (the package under the default lingware name), "corpus.sig"
// and "mirtconfig.txt" into dir (ending in '/').
// The voice's phones are "_" (1, the pause), "a:" (4), "xyz" (5) and "t_S" (6);
// its corpus holds the units 5, 42 and 900 (of the sample corpus of coding type 0).
// TRUE when everything was written.
bool WriteVoiceLingware(InstanceContext* ctx, const std::string& dir);
// The same from an instance of its own, for callers that have none.
bool WriteVoiceLingware(const std::string& dir);

}  // namespace mirt::testsupport
