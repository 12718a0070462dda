// Private parts of MIRTApplic shared by its source files.
#pragma once

#include <string_view>

#include "engine/MIRTApplic.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTApplic {

// An error context that is closed on every way out, a fatal unwind included.
class ErrorContext {
public:
    ErrorContext(InstanceContext* ctx, std::string_view name) : ctx_(ctx) {
        MIRTOS::BeginErrorContext(ctx, name, id_);
    }
    ~ErrorContext() { MIRTOS::EndErrorContext(ctx_, id_); }
    ErrorContext(const ErrorContext&) = delete;
    ErrorContext& operator=(const ErrorContext&) = delete;

private:
    InstanceContext* ctx_;
    int32_t id_ = 0;
};

// TRUE when the engine runs; otherwise records -102.
inline bool CheckStarted(InstanceContext* ctx) {
    if (Engine(ctx).started) return true;
    MIRTOS::RaiseError(ctx, MIRTErr::kEngineState, "MIRT engine not started");
    return false;
}

}  // namespace mirt::MIRTApplic
