// Engine start-up and shutdown, the engine queries and the stage registry.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/MIRTHooks.h"
#include "runtime/MIRTErr.h"
#include "tests/engine/ApplicFixture.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

using MIRTApplic::Engine;
using MIRTResources::ResourceExport;
using lingwrite::PhoneStringSignature;

// Names come out in the order of the engine's linked voice list, so comparing the vector checks
// the order of the voices as well as which ones were loaded. A stopped engine with no list gives
// an empty vector.
std::vector<std::string> VoiceNames(InstanceContext* ctx) {
    std::vector<std::string> names;
    for (auto* v = Engine(ctx).voices; v != nullptr; v = v->next) names.emplace_back(v->knowledge->name);
    return names;
}

// A null export, an empty record and a record holding just a nil voice must all end the same way:
// same status, same message, and no export kept.
TEST_F(ApplicTest, NothingToExportGivesMinus115AndLeavesTheEngineStopped) {
    ResourceExport empty{};
    lingwrite::ExportBuilder onlyNil(ctx);
    onlyNil.AddNilVoice();
    // The baseline is read after the nil voice was added, so the comparison in the loop concerns
    // what the failed starts left allocated.
    const int64_t before = DynamicInUse();
    // The cast is needed because a braced list in a range-for must have elements of one type; a
    // bare nullptr beside ResourceExport pointers would not compile.
    for (ResourceExport* x : {static_cast<ResourceExport*>(nullptr), &empty, onlyNil.Export()}) {
        EXPECT_EQ(Start(x), MIRTErr::kNoVoices);
        EXPECT_EQ(Message(), "no lingware available; engine not started");
        EXPECT_FALSE(Engine(ctx).started);
        EXPECT_EQ(Engine(ctx).exportRec, nullptr);
        EXPECT_EQ(DynamicInUse(), before);
    }
    // The memory token was given back: a proper start-up works afterwards.
    builder->AddVoice(Voice("anna"));
    EXPECT_EQ(Start(builder->Export()), 0);
}

TEST_F(ApplicTest, SecondStartupIsRefusedAndTheEngineRunsOnUnchanged) {
    builder->AddVoice(Voice("anna"));
    builder->AddVoice(Voice("bert"));
    ASSERT_EQ(Start(builder->Export()), 0);
    // Keeping the list head lets the test tell an untouched list from one rebuilt with the same
    // names.
    auto* voices = Engine(ctx).voices;
    lingwrite::ExportBuilder other(ctx);
    other.AddVoice(Voice("carl"));
    EXPECT_EQ(Start(other.Export()), MIRTErr::kEngineState);
    EXPECT_EQ(Message(), "Attempt to start up engine more than once");
    EXPECT_TRUE(Engine(ctx).started);
    EXPECT_EQ(Engine(ctx).voices, voices);
    EXPECT_EQ(VoiceNames(ctx), (std::vector<std::string>{"anna", "bert"}));
    // Shutdown hands back the export the engine runs on. Getting the first builder's record shows
    // that the refused start did not replace it.
    ResourceExport* back = nullptr;
    EXPECT_EQ(Shutdown(back), 0);
    EXPECT_EQ(back, builder->Export());
}

TEST_F(ApplicTest, StartAndShutdownOfThreeVoicesLeaveMemoryAsItWas) {
    // Read before the builder is filled, so the check after each shutdown also relies on the
    // builder's own records not counting in this figure.
    const int64_t before = DynamicInUse();
    builder->AddVoice(Voice("anna"));
    // The nil voice sits between two real ones to show that it is skipped without ending the list:
    // four entries go in and three names come out.
    builder->AddNilVoice();
    builder->AddVoice(Voice("bert", "de-DE"));
    builder->AddVoice(Voice("carl", "fr-FR"));
    builder->AddLangDet("en-US", {{"th", -1.0f}});
    // The second round starts from the same export, which shows that a shutdown leaves the record
    // fit for another start and that channel numbering begins at 1 again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Start(builder->Export()), 0);
        EXPECT_EQ(VoiceNames(ctx), (std::vector<std::string>{"anna", "bert", "carl"}));
        EXPECT_EQ(Engine(ctx).nextChannelId, 1);
        int32_t free = 0;
        EXPECT_EQ(MIRTApplic::GetNrFreeChannels(ctx, free), 0);
        EXPECT_EQ(free, MIRTApplic::kMaxChannels);
        int32_t count = 0;
        EXPECT_EQ(MIRTApplic::DetectLanguageUTF8(ctx, "the", count), 0);  // makes the result record
        ResourceExport* back = nullptr;
        EXPECT_EQ(Shutdown(back), 0);
        EXPECT_EQ(back, builder->Export());
        EXPECT_EQ(DynamicInUse(), before);
    }
}

TEST_F(ApplicTest, EngineCallsBeforeStartupGiveMinus102) {
    // The outputs in this test start as a real pointer, 7 and 3, so the null and the zeros
    // expected below prove that a refused call clears them instead of leaving them alone.
    ResourceExport* back = builder->Export();
    EXPECT_EQ(Shutdown(back), MIRTErr::kEngineState);
    EXPECT_EQ(Message(), "MIRT engine not started");
    EXPECT_EQ(back, nullptr);
    int32_t free = 7;
    EXPECT_EQ(MIRTApplic::GetNrFreeChannels(ctx, free), MIRTErr::kEngineState);
    EXPECT_EQ(free, 0);
    int32_t count = 3;
    EXPECT_EQ(MIRTApplic::DetectLanguageUTF8(ctx, "x", count), MIRTErr::kEngineState);
    EXPECT_EQ(count, 0);
}

TEST_F(ApplicTest, LanguageDetectionAloneStartsTheEngine) {
    builder->AddLangDet("de-DE", {{"ch", -1.0f}});
    ASSERT_EQ(Start(builder->Export()), 0);
    EXPECT_EQ(Engine(ctx).voices, nullptr);
    ASSERT_NE(Engine(ctx).langDet, nullptr);
}

// A bad phone string file costs its own voice and nothing else. Three of the five voices are
// dropped: wrong signature, no signature, and no file at all.
TEST_F(ApplicTest, PhoneStringFilesWithWrongOrMissingSignaturesDropOnlyTheirVoice) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        PhoneStringSignature kind;
        bool write;
    };
    const Case cases[] = {{"good", PhoneStringSignature::matching, true},
                          {"wrong", PhoneStringSignature::other, true},
                          {"short", PhoneStringSignature::missing, true},
                          {"absent", PhoneStringSignature::matching, false}};
    for (const Case& c : cases) {
        auto spec = Voice(c.name);
        spec.phoneStringFile = dir.File(std::string(c.name) + ".bin");
        // The voice and its file must carry the same number. For "good" both are 424242; the other
        // kinds break the match on the file's side.
        spec.signature = 424242;
        if (c.write) {
            ASSERT_TRUE(lingwrite::WritePhoneStringFile(ctx, spec.phoneStringFile, 424242, c.kind));
        }
        builder->AddVoice(spec);
    }
    builder->AddVoice(Voice("plain"));
    // A nonzero status does not mean that the start failed: the dropped voices are reported while
    // the engine runs with the remaining ones. Callers must look at the started flag to tell the
    // two apart.
    EXPECT_EQ(Start(builder->Export()), MIRTErr::kCorpusFile);
    EXPECT_TRUE(Engine(ctx).started);
    EXPECT_EQ(VoiceNames(ctx), (std::vector<std::string>{"good", "plain"}));
    // The list head is "good", the one voice whose file passed the check, so it must hold an open
    // file.
    EXPECT_NE(Engine(ctx).voices->phoneStringFile, nullptr);
}

// Here the rejected voice is the sole one, so the engine stays stopped, yet the status remains
// that of the file and not kNoVoices.
TEST_F(ApplicTest, PhoneStringSignatureMessages) {
    testsupport::TempDir dir;
    struct Case {
        bool write;
        std::string message;
    };
    const std::string file = dir.File("p.bin");
    const Case cases[] = {
        {true, "error opening text ana phon str file '" + file + "' : signature does not match main pil"},
        {false, "error opening text ana phon str file '" + file + "'"}};
    for (const Case& c : cases) {
        if (c.write) {
            ASSERT_TRUE(lingwrite::WritePhoneStringFile(ctx, file, 5, PhoneStringSignature::other));
        }
        // A new builder for each case keeps the export at one voice; a shared one would carry the
        // voice of the first case into the second.
        lingwrite::ExportBuilder b(ctx);
        auto spec = Voice("v");
        spec.phoneStringFile = file;
        spec.signature = 5;
        b.AddVoice(spec);
        EXPECT_EQ(Start(b.Export()), MIRTErr::kCorpusFile);
        EXPECT_EQ(Message(), c.message);
        EXPECT_FALSE(Engine(ctx).started);
        // The second case needs the file to be absent, so the one written by the first case has to
        // go. In the second case there is nothing to remove and the result is ignored.
        std::remove(file.c_str());
    }
}

TEST_F(ApplicTest, VoiceQueries) {
    auto a = Voice("anna");
    a.outputRate = 22050;
    auto b = Voice("bert");
    b.outputRate = 8000;
    builder->AddVoice(a);
    builder->AddVoice(b);
    ASSERT_EQ(Start(builder->Export()), 0);
    struct Case {
        const char* name;
        int32_t status;
        int32_t rate;
    };
    // An empty name selects the first voice, hence 22050. The unknown name comes last because the
    // message checked after the loop is the one it leaves, and its rate must change from -1 to 0.
    for (const Case& c : {Case{"", 0, 22050}, Case{"bert", 0, 8000}, Case{"zoe", MIRTErr::kInternal, 0}}) {
        int32_t rate = -1;
        EXPECT_EQ(MIRTApplic::GetDynVoiceSF(ctx, c.name, rate), c.status) << c.name;
        EXPECT_EQ(rate, c.rate) << c.name;
    }
    EXPECT_EQ(Message(), "unknown voice 'zoe'");

    MIRTData::VoiceInstance* v = nullptr;
    // The flag decides what an unknown name gives: with false the result is null, with true it is
    // the first voice together with a warning.
    m2_defs::RunExport(ctx, "Find", [&](InstanceContext* c) { MIRTApplic::FindVoice(c, "zoe", false, v); });
    EXPECT_EQ(v, nullptr);
    m2_defs::RunExport(ctx, "Find", [&](InstanceContext* c) { MIRTApplic::FindVoice(c, "zoe", true, v); });
    EXPECT_EQ(v, Engine(ctx).voices);
    int32_t code = 0;
    EXPECT_EQ(Warning(0, code), "voice 'zoe' not found; using default");
    EXPECT_EQ(code, MIRTErr::kVoiceNotFound);
}

TEST_F(ApplicTest, TheConfiguredLogFileEchoesTheConsoleWhileTheEngineRuns) {
    testsupport::TempDir dir;
    const std::filesystem::path old = std::filesystem::current_path();
    // The log names below are relative, so the working directory decides where the file is
    // created; moving here keeps it inside the temporary directory.
    std::filesystem::current_path(dir.Path());
    builder->AddVoice(Voice("anna"));
    // The second name points into a directory that does not exist. The start must still succeed,
    // and no file may appear.
    for (const char* name : {"engine.log", "no/such/dir.log"}) {
        std::snprintf(sysConf.logFileName, sizeof sysConf.logFileName, "%s", name);
        ASSERT_EQ(Start(builder->Export()), 0) << name;
        MIRTOS::WriteMsg(ctx, "while running\n");
        ResourceExport* back = nullptr;
        EXPECT_EQ(Shutdown(back), 0);
        MIRTOS::WriteMsg(ctx, "after shutdown\n");
    }
    std::filesystem::current_path(old);
    std::ifstream log(dir.File("engine.log"));
    // Exact equality covers both ends: the text written after the shutdown is missing, and the
    // second round added nothing to the first round's file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "while running\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("no/such/dir.log")));
}

// --- stage registry ------------------------------------------------------------

std::vector<std::pair<StageId, int32_t>>* gSeen = nullptr;

// A stage step is a plain function without state of its own, so it reports through gSeen, which a
// test must set before any item moves. The next pointer is read before the item is disposed of,
// since it is gone afterwards.
void Probe(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item) {
    while (item != nullptr) {
        MIRTData::Item* rest = item->next;
        gSeen->emplace_back(channel->currentStage, static_cast<int32_t>(item->kind));
        MIRTData::DisposeItem(ctx, item);
        item = rest;
    }
}

TEST_F(ApplicTest, StagesWithNothingRegisteredPassItemsOn) {
    std::vector<std::pair<StageId, int32_t>> seen;
    gSeen = &seen;
    const int64_t before = DynamicInUse();
    // Items enter at stage 2. In the first round they cross the empty stages up to the probe at 9;
    // in the second, 9 is empty too and they end in stage 1.
    for (StageId probeAt : {StageId{9}, StageId{1}}) {
        seen.clear();
        m2_defs::RunExport(ctx, "Run", [&](InstanceContext* c) {
            // The second round registers empty procedures for stage 9, which takes away the probe
            // that the first round put there.
            MIRTHooks::RegisterStage(c, 9, probeAt == 9 ? MIRTHooks::StageProcs{nullptr, nullptr, &Probe}
                                                       : MIRTHooks::StageProcs{});
            // Stage 1 has a probe in both rounds. In the first it must stay silent, because the
            // probe at 9 disposes of the items.
            MIRTHooks::RegisterStage(c, 1, MIRTHooks::StageProcs{nullptr, nullptr, &Probe});
            ChannelRecord channel;
            MIRTData::Item* first = nullptr;
            MIRTData::Item* second = nullptr;
            MIRTData::NewItem(c, MIRTMem::MemKind::dynamic, first);
            MIRTData::NewItem(c, MIRTMem::MemKind::dynamic, second);
            // The first item keeps its default kind, expected as 0 below. Two different kinds show
            // that a chain of items arrives whole and in order.
            second->kind = MIRTData::ItemKind::FINISH;
            first->next = second;
            MIRTData::ForwardItems(c, &channel, first, MIRTHooks::StageStep(c, 2), 2);
        });
        const int32_t finish = static_cast<int32_t>(MIRTData::ItemKind::FINISH);
        EXPECT_EQ(seen, (std::vector<std::pair<StageId, int32_t>>{{probeAt, 0}, {probeAt, finish}}));
    }
    EXPECT_EQ(DynamicInUse(), before);
    // Stage 15 lies just past the last stage and is refused with an error, while asking for stage
    // 0 merely yields an entry without a step.
    EXPECT_EQ(m2_defs::RunExport(ctx, "Reg", [](InstanceContext* c) { MIRTHooks::RegisterStage(c, 15, {}); }),
              MIRTErr::kInternal);
    EXPECT_EQ(MIRTHooks::GetStage(ctx, 0).step, nullptr);
}

}  // namespace
}  // namespace mirt
