// What the information exports of both families share: the version answer,
// the lingware-file search and the 200-byte text outputs. Runs in the thread
// of the export that uses the instance; the outputs belong to the host.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "runtime/BoundedText.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApiInfo {

// A host's text output of the families' text size.
BoundedText Out(char* text);
// Terminates a host's text output at its last byte.
void Terminate(char* text);

// The names the out-arguments are reported by, in argument order.
using VersionArgNames = std::array<std::string_view, 6>;
// Platform, version numbers, sub-revision and id of the instance's resources (none needed).
void VersionInfo(InstanceContext* c, const VersionArgNames& names, char* platform, int32_t* major, int32_t* minor,
                 int32_t* revision, char* subRevision, int32_t* id);
// Looks for a lingware file; *found := 1 and its full name when found.
void FindLingware(InstanceContext* c, std::string_view fullName, std::string_view foundName, const char* fileName,
                  const char* path, char* full, int32_t* found);

}  // namespace mirt::MIRTApiInfo
