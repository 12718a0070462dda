// Builds in-memory engine exports for tests: up to three bare voices (a
// language code, the two sample rates, a phone table holding the pause phone
// and the voice's alphabet and language symbols, optional preprocessing
// networks, template-prosody contexts and a phone-string file, the English
// grapheme tables and a data path) and optional
// language-detection modules; and writes phone-string files.
//
// The builder owns the records it makes (the symbol and n-gram tables live in
// the instance's permanent memory) and keeps them until it is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "resources/MIRTResourcesExport.h"
#include "runtime/m2_defs.h"
#include "tools/voicebuild/english/EnglishGraphemes.h"
#include "tools/lingwrite/KnowlBuilders.h"

namespace mirt::lingwrite {

struct BareVoiceSpec {
    std::string name;              // the configuration name the engine finds the voice by
    std::string language = "en-US";
    int32_t synthesisRate = 16000;
    int32_t outputRate = 16000;
    std::string phoneStringFile;   // full name; empty: none
    int32_t signature = 0;         // the signature the voice's main lingware gives its phone-string file
    std::vector<MIRTKnowlDef::PreprocKnowledge*> userNetworks;  // user networks 1, 2, ...
    MIRTKnowlDef::PreprocKnowledge* ownNetwork = nullptr;
    // Template-prosody contexts (name, alphabet, language); symbols are looked up in the phone table.
    std::vector<std::array<std::string, 3>> tmplContexts;
    bool graphemes = true;  // the fixture grapheme tables (EnglishGraphemes.h)
    std::string dataPath;   // the data path list along which played files are found
};

class ExportBuilder {
public:
    explicit ExportBuilder(InstanceContext* ctx);
    ~ExportBuilder();
    ExportBuilder(const ExportBuilder&) = delete;
    ExportBuilder& operator=(const ExportBuilder&) = delete;

    // Adds a voice; returns its knowledge for further changes.
    MIRTResources::LwKnowledge& AddVoice(const BareVoiceSpec& spec);
    // Adds an empty voice entry (nullptr), which the engine passes over.
    void AddNilVoice();
    // Adds a language-detection module of these n-grams.
    void AddLangDet(const std::string& language, const std::vector<NgramSpec>& grams);
    // The export (valid until the builder is destroyed).
    MIRTResources::ResourceExport* Export() { return export_.get(); }

private:
    InstanceContext* ctx_;
    std::unique_ptr<MIRTResources::ResourceExport> export_;
    std::vector<std::unique_ptr<MIRTResources::LwKnowledge>> knowledge_;
    std::vector<std::unique_ptr<MIRTKnowlDef::VoiceKnowledge>> voices_;
    std::vector<std::unique_ptr<MIRTKnowlDef::LingTables>> tables_;
    std::vector<std::unique_ptr<MIRTKnowlDef::PathListRecord>> paths_;
    std::vector<std::unique_ptr<MIRTKnowlDef::ExternPhonStrRecord>> phonStr_;
    std::vector<std::unique_ptr<MIRTKnowlDef::ProsoTmplSet>> tmpls_;
    std::vector<std::unique_ptr<MIRTKnowlDef::LangDetMap>> maps_;
    std::vector<std::unique_ptr<MIRTKnowlDef::ImplIds>> implIds_;
    std::optional<GraphemeTables> graphemes_;
};

enum class PhoneStringSignature { matching, other, missing };

// Writes a phone-string data file at path whose last word is signature (other: signature + 1;
// missing: the file ends after its header). FALSE when it cannot be written.
bool WritePhoneStringFile(InstanceContext* ctx, const std::string& path, int32_t signature,
                          PhoneStringSignature kind);

}  // namespace mirt::lingwrite
