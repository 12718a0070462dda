// Scratch directories and descriptor counts for tests that touch real files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mirt::testsupport {

// A fresh directory under the system's temporary directory, removed with all
// its content when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory itself.
    const std::filesystem::path& Path() const { return path_; }
    // The full name of leaf inside the directory.
    std::string File(std::string_view leaf) const { return (path_ / leaf).string(); }
    // The directory's name with a trailing separator, as a path-list entry.
    std::string Entry() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

// Number of file descriptors the process has open (to show that nothing leaks).
int OpenDescriptorCount();

}  // namespace mirt::testsupport
