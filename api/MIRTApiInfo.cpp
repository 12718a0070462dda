/*
 * Answers the version and lingware-file queries from the instance's current resources. Both check
 * the host's pointers first, let the resource manager write through bounded views, then terminate
 * the texts.
 */
#include "api/MIRTApiInfo.h"

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "resources/MIRTResourcesInfo.h"

namespace mirt::MIRTApiInfo {

namespace Api = MIRTApiCommon;

BoundedText Out(char* text) { return BoundedText(text, Api::kTextSize); }

// With kTextSize 200 this writes index 199, so the host's buffer must have all 200 bytes even for
// a short text.
void Terminate(char* text) { text[Api::kTextSize - 1] = '\0'; }

void VersionInfo(InstanceContext* c, const VersionArgNames& names, char* platform, int32_t* major, int32_t* minor,
                 int32_t* revision, char* subRevision, int32_t* id) {
    const void* args[6] = {platform, major, minor, revision, subRevision, id};
    // Stops at the first missing argument, so one call reports one name and leaves the outputs
    // untouched; the dereferences below rely on this.
    for (int i = 0; i < 6; ++i) {
        if (!Api::CheckOutArg(c, args[i], names[static_cast<std::size_t>(i)])) return;
    }
    MIRTResources::GetSystemInfo(c, MIRTApiHandles::CurrentResources(c), Out(platform), *major, *minor, *revision,
                                 Out(subRevision), *id);
    Terminate(platform);
    Terminate(subRevision);
}

void FindLingware(InstanceContext* c, std::string_view fullName, std::string_view foundName, const char* fileName,
                  const char* path, char* full, int32_t* found) {
    if (!Api::CheckOutArg(c, full, fullName) || !Api::CheckOutArg(c, found, foundName)) return;
    bool done = false;
    MIRTResources::FindLingwareFile(c, MIRTApiHandles::CurrentResources(c), Api::InText(path), Api::InText(fileName),
                                    Out(full), done);
    Terminate(full);
    *found = done ? 1 : 0;
}

}  // namespace mirt::MIRTApiInfo
