// Seeds of fuzz_trans: the fixture's "dark l" and identity transducers over
// short phone lists with boundaries, accents and markers.
#include <string>
#include <vector>

#include "fuzz/seeds/SeedWriter.h"
#include "tools/voicebuild/english/EnglishTransducer.h"

namespace {

namespace fx = mirt::lingwrite::fx;

// Writes the low 16 bits, low byte first; higher bits are dropped, so 21 becomes 15 00 in hex and
// -1 becomes FF FF.
void I16(std::string& out, int32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// One phone (symbol > 0) or boundary (symbol <= 0: type -symbol, with accent), with or without a marker.
struct Element {
    int32_t symbol;
    int32_t accent;
    bool marker;
};

std::string Seed(const std::vector<mirt::lingwrite::FstArc>& arcs, int32_t mode, uint8_t flags,
                 const std::vector<Element>& elements) {
    const mirt::lingwrite::FstTables t = mirt::lingwrite::TransducerTables(arcs);
    std::string out;
    I16(out, mode);
    // With the line above, this makes mode a 32-bit value, low half first: mode 21 gives 15 00 00
    // 00.
    I16(out, mode >> 16);
    out += static_cast<char>(flags);
    out += static_cast<char>(t.pairClasses);
    // The transitions are one flat table, so its size divided by the row width gives the number of
    // rows. The width must not be zero, and each count has to fit in one byte.
    out += static_cast<char>(t.transitions.size() / static_cast<std::size_t>(t.pairClasses));
    for (int16_t cell : t.transitions) I16(out, cell);
    out += static_cast<char>(t.pairs.size());
    for (const auto& p : t.pairs) {
        out += static_cast<char>(p.list);
        I16(out, p.input);
        I16(out, p.output);
        I16(out, p.pairClass);
    }
    // No element count is written; the elements simply run to the end of the seed.
    for (const Element& e : elements) {
        if (e.symbol > 0) {
            out += '\1';
            I16(out, e.symbol);
        } else {
            // The element {-2, 1, true} becomes 00 02, 01 00, 01 00, 01: tag, type, a constant 1,
            // accent, marker.
            out += '\0';
            out += static_cast<char>(-e.symbol);
            I16(out, 1);
            I16(out, e.accent);
        }
        out += static_cast<char>(e.marker ? 1 : 0);
    }
    return out;
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_trans) {
    (void)ctx;
    const std::vector<Element> feel = {{fx::kF, 0, true}, {fx::kI, 0, false}, {fx::kL, 0, true},
                                       {-2, 1, true},     {fx::kShortI, 0, false}, {fx::kT, 0, false}};
    seeds.Add("darkl", Seed(mirt::lingwrite::DarkLArcs(), 0, 0, feel));
    seeds.Add("identity-accent", Seed(mirt::lingwrite::IdentityArcs(), 21, 1, feel));
    // Symbol 0 takes the boundary branch and gives type 0.
    seeds.Add("empty-boundary", Seed(mirt::lingwrite::IdentityArcs(), 0, 0, {{0, 0, true}, {fx::kT, 0, false}}));
}
