// Transcription and lexical representation on a channel of an engine whose
// voice is the English fixture voice. A stand-in front end at stage 2 turns
// the text (phone strings of the own alphabet, words separated by blanks) into
// one syntax tree whose word nodes carry the phones, so the transcription taps
// see what sentence analysis and morpho-phonology would hand them.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "engine/MIRTAbort.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTApplicTranscr.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataPhoneStr.h"
#include "engine/MIRTDataPhoneSyms.h"
#include "engine/MIRTHooks.h"
#include "engine/MIRTPhoneSeam.h"
#include "linguistic/MIRTPhonConv.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModPAL.h"
#include "runtime/platform/Platform.h"
#include "tests/linguistic/EnglishEngineFixture.h"
#include "tests/support/FixtureTreeStages.h"

namespace mirt {
namespace {

namespace A = MIRTApplic;
namespace MD = MIRTData;

class TranscrTest : public EnglishEngineTest {
protected:
    void SetUp() override {
        StartEngine([](InstanceContext* c) { MIRTPhonConv::Init(c); }, [&] {
            voice = AddVoice("english");
            MIRTHooks::RegisterStage(ctx, 2, {nullptr, nullptr, &testsupport::PhoneTextStep});
        });
    }

    int32_t Transcribe(const std::string& text, int32_t& nr) {
        return Call([&] { A::TranscrUTF8String(ctx, channel, text, nr); });
    }
    // Transcription 0 in the channel's alphabet; status into status.
    std::string Get(int32_t& status, int32_t index = 0, int32_t cap = 1000) {
        // One byte beyond the capacity ends the text: a missing terminator shows as "x".
        std::vector<char> out(static_cast<std::size_t>(cap) + 1, 'x');
        out.back() = '\0';
        status = Call([&] { A::GetTranscr(ctx, channel, index, out.data(), cap); });
        return out.data();
    }
    std::string LexRep(const std::string& text, int32_t alphabet, char separator, int32_t& status) {
        char out[1000] = "x";
        status = Call([&] { A::TextToLexRep(ctx, channel, text, true, alphabet, separator, out, 999); });
        return out;
    }
    // The channel's stage table and transducer limits.
    std::vector<uintptr_t> Slots() {
        std::vector<uintptr_t> s;
        for (const auto step : channel->stageTable) s.push_back(reinterpret_cast<uintptr_t>(step));
        for (const int32_t l : channel->fstLimit) s.push_back(static_cast<uintptr_t>(static_cast<uint32_t>(l)));
        return s;
    }

    MIRTKnowlDef::VoiceKnowledge* voice = nullptr;
};

TEST_F(TranscrTest, TheTranscriptionIsWrittenInTheChosenAlphabet) {
    int32_t nr = -1;
    ASSERT_EQ(Transcribe("h@-l@_U", nr), 0);
    EXPECT_EQ(nr, 1);
    int32_t status = -1;
    EXPECT_EQ(Get(status), "h@-l@U");  // the voice's SAMPA alphabet
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Call([&] { A::SetTranscrAlphabet(ctx, channel, "x-MIRT-mirtpa_en-US"); }), 0);
    EXPECT_EQ(Get(status), "h@-l@_U");
    ASSERT_EQ(Call([&] { A::SetTranscrAlphabet(ctx, channel, "x"); }), 0);
    EXPECT_EQ(Get(status), "");
    EXPECT_EQ(status, MIRTErr::kInternal);
    EXPECT_EQ(Message(), "no phone mapping available for 'x'");
    EXPECT_EQ(Get(status, 1), "");
    EXPECT_EQ(status, MIRTErr::kInternal);
    EXPECT_EQ(Message(), "illegal G2P solution index 1");
    // A result that does not fit into the caller's text.
    ASSERT_EQ(Call([&] { A::SetTranscrAlphabet(ctx, channel, ""); }), 0);
    EXPECT_EQ(Get(status, 0, 6), "");  // six characters leave no room for the terminator
    EXPECT_EQ(Message(), "G2P conversion error (text too long?)");
    EXPECT_EQ(Get(status, 0, 7), "h@-l@U");
}

TEST_F(TranscrTest, BoundariesBecomeTheirAccentAndBoundarySymbols) {
    using lingwrite::EnglishPhoneSym;
    MD::PhoneEle* head = nullptr;
    MD::PhoneEle* tail = nullptr;
    const auto phone = [&](const char* name) {
        MD::NewPhoneEle(ctx, MIRTMem::MemKind::dynamic, head, tail, true, static_cast<uint16_t>(EnglishPhoneSym(name)));
    };
    const auto boundary = [&](MD::BoundaryType type, int16_t accent) {
        MD::NewBoundaryEle(ctx, MIRTMem::MemKind::dynamic, head, tail, true, type, 1, MD::PhraseType::PHRANIL, accent);
    };
    phone("h");
    boundary(MD::BoundaryType::BOUNDSYLL, 2);
    phone("@");
    boundary(MD::BoundaryType::BOUNDWORD, 4);
    boundary(MD::BoundaryType::BOUNDPHRASE, 0);
    phone("l");
    uint16_t symbols[8] = {};
    int32_t count = 0;
    bool ok = false;
    MD::PhoneListToSymbols(ctx, symbols, 8, count, voice, head, ok);
    const std::vector<uint16_t> expected = {
        static_cast<uint16_t>(EnglishPhoneSym("h")), static_cast<uint16_t>(EnglishPhoneSym("'")),
        static_cast<uint16_t>(EnglishPhoneSym("-")), static_cast<uint16_t>(EnglishPhoneSym("@")),
        static_cast<uint16_t>(EnglishPhoneSym("\"")), static_cast<uint16_t>(EnglishPhoneSym("#")),
        static_cast<uint16_t>(EnglishPhoneSym("l")), 0};
    EXPECT_TRUE(ok);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(std::vector<uint16_t>(symbols, symbols + 8), expected);
    // Without room for the terminator.
    count = 0;
    MD::PhoneListToSymbols(ctx, symbols, 7, count, voice, head, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(count, 7);
    MD::DisposePhoneList(ctx, head);
}

TEST_F(TranscrTest, UTF16TextIsTranscribedAndTheResultNormalized) {
    MD::Switches(ctx).traceLevel = 1;
    int32_t nr = 0;
    ASSERT_EQ(Call([&] { A::TranscrUTF16String(ctx, channel, u"l@_U h@", nr); }), 0);
    MD::Switches(ctx).traceLevel = 0;
    EXPECT_EQ(nr, 1);
    int32_t status = -1;
    EXPECT_EQ(Get(status), "l@U#h@");
    ModPAL::FlushConsole(ctx);
    const std::string out = console.Take();
    EXPECT_THAT(out, ::testing::HasSubstr("before G2P normalization"));
    EXPECT_THAT(out, ::testing::HasSubstr("after G2P normalization"));
}

TEST_F(TranscrTest, SeparatorsStandBetweenPhonesAndWords) {
    int32_t nr = 0;
    ASSERT_EQ(Transcribe("h@ l@_U", nr), 0);
    int32_t status = -1;
    EXPECT_EQ(Get(status), "h@#l@U");
    ASSERT_EQ(Call([&] { A::SetTranscrSeparators(ctx, channel, '-', ' '); }), 0);
    EXPECT_EQ(Get(status), "h-@- -l-@U");
    EXPECT_EQ(status, 0);
}

TEST_F(TranscrTest, WithoutATranscriptionThereIsNoSolution) {
    int32_t status = 0;
    EXPECT_EQ(Get(status), "");
    EXPECT_EQ(Message(), "illegal G2P solution index 0");
    voice->transcrLevel = {13, -1};
    int32_t nr = -1;
    EXPECT_EQ(Transcribe("h@", nr), MIRTErr::kInternal);
    EXPECT_EQ(Message(), "illegal transcription level 13");
    EXPECT_EQ(nr, 0);
}

TEST_F(TranscrTest, AStringTranscriptionMakesANeverStartedChannelGenericTheLexicalRepresentationDoesNot) {
    ASSERT_FALSE(channel->started);
    int32_t nr = 0;
    ASSERT_EQ(Transcribe("h@", nr), 0);
    EXPECT_TRUE(channel->started);
    EXPECT_EQ(channel->output->kind, A::OutputKind::generic);
    EXPECT_EQ(audio.OutputOpens(), 0);
    int32_t status = -1;
    EXPECT_EQ(LexRep("h@", 1, ' ', status), "h @");
    EXPECT_EQ(audio.OutputOpens(), 0);
    // A second channel, whose lexical representation starts it as its first speech would:
    // it keeps its playback device.
    ChannelRecord* other = nullptr;
    ASSERT_EQ(Call([&] { A::NewChannel(ctx, other); }), 0);
    char out[100] = {};
    EXPECT_EQ(Call([&] { A::TextToLexRep(ctx, other, "h@", true, 0, '\0', out, 100); }), 0);
    EXPECT_STREQ(out, "h@");
    EXPECT_EQ(other->output->kind, A::OutputKind::stream);
    EXPECT_EQ(audio.OutputOpens(), 1);
}

TEST_F(TranscrTest, TheStageTableAndLimitsAreRestoredOnEveryWayOut) {
    voice->transcrLevel = {8, 2};  // the phone lists leaving sentence phonology, two transducers
    const std::vector<uintptr_t> before = Slots();
    int32_t nr = 0;
    ASSERT_EQ(Transcribe("h@", nr), 0);
    EXPECT_EQ(Slots(), before);
    EXPECT_EQ(Transcribe("!fatal", nr), MIRTErr::kInternal);
    EXPECT_EQ(Slots(), before);
    int32_t status = 0;
    LexRep("!fatal", 1, ' ', status);
    EXPECT_EQ(status, MIRTErr::kInternal);
    EXPECT_EQ(Slots(), before);
    // The slot and limit while swapped.
    MD::StepProc old = nullptr;
    int32_t oldLimit = 0;
    A::SwapStageSlot(channel, 9, &A::FinalSink, 2, old, oldLimit);
    EXPECT_EQ(channel->fstLimit[1], 2);
    EXPECT_EQ(oldLimit, -1);
    A::RestoreStageSlot(channel, 9, old, oldLimit);
    EXPECT_EQ(Slots(), before);
    A::SwapStageSlot(channel, 99, &A::FinalSink, 2, old, oldLimit);
    EXPECT_EQ(old, nullptr);
    EXPECT_EQ(Slots(), before);
}

TEST_F(TranscrTest, AnAbortedChannelGivesNoTranscription) {
    int32_t nr = 0;
    ASSERT_EQ(Transcribe("h@", nr), 0);
    A::Abort(ctx, channel);
    EXPECT_EQ(Transcribe("l@_U", nr), MIRTErr::kEngineState);
    EXPECT_EQ(Message(), "channel aborted; no transcription made");
    EXPECT_EQ(nr, 0);
    int32_t status = 0;
    EXPECT_EQ(LexRep("l@_U", 1, ' ', status), "");
    EXPECT_EQ(status, MIRTErr::kEngineState);
    // After the reset the channel transcribes again.
    A::ResetAbort(ctx, channel);
    EXPECT_EQ(Transcribe("l@_U", nr), 0);
    EXPECT_EQ(Get(status), "l@U");
}

TEST_F(TranscrTest, TheLexicalRepresentationSeparatesWordsByABar) {
    int32_t status = -1;
    EXPECT_EQ(LexRep("h@ l@_U", 1, ' ', status), "h @ | l @U");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(LexRep("h@ l@_U", 0, '\0', status), "h@|l@_U");
    // More than the caller's text holds: what fits, and the cut reported.
    std::string many;
    for (int i = 0; i < 400; ++i) many += "h@ ";
    const std::string cut = LexRep(many, 1, ' ', status);
    EXPECT_EQ(status, MIRTErr::kInternal);
    EXPECT_EQ(Message(), "G2P conversion error (text too long?)");
    // A cut never splits a character: "k" and the two bytes of the own alphabet's "\u00E6".
    char small[3] = {};
    EXPECT_EQ(Call([&] { A::TextToLexRep(ctx, channel, "k\u00E6t", true, 0, '\0', small, 3); }), MIRTErr::kInternal);
    EXPECT_STREQ(small, "k");
    // More than the engine's buffer holds.
    std::string longer;
    for (int i = 0; i < 2600; ++i) longer += "h@ ";
    EXPECT_EQ(Call([&] {
                  char out[20000] = {};
                  A::TextToLexRep(ctx, channel, longer, true, 0, '\0', out, sizeof out);
              }),
              MIRTErr::kInternal);
}

}  // namespace
}  // namespace mirt
