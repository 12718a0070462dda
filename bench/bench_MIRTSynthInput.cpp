// Synthesis input: 10 MB of mixed text (ASCII, Latin-1 letters, CJK), fed as
// UTF-8 bytes and as UTF-16 units into a channel whose stages 2 to 14 pass
// every item on and whose final step frees it, beside iconv converting the
// same text to UTF-8 (UTF-8 to UTF-8, UTF-16LE to UTF-8). The rate is in
// bytes of the input text per second.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "engine/MIRTSynthInput.h"
#include "runtime/ModUnicode.h"
#include "runtime/m2_defs.h"

namespace {

using namespace mirt;
using MIRTData::Item;

constexpr size_t kTextBytes = 10u * 1024u * 1024u;

// The layer's pendingUnit casts a ChannelRecord pointer back to BenchChannel, so rec has to stay
// the first member; a field put before it would make that cast reach the wrong address.
struct BenchChannel {
    ChannelRecord rec;
    uint16_t pending = 0;
};

template <int32_t S>
void PassStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    // The branch is chosen at compile time, which ends the chain: with a plain if, PassStep<15>
    // would still instantiate PassStep<16>, and so on without end.
    if constexpr (S == 15) {
        MIRTData::DisposeItem(ctx, item);
    } else {
        MIRTData::ForwardItems(ctx, channel, item, &PassStep<S + 1>, S + 1);
    }
}

MIRTApplic::ChannelLayer PassLayer() {
    MIRTApplic::ChannelLayer l{};
    l.engineStarted = [](InstanceContext*) { return true; };
    l.isChannel = [](InstanceContext*, ChannelRecord* c) { return c != nullptr; };
    l.hasTag = l.isChannel;
    l.startChannel = [](InstanceContext*, ChannelRecord*) {};
    l.inputSlot = [](InstanceContext*, ChannelRecord*, MIRTData::StepProc& step, StageId& stage) {
        // Items enter at PassStep<3>, go through twelve forwarding steps (3 to 14) and are freed
        // in PassStep<15>.
        step = &PassStep<3>;
        stage = 2;
    };
    l.pendingUnit = [](InstanceContext*, ChannelRecord* c) { return &reinterpret_cast<BenchChannel*>(c)->pending; };
    return l;
}

const std::string& Utf8Text() {
    static const std::string text = [] {
        // The literal is split after \x9F because a hex escape takes in the hex digits that
        // follow, and the e would become part of it. A piece is 44 bytes; repeating it whole keeps
        // the text from ending inside a character: 238312 pieces give 10485728 bytes, 32 short of
        // kTextBytes.
        const std::string piece = "Gr\xC3\xBC\xC3\x9F" "e, \xE4\xB8\x96\xE7\x95\x8C! The quick brown fox jumps. ";
        std::string t;
        while (t.size() + piece.size() <= kTextBytes) t += piece;
        return t;
    }();
    return text;
}

const std::u16string& Utf16Text() {
    static const std::u16string text = [] {
        std::u16string t;
        const std::string& s = Utf8Text();
        InstanceContext* ctx = m2_defs::NewInstance();
        m2_defs::RunExport(ctx, "Init", [&](InstanceContext* c) {
            ModUnicode::Init(c);
            int32_t pos = 0;
            while (pos < static_cast<int32_t>(s.size())) {
                char ch[4] = {};
                ModUnicode::GetUTF8Char(c, s, pos, ch);
                bool ok = false;
                const uint32_t cp = ModUnicode::UTF8ToUTF32(c, std::string_view(ch, 4), ok);
                // One unit per code point is enough because the characters of the piece lie below
                // U+10000; one above that would need a surrogate pair.
                t.push_back(static_cast<char16_t>(cp));
            }
        });
        m2_defs::DisposeInstance(ctx);
        return t;
    }();
    return text;
}

void Feed(benchmark::State& state, bool utf16) {
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) {
        MIRTApplic::InitSynthInput(c);
        MIRTApplic::SetChannelLayer(c, PassLayer());
    });
    BenchChannel channel;
    const std::string& s8 = Utf8Text();
    const std::u16string& s16 = Utf16Text();
    for (auto _ : state) {
        m2_defs::RunExport(ctx, "Feed", [&](InstanceContext* c) {
            if (utf16) {
                MIRTApplic::SynthesizeUTF16String(c, &channel.rec, s16);
            } else {
                MIRTApplic::SynthesizeString(c, &channel.rec, s8, true);
            }
        });
    }
    // The same text has different byte totals in the two encodings: a piece is 44 bytes in UTF-8
    // but 38 units, or 76 bytes, in UTF-16.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(utf16 ? s16.size() * 2 : s8.size()));
    m2_defs::DisposeInstance(ctx);
}

void BM_FeedUtf8(benchmark::State& state) { Feed(state, false); }
void BM_FeedUtf16(benchmark::State& state) { Feed(state, true); }

void Iconv(benchmark::State& state, const char* from, const char* in, size_t inBytes) {
    iconv_t cd = iconv_open("UTF-8", from);
    // Room for the largest output: a two-byte UTF-16 unit becomes at most three bytes of UTF-8.
    std::vector<char> out(inBytes * 2 + 16);
    for (auto _ : state) {
        // iconv advances the pointers and counts down the bytes left, so all four are set anew for
        // each pass.
        char* src = const_cast<char*>(in);
        size_t srcLeft = inBytes;
        char* dst = out.data();
        size_t dstLeft = out.size();
        iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        benchmark::DoNotOptimize(dst);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(inBytes));
    iconv_close(cd);
}

void BM_IconvUtf8(benchmark::State& state) { Iconv(state, "UTF-8", Utf8Text().data(), Utf8Text().size()); }
void BM_IconvUtf16(benchmark::State& state) {
    // The units are passed as they lie in memory, which is UTF-16LE on a little-endian machine.
    Iconv(state, "UTF-16LE", reinterpret_cast<const char*>(Utf16Text().data()), Utf16Text().size() * 2);
}

BENCHMARK(BM_FeedUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvUtf16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
