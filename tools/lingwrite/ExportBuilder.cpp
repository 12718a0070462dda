/*
 * Assembles a resource export in memory from voice and language-detection specs, and writes phone
 * string files with a matching, differing or absent signature. The export and its records refer to
 * each other by raw pointer, while the builder's lists own the records, so the builder must
 * outlive the use of those pointers. Each added voice or map takes the next slot in the export.
 */
#include "tools/lingwrite/ExportBuilder.h"

#include <algorithm>
#include <cstring>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt::lingwrite {

namespace KD = MIRTKnowlDef;
namespace BF = MIRTBinFiles;

namespace {

template <std::size_t N>
void CopyText(char (&dst)[N], const std::string& src) {
    // Clearing first and copying at most N - 1 bytes keeps a terminating zero; longer text is cut.
    std::memset(dst, 0, N);
    std::memcpy(dst, src.data(), std::min(src.size(), N - 1));
}

}  // namespace

ExportBuilder::ExportBuilder(InstanceContext* ctx)
    : ctx_(ctx), export_(std::make_unique<MIRTResources::ResourceExport>()) {}

ExportBuilder::~ExportBuilder() = default;

MIRTResources::LwKnowledge& ExportBuilder::AddVoice(const BareVoiceSpec& spec) {
    auto v = std::make_unique<KD::VoiceKnowledge>();
    CopyText(v->pkgName, spec.name);
    CopyText(v->language, spec.language);
    v->sampleRates[0] = spec.synthesisRate;
    v->sampleRates[1] = spec.outputRate;
    auto tables = std::make_unique<KD::LingTables>();
    // Phone 1 is the pause; then the voice's alphabet and language symbols.
    tables->symTab2 = BuildSymTable(ctx_, {"_", "{V:x-MIRT-x-sampa}", "{L:" + spec.language + "}"});
    v->tables = tables.get();
    auto implIds = std::make_unique<KD::ImplIds>();
    tables->implIds = implIds.get();
    if (spec.graphemes) {
        // Built for the first voice that asks for graphemes and then shared by later ones.
        if (!graphemes_) graphemes_ = BuildGraphemeTables(ctx_, EnglishGraphemes());
        GiveGraphemes(*graphemes_, *v, *implIds);
    }
    auto paths = std::make_unique<KD::PathListRecord>();
    CopyText(paths->paths, spec.dataPath);
    v->pathList = paths.get();
    auto phonStr = std::make_unique<KD::ExternPhonStrRecord>();
    CopyText(phonStr->fileName, spec.phoneStringFile);
    phonStr->value = spec.signature;
    v->externPhonStr = phonStr.get();
    v->preprocNet = spec.ownNetwork;
    for (const auto& [name, alphabet, language] : spec.tmplContexts) {
        auto set = std::make_unique<KD::ProsoTmplSet>();
        CopyText(set->name, name);
        // Both ids are looked up in the symbol table built above for this voice, so that table
        // must exist before the contexts are handled.
        set->s0 = static_cast<int16_t>(MIRTKnowl::VoiceAlphabetSymId(ctx_, tables->symTab2, alphabet));
        set->s1 = static_cast<int16_t>(MIRTKnowl::AlphabetSymId(ctx_, tables->symTab2, language));
        // Contexts beyond kVoiceProsoTmpls are not linked to the voice.
        if (v->prosoTmplCount < KD::kVoiceProsoTmpls) v->prosoTmpls[v->prosoTmplCount++] = set.get();
        tmpls_.push_back(std::move(set));
    }
    auto k = std::make_unique<MIRTResources::LwKnowledge>();
    CopyText(k->name, spec.name);
    k->voice = v.get();
    CopyText(k->extPhonStrFile, spec.phoneStringFile);
    // Networks beyond kUserSlots are ignored.
    for (size_t i = 0; i < spec.userNetworks.size() && i < MIRTResources::kUserSlots; ++i) {
        k->userPreproc[i] = spec.userNetworks[i];
    }
    MIRTResources::LwKnowledge& result = *k;
    // The caller must keep the number of voices, nil ones included, within the export's array.
    export_->voices[export_->voiceCount++] = k.get();
    // Moving a unique_ptr does not move the record it owns, so the raw pointers set above and the
    // returned reference stay valid.
    knowledge_.push_back(std::move(k));
    voices_.push_back(std::move(v));
    tables_.push_back(std::move(tables));
    paths_.push_back(std::move(paths));
    phonStr_.push_back(std::move(phonStr));
    implIds_.push_back(std::move(implIds));
    return result;
}

// A nil voice still uses a slot and counts in voiceCount, so users of the export meet a null entry
// there.
void ExportBuilder::AddNilVoice() { export_->voices[export_->voiceCount++] = nullptr; }

void ExportBuilder::AddLangDet(const std::string& language, const std::vector<NgramSpec>& grams) {
    auto map = std::make_unique<KD::LangDetMap>();
    CopyText(map->langName, language);
    map->ngrams = BuildNgramTable(ctx_, grams);
    export_->langDetMaps[export_->langDetCount++] = map.get();
    maps_.push_back(std::move(map));
}

bool WritePhoneStringFile(InstanceContext* ctx, const std::string& path, int32_t signature,
                          PhoneStringSignature kind) {
    BF::HeaderTable fields;
    BF::ClearHeaderFields(ctx, fields);
    BF::SetDefaultHeaderFields(ctx, "PHONSTR", fields, BF::kCheckNone);
    BF::BinFile* f = nullptr;
    int32_t dataStart = 0;
    BF::CreateBinFile(ctx, f, path, fields, BF::kNoCompression, dataStart);
    if (f == nullptr) return false;
    // Without a signature the file has its header but no data at all.
    if (kind != PhoneStringSignature::missing) {
        // A mismatch is made by adding one, so signature must then be below the largest int32_t.
        // With signature 5 the stored word is 6, written as 06 00 00 80 in the last four of 16
        // bytes.
        const int32_t word = kind == PhoneStringSignature::matching ? signature : signature + 1;
        // Some string data, then the signature as a typed word of the container.
        std::string body(12, 'x');
        const uint32_t v = static_cast<uint32_t>(word) + 0x80000000u;
        for (int32_t i = 0; i < 4; ++i) body.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        int32_t n = static_cast<int32_t>(body.size());
        BF::WriteBytes(ctx, f, body.data(), n);
    }
    BF::CloseBinFile(ctx, false, f);
    // Success is read from the context after closing, so the result also covers the steps after
    // creation.
    return BF::Succeeded(ctx);
}

}  // namespace mirt::lingwrite
