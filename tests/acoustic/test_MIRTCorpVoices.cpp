// The corpora of an engine's voice instances, opened through the corpus calls
// the corpus module installs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "acoustic/MIRTCorp.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTData.h"
#include "lingware/MIRTSysConf.h"
#include "runtime/MIRTMem.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/CorpusWriter.h"
#include "tools/lingwrite/ExportBuilder.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

// Starts an engine with three voices that share one corpus description. The voice with a missing
// file is dropped, the one whose missing file is marked as skippable stays without a corpus, and
// shutdown has to give back all memory and file descriptors.
TEST(CorpVoices, AVoiceWhoseCorpusDoesNotOpenIsLeftOut) {
    platform::ConsoleCapture cap;
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) {
        MIRTApplic::Init(c);
        // Installs the calls through which the engine opens corpora, so it has to run before
        // StartupEngine.
        MIRTCorp::Init(c);
    });
    int32_t token = 0;
    MIRTMem::StartupMemory(ctx, token);
    const int descriptors = testsupport::OpenDescriptorCount();
    {
        // The inner block ends the life of the directory, writer and builder before the
        // descriptors are counted again.
        testsupport::TempDir dir;
        lingwrite::SampleCorpus sample(10);
        ASSERT_TRUE(sample.writer.WriteSignalFile(ctx, dir.File("corpus.sig")));
        const MIRTKnowlDef::CorpusDescr& descr = sample.writer.Description(ctx);
        lingwrite::ExportBuilder builder(ctx);
        struct Case {
            const char* name;
            std::string file;
            bool skipped;
        };
        const Case cases[] = {{"good", dir.File("corpus.sig"), false},
                              {"missing", dir.File("none.sig"), false},
                              {"optional", dir.File("none.sig"), true}};
        for (const Case& c : cases) {
            lingwrite::BareVoiceSpec spec;
            spec.name = c.name;
            MIRTResources::LwKnowledge& k = builder.AddVoice(spec);
            // Points into the sample's writer, which therefore has to outlive the engine.
            k.voice->corpora[3] = const_cast<MIRTKnowlDef::CorpusDescr*>(&descr);
            std::snprintf(k.corpusFiles[3], sizeof k.corpusFiles[3], "%s", c.file.c_str());
            k.corpusSkipped[3] = c.skipped ? 1 : 0;
        }
        MIRTSysConf::SysConf conf{};
        MIRTSysConf::DefaultSysConf(ctx, conf);
        // One item is made and disposed of first, so that anything the first allocation sets up
        // for good is already part of the count in before.
        MIRTData::Item* warm = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, warm);
        MIRTData::DisposeItem(ctx, warm);
        const int64_t before = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
        const int32_t status = m2_defs::RunExport(
            ctx, "Start", [&](InstanceContext* c) { MIRTApplic::StartupEngine(c, builder.Export(), conf); });
        // A voice left out makes the status negative, but the engine is up all the same: its voice
        // list is usable and it still needs ShutdownEngine.
        EXPECT_LT(status, 0);
        std::vector<std::string> names;
        for (auto* v = MIRTApplic::Engine(ctx).voices; v != nullptr; v = v->next) names.emplace_back(v->knowledge->name);
        EXPECT_EQ(names, (std::vector<std::string>{"good", "optional"}));
        ASSERT_NE(MIRTApplic::Engine(ctx).voices, nullptr);
        ASSERT_NE(MIRTApplic::Engine(ctx).voices->corpora[3], nullptr);
        EXPECT_TRUE(MIRTCorp::IsCorpusOpen(static_cast<MIRTCorp::CorpusRec*>(MIRTApplic::Engine(ctx).voices->corpora[3])));
        // The second voice in the list is the optional one, kept with an empty corpus slot.
        EXPECT_EQ(MIRTApplic::Engine(ctx).voices->next->corpora[3], nullptr);
        MIRTResources::ResourceExport* back = nullptr;
        EXPECT_EQ(m2_defs::RunExport(ctx, "Stop",
                                     [&](InstanceContext* c) { MIRTApplic::ShutdownEngine(c, back); }),
                  0);
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), before);
    }
    EXPECT_EQ(testsupport::OpenDescriptorCount(), descriptors);
    m2_defs::DisposeInstance(ctx);
}

}  // namespace
}  // namespace mirt
