// MIRTResources: the lingware of one instance. A resources record holds the
// system data path, the system defaults, the configuration file and the list
// of loaded lingware files and configurations with their dependencies and user
// counts; records nobody uses are freed by a collecting pass that ends every
// loading and unloading operation.
//
// Everything belongs to one instance and is used by that instance's thread
// only; the module takes no locks. The resources record and every record of
// its list are owned by the module: callers hold them as handles, never free
// them, and must not use them after TerminateResources.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlDefCorpus.h"
#include "lingware/MIRTKnowlDefPreproc.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSysConf.h"
#include "resources/MIRTUserKnowl.h"
#include "runtime/ModFiles.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTResources {

inline constexpr int32_t kResourcesTag = 32435;
inline constexpr int32_t kDataPathLen = 2048;
inline constexpr int32_t kPathLen = 2048;
inline constexpr int32_t kRecordNameLen = 512;
inline constexpr int32_t kMaxDeps = 49;
inline constexpr int32_t kParamNameLen = 40;
inline constexpr int32_t kConfigNameLen = 40;
inline constexpr int32_t kUserSlots = 10;
inline constexpr int32_t kCorpora = 10;
inline constexpr int32_t kVariantLen = 100;

// What a record of the list stands for.
enum class LwRecordKind : int32_t { lingware = 0, configuration = 1, placeholder = 2 };

struct LingwareRecord;

// The resources of one system instance (dynamic memory).
struct ResourcesRecord {
    int32_t tag;  // kResourcesTag while live, its negation once ended
    MIRTSysConf::SysConf sysConf;
    char dataPath[kDataPathLen];  // path list, entries separated by line ends
    MIRTUserKnowl::ConfigTable* config;  // nullptr: no configuration file
    LingwareRecord* firstLw;
    LingwareRecord* lastLw;
    int32_t totalMemory;  // bytes of the memory partitions of the loaded files
    int32_t memToken;
    uint8_t autoLoaded;  // the automatic packages were tried
};

// One loaded lingware file, configuration or export (dynamic memory).
struct LingwareRecord {
    LingwareRecord* next;
    char name[kRecordNameLen];
    int32_t userCount;   // dependents, explicit loads and engine locks
    uint8_t unloadMark;  // freed as soon as userCount is 0
    LingwareRecord* owner;  // the file an implicit configuration was made from
    int32_t depCount;
    LingwareRecord* deps[kMaxDeps];  // each counted once in its userCount
    LwRecordKind kind;
    void* memory;  // process-heap partition holding a loaded file's knowledge, or nullptr
    int32_t memorySize;
    MIRTKnowlDef::LwPackageDescr descr;  // for a configuration typeArea[0] holds its record
};

// A voice configuration: typeArea[0] of a configuration record of type LwVoiceConfig.
struct LwKnowledge {
    char name[kConfigNameLen];  // also the configuration block asked for its parameters
    MIRTKnowlDef::VoiceKnowledge* voice;  // shared with the voice's lingware file
    MIRTKnowlDef::PreprocKnowledge* userPreproc[kUserSlots];
    MIRTLex::Lexicon* userFullLex[kUserSlots];
    MIRTLex::Lexicon* userMorphLex[kUserSlots];
    MIRTLex::Lexicon* userPhonLex[kUserSlots];
    char extPhonStrFile[kRecordNameLen];
    char corpusFiles[kCorpora][kRecordNameLen];
    uint8_t corpusSkipped[kCorpora];
    char configPath[kPathLen];
    char enginePath[kPathLen];
};

// A language-detection configuration: typeArea[0] of a record of type LwLangDetConfig.
struct LangDetConfig {
    char name[kConfigNameLen];
    MIRTKnowlDef::KbListNode* kbList;  // the language-detection file's list, owned by that file
};

// Selector of configuration parameter names: a package code, or one of these.
using ParamKind = int32_t;
inline constexpr ParamKind kParamMainFile = 0;
inline constexpr ParamKind kParamExtPhonStr = 15;
inline constexpr ParamKind kParamUnitsFile = 16;

// Three name variants: "@@@" is the name itself, other non-empty texts are appended.
struct NameTriple {
    char texts[3][kVariantLen];
};

// Tests the signal data of a corpus: ok := it can be used.
using CorpusCheckProc = void (*)(InstanceContext* ctx, const MIRTKnowlDef::CorpusDescr* corpus,
                                 std::string_view fileName, std::string_view pathList, bool& ok);

// Registers "MIRTResources" and initialises the modules it uses.
void Init(InstanceContext* ctx);
// Installs the corpus-file check of this instance (nullptr: every corpus passes).
void SetCorpusCheck(InstanceContext* ctx, CorpusCheckProc proc);

// --- start and end ----------------------------------------------------------------

// Makes the resources, reads "mirtconfig.txt" along dataPath; resources is set even on error.
int32_t StartupResources(InstanceContext* ctx, std::string_view dataPath, ResourcesRecord*& resources);
// Frees every record, the configuration and the resources; resources := nullptr.
int32_t TerminateResources(InstanceContext* ctx, ResourcesRecord*& resources);
// The instance's current resources, nullptr when there are none.
void GetResources(InstanceContext* ctx, ResourcesRecord*& resources);
// TRUE for a live resources record; otherwise records -9999 "invalid resources handle specified".
bool CheckResources(InstanceContext* ctx, const ResourcesRecord* resources);

// --- the record list ----------------------------------------------------------------

// Appends a new record with these values (descr copied whole); totalMemory grows by memorySize.
void AddLingwareRecord(InstanceContext* ctx, ResourcesRecord* resources, LwRecordKind kind, std::string_view name,
                       LingwareRecord* owner, void* memory, int32_t memorySize,
                       const MIRTKnowlDef::LwPackageDescr& descr, LingwareRecord*& record);
// Appends a placeholder named "#" + text1 + text2 with an empty descriptor.
void AddPlaceholderRecord(InstanceContext* ctx, ResourcesRecord* resources, std::string_view text1,
                          std::string_view text2, LingwareRecord*& record);
// Unlinks and frees the record; record := nullptr.
void FreeLingwareRecord(InstanceContext* ctx, ResourcesRecord* resources, LingwareRecord*& record);
// The first record of this kind with exactly this name, or nullptr.
LingwareRecord* FindLoadedLingware(const ResourcesRecord* resources, std::string_view name, LwRecordKind kind);
// holder uses dependency: the dependency counts one more user.
void AddLwDependency(InstanceContext* ctx, LingwareRecord* holder, LingwareRecord* dependency);
// Sets unloadMark of every dependency of record.
void SetDepsUnloadMark(LingwareRecord* record, bool mark);
// Frees, pass after pass, every marked record that nobody uses.
void CollectUnusedLingware(InstanceContext* ctx, ResourcesRecord* resources);
// key := base + index in decimal + suffix, cut to keyCap characters.
void MakeNumberedKey(InstanceContext* ctx, std::string_view base, int32_t index, std::string_view suffix, char* key,
                     int32_t keyCap);
// The path, fallback path and file parameter names of a kind of file (each 40 characters).
void GetParamNames(InstanceContext* ctx, ParamKind paramKind, int32_t index, char (&pathParam)[kParamNameLen],
                   char (&fallbackParam)[kParamNameLen], char (&fileParam)[kParamNameLen]);
// TRUE when both texts agree up to their first '-' or their end.
bool LangPrefixEqual(std::string_view a, std::string_view b);
// ok := the dependent fits the main record and the names the reference expects.
void CheckLwCompatibility(InstanceContext* ctx, std::string_view expectedName1, std::string_view expectedName2,
                          const LingwareRecord* main, const LingwareRecord* dependent, bool& ok);

// --- finding and loading --------------------------------------------------------------

// Loads a lingware file with everything it depends on; handle := its record (nullptr on error).
int32_t LoadLingware(InstanceContext* ctx, ResourcesRecord* resources, std::string_view path,
                     std::string_view fileName, LingwareRecord*& handle);
// Loads a configuration of the configuration file; handle := its record (nullptr on error).
int32_t LoadConfiguration(InstanceContext* ctx, ResourcesRecord* resources, std::string_view configName,
                          LingwareRecord*& handle);
// Gives back one explicit load of a lingware file; handle := nullptr.
int32_t UnloadLingware(InstanceContext* ctx, ResourcesRecord* resources, LingwareRecord*& handle);

// Name kinds. Only names a host passed (origin Host) can denote memory images.
bool IsMemImageName(InstanceContext* ctx, std::string_view name, ModFiles::NameOrigin origin);
bool IsBinName(InstanceContext* ctx, std::string_view name, ModFiles::NameOrigin origin);
bool IsLingwareName(InstanceContext* ctx, std::string_view name, ModFiles::NameOrigin origin);
// triple := the three texts.
void SetNameTriple(NameTriple& triple, std::string_view a, std::string_view b, std::string_view c);
// out := name with variant applied ("@@@": the name itself); FALSE for an empty variant.
bool ApplyNameSuffix(InstanceContext* ctx, std::string_view name, std::string_view variant, char* out, int32_t outCap);
// Sets the 40 user slots of knowledge to nullptr.
void ClearUserSlots(LwKnowledge& knowledge);

// The search path of a kind of file: the block's path parameter, else pathB,
// pathA, the default lingware path and the system data path.
void BuildLwSearchPath(InstanceContext* ctx, ResourcesRecord* resources, std::string_view block,
                       std::string_view pathParam, std::string_view fallbackParam, std::string_view pathA,
                       std::string_view pathB, char (&path)[kPathLen]);
// Finds a file by the block's file parameter or by fileName with its variants;
// origin is where fileName came from. report: -301 when nothing is found.
void FindLwFile(InstanceContext* ctx, ResourcesRecord* resources, bool report, std::string_view block,
                std::string_view pathParam, std::string_view fallbackParam, std::string_view pathA,
                std::string_view pathB, std::string_view fileParam, std::string_view fileName,
                ModFiles::NameOrigin origin, const NameTriple& variants, char (&fullName)[kRecordNameLen],
                ModFiles::NameOrigin& foundOrigin, bool& found);
// Loads one lingware file or memory image found under fullName; record := nullptr on error.
void LoadLwFile(InstanceContext* ctx, ResourcesRecord* resources, std::string_view fullName,
                ModFiles::NameOrigin origin, LingwareRecord*& record);
// Finds and loads a file and, when it was loaded now, the files it refers to.
void LoadLingwareRec(InstanceContext* ctx, ResourcesRecord* resources, bool report, std::string_view block,
                     std::string_view pathParam, std::string_view fallbackParam, std::string_view pathA,
                     std::string_view fileParam, std::string_view fileName, ModFiles::NameOrigin origin,
                     bool isRef, bool mainIsBin, LingwareRecord*& record, bool& loaded);
// LoadLingwareRec for an explicit load: counts the user and ends with the collecting pass.
void LoadMainLingware(InstanceContext* ctx, ResourcesRecord* resources, bool report, std::string_view block,
                      std::string_view pathParam, std::string_view fallbackParam, std::string_view pathA,
                      std::string_view fileParam, std::string_view fileName, ModFiles::NameOrigin origin,
                      bool isRef, bool mainIsBin, LingwareRecord*& record);
// Loads (or reuses) a configuration of the configuration file.
void DoLoadConfiguration(InstanceContext* ctx, ResourcesRecord* resources, std::string_view configName,
                         LingwareRecord*& record);
// Makes the configurations of a file just loaded: one per voice, or one for language detection.
void MakeImplicitConfigs(InstanceContext* ctx, ResourcesRecord* resources, std::string_view pathA,
                         LingwareRecord* main);
// A voice configuration record for voice; nullptr when the voice is NIL or its files fail.
void NewVoiceConfig(InstanceContext* ctx, ResourcesRecord* resources, std::string_view name1,
                    std::string_view name2, std::string_view configName, std::string_view pathA,
                    MIRTKnowlDef::VoiceKnowledge* voice, LingwareRecord* owner, LingwareRecord*& record);
// A language-detection configuration record; nullptr for an empty KB list.
void NewLangDetConfig(InstanceContext* ctx, ResourcesRecord* resources, std::string_view name1,
                      std::string_view name2, std::string_view configName, MIRTKnowlDef::KbListNode* kbList,
                      LingwareRecord* owner, LingwareRecord*& record);
// Finds the external phone-string file and the corpus files of a voice configuration.
void LoadOptionalLwFiles(InstanceContext* ctx, ResourcesRecord* resources, LwKnowledge& knowledge,
                         std::string_view pathA, bool& ok);
// Tries the three automatic packages once per resources record.
void LoadAutoPackages(InstanceContext* ctx, ResourcesRecord* resources);
// Loads one automatic package quietly and announces it when it was found.
void LoadAutoPackage(InstanceContext* ctx, ResourcesRecord* resources, std::string_view block,
                     std::string_view fileParam, std::string_view fileName);

}  // namespace mirt::MIRTResources
