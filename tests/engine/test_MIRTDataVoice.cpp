// Voice instances: preprocessing contexts, template-prosody contexts and voice
// selection on a channel.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/MIRTDataVoice.h"
#include "runtime/MIRTErr.h"
#include "tests/engine/ApplicFixture.h"
#include "tests/support/PreprocNetBuilder.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTApplic::Engine;
using MIRTData::ContextNode;
using MIRTData::VoiceInstance;

// A network with the named productions and (context, network, production) declarations.
KD::PreprocKnowledge* Network(InstanceContext* ctx, const std::string& name, const std::vector<std::string>& productions,
                              const std::vector<std::array<std::string, 3>>& contexts) {
    testsupport::PreprocNetBuilder b(name);
    // Productions are counted from 1 in the order they are added: in "own", "greet" is 1 and
    // "date" is 2. These are the numbers the context entries refer to later.
    for (const std::string& p : productions) b.AddProduction({0, b.AddText(p), 0, 0});
    for (const auto& [context, network, production] : contexts) {
        // The builder stores texts in a pool and hands back an index, so a declaration is three
        // indexes and not three strings.
        const int32_t c = b.AddText(context);
        const int32_t n = b.AddText(network);
        const int32_t p = b.AddText(production);
        b.AddContext({c, n, p});
    }
    return b.Build(ctx, MIRTMem::MemKind::permanent);
}

// Flattens the entries of one context, in list order, to pairs of network name and production
// number. The name is read from the network's character pool, starting at nameIndex, up to its
// terminating zero.
std::vector<std::pair<std::string, int32_t>> Entries(const ContextNode* node) {
    std::vector<std::pair<std::string, int32_t>> out;
    for (auto* e = node->entries; e != nullptr; e = e->next) {
        out.emplace_back(reinterpret_cast<const char*>(e->network->chars) + e->network->nameIndex, e->refIndex);
    }
    return out;
}

// The tests use a channel record of their own and give it the engine's voice list, so its fields
// can be set and read directly between calls.
class VoiceTest : public ApplicTest {
protected:
    // Starts an engine with two voices: "anna" with networks and contexts, "bert" without networks.
    void StartTwoVoices() {
        auto anna = Voice("anna");
        // "broken" names a production that the network does not have; the declaration must still
        // produce a context, but one without entries.
        anna.ownNetwork = Network(ctx, "own", {"greet", "date"},
                                  {{"DEFAULT", "own", "greet"}, {"dates", "own", "date"}, {"broken", "own", "none"}});
        anna.userNetworks = {Network(ctx, "user1", {"word"}, {{"DEFAULT", "user1", "word"}})};
        // This becomes index 1 of the voice's template-prosody contexts, since index 0 is taken by
        // "NONE".
        anna.tmplContexts = {{"news", "x-MIRT-x-sampa", "en-US"}};
        builder->AddVoice(anna);
        builder->AddVoice(Voice("bert", "de-DE"));
        ASSERT_EQ(Start(builder->Export()), 0);
        // The engine links its voices in the order they were added, so anna is the head of the
        // list and bert follows.
        annaVoice = Engine(ctx).voices;
        bertVoice = annaVoice->next;
        channel.voices = annaVoice;
    }
    // Drops the status of the call. A test that needs the status calls RunExport itself.
    void Run(const std::function<void(InstanceContext*)>& f) { m2_defs::RunExport(ctx, "Run", f); }

    VoiceInstance* annaVoice = nullptr;
    VoiceInstance* bertVoice = nullptr;
    ChannelRecord channel;
};

TEST_F(VoiceTest, ContextListsCollectTheEntriesOfEveryNetwork) {
    StartTwoVoices();
    std::vector<std::string> names;
    for (auto* n = annaVoice->contexts; n != nullptr; n = n->next) names.emplace_back(n->name);
    // The user network's declarations come first; new names go to the front.
    EXPECT_EQ(names, (std::vector<std::string>{"broken", "dates", "DEFAULT"}));
    ContextNode* node = nullptr;
    MIRTData::FindContext(ctx, annaVoice->contexts, "DEFAULT", node);
    ASSERT_NE(node, nullptr);
    // user1 is read first and creates DEFAULT; own then finds that node and puts its entry in
    // front. So own comes before user1, each with its production 1.
    EXPECT_EQ(Entries(node), (std::vector<std::pair<std::string, int32_t>>{{"own", 1}, {"user1", 1}}));
    MIRTData::FindContext(ctx, annaVoice->contexts, "dates", node);
    EXPECT_EQ(Entries(node), (std::vector<std::pair<std::string, int32_t>>{{"own", 2}}));
    MIRTData::FindContext(ctx, annaVoice->contexts, "broken", node);
    ASSERT_NE(node, nullptr);
    // The node exists although its production was not found, so a context with no entries differs
    // from an unknown context, which gives a null node.
    EXPECT_TRUE(Entries(node).empty());
    MIRTData::FindContext(ctx, annaVoice->contexts, "other", node);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(bertVoice->contexts, nullptr);
}

TEST_F(VoiceTest, SetVoiceSelectsAndReturnsToTheDefault) {
    StartTwoVoices();
    // The last argument makes the voice the default one as well. Later calls pass false and must
    // leave defaultVoice alone.
    Run([&](InstanceContext* c) { MIRTData::SetVoice(c, &channel, "anna", true); });
    EXPECT_EQ(channel.defaultVoice, annaVoice);
    ASSERT_NE(channel.preprocContext, nullptr);
    EXPECT_STREQ(channel.preprocContext->name, "DEFAULT");

    Run([&](InstanceContext* c) {
        MIRTData::SetPreprocContext(c, &channel, "dates");
        MIRTData::SetMarkupMode(c, &channel, 0);
        // The last argument is the slot in channel.tmplContexts; the value stored there is the
        // index of the context within the voice. Here both happen to be 1.
        MIRTData::SetTmplProsoContextByName(c, &channel, "x-MIRT-x-sampa", "en-US", "news", 1);
    });
    EXPECT_STREQ(channel.preprocContext->name, "dates");
    EXPECT_EQ(channel.tmplContexts[1], 1);

    // Another voice without a DEFAULT context leaves no context of the old voice current.
    Run([&](InstanceContext* c) { MIRTData::SetVoice(c, &channel, "bert", false); });
    EXPECT_EQ(channel.voice, bertVoice);
    EXPECT_EQ(channel.defaultVoice, annaVoice);
    EXPECT_EQ(channel.preprocContext, nullptr);

    // An unknown name changes nothing.
    channel.markupMode = 2;
    // An unknown voice is a warning and not an error: the status stays 0 and the text is read from
    // the warning list.
    EXPECT_EQ(m2_defs::RunExport(ctx, "Run",
                                 [&](InstanceContext* c) { MIRTData::SetVoice(c, &channel, "zoe", false); }),
              0);
    int32_t code = 0;
    EXPECT_EQ(Warning(0, code), "voice 'zoe' not found; no change");
    EXPECT_EQ(code, MIRTErr::kVoiceNotFound);
    EXPECT_EQ(channel.voice, bertVoice);
    EXPECT_EQ(channel.markupMode, 2);

    // An empty name returns to the default voice and resets its contexts and the markup mode.
    channel.preprocContextChanged = false;
    // The dates context and markup mode 0 are set away from their defaults first. The change to
    // bert then drops anna's context, so the last call has to select the voice and find its
    // DEFAULT context again.
    Run([&](InstanceContext* c) {
        MIRTData::SetVoice(c, &channel, "anna", false);
        MIRTData::SetPreprocContext(c, &channel, "dates");
        MIRTData::SetTmplProsoContextByName(c, &channel, "x-MIRT-x-sampa", "en-US", "news", 0);
        MIRTData::SetMarkupMode(c, &channel, 0);
        MIRTData::SetVoice(c, &channel, "bert", false);
        MIRTData::SetVoice(c, &channel, "", false);
    });
    EXPECT_EQ(channel.voice, annaVoice);
    EXPECT_STREQ(channel.preprocContext->name, "DEFAULT");
    EXPECT_TRUE(channel.preprocContextChanged);
    EXPECT_EQ(channel.tmplContexts[0], 0);
    EXPECT_EQ(channel.markupMode, 1);
}

TEST_F(VoiceTest, UnknownContextsWarnAndChangeNothing) {
    StartTwoVoices();
    Run([&](InstanceContext* c) { MIRTData::SetVoice(c, &channel, "", true); });
    ContextNode* before = channel.preprocContext;
    struct Case {
        std::function<void(InstanceContext*)> call;
        std::string warning;
    };
    // The second case asks for an existing context name with another language, "de-DE" instead of
    // "en-US". Name, alphabet and language must match together.
    const Case cases[] = {
        {[&](InstanceContext* c) { MIRTData::SetPreprocContext(c, &channel, "nope"); },
         "preproc context 'nope' not found; no change"},
        {[&](InstanceContext* c) { MIRTData::SetTmplProsoContextByName(c, &channel, "x-MIRT-x-sampa", "de-DE", "news", 0); },
         "template prosody context 'news' not found; no change"},
    };
    for (const Case& k : cases) {
        m2_defs::RunExport(ctx, "Run", k.call);
        int32_t code = 0;
        EXPECT_EQ(Warning(0, code), k.warning);
        EXPECT_EQ(code, MIRTErr::kContextNotFound);
        EXPECT_EQ(channel.preprocContext, before);
        EXPECT_EQ(channel.tmplContexts[0], 0);
    }
    // A voice without networks changes nothing and warns nothing.
    channel.voice = bertVoice;
    m2_defs::RunExport(ctx, "Run", [&](InstanceContext* c) { MIRTData::SetPreprocContext(c, &channel, "nope"); });
    // The warnings of the two cases above must no longer be counted after this call.
    EXPECT_EQ(MIRTOS::GetWarningCount(ctx), 0);
    EXPECT_EQ(channel.preprocContext, before);
}

TEST_F(VoiceTest, TemplateProsodyContextsByNameAndIndex) {
    StartTwoVoices();
    int32_t index = -1;
    // "NONE" is found whatever the two values before it are, and it is there even in a voice that
    // was given no template contexts.
    EXPECT_TRUE(MIRTData::FindTmplProsoContext(ctx, bertVoice, 5, 6, "NONE", index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(bertVoice->tmplContextCount, 1);
    const KD::ProsoTmplSet* set = annaVoice->tmplContexts[1];
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(MIRTData::FindTmplProsoContext(ctx, annaVoice, set->s0, set->s1, "news", index));
    EXPECT_EQ(index, 1);
    // The same two values in swapped order find nothing, so the name alone is not enough for a
    // match.
    EXPECT_FALSE(MIRTData::FindTmplProsoContext(ctx, annaVoice, set->s1, set->s0, "news", index));

    struct Case {
        int32_t index;
        std::string alphabet, language, context;
    };
    // anna has two contexts, so index 2 lies just past the end; it gives three empty strings and
    // no error.
    for (const Case& c : {Case{0, "", "", "NONE"}, Case{1, "x-MIRT-x-sampa", "en-US", "news"}, Case{2, "", "", ""}}) {
        char alphabet[40], language[40], context[140];
        MIRTData::TmplProsoContextName(ctx, annaVoice, c.index, alphabet, 40, language, 40, context, 140);
        EXPECT_EQ(alphabet, c.alphabet) << c.index;
        EXPECT_EQ(language, c.language) << c.index;
        EXPECT_EQ(context, c.context) << c.index;
    }
}

}  // namespace
}  // namespace mirt
