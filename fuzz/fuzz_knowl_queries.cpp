// Scores arbitrary bytes as text under a small language-detection model and
// unifies category sequences taken from the same bytes: no crash, no access
// outside the data, and no binding left behind, also after a fatal halt.
// Input: byte 0 splits the rest into text and sequence bytes; each sequence
// is a count byte and that many 16-bit values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lingware/MIRTKnowl.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/KnowlBuilders.h"

using namespace mirt;

namespace {

// The next sequence from the bytes; an exhausted input gives empty ones.
MIRTKnowl::CatSeq NextSeq(const uint8_t*& p, const uint8_t* end) {
    MIRTKnowl::CatSeq s{};
    if (p == end) return s;
    s.count = static_cast<int16_t>(*p++ % (MIRTKnowl::kCatSeqCap + 1));
    for (int16_t k = 0; k < s.count; ++k) {
        uint16_t v = 0;
        for (int32_t b = 0; b < 2 && p != end; ++b) v = static_cast<uint16_t>(v << 8 | *p++);
        // Mostly small variables and constants, so that unifications also succeed.
        s.values[k] = static_cast<int16_t>((v & 0x8000) != 0 ? v : v % 64);
    }
    return s;
}

bool BindingsClear(InstanceContext* ctx) {
    const auto& v = m2_defs::VarBlock<MIRTKnowl::Vars>(ctx, ModuleId::MIRTKnowl);
    for (int32_t i = 0; i < MIRTKnowl::kBindings; ++i) {
        if (v.bindings[i] != i) return false;
    }
    return v.trailCount == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::size_t textLen = std::min<std::size_t>(data[0] * 4u, size - 1);
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    if (ctx == nullptr) return 0;
    MIRTKnowl::Init(ctx);
    const auto* table = lingwrite::BuildNgramTable(
        ctx, {{"a", -1.0F}, {"ab", -2.0F}, {"abc", -3.0F}, {"\xC3\xA4", -1.5F}, {"<", -1.0F}, {"x", 2.0F}});
    const std::string_view text(reinterpret_cast<const char*>(data + 1), textLen);
    MIRTKnowl::LangDetScore(ctx, table, text, 0, static_cast<int32_t>(textLen));
    MIRTKnowl::LangDetScore(ctx, table, text, static_cast<int32_t>(textLen / 3), static_cast<int32_t>(textLen / 2));

    const uint8_t* p = data + 1 + textLen;
    const uint8_t* end = data + size;
    while (p != end) {
        const MIRTKnowl::CatSeq a = NextSeq(p, end);
        const MIRTKnowl::CatSeq b = NextSeq(p, end);
        const MIRTKnowl::CatSeq c = NextSeq(p, end);
        const MIRTKnowl::CatSeq d = NextSeq(p, end);
        const MIRTKnowl::CatSeq ret = NextSeq(p, end);
        m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* x) {
            MIRTKnowl::CatSeq out{};
            bool ok = false;
            MIRTKnowl::UnifyCat(x, nullptr, a, b, ret, out, ok);
            MIRTKnowl::UnifyCat2(x, nullptr, a, b, c, d, ret, out, ok);
            MIRTKnowl::CatMatches(x, 1, a, 1, b);
        });
        if (!BindingsClear(ctx)) std::abort();
    }
    m2_defs::DisposeInstance(ctx);
    return 0;
}
