/*
 * Builds and tears down the engine of an instance around one shared EngineRecord, reached through
 * Engine. Init has to run first, as it registers that record and installs the reader's voice
 * hooks. StartupEngine then turns the export into two linked lists, voices and detection modules,
 * and sets started as its last step. DoShutdownEngine undoes this in reverse, both for
 * ShutdownEngine and for a start-up that fails halfway, so it has to cope with a partly filled
 * record. The status returned by the procedures is the instance's error code, not a result of
 * their own.
 */
#include "engine/MIRTApplic.h"
#include "engine/MIRTApplicVars.h"

#include <algorithm>

#include "engine/MIRTApplicTranscr.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataVars.h"
#include "engine/MIRTGrid.h"
#include "engine/MIRTGridData.h"
#include "engine/MIRTSynthChannel.h"
#include "engine/MIRTHooks.h"
#include "engine/MIRTItemIO.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTab.h"
#include "resources/MIRTResources.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/SDConv.h"
#include "runtime/SDInOut.h"

namespace mirt::MIRTApplic {

namespace {

using MIRTData::FreeRec;
using MIRTData::NewRec;
using MIRTData::VoiceInstance;

// Each head moves on before its node is released, because next cannot be read afterwards. Both
// heads end up null, which DoShutdownEngine and a later search of the lists rely on; empty or
// partly built lists are fine.
void DisposeLists(InstanceContext* ctx, EngineRecord& e) {
    while (e.voices != nullptr) {
        VoiceInstance* v = e.voices;
        e.voices = v->next;
        MIRTData::DisposeVoiceInstance(ctx, v);
    }
    while (e.langDet != nullptr) {
        MIRTData::LangDetNode* n = e.langDet;
        e.langDet = n->next;
        FreeRec(ctx, n);
    }
}

// Appends through a pointer to the last link, so the lists keep the order of the export: entries
// A, null, B give A -> B. The order matters because FindVoice falls back to the first voice. Both
// heads must be null on entry, since the first append overwrites them.
void MakeLists(InstanceContext* ctx, EngineRecord& e, const ResourceExport& x) {
    VoiceInstance** voiceTail = &e.voices;
    // The clamp keeps a negative or oversized count from running past the fixed array of the
    // export.
    const int32_t voiceCount = std::clamp(x.voiceCount, 0, MIRTResources::kMaxExportVoices);
    for (int32_t i = 0; i < voiceCount; ++i) {
        if (x.voices[i] == nullptr) continue;
        VoiceInstance* v = nullptr;
        MIRTData::NewVoiceInstance(ctx, x.voices[i], v);
        if (v == nullptr) continue;
        *voiceTail = v;
        // Nothing here ends the list, so a new instance must come with a null next.
        voiceTail = &v->next;
    }
    MIRTData::LangDetNode** detTail = &e.langDet;
    const int32_t detCount = std::clamp(x.langDetCount, 0, MIRTResources::kMaxLangDetMaps);
    for (int32_t i = 0; i < detCount; ++i) {
        if (x.langDetMaps[i] == nullptr) continue;
        MIRTData::LangDetNode* n = NewRec<MIRTData::LangDetNode>(ctx, MIRTMem::MemKind::dynamic);
        n->module = x.langDetMaps[i];
        *detTail = n;
        detTail = &n->next;
    }
}

// Looks at the counts only. Entries may still be null or fail to load, so StartupEngine tests the
// finished lists again.
bool Exports(const ResourceExport* x) { return x != nullptr && (x->voiceCount > 0 || x->langDetCount > 0); }

// The reader's voice services: the channel's own voice list.
bool HookFindVoice(InstanceContext* ctx, MIRTItemIO::ItemChannel* ic, std::string_view name) {
    if (ic == nullptr || ic->channel == nullptr) return false;
    VoiceInstance* v = nullptr;
    MIRTData::FindVoiceInstance(ctx, ic->channel->voices, name, v);
    return v != nullptr;
}

void HookSetVoice(InstanceContext* ctx, MIRTItemIO::ItemChannel* ic, std::string_view name) {
    if (ic == nullptr || ic->channel == nullptr) return;
    MIRTData::SetVoice(ctx, ic->channel, name, false);
    // The item channel keeps its own voice pointer, which has to follow whatever SetVoice left in
    // the channel.
    ic->voice = ic->channel->voice;
}

}  // namespace

EngineRecord& Engine(InstanceContext* ctx) { return m2_defs::VarBlock<EngineRecord>(ctx, ModuleId::MIRTApplic); }

void Init(InstanceContext* ctx) {
    // When registration is refused nothing below runs, so the hooks and the phone table are not
    // set up a second time.
    if (!m2_defs::RegisterTyped<EngineRecord>(ctx, ModuleId::MIRTApplic)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTData::Init(ctx);
    MIRTHooks::Init(ctx);
    MIRTMath::Init(ctx);
    SDInOut::Init(ctx);
    SDConv::Init(ctx);
    MIRTSysConf::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTItemIO::Init(ctx);
    MIRTResources::Init(ctx);
    MIRTLex::Init(ctx);
    MIRTGrid::Init(ctx);
    MIRTGridData::Init(ctx);
    // The hooks come after MIRTItemIO::Init, and the phone table below needs the record registered
    // at the top.
    MIRTItemIO::SetVoiceHooks(ctx, {&HookFindVoice, &HookSetVoice});
    InstallEngineChannelLayer(ctx);
    InitPhoneSapiTable(ctx, Engine(ctx).sapiPhones);
    m2_defs::PrepTermination(ctx, "MIRTApplic", &m2_defs::EmptyTermination);
}

// Either ends with started set or passes through DoShutdownEngine, except when an engine already
// runs, which is left alone. In the failure paths the export goes back into a local, since the
// caller still has the pointer it passed in.
int32_t StartupEngine(InstanceContext* ctx, ResourceExport* exportRec, const MIRTSysConf::SysConf& sysConf) {
    {
        ErrorContext c(ctx, "MIRTApplic.StartupEngine");
        EngineRecord& e = Engine(ctx);
        // Refused before anything of a running engine is touched.
        if (e.started) {
            MIRTOS::RaiseError(ctx, MIRTErr::kEngineState, "Attempt to start up engine more than once");
            return MIRTOS::GetErrorCode(ctx);
        }
        e.exportRec = exportRec;
        // Heads and logOpen are cleared before the first possible failure, because
        // DoShutdownEngine decides by them what there is to undo.
        e.voices = nullptr;
        e.langDet = nullptr;
        // Memory starts before the export is judged, so that every later failure can end in the
        // matching ShutdownMemory with this token.
        MIRTMem::StartupMemory(ctx, e.memoryToken);
        e.logOpen = false;
        if (exportRec != nullptr && kDiagnosticsAtStartup) MIRTOS::SetTraceSwitch(ctx, true);
        // Also catches a null export, which makes the dereference for MakeLists below valid.
        if (!Exports(exportRec)) {
            MIRTOS::RaiseError(ctx, MIRTErr::kNoVoices, "no lingware available; engine not started");
            ResourceExport* back = nullptr;
            DoShutdownEngine(ctx, back);
            return MIRTOS::GetErrorCode(ctx);
        }
        e.nextChannelId = 1;
        e.channelCount = 0;
        e.firstChannel = e.lastChannel = nullptr;
        MIRTMath::SetFixedPointMode(ctx, sysConf.fixedPointMath);
        MIRTMath::InitSinCosTables(ctx);
        e.g2pBuffer = nullptr;
        e.langDetResult = nullptr;
        const std::string_view logName = View(sysConf.logFileName, sizeof sysConf.logFileName);
        // The log is optional: with no name, or a file that does not open, start-up goes on with
        // logOpen false.
        if (!logName.empty()) {
            bool ok = false;
            MIRTOS::OpenOutputFile(ctx, logName, e.logFile, ok);
            if (ok) {
                MIRTOS::SetLogFile(ctx, e.logFile, false);
                e.logOpen = true;
            }
        }
        MIRTData::Switches(ctx).traceLevel = sysConf.traceLevel;
        e.maxChannels = kMaxChannels;
        // A voice that cannot be made records its error; the others still start.
        const int32_t before = MIRTOS::GetErrorCode(ctx);
        MakeLists(ctx, e, *exportRec);
        if (e.voices == nullptr && e.langDet == nullptr) {
            MIRTOS::RaiseError(ctx, MIRTErr::kNoVoices, "no lingware available; engine not started");
        }
        // before was read ahead of MakeLists, so only an earlier error stops the start here. If
        // one of three voices fails, the engine runs with the other two.
        if ((e.voices == nullptr && e.langDet == nullptr) || before < 0) {
            ResourceExport* back = nullptr;
            DoShutdownEngine(ctx, back);
            return MIRTOS::GetErrorCode(ctx);
        }
        // Set last, so a thread that reads true also finds the lists and channel fields written
        // above.
        e.started = true;
    }
    return MIRTOS::GetErrorCode(ctx);
}

void DoShutdownEngine(InstanceContext* ctx, ResourceExport*& exportRec) {
    EngineRecord& e = Engine(ctx);
    // A start refused for lack of lingware skips this block. That path has not yet reset the
    // channel list, g2pBuffer or langDetResult, so they must not be released from there.
    if (e.logOpen || e.voices != nullptr || e.langDet != nullptr || e.started) {
        // The log is detached before its file is closed, so that no later output goes to a closed
        // file.
        MIRTOS::ClearLogFile(ctx, false);
        if (e.logOpen) {
            MIRTOS::CloseOutputFile(ctx, e.logFile);
            e.logFile = nullptr;
            e.logOpen = false;
        }
        // Channels hold voice pointers, so they are closed while the voice instances still exist.
        CloseAllChannels(ctx);
        DisposeLists(ctx, e);
        if (e.langDetResult != nullptr) FreeRec(ctx, e.langDetResult);
        DisposeG2PBuffer(ctx);
        e.started = false;
    }
    MIRTMath::FreeTables(ctx);
    MIRTMath::ResetGlobals(ctx);
    // Memory goes down after everything allocated from it has been released.
    MIRTMem::ShutdownMemory(ctx, e.memoryToken);
    // The export is handed back only now, when the nodes that point into its knowledge are gone.
    exportRec = e.exportRec;
    e.exportRec = nullptr;
}

int32_t ShutdownEngine(InstanceContext* ctx, ResourceExport*& exportRec) {
    {
        ErrorContext c(ctx, "MIRTApplic.ShutdownEngine");
        exportRec = nullptr;
        if (CheckStarted(ctx)) DoShutdownEngine(ctx, exportRec);
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t GetNrFreeChannels(InstanceContext* ctx, int32_t& count) {
    {
        ErrorContext c(ctx, "MIRTApplic.GetNrFreeChannels");
        count = 0;
        // With 64 channels allowed and 3 open the count is 61.
        if (CheckStarted(ctx)) count = Engine(ctx).maxChannels - Engine(ctx).channelCount;
    }
    return MIRTOS::GetErrorCode(ctx);
}

void FindVoice(InstanceContext* ctx, std::string_view name, bool withDefault, VoiceInstance*& voice) {
    EngineRecord& e = Engine(ctx);
    MIRTData::FindVoiceInstance(ctx, e.voices, name, voice);
    if (voice == nullptr && withDefault) {
        MIRTOS::Warning(ctx, MIRTErr::kVoiceNotFound, "voice '%s' not found; using default", name);
        // Can still be null, because an engine may run with detection modules and no voices.
        voice = e.voices;
    }
}

int32_t GetDynVoiceSF(InstanceContext* ctx, std::string_view name, int32_t& sampleRate) {
    {
        ErrorContext c(ctx, "MIRTApplic.GetDynVoiceSF");
        sampleRate = 0;
        VoiceInstance* voice = nullptr;
        // Needs no started test: without a running engine the list is empty and the name is
        // reported as unknown.
        MIRTData::FindVoiceInstance(ctx, Engine(ctx).voices, name, voice);
        const MIRTKnowlDef::VoiceKnowledge* v = MIRTData::VoiceOf(voice);
        if (v == nullptr) {
            MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "unknown voice '%s'", name);
        } else {
            sampleRate = v->sampleRates[1];
        }
    }
    return MIRTOS::GetErrorCode(ctx);
}

}  // namespace mirt::MIRTApplic
