// Builds template-prosody sets for tests: recorded phrases become the set's
// template phones (syllables between separators), and the stretch, half-syllable
// and phone tables are filled with the engine's own unit hash. The set is written
// through the lingware writer and read back by the lingware reader.
//
// One instance, one thread. The sets read live in the instance's permanent
// memory and stay valid until the builder is destroyed.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlDefVoice.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

struct TmplPhone {
    int16_t symbol;
    int16_t ms;
};
using TmplSyllable = std::vector<TmplPhone>;

class TmplSetBuilder {
public:
    explicit TmplSetBuilder(InstanceContext* ctx);
    ~TmplSetBuilder();
    TmplSetBuilder(const TmplSetBuilder&) = delete;
    TmplSetBuilder& operator=(const TmplSetBuilder&) = delete;

    // Appends a recorded phrase. Its stretches of up to 9 syllables, its half syllables
    // (split at the first phone of nuclei) and its phones and diphones enter the tables.
    void AddPhrase(const std::vector<TmplSyllable>& syllables);
    // Appends a raw value to the template phones (no table entry).
    void AddRaw(int16_t value) { seq_.push_back(value); }

    // Writes and reads the set; nullptr when it does not read.
    const MIRTKnowlDef::ProsoTmplSet* Build();

    // What the set holds besides its template phones.
    int32_t kind = 0;
    std::string name = "news";
    int16_t alphabetSym = 0;
    int16_t languageSym = 0;
    int32_t baseF0 = 0;
    std::set<int16_t> nuclei;            // phones that are nuclei (value 1 of nucleusProp in props1)
    int32_t nucleusProp = 0;
    std::vector<PropSpec> ipaProps;      // further entries of props1
    std::vector<PropSpec> classProps;    // props2
    std::vector<MIRTKnowlDef::TmplRecA> syllTemplates;
    std::vector<MIRTKnowlDef::TmplRecB> phrTemplates;
    // Template position of every phone entry added, in order.
    std::vector<int32_t> positions;

private:
    void AddPair(int16_t* table, int32_t h, int32_t position);
    void AddPhone(int32_t h, int32_t position);

    InstanceContext* ctx_;
    std::vector<int16_t> seq_{-1};  // position 0 holds no entry
    std::vector<MIRTKnowlDef::TmplPair> pairs_{{0, 0}};
    MIRTKnowlDef::ProsoTmplSet tables_{};
    std::vector<int32_t> phoneHeads_ = std::vector<int32_t>(MIRTKnowlDef::kTmplHashSize, 0);
    std::vector<int32_t> phoneTails_ = std::vector<int32_t>(MIRTKnowlDef::kTmplHashSize, 0);
    std::vector<std::string> files_;
    std::vector<MIRTKnowlDef::KbListNode*> lists_;
};

// An F0 contour of 11 points, value(k) for k = 0..10.
template <class F>
void FillF0Points(MIRTKnowlDef::TmplRecA& r, F value) {
    for (int32_t k = 0; k < MIRTKnowlDef::kF0Points; ++k) r.f0Points[k] = static_cast<int16_t>(value(k));
}

// A syllable template accepting every tone, with scale 100 and no random deviation.
MIRTKnowlDef::TmplRecA AnySyllTemplate(uint8_t accCl = 0, uint8_t sentT = 0);
// A phrase template accepting every index and phrase type.
MIRTKnowlDef::TmplRecB AnyPhrTemplate(bool hasPrev = false, bool hasNext = false, int16_t f0 = 0);

}  // namespace mirt::testsupport
