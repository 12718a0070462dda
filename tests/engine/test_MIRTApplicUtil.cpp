// The engine layer's utility services: law conversion, encoding names,
// console and text-file services, file-name mappings and error posting.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/MIRTApplicUtil.h"
#include "runtime/MIRTOS.h"
#include "runtime/SDConv.h"
#include "runtime/platform/Platform.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

// Each test gets an instance of its own, with the two runtime modules initialised inside
// RunExport, so that an error raised during Init fails the set-up as a status other than 0.
class ApplicUtil : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ASSERT_EQ(m2_defs::RunExport(ctx, {}, [](InstanceContext* c) {
                      MIRTOS::Init(c);
                      SDConv::Init(c);
                  }),
                  0);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    std::string Message() { return testsupport::ErrorMessage(ctx); }

    InstanceContext* ctx = nullptr;
    platform::ConsoleCapture cap;
};

TEST_F(ApplicUtil, EncodingNamesInAnyCase) {
    struct Case {
        const char* name;
        int32_t encoding;
        int32_t status;
    };
    // Case is ignored but the name must match as a whole: "alaw " fails because of its trailing
    // blank.
    const Case cases[] = {{"lin", 0, 0}, {"ULaw", 1, 0}, {"ALaw", 2, 0}, {"alaw ", 0, -905}, {"", 0, -905},
                          {"pcm", 0, -905}};
    for (const Case& k : cases) {
        // Starts at 9, which no case expects, so the check below also proves that a rejected name
        // sets the encoding to 0 instead of leaving it untouched.
        int32_t encoding = 9;
        int32_t status = 0;
        EXPECT_EQ(m2_defs::RunExport(ctx, "MIRT_X",
                                     [&](InstanceContext* c) { status = MIRTApplic::StringToEncoding(c, k.name, encoding); }),
                  k.status)
            << k.name;
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(encoding, k.encoding) << k.name;
    }
    // Holds the text of the latest failure, so this check depends on 'pcm' staying the last case.
    EXPECT_EQ(Message(), "illegal encoding specifier: 'pcm'");
}

TEST_F(ApplicUtil, LawConversionConvertsAtMostTheCapacity) {
    struct Case {
        int32_t (*convert)(InstanceContext*, int16_t*, int32_t, int32_t);
        int16_t (*code)(InstanceContext*, int16_t);
        const char* message;
    };
    const Case cases[] = {
        {&MIRTApplic::LinToMuLaw, &SDConv::EncodeMuLaw,
         "number of samples too high in 'LinToMuLaw': 2000 specified, 1024 allowed"},
        {&MIRTApplic::LinToALaw, &SDConv::EncodeALaw,
         "number of samples too high in 'LinToALaw': 2000 specified, 1024 allowed"},
    };
    for (const Case& k : cases) {
        // Six samples more than the capacity, so that a conversion running past 1024 would show.
        // The values go from -16000 to 1029 * 31 - 16000 = 15899, which covers both signs and fits
        // 16 bits.
        std::vector<int16_t> samples(1030);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 31 - 16000);
        // The conversion works in place, so the linear values have to be kept for comparison.
        const std::vector<int16_t> original = samples;
        int32_t status = 0;
        // Asks for 2000 samples where 1024 are allowed: the call reports -108, yet the first 1024
        // are converted rather than the whole request being refused.
        m2_defs::RunExport(ctx, "MIRT_X", [&](InstanceContext* c) { status = k.convert(c, samples.data(), 1024, 2000); });
        EXPECT_EQ(status, -108);
        EXPECT_EQ(Message(), k.message);
        for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(samples[i], k.code(ctx, original[i])) << i;
        for (size_t i = 1024; i < samples.size(); ++i) ASSERT_EQ(samples[i], original[i]) << i;
        // Within the capacity: no error.
        m2_defs::RunExport(ctx, "MIRT_X", [&](InstanceContext* c) { status = k.convert(c, samples.data(), 1024, 3); });
        EXPECT_EQ(status, 0);
    }
}

TEST_F(ApplicUtil, PlatformCharacters) {
    char eol = 0, delim = 0;
    EXPECT_EQ(MIRTApplic::EOL(ctx, eol), 0);
    EXPECT_EQ(MIRTApplic::PathDelimiter(ctx, delim), 0);
    EXPECT_EQ(eol, '\n');
    EXPECT_EQ(delim, '/');
}

TEST_F(ApplicUtil, MessagesGoThroughTheBoundedFormatterOnly) {
    // printf directives mean nothing here; directives beyond the three texts and
    // three integers stay as they are.
    EXPECT_EQ(MIRTApplic::WriteMsg(ctx, "%s|%d|%n%p%x|%s %s %s %s|%i %i %i %i\\n", "a", "b", "c", 1, 2, 3), 0);
    // Texts and integers are used up separately, in order: a and 1 go first, then b, c, 2 and 3.
    // What is left over stays as a directive, with %i shown as %d, and the backslash followed by n
    // becomes a line end.
    EXPECT_EQ(cap.Take(), "a|1|%n%p%x|b c %s %s|2 3 %d %d\n");
}

TEST_F(ApplicUtil, PostApiErrorRecordsTheFirstErrorOfTheCall) {
    int32_t status = 0;
    // Both errors are posted within one call. The second must change neither the code nor the
    // message, and must print no line of its own.
    m2_defs::RunExport(ctx, "MIRT_X", [&](InstanceContext* c) {
        // The integer 9 comes after the texts in the argument list but fills the %d between them,
        // since each directive draws from the arguments of its own type.
        status = MIRTApplic::PostApiError(c, -901, "invalid %s %d in function '%s'", "voice age", "MIRT_X", {}, 9);
        MIRTApplic::PostApiError(c, -9999, "second");
    });
    EXPECT_EQ(status, -901);
    EXPECT_EQ(MIRTApplic::GetErrorCode(ctx), -901);
    EXPECT_EQ(Message(), "invalid voice age 9 in function 'MIRT_X'");
    EXPECT_EQ(cap.Take(), "***** ERROR -901 in function MIRT_X: invalid voice age 9 in function 'MIRT_X'\n");
}

TEST_F(ApplicUtil, TextFilesThroughAMapping) {
    testsupport::TempDir dir;
    {
        std::ofstream f(dir.File("lines.txt"), std::ios::binary);
        // Binary mode keeps the two line ends as given, so ReadLine has to strip both CR LF and a
        // lone LF.
        f << "first\r\nsecond\n";
    }
    MIRTApplic::AddFileNameMapping(ctx, "alias.txt", dir.File("lines.txt"));
    ModUnicode::TextFile* file = nullptr;
    ModUnicode::TextEncoding encoding{};
    bool done = false;
    ASSERT_EQ(MIRTApplic::OpenText(ctx, file, "alias.txt", encoding, done), 0);
    ASSERT_TRUE(done);
    char line[64];
    int32_t length = 0;
    std::vector<std::string> lines;
    while (MIRTApplic::ReadLine(ctx, file, line, sizeof line, length, done) == 0 && done) lines.emplace_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(MIRTApplic::CloseText(ctx, file), 0);
    EXPECT_EQ(file, nullptr);

    // Without the mapping the alias is an ordinary name with no file behind it. That is reported
    // through done alone; the status stays 0.
    MIRTApplic::DeleteFileNameMapping(ctx, "alias.txt", dir.File("lines.txt"));
    EXPECT_EQ(MIRTApplic::OpenText(ctx, file, "alias.txt", encoding, done), 0);
    EXPECT_FALSE(done);
}

}  // namespace
}  // namespace mirt
