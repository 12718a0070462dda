// Arbitrary bytes as signal-synthesis lists and command items for the stage
// over the sample corpus: any element kinds in any order (groups left open,
// nested starts, units of any corpus and number, any words), and SPEED, PITCH,
// VOLUME, signal settings, silences and markers with any values, also as if a
// played item file sent them. The stage must stay within its tables and leave
// no group, sample or command behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "acoustic/MIRTSigSynth.h"
#include "engine/MIRTData.h"
#include "fuzz/SigSynthSetup.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FuzzBytes.h"

namespace {

using namespace mirt;
namespace SS = MIRTSigSynth;
using MIRTData::CommandKind;
using MIRTData::SigSynthKind;

using Bytes = testsupport::FuzzBytes;

int32_t UnitId(Bytes& b) {
    switch (b.U8() % 4) {
        case 0: return 900;
        case 1: return 42;
        case 2: return 5;
        default: return b.I32();
    }
}

void AddCommand(Bytes& b, MIRTData::CommandRec*& head, MIRTData::CommandRec*& tail, InstanceContext* ctx) {
    static constexpr CommandKind kKinds[] = {CommandKind::SPEED,       CommandKind::PITCH,    CommandKind::VOLUME,
                                             CommandKind::SIGSPEED,    CommandKind::SIGPITCH, CommandKind::SIGF0JITTER,
                                             CommandKind::SIL,         CommandKind::MARKER,   CommandKind::PLAY};
    MIRTData::AppendNewCommandRec(ctx, MIRTData::MemKind::dynamic, head, tail);
    tail->kind = kKinds[b.U8() % std::size(kKinds)];
    tail->val1 = b.I32();
    tail->val2 = b.I16();
    tail->real1 = static_cast<float>(b.I16()) / 100.0f;
    tail->real2 = static_cast<float>(b.U8()) / 100.0f;
    tail->real3 = static_cast<float>(b.U8()) / 100.0f;
    if (tail->kind == CommandKind::SIL) tail->val1 %= 3000;             // keep silences short
    if (tail->kind == CommandKind::SIGSPEED) tail->val1 = b.I16() % 1000;  // and so their scaling
    if (tail->kind == CommandKind::PLAY && (tail->val1 == -1 || tail->val1 == 10)) tail->val1 = 3;  // no files
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzing::SigSynthSetup* s = new fuzzing::SigSynthSetup;
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = s->ctx;
    Bytes b(data, size);
    SS::SignalRecord& r = *SS::GetSignalRecord(&s->channel);
    r.playDepth = b.U8() % 2;
    const int32_t status = m2_defs::RunExport(ctx, "Run", [&](InstanceContext* c) {
        while (b.More()) {
            MIRTData::Item* item = nullptr;
            MIRTData::NewItem(c, MIRTData::MemKind::dynamic, item);
            if (b.U8() % 4 == 0) {
                item->kind = MIRTData::ItemKind::CMD;
                item->data.commands = nullptr;
                MIRTData::CommandRec* tail = nullptr;
                for (int32_t n = 1 + b.U8() % 4; n > 0; --n) AddCommand(b, item->data.commands, tail, c);
            } else {
                item->kind = MIRTData::ItemKind::SIGSYN;
                item->data.sigSynth = nullptr;
                MIRTData::SigSynthEle* tail = nullptr;
                for (int32_t n = b.U8() % 24; n > 0 && b.More(); --n) {
                    int32_t words[MIRTData::kSigSynthWords + 1] = {};
                    const auto kind = static_cast<SigSynthKind>(b.U8() % 8);
                    if (kind == SigSynthKind::CMD) {
                        MIRTData::CommandRec* head = nullptr;
                        MIRTData::CommandRec* ctail = nullptr;
                        AddCommand(b, head, ctail, c);
                        MIRTData::AddSynCommandsEle(c, item->data.sigSynth, tail, head);
                        MIRTData::DisposeCommandList(c, head);
                        continue;
                    }
                    words[1] = kind == SigSynthKind::SYNUSEL ? UnitId(b) : b.I32();
                    if (kind == SigSynthKind::SYNSTART) words[1] = b.U8() % 3 == 0 ? b.I32() : 16000;
                    if (kind == SigSynthKind::SYNSIL) words[1] %= 3000;
                    for (int32_t w = 2; w <= MIRTData::kSigSynthWords; ++w) words[w] = b.I16();
                    if (kind == SigSynthKind::SYNUSEL) {
                        words[2] = b.U8() % 2 == 0 ? -1 : UnitId(b);
                        words[3] = b.U8() % 2 == 0 ? -1 : UnitId(b);
                    }
                    int32_t given[MIRTData::kSigSynthWords];
                    for (int32_t w = 0; w < MIRTData::kSigSynthWords; ++w) given[w] = words[w + 1];
                    MIRTData::AddSynEle(c, MIRTData::MemKind::dynamic, kind, given, item->data.sigSynth, tail);
                }
            }
            MIRTData::ForwardItems(c, &s->channel, item, &SS::SigSynthStep, SS::kStage);
        }
    });
    // Nothing may stay behind: every group is flushed at the end of its list.
    if (r.inGroup || r.join.pendingHead != nullptr || r.join.ola.outputBlock->count != 0) {
        std::fprintf(stderr, "signal left behind after status %d\n", status);
        std::abort();
    }
    r.playDepth = 0;
    s->ResetFactors();
    return 0;
}
