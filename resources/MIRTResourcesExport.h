// MIRTResources: what an engine borrows. ExportAndLockResources builds an
// export record with a private copy of every voice configuration (extended by
// the loaded phonetic-alphabet and template extensions and by the
// configuration's user files) and counts the engine as a user of everything it
// took; ReturnAndUnlockResources gives it all back. Also the unloading of
// configurations and the loading of the user files of a configuration.
//
// Used by the thread of the resources' instance only. The export record and
// its voice copies belong to the resources' instance; the engine reads them
// until it hands the record back, and never frees them itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTLex.h"
#include "resources/MIRTResources.h"

namespace mirt::MIRTResources {

inline constexpr int32_t kMaxExportVoices = 200;
inline constexpr int32_t kMaxLangDetMaps = 200;

// The record an engine works on (dynamic memory of the resources' instance).
struct ResourceExport {
    int32_t totalMemory;  // the resources' totalMemory at export time
    int32_t voiceCount;
    LwKnowledge* voices[kMaxExportVoices];  // the engine's private voice configurations
    int32_t lockedVoiceCount;
    LingwareRecord* lockedVoices[kMaxExportVoices];  // export records, each counted once
    int32_t langDetCount;
    MIRTKnowlDef::LangDetMap* langDetMaps[kMaxLangDetMaps];
    int32_t lockedLangDetCount;
    LingwareRecord* lockedLangDet[kMaxLangDetMaps];  // the configuration of each map, counted once per map
};

// Loaders of user lexicons in text form, installed by the engine core.
// opened := the file was found; read := it was read. Lexicons are made
// (dynamic memory) when their first entry comes; the made flags say so.
using UserLexLoader = void (*)(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, bool& fullFormMade,
                               MIRTLex::Lexicon*& fullFormLex, bool& morphMade, MIRTLex::Lexicon*& morphLex,
                               std::string_view pathList, std::string_view fileName, bool& opened, bool& read);
using PhonLexLoader = void (*)(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, bool& made,
                               MIRTLex::Lexicon*& lexicon, std::string_view pathList, std::string_view fileName,
                               bool& opened, bool& read);
struct UserLexLoaders {
    UserLexLoader userLex = nullptr;
    PhonLexLoader phonLex = nullptr;
};

// Installs the user-lexicon loaders of this instance (nullptr: such files cannot be read).
void SetUserLexLoaders(InstanceContext* ctx, const UserLexLoaders& loaders);

// --- export -----------------------------------------------------------------------

// Builds and locks an engine's export record; path is the engine's path list
// for user files and engine files. exportRec is set even when a user file failed.
int32_t ExportAndLockResources(InstanceContext* ctx, ResourcesRecord* resources, std::string_view path,
                               ResourceExport*& exportRec);
// Gives an export record back and frees what nobody uses any more; exportRec := nullptr.
int32_t ReturnAndUnlockResources(InstanceContext* ctx, ResourcesRecord* resources, ResourceExport*& exportRec);
// Gives back one load of a configuration; handle := nullptr.
int32_t UnloadConfiguration(InstanceContext* ctx, ResourcesRecord* resources, LingwareRecord*& handle);

// The export record of one voice configuration with its private copies; record := nullptr when none was made.
void BuildExportRecord(InstanceContext* ctx, ResourcesRecord* resources, std::string_view path,
                       LingwareRecord* config, ResourceExport& exportRec, LingwareRecord*& record);

// --- user files -------------------------------------------------------------------

// Loads the user files of an export record and attaches them to its LwKnowledge.
void LoadUserFiles(InstanceContext* ctx, ResourcesRecord* resources, std::string_view pathB, LingwareRecord* record);
// Finds and loads user file index of one kind (automatic names or a numbered parameter).
void LoadUserFile(InstanceContext* ctx, ResourcesRecord* resources, bool automatic,
                  const MIRTKnowlDef::VoiceKnowledge* voice, int32_t index, MIRTKnowlDef::LwType lwType,
                  std::string_view pathA, std::string_view pathB, std::string_view baseName,
                  const NameTriple& variants, std::string_view block, ParamKind paramKind, LingwareRecord*& record);
// Loads fullName as a lingware file or as a text file of lwType.
void LoadTextLwFile(InstanceContext* ctx, ResourcesRecord* resources, std::string_view fullName,
                    MIRTKnowlDef::LwType lwType, const MIRTKnowlDef::VoiceKnowledge* voice, int32_t index,
                    LingwareRecord*& record, bool& loaded);
// The three text loaders: a user package record of the file, or nullptr with -302.
void LoadUserPreproc(InstanceContext* ctx, ResourcesRecord* resources, const MIRTKnowlDef::VoiceKnowledge* voice,
                     int32_t index, std::string_view fullName, LingwareRecord*& record);
void LoadUserLex(InstanceContext* ctx, ResourcesRecord* resources, const MIRTKnowlDef::VoiceKnowledge* voice,
                 std::string_view fullName, LingwareRecord*& record);
void LoadUserPhonLex(InstanceContext* ctx, ResourcesRecord* resources, const MIRTKnowlDef::VoiceKnowledge* voice,
                     std::string_view fullName, LingwareRecord*& record);

}  // namespace mirt::MIRTResources
