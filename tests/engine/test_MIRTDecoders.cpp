/*
 * Checks the table of audio decoders that a channel keeps by file name ending, and the exchange of
 * bytes and samples during a decoding. Stub procedures are installed and the table is then read
 * directly, to see replacement, the limits on number and length, and the order after a removal.
 * The same table is also changed through channel properties, where a mask picks the action. For
 * the exchange, a scope object attaches a session with two callbacks to the channel; outside that
 * scope the calls must fail.
 */
#include <cstring>

#include "engine/MIRTDecoders.h"
#include "tests/engine/ChannelFixture.h"

namespace mirt {
namespace {

using namespace MIRTApplic;

// The tests compare the addresses of these two and never call them. Their bodies differ, so a
// linker that merges identical functions cannot give both the same address.
int32_t DecoderA(InstanceContext*, ChannelRecord*, const char*, const char*, const ClosureWords&) { return 1; }
int32_t DecoderB(InstanceContext*, ChannelRecord*, const char*, const char*, const ClosureWords&) { return 2; }

ProcGroup<DecoderProc> Group(DecoderProc proc, uintptr_t word) {
    ProcGroup<DecoderProc> g;
    g.proc = proc;
    g.words[0] = word;
    return g;
}

std::vector<std::string> Endings(const ChannelRecord* ch) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < ch->decoderCount; ++i) out.emplace_back(ch->decoders[i].ending);
    return out;
}

class DecoderTest : public ChannelTest {
public:
    void SetUp() override {
        ChannelTest::SetUp();
        ch = Open();
    }
    ChannelRecord* ch = nullptr;
};

TEST_F(DecoderTest, InstallingAnEndingAgainReplacesItsProcedure) {
    EXPECT_EQ(InstallDecoder(ctx, ch, ".ogg", Group(&DecoderA, 1)), 0);
    EXPECT_EQ(InstallDecoder(ctx, ch, " .ogg ", Group(&DecoderB, 2)), 0);  // blanks compacted
    EXPECT_EQ(Endings(ch), std::vector<std::string>{".ogg"});
    EXPECT_EQ(ch->decoders[0].decoder.proc, &DecoderB);
    // The closure word must be replaced together with the procedure, or DecoderB would run with
    // the data meant for DecoderA.
    EXPECT_EQ(ch->decoders[0].decoder.words[0], 2u);
    EXPECT_EQ(FindDecoder(ctx, ch, ".ogg"), &ch->decoders[0]);
    EXPECT_EQ(FindDecoder(ctx, ch, ".mp3"), nullptr);
}

TEST_F(DecoderTest, TheTableHoldsTenEndings) {
    for (int32_t i = 0; i < kMaxDecoders; ++i) {
        EXPECT_EQ(InstallDecoder(ctx, ch, ".e" + std::to_string(i), Group(&DecoderA, 0)), 0);
    }
    // .e0 to .e9 fill the ten places, so .e10 is the eleventh ending and is refused.
    EXPECT_EQ(InstallDecoder(ctx, ch, ".e10", Group(&DecoderA, 0)), -110);
    EXPECT_EQ(ErrorMessage(), "tried to install more than 10 audio decoders");
    EXPECT_EQ(ch->decoderCount, 10);
    EXPECT_EQ(InstallDecoder(ctx, ch, ".e3", Group(&DecoderB, 0)), 0);  // replacing still works when full
}

TEST_F(DecoderTest, AnOverlongEndingIsStoredCut) {
    EXPECT_EQ(InstallDecoder(ctx, ch, ".abcdefghijkl", Group(&DecoderA, 0)), -110);
    EXPECT_EQ(ErrorMessage(), "file name ending '.abcdefghijkl' longer than 10 characters");
    // The ending has 13 characters with its dot. The call reports an error and still adds an
    // entry, cut to the first 10 characters.
    EXPECT_EQ(Endings(ch), std::vector<std::string>{".abcdefghi"});
}

TEST_F(DecoderTest, RemovingKeepsTheOrderOfTheRest) {
    for (const char* e : {".a", ".b", ".c"}) InstallDecoder(ctx, ch, e, Group(&DecoderA, 0));
    // RemoveDecoder takes the channel before the context, the reverse of InstallDecoder.
    EXPECT_EQ(RemoveDecoder(ch, ctx, ".a"), 0);
    EXPECT_EQ(Endings(ch), (std::vector<std::string>{".b", ".c"}));
    EXPECT_EQ(RemoveDecoder(ch, ctx, ".x"), -110);
    EXPECT_EQ(ErrorMessage(), "tried to deinstall audio decoder for unknown ending '.x'");
    EXPECT_EQ(ch->decoderCount, 2);
}

TEST_F(DecoderTest, PropertiesInstallAndRemove) {
    ChannelProps p;
    p.mask = kPropInstallDecoder;
    std::strcpy(p.decoderEnding, ".flac");
    p.decoder = Group(&DecoderA, 5);
    int32_t rate = 0;
    ASSERT_EQ(StartChannel(ctx, ch, rate), 0);  // done at once, started or not
    EXPECT_EQ(SetChannelProperties(ctx, ch, p), 0);
    EXPECT_EQ(Endings(ch), std::vector<std::string>{".flac"});
    // decoderEnding and decoder are still filled in, but without their bit in the mask they are
    // ignored, so the entry is removed and not installed again.
    p.mask = kPropRemoveDecoder;
    std::strcpy(p.removeEnding, ".flac");
    EXPECT_EQ(SetChannelProperties(ctx, ch, p), 0);
    EXPECT_EQ(ch->decoderCount, 0);
    // The same removal a second time finds no entry and fails like a direct RemoveDecoder.
    EXPECT_EQ(SetChannelProperties(ctx, ch, p), -110);
}

TEST_F(DecoderTest, ExchangeOnlyInsideADecoding) {
    uint8_t bytes[8] = {};
    int32_t count = 8;
    EXPECT_EQ(GetDecoderBytes(ctx, ch, bytes, 8, count), -111);
    EXPECT_EQ(ErrorMessage(), "trying to get audio decoder bytes while no decoding is running");
    // A failed call sets the count to 0, so a caller that looks at the count alone sees no bytes.
    EXPECT_EQ(count, 0);
    const int16_t samples[3] = {1, 2, 3};
    EXPECT_EQ(PutDecoderBytes(ctx, ch, samples, 3), -111);

    // Derives from DecodingSession, so a callback can cast the pointer it is given back to Session
    // and reach got.
    struct Session : DecodingSession {
        std::vector<int16_t> got;
    } session;
    session.getBytes = [](InstanceContext*, DecodingSession*, uint8_t* b, int32_t, int32_t& n) {
        // The count comes in as the room available, 8 here, and goes out as the number of bytes
        // delivered, 2.
        n = std::min(n, 2);
        b[0] = 'h';
        b[1] = 'i';
        return 0;
    };
    session.putSamples = [](InstanceContext*, DecodingSession* s, const int16_t* p, int32_t n) {
        auto& got = static_cast<Session*>(s)->got;
        got.insert(got.end(), p, p + n);
        return 0;
    };
    {
        // The session is attached to the channel until the closing brace; after that ch->decoding
        // is null again.
        DecodingScope scope(ch, &session);
        count = 8;
        EXPECT_EQ(GetDecoderBytes(ctx, ch, bytes, 8, count), 0);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(bytes[1], 'i');
        EXPECT_EQ(PutDecoderBytes(ctx, ch, samples, 3), 0);
    }
    EXPECT_EQ(session.got, (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(ch->decoding, nullptr);
    EXPECT_EQ(PutDecoderBytes(ctx, nullptr, samples, 3), -903);
    E().started = false;
    // No decoding is running here either, yet the answer is -102 and not -111: the state of the
    // engine is checked first.
    EXPECT_EQ(GetDecoderBytes(ctx, ch, bytes, 8, count), -102);
    // Set back so that the fixture's teardown finds the engine started, as it was.
    E().started = true;
}

}  // namespace
}  // namespace mirt
