// Private parts of MIRTItemIO shared by its source files.
#pragma once

#include "engine/MIRTItemIO.h"

namespace mirt::MIRTItemIO {

struct Vars {
    char keywords[kKeywordCount][kKeywordLen];
    CorpusHooks corpus;
    BinaryItemWriter binaryWriter;
};

// Hands the text collected for a text file to the file.
void FlushPending(InstanceContext* ctx, ItemOutputDescr& d);

inline Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTItemIO); }

}  // namespace mirt::MIRTItemIO
