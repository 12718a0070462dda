// Seed corpora for the fuzz targets. Each target fuzz/<target>.cpp may have a
// seed writer fuzz/seeds/<target>.cpp that registers itself with
// MIRT_FUZZ_SEEDS(<target>); the program built from this folder runs every
// writer, each into <out>/seeds-<target>/, with a fresh instance.
#pragma once

#include <string>
#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::fuzzseeds {

// The seed directory of one target.
class SeedDir {
public:
    explicit SeedDir(std::string path) : path_(std::move(path)) {}
    // Stores bytes as the seed called name.
    void Add(std::string_view name, std::string_view bytes) const;
    // The full name of the seed called name (for writers that make the file themselves).
    std::string PathOf(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Reads back the file at path (for writers that made it themselves); "" when missing.
    static std::string Slurp(const std::string& path);

private:
    std::string path_;
};

using SeedWriter = void (*)(InstanceContext* ctx, const SeedDir& seeds);

// Registers the seed writer of a target; used through MIRT_FUZZ_SEEDS.
struct Registration {
    Registration(const char* target, SeedWriter writer);
};

}  // namespace mirt::fuzzseeds

// Defines and registers the seed writer of target; the body sees ctx and seeds.
#define MIRT_FUZZ_SEEDS(target)                                                                      \
    static void WriteSeeds_##target(::mirt::InstanceContext* ctx, const ::mirt::fuzzseeds::SeedDir& seeds); \
    static const ::mirt::fuzzseeds::Registration kSeedRegistration_##target(#target, &WriteSeeds_##target); \
    static void WriteSeeds_##target([[maybe_unused]] ::mirt::InstanceContext* ctx,                 \
                                    [[maybe_unused]] const ::mirt::fuzzseeds::SeedDir& seeds)
