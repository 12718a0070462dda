// Platform abstraction layer of the base library: the console buffer with its
// copy into a log file, console line input, stdio files, number formatting and
// parsing, mathematics on REAL values, random numbers, the polling wait for
// audio playback, platform facts, and the forwarding of the error record and
// the process heap to the runtime core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::ModPAL {

inline constexpr int32_t kConsoleBufferSize = 1000;
// Longest text a number conversion writes (it must stay below this).
inline constexpr int32_t kMaxNumberText = 200;
// Name that stands for standard input in OpenFile.
inline constexpr std::string_view kStdinName = "/dev/stdin";
// Platform facts: kind 4 (text lines end with LF alone), platform number 1.
inline constexpr int32_t kOSKind = 4;
inline constexpr int32_t kOSNumber = 1;
inline constexpr std::string_view kOSName = "Linux";

// Registers "ModPAL" and sets up its variables (echo off, no log, empty
// buffer, Done TRUE).
void Init(InstanceContext* ctx);

// --- console output -------------------------------------------------------

// Adds one byte to the console buffer (flushed before its 997th byte unless
// that continues a UTF-8 sequence, always before the 1000th, and after LF).
void ConsoleWriteChar(InstanceContext* ctx, char ch);
// Adds the characters of s up to its first zero or sLen, one by one.
void ConsoleWriteString(InstanceContext* ctx, const char* s, int32_t sLen);
// Adds a line feed and flushes.
void ConsoleWriteLn(InstanceContext* ctx);
// Writes the buffered bytes to standard output (and the log when the echo is on).
void FlushConsole(InstanceContext* ctx);
// Installs file as the log (an owned log stays installed); nullptr clears the
// log unless an owned log is installed and owned (the force) is FALSE.
void SetLogFile(InstanceContext* ctx, std::FILE* file, bool owned);
// Closes a stdio file; standard input and nullptr are never closed. Closing
// the log file flushes into it and clears the log first.
int32_t CloseFile(InstanceContext* ctx, std::FILE* f);
// A text file opened for writing, or nullptr when name is empty or it fails.
std::FILE* OpenTextOutput(InstanceContext* ctx, std::string_view name);

// --- console input --------------------------------------------------------

// Flushes, reads one line from standard input as UTF-8 and copies at most
// bufCap - 1 bytes of it (no line end) into buf, terminated. Returns the
// number of bytes stored.
int32_t ConsoleReadLine(InstanceContext* ctx, char* buf, int32_t bufCap);
// Shows prompt, reads a line as ConsoleReadLine, and copies the line into the
// log when the echo is on.
void PromptReadLine(InstanceContext* ctx, std::string_view prompt, char* buf, int32_t bufCap);

// --- stdio files ----------------------------------------------------------

// Opens name in mode 0 "rb", 1 "wb", 2 "r", 3 "w" ("/dev/stdin" reads
// standard input); nullptr for other modes, for a directory or on failure.
std::FILE* OpenFile(InstanceContext* ctx, std::string_view name, int32_t mode);
// TRUE when name is "/dev/stdin".
bool IsStdinName(InstanceContext* ctx, std::string_view name);
// Length of the file in bytes (its position is kept); 0 for standard input.
int64_t FileLength(InstanceContext* ctx, std::FILE* f);
// Seeks (origin SEEK_SET, SEEK_CUR or SEEK_END); 0 on success.
int32_t SetFilePos(InstanceContext* ctx, std::FILE* f, int64_t offset, int32_t origin);
// Reads up to count items of size bytes; returns the number of items read.
int32_t ReadFile(InstanceContext* ctx, std::FILE* f, void* buf, int32_t size, int32_t count);
// Writes count items of size bytes; returns the number of items written.
int32_t WriteFile(InstanceContext* ctx, std::FILE* f, const void* buf, int32_t size, int32_t count);
// Flushes the file; 0 on success.
int32_t FlushFile(InstanceContext* ctx, std::FILE* f);
// Writes one byte; returns the byte or EOF.
int32_t PutByte(InstanceContext* ctx, std::FILE* f, uint8_t byte);
// Copies n bytes from src to dst (the ranges may overlap).
void Move(InstanceContext* ctx, const void* src, void* dst, int32_t n);
// TRUE when p is nullptr.
bool IsNil(InstanceContext* ctx, const void* p);

// --- number conversion (each sets Done; the "C" locale always) ------------

// Signed decimal, right-aligned to width blanks (shortest when width < 1).
// Stored only when the text fits buf and stays below 200 characters.
void IntToStr(InstanceContext* ctx, int32_t value, int32_t width, char* buf, int32_t bufCap);
// Unsigned decimal, like IntToStr.
void CardToStr(InstanceContext* ctx, uint32_t value, int32_t width, char* buf, int32_t bufCap);
// Exponent notation: six fraction digits for width <= 8, otherwise width - 8
// digits in a field of width; stored as IntToStr.
void RealToStr(InstanceContext* ctx, float value, int32_t width, char* buf, int32_t bufCap);
// Parses an unsigned decimal ("+" allowed, blanks around); 0 and Done FALSE on failure.
uint32_t StrToCard(InstanceContext* ctx, std::string_view s);
// Parses a signed decimal; 0 and Done FALSE on failure.
int32_t StrToInt(InstanceContext* ctx, std::string_view s);
// Parses a real with optional fraction and exponent; 0 and Done FALSE on failure.
float StrToReal(InstanceContext* ctx, std::string_view s);
// Success of the last number conversion.
bool Done(InstanceContext* ctx);

// --- mathematics (computed in double, rounded to REAL) --------------------

// Sine.
float Sin(InstanceContext* ctx, float x);
// Cosine.
float Cos(InstanceContext* ctx, float x);
// e to the power x.
float Exp(InstanceContext* ctx, float x);
// Square root.
float Sqrt(InstanceContext* ctx, float x);
// Natural logarithm.
float Ln(InstanceContext* ctx, float x);

// --- random numbers -------------------------------------------------------

// Advances seed (0 to 99999999) one decimal congruential step and returns
// seed / 10^8, always in [0, 1).
float Random(InstanceContext* ctx, int32_t& seed);

// --- time, polling and platform facts -------------------------------------

// While a playback device is open and has buffers queued, sleeps 5 ms at
// most once every 15 ms; otherwise costs only a flag read.
void PollWait(InstanceContext* ctx);
// Today's local date (month 1 to 12, four-digit year).
void GetDate(InstanceContext* ctx, int32_t& day, int32_t& month, int32_t& year);
// Platform kind, name and number of the running system.
void GetOSInfo(InstanceContext* ctx, int32_t& osKind, char* name, int32_t nameCap, int32_t& osNumber);
// The path separator '/'.
char GetPathSeparator(InstanceContext* ctx);
// The line-end character (10).
char GetEOL(InstanceContext* ctx);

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
