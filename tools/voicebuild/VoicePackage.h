// Builds the demo voice's folder: reads the dictionaries, learns and measures
// the letter-to-sound chunks, makes the text analysis, compiles the rule file
// and writes the voice package with the corpus part's KBs, the configuration
// file and the notices. Reports what it made on standard output.
#pragma once

#include <map>
#include <string>

namespace mirt::voicebuild {

// The voice of the package and its configuration in "mirtconfig.txt".
inline constexpr const char* kVoiceName = "kal";
inline constexpr const char* kVoiceConfig = "english";
inline constexpr const char* kVoiceFile = "english.pil";
// The same knowledge as a memory image, which loads many times faster; the
// configuration names it.
inline constexpr const char* kVoiceImage = "mirt.bin";  // the name an engine started on the folder loads
inline constexpr const char* kRuleFile = "english.rules";

// options: "cmu", "poslex", "out" (the folder, created when missing),
// "notice-<package>" (copyright files to ship) and the corpus part's options.
// Throws std::runtime_error on failure.
void BuildVoice(const std::map<std::string, std::string>& options);

}  // namespace mirt::voicebuild
