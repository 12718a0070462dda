// Everything the demo voice takes from the kal voice data in one call: the
// corpus signal file written to disk, the corpus records for the voice's
// lingware, its unit-selection parameters and its prosody template set. The
// voice builder writes the records into the voice package; the signal file
// lies beside it under the name the description gives.
//
// One instance, one thread; the parts own their data.
#pragma once

#include <string>
#include <vector>

#include "lingware/MIRTKnowlDefVoice.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/CorpusKbs.h"
#include "tools/lingwrite/PilWriterVoice.h"
#include "tools/voicebuild/corpus/DiphoneCorpus.h"
#include "tools/voicebuild/corpus/KalTemplates.h"

namespace mirt::voicebuild {

struct KalSources {
    std::string groupFile;     // voices/english/kal_diphone/group/kallpc16k.group
    std::string durationFile;  // voices/english/kal_diphone/festvox/kaldurtreeZ.scm
};

struct KalVoiceParts {
    lingwrite::CorpusKbs corpus;  // description (selection mode 0), elements, units
    MIRTKnowlDef::USelParams uselParams{};
    lingwrite::ProsoTmplSpec templates;
    std::vector<std::string> skipped;  // diphones left out of the corpus
    int32_t diphones = 0;
    int64_t samples = 0;
};

// Reads the sources, builds the corpus for the voice's phones and writes its signal file to
// signalPath (the description names its last component). FALSE with error on any failure.
bool BuildKalVoiceParts(InstanceContext* ctx, const KalSources& sources, const PhoneSymbols& phones,
                        const TemplateOptions& templateOptions, const std::string& signalPath, KalVoiceParts& out,
                        std::string& error);

}  // namespace mirt::voicebuild
