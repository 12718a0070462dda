// A voice with unit-selection data needs the parameter records unit selection reads.
#include <gtest/gtest.h>

#include <string>

#include "engine/MIRTHooks.h"
#include "engine/MIRTDataVoice.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "runtime/platform/Platform.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;

// Each row builds a voice description by hand, tries to make a voice instance from it and checks
// both the result and the error raised.
TEST(VoiceUSelParams, AVoiceWithACorpusButWithoutTheRecordsItsModeNeedsIsRefused) {
    struct Row {
        bool corpus;
        int32_t mode;
        bool first;
        bool second;
        bool made;
    };
    // Without a corpus nothing is required. With one, mode 0 is content with the first record and
    // mode 1 needs both. The mode 2 row has the second record but not the first, and is refused.
    const Row rows[] = {
        {false, 0, false, false, true}, {true, 0, false, false, false}, {true, 0, true, false, true},
        {true, 1, true, false, false},  {true, 1, true, true, true},    {true, 2, false, true, false},
    };
    platform::ConsoleCapture console;
    for (const Row& r : rows) {
        // A new instance for each row keeps the error message of one row from being read in the
        // next.
        InstanceContext* ctx = m2_defs::NewInstance();
        KD::CorpusDescr descr{};
        descr.selectionMode = r.mode;
        KD::USelParams params[2]{};
        KD::VoiceKnowledge v{};
        v.corpora[0] = r.corpus ? &descr : nullptr;
        v.uselParams = r.first ? &params[0] : nullptr;
        v.acUselParams = r.second ? &params[1] : nullptr;
        MIRTData::LwKnowledge k{};
        k.voice = &v;
        MIRTData::VoiceInstance* voice = nullptr;
        const int32_t status = m2_defs::RunExport(ctx, "Test", [&](InstanceContext* c) {
            MIRTHooks::Init(c);
            MIRTData::NewVoiceInstance(c, &k, voice);
        });
        EXPECT_EQ(voice != nullptr, r.made) << "mode " << r.mode;
        if (r.made) {
            EXPECT_EQ(status, 0);
        } else {
            char text[200];
            MIRTOS::GetErrorMessage(ctx, text, sizeof text);
            EXPECT_EQ(status, MIRTErr::kCorpusFile);
            EXPECT_EQ(View(text, sizeof text), "voice has no unit-selection parameters");
        }
        // Refused rows come here too, with voice still null, so disposal has to accept that.
        m2_defs::RunExport(ctx, "Dispose", [&](InstanceContext* c) { MIRTData::DisposeVoiceInstance(c, voice); });
        m2_defs::DisposeInstance(ctx);
    }
}

}  // namespace
}  // namespace mirt
