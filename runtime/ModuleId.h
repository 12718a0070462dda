// Fixed slot numbers of every module of the engine and the names the modules
// register under. Module k owns the context slots 2k (variable block) and
// 2k + 1 (second, shared block); slot 0 and 1 belong to the runtime core itself.
// Constants only: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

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
    // synthesis input of the engine core
    MIRTSynthInput,
    Count
};

// Number of address slots of an instance context.
inline constexpr int32_t kContextSlots = 328;

static_assert(2 * static_cast<int32_t>(ModuleId::Count) <= kContextSlots,
              "every module needs two context slots");

// One row per module: its id and the name it registers under. Registration
// takes the name from here, and the typed accessors name the module from here
// when it is missing.
struct ModuleEntry {
    ModuleId id;
    std::string_view name;
};

inline constexpr ModuleEntry kModules[] = {
    {ModuleId::m2_defs, "m2__defs"},
    {ModuleId::ModErr, "ModErr"},
    {ModuleId::MIRTErr, "MIRTErr"},
    {ModuleId::ModPAL, "ModPAL"},
    {ModuleId::ModPALExt, "ModPALExt"},
    {ModuleId::ModPALAudio, "ModPALAudio"},
    {ModuleId::ModInOut, "ModInOut"},
    {ModuleId::ModConv, "ModConv"},
    {ModuleId::ModCommArgs, "ModCommArgs"},
    {ModuleId::ModStorage, "ModStorage"},
    {ModuleId::ModStrings, "ModStrings"},
    {ModuleId::ModUnicode, "ModUnicode"},
    {ModuleId::ModFiles, "ModFiles"},
    {ModuleId::ModArrProc, "ModArrProc"},
    {ModuleId::MIRTOS, "MIRTOS"},
    {ModuleId::MIRTMem, "MIRTMem"},
    {ModuleId::MIRTDynArrDef, "MIRTDynArrDef"},
    {ModuleId::MIRTDynArr, "MIRTDynArr"},
    {ModuleId::MIRTMath, "MIRTMath"},
    {ModuleId::SDConv, "SDConv"},
    {ModuleId::SDInOut, "SDInOut"},
    {ModuleId::MIRTVersion, "MIRTVersion"},
    {ModuleId::MIRTBinFiles, "MIRTBinFiles"},
    {ModuleId::MIRTMemImage, "MIRTMemImage"},
    {ModuleId::MIRTPIL, "MIRTPIL"},
    {ModuleId::MIRTKnowlDef, "MIRTKnowlDef"},
    {ModuleId::MIRTKnowl, "MIRTKnowl"},
    {ModuleId::MIRTKnowlLink, "MIRTKnowlLink"},
    {ModuleId::MIRTSymTabDef, "MIRTSymTabDef"},
    {ModuleId::MIRTSymTab, "MIRTSymTab"},
    {ModuleId::MIRTLex, "MIRTLex"},
    {ModuleId::MIRTPhonConv, "MIRTPhonConv"},
    {ModuleId::MIRTSysConf, "MIRTSysConf"},
    {ModuleId::MIRTResources, "MIRTResources"},
    {ModuleId::MIRTUserKnowl, "MIRTUserKnowl"},
    {ModuleId::MIRTData, "MIRTData"},
    {ModuleId::MIRTApplic, "MIRTApplic"},
    {ModuleId::MIRTHooks, "MIRTHooks"},
    {ModuleId::MIRTGrid, "MIRTGrid"},
    {ModuleId::MIRTGridData, "MIRTGridData"},
    {ModuleId::MIRTItemIO, "MIRTItemIO"},
    {ModuleId::MIRTBinItemIO, "MIRTBinItemIO"},
    {ModuleId::mirtttsapi, "mirtttsapi"},
    {ModuleId::mirtapi, "mirtapi"},
    {ModuleId::MIRTSimpleToken, "MIRTSimpleToken"},
    {ModuleId::MIRTPreproc, "MIRTPreproc"},
    {ModuleId::MIRTToken, "MIRTToken"},
    {ModuleId::MIRTWordAna, "MIRTWordAna"},
    {ModuleId::MIRTSentAna, "MIRTSentAna"},
    {ModuleId::MIRTMoPhon, "MIRTMoPhon"},
    {ModuleId::MIRTAccPhr, "MIRTAccPhr"},
    {ModuleId::MIRTSentPhono, "MIRTSentPhono"},
    {ModuleId::MIRTPhoToPho, "MIRTPhoToPho"},
    {ModuleId::MIRTTrans, "MIRTTrans"},
    {ModuleId::MIRTTmplProso, "MIRTTmplProso"},
    {ModuleId::MIRTUSel, "MIRTUSel"},
    {ModuleId::MIRTUSelAux, "MIRTUSelAux"},
    {ModuleId::MIRTCorp, "MIRTCorp"},
    {ModuleId::MIRTDecomprSig, "MIRTDecomprSig"},
    {ModuleId::MIRTPELUDec, "MIRTPELUDec"},
    {ModuleId::MIRTSigSynth, "MIRTSigSynth"},
    {ModuleId::MIRTPostproc, "MIRTPostproc"},
    {ModuleId::MIRTSigOutput, "MIRTSigOutput"},
    {ModuleId::MIRTFastLib, "MIRTFastLib"},
    {ModuleId::MIRTSynthInput, "MIRTSynthInput"},
};

static_assert(std::size(kModules) == static_cast<std::size_t>(ModuleId::Count), "a row for every module");
static_assert(
    [] {
        for (std::size_t i = 0; i < std::size(kModules); ++i) {
            if (static_cast<std::size_t>(kModules[i].id) != i || kModules[i].name.empty()) return false;
            for (std::size_t j = 0; j < i; ++j) {
                if (kModules[j].name == kModules[i].name) return false;
            }
        }
        return true;
    }(),
    "rows in id order, with distinct names");

// The name the module registers under.
constexpr std::string_view ModuleName(ModuleId id) { return kModules[static_cast<std::size_t>(id)].name; }

}  // namespace mirt
