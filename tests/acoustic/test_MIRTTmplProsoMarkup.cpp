// Phoneme markup in X-SAMPA through the whole chain of a channel on the English
// fixture voice: the transcription's segments align with the phones the text
// analysis gives, and a template set of IPA symbols sets their durations in
// unit selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTUSel.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTSynthInput.h"
#include "linguistic/MIRTAccPhr.h"
#include "linguistic/MIRTMoPhon.h"
#include "linguistic/MIRTPhoToPho.h"
#include "linguistic/MIRTPhonConv.h"
#include "linguistic/MIRTPreproc.h"
#include "linguistic/MIRTSentAna.h"
#include "linguistic/MIRTSentPhono.h"
#include "linguistic/MIRTSimpleToken.h"
#include "linguistic/MIRTToken.h"
#include "linguistic/MIRTWordAna.h"
#include "tests/engine/ChannelFixture.h"
#include "tools/lingwrite/CorpusWriter.h"
#include "tests/support/FixtureAccent.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tools/lingwrite/PAMapBuilder.h"
#include "tests/support/TmplSetBuilder.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using lingwrite::EnglishIPASym;
using lingwrite::EnglishPhoneSym;

class TmplProsoMarkup : public ChannelTest {
protected:
    void SetUp() override {
        ChannelTest::SetUp();
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init",
                                     [](InstanceContext* c) {
                                         MIRTPhonConv::Init(c);
                                         MIRTSimpleToken::Init(c);
                                         MIRTPreproc::Init(c);
                                         MIRTToken::Init(c);
                                         MIRTWordAna::Init(c);
                                         MIRTSentAna::Init(c);
                                         MIRTMoPhon::Init(c);
                                         MIRTAccPhr::Init(c);
                                         MIRTSentPhono::Init(c);
                                         MIRTPhoToPho::Init(c);
                                         MIRTCorp::Init(c);
                                         MIRTUSel::Init(c);
                                     }),
                  0);
        // What unit selection hands on is dropped.
        SetStep(12, [](InstanceContext* c, ChannelRecord*, MIRTData::Item* item) { MIRTData::DisposeItem(c, item); });
        knowledge = builder->Export()->voices[0]->voice;
        accent.Install(ctx, *knowledge);
        knowledge->phonSimFunc = lingwrite::BuildPhonSimFunc(ctx, SimTables());
        knowledge->tmplParams[0] = 100;
        knowledge->tmplParams[1] = 100;
        knowledge->uselParams = &params;
        const KD::CorpusDescr& d = sample.writer.Description(ctx, true);
        knowledge->corpora[0] = const_cast<KD::CorpusDescr*>(&d);
        knowledge->sampleRates[0] = knowledge->sampleRates[1] = 16000;
        MIRTCorp::CorpusRec* corpus = nullptr;
        ASSERT_EQ(m2_defs::RunExport(ctx, "Test",
                                     [&](InstanceContext* c) {
                                         MIRTCorp::NewCorpus(c, 0, &d, "", ModFiles::NameOrigin::Engine, {0, 0, 0},
                                                             "", knowledge->tables->symTab2, corpus);
                                         bool ok = false;
                                         MIRTCorp::OpenCorpus(c, corpus, false, ok);
                                         EXPECT_TRUE(ok);
                                     }),
                  0)
            << ErrorMessage();
        FirstVoice()->corpora[0] = corpus;  // the voice disposes of it

        tmpl = std::make_unique<testsupport::TmplSetBuilder>(ctx);
        testsupport::TmplSetBuilder& b = *tmpl;
        b.kind = 1;
        b.alphabetSym = EnglishPhoneSym("{V:x-MIRT-x-sampa}");
        b.languageSym = EnglishPhoneSym("{L:en-US}");
        b.nucleusProp = knowledge->tables->implIds->slots[90];
        for (const char* v : {"i", "I", "e", "E", "{", "a", "A", "O", "U", "u", "V", "@", "3`"}) {
            b.nuclei.insert(EnglishIPASym(v));
        }
        b.phrTemplates = {testsupport::AnyPhrTemplate()};
        // "dOg" recorded: d 40 ms, O 150 ms, g 60 ms.
        b.AddPhrase({{{EnglishIPASym("d"), 40}, {EnglishIPASym("O"), 150}, {EnglishIPASym("g"), 60}}});
        const KD::ProsoTmplSet* set = b.Build();
        ASSERT_NE(set, nullptr);
        FirstVoice()->tmplContexts[1] = set;
        FirstVoice()->tmplContextCount = 2;
    }

    void TearDown() override {
        // The voice refers to the set until the engine shuts down; the set goes with its builder.
        testsupport::ShutdownIfStarted(ctx);
        tmpl.reset();
        ChannelTest::TearDown();
    }

    // The voice's similarity tables with distances in whole alignment units.
    static KD::PhonSimFunc SimTables() {
        KD::PhonSimFunc sim = lingwrite::EnglishSimTables();
        for (int16_t& w : sim.tabF) w = static_cast<int16_t>(w * 1000);
        sim.w0 = static_cast<int16_t>(sim.w0 * 1000);
        return sim;
    }

    // The level-1 trace of text spoken on a channel whose template context is tmplContext.
    std::string Trace(const std::string& text, int32_t tmplContext) {
        ChannelRecord* ch = Open();
        ch->tmplContexts[0] = tmplContext;
        return Console([&] {
            EXPECT_EQ(m2_defs::RunExport(ctx, "Test",
                                         [&](InstanceContext* c) {
                                             MIRTData::Switches(c).traceLevel = 1;
                                             MIRTApplic::SynthesizeString(c, ch, text.c_str(), true);
                                             MIRTData::Switches(c).traceLevel = 0;
                                             MIRTApplic::CloseChannel(c, ch);
                                         }),
                      0)
                << ErrorMessage();
        });
    }

    // "name:duration" of the elements of "dog" in the first element list traced after the templates.
    static std::string Durations(const std::string& trace) {
        std::string result;
        size_t at = trace.find("TraceTPEleList: after TransferTPEleList\n");
        if (at == std::string::npos) return "none";
        at = trace.find('\n', at) + 1;
        while (at < trace.size() && trace.compare(at, 2, "  ") == 0) {
            const size_t end = std::min(trace.find('\n', at), trace.size());
            const std::string line = trace.substr(at + 2, end - at - 2);
            const std::string name = line.substr(0, line.find(' '));
            const size_t dur = line.find(" dur:");
            if ((name == "d" || name == "O" || name == "O:" || name == "g") && dur != std::string::npos) {
                if (!result.empty()) result += " ";
                result += name + ":" + line.substr(dur + 5, line.find(' ', dur + 5) - dur - 5);
            }
            at = end + 1;
        }
        return result;
    }

    testsupport::FixtureWords words;
    testsupport::FixtureGrammar grammar{words};
    testsupport::FixtureAccent accent{words, grammar};
    lingwrite::SampleCorpus sample{0};
    std::unique_ptr<testsupport::TmplSetBuilder> tmpl;
    KD::USelParams params{};
    KD::VoiceKnowledge* knowledge = nullptr;
};

// "dOg" as markup writes it for the text's "dog": the segments "d", "O" and "g" align with
// the phones "d", "O:" and "g" of the lexicon and take the recorded durations. Without the
// tag the phones stay in the voice's alphabet, which the set does not hold; without the
// set there is no template to read.
TEST_F(TmplProsoMarkup, TheTranscriptionAlignsWithTheTextsPhonesAndTheTemplatesGiveTheirDurations) {
    const std::string tagged = "The <phoneme alphabet=\"x-MIRT-x-sampa\" ph=\"dOg\">dog</phoneme> barks.";
    struct Case {
        const char* what;
        std::string text;
        int32_t tmplContext;
        bool aligned;
        std::string durations;
    };
    const Case cases[] = {
        {"the tag and the set", tagged, 1, true, "d:40 O:150 g:60"},
        {"no tag", "The dog barks.", 1, false, "d:-1 O::-1 g:-1"},
        {"no set", tagged, 0, false, "d:-1 O::-1 g:-1"},
    };
    for (const Case& c : cases) {
        const std::string out = Trace(c.text, c.tmplContext);
        EXPECT_EQ(out.find("aligning:\n  'd' 'd'\n  'O:' 'O'\n  'g' 'g'\n") != std::string::npos, c.aligned)
            << c.what << "\n" << out;
        EXPECT_EQ(Durations(out), c.durations) << c.what << "\n" << out;
    }
}

}  // namespace
}  // namespace mirt
