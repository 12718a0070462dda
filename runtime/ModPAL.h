// Platform abstraction layer of the base library. This part forwards the
// error record to the runtime core; the console, stdio files, numbers,
// mathematics, random numbers and polling follow below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::ModPAL {

// Registers "ModPAL" and sets up its variables.
void Init(InstanceContext* ctx);

// --- error record forwarding ----------------------------------------------

// Opens an error context (never fresh).
void BeginErrorContext(InstanceContext* ctx, std::string_view funcName, int32_t& id);
// Closes an error context.
void EndErrorContext(InstanceContext* ctx, int32_t id);
// Records an error; the caller goes on.
void RaiseError(InstanceContext* ctx, int32_t code, std::string_view message);
// Records a fatal error and unwinds.
void Halt(InstanceContext* ctx, int32_t code, std::string_view message);
// Adds a warning.
void AddWarning(InstanceContext* ctx, int32_t code, std::string_view message);
// Overwrites the record (kind 1 when fatal).
void SetErrorInfo(InstanceContext* ctx, bool fatal, int32_t code, std::string_view funcName,
                  std::string_view message, int32_t extra);
// Copies the record; texts are cut to len - 1 characters and terminated.
void GetErrorInfo(InstanceContext* ctx, bool& fatal, int32_t& code, char* funcName, int32_t funcNameLen,
                  char* message, int32_t messageLen, int32_t& extra);
// The record's code.
int32_t GetErrorCode(InstanceContext* ctx);
// Number of stored warnings.
int32_t GetWarningCount(InstanceContext* ctx);
// Copies the index-th warning; texts are cut to len - 1 characters and terminated.
void GetWarning(InstanceContext* ctx, int32_t index, int32_t& code, char* funcName, int32_t funcNameLen,
                char* message, int32_t messageLen);

// --- process heap ---------------------------------------------------------

// p := a process-heap block of size bytes, or nullptr when the heap is exhausted.
void ALLOCATE(InstanceContext* ctx, void*& p, std::size_t size);
// Same as ALLOCATE; never halts.
void AllocateNoHalt(InstanceContext* ctx, void*& p, std::size_t size);
// Returns the block to the process heap; p := nullptr.
void DEALLOCATE(InstanceContext* ctx, void*& p, std::size_t size);

}  // namespace mirt::ModPAL
