// Item text fed to a channel in chunks whose sizes the input chooses: each
// chunk is a length byte and that many bytes. The input may only ever die,
// the scanner's counters stay in range, and nothing is left allocated once
// the input record is freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/MIRTItemIO.h"
#include "tests/support/DynamicReserve.h"
#include "runtime/MIRTMem.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/SymTabBuilder.h"

using namespace mirt;
namespace IO = MIRTItemIO;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void Drop(InstanceContext* ctx, ChannelRecord*, MIRTData::Item* item) {
    Check(static_cast<int32_t>(item->kind) >= 0 && static_cast<int32_t>(item->kind) < MIRTData::kItemKindCount);
    MIRTData::DisposeItem(ctx, item);
}

bool AnyVoice(InstanceContext*, IO::ItemChannel*, std::string_view name) { return name.empty() || name == "anna"; }
void NoSwitch(InstanceContext*, IO::ItemChannel*, std::string_view) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        IO::Init(c);
        IO::SetVoiceHooks(c, {&AnyVoice, &NoSwitch});
        ChannelRecord record;
        IO::ItemChannel chan{};
        chan.channel = &record;
        chan.entryStep = &Drop;
        chan.entryStage = 2;
        chan.graphemes = lingwrite::BuildSymTable(c, {"a", "b", "\xc3\xa9"});
        chan.phones = lingwrite::BuildSymTable(c, {"a", "e", "t"});
        chan.categories = lingwrite::BuildSymTable(c, {"S", "N"});
        chan.features = lingwrite::BuildSymTable(c, {"x", "y"});
        // Counts start once the dynamic kind has room for the whole run.
        testsupport::ReserveDynamic(c);
        const int64_t before = MIRTMem::BytesInUse(c, MIRTMem::MemKind::dynamic);
        IO::InitItemTextInput(c, &chan);
        bool wasOk = true;
        std::size_t pos = 0;
        while (pos < size) {
            const std::size_t len = data[pos++];
            const std::size_t n = len < size - pos ? len : size - pos;
            IO::FeedItemText(c, &chan, std::string_view(reinterpret_cast<const char*>(data + pos), n));
            pos += n;
            const IO::ItemTextInput& in = *chan.textInput;
            Check(wasOk || !in.ok);
            wasOk = in.ok;
            Check(in.depth >= 0 && in.count >= 0 && in.count <= IO::kSymbolBufferLen);
            Check(in.queued >= 0 && in.queued <= IO::kMaxQueuedSymbols);
            Check(in.ok || in.head == nullptr);
            Check(!in.busy && in.fileDepth == 0);
        }
        IO::DisposeItemTextInput(c, &chan);
        Check(MIRTMem::BytesInUse(c, MIRTMem::MemKind::dynamic) == before);
    });
    m2_defs::DisposeInstance(ctx);
    return 0;
}
