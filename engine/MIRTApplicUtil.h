// The engine layer's services that need no engine: sample-law conversion,
// encoding names, console and text-file services, file-name mappings and the
// error posting of the interface files. Each one that reports opens an error
// context named after itself and returns the instance's status afterwards.
//
// All run in the thread of the interface call that uses the instance. Text
// files opened here belong to the caller, who closes them with CloseText.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/ModFiles.h"
#include "runtime/ModUnicode.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

// Converts count samples in place to mu-law codes; -108 when count exceeds cap (cap are converted).
int32_t LinToMuLaw(InstanceContext* ctx, int16_t* samples, int32_t cap, int32_t count);
// Converts count samples in place to A-law codes; -108 when count exceeds cap (cap are converted).
int32_t LinToALaw(InstanceContext* ctx, int16_t* samples, int32_t cap, int32_t count);
// encoding := 0 lin, 1 ulaw, 2 alaw by the name in any case; -905 and 0 for any other name.
int32_t StringToEncoding(InstanceContext* ctx, std::string_view name, int32_t& encoding);
// ch := the end-of-line character (10).
int32_t EOL(InstanceContext* ctx, char& ch);
// ch := the path delimiter ('/').
int32_t PathDelimiter(InstanceContext* ctx, char& ch);
// Writes the prompt and reads one console line into line (cut at lineCap, terminated).
int32_t ReadCmdLine(InstanceContext* ctx, std::string_view prompt, char* line, int32_t lineCap);
// Formats with the bounded formatter and writes the message to the console.
int32_t WriteMsg(InstanceContext* ctx, std::string_view fmt, std::string_view s1, std::string_view s2,
                 std::string_view s3, int32_t i1, int32_t i2, int32_t i3);
// Opens a text file named by the host for reading, detecting its encoding; done := it opened.
int32_t OpenText(InstanceContext* ctx, ModUnicode::TextFile*& file, std::string_view name,
                 ModUnicode::TextEncoding& encoding, bool& done);
// Reads one line; length := its bytes; done := FALSE only at the end with nothing read.
int32_t ReadLine(InstanceContext* ctx, ModUnicode::TextFile* file, char* line, int32_t lineCap, int32_t& length,
                 bool& done);
// Closes a text file; file := nullptr.
int32_t CloseText(InstanceContext* ctx, ModUnicode::TextFile*& file);
// Every later open of name in this instance opens mapped instead (no error context).
void AddFileNameMapping(InstanceContext* ctx, std::string_view name, std::string_view mapped);
// Removes the mapping of name (no error context).
void DeleteFileNameMapping(InstanceContext* ctx, std::string_view name, std::string_view mapped);
// Formats and records an error for the interface files; returns the instance's status.
int32_t PostApiError(InstanceContext* ctx, int32_t code, std::string_view fmt, std::string_view s1 = {},
                     std::string_view s2 = {}, std::string_view s3 = {}, int32_t i1 = 0, int32_t i2 = 0,
                     int32_t i3 = 0);
// The instance's current status.
int32_t GetErrorCode(InstanceContext* ctx);

}  // namespace mirt::MIRTApplic
