// The linguistic stages of the English demo voice through the exports: the
// accents of phrases without a content word, user-lexicon entries written as
// the transcription prints them and with over-long written forms, and phoneme
// markup whose phonetic-exceptions lexicon makes the string grow past its
// buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "engine/MIRTStageSlots.h"
#include "tests/support/TempDir.h"
#include "tests/voice/DemoVoiceTest.h"

namespace mirt {
namespace {

using MIRTData::Item;
using MIRTData::ItemKind;

constexpr StageId kPhoToPho = 10;

// Per phone list after the phonology-to-phonetics stage: its phones, and the
// accents of its boundaries as digits (a boundary without accent writes nothing).
thread_local std::vector<std::string>* g_lists = nullptr;

void AccentTap(InstanceContext* ctx, ChannelRecord*, Item* item) {
    if (item->kind == ItemKind::PHON) {
        std::string out;
        for (const MIRTData::PhoneEle* e = item->data.phones; e != nullptr; e = e->next) {
            if (e->isBoundary == 0) {
                out += 'p';
            } else if (e->accent > 0) {
                out += std::to_string(e->accent);
            }
        }
        g_lists->push_back(out);
    }
    MIRTData::DisposeItem(ctx, item);
}

class DemoVoiceLinguistic : public DemoVoiceTest {
protected:
    // The phone lists that leave the phonology-to-phonetics stage, as AccentTap writes them.
    std::vector<std::string> Lists(const std::string& text) {
        std::vector<std::string> lists;
        g_lists = &lists;
        SpeakInto(text, kPhoToPho, &AccentTap);
        g_lists = nullptr;
        return lists;
    }
    MIRT_Status Add(const std::string& graph, const std::string& sampa) {
        return MIRT_TTS_AddUserLexEntry(api, "", "N", graph.c_str(), MIRT_TTS_STRING_UTF8, sampa.c_str(), 1);
    }
};

TEST_F(DemoVoiceLinguistic, APhraseOfFunctionWordsHasItsNucleus) {
    // Neither word is a content word; the last of the phrase carries its accent.
    EXPECT_EQ(Lists("Of it."), (std::vector<std::string>{"pp1pp"}));
    EXPECT_EQ(Lists("To me."), (std::vector<std::string>{"pp1pp"}));
}

TEST_F(DemoVoiceLinguistic, UserEntriesReadTheFormTheTranscriptionPrints) {
    const struct {
        const char* word;
        const char* sampa;
        const char* printed;
    } cases[] = {
        {"tomato", "t @ - \" m A: - t @U", "t @ - \" m A: - t @U"},
        {"potato", "p@-\"teI-t@U", "p @ - \" t eI - t @U"},
        // A blank keeps two symbols apart that would otherwise read as one.
        {"zotch", "\" z A: t S", "\" z A: t S"},
        {"zatch", "\"z{tS", "\" z { tS"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Add(c.word, c.sampa), MIRT_OK) << c.sampa << ": " << Message();
        EXPECT_EQ(Transcription(c.word), c.printed) << c.sampa;
    }
}

TEST_F(DemoVoiceLinguistic, WrittenFormsTooLongForAKeyAreRefused) {
    // Over 100 bytes, the last a two-byte character, or 101 letters: both would be cut.
    for (const std::string& graph : {std::string(99, 'a') + "\u00E9", std::string(101, 'b')}) {
        EXPECT_EQ(Add(graph, "b i:"), MIRT_ERR_INTERNAL);
        EXPECT_EQ(Message(), "orthographic string too long");
    }
    EXPECT_EQ(Add(std::string(100, 'b'), "b i:"), MIRT_OK) << Message();
}

TEST_F(DemoVoiceLinguistic, PhonemeMarkupKeepsWhatFitsOfALongExceptionReplacement) {
    // The voice with a phonetic-exceptions lexicon that replaces "Q" by 140 schwas (280 bytes).
    testsupport::TempDir tmp;
    std::ofstream(tmp.File("mirtconfig.txt")) << "cfg 'english' ( MIRTMAINFILE = 'mirt.bin' )\n"
                                              << "v 'kal' ( MIRTAUTOUSERPHONLEX = 'OFF'\n"
                                              << "  MIRTUSERDATAPATH = '" << tmp.Entry() << "'\n"
                                              << "  MIRTUSERPHONLEX0 = 'phon.txt' )\n";
    std::string schwas;
    for (int i = 0; i < 140; ++i) schwas += "\u0259";
    std::ofstream(tmp.File("phon.txt")) << "XX 'Q' '" << schwas << "'\n";
    Stop();
    Start(tmp.Entry() + "\n" MIRT_VOICE_DIR "/");
    const std::vector<std::string> lists = Lists("<phoneme alphabet=\"ipa\" ph=\"QQQQ\">word</phoneme>.");
    // Of the 560 schwas, as many as fit into the 1000 bytes the conversion holds after its leading separator.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(std::count(lists[0].begin(), lists[0].end(), 'p'), 499);
    // (Only the X-SAMPA copy for the prosody templates, made without the exceptions, cannot read "Q".)
    const std::string out = console.Take();
    EXPECT_EQ(out.find("cannot map phonetic string QQQQ"), std::string::npos) << out;
}

}  // namespace
}  // namespace mirt
