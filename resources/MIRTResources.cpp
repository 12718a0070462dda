// MIRTResources: module state, start and end of the resources, the record list
// with its dependencies and collecting pass, the configuration parameter names
// and the compatibility of a main file with its dependents. Finding and loading
// files is in MIRTResourcesLoad.cpp.
#include "resources/MIRTResources.h"

#include <string>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTMemImage.h"
#include "lingware/MIRTPIL.h"
#include "resources/MIRTResourcesVars.h"
#include "resources/MIRTUserKnowlNet.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTResources {
namespace {

namespace KD = MIRTKnowlDef;
using KD::LwType;
using MIRTMem::MemKind;

constexpr std::string_view kNameTooLong = "lingware data path and/or file name too long; truncated";

// Frees the configuration records that configuration descriptors hold in typeArea[0].
void FreeVoiceConfig(InstanceContext* ctx, void*& record) {
    // Frees only the LwKnowledge record itself. The voice and lexicons it points to are left
    // alone, since the voice is shared with its lingware file.
    auto* knowledge = static_cast<LwKnowledge*>(record);
    if (knowledge != nullptr) MIRTMem::FreeRecord(ctx, MemKind::dynamic, knowledge);
    record = nullptr;
}

void FreeLangDetConfig(InstanceContext* ctx, void*& record) {
    auto* config = static_cast<LangDetConfig*>(record);
    if (config != nullptr) MIRTMem::FreeRecord(ctx, MemKind::dynamic, config);
    record = nullptr;
}

// Frees one unused record with what it holds.
void FreeUnused(InstanceContext* ctx, ResourcesRecord* resources, LingwareRecord*& record) {
    // Gives back the counts this record holds on its dependencies. One that falls to zero is not
    // freed here; CollectUnusedLingware finds it later in the same pass or in the next one.
    for (int32_t i = 0; i < record->depCount; ++i) {
        if (record->deps[i]->userCount > 0) --record->deps[i]->userCount;
    }
    record->depCount = 0;
    // Placeholders and other records without a partition come with nullptr, so neither a block nor
    // a share of totalMemory is given back for them.
    if (record->memory != nullptr) {
        MIRTMemImage::FreeBlock(ctx, record->memory, record->memorySize);
        resources->totalMemory -= record->memorySize;
    }
    MIRTKnowlLink::DisposeLwPackage(ctx, record->descr);
    FreeLingwareRecord(ctx, resources, record);
}

}  // namespace

// Opens an error context under the full name, such as "MIRTResources.StartupResources". The id
// received here is kept so that the destructor closes this same context.
EntryContext::EntryContext(InstanceContext* ctx, std::string_view name) : ctx_(ctx) {
    std::string full = "MIRTResources.";
    full += name;
    MIRTOS::BeginErrorContext(ctx, full, id_);
}

// Runs on every way out of an entry function, early returns included. A returned GetErrorCode is
// evaluated before this destructor, so the code is read while the context is still open.
EntryContext::~EntryContext() { MIRTOS::EndErrorContext(ctx_, id_); }

void Init(InstanceContext* ctx) {
    // Entry functions such as StartupResources and GetResources call Init themselves. A false
    // result must therefore leave at once, or the lines below would reset current and lose the
    // live resources.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTResources)) return;
    MIRTMem::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTSysConf::Init(ctx);
    MIRTKnowl::Init(ctx);
    KD::Init(ctx);
    MIRTUserKnowl::Init(ctx);
    MIRTBinFiles::Init(ctx);
    MIRTKnowlLink::Init(ctx);
    MIRTPIL::Init(ctx);
    MIRTMemImage::Init(ctx);
    MIRTLex::Init(ctx);
    ModVars(ctx).current = nullptr;
    // MIRTKnowlLink disposes of whole descriptors, but the configuration records in typeArea[0]
    // are types of this module. The hooks let it free them; FreeUnused depends on this when it
    // calls DisposeLwPackage.
    MIRTKnowlLink::DisposeHooks hooks;
    hooks.preprocKnowledge = &MIRTUserKnowl::DisposePreprocKnowledge;
    hooks.voiceConfig = &FreeVoiceConfig;
    hooks.langDetConfig = &FreeLangDetConfig;
    MIRTKnowlLink::SetDisposeHooks(ctx, hooks);
    m2_defs::PrepTermination(ctx, "MIRTResources", &MIRTKnowl::NoTermProc);
}

void SetCorpusCheck(InstanceContext* ctx, CorpusCheckProc proc) {
    Init(ctx);
    ModVars(ctx).corpusCheck = proc;
}

bool CheckResources(InstanceContext* ctx, const ResourcesRecord* resources) {
    // The null test has to come first, because the tag is read through the pointer.
    // StartupResources writes the tag and TerminateResources negates it.
    if (resources != nullptr && resources->tag == kResourcesTag) return true;
    MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "invalid resources handle specified");
    return false;
}

int32_t StartupResources(InstanceContext* ctx, std::string_view dataPath, ResourcesRecord*& resources) {
    Init(ctx);
    EntryContext context(ctx, "StartupResources");
    // The token ties this start of the memory module to its end. It is stored in memToken and
    // handed back to ShutdownMemory by TerminateResources.
    int32_t token = 0;
    MIRTMem::StartupMemory(ctx, token);
    MIRTMem::MemState mark{};
    // Marks the working memory so that whatever reading the configuration file takes from it can
    // be dropped at the end. The resources record is in dynamic memory and is not touched by that
    // reset.
    MIRTMem::GetMemState(ctx, MemKind::working, mark);
    resources = MIRTMem::NewRecord<ResourcesRecord>(ctx, MemKind::dynamic);
    resources->tag = kResourcesTag;
    MIRTSysConf::DefaultSysConf(ctx, resources->sysConf);
    // A path that is too long only gives a warning. The start goes on with the cut path, and that
    // is also the one searched for "mirtconfig.txt" below.
    if (!BoundedText(resources->dataPath).Assign(dataPath)) {
        MIRTOS::Warning(ctx, MIRTErr::kTruncated, "system data path too long; truncated");
    }
    resources->config = nullptr;
    resources->firstLw = resources->lastLw = nullptr;
    resources->totalMemory = 0;
    resources->memToken = token;
    resources->autoLoaded = 0;
    // Set before the configuration file is read, so GetResources finds the record even when that
    // reading reports an error.
    ModVars(ctx).current = resources;
    MIRTUserKnowl::LoadConfigFile(ctx, View(resources->dataPath, kDataPathLen), "mirtconfig.txt",
                                  resources->config);
    MIRTMem::ResetMemStateNoPeak(ctx, MemKind::working, mark);
    return MIRTOS::GetErrorCode(ctx);
}

int32_t TerminateResources(InstanceContext* ctx, ResourcesRecord*& resources) {
    Init(ctx);
    EntryContext context(ctx, "TerminateResources");
    if (!CheckResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    for (LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) {
        r->unloadMark = 1;
        r->userCount = 0;
    }
    CollectUnusedLingware(ctx, resources);
    // The configuration goes after the records and before the resources record, which holds the
    // only pointer to it used here.
    if (resources->config != nullptr) MIRTUserKnowl::DisposeConfig(ctx, resources->config);
    // Copied out first, because the record holding it is freed before ShutdownMemory needs the
    // token. The memory module must be ended last, after the final FreeRecord.
    int32_t token = resources->memToken;
    resources->tag = -kResourcesTag;
    MIRTMem::FreeRecord(ctx, MemKind::dynamic, resources);
    MIRTMem::ShutdownMemory(ctx, token);
    resources = nullptr;
    ModVars(ctx).current = nullptr;
    return MIRTOS::GetErrorCode(ctx);
}

void GetResources(InstanceContext* ctx, ResourcesRecord*& resources) {
    Init(ctx);
    resources = ModVars(ctx).current;
}

// --- the record list ----------------------------------------------------------------

void AddLingwareRecord(InstanceContext* ctx, ResourcesRecord* resources, LwRecordKind kind, std::string_view name,
                       LingwareRecord* owner, void* memory, int32_t memorySize, const KD::LwPackageDescr& descr,
                       LingwareRecord*& record) {
    record = MIRTMem::NewRecord<LingwareRecord>(ctx, MemKind::dynamic);
    record->next = nullptr;
    if (!BoundedText(record->name).Assign(name)) MIRTOS::Warning(ctx, MIRTErr::kTruncated, kNameTooLong);
    // A new record has no user and is already marked, so the next collecting pass would free it.
    // Whoever adds one must count a user or clear the mark before CollectUnusedLingware runs.
    record->userCount = 0;
    record->unloadMark = 1;
    record->owner = owner;
    record->depCount = 0;
    record->kind = kind;
    record->memory = memory;
    record->memorySize = memorySize;
    record->descr = descr;
    // firstLw and lastLw are both nullptr in an empty list. New records go to the end, so a walk
    // that is under way while one is added will still reach it.
    if (resources->lastLw == nullptr) {
        resources->firstLw = record;
    } else {
        resources->lastLw->next = record;
    }
    resources->lastLw = record;
    resources->totalMemory += memorySize;
}

void AddPlaceholderRecord(InstanceContext* ctx, ResourcesRecord* resources, std::string_view text1,
                          std::string_view text2, LingwareRecord*& record) {
    KD::LwPackageDescr descr{};
    MIRTKnowlLink::InitLwPackageDescr(ctx, descr);
    // For example "voice1" and "_export" give "#voice1_export". The record gets no partition and
    // size 0, so totalMemory does not change.
    std::string name = "#";
    name += text1;
    name += text2;
    AddLingwareRecord(ctx, resources, LwRecordKind::placeholder, name, nullptr, nullptr, 0, descr, record);
}

void FreeLingwareRecord(InstanceContext* ctx, ResourcesRecord* resources, LingwareRecord*& record) {
    LingwareRecord* before = nullptr;
    // Leaves before at the predecessor, or nullptr when the record is the first one. The record
    // must be in this list: otherwise before would stop at the last entry, and the relinking below
    // would change that entry's next.
    for (LingwareRecord* r = resources->firstLw; r != nullptr && r != record; r = r->next) before = r;
    if (before == nullptr) {
        if (resources->firstLw == record) resources->firstLw = record->next;
    } else {
        before->next = record->next;
    }
    // When the last record goes, lastLw steps back to its predecessor. For the only record that is
    // nullptr, which AddLingwareRecord takes as the sign of an empty list.
    if (resources->lastLw == record) resources->lastLw = before;
    MIRTMem::FreeRecord(ctx, MemKind::dynamic, record);
}

LingwareRecord* FindLoadedLingware(const ResourcesRecord* resources, std::string_view name, LwRecordKind kind) {
    // Stored names are cut to the size of the name field, so the wanted name is cut the same way;
    // a name that was too long could otherwise never be found again.
    const std::string_view wanted = name.substr(0, kRecordNameLen);
    for (LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) {
        if (r->kind == kind && View(r->name, kRecordNameLen) == wanted) return r;
    }
    return nullptr;
}

void AddLwDependency(InstanceContext* ctx, LingwareRecord* holder, LingwareRecord* dependency) {
    // A null on either side is accepted and does nothing. ExportAndLockResources relies on this
    // when BuildExportRecord made no record.
    if (holder == nullptr || dependency == nullptr) return;
    ++dependency->userCount;
    if (holder->depCount >= kMaxDeps) {
        MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "internal limit exceeded : %s",
                           "too many dependencies between resources");
        return;
    }
    // Adding the same dependency twice takes two slots and counts two users. FreeUnused lowers the
    // count once per slot, so the two stay in balance.
    holder->deps[holder->depCount++] = dependency;
}

void SetDepsUnloadMark(LingwareRecord* record, bool mark) {
    // Reaches direct dependencies only and leaves their counts alone. A marked dependency that
    // others still use stays until its last user is gone.
    for (int32_t i = 0; i < record->depCount; ++i) record->deps[i]->unloadMark = mark ? 1 : 0;
}

void CollectUnusedLingware(InstanceContext* ctx, ResourcesRecord* resources) {
    // Freeing a record can release one that stands earlier in the list. With A before B, and B
    // holding the only use of A, the first pass skips A and frees B, the second frees A, and the
    // third frees nothing and ends the loop.
    bool freed = true;
    while (freed) {
        freed = false;
        LingwareRecord* r = resources->firstLw;
        while (r != nullptr) {
            // Read before the record can be freed, since its next field goes with it.
            LingwareRecord* next = r->next;
            if (r->unloadMark != 0 && r->userCount == 0) {
                FreeUnused(ctx, resources, r);
                freed = true;
            }
            r = next;
        }
    }
}

void MakeNumberedKey(InstanceContext*, std::string_view base, int32_t index, std::string_view suffix, char* key,
                     int32_t keyCap) {
    // Base "MIRTUSERLEX" with index 3 and an empty suffix gives "MIRTUSERLEX3".
    std::string text(base);
    text += std::to_string(index);
    text += suffix;
    BoundedText(key, keyCap).Assign(text);
}

void GetParamNames(InstanceContext* ctx, ParamKind paramKind, int32_t index, char (&pathParam)[kParamNameLen],
                   char (&fallbackParam)[kParamNameLen], char (&fileParam)[kParamNameLen]) {
    std::string_view path = "MIRTLINGWAREPATH";
    std::string_view fallback;
    std::string_view file;
    // A kind sets either file or numbered, not both. A non-empty numbered name gets the index
    // appended below; for the other kinds index has no effect.
    std::string_view numbered;
    switch (paramKind) {
        case kParamMainFile: file = "MIRTMAINFILE"; break;
        case 5: path = "MIRTUSERDATAPATH"; numbered = "MIRTUSERPREPROC"; break;
        case 6: path = "MIRTUSERDATAPATH"; numbered = "MIRTUSERLEX"; break;
        case 7: path = "MIRTUSERDATAPATH"; numbered = "MIRTUSERPHONLEX"; break;
        case 9: path = "MIRTTEXTANAPATH"; fallback = "MIRTLINGWAREPATH"; file = "MIRTTEXTANAFILE"; break;
        case 10: path = "MIRTSIGGENPATH"; fallback = "MIRTLINGWAREPATH"; file = "MIRTSIGGENFILE"; break;
        case kParamExtPhonStr:
            path = "MIRTTEXTANAPATH";
            fallback = "MIRTLINGWAREPATH";
            file = "MIRTEXTLEXPHONFILE";
            break;
        case kParamUnitsFile:
            path = "MIRTSIGGENPATH";
            fallback = "MIRTLINGWAREPATH";
            numbered = "MIRTEXTUNITSFILE";
            break;
        // Other kinds keep "MIRTLINGWAREPATH" as their path and get empty fallback and file names.
        default: break;
    }
    BoundedText(pathParam).Assign(path);
    BoundedText(fallbackParam).Assign(fallback);
    if (numbered.empty()) {
        BoundedText(fileParam).Assign(file);
    } else {
        MakeNumberedKey(ctx, numbered, index, "", fileParam, kParamNameLen);
    }
}

bool LangPrefixEqual(std::string_view a, std::string_view b) {
    // Without a '-' the find gives npos and the whole text is the prefix. So "en-us" equals
    // "en-gb", and "en" equals "en-us", but "en" does not equal "eng".
    auto prefix = [](std::string_view s) { return s.substr(0, s.find('-')); };
    return prefix(a) == prefix(b);
}

void CheckLwCompatibility(InstanceContext* ctx, std::string_view expectedName1, std::string_view expectedName2,
                          const LingwareRecord* main, const LingwareRecord* dependent, bool& ok) {
    ok = true;
    // With one side missing there is nothing to compare, and ok stays true.
    if (main == nullptr || dependent == nullptr) return;
    const KD::LwPackageDescr& dep = dependent->descr;
    const std::string_view depName1 = View(dep.attribName1, KD::kAttribNameLen);
    const std::string_view depName2 = View(dep.attribName2, KD::kAttribNameLen);
    const std::string_view expected1 = expectedName1.substr(0, KD::kAttribNameLen);
    switch (main->descr.lwType) {
        // Text analysis and signal generation files need only share the language prefix of the
        // second name, so one file can serve several variants of a language. Any other dependent
        // must be of type LwInvar and match the first name exactly.
        case LwType::LwVoice:
            if (dep.lwType == LwType::LwTextAna || dep.lwType == LwType::LwSigGen) {
                ok = LangPrefixEqual(expectedName2, depName2);
            } else {
                ok = dep.lwType == LwType::LwInvar && expected1 == depName1;
            }
            break;
        // Only the three user file types fit a voice configuration. The first name is compared
        // only when the dependent has a KB list; without one, the type alone decides.
        case LwType::LwVoiceConfig:
            ok = (dep.lwType == LwType::LwUserPreproc || dep.lwType == LwType::LwUserLex ||
                  dep.lwType == LwType::LwUserPhonLex) &&
                 (dep.kbList == nullptr || expected1 == depName1);
            break;
        // Main files of other types put no condition on their dependents.
        default: break;
    }
    if (ok) return;
    // The type names are needed for the error text only, so they are fetched after the check has
    // failed.
    char mainType[MIRTKnowlLink::kLwTypeNameLen];
    char depType[MIRTKnowlLink::kLwTypeNameLen];
    MIRTKnowlLink::LwTypeName(ctx, main->descr.lwType, mainType, sizeof mainType);
    MIRTKnowlLink::LwTypeName(ctx, dep.lwType, depType, sizeof depType);
    MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible, "mismatch between main and dependent lingware (types %s and %s)",
                       View(mainType, sizeof mainType), View(depType, sizeof depType));
}

}  // namespace mirt::MIRTResources
