// Seeds of fuzz_binitems: the typed values of a few items of each kind the
// binary item files hold, behind a byte that chooses LZW or none.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/seeds/SeedWriter.h"
#include "lingware/MIRTBinFiles.h"

namespace {

namespace BF = mirt::MIRTBinFiles;

struct Stream {
    std::string bytes;
    Stream& Card(uint32_t v) {
        uint8_t b[5];
        const int32_t n = BF::EncodeCard(v, b);
        bytes.append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
        return *this;
    }
    Stream& Int(int32_t n) { return Card(BF::ZigzagEncode(n)); }
    Stream& Str(std::string_view s) {
        Int(static_cast<int32_t>(s.size()));
        bytes += s;
        return *this;
    }
};

std::string Items() {
    Stream s;
    // Settings as a command item: VOICE, CONTEXT, SIGF0JITTER with reals, then FINISH.
    s.Int(11).Int(10).Str("anna").Int(11).Str("DEFAULT").Int(7).Int(1).Int(1 << 30).Int(4).Int(0).Int(0).Int(0).Int(0);
    s.Int(-1).Int(13);
    // A signal-synthesis list: start, two predicted units, a phone, a command list, the end.
    s.Int(7).Int(0).Int(16000).bytes += '\1';
    s.Int(2).Card(1).Int(10).Int(60).Int(30);
    s.Int(2).Card(0).Int(70).Int(-20);
    s.Int(2).Card(0xFFF).Int(-1).Int(5).Int(7).Card(3).Int(9).Int(4).Int(1).Card(90).Card(1).Card(2).Card(3).Card(4);
    s.Card(5).Card(6);
    s.Int(5).Str("@").Card(80).Int(3).Int(4).Int(40).Int(6).Int(7);
    s.Int(7).Int(32).Int(2).Int(1).Int(2).Int(3).Int(4).Int(22).Int(1).Int(2).Int(3).Str("x.wav").Str("a").Str("b");
    s.Int(-1).Int(1).Int(-1);
    // No item, a silence, a kind without a body, FINISH.
    s.Int(-1).Int(10).Int(250).Int(12).Int(13);
    return s.bytes;
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_binitems) {
    const std::string items = Items();
    seeds.Add("plain", std::string(1, '\0') + items);
    seeds.Add("lzw", std::string(1, '\1') + items);
    seeds.Add("cut", std::string(1, '\1') + items.substr(0, items.size() / 2));
}
