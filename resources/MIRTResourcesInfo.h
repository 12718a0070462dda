// MIRTResources: the information queries that the programming interfaces pass
// on: system and software version, the header of a lingware file, finding a
// lingware file, the voices and their properties, phonetic alphabets,
// detectable languages, the modules of a loaded lingware and its version ids.
//
// Used by the thread of the resources' instance only. Every query clears its
// outputs first (empty texts, zero numbers, gender 2, age 4) and cuts texts to
// the caller's buffers (terminated when shorter). Where resources may be NIL,
// a record that is given must still be live.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTBinFiles.h"
#include "resources/MIRTResources.h"
#include "runtime/BoundedText.h"

namespace mirt::MIRTResources {

inline constexpr int32_t kUnknownGender = 2;
inline constexpr int32_t kUnknownAge = 4;

// 0 "female", 1 "male", 2 any other text.
int32_t GenderFromText(std::string_view text);
// 0 "child", 1 "teen", 2 "adult", 3 "senior", 4 any other text.
int32_t AgeFromText(std::string_view text);

// Platform name, software version and the version of the default system configuration.
int32_t GetSystemInfo(InstanceContext* ctx, ResourcesRecord* resources, BoundedText platform, int32_t& major,
                      int32_t& minor, int32_t& revision, BoundedText subRevision, int32_t& sysConfVersion);
// The header fields of a lingware file and the names of the voices it describes.
int32_t GetLingwareInfo(InstanceContext* ctx, ResourcesRecord* resources, std::string_view fileName,
                        BoundedText platform, int32_t& major, int32_t& minor, int32_t& revision,
                        BoundedText subRevision, int32_t& lingwareId, BoundedText voiceNames, int32_t& voiceCount);
// The header description of voice voiceIndex (0 to 13) of a lingware file.
int32_t GetLingwareVoiceInfo(InstanceContext* ctx, ResourcesRecord* resources, std::string_view fileName,
                             int32_t voiceIndex, BoundedText name, BoundedText language, int32_t& gender,
                             int32_t& age, int32_t& sampleRate);
// Looks for a lingware file along path and the configured paths (empty name: "mirt.pil").
int32_t FindLingwareFile(InstanceContext* ctx, ResourcesRecord* resources, std::string_view path,
                         std::string_view fileName, BoundedText fullName, bool& found);

// The voice configurations that are loaded and not given up, in list order.
int32_t GetNrVoices(InstanceContext* ctx, ResourcesRecord* resources, int32_t& count);
int32_t GetVoiceInfo(InstanceContext* ctx, ResourcesRecord* resources, int32_t voiceIndex, BoundedText name,
                     BoundedText voiceCode, BoundedText language, int32_t& gender, int32_t& age,
                     int32_t& sampleRate);

// The phonetic alphabets of a voice package: those of every extension, then its own.
int32_t GetNrPhonAlphabets(InstanceContext* ctx, ResourcesRecord* resources, int32_t voiceIndex, int32_t& count);
int32_t GetPhonAlphabetInfo(InstanceContext* ctx, ResourcesRecord* resources, int32_t voiceIndex,
                            int32_t alphabetIndex, BoundedText name);

// The languages of the loaded language-detection packages.
int32_t GetNrDetectableLang(InstanceContext* ctx, ResourcesRecord* resources, int32_t& count);
int32_t GetDetectableLangInfo(InstanceContext* ctx, ResourcesRecord* resources, int32_t index, BoundedText language);

// The files a voice lingware is made of besides its own: packages, corpora, phone-string files.
int32_t GetLingwareModuleCount(InstanceContext* ctx, ResourcesRecord* resources, LingwareRecord* handle,
                               int32_t& count);
int32_t GetLingwareModuleName(InstanceContext* ctx, ResourcesRecord* resources, LingwareRecord* handle,
                              int32_t index, BoundedText name, bool& isDataFile);

// A version id of a loaded lingware (handle nullptr: the first voice lingware).
int32_t GetLingwareVersId(InstanceContext* ctx, ResourcesRecord* resources, LingwareRecord* handle, int32_t which,
                          BoundedText id);

// Reads the header of a lingware file named as it stands; FALSE (and -301) when it is none.
bool ReadLwHeader(InstanceContext* ctx, std::string_view fileName, MIRTBinFiles::HeaderTable& fields);

}  // namespace mirt::MIRTResources
