// Arbitrary bytes as a compressed lexicon: lookups, stepping, entry iteration
// and word rebuilding must stop safely on anything, reading nothing outside
// the array. Byte 0 selects parent distances (bit 0) and external strings
// (bit 1); byte 1 is the length of a probe text that follows; the rest is the array.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lingware/MIRTLex.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace {

using namespace mirt;
namespace LX = MIRTLex;

void ReadEntries(InstanceContext* ctx, LX::LexEntryPos e) {
    for (int32_t n = 0; e.lexicon != nullptr && n < 1000; ++n) {
        int32_t i1 = 0;
        int32_t i2 = 0;
        char text[64];
        LX::GetEntryInts(ctx, e, i1, i2);
        LX::GetEntryPhonString(ctx, e, nullptr, text, sizeof text);
        LX::GetEntryWord(ctx, e, text, sizeof text);
        LX::NextEntry(ctx, e);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const size_t probeLen = std::min<size_t>(data[1], size - 2);
    const std::string probe(reinterpret_cast<const char*>(data + 2), probeLen);
    const size_t arrayLen = size - 2 - probeLen;
    // An exact-size heap copy, so that any read beyond the array is caught.
    auto* bytes = static_cast<uint8_t*>(std::malloc(arrayLen > 0 ? arrayLen : 1));
    if (arrayLen > 0) std::memcpy(bytes, data + 2 + probeLen, arrayLen);

    platform::ConsoleCapture console;
    // Queries allocate nothing in the instance, so one instance serves every run.
    static InstanceContext* const ctx = [] {
        InstanceContext* c = m2_defs::NewInstance();
        LX::Init(c);
        return c;
    }();
    LX::Lexicon lex{};
    lex.compressed = true;
    lex.hasParents = (mode & 1) != 0;
    lex.extBase = (mode & 2) != 0 ? 0 : -1;
    lex.nodeCount = static_cast<int32_t>(arrayLen);
    lex.bytes = arrayLen > 0 ? bytes : nullptr;

    bool has = false;
    LX::LexEntryPos e{};
    for (const std::string& w : {probe, std::string("a"), std::string()}) {
        LX::LookupWord(ctx, &lex, w, has, e);
        if (has) ReadEntries(ctx, e);
    }
    // Step through the probe as a scanner would, from every start.
    for (size_t start = 0; start < probe.size(); ++start) {
        LX::LexPos pos{};
        LX::InitLexPos(ctx, &lex, pos);
        bool found = false;
        for (size_t i = start; i < probe.size(); ++i) {
            LX::AdvanceLexPos(ctx, probe[i], pos, found, has, e);
            if (!found) break;
            if (has) ReadEntries(ctx, e);
        }
    }
    std::free(bytes);
    return 0;
}
