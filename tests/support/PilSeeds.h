// Small lingware files that exercise every path of the reader: the fixtures
// the fuzz target starts from.
#pragma once

#include <string>
#include <vector>

#include "runtime/m2_defs.h"

namespace mirt::testsupport {

// The bytes of each fixture file (plain and compressed).
std::vector<std::string> PilSeedFiles(InstanceContext* ctx);
// Writes the fixtures as files "seed-N.pil" into dir when it holds no file yet; FALSE when dir is not a directory.
bool WritePilSeedsIfEmpty(InstanceContext* ctx, const std::string& dir);

}  // namespace mirt::testsupport
