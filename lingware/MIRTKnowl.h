// Knowledge queries over linked lingware: the printed names of KB types and
// uses, the version fields every lingware header must carry, the item-file
// levels, and (in the headers included below) the knowledge queries and the
// knowledge printers. State is per instance; the names are constant text.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlPrint.h"
#include "lingware/MIRTKnowlQueries.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTKnowl {

// Header-field entries of the lingware version.
inline constexpr int32_t kFieldMajVers = 8;
inline constexpr int32_t kFieldMinVers = 9;
inline constexpr int32_t kFieldRev = 10;
inline constexpr int32_t kFieldSubRev = 11;
inline constexpr int32_t kFieldSoftwId = 12;
inline constexpr int32_t kFieldLingwId = 13;
inline constexpr int32_t kFieldTimestamp = 14;

// Text buffers of the printers and traces.
inline constexpr int32_t kSymBufLen = 200;
inline constexpr int32_t kPrintBufLen = 1000;

// Module state: the unification's bindings and trail (every variable bound to
// itself and the trail empty between calls) and the printers' text buffers.
struct Vars {
    int32_t bindings[kBindings];  // the variable itself, another variable or a negative constant
    int32_t trailCount;
    int32_t trail[kBindings];     // variables bound since the last undo
    char symBuf[kSymBufLen];
    char printBuf[kPrintBufLen];
};

// The second block: the trace level of the knowledge modules.
struct Shared {
    int16_t traceLevel;
};

// Registers "MIRTKnowl" and initialises the modules it uses; trace level 0, bindings initialised.
void Init(InstanceContext* ctx);
// The empty termination procedure of the knowledge modules.
void NoTermProc(InstanceContext* ctx);

// Copies the printed name of a KB type into name, cut to nameCap (no terminator when cut).
void KBTypeName(InstanceContext* ctx, MIRTKnowlDef::KBType type, char* name, int32_t nameCap);
// Copies the printed name of a KB use into name, cut to nameCap (no terminator when cut).
void KBUseName(InstanceContext* ctx, MIRTKnowlDef::KBUse use, char* name, int32_t nameCap);
// Fills entries 8 to 14 of fields with the version a lingware file must carry.
void SetLingwareVersionFields(InstanceContext* ctx, MIRTBinFiles::HeaderTable& fields, std::string_view softwId,
                              std::string_view lingwId, std::string_view timestamp);
// TRUE when the name (in any case) ends in an item-file ending; level := its
// level, 0 for ".chr" (the characters entering stage 2) to 12 for ".is2".
bool ItemFileLevel(InstanceContext* ctx, std::string_view name, int32_t& level);

}  // namespace mirt::MIRTKnowl
