// Private parts of MIRTItemIO shared by its source files.
#pragma once

#include "engine/MIRTItemIO.h"

namespace mirt::MIRTItemIO {

struct Vars {
    char keywords[kKeywordCount][kKeywordLen];
    CorpusHooks corpus;
    BinaryItemWriter binaryWriter;
    VoiceHooks voices;
    ElementSearch elementSearch;
    BinaryItemReader binaryReader;
};

// Hands the text collected for a text file to the file.
void FlushPending(InstanceContext* ctx, ItemOutputDescr& d);

// Scans one byte into the input and parses when an item is complete; FALSE
// when the input can take no more.
bool ScanAndParse(InstanceContext* ctx, ItemChannel* channel, ItemTextInput& in, uint8_t c, MIRTData::Item*& item);
// Frees the symbol records the input keeps for reuse.
void FreeSpare(InstanceContext* ctx, ItemTextInput& in);
// Forwards the items to step, or frees them when there is no step or channel record.
void ForwardTo(InstanceContext* ctx, ItemChannel* channel, MIRTData::Item* item, MIRTData::StepProc step,
               StageId next);

inline Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTItemIO); }

}  // namespace mirt::MIRTItemIO
