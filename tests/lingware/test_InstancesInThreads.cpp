/*
 * Runs one fixed script of work in a single runtime instance and then in eight threads at once,
 * and demands the same status, file bytes and console text from each run. RunInstance starts a
 * console capture, creates and initialises an instance, sends Work through an export frame,
 * disposes of the instance and gathers the results in an Outcome. The lone run must come first
 * because its Outcome is the reference for the threads. Each run writes into a directory of its
 * own, so the file names inside can stay the same. A second test covers the chain of console
 * captures that this comparison depends on.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "lingware/MIRTBinFiles.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/SDInOut.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

namespace BF = MIRTBinFiles;
using SDInOut::SampleEncoding;
using SDInOut::SDStream;

// Sets both the latch count and the number of threads started. With fewer threads than the latch
// expects, arrive_and_wait would block for good.
constexpr int32_t kThreads = 8;
constexpr int32_t kRounds = 3;

// A file that cannot be opened gives an empty string, which the size checks on the reference run
// then catch.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What one instance made: its status, its files and what its thread printed.
struct Outcome {
    // Holds the status of Init if that failed, otherwise the status of Work, which is -305 when
    // the script runs to its end.
    int32_t status = 0;
    std::string binFile;
    std::string wavFile;
    std::string printed;
};

// One instance's work, every step printing what it found: an LZW-compressed
// binary file and a WAV file written and read back, blocks of dynamic memory,
// formatted text, and a fatal error unwound through the export frame.
void Work(InstanceContext* ctx, const std::string& dir) {
    // Dynamic memory: blocks of several sizes, filled, checked and given back.
    std::vector<void*> blocks;
    uint32_t sum = 0;
    for (int32_t i = 1; i <= 40; ++i) {
        void* p = nullptr;
        // The memory kind is selected again before each call, since neither Allocate nor
        // Deallocate takes it as an argument.
        MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
        MIRTMem::Allocate(ctx, p, static_cast<std::size_t>(i) * 24);
        std::memset(p, i, static_cast<std::size_t>(i) * 24);
        blocks.push_back(p);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Block i has (i + 1) * 24 bytes of value i + 1, so index i * 24 is the first byte of its
        // last 24. The sum of (i + 1) * i for i from 0 to 39 is 21320; a block overwritten by
        // another would change it.
        sum += static_cast<const uint8_t*>(blocks[i])[i * 24] * static_cast<uint32_t>(i);
        MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
        MIRTMem::Deallocate(ctx, blocks[i], 0);
    }
    // The string arguments come before the integers, and {} fills the string places that the
    // format does not use.
    MIRTOS::WriteMsg(ctx, "memory %s: checksum %d, %d bytes in use\n", "dynamic", {}, {}, static_cast<int32_t>(sum),
                     static_cast<int32_t>(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic)));

    // An LZW-compressed binary data file.
    BF::FixHeaderDate(ctx, 26, 12, 2026);
    BF::HeaderTable fields{};
    BF::ClearHeaderFields(ctx, fields);
    BF::SetDefaultHeaderFields(ctx, "PIL", fields, 0);
    std::string data;
    // Ends at exactly 60000 bytes: the 97 words take 10 * 6 + 87 * 7 = 669 bytes, 89 rounds make
    // 59541, and ten words of 6 and 57 of 7 add the last 459. The reference check relies on this
    // number.
    for (int32_t i = 0; data.size() < 60000; ++i) data += "word" + std::to_string(i % 97) + ' ';
    const std::string binName = dir + "data.bin";
    BF::BinFile* f = nullptr;
    int32_t offset = 0;
    BF::CreateBinFile(ctx, f, binName, fields, BF::kLzwCompression, offset);
    int32_t n = static_cast<int32_t>(data.size());
    BF::WriteBytes(ctx, f, data.data(), n);
    BF::WriteInt(ctx, f, -12345);
    BF::WriteBinString(ctx, f, "end of data");
    BF::CloseBinFile(ctx, false, f);
    // Emptied so that the fields hold nothing from writing when the file is opened for reading.
    BF::ClearHeaderFields(ctx, fields);
    BF::OpenBinFile(ctx, f, 0, "", binName, fields, offset);
    std::string back(data.size(), '\0');
    n = static_cast<int32_t>(back.size());
    // n goes in as the count wanted and is printed below as the count read.
    const bool all = BF::ReadBytes(ctx, f, back.data(), n);
    int32_t value = 0;
    BF::ReadInt(ctx, f, value);
    char text[20];
    BF::ReadBinString(ctx, f, text, sizeof text);
    BF::Close(ctx, f);
    MIRTOS::WriteMsg(ctx, "binary file: %d bytes %s, then %d and '%s'\n", all && back == data ? "match" : "differ",
                     text, {}, n, value);

    // A WAV file.
    std::vector<int16_t> samples(5000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Gives a sawtooth from -10000 to 9999, which fits 16 bits; the largest product, 4999 * 37
        // = 184963, is far from overflow.
        samples[i] = static_cast<int16_t>((static_cast<int32_t>(i) * 37) % 20000 - 10000);
    }
    const std::string wavName = dir + "voice.wav";
    SDStream* out = nullptr;
    bool ok = false;
    SDInOut::OpenOutput(ctx, wavName, 16000, SampleEncoding::Lin, out, ok);
    SDInOut::PutSamples(ctx, out, static_cast<int32_t>(samples.size()), samples.data(), ok);
    SDInOut::CloseOutput(ctx, out);
    int32_t rate = 0;
    int32_t count = 0;
    SampleEncoding enc = SampleEncoding::MuLaw;
    SDStream* in = nullptr;
    SDInOut::OpenInput(ctx, "", wavName, "", "", rate, enc, count, in, ok);
    std::vector<int16_t> heard(samples.size());
    int32_t got = static_cast<int32_t>(heard.size());
    SDInOut::GetSamples16(ctx, in, 0, got, heard.data(), got, ok);
    SDInOut::CloseInput(ctx, in);
    MIRTOS::WriteMsg(ctx, "sound file: %d Hz, %d samples, %s\n", heard == samples ? "same" : "changed", {}, {}, rate,
                     count);

    // Formatted text.
    char line[120];
    // Covers a negative number, zero and the largest 32-bit integer; the expected line is
    // a|bc|def|-7|0|2147483647.
    MIRTOS::Format(ctx, "%s|%s|%s|%d|%d|%d", "a", "bc", "def", -7, 0, 2147483647, line, sizeof line);
    MIRTOS::WriteStrLn(ctx, line);
    MIRTOS::WriteInt(ctx, -42, 8);
    MIRTOS::WriteReal(ctx, 3.25f, 12);
    MIRTOS::WriteLn(ctx);

    // A fatal error ends the work through the export frame.
    MIRTOS::Halt(ctx, -305, "file '%s' not found", "missing.bin");
    // Would be printed only if Halt returned; the test checks that this text is absent.
    MIRTOS::WriteStrLn(ctx, "not reached");
}

// The capture is made before the instance and emptied after its disposal, so output from start-up
// and shutdown is compared as well.
Outcome RunInstance(const std::string& dir) {
    Outcome o;
    platform::ConsoleCapture cap;
    InstanceContext* ctx = m2_defs::NewInstance();
    o.status = m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) {
        MIRTMem::Init(c);
        MIRTOS::Init(c);
        BF::Init(c);
        SDInOut::Init(c);
    });
    // Work needs the initialised modules, so a failed Init skips it and its status is reported.
    if (o.status == 0) {
        o.status = m2_defs::RunExport(ctx, "Work", [&](InstanceContext* c) { Work(c, dir); });
    }
    m2_defs::DisposeInstance(ctx);
    o.binFile = Slurp(dir + "data.bin");
    o.wavFile = Slurp(dir + "voice.wav");
    o.printed = cap.Take();
    return o;
}

// Instances in threads of their own share nothing: eight of them at once give
// exactly the files and the console lines of one instance running alone.
TEST(InstancesInThreads, EightAtOnceMatchOneAlone) {
    testsupport::TempDir tmp;
    const std::string alone = tmp.Entry() + "alone/";
    std::filesystem::create_directory(alone);
    const Outcome ref = RunInstance(alone);
    ASSERT_EQ(ref.status, -305);
    // Two runs that both wrote nothing would compare equal, so the reference must first prove that
    // it made real files. 5000 samples of 16 bits alone take 10000 bytes.
    ASSERT_GT(ref.binFile.size(), 100u);
    ASSERT_GT(ref.wavFile.size(), 10000u);
    EXPECT_NE(ref.printed.find("binary file: 60000 bytes match, then -12345 and 'end of data'\n"), std::string::npos)
        << ref.printed;
    EXPECT_NE(ref.printed.find("sound file: 16000 Hz, 5000 samples, same\n"), std::string::npos) << ref.printed;
    EXPECT_NE(ref.printed.find("a|bc|def|-7|0|2147483647\n"), std::string::npos) << ref.printed;
    EXPECT_NE(ref.printed.find("##### FATAL EXCEPTION -305 in function Work: file 'missing.bin' not found\n"),
              std::string::npos)
        << ref.printed;
    EXPECT_EQ(ref.printed.find("not reached"), std::string::npos);

    platform::ConsoleCapture mainThread;
    for (int32_t round = 0; round < kRounds; ++round) {
        // Sized before the threads start and never resized while they run: each thread writes only
        // its own element, so no lock is needed.
        std::vector<Outcome> outcomes(kThreads);
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int32_t t = 0; t < kThreads; ++t) {
            const std::string dir = tmp.Entry() + "r" + std::to_string(round) + "t" + std::to_string(t) + "/";
            std::filesystem::create_directory(dir);
            // dir and t change with each turn of the loop and are captured by value; outcomes and
            // start outlive the threads because of the join below.
            threads.emplace_back([&outcomes, &start, dir, t] {
                // Holds each thread until all eight have arrived, so that the instances really
                // overlap.
                start.arrive_and_wait();
                outcomes[static_cast<std::size_t>(t)] = RunInstance(dir);
            });
        }
        for (std::thread& th : threads) th.join();
        for (int32_t t = 0; t < kThreads; ++t) {
            const Outcome& o = outcomes[static_cast<std::size_t>(t)];
            EXPECT_EQ(o.status, ref.status) << round << "/" << t;
            // Compared inside EXPECT_TRUE so that a failure does not print the whole binary
            // content.
            EXPECT_TRUE(o.binFile == ref.binFile) << round << "/" << t;
            EXPECT_TRUE(o.wavFile == ref.wavFile) << round << "/" << t;
            EXPECT_EQ(o.printed, ref.printed) << round << "/" << t;
        }
    }
    EXPECT_EQ(mainThread.Take(), "") << "nothing the threads printed reached another thread's capture";
}

// Captures belong to their thread, and one that ends out of order is unlinked
// from the middle of its thread's chain.
TEST(InstancesInThreads, ConsoleCapturesArePerThreadAndEndInAnyOrder) {
    // Created on the heap so that the test can end the captures in an order that scopes would not
    // allow.
    auto* outer = new platform::ConsoleCapture;
    auto* inner = new platform::ConsoleCapture;
    platform::ConsoleWrite("one", 3);
    std::string other;
    std::thread([&other] {
        platform::ConsoleCapture own;
        platform::ConsoleWrite("two", 3);
        other = own.Take();
    }).join();
    EXPECT_EQ(other, "two");
    // The newest capture of the thread receives the text, and the other thread's "two" is not in
    // it.
    EXPECT_EQ(inner->Take(), "one");
    delete outer;  // out of order: the inner capture still collects
    platform::ConsoleWrite("three", 5);
    EXPECT_EQ(inner->Take(), "three");
    {
        platform::ConsoleCapture innermost;
        delete inner;  // from the middle of the chain
        platform::ConsoleWrite("four", 4);
        EXPECT_EQ(innermost.Take(), "four");
    }
    // All earlier captures have ended by now, so this shows that the chain is still usable after
    // removals out of order.
    platform::ConsoleCapture last;
    platform::ConsoleWrite("five", 4);
    EXPECT_EQ(last.Take(), "five");
}

}  // namespace
}  // namespace mirt
