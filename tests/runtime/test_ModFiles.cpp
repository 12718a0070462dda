#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/ModFiles.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace mirt {
namespace {

namespace fs = std::filesystem;

class ModFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ModFiles::Init(ctx);
        dir = fs::temp_directory_path() / ("mirt_files_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        m2_defs::DisposeInstance(ctx);
        fs::remove_all(dir);
    }

    std::string Path(const std::string& leaf) const { return (dir / leaf).string(); }

    void WriteFile(const std::string& path, const std::string& bytes) const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Reads n bytes; returns them and leaves Done in done.
    std::string Read(ModFiles::File f, int32_t n, bool& done) {
        std::string buf(static_cast<std::size_t>(n), '\0');
        ModFiles::ReadBytes(ctx, f, buf.data(), n, n);
        done = ModFiles::Done(ctx);
        buf.resize(static_cast<std::size_t>(n));
        return buf;
    }

    InstanceContext* ctx = nullptr;
    fs::path dir;
    platform::ConsoleCapture cap;
};

TEST_F(ModFilesTest, PlainFileWriteReadPositionAndClose) {
    ModFiles::File f = nullptr;
    ModFiles::OpenWrite(ctx, f, Path("a.bin"), "");
    ASSERT_TRUE(ModFiles::Done(ctx));
    int32_t n = 6;
    ModFiles::WriteBytes(ctx, f, "abcdef", 6, n);
    EXPECT_TRUE(ModFiles::Done(ctx));
    EXPECT_EQ(n, 6);
    EXPECT_EQ(ModFiles::GetLength(ctx, f), 6);
    ModFiles::Close(ctx, f);
    EXPECT_TRUE(ModFiles::Done(ctx));
    EXPECT_EQ(f, nullptr);

    ModFiles::OpenExact(ctx, f, Path("a.bin"), "", "", 0, 0);
    ASSERT_TRUE(ModFiles::Done(ctx));
    bool done = false;
    EXPECT_EQ(Read(f, 4, done), "abcd");
    EXPECT_TRUE(done);
    EXPECT_EQ(Read(f, 4, done), "ef");
    EXPECT_FALSE(done);
    ModFiles::SetPos(ctx, f, 1);
    EXPECT_TRUE(ModFiles::Done(ctx));
    EXPECT_EQ(Read(f, 2, done), "bc");
    ModFiles::Close(ctx, f);
    ModFiles::Close(ctx, f);  // second close: nothing to close
    EXPECT_FALSE(ModFiles::Done(ctx));
}

}  // namespace
}  // namespace mirt
