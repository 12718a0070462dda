// The system configuration record: the defaults on which a system is built.
// Every caller keeps its own copy; the module has no state, so any thread may
// fill its own record at any time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "runtime/m2_defs.h"

namespace mirt::MIRTSysConf {

inline constexpr int32_t kSysConfVersion = 41003;

// Text fields are bounded: a terminating zero only when shorter than the array.
struct SysConf {
    int32_t version;
    char pathA[80];
    bool flagA;
    char buildName[30];      // base name of the build description file
    char buildExt[30];       // ending of that file
    char pathB[80];
    bool flagB;
    char defaultLwPath[80];  // lingware directory tried after the path parameters
    char logFileName[30];    // not empty: the engine echoes console output into this file
    int16_t traceLevel;      // the engine's trace level at start-up; 0: no traces
    bool fixedPointMath;     // the signal decoder's fixed-point inverse transform
    bool flagC;
    bool flagD;
    bool flagE;
    uint8_t reserved[2];     // keeps the record free of padding, so equal records compare equal byte by byte
    int32_t numA;
    int32_t numB;
    int32_t numC;
    int32_t numD;
    int32_t parseEdgeLimit;  // chart edges of sentence analysis when the lingware gives none
};
static_assert(sizeof(SysConf) == 364 && std::has_unique_object_representations_v<SysConf>);

// Registers "MIRTSysConf".
void Init(InstanceContext* ctx);
// Fills every field of conf with its default (unused bytes zero).
void DefaultSysConf(InstanceContext* ctx, SysConf& conf);

}  // namespace mirt::MIRTSysConf
