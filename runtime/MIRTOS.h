// The OS facade: the one module through which the engine reaches files, path
// lists, text files, error reporting, message formatting, console output and
// traces, strings, Unicode, numbers, mathematics and process-heap blocks.
// Read opens go along path lists and hand the system's file key as access
// string, so that members of protected archives open like plain files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "runtime/ModFiles.h"
#include "runtime/ModStrings.h"
#include "runtime/ModUnicode.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTOS {

inline constexpr int32_t kMessageBufferSize = 1000;
inline constexpr int32_t kFileKeyLen = 512;
inline constexpr int32_t kMaxNameInMessage = 199;

// Read-cache modes of OpenReadInPath.
inline constexpr int32_t kCacheOneBlock = 0;      // one block of 20480 bytes
inline constexpr int32_t kCacheFiveBlocks = 1;    // five blocks of 2048 bytes
inline constexpr int32_t kCacheNone = 2;

using ModFiles::File;
using ModFiles::NameOrigin;
using ModUnicode::TextEncoding;
using ModUnicode::TextFile;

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
// Writes a text of any length character by character, no line end.
void WriteLongStr(InstanceContext* ctx, std::string_view s);
// Writes a text of any length and a line end.
void WriteLongStrLn(InstanceContext* ctx, std::string_view s);
// Writes one character to the console.
void Write(InstanceContext* ctx, char ch);
// Writes a signed number right-aligned to width.
void WriteInt(InstanceContext* ctx, int32_t value, int32_t width);
// Writes a real in exponent notation for width.
void WriteReal(InstanceContext* ctx, float value, int32_t width);
// Reads one console line as UTF-8 into buf; returns its bytes.
int32_t ReadLine(InstanceContext* ctx, char* buf, int32_t bufCap);
// Writes the prompt and reads one console line into line.
void PromptReadLine(InstanceContext* ctx, std::string_view prompt, char* line, int32_t lineCap);
// Opens a text file for writing ("w"), e.g. the log file; ok := it opened.
void OpenOutputFile(InstanceContext* ctx, std::string_view name, std::FILE*& file, bool& ok);
// Makes console output be copied into file (an owned log stays installed).
void SetLogFile(InstanceContext* ctx, std::FILE* file, bool owned);
// Stops copying console output into the log (an owned log only with force).
void ClearLogFile(InstanceContext* ctx, bool force);
// Closes a file opened with OpenOutputFile; returns the stdio result.
int32_t CloseOutputFile(InstanceContext* ctx, std::FILE* file);
// TRUE when s ends with suffix, both lowered (an empty suffix gives TRUE).
bool HasSuffixNoCase(InstanceContext* ctx, std::string_view s, std::string_view suffix);

// --- files and path lists -------------------------------------------------

// Appends every non-empty entry of paths (split at line ends) to pathList,
// each followed by a line end, unless it already occurs followed by a line
// end; ok := FALSE when the capacity refused an entry (the list keeps only
// whole entries).
void AppendToPathList(InstanceContext* ctx, std::string_view paths, char* pathList, int32_t pathListCap,
                      bool& ok);
// TRUE when name opens, unchanged or along pathList.
bool FileExistsInPath(InstanceContext* ctx, std::string_view pathList, std::string_view name,
                      NameOrigin origin = NameOrigin::Engine);
// TRUE when name opens; foundName := the name it opened under.
bool FindFileInPath(InstanceContext* ctx, std::string_view pathList, std::string_view name, char* foundName,
                    int32_t foundNameCap, NameOrigin origin = NameOrigin::Engine);
// Opens name for reading, unchanged or along pathList, with the read cache of cacheMode.
void OpenReadInPath(InstanceContext* ctx, File& file, int32_t cacheMode, std::string_view pathList,
                    std::string_view name, NameOrigin origin = NameOrigin::Engine);
// Opens a binary file for writing (created or truncated).
void OpenWrite(InstanceContext* ctx, File& file, std::string_view name, NameOrigin origin = NameOrigin::Engine);
// Reads n bytes into buf; n := bytes read.
void ReadBytes(InstanceContext* ctx, File file, void* buf, int32_t bufCap, int32_t& n);
// Reads n bytes past a file's cache; n := bytes read.
void ReadBytesUncached(InstanceContext* ctx, File file, void* buf, int32_t bufCap, int32_t& n);
// Writes n bytes; prints a line when fewer were written.
void WriteBytes(InstanceContext* ctx, File file, const void* buf, int32_t bufCap, int32_t& n);
// Positions the file; raises -302 when that fails.
void SetFilePos(InstanceContext* ctx, File file, int32_t pos);
// The name the file was opened under.
void GetFileName(InstanceContext* ctx, File file, char* name, int32_t nameCap);
// The size of the file in bytes.
int32_t GetFileLength(InstanceContext* ctx, File file);
// Flushes a file open for writing.
void FlushFile(InstanceContext* ctx, File file);
// TRUE when name (after mapping) is a permitted in-memory file name.
bool IsMemFile(InstanceContext* ctx, std::string_view name, uintptr_t& address, uint32_t& length,
               NameOrigin origin = NameOrigin::Engine);
// Success of the last file operation.
bool FileDone(InstanceContext* ctx);
// Closes the file; file := nullptr.
void CloseFile(InstanceContext* ctx, File& file);
// Maps name to mapped for every later open.
void AddFileNameMapping(InstanceContext* ctx, std::string_view name, std::string_view mapped,
                        NameOrigin origin = NameOrigin::Engine);
// Removes the mapping of name.
void DeleteFileNameMapping(InstanceContext* ctx, std::string_view name, std::string_view mapped);

// --- text files -----------------------------------------------------------

// Opens a text file for reading, unchanged or along pathList; encoding := the one detected.
void OpenTextReadInPath(InstanceContext* ctx, TextFile*& textFile, std::string_view pathList,
                        std::string_view name, TextEncoding& encoding, NameOrigin origin = NameOrigin::Engine);
// Opens a text file for reading under exactly this name.
void OpenTextRead(InstanceContext* ctx, TextFile*& textFile, std::string_view name, TextEncoding& encoding,
                  NameOrigin origin = NameOrigin::Engine);
// Opens a text file for writing in encoding.
void OpenTextWrite(InstanceContext* ctx, TextFile*& textFile, std::string_view name, TextEncoding encoding,
                   NameOrigin origin = NameOrigin::Engine);
// Writes UTF-8 text.
void WriteTextString(InstanceContext* ctx, TextFile* textFile, std::string_view s);
// Closes a text file; textFile := nullptr.
void CloseTextFile(InstanceContext* ctx, TextFile*& textFile);
// Reads one UTF-8 character; len := its bytes.
void ReadUTF8Char(InstanceContext* ctx, TextFile* textFile, char (&ch)[4], int32_t& len);
// Reads one line without its line end; n := the bytes of the whole line.
void ReadTextLine(InstanceContext* ctx, TextFile* textFile, char* line, int32_t lineCap, int32_t& n);
// Reads one word.
void ReadTextWord(InstanceContext* ctx, TextFile* textFile, char* word, int32_t wordCap);
// Reads one integer.
void ReadTextInt(InstanceContext* ctx, TextFile* textFile, int32_t& value);
// Success of the last text-file operation.
bool TextFileDone(InstanceContext* ctx);

// --- platform, numbers and mathematics --------------------------------------

// Platform kind, name and number.
void GetOSInfo(InstanceContext* ctx, int32_t& osKind, char* name, int32_t nameCap, int32_t& osNumber);
// Today's local date.
void GetDate(InstanceContext* ctx, int32_t& day, int32_t& month, int32_t& year);
// The path separator.
char GetPathSeparator(InstanceContext* ctx);
// The line-end character of path lists and texts (10).
char GetEOL(InstanceContext* ctx);
// Lets audio playback run during long computations.
void PollWait(InstanceContext* ctx);
// Advances seed and returns a number in [0, 1).
float Random(InstanceContext* ctx, int32_t& seed);
// Success of the last number conversion.
bool ConvDone(InstanceContext* ctx);
// Parses a signed decimal.
int32_t StrToInt(InstanceContext* ctx, std::string_view s);
// Parses a real.
float StrToReal(InstanceContext* ctx, std::string_view s);
// Signed decimal right-aligned to width.
void IntToStr(InstanceContext* ctx, int32_t value, int32_t width, char* buf, int32_t bufCap);
// Exponent notation for width.
void RealToStr(InstanceContext* ctx, float value, int32_t width, char* buf, int32_t bufCap);
// Square root.
float Sqrt(InstanceContext* ctx, float x);
// e to the power x.
float Exp(InstanceContext* ctx, float x);
// Natural logarithm.
float Ln(InstanceContext* ctx, float x);
// Sine.
float Sin(InstanceContext* ctx, float x);
// Cosine.
float Cos(InstanceContext* ctx, float x);

// --- strings --------------------------------------------------------------

// The bounded-string calls are ModStrings' own.
using ModStrings::Equal;
using ModStrings::EqualVal;
using ModStrings::Assign;
using ModStrings::AssignVal;
using ModStrings::Concat;
using ModStrings::Append;
using ModStrings::AppendVal;
using ModStrings::AppendAt;
using ModStrings::AppendAtVal;
using ModStrings::Length;
using ModStrings::Compare;
using ModStrings::ToUpper;
using ModStrings::ToLower;
using ModStrings::CompactBlanks;
using ModStrings::ReadWord;
using ModStrings::ReadTerminatedToken;
using ModStrings::FindVal;
using ModStrings::Delete;
using ModStrings::HasSuffix;
using ModStrings::CutSuffix;

// --- Unicode --------------------------------------------------------------

// Lowers the UTF-8 text of s within sCap bytes (read whole before it is written back).
void ToLowerUTF8(InstanceContext* ctx, char* s, int32_t sCap);
// The other UTF calls are ModUnicode's own.
using ModUnicode::IsUpperUTF8;
using ModUnicode::IsLowerUTF8;
using ModUnicode::UTF8Length;
using ModUnicode::DetUTF8Length;
using ModUnicode::CharToUTF8;
using ModUnicode::UTF16ToUTF8;
using ModUnicode::UTF32ToUTF8;
using ModUnicode::StringToUTF8;
using ModUnicode::GetUTF8Char;
using ModUnicode::GetUTF16Char;

// --- process heap ---------------------------------------------------------

// p := a process-heap block of size bytes, or nullptr when the heap is exhausted.
void HeapAllocate(InstanceContext* ctx, void*& p, std::size_t size);
// The same, filled with zeros (by the heap, which leaves fresh pages untouched).
void HeapAllocateZeroed(InstanceContext* ctx, void*& p, std::size_t size);
// Returns a process-heap block; p := nullptr.
void HeapDeallocate(InstanceContext* ctx, void*& p, std::size_t size);

}  // namespace mirt::MIRTOS
