// The kal diphone corpus as the demo voice's signal part: built on the voice's
// own phone table, it gives the voice one corpus, its unit-selection
// parameters and its template-prosody context. Linked into the voice builder
// in place of the builder's empty default; it runs when the build passes
// "--kal <kal_diphone folder>".
#include <cstdio>
#include <stdexcept>

#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tools/lingwrite/PilWriterTables.h"
#include "tools/voicebuild/Dictionary.h"
#include "tools/voicebuild/VoiceParts.h"
#include "tools/voicebuild/corpus/KalParams.h"
#include "tools/voicebuild/corpus/KalVoiceParts.h"

namespace mirt::voicebuild {

namespace {

namespace KD = MIRTKnowlDef;

// The corpus signal file beside the voice package, as the description names it.
constexpr const char* kSignalFile = "kal.sig";
constexpr const char* kPackage = "festvox-kallpc16k";

// The kal phone names with the symbols of the voice's phone table: the pause is
// the table's pause, every other phone its own-alphabet spelling.
PhoneSymbols VoicePhoneSymbols() {
    PhoneSymbols s;
    s.noPhone = lingwrite::EnglishImplIds().slots[23];
    for (const std::string& name : KalPhoneNames()) {
        const int16_t sym = lingwrite::EnglishPhoneSym(name == "pau" ? "_" : OwnPhone(name));
        if (sym <= 0) throw std::runtime_error("the phone table lacks the kal phone '" + name + "'");
        s.ids[name] = sym;
    }
    return s;
}

// The entries as the property tables hold them: phones and phone values as the voice's symbols.
std::vector<lingwrite::PropSpec> PropertySpecs(const PhoneSymbols& symbols,
                                                 const std::vector<USelPhoneProperty>& props) {
    std::vector<lingwrite::PropSpec> out;
    for (const USelPhoneProperty& p : props) {
        const int32_t value = p.phoneValue.empty() ? p.value : symbols.ids.at(p.phoneValue);
        out.push_back({symbols.ids.at(p.phone), PhonePropertyId(p.slot), value});
    }
    return out;
}

class KalCorpusPart final : public VoicePart {
public:
    explicit KalCorpusPart(const VoicePartInputs& in) {
        const std::string dir = in.options.at("kal");
        const KalSources sources{dir + "/group/kallpc16k.group", dir + "/festvox/kaldurtreeZ.scm"};
        const PhoneSymbols symbols = VoicePhoneSymbols();
        uselProps_ = PropertySpecs(symbols, KalUSelPhoneProperties());
        phonProps_ = PropertySpecs(symbols, KalNucleusProperties());
        TemplateOptions options;
        options.name = kTemplateContext;
        options.alphabetSymbol = lingwrite::EnglishPhoneSym("{V:x-MIRT-mirtpa}");
        options.languageSymbol = lingwrite::EnglishPhoneSym("{L:en-US}");
        options.baseF0 = kBaseF0;
        std::string error;
        if (!BuildKalVoiceParts(in.ctx, sources, symbols, options, in.outDir + kSignalFile, parts_,
                                error)) {
            throw std::runtime_error(error);
        }
        // Template prosody finds the nucleus of a syllable in the set's own phone properties.
        parts_.templates.props1 = [props = phonProps_](lingwrite::PilWriter& w) {
            lingwrite::WritePropTable(w, props);
        };
        for (const std::string& s : parts_.skipped) std::printf("corpus: skipped %s\n", s.c_str());
        std::printf("corpus: %d diphones, %.1f s of speech, %zu elements\n", parts_.diphones,
                    static_cast<double>(parts_.samples) / kKalSampleRate, parts_.corpus.elements.eles.size());
    }

    void Configure(lingwrite::VoiceListSpec& spec) override {
        spec.corpora = 1;
        spec.prosoTmpls = 1;
        spec.baseF0 = kBaseF0;
    }

    void SetImplIds(std::array<int16_t, KD::kImplIdSlots>& slots) const override {
        for (int32_t slot : kPhonePropertySlots) slots[static_cast<size_t>(slot)] = PhonePropertyId(slot);
    }

    bool WriteKb(lingwrite::PilWriter& w, const KD::KbListNode* n) override {
        switch (n->type) {
            case KD::KBType::KBTypeProp:
                // The phone properties (nuclei) of both parts, and the unit-selection properties.
                if (n->use == KD::KBUse::KBUsePhonProp) lingwrite::WritePropTable(w, phonProps_);
                if (n->use == KD::KBUse::KBUseUselProp) lingwrite::WritePropTable(w, uselProps_);
                return n->use == KD::KBUse::KBUsePhonProp || n->use == KD::KBUse::KBUseUselProp;
            case KD::KBType::KBTypeCorpus:
                if (n->words[0] == 0) return false;
                lingwrite::WriteCorpusDescr(w, parts_.corpus.descr);
                return true;
            case KD::KBType::KBTypeSymUnits: lingwrite::WriteSymUnits(w, parts_.corpus.elements); return true;
            case KD::KBType::KBTypeAcUnits: lingwrite::WriteAcUnits(w, parts_.corpus.units); return true;
            case KD::KBType::KBTypeUSelParams: lingwrite::WriteUSelParams(w, parts_.uselParams); return true;
            case KD::KBType::KBTypeProsoTmpl: lingwrite::WriteProsoTmplSet(w, parts_.templates); return true;
            default: return false;
        }
    }

    // The signal file was written with the records.
    bool WriteFiles() override { return true; }

    std::vector<std::pair<std::string, std::string>> Notices() const override {
        return {{std::string("MODIFIED.") + kPackage,
                 std::string(kSignalFile) +
                     ", the diphone corpus of this voice, is a modified version of the kal diphone\n"
                     "database of the Debian package " + kPackage +
                     ": its residual-excited LPC diphones were resynthesised\n"
                     "into 16-bit speech and cut into half-phone units, and its phone durations were\n"
                     "turned into prosody templates. The package's notice is in COPYRIGHT." + kPackage + ".\n"}};
    }

private:
    static constexpr const char* kTemplateContext = "kal";
    static constexpr int32_t kBaseF0 = 105;
    KalVoiceParts parts_;
    std::vector<lingwrite::PropSpec> uselProps_;
    std::vector<lingwrite::PropSpec> phonProps_;
};

}  // namespace

std::unique_ptr<VoicePart> MakeCorpusPart(const VoicePartInputs& inputs) {
    if (inputs.options.count("kal") == 0) return nullptr;
    return std::make_unique<KalCorpusPart>(inputs);
}

}  // namespace mirt::voicebuild
