// Per-instance state of MIRTUserKnowl, shared by its source files.
#pragma once

#include <cstdint>

#include "resources/MIRTUserKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTUserKnowl {

struct Vars {
    bool configMode;              // the configuration file is being read: selects the report texts
    bool errorReported;           // the first error of the current file has been reported
    uint8_t eol;                  // the line-end character
    ScanState* state;             // the scanner state the reports take line and position from
    char message[kMessageLen];    // the joined texts of a report
};

inline Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTUserKnowl); }

}  // namespace mirt::MIRTUserKnowl
