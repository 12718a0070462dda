// Diphone group files: byte 0 even takes the rest as the file's bytes; odd
// builds a well-formed file of up to three diphones whose frame counts, mid
// frames, mark spacing, predictors and residual come from the rest, and makes
// a corpus of what reads.
#include <cstddef>
#include <cstdint>

#include "tests/support/FuzzBytes.h"
#include "tools/voicebuild/corpus/DiphoneCorpus.h"
#include "tools/voicebuild/corpus/KalGroup.h"
#include "tools/voicebuild/corpus/tests/GroupFileWriter.h"

using namespace mirt;

namespace {

std::string Structured(testsupport::FuzzBytes& in) {
    static const char* const kNames[] = {"pau-aa", "aa-t", "k_-_r", "s-zz", "x"};
    std::vector<voicebuild::test::SynthDiphone> ds;
    const int32_t count = 1 + in.U8() % 3;
    for (int32_t i = 0; i < count; ++i) {
        voicebuild::test::SynthDiphone d;
        d.name = kNames[in.U8() % 5];
        const int32_t n = 3 + in.U8() % 10;
        d.mid = in.U8() % n;
        const int32_t period = 1 + in.U8() * 2;
        d.frames = voicebuild::test::Frames(n, period, period);
        for (auto& f : d.frames) {
            for (float& c : f.coeffs) c = static_cast<float>(in.I16()) / 8192.0f;
        }
        d.mulaw.resize(static_cast<std::size_t>((n + 1) * period));
        for (uint8_t& b : d.mulaw) b = in.U8();
        ds.push_back(d);
    }
    return voicebuild::test::WriteGroup(ds).bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    testsupport::FuzzBytes in(data + 1, size - 1);
    const std::string bytes =
        data[0] % 2 == 0 ? std::string(reinterpret_cast<const char*>(data + 1), size - 1) : Structured(in);
    voicebuild::GroupFile g;
    std::string error;
    if (!voicebuild::ReadGroupFile(bytes, g, error)) return 0;
    voicebuild::CorpusBuild build;
    voicebuild::BuildDiphoneCorpus(g, voicebuild::DefaultKalSymbols(), "f.sig", build, error);
    return 0;
}
