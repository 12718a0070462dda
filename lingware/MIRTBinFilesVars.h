// Per-instance state of MIRTBinFiles, shared by its source files.
#pragma once

#include <array>
#include <cstdint>

#include "lingware/MIRTBinFiles.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTBinFiles {

struct Vars {
    bool done;
    int32_t peak;  // peak of the working memory used by header handling
    // Date written into headers; day 0 means today's date.
    int32_t fixedDay;
    int32_t fixedMonth;
    int32_t fixedYear;
};

inline Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTBinFiles); }

// The banner as files store it (each character lowered by 0x20).
const std::array<uint8_t, kBannerLen>& StoredBannerBytes();
// Length of a compression marker by its first byte: "c" 6, "C" 2, anything else 1.
int32_t MarkerLength(uint8_t first);

inline void SetDone(InstanceContext* ctx, bool done) { ModVars(ctx).done = done; }

// Working memory taken for the lifetime of the object and released to its mark after;
// a mark that went stale meanwhile is left alone, so the destructor never halts.
class WorkingArea {
public:
    WorkingArea(InstanceContext* ctx, int32_t size) : ctx_(ctx) {
        MIRTMem::GetMemState(ctx, MIRTMem::MemKind::working, mark_);
        MIRTMem::Select(ctx, MIRTMem::MemKind::working);
        MIRTMem::Allocate(ctx, data_, static_cast<std::size_t>(size));
    }
    ~WorkingArea() { MIRTMem::ReleaseMark(ctx_, MIRTMem::MemKind::working, mark_, ModVars(ctx_).peak); }
    WorkingArea(const WorkingArea&) = delete;
    WorkingArea& operator=(const WorkingArea&) = delete;
    char* data() const { return data_; }

private:
    InstanceContext* ctx_;
    MIRTMem::MemState mark_;
    char* data_ = nullptr;
};

}  // namespace mirt::MIRTBinFiles
