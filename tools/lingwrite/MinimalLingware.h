// The least lingware an engine starts on, on disk: a language-detection
// package file written by the PIL writer, and a "mirtconfig.txt" whose
// configuration "det" names it. Used by the interface tests and their C hosts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/m2_defs.h"

namespace mirt::lingwrite {

// The language of the detection module of WriteMinimalLingware's "mirt.pil".
inline constexpr const char* kMinimalLanguage = "deu";
// The configuration of WriteMinimalLingware's "mirtconfig.txt".
inline constexpr const char* kMinimalConfig = "det";

// A package reference: the referenced package's code and name, and the two names it expects.
struct PackageRef {
    int32_t pkgType;
    std::string name;
    std::string name1;
    std::string name2;
};

// Writes a package file: its head (code pkgType and two names) and the
// references that follow. TRUE when written.
bool WritePackageFile(InstanceContext* ctx, const std::string& fileName, int32_t pkgType, const std::string& name1,
                      const std::string& name2, const std::vector<PackageRef>& refs = {});
// Writes "mirt.pil" (a language-detection package for "de-DE" holding one
// detection module, enough for an engine to start) and "mirtconfig.txt"
// (configuration "det" with "mirt.pil" as its main file) into directory dir
// (ending in '/'). TRUE when both were written.
bool WriteMinimalLingware(InstanceContext* ctx, const std::string& dir);
// The same from an instance of its own, for callers that have none.
bool WriteMinimalLingware(const std::string& dir);
// Runs write in an export frame of an instance of its own that has the
// resource manager; its answer, FALSE when no instance could be made.
bool WriteInOwnInstance(const char* name, const std::function<bool(InstanceContext*)>& write);

}  // namespace mirt::lingwrite
