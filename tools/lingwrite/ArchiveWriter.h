// Builds protected archives (".sar") for tests, with the engine's own
// identification text and scrambling tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/m2_defs.h"

namespace mirt::lingwrite {

struct ArchiveMember {
    std::string name;  // parts separated by "/"
    std::string data;
};

struct ArchiveLayout {
    std::string prefix;                // bytes before the identification text
    std::string header;                // empty: DefaultArchiveHeader()
    std::string access;                // the stored access string
    uint32_t buckets = 101;
    uint32_t reserved = 0;
    std::vector<ArchiveMember> members;
};

// The nine header fields with the given file type.
std::string DefaultArchiveHeader(const std::string& fileType = "SAR");
// The bytes of an archive laid out as described by layout.
std::string BuildArchive(InstanceContext* ctx, const ArchiveLayout& layout);
// Writes bytes to a file, replacing an old one whole (written beside it, then
// renamed); FALSE when it cannot be written.
bool WriteBytesToFile(const std::string& path, const std::string& bytes);

}  // namespace mirt::lingwrite
