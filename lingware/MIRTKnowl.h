// Knowledge queries over linked lingware. So far: the printed names of KB
// types and uses and the version fields every lingware header must carry.
// State is per instance; the names are constant text.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlDef.h"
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

// Module state (grows with the knowledge queries).
struct Vars {
    int32_t reserved;
};

// The second block: the trace level of the knowledge modules.
struct Shared {
    int16_t traceLevel;
};

// Registers "MIRTKnowl" and initialises the modules it uses; trace level 0.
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
