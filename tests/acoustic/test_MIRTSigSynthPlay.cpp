/*
 * Runs PLAY commands through the synthesis stage and checks what reaches the output: samples,
 * block sizes, events, warnings and error codes. Sound files are sent directly, files with a
 * registered ending go through a host decoder, and item files are synthesized as nested input with
 * factors of their own. The fixture's out, console and channel persist between runs, so tests
 * clear out before a run whose output they compare. Several checks look at the state after a play,
 * since depth counters, factors and the decoding flag must be back at their former values.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/MIRTDecoders.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "tests/acoustic/SigSynthStageFixture.h"

namespace mirt {
namespace {

namespace SS = MIRTSigSynth;
using MIRTData::CommandKind;
using testsupport::SigSynthStageTest;

// Sawtooth from -9000 to 10900 that repeats every 200 samples. Its values are multiples of 100, so
// scaling by a percentage is exact and rounding can't blur a comparison.
std::vector<int16_t> Ramp(int32_t n) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>((i % 200) * 100 - 9000);
    return v;
}

class SigSynthPlay : public SigSynthStageTest {
protected:
    // Binary mode keeps newline bytes in the decoder data unchanged. The temporary stream closes
    // at the end of the statement, so the file is complete before it is played.
    void WriteText(const std::string& name, const std::string& text) {
        std::ofstream(dir.File(name), std::ios::binary) << text;
    }
    std::vector<std::string> Warnings() {
        std::vector<std::string> w;
        for (int32_t i = 0; i < MIRTOS::GetWarningCount(ctx); ++i) {
            int32_t code = 0;
            char msg[600] = {};
            MIRTOS::GetWarning(ctx, i, code, msg, sizeof msg);
            w.push_back(std::to_string(code) + " " + msg);
        }
        return w;
    }
};

TEST_F(SigSynthPlay, SoundFilesLeaveInBlocksAtTheVolume) {
    const auto signal = Ramp(2500);
    ASSERT_TRUE(lingwrite::WriteSampleFile(ctx, dir.File("my sound.wav"), signal, kRate));
    // The name is given with stray blanks: the outer ones are stripped and the inner run shrinks
    // to one, which matches the file on disk.
    EXPECT_EQ(Run(CommandItem(CommandKind::PLAY, -1, "  my  sound.wav ")), 0);
    // 2500 samples make two full blocks of 1024 and a rest of 452.
    EXPECT_EQ(out.blocks, (std::vector<int32_t>{1024, 1024, 452}));
    EXPECT_EQ(out.samples, signal);

    Run(CommandItem(CommandKind::VOLUME, 50));
    out = {};
    Run(CommandItem(CommandKind::PLAY, -1, "my sound.wav"));
    ASSERT_EQ(out.samples.size(), signal.size());
    for (size_t i = 0; i < signal.size(); ++i) ASSERT_EQ(out.samples[i], signal[i] * 50 / 100) << i;
    EXPECT_EQ(Record().playDepth, 0);

    out = {};
    // A missing sound file is a warning with no output, not a failed run.
    Run(CommandItem(CommandKind::PLAY, -1, "none.wav"));
    EXPECT_TRUE(out.samples.empty());
    EXPECT_EQ(Warnings(), std::vector<std::string>{"903 sound file 'none.wav' could not be opened"});
}

TEST_F(SigSynthPlay, ASoundFileInsideAGroupClosesItFirst) {
    const auto signal = Ramp(300);
    ASSERT_TRUE(lingwrite::WriteSampleFile(ctx, dir.File("s.wav"), signal, kRate));
    // Reference signal of the unit alone. Finding it unchanged on both sides of the file shows
    // that the first part is flushed completely before the sound and that the second starts
    // afresh.
    const auto unit = Group({900}).samples;
    MIRTData::Item* item = NewSigItem();
    Start(item);
    Unit(item, 900);
    Cmd(item, CommandKind::PLAY, -1, "s.wav");
    Unit(item, 900);
    Fin(item);
    out = {};
    Run(item);
    std::vector<int16_t> expected = unit;
    expected.insert(expected.end(), signal.begin(), signal.end());
    expected.insert(expected.end(), unit.begin(), unit.end());
    EXPECT_EQ(out.samples, expected);
}

// A host decoder that hands the file's bytes back as samples, 100 at a time.
struct DecoderLog {
    std::vector<std::string> calls;
    std::vector<int32_t> statuses;
    int32_t result = 0;
    bool misuse = true;  // also asks for too many bytes and pushes too many samples
};
// ByteDecoder is a plain function, so it reaches the running test's log through this pointer. The
// log belongs to the test, which must set the pointer before playing and clear it at the end.
DecoderLog* gLog = nullptr;

int32_t ByteDecoder(InstanceContext* ctx, ChannelRecord* channel, const char* file, const char* ending,
                    const ClosureWords& words) {
    // If the path has no slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole
    // name.
    gLog->calls.push_back(std::string(ending) + " " + std::to_string(words[0]) + " " +
                          std::string(file).substr(std::string(file).rfind('/') + 1));
    uint8_t bytes[200];
    int32_t count = 300;  // more than the array holds
    if (gLog->misuse) {
        // The count goes in as the number of bytes wanted and comes back as the number delivered.
        // Asking for 300 with room for 200 returns an error status but still hands over 200 bytes,
        // which are then gone from the input.
        gLog->statuses.push_back(SS::SynthGetDecoderBytes(ctx, channel, bytes, 200, count));
        gLog->statuses.push_back(count);
    }
    for (;;) {
        count = 100;
        SS::SynthGetDecoderBytes(ctx, channel, bytes, 200, count);
        // A count of zero marks the end of the input; the last chunk may be shorter than 100.
        if (count == 0) break;
        int16_t samples[100];
        for (int32_t i = 0; i < count; ++i) samples[i] = bytes[i];
        SS::SynthPutDecoderSamples(ctx, channel, samples, 100, count);
    }
    int16_t one[1] = {1};
    // Claims five samples in an array of one. The call must refuse them, and none may show up in
    // the output.
    if (gLog->misuse) gLog->statuses.push_back(SS::SynthPutDecoderSamples(ctx, channel, one, 1, 5));
    return gLog->result;
}

TEST_F(SigSynthPlay, DecodersPullBytesAndPushSamples) {
    DecoderLog log;
    gLog = &log;
    ProcGroup<DecoderProc> first{&ByteDecoder, {1}};
    ProcGroup<DecoderProc> second{&ByteDecoder, {2}};
    ASSERT_EQ(Call([&] {
                  // Both endings differ only in case. The single logged call carries the word 1,
                  // so matching ignores case and the decoder installed first wins.
                  MIRTApplic::InstallDecoder(ctx, &channel, ".mp3", first);
                  MIRTApplic::InstallDecoder(ctx, &channel, ".MP3", second);
              }),
              0);
    std::string bytes(2300, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    WriteText("X.MP3", bytes);
    Run(CommandItem(CommandKind::PLAY, -1, "X.MP3"));
    EXPECT_EQ(log.calls, std::vector<std::string>{".mp3 1 X.MP3"});
    EXPECT_EQ(log.statuses, (std::vector<int32_t>{-111, 200, -111}));
    EXPECT_EQ(out.blocks, (std::vector<int32_t>{1024, 1024, 52}));
    ASSERT_EQ(out.samples.size(), 2100u);  // the first 200 bytes went to the oversized request
    for (size_t i = 0; i < out.samples.size(); ++i) {
        // The offset skips the bytes lost to the oversized request: the first sample is byte 200,
        // with the value 200 * 7 mod 256 = 120. The cast to uint8_t keeps bytes above 127 from
        // turning negative.
        ASSERT_EQ(out.samples[i], static_cast<uint8_t>(bytes[i + 200])) << i;
    }
    EXPECT_FALSE(Record().decoding);
    EXPECT_EQ(channel.decoding, nullptr);

    // Resets the log in place, so gLog stays valid. This also turns misuse back on, hence the
    // explicit false below.
    log = {};
    log.result = 7;
    log.misuse = false;
    out = {};
    EXPECT_EQ(Run(CommandItem(CommandKind::PLAY, -1, "X.MP3")), MIRTErr::kDecoderFailure);
    EXPECT_EQ(message, "external audio decoder returned error status code 7");
    EXPECT_EQ(out.samples.size(), 2300u);  // what was pushed stays

    uint8_t b[4];
    int32_t count = 4;
    // Outside a running decoder the calls raise an error instead of returning a status, and the
    // count is set to 0 so that a caller can't mistake the buffer for data.
    EXPECT_EQ(Call([&] { SS::SynthGetDecoderBytes(ctx, &channel, b, 4, count); }), MIRTErr::kDecoderFailure);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(message, "trying to get audio decoder bytes while no decoding is running");
    int16_t s[1] = {0};
    EXPECT_EQ(Call([&] { SS::SynthPutDecoderSamples(ctx, &channel, s, 1, 1); }), MIRTErr::kDecoderFailure);

    out = {};
    Run(CommandItem(CommandKind::PLAY, -1, "Y.mp3"));
    EXPECT_EQ(Warnings().back(), "903 sound file 'Y.mp3' could not be opened");
    gLog = nullptr;
}

constexpr const char* kUnitItem =
    "ITEM(SIGSYN(SYNSTART(16000,FALSE),SYNUSEL(900,0,-1,-1,%d,0,0,100,0,0,0,0,0,0),SYNFIN))\n";

// Text of an item with one unit, with ms as its duration. The buffer leaves ample room for the
// template and the longest int.
std::string UnitItem(int32_t ms) {
    char text[200];
    std::snprintf(text, sizeof text, kUnitItem, ms);
    return text;
}

TEST_F(SigSynthPlay, ItemFilesPlayWithTheirOwnFactors) {
    auto direct = [&](int32_t ms) {
        MIRTData::Item* item = NewSigItem();
        Start(item);
        Unit(item, 900, ms);
        Fin(item);
        out = {};
        Run(item);
        return out.samples;
    };
    // 40 ms at SPEED 200 is 20 ms, and SIGSPEED 150 makes that 13 ms.
    const auto expected = direct(13);
    // Guards the test itself: if 13 ms and 40 ms sounded alike, the comparison below would prove
    // nothing.
    ASSERT_NE(expected, direct(40));
    WriteText("a.isu", "ITEM(CMD(SPEED(200),SIGSPEED(150)))\n" + UnitItem(40) + "ITEM(CMD(SIGPITCH(150,10),MARKER('end')))\n");
    // The caller's speed must not reach into the file. Were 80 percent applied as well, the unit
    // would last about 16 ms instead of 13.
    Run(CommandItem(CommandKind::SPEED, 80));
    out = {};
    EXPECT_EQ(Run(CommandItem(CommandKind::PLAY, 10, "a.isu")), 0) << message;
    EXPECT_EQ(out.samples, expected);
    ASSERT_FALSE(out.events.empty());
    EXPECT_EQ(out.events.back(), std::to_string(static_cast<int32_t>(CommandKind::MARKER)) + ":0:end");
    EXPECT_EQ(Record().speedPercent, 80);  // the file's factors are undone
    EXPECT_EQ(channel.sigSpeed, 100);      // and so are its channel settings
    EXPECT_EQ(channel.pitchMult, 100);
    EXPECT_EQ(channel.pitchAdd, 0);

    out = {};
    Run(CommandItem(CommandKind::PLAY, 10, "missing.isu"));
    EXPECT_TRUE(out.events.empty());
    EXPECT_EQ(Warnings().back(), "903 file 'missing.isu' could not be opened");
    Run(CommandItem(CommandKind::PLAY, 10, "../a.isu"));
    EXPECT_EQ(Warnings().back(), "903 file '../a.isu' could not be opened");
}

TEST_F(SigSynthPlay, AFileThatPlaysItselfStopsAtDepthEight) {
    const auto unit = Group({900}).samples;
    // Each level plays its unit, then the file again, then the marker, so the markers come out
    // while the levels unwind.
    WriteText("self.isu", UnitItem(-1) + "ITEM(CMD(PLAY(10,0,0,'self.isu','','')))\nITEM(CMD(MARKER('after')))\n");
    out = {};
    console.Take();
    // Refusing the ninth level is reported on the console but does not fail the run. The eight
    // open levels still finish, giving eight units and eight markers.
    EXPECT_EQ(Run(CommandItem(CommandKind::PLAY, 10, "self.isu")), 0) << message;
    EXPECT_NE(console.Take().find("nested more than 8 deep"), std::string::npos);
    EXPECT_EQ(out.samples.size(), 8 * unit.size());
    const std::string after = std::to_string(static_cast<int32_t>(CommandKind::MARKER)) + ":0:after";
    EXPECT_EQ(std::count(out.events.begin(), out.events.end(), after), 8);
    // Both counters must return to zero after the refused level too, or later plays would start
    // with less depth to spend.
    EXPECT_EQ(Record().itemDepth, 0);
    EXPECT_EQ(Record().playDepth, 0);
}

}  // namespace
}  // namespace mirt
