// The period source of signal synthesis over a voice's corpora: unit period
// lists, part boundaries and stored period signals from MIRTCorp. Voiced
// periods are stored as half spectra where the coding type allows it.
//
// The source reads the first corpus through the slot it is given (the voice
// instance owns the records and keeps the slot current); its word buffer lives
// in the CorpusSource, which the caller owns and keeps alive while the source
// is used, from the instance's thread only.
#pragma once

#include <array>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTSigSynthJoin.h"

namespace mirt::MIRTSigSynth {

struct CorpusSource {
    MIRTCorp::CorpusRec* const* firstCorpus = nullptr;
    std::array<int16_t, MIRTCorp::kMaxReadWords> words{};
};

// A period source reading through state (see above).
PeriodSource MakeCorpusPeriodSource(CorpusSource& state);

}  // namespace mirt::MIRTSigSynth
