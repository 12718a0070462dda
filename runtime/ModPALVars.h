// Per-instance state of ModPAL, shared by its source files (ModPAL.cpp,
// ModPALConsole.cpp, ModPALFiles.cpp and ModPALNumbers.cpp). Private to them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"

namespace mirt::ModPAL {

struct Vars {
    char buffer[kConsoleBufferSize];
    int32_t count;
    bool done;
    bool echo;
    std::FILE* log;
    bool owned;
    int64_t lastSleep;  // 0: no sleep during the current playback
};

inline Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::ModPAL); }

}  // namespace mirt::ModPAL
