// Arbitrary bytes as phonetic-alphabet text and as IPA symbol sequences: the
// text helpers and the symbol reader must stay inside their arrays and always
// make progress; the IPA segment reader must never go backwards or past the end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/PAMapBuilder.h"

namespace {

using namespace mirt;
namespace KD = MIRTKnowlDef;

// Built once and shared by every run, so the calls under test must leave the maps and the property
// table as they were. Both maps hold the same symbols; separated is also given "-" as its
// separator.
struct Fixture {
    InstanceContext* ctx = nullptr;
    KD::PAInpMap* plain = nullptr;
    KD::PAInpMap* separated = nullptr;
    KD::ImplIds ids{};
    MIRTSymTabDef::PropTable* props = nullptr;
};

Fixture& Get() {
    static Fixture f = [] {
        Fixture x;
        x.ctx = m2_defs::NewInstance();
        MIRTKnowl::Init(x.ctx);
        // Some symbols begin others ("a" and "aI", "t" and "tS"), so the reader has to choose
        // between a short and a long match. "xyz" stands for three values, which makes it the one
        // that needs the most room.
        const std::vector<lingwrite::PASymDef> symbols = {
            {"a", {1}}, {"aI", {2}}, {"t", {3}}, {"tS", {4, 5}}, {"\xC3\xA4", {6}}, {"xyz", {7, 8, 9}}, {"-", {10}},
        };
        x.plain = lingwrite::BuildPAInpMap(x.ctx, "x-fuzz", symbols);
        x.separated = lingwrite::BuildPAInpMap(x.ctx, "x-fuzz-sep", symbols, "-");
        x.ids = lingwrite::IPAImplIds(6);
        x.props = lingwrite::BuildIPAPropTable(
            x.ctx, x.ids, {{1, 0, 2, 4, {2}}, {2, 1, 6, 2, {}}, {3, 1, 1, 1, {7}}, {4, 3, 8, -1, {}}, {5, 2, 1, -1, {}},
                           {6, 3, 0, -1, {}}, {7, 0, 40, -5, {31, 17}}});
        return x;
    }();
    return f;
}

// Reads symbol after symbol until the status is no longer kPAOk. A success that leaves pos in
// place would repeat for ever, so it aborts.
void ReadText(InstanceContext* ctx, const KD::PAInpMap* map, std::string_view text, int32_t cap) {
    std::vector<int16_t> ipa(static_cast<std::size_t>(cap));
    int32_t pos = 0;
    int32_t status = MIRTKnowl::kPAOk;
    while (status == MIRTKnowl::kPAOk) {
        const int32_t before = pos;
        MIRTKnowl::PAStrGetIPASeq(ctx, map, 99, text, pos, ipa.data(), cap, status);
        if (status == MIRTKnowl::kPAOk && pos <= before) std::abort();
    }
}

void Texts(InstanceContext* ctx, const KD::PAInpMap* map, const uint8_t* data, std::size_t size) {
    // The two helpers below edit the text in place, so they work on a copy of exactly the input's
    // length.
    std::vector<char> s(data, data + size);
    const auto cap = static_cast<int32_t>(s.size());
    MIRTKnowl::NormalizePAString(ctx, map, s.data(), cap);
    MIRTKnowl::TrimPAString(ctx, map, s.data(), cap);
    int32_t pos = 0;
    int32_t len = 0;
    const std::string_view text(s.data(), s.size());
    // A negative pos means that no separator is left; until then each one must lie after the one
    // before.
    for (MIRTKnowl::FirstPASeparator(ctx, map, text, pos, len); pos >= 0;) {
        const int32_t before = pos;
        MIRTKnowl::NextPASeparator(ctx, map, text, pos, len);
        if (pos >= 0 && pos <= before) std::abort();
    }
    // The reader gets the raw bytes, not the edited copy. The capacity is 0 to 3: a first byte of
    // 7 gives 3, just enough for "xyz", while 6 gives 2, which is too few.
    ReadText(ctx, map, std::string_view(reinterpret_cast<const char*>(data), size), size > 0 ? data[0] % 4 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = Get();
    platform::ConsoleCapture quiet;
    Texts(f.ctx, f.plain, data, size);
    Texts(f.ctx, f.separated, data, size);

    std::vector<int16_t> syms(size / 2);
    // Two bytes make one symbol, and an odd last byte is dropped. The result is -1 to 10, or 256
    // more when the second byte is odd: 13 and 3 give 0 + 256 = 256, a value outside the small
    // table.
    for (std::size_t i = 0; i < syms.size(); ++i) syms[i] = static_cast<int16_t>(data[2 * i] % 12 - 1 + 256 * (data[2 * i + 1] & 1));
    const auto n = static_cast<int32_t>(syms.size());
    for (int32_t pos = 0; pos < n;) {
        MIRTKnowl::PhoneFeat left{};
        MIRTKnowl::PhoneFeat right{};
        int32_t parts = 0;
        const int32_t before = pos;
        MIRTKnowl::ReadIPASegment(f.ctx, f.props, &f.ids, syms.data(), n, pos, left, right, parts);
        if (pos < before || pos > n || (parts > 0) != (pos > before)) std::abort();
        // No segment starts here, so pos has not moved; step over the symbol by hand or the loop
        // would never end.
        if (parts == 0) ++pos;
    }
    return 0;
}
