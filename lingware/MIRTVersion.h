// The software version of the engine, held as a marker text. Its dotted
// components are major, minor, revision and sub-revision; every binary data
// file written carries major and minor, and lingware is checked against all four.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::MIRTVersion {

// The version marker; the version is the text between ":" and ">".
inline constexpr std::string_view kVersionMarker = "<MIRTVer:4.3.1.2>";

// Registers "MIRTVersion" and initialises MIRTOS.
void Init(InstanceContext* ctx);
// Copies the version text ("4.3.1.2") into version.
void SoftwareVersion(InstanceContext* ctx, char* version, int32_t versionCap);
// Component 0 of the version as a number (0 when missing or not a number).
int32_t MajorVersion(InstanceContext* ctx);
// Component 1 of the version as a number (0 when missing or not a number).
int32_t MinorVersion(InstanceContext* ctx);
// Component 2 of the version as a number (0 when missing or not a number).
int32_t Revision(InstanceContext* ctx);
// Copies component 3 of the version ("" when missing) into text.
void SubRevisionText(InstanceContext* ctx, char* text, int32_t textCap);

}  // namespace mirt::MIRTVersion
