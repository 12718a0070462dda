// The bytes an instance's memory manager has in use over all its kinds, for
// tests and benchmarks that check that repeated work leaves memory flat.
#pragma once

#include <cstdint>

#include "runtime/MIRTMem.h"

namespace mirt::testsupport {

inline int64_t MemoryInUse(InstanceContext* ctx) {
    int64_t bytes = 0;
    for (const MIRTMem::MemKind kind : {MIRTMem::MemKind::permanent, MIRTMem::MemKind::working,
                                        MIRTMem::MemKind::dynamic}) {
        bytes += MIRTMem::BytesInUse(ctx, kind);
    }
    return bytes;
}

}  // namespace mirt::testsupport
