// MIRTApplic: the engine of an instance. Start-up turns the lingware the
// resource manager exported into voice instances and a list of language-
// detection modules; shutdown gives the export back to the caller, who
// returns it to the resource manager.
//
// The engine record is the module's variable block; everything runs in the
// thread that drives the engine. The engine owns its voice instances, its
// module list and its detection result; the export and the knowledge it
// points to stay the resource manager's.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "engine/MIRTApplicUtil.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTVisemes.h"
#include "lingware/MIRTSysConf.h"
#include "resources/MIRTResourcesExport.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

// Engine settings.
inline constexpr int32_t kMaxChannels = 64;
inline constexpr bool kDiagnosticsAtStartup = false;

inline constexpr int32_t kMaxCandidates = 6;
inline constexpr int32_t kUtf16TextBytes = 8192;

using ResourceExport = MIRTResources::ResourceExport;

struct DetectionResult {
    int32_t count;
    struct {
        char language[MIRTData::kLangLen + 1];
        float score;
    } candidates[kMaxCandidates];
    int32_t percent[kMaxCandidates];
};

struct EngineRecord {
    ResourceExport* exportRec = nullptr;
    MIRTData::VoiceInstance* voices = nullptr;
    MIRTData::LangDetNode* langDet = nullptr;
    int32_t maxChannels = 0;
    int32_t channelCount = 0;
    int32_t nextChannelId = 1;
    ChannelRecord* firstChannel = nullptr;
    ChannelRecord* lastChannel = nullptr;
    // Read by the abort requests of other threads.
    std::atomic<bool> started{false};
    int32_t memoryToken = 0;
    std::FILE* logFile = nullptr;
    bool logOpen = false;
    char deviceName[1] = {'\0'};
    void* g2pBuffer = nullptr;
    DetectionResult* langDetResult = nullptr;
    PhoneSapiTable sapiPhones = {};  // filled when the module initialises
};

// Registers "MIRTApplic", initialises the modules the engine uses and clears the engine record.
void Init(InstanceContext* ctx);
// The instance's engine record.
EngineRecord& Engine(InstanceContext* ctx);

// Starts the engine on the export; -102 when it runs already, -115 when nothing usable is exported.
int32_t StartupEngine(InstanceContext* ctx, ResourceExport* exportRec, const MIRTSysConf::SysConf& sysConf);
// Shuts the engine down and hands the export back; -102 when it is not started.
int32_t ShutdownEngine(InstanceContext* ctx, ResourceExport*& exportRec);
// The shutdown without error context and state test (undoes a failed start-up).
void DoShutdownEngine(InstanceContext* ctx, ResourceExport*& exportRec);
// count := channels that can still be opened; -102 (count 0) when not started.
int32_t GetNrFreeChannels(InstanceContext* ctx, int32_t& count);
// voice := the voice of that name; withDefault: warning 901 and the first voice when none.
void FindVoice(InstanceContext* ctx, std::string_view name, bool withDefault, MIRTData::VoiceInstance*& voice);
// sampleRate := the output rate of the named voice (empty: the first); -9999 and 0 when unknown.
int32_t GetDynVoiceSF(InstanceContext* ctx, std::string_view name, int32_t& sampleRate);

// Ranks the languages of the text (up to its first 0); count := candidates kept (at most 6).
int32_t DetectLanguageUTF8(InstanceContext* ctx, std::string_view text, int32_t& count);
// DetectLanguageUTF8 on the UTF-16 text up to its first 0, converted into at most 8192 bytes.
int32_t DetectLanguageUTF16(InstanceContext* ctx, std::u16string_view units, int32_t& count);
// The index-th candidate of the last detection; -9999 for an index not stored.
int32_t GetDetectedLanguage(InstanceContext* ctx, int32_t index, char* language, int32_t languageCap,
                            int32_t& percent);
// voiceName := the voice that best suits the bytes start .. start + length - 1 of
// the text, given the channel's current voice (nullptr: none; a channel that is
// not live records -903 and counts as none); empty when there is no voice.
int32_t DetectLanguageByVoice(InstanceContext* ctx, ChannelRecord* channel, std::string_view text, int32_t start,
                              int32_t length, char* voiceName, int32_t voiceNameCap);

}  // namespace mirt::MIRTApplic
