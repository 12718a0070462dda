// The sentence stages inside a channel of an engine: tokens enter at the word
// analysis and everything goes on to the end of the chain.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "acoustic/MIRTSigOutput.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "linguistic/MIRTMoPhon.h"
#include "linguistic/MIRTSentAna.h"
#include "linguistic/MIRTWordAna.h"
#include "tests/engine/ChannelFixture.h"
#include "tests/support/FixtureGrammar.h"
#include "tests/support/ItemBuilders.h"

namespace mirt {
namespace {

// Opens a real channel whose input is moved to the word analysis, so tests can push ready-made
// tokens and see what reaches the host through its event callback.
class SentenceChannelTest : public ChannelTest {
public:
    void SetUp() override {
        ChannelTest::SetUp();
        MIRTWordAna::Init(ctx);
        MIRTSentAna::Init(ctx);
        MIRTMoPhon::Init(ctx);
        MIRTSigOutput::Init(ctx);
        grammar.Install(ctx, *builder->Export()->voices[0]->voice);
        channel = Open();
        MIRTApplic::SetInputStage(ctx, channel, MIRTWordAna::kStage);
        // The list is static and would otherwise still hold the markers of an earlier test.
        markers.clear();
        // The callback captures nothing, so it can reach the results only through the static
        // `markers`.
        channel->eventProc = [](InstanceContext*, ChannelRecord*, int32_t event, int32_t, int32_t, int32_t,
                                const char* text, int32_t) {
            if (event == MIRTApplic::kEventMarker) markers.push_back(text);
        };
    }

    void Push(const std::vector<MIRTData::Item*>& items) {
        // The stage function and its id are read from the same slot, so items enter wherever
        // SetInputStage has placed the input.
        const int32_t in = MIRTApplic::SlotIndex(MIRTApplic::StageSlot::Input);
        for (MIRTData::Item* item : items) {
            MIRTData::ForwardItems(ctx, channel, item, channel->stageTable[in], channel->stageIds[in]);
        }
    }
    MIRTData::Item* Tok(std::string_view text) {
        MIRTData::Item* item = testsupport::MakeItem(ctx, MIRTData::ItemKind::TOK);
        item->data.tok = MIRTMem::NewRecord<MIRTData::TokenRec>(ctx, MIRTMem::MemKind::dynamic);
        const std::vector<uint16_t> symbols = words.Symbols(text);
        std::memcpy(item->data.tok->symbols, symbols.data(), symbols.size() * sizeof(uint16_t));
        return item;
    }
    MIRTData::Item* Marker(std::string_view text) {
        return testsupport::CommandItem(ctx, {{MIRTData::CommandKind::MARKER, 0, text}});
    }

    // Must stay declared before `grammar`, which is constructed with a reference to it.
    testsupport::FixtureWords words;
    testsupport::FixtureGrammar grammar{words};
    ChannelRecord* channel = nullptr;
    static inline std::vector<std::string> markers;
};

// The full stop has already closed the sentence, so marker "b" finds no following word to hang on.
// It has to travel alone through the remaining stages and still raise its event before the channel
// finishes.
TEST_F(SentenceChannelTest, AMarkerAfterTheLastSentenceReachesTheHost) {
    Push({Tok("hello"),
          testsupport::CommandItem(ctx, {{MIRTData::CommandKind::PUNCT, words.Sym(".")}}), Marker("b"),
          testsupport::MakeItem(ctx, MIRTData::ItemKind::FINISH)});
    EXPECT_EQ(markers, std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace mirt
