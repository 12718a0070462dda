// Names of in-memory files for tests and fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mirt::lingwrite {

// "$mem(data;length;capacity)": the file's bytes at data, its 32-bit length
// variable at length (nullptr gives 0) and its capacity.
inline std::string MemName(const void* data, const uint32_t* length, std::size_t capacity) {
    return "$mem(" + std::to_string(reinterpret_cast<uintptr_t>(data)) + ";" +
           std::to_string(reinterpret_cast<uintptr_t>(length)) + ";" + std::to_string(capacity) + ")";
}

}  // namespace mirt::lingwrite
