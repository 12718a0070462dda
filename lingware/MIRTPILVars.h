// Per-instance state of MIRTPIL, shared by its source files.
#pragma once

#include <cstdint>
#include <vector>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTPIL.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTPIL {

// One entry of the shared-object table.
struct SharedEntry {
    void* obj;
    int32_t type;
    int32_t count;
};

struct Vars {
    SharedEntry* shared = nullptr;  // indices 1 to sharedSize (working memory of the read)
    int32_t sharedSize = 0;
    MIRTBinFiles::BinFile* file = nullptr;
    bool open = false;
    char name[kNameLen] = {};
    int32_t peak = 0;  // peak of the working memory
    int64_t declaredObjects = 0;  // objects the memory-size section counts
    // Bytes read ahead from the file: buffer[pos .. len) are not used yet.
    std::vector<uint8_t> buffer;
    int32_t pos = 0;
    int32_t len = 0;
};

inline Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTPIL); }

// Size of the read-ahead buffer.
inline constexpr int32_t kBufferSize = 1 << 16;

// Makes the stream read from the open file; drops what was read ahead.
void ResetStream(InstanceContext* ctx);

}  // namespace mirt::MIRTPIL
