// The OS facade: the one module through which the engine reaches error
// reporting, message formatting, console output and traces (and, further on,
// files, path lists, text files, strings and numbers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::MIRTOS {

inline constexpr int32_t kMessageBufferSize = 1000;

// Registers "MIRTOS" and runs the initialisers of the base library.
void Init(InstanceContext* ctx);

// --- error reporting ------------------------------------------------------

// Opens an error context named procName.
void BeginErrorContext(InstanceContext* ctx, std::string_view procName, int32_t& id);
// Closes an error context.
void EndErrorContext(InstanceContext* ctx, int32_t id);
// Formats and records an error; the caller goes on.
void RaiseError(InstanceContext* ctx, int32_t code, std::string_view fmt, std::string_view s1 = {},
                std::string_view s2 = {}, std::string_view s3 = {}, int32_t i1 = 0, int32_t i2 = 0,
                int32_t i3 = 0);
// Formats and records a fatal error and unwinds to the export (code 0 returns).
void Halt(InstanceContext* ctx, int32_t code, std::string_view fmt, std::string_view s1 = {},
          std::string_view s2 = {}, std::string_view s3 = {}, int32_t i1 = 0, int32_t i2 = 0, int32_t i3 = 0);
// Formats and adds a warning.
void Warning(InstanceContext* ctx, int32_t code, std::string_view fmt, std::string_view s1 = {},
             std::string_view s2 = {}, std::string_view s3 = {}, int32_t i1 = 0, int32_t i2 = 0,
             int32_t i3 = 0);
// TRUE when the record holds no error.
bool NoError(InstanceContext* ctx);
// TRUE when the record holds an error.
bool IsError(InstanceContext* ctx);
// The record's code.
int32_t GetErrorCode(InstanceContext* ctx);
// Number of stored warnings.
int32_t GetWarningCount(InstanceContext* ctx);
// Overwrites the record (kind 1 when fatal).
void SetErrorInfo(InstanceContext* ctx, bool fatal, int32_t code, std::string_view funcName,
                  std::string_view message, int32_t extra);
// Copies the record; texts cut to len - 1 characters and terminated.
void GetErrorInfo(InstanceContext* ctx, bool& fatal, int32_t& code, char* funcName, int32_t funcNameLen,
                  char* message, int32_t messageLen, int32_t& extra);
// Copies the record's message into msg.
void GetErrorMessage(InstanceContext* ctx, char* msg, int32_t msgLen);
// Code and text of the index-th warning (code 0 and empty text out of range).
void GetWarning(InstanceContext* ctx, int32_t index, int32_t& code, char* msg, int32_t msgLen);

// --- messages and console -------------------------------------------------

// Formats fmt with three strings and three integers into out (cut at outCap).
void Format(InstanceContext* ctx, std::string_view fmt, std::string_view s1, std::string_view s2,
            std::string_view s3, int32_t i1, int32_t i2, int32_t i3, char* out, int32_t outCap);
// Formats and writes a message to the console (always printed).
void WriteMsg(InstanceContext* ctx, std::string_view fmt, std::string_view s1 = {}, std::string_view s2 = {},
              std::string_view s3 = {}, int32_t i1 = 0, int32_t i2 = 0, int32_t i3 = 0);
// Like WriteMsg, but only while the trace switch is on.
void TraceMsg(InstanceContext* ctx, std::string_view fmt, std::string_view s1 = {}, std::string_view s2 = {},
              std::string_view s3 = {}, int32_t i1 = 0, int32_t i2 = 0, int32_t i3 = 0);
// Sets the trace switch.
void SetTraceSwitch(InstanceContext* ctx, bool on);
// The trace switch.
bool GetTraceSwitch(InstanceContext* ctx);
// Writes text, no line end.
void WriteStr(InstanceContext* ctx, std::string_view s);
// Writes a line end.
void WriteLn(InstanceContext* ctx);
// Writes text and a line end.
void WriteStrLn(InstanceContext* ctx, std::string_view s);
// Writes three texts and a line end.
void Write3StrLn(InstanceContext* ctx, std::string_view s1, std::string_view s2, std::string_view s3);
// Writes s1, i in decimal, s2 and a line end.
void WriteStrIntStrLn(InstanceContext* ctx, std::string_view s1, int32_t i, std::string_view s2);

// --- process heap ---------------------------------------------------------

// p := a process-heap block of size bytes, or nullptr when the heap is exhausted.
void HeapAllocate(InstanceContext* ctx, void*& p, std::size_t size);
// Returns a process-heap block; p := nullptr.
void HeapDeallocate(InstanceContext* ctx, void*& p, std::size_t size);

}  // namespace mirt::MIRTOS
