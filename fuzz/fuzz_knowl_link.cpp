// Arbitrary bytes read as a lingware file (as fuzz_pil_voice reads one) and
// linked as a package, as the resource manager links a loaded file; then, by
// byte 0, a fixture part (text analysis, signal generation or invariant data)
// is linked into the read package's voices, or the read package is linked as
// a part into a fixture voice that references all three. Every package is
// disposed of, so a leak shows as well.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/ReadPil.h"
#include "lingware/MIRTKnowlLink.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/KbListBuilder.h"
#include "tools/lingwrite/MemName.h"

using namespace mirt;
namespace KD = MIRTKnowlDef;
namespace KL = MIRTKnowlLink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    KL::Init(ctx);
    uint32_t length = static_cast<uint32_t>(size - 1);
    const std::string name = lingwrite::MemName(data + 1, &length, size - 1);
    KD::LwPackageDescr read{};
    KD::LwPackageDescr fixture{};
    {
        lingwrite::KbListBuilder builder(ctx);
        m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
            KD::KbListNode* list = fuzzing::ReadKbList(c, name);
            if (list == nullptr || KL::LinkLingwarePackage(c, list, false, read) != 0) return;
            lingwrite::VoiceListSpec spec;
            spec.corpora = 1;
            const int32_t voiceIndex = mode >> 3 & 3;
            if ((mode & 1) != 0) {
                switch (mode >> 1 & 3) {
                    case 0: builder.TextAnaPackage(spec); break;
                    case 1: builder.SigGenPackage(spec); break;
                    default: builder.InvarPackage(spec); break;
                }
                if (KL::LinkLingwarePackage(c, builder.Take(), false, fixture) != 0) return;
                KL::LinkDependentPackage(c, fixture, read, voiceIndex, "part.pil");
            } else {
                spec.refTextAna = spec.refSigGen = spec.refInvar = true;
                builder.VoicePackage(spec);
                if (KL::LinkLingwarePackage(c, builder.Take(), false, fixture) != 0) return;
                KL::LinkDependentPackage(c, read, fixture, voiceIndex, "part.pil");
            }
        });
        m2_defs::RunExport(ctx, "Dispose", [&](InstanceContext* c) {
            KL::DisposeLwPackage(c, read);
            KL::DisposeLwPackage(c, fixture);
        });
    }
    m2_defs::DisposeInstance(ctx);
    return 0;
}
