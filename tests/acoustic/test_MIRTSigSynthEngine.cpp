// An item file of unit elements through signal synthesis and signal output of
// a started engine, into the channel's WAV file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTPostproc.h"
#include "acoustic/MIRTSigOutput.h"
#include "acoustic/MIRTSigSynth.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTStageSlots.h"
#include "engine/MIRTSynthModif.h"
#include "lingware/MIRTSysConf.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/platform/Platform.h"
#include "tests/acoustic/BareChain.h"
#include "tools/lingwrite/CorpusWriter.h"
#include "tools/lingwrite/ExportBuilder.h"
#include "tools/lingwrite/SymTabBuilder.h"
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

int32_t WavRate(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::array<unsigned char, 28> h{};
    f.read(reinterpret_cast<char*>(h.data()), h.size());
    return static_cast<int32_t>(h[24] | (h[25] << 8) | (h[26] << 16) | (static_cast<uint32_t>(h[27]) << 24));
}

std::vector<std::array<int32_t, 4>> gBoundaries;

void Boundary(InstanceContext*, ChannelRecord*, int32_t prevPhone, int32_t prevLength, int32_t nextPhone,
              int32_t nextLength, int32_t, const ClosureWords&) {
    gBoundaries.push_back({prevPhone, prevLength, nextPhone, nextLength});
}

// What a channel of a started engine makes of the item file below.
struct EngineRun {
    int32_t status = -1;
    std::vector<int16_t> stored;  // the stored periods of both units, at the voice's rate
    size_t firstLength = 0;       // of the first unit
    std::vector<int16_t> wav;
    int32_t wavRate = 0;
    std::vector<int16_t> bare;  // with postproc: the stored periods through a bare resampler and echo
};

// The voice synthesises at 16000 Hz and outputs at outputRate; with postproc, stage 13 is
// registered and the channel's echo is set through the synthesis modifiers.
void RunItemFile(int32_t outputRate, bool postproc, const MIRTApplic::SynthModifiers& echo, EngineRun& run) {
    gBoundaries.clear();
    platform::ConsoleCapture cap;
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Init", [&](InstanceContext* c) {
        MIRTApplic::Init(c);
        MIRTCorp::Init(c);
        MIRTSigSynth::Init(c);
        if (postproc) MIRTPostproc::Init(c);
        MIRTSigOutput::Init(c);
    });
    int32_t token = 0;
    MIRTMem::StartupMemory(ctx, token);
    {
        testsupport::TempDir dir;
        lingwrite::SampleCorpus sample(0);
        ASSERT_TRUE(sample.writer.WriteSignalFile(ctx, dir.File("corpus.sig")));
        const MIRTKnowlDef::CorpusDescr& descr = sample.writer.Description(ctx);
        lingwrite::ExportBuilder builder(ctx);
        lingwrite::BareVoiceSpec spec;
        spec.name = "v";
        spec.outputRate = outputRate;
        MIRTResources::LwKnowledge& k = builder.AddVoice(spec);
        k.voice->tables->symTab2 =
            lingwrite::BuildSymTable(ctx, {"_", "{V:x-MIRT-x-sampa}", "{L:en-US}", "a:", "xyz", "t_S"});
        k.voice->corpora[0] = const_cast<MIRTKnowlDef::CorpusDescr*>(&descr);
        MIRTKnowlDef::USelParams params{};
        k.voice->uselParams = &params;
        std::snprintf(k.corpusFiles[0], sizeof k.corpusFiles[0], "%s", dir.File("corpus.sig").c_str());
        MIRTSysConf::SysConf conf{};
        MIRTSysConf::DefaultSysConf(ctx, conf);
        ASSERT_EQ(m2_defs::RunExport(ctx, "Start",
                                     [&](InstanceContext* c) { MIRTApplic::StartupEngine(c, builder.Export(), conf); }),
                  0);
        auto* corpus = static_cast<MC::CorpusRec*>(MIRTApplic::Engine(ctx).voices->corpora[0]);
        ASSERT_TRUE(MC::IsCorpusOpen(corpus));
        run.stored = StoredPeriods(ctx, corpus, 900);
        const std::vector<int16_t> second = StoredPeriods(ctx, corpus, 42);
        ASSERT_FALSE(run.stored.empty());
        ASSERT_FALSE(second.empty());

        std::ofstream(dir.File("u.isu"))
            << "ITEM(SIGSYN(SYNSTART(16000,FALSE),SYNPPS('a:',80),SYNUSEL(900,0,-1,-1,-1,0,0,100,0,0,0,0,0,0),"
               "SYNFIN))\n"
               "ITEM(SIGSYN(SYNSTART(16000,FALSE),SYNPPS('xyz',60),SYNUSEL(42,0,-1,-1,-1,0,0,100,0,0,0,0,0,0),"
               "SYNFIN))\n";
        run.firstLength = run.stored.size();
        run.stored.insert(run.stored.end(), second.begin(), second.end());

        ChannelRecord* ch = nullptr;
        const std::string wav = dir.File("out.wav");
        run.status = m2_defs::RunExport(ctx, "Run", [&](InstanceContext* c) {
            if (MIRTApplic::NewChannel(c, ch) != 0) return;
            MIRTApplic::ChannelProps p;
            p.mask = MIRTApplic::kPropSoundFile | MIRTApplic::kPropPhoneBoundary;
            p.phoneBoundary.proc = &Boundary;
            std::snprintf(p.soundFile, sizeof p.soundFile, "%s", wav.c_str());
            MIRTApplic::SetChannelProperties(c, ch, p);
            int32_t rate = 0;
            MIRTApplic::StartChannel(c, ch, rate);
            if (echo.mask != 0) {
                EXPECT_EQ(MIRTApplic::SetSynthModifiers(c, ch, echo), 0);
            }
            ch->items->dataPaths = nullptr;
            const int32_t slot = MIRTApplic::SlotIndex(MIRTApplic::SlotAfter(MIRTSigSynth::kUSelStage));
            bool ok = false;
            MIRTItemIO::SynthesizeItemFileItems(c, ch->items, dir.File("u.isu"), ch->stageTable[slot],
                                                ch->stageIds[slot], ok);
            EXPECT_TRUE(ok);
            EXPECT_NE(MIRTSigSynth::GetSignalRecord(ch), nullptr);  // made through the stage registry
            MIRTApplic::CloseChannel(c, ch);
        });
        if (run.status != 0) ADD_FAILURE() << cap.Take();
        run.wav = WavSamples(wav);
        run.wavRate = WavRate(wav);
        if (postproc) {
            const int32_t g = std::gcd(outputRate, 16000);
            // 30: the stage's filter length when the voice's two rates differ.
            run.bare = BareEcho(ctx, echo.echoDelay, echo.echoDecay, echo.echoPortion, outputRate,
                                BareResampled(ctx, outputRate / g, 16000 / g, 30, run.stored));
        }
        MIRTResources::ResourceExport* back = nullptr;
        m2_defs::RunExport(ctx, "Stop", [&](InstanceContext* c) { MIRTApplic::ShutdownEngine(c, back); });
    }
    m2_defs::DisposeInstance(ctx);
}

TEST(SigSynthEngine, AnItemFileOfUnitsBecomesTheStoredPeriods) {
    EngineRun run;
    MIRTApplic::SynthModifiers none{};
    ASSERT_NO_FATAL_FAILURE(RunItemFile(16000, false, none, run));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.wav, run.stored);
    // Each phone starts at the exact sample of its unit: the second after all of the first.
    ASSERT_GE(gBoundaries.size(), 2u);
    EXPECT_EQ(gBoundaries[0], (std::array<int32_t, 4>{0, 0, 4, 80 * 16}));
    EXPECT_EQ(gBoundaries[1], (std::array<int32_t, 4>{4, static_cast<int32_t>(run.firstLength), 5, 60 * 16}));
}

// Resampled to 22050 Hz with an echo on the way: the stage plans n x 441 / 320 samples
// (rounded) for the first n, so the second phone starts where the first unit's samples end
// after resampling; the resampler may make one sample fewer at the end of the utterance.
TEST(SigSynthEngine, ResampledWithAnEchoTheSamplesAndPhonesScaleWithTheRate) {
    constexpr int32_t kVoiceRate = 16000, kOutRate = 22050;
    MIRTApplic::SynthModifiers echo{};
    MIRTApplic::DefaultSynthModifiers(echo);
    echo.mask = MIRTApplic::kModEcho;
    echo.echoDelay = 5;
    echo.echoDecay = 50;
    echo.echoPortion = 50;
    EngineRun run;
    ASSERT_NO_FATAL_FAILURE(RunItemFile(kOutRate, true, echo, run));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.wavRate, kOutRate);
    const auto scaled = [&](size_t n) {
        const int64_t num = static_cast<int64_t>(n) * kOutRate;
        return (2 * num + kVoiceRate) / (2 * kVoiceRate);  // rounded half up
    };
    const int64_t total = scaled(run.stored.size());
    EXPECT_LE(static_cast<int64_t>(run.wav.size()), total);
    EXPECT_GE(static_cast<int64_t>(run.wav.size()), total - 1);
    ASSERT_GE(run.bare.size(), run.wav.size());
    EXPECT_TRUE(std::equal(run.wav.begin(), run.wav.end(), run.bare.begin()));
    // Closing ends the second phone with the rest of the output.
    ASSERT_EQ(gBoundaries.size(), 3u);
    EXPECT_EQ(gBoundaries[0][1], 0);
    EXPECT_EQ(gBoundaries[1][0], 4);
    EXPECT_EQ(gBoundaries[1][1], scaled(run.firstLength));
    EXPECT_EQ(gBoundaries[1][2], 5);
    EXPECT_EQ(gBoundaries[2][0], 5);
    EXPECT_EQ(gBoundaries[2][1], static_cast<int64_t>(run.wav.size()) - scaled(run.firstLength));
}

}  // namespace
}  // namespace mirt
