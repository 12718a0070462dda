// Arbitrary bytes through the simple tokeniser of a voice with the fixture
// grapheme tables, markup interpreted: any UTF-8 (valid or not), any tags and
// attribute values, voice switches between two voices and played files along
// the voice's data path. A byte 0xFF followed by an operation byte injects a
// FINISH (0), a RESETMARKUP (1), a MARKUPMODE with the next byte's value (2) or
// a command item (3). After the input a FINISH must leave no token and no open
// tag behind, a RESETMARKUP no open markup, and closing the channel no memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "engine/MIRTApplic.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTHooks.h"
#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTSysConf.h"
#include "linguistic/MIRTSimpleToken.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/ExportBuilder.h"
#include "tests/support/FuzzBytes.h"
#include "tests/support/ItemBuilders.h"
#include "tests/support/TempDir.h"

namespace {

using namespace mirt;
using MIRTData::Item;
using MIRTData::ItemKind;
namespace ST = MIRTSimpleToken;

struct Setup {
    InstanceContext* ctx = m2_defs::NewInstance();
    int32_t memoryToken = 0;
    testsupport::TempDir dir;
    std::unique_ptr<lingwrite::ExportBuilder> builder;

    Setup() {
        m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) {
            MIRTApplic::Init(c);
            ST::Init(c);
        });
        MIRTSysConf::SysConf sysConf{};
        MIRTSysConf::DefaultSysConf(ctx, sysConf);
        MIRTMem::StartupMemory(ctx, memoryToken);
        std::ofstream(dir.File("x.wav")) << "x";
        std::ofstream(dir.File("y.it1")) << "x";
        builder = std::make_unique<lingwrite::ExportBuilder>(ctx);
        lingwrite::BareVoiceSpec spec;
        spec.name = "anna";
        spec.dataPath = dir.Entry() + "\n";
        builder->AddVoice(spec);
        spec.name = "v2";
        builder->AddVoice(spec);
        MIRTHooks::StageProcs sink;
        sink.step = &testsupport::DropItems;
        MIRTHooks::RegisterStage(ctx, 3, sink);
        int32_t status = 0;
        m2_defs::RunExport(ctx, "Start", [&](InstanceContext* c) {
            status = MIRTApplic::StartupEngine(c, builder->Export(), sysConf);
        });
        if (status != 0) std::abort();
    }
};

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_simpletoken: %s\n", what);
    std::abort();
}

Item* NewItemOf(InstanceContext* ctx, ItemKind kind) {
    Item* item = nullptr;
    MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
    item->kind = kind;
    return item;
}

Item* CommandItem(InstanceContext* ctx, MIRTData::CommandKind kind, int32_t val1) {
    Item* item = NewItemOf(ctx, ItemKind::CMD);
    MIRTData::NewCommandRec(ctx, MIRTMem::MemKind::dynamic, item->data.commands);
    item->data.commands->kind = kind;
    item->data.commands->val1 = val1;
    return item;
}

void Push(InstanceContext* ctx, ChannelRecord* ch, Item* item) {
    const int32_t in = MIRTApplic::SlotIndex(MIRTApplic::StageSlot::Input);
    MIRTData::ForwardItems(ctx, ch, item, ch->stageTable[in], ch->stageIds[in]);
}

// One channel's life on the input.
void RunOnce(InstanceContext* c, const uint8_t* data, size_t size) {
    ChannelRecord* ch = nullptr;
    Check(MIRTApplic::NewChannel(c, ch) == 0, "no channel");
    testsupport::FuzzBytes in(data, size);
    while (in.More()) {
        const uint8_t b = in.U8();
        if (b != 0xFF) {
            Item* item = NewItemOf(c, ItemKind::CHAR);
            item->data.ch = b;
            Push(c, ch, item);
            continue;
        }
        switch (in.U8() % 4) {
            case 0: Push(c, ch, NewItemOf(c, ItemKind::FINISH)); break;
            case 1: Push(c, ch, NewItemOf(c, ItemKind::RESETMARKUP)); break;
            case 2: Push(c, ch, CommandItem(c, MIRTData::CommandKind::MARKUPMODE, in.U8() % 3)); break;
            default: Push(c, ch, CommandItem(c, MIRTData::CommandKind::COMMENT, 0)); break;
        }
    }
    Push(c, ch, NewItemOf(c, ItemKind::FINISH));
    const auto* r = static_cast<const ST::SimpleTokenChannel*>(ch->stageRecords[ST::kStage]);
    Check(r->tagState == ST::TagScanState::NoTag && r->tokenLen == 0, "FINISH left a tag or token");
    Push(c, ch, NewItemOf(c, ItemKind::RESETMARKUP));
    Check(r->ignoreDepth == 0, "RESETMARKUP left ignored text");
    for (int32_t count : r->openCounts) Check(count == 0, "RESETMARKUP left an open tag");
    MIRTApplic::CloseChannel(c, ch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::ConsoleCapture quiet;
    static Setup s;
    m2_defs::RunExport(s.ctx, "Fuzz", [&](InstanceContext* c) {
        // The first run may grow the heap; a second run of the same input leaves exactly as much in use.
        RunOnce(c, data, size);
        const int64_t inUse = MIRTMem::BytesInUse(c, MIRTMem::MemKind::dynamic);
        RunOnce(c, data, size);
        Check(MIRTMem::BytesInUse(c, MIRTMem::MemKind::dynamic) == inUse, "memory left behind");
    });
    m2_defs::ClearWarnings(s.ctx);
    return 0;
}
