// The stage registry and the corpus seam of the engine: procedures that the
// stage modules of the higher folders install when they initialise, so that
// the engine runs them without including their headers. Also the one
// replaceable procedure through which unit selection may obtain another
// parameter record for a voice; only its default, which has nothing, is
// installed by the engine.
//
// Per instance; installed and read from the instance's thread only. The
// registry keeps the procedure addresses only; whatever a create procedure
// makes belongs to the channel that holds it until its dispose procedure.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlDefCorpus.h"
#include "lingware/MIRTKnowlDefVoice.h"
#include "lingware/MIRTSymTabDef.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTHooks {

// Stage ids 2 to 14 are the stages in chain order.
inline constexpr StageId kFirstStage = 2;
inline constexpr StageId kLastStage = 14;

// Makes a stage's per-channel state (state starts as nullptr).
using StageCreateProc = void (*)(InstanceContext* ctx, ChannelRecord* channel, void*& state);
// Frees what the create procedure made; state := nullptr.
using StageDisposeProc = void (*)(InstanceContext* ctx, ChannelRecord* channel, void*& state);

struct StageProcs {
    StageCreateProc create = nullptr;
    StageDisposeProc dispose = nullptr;
    MIRTData::StepProc step = nullptr;  // nullptr: the stage passes its items on unchanged
};

// The corpus calls a voice instance needs; installed by the corpus module.
struct CorpusCalls {
    // corpus := a closed corpus record for slot nr of the voice.
    void (*newCorpus)(InstanceContext* ctx, int32_t nr, const MIRTKnowlDef::CorpusDescr* descr,
                      std::string_view fileName, const MIRTKnowlDef::CorpDecompr& signature,
                      std::string_view pathList, const MIRTSymTabDef::SymTable* phoneSymbols,
                      void*& corpus) = nullptr;
    // ok := the corpus opened (trace: print what was opened).
    void (*openCorpus)(InstanceContext* ctx, void* corpus, bool trace, bool& ok) = nullptr;
    void (*closeCorpus)(InstanceContext* ctx, void* corpus) = nullptr;
    // Frees the record; corpus := nullptr.
    void (*disposeCorpus)(InstanceContext* ctx, void*& corpus) = nullptr;
};

// Offers unit selection a parameter record for the voice whose second lingware path
// (capacity pathCap) is given: ok := TRUE when params was filled.
using USelParamsProc = void (*)(InstanceContext* ctx, char* path, int32_t pathCap,
                                MIRTKnowlDef::USelParams& params, bool& ok);

// Registers "MIRTHooks" with an empty registry, no corpus calls and the default
// unit-selection procedure.
void Init(InstanceContext* ctx);

// Installs the procedures of stage id (1, the final step, to 14); -9999 for any other id.
void RegisterStage(InstanceContext* ctx, StageId id, const StageProcs& procs);
// The procedures registered for id; all nullptr when none (or id out of range).
StageProcs GetStage(InstanceContext* ctx, StageId id);
// The step that runs stage id: the registered one, else one that forwards the items to the next stage.
MIRTData::StepProc StageStep(InstanceContext* ctx, StageId id);
// The step of a stage with nothing registered: forwards the items unchanged to the
// following stage (after 14 the final step 1); the final step frees them.
void PassOn(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);

// Installs the corpus calls of this instance.
void SetCorpusCalls(InstanceContext* ctx, const CorpusCalls& calls);
// The corpus calls; newCorpus is nullptr while no corpus module is installed.
const CorpusCalls& GetCorpusCalls(InstanceContext* ctx);

// proc := the installed unit-selection procedure; TRUE only when it is not the default.
bool GetHook(InstanceContext* ctx, USelParamsProc& proc);
// The default procedure: ok := FALSE, nothing else changes.
void DefaultUSelParams(InstanceContext* ctx, char* path, int32_t pathCap, MIRTKnowlDef::USelParams& params,
                       bool& ok);
// Installs proc (nullptr: the default again). C++ only: the exports offer no way to do it.
void InstallUSelHook(InstanceContext* ctx, USelParamsProc proc);

}  // namespace mirt::MIRTHooks
