// Fixed slot numbers of every module of the engine. Module k owns the context
// slots 2k (variable block) and 2k + 1 (second, shared block); slot 0 and 1
// belong to the runtime core itself.
#pragma once

#include <cstdint>

namespace mirt {

enum class ModuleId : int32_t {
    m2_defs = 0,
    // runtime and platform library
    ModErr,
    MIRTErr,
    ModPAL,
    ModPALExt,
    ModPALAudio,
    ModInOut,
    ModConv,
    ModCommArgs,
    ModStorage,
    ModStrings,
    ModUnicode,
    ModFiles,
    ModArrProc,
    MIRTOS,
    MIRTMem,
    MIRTDynArrDef,
    MIRTDynArr,
    MIRTMath,
    SDConv,
    SDInOut,
    // lingware files and knowledge bases
    MIRTVersion,
    MIRTBinFiles,
    MIRTMemImage,
    MIRTPIL,
    MIRTKnowlDef,
    MIRTKnowl,
    MIRTKnowlLink,
    MIRTSymTabDef,
    MIRTSymTab,
    MIRTLex,
    MIRTPhonConv,
    MIRTSysConf,
    // configuration, rule compiler and resources
    MIRTResources,
    MIRTUserKnowl,
    // engine core and interface
    MIRTData,
    MIRTApplic,
    MIRTHooks,
    MIRTGrid,
    MIRTGridData,
    MIRTItemIO,
    MIRTBinItemIO,
    mirtttsapi,
    mirtapi,
    // linguistic processing
    MIRTSimpleToken,
    MIRTPreproc,
    MIRTToken,
    MIRTWordAna,
    MIRTSentAna,
    MIRTMoPhon,
    MIRTAccPhr,
    MIRTSentPhono,
    MIRTPhoToPho,
    MIRTTrans,
    // acoustic back end
    MIRTTmplProso,
    MIRTUSel,
    MIRTUSelAux,
    MIRTCorp,
    MIRTDecomprSig,
    MIRTPELUDec,
    MIRTSigSynth,
    MIRTPostproc,
    MIRTSigOutput,
    MIRTFastLib,
    Count
};

// Number of address slots of an instance context.
inline constexpr int32_t kContextSlots = 328;

static_assert(2 * static_cast<int32_t>(ModuleId::Count) <= kContextSlots,
              "every module needs two context slots");

}  // namespace mirt
