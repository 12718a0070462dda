// An item file of unit elements through signal synthesis and signal output of
// a started engine, into the channel's WAV file.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTSigOutput.h"
#include "acoustic/MIRTSigSynth.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTSysConf.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/platform/Platform.h"
#include "tests/support/CorpusWriter.h"
#include "tests/support/ExportBuilder.h"
#include "tests/support/SymTabBuilder.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

namespace MC = MIRTCorp;

// The unit's periods decoded on their own, the first ramped in and the last ramped out.
std::vector<int16_t> StoredPeriods(InstanceContext* ctx, MC::CorpusRec* corpus, int32_t unitNr) {
    MC::UnitRef unit;
    MC::GetAcUnitRef(ctx, corpus, unitNr, unit);
    std::array<MC::PeriodRec, 255> refs{};
    std::array<int16_t, 255> lengths{};
    std::array<int16_t, 255> voiced{};
    int32_t count = 0;
    MC::GetUnitPeriods(ctx, corpus, unit, 0, count, refs, lengths, voiced);
    std::vector<int16_t> out;
    std::vector<int32_t> sizes;
    for (int32_t e = 1; e < count; ++e) {
        std::array<int16_t, 445> words{};
        bool forward = false;
        bool ok = false;
        int32_t type = 0, param = 0, length = 0;
        MC::GetUnitSignal(ctx, refs[static_cast<size_t>(e)], forward, type, param, length, words.data(), 445, ok);
        std::array<int16_t, 445> samples{};
        MIRTMath::DecodePeriod(ctx, forward, type, param, length, words.data(), 0, length, samples.data());
        out.insert(out.end(), samples.begin(), samples.begin() + length);
        sizes.push_back(length);
    }
    if (sizes.empty()) return out;
    for (int32_t i = 0; i < sizes.front(); ++i) {
        out[static_cast<size_t>(i)] = static_cast<int16_t>(out[static_cast<size_t>(i)] * i / sizes.front());
    }
    const int32_t n = sizes.back();
    const size_t at = out.size() - static_cast<size_t>(n);
    for (int32_t i = 0; i < n; ++i) {
        out[at + static_cast<size_t>(i)] = static_cast<int16_t>(out[at + static_cast<size_t>(i)] * (n - i) / n);
    }
    return out;
}

std::vector<int16_t> WavSamples(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        s.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    }
    return s;
}

std::vector<std::array<int32_t, 4>> gBoundaries;

void Boundary(InstanceContext*, ChannelRecord*, int32_t prevPhone, int32_t prevLength, int32_t nextPhone,
              int32_t nextLength, int32_t, const ClosureWords&) {
    gBoundaries.push_back({prevPhone, prevLength, nextPhone, nextLength});
}

TEST(SigSynthEngine, AnItemFileOfUnitsBecomesTheStoredPeriods) {
    platform::ConsoleCapture cap;
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) {
        MIRTApplic::Init(c);
        MIRTCorp::Init(c);
        MIRTSigSynth::Init(c);
        MIRTSigOutput::Init(c);
    });
    int32_t token = 0;
    MIRTMem::StartupMemory(ctx, token);
    {
        testsupport::TempDir dir;
        testsupport::SampleCorpus sample(0);
        ASSERT_TRUE(sample.writer.WriteSignalFile(ctx, dir.File("corpus.sig")));
        const MIRTKnowlDef::CorpusDescr& descr = sample.writer.Description(ctx);
        testsupport::ExportBuilder builder(ctx);
        testsupport::BareVoiceSpec spec;
        spec.name = "v";
        MIRTResources::LwKnowledge& k = builder.AddVoice(spec);
        k.voice->tables->symTab1 =
            testsupport::BuildSymTable(ctx, {"_", "{V:x-MIRT-x-sampa}", "{L:en-US}", "a:", "xyz", "t_S"});
        k.voice->corpora[0] = const_cast<MIRTKnowlDef::CorpusDescr*>(&descr);
        std::snprintf(k.corpusFiles[0], sizeof k.corpusFiles[0], "%s", dir.File("corpus.sig").c_str());
        MIRTSysConf::SysConf conf{};
        MIRTSysConf::DefaultSysConf(ctx, conf);
        ASSERT_EQ(m2_defs::RunExport(ctx, "Start",
                                     [&](InstanceContext* c) { MIRTApplic::StartupEngine(c, builder.Export(), conf); }),
                  0);
        auto* corpus = static_cast<MC::CorpusRec*>(MIRTApplic::Engine(ctx).voices->corpora[0]);
        ASSERT_TRUE(MC::IsCorpusOpen(corpus));
        std::vector<int16_t> expected = StoredPeriods(ctx, corpus, 900);
        const std::vector<int16_t> second = StoredPeriods(ctx, corpus, 42);
        ASSERT_FALSE(expected.empty());
        ASSERT_FALSE(second.empty());

        std::ofstream(dir.File("u.isu"))
            << "ITEM(SIGSYN(SYNSTART(16000,FALSE),SYNPPS('a:',80),SYNUSEL(900,0,-1,-1,-1,0,0,100,0,0,0,0,0,0),"
               "SYNFIN))\n"
               "ITEM(SIGSYN(SYNSTART(16000,FALSE),SYNPPS('xyz',60),SYNUSEL(42,0,-1,-1,-1,0,0,100,0,0,0,0,0,0),"
               "SYNFIN))\n";
        const size_t firstLength = expected.size();
        expected.insert(expected.end(), second.begin(), second.end());

        ChannelRecord* ch = nullptr;
        const std::string wav = dir.File("out.wav");
        const int32_t status = m2_defs::RunExport(ctx, "Run", [&](InstanceContext* c) {
            if (MIRTApplic::NewChannel(c, ch) != 0) return;
            MIRTApplic::ChannelProps p;
            p.mask = MIRTApplic::kPropSoundFile | MIRTApplic::kPropPhoneBoundary;
            p.phoneBoundary.proc = &Boundary;
            std::snprintf(p.soundFile, sizeof p.soundFile, "%s", wav.c_str());
            MIRTApplic::SetChannelProperties(c, ch, p);
            int32_t rate = 0;
            MIRTApplic::StartChannel(c, ch, rate);
            ch->items->dataPaths = nullptr;
            const int32_t slot = MIRTApplic::SlotIndex(MIRTApplic::SlotAfter(MIRTSigSynth::kUSelStage));
            bool ok = false;
            MIRTItemIO::SynthesizeItemFileItems(c, ch->items, dir.File("u.isu"), ch->stageTable[slot],
                                                ch->stageIds[slot], ok);
            EXPECT_TRUE(ok);
            EXPECT_NE(MIRTSigSynth::GetSignalRecord(ch), nullptr);  // made through the stage registry
            MIRTApplic::CloseChannel(c, ch);
        });
        EXPECT_EQ(status, 0) << cap.Take();
        EXPECT_EQ(WavSamples(wav), expected);
        // Each phone starts at the exact sample of its unit: the second after all of the first.
        ASSERT_GE(gBoundaries.size(), 2u);
        EXPECT_EQ(gBoundaries[0], (std::array<int32_t, 4>{0, 0, 4, 80 * 16}));
        EXPECT_EQ(gBoundaries[1], (std::array<int32_t, 4>{4, static_cast<int32_t>(firstLength), 5, 60 * 16}));
        MIRTResources::ResourceExport* back = nullptr;
        m2_defs::RunExport(ctx, "Stop", [&](InstanceContext* c) { MIRTApplic::ShutdownEngine(c, back); });
    }
    m2_defs::DisposeInstance(ctx);
}

}  // namespace
}  // namespace mirt
