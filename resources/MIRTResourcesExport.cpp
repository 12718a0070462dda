// MIRTResources: export records for engines, their return, and the unloading
// of configurations.
#include "resources/MIRTResourcesExport.h"

#include <exception>

#include "lingware/MIRTKnowlPAMaps.h"
#include "resources/MIRTResourcesVars.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTResources {
namespace {

namespace KD = MIRTKnowlDef;
using KD::LwType;
using MIRTMem::MemKind;

constexpr std::string_view kIllegalHandle = "illegal lingware handle used in function call";

// Compares addresses and does not read through record. UnloadConfiguration can therefore ask about
// a handle before it looks at any of its fields.
bool Listed(const ResourcesRecord* resources, const LingwareRecord* record) {
    for (const LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) {
        if (r == record) return true;
    }
    return false;
}

// Counts dependency slots, not holders: a record that lists this one twice adds 2, just as
// AddLwDependency raised userCount twice. What userCount has beyond this number comes from
// explicit loads and locks.
int32_t Dependents(const ResourcesRecord* resources, const LingwareRecord* record) {
    int32_t n = 0;
    for (const LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) {
        for (int32_t i = 0; i < r->depCount; ++i) n += r->deps[i] == record ? 1 : 0;
    }
    return n;
}

// Frees the voice copies, lowers every count the export raised and frees the record.
void GiveBack(InstanceContext* ctx, ResourceExport*& exportRec) {
    // Frees just what BuildExportRecord allocated for the voice: the copy and its own map table.
    // The LwKnowledge copy itself stays in typeArea[0] of the export record and goes when that
    // record is collected.
    for (int32_t i = 0; i < exportRec->voiceCount; ++i) {
        LwKnowledge* copy = exportRec->voices[i];
        if (copy == nullptr || copy->voice == nullptr) continue;
        // The table must go first, because the pointer to it is inside the voice copy freed next.
        if (copy->voice->paInpMaps != nullptr) MIRTMem::FreeRecord(ctx, MemKind::dynamic, copy->voice->paInpMaps);
        MIRTMem::FreeRecord(ctx, MemKind::dynamic, copy->voice);
        copy->voice = nullptr;
    }
    // This only lowers counts. The export records, and with them their hold on configurations and
    // extensions, disappear in the collecting pass that callers run after GiveBack.
    for (int32_t i = 0; i < exportRec->lockedVoiceCount; ++i) {
        if (exportRec->lockedVoices[i]->userCount > 0) --exportRec->lockedVoices[i]->userCount;
    }
    for (int32_t i = 0; i < exportRec->lockedLangDetCount; ++i) {
        if (exportRec->lockedLangDet[i]->userCount > 0) --exportRec->lockedLangDet[i]->userCount;
    }
    MIRTMem::FreeRecord(ctx, MemKind::dynamic, exportRec);
    exportRec = nullptr;
}

// Gives back what an export locked so far when a fatal error unwinds through it.
class ExportGuard {
public:
    // Keeps a reference to the caller's pointer, not a copy, so the guard sees when that pointer
    // is set to nullptr. The number of exceptions in flight is noted for comparison in the
    // destructor.
    ExportGuard(InstanceContext* ctx, ResourcesRecord* resources, ResourceExport*& exportRec)
        : ctx_(ctx), resources_(resources), exportRec_(exportRec), unwinding_(std::uncaught_exceptions()) {}
    ~ExportGuard() {
        // More exceptions in flight than at construction means that this scope is being left by a
        // throw. On a normal return the numbers are equal and nothing is given back. Comparing
        // with the noted number, not with zero, keeps this right when the export itself runs
        // during another unwinding.
        if (std::uncaught_exceptions() <= unwinding_ || exportRec_ == nullptr) return;
        GiveBack(ctx_, exportRec_);
        CollectUnusedLingware(ctx_, resources_);
    }
    ExportGuard(const ExportGuard&) = delete;
    ExportGuard& operator=(const ExportGuard&) = delete;

private:
    InstanceContext* ctx_;
    ResourcesRecord* resources_;
    ResourceExport*& exportRec_;
    int unwinding_;
};

// Adds the input maps and templates of every loaded extension to the voice copy;
// the export record depends on each extension it took something from.
void AddExtensions(InstanceContext* ctx, ResourcesRecord* resources, LingwareRecord* record,
                   KD::VoiceKnowledge* voice) {
    for (LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) {
        if (r->descr.lwType == LwType::LwPhonMapExt) {
            // The result only decides on the warning. The dependency is added even when some maps
            // did not fit, since others may have been taken.
            bool complete = true;
            MIRTKnowl::AddPAInpMaps(ctx, voice, static_cast<const KD::PAInpMapTable*>(r->descr.typeArea[0]),
                                    complete);
            if (!complete) MIRTOS::Warning(ctx, MIRTErr::kTruncated, "too many PA to IPA mappings loaded");
            AddLwDependency(ctx, record, r);
        } else if (r->descr.lwType == LwType::LwProsoTmplExt) {
            bool ok = true;
            // Empty words are skipped. The first set that does not fit ends the loop, so there is
            // one warning per extension and its remaining sets are not tried.
            for (void* word : r->descr.typeArea) {
                if (!ok) break;
                if (word == nullptr) continue;
                MIRTKnowl::AddProsoTemplate(ctx, voice, static_cast<KD::ProsoTmplSet*>(word), ok);
                if (!ok) MIRTOS::Warning(ctx, MIRTErr::kTruncated, "too many proso templates loaded");
            }
            AddLwDependency(ctx, record, r);
        }
    }
}

// Takes the language-detection maps of one configuration.
void AddLangDetMaps(InstanceContext* ctx, LingwareRecord* config, ResourceExport& exportRec) {
    const auto* langDet = static_cast<const LangDetConfig*>(config->descr.typeArea[0]);
    if (langDet == nullptr) return;
    for (const KD::KbListNode* node = langDet->kbList; node != nullptr; node = node->next) {
        if (node->type != KD::KBType::KBTypeLangDetMap) continue;
        // Once the table is full, every further map gives its own warning and is left out; the
        // maps already taken stay.
        if (exportRec.langDetCount >= kMaxLangDetMaps) {
            MIRTOS::Warning(ctx, MIRTErr::kTruncated, "too many language detection modules (%d)\n", {}, {}, {},
                            exportRec.langDetCount);
            continue;
        }
        exportRec.langDetMaps[exportRec.langDetCount++] = reinterpret_cast<KD::LangDetMap*>(node->words[0]);
        // The configuration is counted once per map and entered in lockedLangDet each time. One
        // with two maps gets two users and two entries, which GiveBack lowers one by one.
        ++config->userCount;
        exportRec.lockedLangDet[exportRec.lockedLangDetCount++] = config;
    }
}

}  // namespace

void SetUserLexLoaders(InstanceContext* ctx, const UserLexLoaders& loaders) {
    // The module variables must be registered before the loaders can be stored in them.
    Init(ctx);
    ModVars(ctx).userLexLoaders = loaders;
}

void BuildExportRecord(InstanceContext* ctx, ResourcesRecord* resources, std::string_view path,
                       LingwareRecord* config, ResourceExport& exportRec, LingwareRecord*& record) {
    record = nullptr;
    const auto* original = static_cast<const LwKnowledge*>(config->descr.typeArea[0]);
    // A configuration without knowledge yields no export record, and record stays nullptr for the
    // caller.
    if (original == nullptr) return;
    // The kind is placeholder although the descriptor copied next has the type of a voice
    // configuration. That difference keeps the loop in ExportAndLockResources from exporting the
    // export when it reaches this new record at the end of the list.
    AddPlaceholderRecord(ctx, resources, View(config->name, kRecordNameLen), "_export", record);
    record->descr = config->descr;
    // Locked at once: the record and its copies are given back whatever happens next.
    ++record->userCount;
    exportRec.lockedVoices[exportRec.lockedVoiceCount++] = record;
    auto* copy = MIRTMem::NewRecord<LwKnowledge>(ctx, MemKind::dynamic);
    *copy = *original;
    // The copied pointer still names the loaded voice. It is cleared before the copy is entered in
    // voices, because GiveBack frees any voice it finds there.
    copy->voice = nullptr;
    // Replaces the pointer that came with the descriptor, so disposing of the export record frees
    // this copy and not the configuration's own knowledge.
    record->descr.typeArea[0] = copy;
    exportRec.voices[exportRec.voiceCount++] = copy;
    if (original->voice != nullptr) {
        auto* voice = MIRTMem::NewRecord<KD::VoiceKnowledge>(ctx, MemKind::dynamic);
        *voice = *original->voice;
        // The copy stands alone and must not lead into the chain of the loaded voice.
        voice->next = nullptr;
        // The copy gets its own table even when the original has none, so AddExtensions can add
        // maps without changing the loaded voice that other configurations may share.
        voice->paInpMaps = MIRTMem::NewRecord<KD::PAInpMapTable>(ctx, MemKind::dynamic);
        if (original->voice->paInpMaps != nullptr) *voice->paInpMaps = *original->voice->paInpMaps;
        copy->voice = voice;
        AddExtensions(ctx, resources, record, voice);
    }
    LoadUserFiles(ctx, resources, path, record);
    // The configuration's path goes in as pathA and the caller's path as pathB, so the caller's
    // path is searched before it.
    BuildLwSearchPath(ctx, resources, View(copy->name, kConfigNameLen), "MIRTENGINEFILEPATH", "",
                      View(copy->configPath, kPathLen), path, copy->enginePath);
}

int32_t ExportAndLockResources(InstanceContext* ctx, ResourcesRecord* resources, std::string_view path,
                               ResourceExport*& exportRec) {
    Init(ctx);
    EntryContext context(ctx, "ExportAndLockResources");
    // Cleared first, so the caller gets nullptr when the handle is refused or an error unwinds.
    // The record is built under a local pointer and handed over only at the end.
    exportRec = nullptr;
    if (!CheckResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    ResourceExport* building = MIRTMem::NewRecord<ResourceExport>(ctx, MemKind::dynamic);
    *building = ResourceExport{};
    building->totalMemory = resources->totalMemory;
    ExportGuard guard(ctx, resources, building);
    for (LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) {
        // Marked configurations are on their way out and are not exported. The kind test also
        // skips the export records that this loop appends while it is walking.
        if (r->kind != LwRecordKind::configuration || r->descr.lwType != LwType::LwVoiceConfig || r->unloadMark != 0) {
            continue;
        }
        if (building->voiceCount >= kMaxExportVoices) {
            MIRTOS::Warning(ctx, MIRTErr::kTruncated, "too many voice configurations (%d)\n", {}, {}, {},
                            building->voiceCount);
            continue;
        }
        LingwareRecord* record = nullptr;
        BuildExportRecord(ctx, resources, path, r, *building, record);
        // The export record holds its configuration, so an unload during the export cannot free
        // what the copy still points to.
        AddLwDependency(ctx, record, r);
    }
    for (LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) {
        if (r->kind == LwRecordKind::configuration && r->descr.lwType == LwType::LwLangDetConfig) {
            AddLangDetMaps(ctx, r, *building);
        }
    }
    CollectUnusedLingware(ctx, resources);
    exportRec = building;
    // Ownership has passed to the caller. With the local pointer cleared, the guard has nothing
    // left to give back.
    building = nullptr;
    return MIRTOS::GetErrorCode(ctx);
}

int32_t ReturnAndUnlockResources(InstanceContext* ctx, ResourcesRecord* resources, ResourceExport*& exportRec) {
    Init(ctx);
    EntryContext context(ctx, "ReturnAndUnlockResources");
    if (!CheckResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    // Without an export this is just a collecting pass. Otherwise the export records are now
    // unused and still marked from their creation, so the pass frees them and then whatever only
    // they kept loaded.
    if (exportRec != nullptr) GiveBack(ctx, exportRec);
    CollectUnusedLingware(ctx, resources);
    return MIRTOS::GetErrorCode(ctx);
}

int32_t UnloadConfiguration(InstanceContext* ctx, ResourcesRecord* resources, LingwareRecord*& handle) {
    Init(ctx);
    EntryContext context(ctx, "UnloadConfiguration");
    if (!CheckResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    // The order matters: kind is read only after the handle has been found in the list.
    if (handle == nullptr || !Listed(resources, handle) || handle->kind != LwRecordKind::configuration) {
        MIRTOS::RaiseError(ctx, MIRTErr::kInternal, kIllegalHandle);
        return MIRTOS::GetErrorCode(ctx);
    }
    // Only a load is given back: the counts of exports and other dependents stay,
    // so that nothing they use is freed under them.
    const int32_t dependents = Dependents(resources, handle);
    // Loaded twice and exported once, a voice configuration has 3 users and 1 dependent. The first
    // unload leaves 2 and changes nothing else; the second leaves 1, so the record is marked and
    // goes once the export is returned.
    if (handle->userCount > dependents) --handle->userCount;
    if (handle->userCount <= dependents) {
        handle->unloadMark = 1;
        // The files it depends on are marked as well, so they can go in the same collecting run if
        // nobody else uses them.
        SetDepsUnloadMark(handle, true);
    }
    CollectUnusedLingware(ctx, resources);
    // The caller's handle is cleared even when the record stays in the list for its other users.
    handle = nullptr;
    return MIRTOS::GetErrorCode(ctx);
}

}  // namespace mirt::MIRTResources
