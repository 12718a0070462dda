// Terminal output of the base library, over ModPAL's console buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::ModInOut {

// Registers "ModInOut" and initialises ModPAL.
void Init(InstanceContext* ctx);
// Writes one character to the console.
void Write(InstanceContext* ctx, char ch);
// Writes text (up to a zero) to the console.
void WriteString(InstanceContext* ctx, std::string_view s);
// Writes a line end to the console and flushes it.
void WriteLn(InstanceContext* ctx);
// Writes an unsigned number right-aligned to width (nothing when it cannot be converted).
void WriteCard(InstanceContext* ctx, uint32_t value, int32_t width);
// Writes a signed number right-aligned to width (nothing when it cannot be converted).
void WriteInt(InstanceContext* ctx, int32_t value, int32_t width);
// Writes a real in exponent notation for width (nothing when it cannot be converted).
void WriteReal(InstanceContext* ctx, float value, int32_t width);
// Opens a text file for writing; ok := it was opened.
void OpenOutputFile(InstanceContext* ctx, std::string_view name, std::FILE*& file, bool& ok);
// Installs or clears the console's log file.
void SetLogFile(InstanceContext* ctx, std::FILE* file, bool owned);
// Closes a stdio file.
int32_t CloseFile(InstanceContext* ctx, std::FILE* f);
// Reads one console line as UTF-8 into buf; returns the number of bytes stored.
int32_t ReadLine(InstanceContext* ctx, char* buf, int32_t bufCap);
// Shows prompt and reads one console line into buf.
void PromptReadLine(InstanceContext* ctx, std::string_view prompt, char* buf, int32_t bufCap);

}  // namespace mirt::ModInOut
