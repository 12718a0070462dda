// The low-level information exports: the system's version, lingware files on
// disk and their header's voices, the loaded voices with their phonetic
// alphabets, the detectable languages, and the modules and version ids of a
// loaded lingware. Every text output is terminated at index 199.
#include <cstdint>

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/MIRTApiInfo.h"
#include "api/mirt.h"
#include "resources/MIRTResourcesInfo.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"

namespace {

using namespace mirt;
using MIRTApiHandles::CurrentResources;
using MIRTApiHandles::OnSystem;
namespace Api = MIRTApiCommon;
namespace R = MIRTResources;

using MIRTApiInfo::Out;
using MIRTApiInfo::Terminate;

// The record of a lingware handle of the system (nullptr stays nullptr); FALSE
// with -901 "invalid lingware handle" for any other handle.
bool LingwareArg(InstanceContext* c, MIRT_Lingware handle, R::LingwareRecord*& record) {
    // Cleared first, so a FALSE return leaves no stale pointer behind. Callers have to test the
    // result and not the record, since nullptr is also what an accepted null handle gives.
    record = nullptr;
    if (handle == nullptr) return true;
    // The lookup takes the system as well as the handle, so the answer holds for this system's
    // lingware.
    record = MIRTApiHandles::LiveLingware(c, handle);
    if (record != nullptr) return true;
    Api::ReportInvalidLingware(c);
    return false;
}

// Bundles the host's output pointers, so that the file query and the loaded-voice query share
// their defaults and their final checks. Nothing is owned here. Both exports check all six
// pointers before they build one, which is why the helpers dereference them without a test.
struct VoiceOuts {
    char* name;
    char* language;
    int32_t* gender;
    int32_t* age;
    int32_t* sampleRate;
    // Neither voice query is given this pointer, so the 1 from VoiceDefaults is what the host
    // reads, also after a failed query.
    int32_t* available;
};

// The defaults a failed voice query leaves.
void VoiceDefaults(const VoiceOuts& v) {
    // Must run before the query, not after a failure: the query writes straight into the host's
    // variables, and these values remain wherever it writes nothing.
    v.name[0] = '\0';
    v.language[0] = '\0';
    *v.gender = R::kUnknownGender;
    *v.age = R::kUnknownAge;
    *v.sampleRate = 0;
    *v.available = 1;
}

// Terminates the texts; on success passes gender and age through their checks.
void VoiceResult(InstanceContext* c, const VoiceOuts& v, int32_t status, std::string_view exportName) {
    // Done before the status test, so the texts are terminated after a failed query too.
    Terminate(v.name);
    Terminate(v.language);
    // After a failure, gender and age may still hold the unknown values from VoiceDefaults;
    // returning here keeps these from being passed through the checks.
    if (status != 0) return;
    *v.gender = Api::CheckVoiceGender(c, *v.gender, exportName);
    *v.age = Api::CheckVoiceAge(c, *v.age, exportName);
}

}  // namespace

// Leaves the work to MIRTApiInfo::VersionInfo, which receives the argument names next to the
// outputs themselves.
MIRT_Status MIRT_GetSystemInfo(MIRT_System system, char outPlatform[MIRT_TEXT_SIZE], int32_t* outMajor,
                               int32_t* outMinor, int32_t* outRevision, char outSubrevision[MIRT_TEXT_SIZE],
                               int32_t* outSystemId) noexcept {
    return OnSystem(system, "MIRT_GetSystemInfo", [=](InstanceContext* c) {
        // The six names run parallel to the six outputs after them. A new or moved output has to
        // change both lists in the same way, or a name will stand for the wrong argument.
        MIRTApiInfo::VersionInfo(c, {"outPlatform", "outMajor", "outMinor", "outRevision", "outSubrevision",
                                     "outSystemId"},
                                 outPlatform, outMajor, outMinor, outRevision, outSubrevision, outSystemId);
    });
}

MIRT_Status MIRT_FindLingwareFile(MIRT_System system, const char* fileName, const char* path,
                                  char outFullFileName[MIRT_TEXT_SIZE], int32_t* outFound) noexcept {
    return OnSystem(system, "MIRT_FindLingwareFile", [=](InstanceContext* c) {
        // The two leading strings are the names of the output arguments, not values. fileName and
        // path are passed on as the host gave them, without the InText conversion used by the
        // other file queries here.
        MIRTApiInfo::FindLingware(c, "outFullFileName", "outFound", fileName, path, outFullFileName, outFound);
    });
}

// Describes a lingware file by its name, so no lingware handle is needed.
// MIRT_GetLingwareVoiceInfo then gives the details of a single voice in such a file.
MIRT_Status MIRT_GetLingwareInfo(MIRT_System system, const char* fileName, char outPlatform[MIRT_TEXT_SIZE],
                                 int32_t* outMajor, int32_t* outMinor, int32_t* outRevision,
                                 char outSubrevision[MIRT_TEXT_SIZE], int32_t* outLingwareId,
                                 int32_t* outNrOfVoices) noexcept {
    return OnSystem(system, "MIRT_GetLingwareInfo", [=](InstanceContext* c) {
        // The chain stops at the first missing argument, so a call with several NULL outputs
        // reports just the leftmost one. All seven must be present: none of them is optional.
        if (!Api::CheckOutArg(c, outPlatform, "outPlatform") || !Api::CheckOutArg(c, outMajor, "outMajor") ||
            !Api::CheckOutArg(c, outMinor, "outMinor") || !Api::CheckOutArg(c, outRevision, "outRevision") ||
            !Api::CheckOutArg(c, outSubrevision, "outSubrevision") ||
            !Api::CheckOutArg(c, outLingwareId, "outLingwareId") ||
            !Api::CheckOutArg(c, outNrOfVoices, "outNrOfVoices")) {
            return;
        }
        // Scratch space: the query also delivers a voices text, for which this export has no
        // output. It is dropped on return, and the host gets only the number of voices.
        char voices[Api::kTextSize];
        R::GetLingwareInfo(c, CurrentResources(c), Api::InText(fileName), Out(outPlatform), *outMajor, *outMinor,
                           *outRevision, Out(outSubrevision), *outLingwareId, Out(voices), *outNrOfVoices);
        Terminate(outPlatform);
        Terminate(outSubrevision);
    });
}

MIRT_Status MIRT_GetLingwareVoiceInfo(MIRT_System system, const char* fileName, int32_t voiceIndex,
                                      char outName[MIRT_TEXT_SIZE], char outLanguage[MIRT_TEXT_SIZE],
                                      int32_t* outGender, int32_t* outAge, int32_t* outSampleRate,
                                      int32_t* outAvailable) noexcept {
    return OnSystem(system, "MIRT_GetLingwareVoiceInfo", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outName, "outName") || !Api::CheckOutArg(c, outLanguage, "outLanguage") ||
            !Api::CheckOutArg(c, outGender, "outGender") || !Api::CheckOutArg(c, outAge, "outAge") ||
            !Api::CheckOutArg(c, outSampleRate, "outSampleRate") ||
            !Api::CheckOutArg(c, outAvailable, "outAvailable")) {
            return;
        }
        // Filled by position, so the order must match the struct. The four int32_t pointers are
        // interchangeable to the compiler: swapping outGender and outAge, for example, would
        // compile and silently mix up the results.
        const VoiceOuts v{outName, outLanguage, outGender, outAge, outSampleRate, outAvailable};
        VoiceDefaults(v);
        // voiceIndex is passed on unchecked; a value that is out of range is left to the query and
        // comes back through status.
        const int32_t status = R::GetLingwareVoiceInfo(c, CurrentResources(c), Api::InText(fileName), voiceIndex,
                                                       Out(outName), Out(outLanguage), *outGender, *outAge,
                                                       *outSampleRate);
        // The export name goes along because the gender and age checks take it as an argument.
        VoiceResult(c, v, status, "MIRT_GetLingwareVoiceInfo");
    });
}

MIRT_Status MIRT_GetNrOfVoices(MIRT_System system, int32_t* outNrOfVoices) noexcept {
    return OnSystem(system, "MIRT_GetNrOfVoices", [=](InstanceContext* c) {
        // The count is set to 0 right after this check, so a failed query leaves the host with no
        // voices to loop over.
        if (!Api::CheckOutArg(c, outNrOfVoices, "outNrOfVoices")) return;
        *outNrOfVoices = 0;
        R::GetNrVoices(c, CurrentResources(c), *outNrOfVoices);
    });
}

// The counterpart of MIRT_GetLingwareVoiceInfo for voices that are already loaded: it takes no
// file name, and voiceIndex counts over the voices of the system's resources.
MIRT_Status MIRT_GetVoiceInfo(MIRT_System system, int32_t voiceIndex, char outName[MIRT_TEXT_SIZE],
                              char outLanguage[MIRT_TEXT_SIZE], int32_t* outGender, int32_t* outAge,
                              int32_t* outSampleRate, int32_t* outAvailable) noexcept {
    return OnSystem(system, "MIRT_GetVoiceInfo", [=](InstanceContext* c) {
        // The order differs from the parameter list: outSampleRate and outAvailable are tested
        // first. With outName and outSampleRate both NULL, outSampleRate is the one reported, so
        // reordering the chain changes what the host sees.
        if (!Api::CheckOutArg(c, outSampleRate, "outSampleRate") ||
            !Api::CheckOutArg(c, outAvailable, "outAvailable") || !Api::CheckOutArg(c, outName, "outName") ||
            !Api::CheckOutArg(c, outLanguage, "outLanguage") || !Api::CheckOutArg(c, outGender, "outGender") ||
            !Api::CheckOutArg(c, outAge, "outAge")) {
            return;
        }
        const VoiceOuts v{outName, outLanguage, outGender, outAge, outSampleRate, outAvailable};
        VoiceDefaults(v);
        // The query wants room for a voice code, which this export does not hand out. The buffer
        // exists for the duration of the call only.
        char voiceCode[8];
        const int32_t status = R::GetVoiceInfo(c, CurrentResources(c), voiceIndex, Out(outName),
                                               BoundedText(voiceCode), Out(outLanguage), *outGender, *outAge,
                                               *outSampleRate);
        // Same closing step as for a voice in a file, so both exports treat gender and age alike.
        VoiceResult(c, v, status, "MIRT_GetVoiceInfo");
    });
}

MIRT_Status MIRT_GetNrOfPhonAlphabets(MIRT_System system, int32_t voiceIndex,
                                      int32_t* outNrOfPhonAlphabets) noexcept {
    return OnSystem(system, "MIRT_GetNrOfPhonAlphabets", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outNrOfPhonAlphabets, "outNrOfPhonAlphabets")) return;
        *outNrOfPhonAlphabets = 0;
        // The alphabets belong to one voice, so the count holds for this voiceIndex only and has
        // to be asked again for another voice.
        R::GetNrPhonAlphabets(c, CurrentResources(c), voiceIndex, *outNrOfPhonAlphabets);
    });
}

MIRT_Status MIRT_GetPhonAlphabetInfo(MIRT_System system, int32_t voiceIndex, int32_t alphabetIndex,
                                     char outName[MIRT_TEXT_SIZE]) noexcept {
    return OnSystem(system, "MIRT_GetPhonAlphabetInfo", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outName, "outName")) return;
        // Makes the name a valid empty text before the query, which is what the host finds if the
        // query fails without writing.
        outName[0] = '\0';
        // Both indexes go to the query unchecked: voiceIndex picks the voice, alphabetIndex one of
        // its alphabets as counted by MIRT_GetNrOfPhonAlphabets.
        R::GetPhonAlphabetInfo(c, CurrentResources(c), voiceIndex, alphabetIndex, Out(outName));
        Terminate(outName);
    });
}

// Gives the number of languages that MIRT_GetDetectableLanguageInfo can then describe one by one.
MIRT_Status MIRT_GetNrOfDetectableLanguages(MIRT_System system, int32_t* outNrOfLanguages) noexcept {
    return OnSystem(system, "MIRT_GetNrOfDetectableLanguages", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outNrOfLanguages, "outNrOfLanguages")) return;
        *outNrOfLanguages = 0;
        R::GetNrDetectableLang(c, CurrentResources(c), *outNrOfLanguages);
    });
}

MIRT_Status MIRT_GetDetectableLanguageInfo(MIRT_System system, int32_t index,
                                           char outLanguage[MIRT_TEXT_SIZE]) noexcept {
    return OnSystem(system, "MIRT_GetDetectableLanguageInfo", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outLanguage, "outLanguage")) return;
        outLanguage[0] = '\0';
        // The returned status is not looked at here: the text was emptied beforehand and is
        // terminated below in either case.
        R::GetDetectableLangInfo(c, CurrentResources(c), index, Out(outLanguage));
        Terminate(outLanguage);
    });
}

MIRT_Status MIRT_GetLingwareModuleCount(MIRT_System system, MIRT_Lingware lingware,
                                        int32_t* outModuleCount) noexcept {
    return OnSystem(system, "MIRT_GetLingwareModuleCount", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outModuleCount, "outModuleCount")) return;
        *outModuleCount = 0;
        R::LingwareRecord* record = nullptr;
        // An invalid handle has already been reported when this is false, and the count stays 0. A
        // null handle passes, and the query then receives a null record.
        if (LingwareArg(c, lingware, record)) {
            R::GetLingwareModuleCount(c, CurrentResources(c), record, *outModuleCount);
        }
    });
}

MIRT_Status MIRT_GetLingwareModuleName(MIRT_System system, MIRT_Lingware lingware, int32_t index,
                                       char outModuleName[MIRT_TEXT_SIZE], int32_t* outFound) noexcept {
    // Finds out by the name alone whether there is a module at this index, so the order of
    // clearing, query and test matters.
    return OnSystem(system, "MIRT_GetLingwareModuleName", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outModuleName, "outModuleName") || !Api::CheckOutArg(c, outFound, "outFound")) {
            return;
        }
        outModuleName[0] = '\0';
        *outFound = 0;
        R::LingwareRecord* record = nullptr;
        if (!LingwareArg(c, lingware, record)) return;
        // Required by the query but not passed on to the host.
        bool isDataFile = false;
        R::GetLingwareModuleName(c, CurrentResources(c), record, index, Out(outModuleName), isDataFile);
        // Comes before the test of the first character below: a name such as "abc" gives outFound
        // 1, an empty one 0. As the buffer was emptied at the start, a query that fails without
        // writing also ends in 0.
        Terminate(outModuleName);
        *outFound = outModuleName[0] != '\0' ? 1 : 0;
    });
}

// Has no found flag, unlike MIRT_GetLingwareModuleName: an empty text is all that shows in the
// outputs when there is no id.
MIRT_Status MIRT_GetLingwareVersId(MIRT_System system, MIRT_Lingware lingware, int32_t index,
                                   char outVersId[MIRT_TEXT_SIZE]) noexcept {
    return OnSystem(system, "MIRT_GetLingwareVersId", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outVersId, "outVersId")) return;
        outVersId[0] = '\0';
        R::LingwareRecord* record = nullptr;
        // On an invalid handle outVersId has already been emptied, so the host can still read it
        // as a text.
        if (!LingwareArg(c, lingware, record)) return;
        R::GetLingwareVersId(c, CurrentResources(c), record, index, Out(outVersId));
        Terminate(outVersId);
    });
}
