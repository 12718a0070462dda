// Arbitrary typed values as the data of a binary item file: the first byte
// chooses LZW or no compression, the rest is the data the reader sees. Items
// are read until the reader stops; each must keep within the list limits, and
// everything read must be freed again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/MIRTBinItemIO.h"
#include "engine/MIRTData.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace {

using namespace mirt;
namespace BF = MIRTBinFiles;

bool AnyVoice(InstanceContext*, MIRTItemIO::ItemChannel*, std::string_view name) { return name != "none"; }

// Traps when an item holds more records than the reader allows.
void CheckLimits(const MIRTData::Item* item) {
    int64_t commands = 0;
    int64_t elements = 0;
    auto count = [&commands](const MIRTData::CommandRec* c) {
        for (; c != nullptr; c = c->next) ++commands;
    };
    if (item->kind == MIRTData::ItemKind::CMD) count(item->data.commands);
    if (item->kind == MIRTData::ItemKind::SIGSYN) {
        for (const MIRTData::SigSynthEle* e = item->data.sigSynth; e != nullptr; e = e->next) {
            ++elements;
            count(e->commands);
        }
    }
    if (commands > MIRTBinItemIO::kMaxCommandsPerItem || elements > MIRTBinItemIO::kMaxElementsPerItem) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InstanceContext* ctx = [] {
        InstanceContext* c = m2_defs::NewInstance();
        m2_defs::RunExport(c, "Init", [](InstanceContext* i) {
            MIRTBinItemIO::Init(i);
            MIRTItemIO::SetVoiceHooks(i, {&AnyVoice, nullptr});
        });
        return c;
    }();
    static MIRTItemIO::ItemChannel chan = [] {
        MIRTItemIO::ItemChannel ch{};
        m2_defs::RunExport(ctx, "Init", [&ch](InstanceContext* c) {
            ch.phones = lingwrite::BuildSymTable(c, {"a", "e", "@", "t"});
        });
        return ch;
    }();
    static const std::string path = [] {
        std::string p = "/tmp/mirt-fuzz-binitems-" + std::to_string(getpid()) + ".isu";
        std::atexit([] { std::remove(("/tmp/mirt-fuzz-binitems-" + std::to_string(getpid()) + ".isu").c_str()); });
        return p;
    }();
    if (size == 0) return 0;
    platform::ConsoleCapture quiet;
    const BF::BinCompression compression = (data[0] & 1u) != 0 ? BF::kLzwCompression : BF::kNoCompression;
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        BF::HeaderTable fields;
        BF::ClearHeaderFields(c, fields);
        BF::FixHeaderDate(c, 26, 12, 2026);
        BF::SetDefaultHeaderFields(c, "ITEM", fields, BF::kCheckEqual);
        BF::BinFile* f = nullptr;
        int32_t start = 0;
        BF::CreateBinFile(c, f, path, fields, compression, start);
        if (f == nullptr) return;
        int32_t n = static_cast<int32_t>(size - 1);
        if (n > 0) BF::WriteBytes(c, f, data + 1, n);
        BF::Close(c, f);
    });
    auto readAll = [&](InstanceContext* c) {
        BF::HeaderTable fields;
        BF::ClearHeaderFields(c, fields);
        BF::BinFile* f = nullptr;
        int32_t start = 0;
        BF::OpenBinFile(c, f, 0, "", path, fields, start);
        if (f == nullptr) return;
        for (bool ok = true; ok;) {
            MIRTData::Item* item = nullptr;
            MIRTBinItemIO::ReadBinItem(c, f, &chan, item, ok);
            if (item == nullptr) continue;
            CheckLimits(item);
            MIRTData::DisposeItem(c, item);
        }
        BF::Close(c, f);
    };
    // The memory manager keeps a little bookkeeping for each size it meets
    // first: the second reading of the same file must leave the count unchanged.
    m2_defs::RunExport(ctx, "Fuzz", readAll);
    const int64_t before = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
    m2_defs::RunExport(ctx, "Fuzz", readAll);
    if (MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic) != before) __builtin_trap();
    return 0;
}
