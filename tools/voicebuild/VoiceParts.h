// Where the signal-generation part of the demo voice plugs into the builder.
// The builder writes one voice package: the text analysis it makes itself and
// the signal-generation KBs (corpus, unit selection, prosody) that a corpus
// part provides by defining MakeCorpusPart in a source linked into the
// builder. The weak default in VoiceParts.cpp provides none: the voice then
// has text analysis only. On the build side the part may fetch its packages
// with mirt_fetch_debian (FetchDebian.cmake), pass builder options
// ("--name value") in VOICEBUILD_EXTRA_ARGS and their files in
// VOICEBUILD_EXTRA_DEPENDS, and link its library into mirt_voicebuild.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lingware/MIRTKnowlDef.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/KbListBuilder.h"
#include "tools/lingwrite/PilWriter.h"

namespace mirt::voicebuild {

// What the builder hands a part: its instance, the output folder (ending in
// '/') and the options of the command line ("--name value" as name -> value;
// the build passes the folders of the fetched packages this way).
struct VoicePartInputs {
    InstanceContext* ctx = nullptr;
    std::string outDir;
    std::map<std::string, std::string> options;
};

class VoicePart {
public:
    virtual ~VoicePart() = default;
    // Sets the counts of the KBs the part fills (corpora, templates, transducers
    // of the signal part) and the voice's attributes (gender, age, base F0).
    virtual void Configure(lingwrite::VoiceListSpec& spec) = 0;
    // Fills the implementation slots that name the part's properties.
    virtual void SetImplIds(std::array<int16_t, MIRTKnowlDef::kImplIdSlots>& /*slots*/) const {}
    // Writes the content of node n and answers TRUE, or FALSE to leave n to the builder.
    virtual bool WriteKb(lingwrite::PilWriter& w, const MIRTKnowlDef::KbListNode* n) = 0;
    // Writes the part's own files (the corpus signal) into the output folder; FALSE on failure.
    virtual bool WriteFiles() = 0;
    // Lines the voice's configuration block takes besides the main file.
    virtual std::vector<std::string> ConfigLines() const { return {}; }
    // Copyright notices to ship with the voice: (file name, text).
    virtual std::vector<std::pair<std::string, std::string>> Notices() const { return {}; }
};

// The corpus part, or nullptr when the builder has none (the weak default).
std::unique_ptr<VoicePart> MakeCorpusPart(const VoicePartInputs& inputs);

}  // namespace mirt::voicebuild
