// Files played inside signal synthesis: byte 0 chooses an item file (odd) or
// a sound file (even; bits 1 and 2 pick ".wav", ".au" or raw samples), the
// rest is the file, written into the channel's data directory and played by a
// PLAY command through the stage over the sample corpus. An item file may
// play itself (to the nesting limit) and the WAV file beside it; afterwards
// no group, sample or setting of the file may be left behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "acoustic/MIRTSigSynth.h"
#include "engine/MIRTData.h"
#include "fuzz/SigSynthSetup.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

using namespace mirt;
namespace SS = MIRTSigSynth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzing::SigSynthSetup* s = new fuzzing::SigSynthSetup;
    if (size < 1) return 0;
    static const char* const kNames[] = {"play.wav", "play.au", "play.raw", "play.wav", "play.isu"};
    const char* name = (data[0] & 1) != 0 ? kNames[4] : kNames[data[0] >> 1 & 3];
    for (const char* other : kNames) std::remove(s->dir.File(other).c_str());
    std::ofstream(s->dir.File(name), std::ios::binary).write(reinterpret_cast<const char*>(data + 1),
                                                             static_cast<std::streamsize>(size - 1));
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = s->ctx;
    SS::SignalRecord& r = *SS::GetSignalRecord(&s->channel);
    const int32_t status = m2_defs::RunExport(ctx, "Run", [&](InstanceContext* c) {
        MIRTData::Item* item = nullptr;
        MIRTData::NewItem(c, MIRTData::MemKind::dynamic, item);
        item->kind = MIRTData::ItemKind::CMD;
        MIRTData::NewCommandRec(c, MIRTData::MemKind::dynamic, item->data.commands);
        MIRTData::CommandRec* play = item->data.commands;
        play->kind = MIRTData::CommandKind::PLAY;
        play->val1 = (data[0] & 1) != 0 ? 10 : -1;
        std::strncpy(play->str, name, MIRTData::kCmdStrLen - 1);
        MIRTData::ForwardItems(c, &s->channel, item, &SS::SigSynthStep, SS::kStage);
    });
    // A played file leaves nothing behind: no group, no pending signal, no depth and, when
    // it played to its end, its factors and settings undone.
    const bool undone = r.speedPercent == 100 && r.pitchPercent == 100 && r.volumePercent == 100 &&
                        s->channel.sigSpeed == 100 && s->channel.pitchMult == 100 && s->channel.pitchAdd == 0;
    if (r.inGroup || r.join.pendingHead != nullptr || r.join.ola.outputBlock->count != 0 || r.playDepth != 0 ||
        r.itemDepth != 0 || (status == 0 && !undone)) {
        std::fprintf(stderr, "play left state behind after status %d\n", static_cast<int>(status));
        std::abort();
    }
    // A fatal error leaves the channel to its reset.
    s->ResetFactors();
    return 0;
}
