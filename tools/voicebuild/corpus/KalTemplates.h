// The demo voice's prosody templates, in the template-set form the PIL
// writer writes. Durations: one single-phone template per phone, its kal
// mean duration times a stretch, which a phone's two halves take half each.
// F0: phrase templates give each syllable a level that declines towards the
// phrase end (the last syllable lengthened), syllable templates add a contour
// over the syllable: a peak in the nucleus of accented syllables, a fall at the end of a
// statement, a rise at the end of a question and at a continuation. No
// random deviations, so a text always gets the same prosody.
//
// The set's property tables (nucleus and phone classes) are the voice's and
// are left to the caller. Pure functions, safe from any thread.
#pragma once

#include <string>

#include "tools/lingwrite/PilWriterVoice.h"
#include "tools/voicebuild/corpus/DiphoneCorpus.h"
#include "tools/voicebuild/corpus/KalDurations.h"

namespace mirt::voicebuild {

struct TemplateOptions {
    std::string name = "kal";
    int16_t alphabetSymbol = 0;  // the set's alphabet and language symbols
    int16_t languageSymbol = 0;
    int32_t baseF0 = 100;   // Hz: the F0 the templates are written for
    double stretch = 1.1;   // applied to the mean durations
};

// Sentence-position classes of syllable templates.
enum class SentencePosition : uint8_t { Inside = 0, Continuation = 1, Statement = 2, Question = 3, Unaccented = 4 };

// The template set for the phones of phones that have a duration in durations ("pau" takes
// none: pauses come from the phrase breaks).
lingwrite::ProsoTmplSpec KalTemplateSet(const std::map<std::string, PhoneDuration, std::less<>>& durations,
                                          const PhoneSymbols& phones, const TemplateOptions& options);

}  // namespace mirt::voicebuild
