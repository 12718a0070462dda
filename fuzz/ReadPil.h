// Reads a lingware file as the resource manager does: opened without header
// checks, read into a permanent partition of the size the file announces (at
// most 64 MB) and turned into its KB list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "lingware/MIRTPIL.h"
#include "runtime/MIRTMem.h"
#include "tools/lingwrite/PilWriter.h"

namespace mirt::fuzzing {

// The KB list of the lingware file name (a host name); nullptr when it does not open.
inline MIRTKnowlDef::KbListNode* ReadKbList(InstanceContext* c, const std::string& name) {
    constexpr int32_t kMaxMemory = 64 << 20;
    int32_t memSize = 0;
    if (!lingwrite::OpenPil(c, name, ModFiles::NameOrigin::Host, memSize)) return nullptr;
    MIRTMem::FixMemKindSize(c, MIRTMem::MemKind::permanent, std::min(memSize, kMaxMemory));
    MIRTPIL::KbEntry* kbArray = nullptr;
    MIRTPIL::ReadPIL(c, kbArray);
    MIRTKnowlDef::KbListNode* list = nullptr;
    MIRTPIL::BuildKbList(c, kbArray, list);
    return list;
}

}  // namespace mirt::fuzzing
