// The speaking rate of the demo voice through the exports: a channel's speed
// and speed markup change how many samples a sentence takes.
#include <gtest/gtest.h>

#include <string>

#include "api/mirt.h"
#include "tests/voice/DemoVoiceTest.h"

namespace {

void CountSamples(MIRT_TTS_Api, MIRT_Channel, const int16_t*, int32_t n, void* userData) {
    *static_cast<int64_t*>(userData) += n;
}

// Each sample count comes from a channel of its own.
class DemoVoiceSpeed : public mirt::DemoVoiceTest {
protected:
    DemoVoiceSpeed() : DemoVoiceTest(false) {}

    // The samples of text spoken on a new channel at speed (per cent).
    int64_t Samples(const std::string& text, int32_t speed = 100) {
        int64_t count = 0;
        MIRT_Channel channel = nullptr;
        int32_t rate = 0;
        EXPECT_EQ(MIRT_TTS_NewGenChannel(api, "", &CountSamples, nullptr, &count, 0, &channel, &rate), MIRT_OK);
        EXPECT_EQ(MIRT_TTS_SetSpeed(api, channel, speed), MIRT_OK);
        EXPECT_EQ(MIRT_TTS_SynthString(api, channel, text.c_str(), MIRT_TTS_STRING_UTF8), MIRT_OK);
        EXPECT_EQ(MIRT_TTS_CloseChannel(api, &channel), MIRT_OK);
        return count;
    }
};

TEST_F(DemoVoiceSpeed, TheChannelsSpeedSetsTheLengthOfTheNextSentence) {
    const std::string text = "The weather is nice today.";
    const int64_t normal = Samples(text);
    ASSERT_GT(normal, 0);
    const int64_t fast = Samples(text, 200);
    const int64_t slow = Samples(text, 50);
    // Pauses and joins are not all stretched: about half and about twice.
    EXPECT_GT(fast, normal * 35 / 100) << fast << " " << normal;
    EXPECT_LT(fast, normal * 65 / 100) << fast << " " << normal;
    EXPECT_GT(slow, normal * 16 / 10) << slow << " " << normal;
    EXPECT_LT(slow, normal * 26 / 10) << slow << " " << normal;
}

TEST_F(DemoVoiceSpeed, ASpeedTagInsideASentenceLengthensItsWords) {
    const int64_t plain = Samples("The weather is nice today.");
    const int64_t tagged = Samples("The weather is <speed level=\"50\">nice today</speed>.");
    const int64_t whole = Samples("<speed level=\"50\">The weather is nice today.</speed>");
    EXPECT_GT(tagged, plain * 12 / 10) << tagged << " " << plain;
    EXPECT_LT(tagged, whole) << tagged << " " << whole;
}

}  // namespace
