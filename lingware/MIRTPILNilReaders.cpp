// MIRTPIL: the transducers and property tables that the alphabet maps and the
// prosody templates embed, as far as these readers need them on their own:
// a NIL reference. An object of either type is refused as corruption (its type
// has no record size here), so nothing is read into a record of unknown shape.
// The readers of transducer and property-table KBs replace this file.
#include "lingware/MIRTPILRead.h"

namespace mirt::MIRTPIL {

MIRTKnowlDef::FstRecord* ReadFst(InstanceContext* ctx) { return ReadObj(ctx, 41).As<MIRTKnowlDef::FstRecord>(); }

MIRTSymTabDef::PropTable* ReadPropTable(InstanceContext* ctx) {
    return ReadObj(ctx, 18).As<MIRTSymTabDef::PropTable>();
}

}  // namespace mirt::MIRTPIL
