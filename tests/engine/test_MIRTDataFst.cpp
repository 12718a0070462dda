/*
 * Runs ApplyFstSequence with one transducer in an instance where MIRTData alone has been
 * initialised, and expects the phones back unchanged in a list of their own.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/MIRTDataFst.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "tools/voicebuild/english/EnglishTransducer.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;

// Without a transducer module the sequence gives a copy of its input.
TEST(DataFst, WithoutTransducerModuleTheCopyIsTheResult) {
    InstanceContext* ctx = m2_defs::NewInstance();
    // Initialising nothing but MIRTData sets up the case under test; the transducer handed over
    // below then leaves the phones as they are.
    ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTData::Init(c); }), 0);
    auto voice = std::make_unique<KD::VoiceKnowledge>();
    voice->tables = lingwrite::BuildFixtureTables(ctx);
    KD::FstRecord* fsts[KD::kVoiceFsts] = {lingwrite::BuildTransducer(ctx, lingwrite::DarkLArcs(), 0)};
    const MIRTData::PhoneEle* in = lingwrite::ParsePhones(ctx, "f i: l", MIRTMem::MemKind::working);
    MIRTData::PhoneEle* result = nullptr;
    MIRTData::ApplyFstSequence(ctx, in, result, voice.get(), 1, fsts, -1, -1, "G2P normalization");
    // Equal text could also come from handing back the input itself, so the pointers are compared
    // too.
    EXPECT_NE(result, in);
    EXPECT_EQ(lingwrite::PhonesText(ctx, result), "f i: l");
    m2_defs::DisposeInstance(ctx);
}

}  // namespace
}  // namespace mirt
