// The records of a corpus description in the forms the PIL writer writes:
// the description itself, its elements and its acoustic units.
#pragma once

#include "lingware/MIRTKnowlDefCorpus.h"
#include "tools/lingwrite/PilWriterVoice.h"

namespace mirt::lingwrite {

struct CorpusKbs {
    CorpusSpec descr;
    SymUnitsSpec elements;
    AcUnitsSpec units;
};

// Copies of what d holds (the signal in memory is not copied).
CorpusKbs CorpusKbsOf(const MIRTKnowlDef::CorpusDescr& d);

}  // namespace mirt::lingwrite
