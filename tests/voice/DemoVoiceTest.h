// The fixture the demo-voice tests build on: the high-level interface started
// on the built voice, with a generic channel (unless the test opens its own),
// the console captured, and the helpers several tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "engine/MIRTStageSlots.h"
#include "runtime/platform/Platform.h"

namespace mirt {

class DemoVoiceTest : public ::testing::Test {
protected:
    // With withChannel false, the test opens the channels it needs itself.
    explicit DemoVoiceTest(bool withChannel = true) : withChannel_(withChannel) {}

    void SetUp() override { Start(MIRT_VOICE_DIR "/"); }
    void TearDown() override { Stop(); }

    // Starts the engine on the lingware path and opens the channel.
    void Start(const std::string& path) {
        ASSERT_EQ(MIRT_TTS_InitAPI(&api), MIRT_OK);
        ASSERT_EQ(MIRT_TTS_StartupEngine(api, path.c_str(), ""), MIRT_OK) << Message();
        if (withChannel_) {
            ASSERT_EQ(MIRT_TTS_NewGenChannel(api, "", nullptr, nullptr, nullptr, 0, &channel, &rate), MIRT_OK);
        }
        console.Take();
    }
    // Closes the channel, if open, and ends the interface.
    void Stop() {
        if (channel != nullptr) MIRT_TTS_CloseChannel(api, &channel);
        MIRT_TTS_TerminateAPI(&api);
    }
    // The status message of the last call.
    std::string Message() {
        char msg[MIRT_TEXT_SIZE] = {};
        MIRT_TTS_GetStatusMessage(api, msg);
        return msg;
    }
    // Speaks text on the channel with tap in place of the stages after stage.
    void SpeakInto(const std::string& text, StageId stage, MIRTData::StepProc tap) {
        ChannelRecord* ch = MIRTApiHandles::ChannelOf(channel);
        const int32_t slot = MIRTApplic::SlotIndex(MIRTApplic::SlotAfter(stage));
        const MIRTData::StepProc step = ch->stageTable[slot];
        const StageId receiver = ch->stageIds[slot];
        ch->stageTable[slot] = tap;
        ch->stageIds[slot] = MIRTApplic::kFinalStage;
        EXPECT_EQ(MIRT_TTS_SynthString(api, channel, text.c_str(), MIRT_TTS_STRING_UTF8), MIRT_OK) << Message();
        ch->stageTable[slot] = step;
        ch->stageIds[slot] = receiver;
    }
    // The SAMPA phones of text's words on the channel, words between " | ".
    std::string Transcription(const std::string& text) {
        char out[MIRT_TRANSCRIPTION_SIZE] = {};
        EXPECT_EQ(MIRT_TTS_TranscribeWord(api, channel, text.c_str(), MIRT_TTS_STRING_UTF8, nullptr, out), MIRT_OK)
            << text << ": " << Message();
        return out;
    }

    MIRT_TTS_Api api = nullptr;
    MIRT_Channel channel = nullptr;
    int32_t rate = 0;
    platform::ConsoleCapture console;

private:
    bool withChannel_;
};

}  // namespace mirt
