/*
 * Parses the durations first, then the diphone group, then builds the corpus and writes its signal
 * file; each step returns at once on failure with its reason in error. The result is cleared at
 * the start and filled after the last step that can fail, so a caller never sees it half filled.
 * Description and signal file come from the same build object and belong together.
 */
#include "tools/voicebuild/corpus/KalVoiceParts.h"

#include <fstream>
#include <iterator>

#include "tools/voicebuild/corpus/KalParams.h"

namespace mirt::voicebuild {

bool BuildKalVoiceParts(InstanceContext* ctx, const KalSources& sources, const PhoneSymbols& phones,
                        const TemplateOptions& templateOptions, const std::string& signalPath, KalVoiceParts& out,
                        std::string& error) {
    out = KalVoiceParts{};
    std::ifstream in(sources.durationFile, std::ios::binary);
    if (!in) {
        error = "cannot open " + sources.durationFile;
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, PhoneDuration, std::less<>> durations;
    if (!ReadKalDurations(text, durations, error)) {
        error = sources.durationFile + ": " + error;
        return false;
    }
    GroupFile group;
    if (!ReadGroupFileAt(sources.groupFile, group, error)) return false;
    CorpusBuild build;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name; "work/kal.sig" gives "kal.sig".
    const std::string leaf = signalPath.substr(signalPath.find_last_of('/') + 1);
    if (!BuildDiphoneCorpus(group, phones, leaf, build, error)) return false;
    group = GroupFile{};  // the residuals are no longer needed
    if (!build.writer.WriteSignalFile(ctx, signalPath)) {
        error = "cannot write " + signalPath;
        return false;
    }
    out.corpus = lingwrite::CorpusKbsOf(build.writer.Description(ctx));
    out.uselParams = KalUSelParams();
    out.templates = KalTemplateSet(durations, phones, templateOptions);
    out.skipped = build.skipped;
    out.diphones = build.diphones;
    out.samples = build.samples;
    return true;
}

}  // namespace mirt::voicebuild
