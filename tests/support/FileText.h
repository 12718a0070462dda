// Reading byte files as text in tests.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/ModFiles.h"

namespace mirt::testsupport {

// Reads up to n bytes of f; returns the bytes read and leaves ModFiles' Done in done.
std::string ReadText(InstanceContext* ctx, ModFiles::File f, int32_t n, bool& done);

}  // namespace mirt::testsupport
