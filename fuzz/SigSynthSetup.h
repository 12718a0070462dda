// A channel with the signal-synthesis stage over the sample corpus (held in
// memory) for the fuzz targets of the stage: its output is dropped, its item
// channel reads item files from a scratch directory that holds the corpus's
// signal as "s.wav". Made once per process and never freed (the directory goes
// when the process ends).
#pragma once

#include <cstdlib>
#include <string>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTSigSynth.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTStageSlots.h"
#include "runtime/MIRTMath.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/CorpusWriter.h"
#include "tests/support/ItemBuilders.h"
#include "tests/support/SigSynthChannel.h"
#include "tools/lingwrite/SymTabBuilder.h"
#include "tests/support/TempDir.h"

namespace mirt::fuzzing {

struct SigSynthSetup {
    // The scratch directory, removed when the process ends.
    static const testsupport::TempDir& ScratchDir() {
        static const testsupport::TempDir d;
        return d;
    }

    InstanceContext* ctx = m2_defs::NewInstance();
    const testsupport::TempDir& dir = ScratchDir();
    std::string paths = dir.Entry();
    lingwrite::SampleCorpus sample{0};
    MIRTCorp::CorpusRec* corpus = nullptr;
    MIRTKnowlDef::VoiceKnowledge knowledge{};
    MIRTData::LwKnowledge lw{};
    MIRTData::VoiceInstance voice{};
    MIRTItemIO::ItemChannel items{};
    ChannelRecord channel;

    SigSynthSetup() {
        platform::ConsoleCapture quiet;
        MIRTSigSynth::Init(ctx);
        MIRTMath::Init(ctx);
        const auto& d = sample.writer.Description(ctx, true);
        m2_defs::RunExport(ctx, "Open", [&](InstanceContext* c) {
            MIRTCorp::NewCorpus(c, 0, &d, "", ModFiles::NameOrigin::Engine, {0, 0, 0}, "", nullptr, corpus);
            bool ok = false;
            MIRTCorp::OpenCorpus(c, corpus, false, ok);
            if (!ok || !lingwrite::WriteSampleFile(c, dir.File("s.wav"), sample.signal, 16000)) std::abort();
            items.phones = lingwrite::BuildSymTable(c, {"_", "a:", "xyz", "t_S"});
            items.graphemes = lingwrite::BuildSymTable(c, {"a", "b"});
            items.categories = lingwrite::BuildSymTable(c, {"S", "N"});
            items.features = lingwrite::BuildSymTable(c, {"x", "y"});
        });
        knowledge.sampleRates[0] = knowledge.sampleRates[1] = 16000;
        lw.voice = &knowledge;
        voice.knowledge = &lw;
        voice.corpora[0] = corpus;
        testsupport::WireSigSynthChannel(ctx, channel, voice, 16000, &testsupport::DropItems, items, paths.c_str());
    }

    // Undoes what commands or a fatal error left in the stage's factors and the channel's settings.
    void ResetFactors() {
        MIRTSigSynth::SignalRecord& r = *MIRTSigSynth::GetSignalRecord(&channel);
        r.speedPercent = r.pitchPercent = r.volumePercent = 100;
        channel.sigSpeed = 100;
        channel.pitchMult = 100;
        channel.pitchAdd = 0;
        channel.jitterOn = false;
    }
};

}  // namespace mirt::fuzzing
