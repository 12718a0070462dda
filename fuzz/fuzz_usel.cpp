// Item text fed to stage 11 of the unit-selection fixture voice, in chunks whose
// sizes the input chooses (each chunk a length byte and that many bytes): phone
// lists with any boundaries and commands (prompts with context strings, levels,
// symbolic silences, signal commands), explicit units, silences and command items.
// The first byte sets the trace level and, when its value divided by 3 is odd, has
// parameter words of any size and tone costs of the voice's first record follow.
// Every item the stage emits must be of a known kind, and once they and the input
// are freed nothing the stage made is left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "acoustic/MIRTUSel.h"
#include "engine/MIRTItemIO.h"
#include "fuzz/USelParamBytes.h"
#include "runtime/MIRTMem.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FixtureUSel.h"

using namespace mirt;
namespace IO = MIRTItemIO;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool AnyVoice(InstanceContext*, IO::ItemChannel*, std::string_view) { return true; }
void NoSwitch(InstanceContext*, IO::ItemChannel*, std::string_view) {}

void DisposeOut(InstanceContext* ctx, testsupport::USelChannel& ch) {
    for (MIRTData::Item*& item : ch.out) {
        Check(static_cast<int32_t>(item->kind) >= 0 && static_cast<int32_t>(item->kind) < MIRTData::kItemKindCount);
        MIRTData::DisposeItem(ctx, item);
    }
    ch.out.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTUSel::Init(c); });
    {
        testsupport::USelVoice voice(ctx);
        testsupport::USelChannel ch(ctx, &voice.voice);
        fuzzing::ByteReader r{data, size, 1};
        if (data[0] / 3 % 2 == 1) fuzzing::ReadUSelParams(r, voice.params[0]);
        m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
            MIRTData::Switches(c).traceLevel = static_cast<int16_t>(data[0] % 3);
            IO::SetVoiceHooks(c, {&AnyVoice, &NoSwitch});
            ch.items.entryStep = &MIRTUSel::USelStep;
            ch.items.entryStage = MIRTUSel::kStage;
            IO::InitItemTextInput(c, &ch.items);
            IO::DisposeItemTextInput(c, &ch.items);
            const int64_t before = MIRTMem::BytesInUse(c, MIRTMem::MemKind::dynamic);
            IO::InitItemTextInput(c, &ch.items);
            std::size_t pos = r.pos;
            while (pos < size) {
                const std::size_t len = data[pos++];
                const std::size_t n = len < size - pos ? len : size - pos;
                IO::FeedItemText(c, &ch.items, std::string_view(reinterpret_cast<const char*>(data + pos), n));
                pos += n;
                DisposeOut(c, ch);
            }
            IO::DisposeItemTextInput(c, &ch.items);
            DisposeOut(c, ch);
            Check(MIRTMem::BytesInUse(c, MIRTMem::MemKind::dynamic) == before);
        });
    }
    m2_defs::DisposeInstance(ctx);
    return 0;
}
