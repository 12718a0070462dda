// MIRTResources: the user files of a voice configuration (text-preprocessing
// rule files, user lexicons and user phonetic lexicons), found by automatic
// names or numbered parameters, loaded for each export and attached to the
// export's private LwKnowledge.
#include <string>

#include "lingware/MIRTKnowlLink.h"
#include "resources/MIRTResourcesExport.h"
#include "resources/MIRTResourcesVars.h"
#include "resources/MIRTUserKnowlNet.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTResources {
namespace {

namespace KD = MIRTKnowlDef;
using KD::LwType;
using ModFiles::NameOrigin;

// The length leaves out the terminator, so buffers for these names are declared with one byte
// more.
inline constexpr int32_t kAutoNameLen = 30;
// This and the next constant are positions in the slots of a voice's implIds; LoadUserPreproc
// takes the type and sub type properties from there.
inline constexpr int32_t kImplStokenType = 37;
inline constexpr int32_t kImplStokenSubType = 38;

// One kind of user file: its type, the voice's names, the parameter kind and the switch of automatic mode.
struct UserKind {
    LwType lwType;
    // Points to the first of several fixed-size names: LoadUserFiles uses entry 0 as the base name
    // and entries 1 to 3 as the variants.
    const char (*names)[KD::kUserDataNameLen];
    ParamKind paramKind;
    // Configuration key that turns automatic names off when its value equals "OFF".
    std::string_view autoSwitch;
};

// A user package record of a text file that owns knowledge of lwType.
void AddUserPackage(InstanceContext* ctx, ResourcesRecord* resources, std::string_view fullName, LwType lwType,
                    void* word0, void* word1, LingwareRecord*& record) {
    KD::LwPackageDescr descr{};
    // The descriptor is set up with a null list first, so the type and the words stored below
    // stand, whatever this call writes.
    MIRTKnowlLink::LinkLingwarePackage(ctx, nullptr, true, descr);
    descr.lwType = lwType;
    // The meaning of the two words depends on lwType and must match what Attach casts them back
    // to: a preproc network or a phonetic lexicon in word 0, or the full lexicon in word 0 and the
    // morph lexicon in word 1.
    descr.typeArea[0] = word0;
    descr.typeArea[1] = word1;
    AddLingwareRecord(ctx, resources, LwRecordKind::lingware, fullName, nullptr, nullptr, 0, descr, record);
}

// Attaches a compatible user file to slot index of the kind; the export record depends on it.
void Attach(InstanceContext* ctx, LingwareRecord* exportRecord, LwKnowledge& knowledge, LwType lwType, int32_t index,
            LingwareRecord* file) {
    // Starts as false, so a file is attached only when the check expressly sets it.
    bool ok = false;
    CheckLwCompatibility(ctx, View(exportRecord->descr.attribName1, KD::kAttribNameLen),
                         View(exportRecord->descr.attribName2, KD::kAttribNameLen), exportRecord, file, ok);
    // An incompatible file leaves the slot as it was and creates no dependency.
    if (!ok) return;
    switch (lwType) {
        case LwType::LwUserPreproc:
            knowledge.userPreproc[index] = static_cast<KD::PreprocKnowledge*>(file->descr.typeArea[0]);
            break;
        case LwType::LwUserLex:
            knowledge.userFullLex[index] = static_cast<MIRTLex::Lexicon*>(file->descr.typeArea[0]);
            knowledge.userMorphLex[index] = static_cast<MIRTLex::Lexicon*>(file->descr.typeArea[1]);
            break;
        // LoadUserFiles passes only three kinds, so what is left here is the phonetic lexicon.
        default: knowledge.userPhonLex[index] = static_cast<MIRTLex::Lexicon*>(file->descr.typeArea[0]); break;
    }
    // The slots hold plain pointers to data of the file's record, so the export must be known to
    // depend on that record.
    AddLwDependency(ctx, exportRecord, file);
}

}  // namespace

void LoadUserFiles(InstanceContext* ctx, ResourcesRecord* resources, std::string_view pathB, LingwareRecord* record) {
    auto* knowledge = static_cast<LwKnowledge*>(record->descr.typeArea[0]);
    if (knowledge == nullptr) return;
    // Cleared before the voice is tested, so an export without a voice ends up with empty slots,
    // not pointers from an earlier load.
    ClearUserSlots(*knowledge);
    const KD::VoiceKnowledge* voice = knowledge->voice;
    if (voice == nullptr) return;
    const std::string_view block = View(knowledge->name, kConfigNameLen);
    // The numbers 5, 6 and 7 are the parameter kinds that GetParamNames turns into parameter names
    // when automatic mode is off.
    const UserKind kinds[3] = {
        {LwType::LwUserPreproc, voice->userPreprocNames, 5, "MIRTAUTOUSERPREPROC"},
        {LwType::LwUserLex, voice->userLexNames, 6, "MIRTAUTOUSERLEX"},
        {LwType::LwUserPhonLex, voice->phonLexNames, 7, "MIRTAUTOUSERPHONLEX"},
    };
    bool automatic[3];
    for (int32_t k = 0; k < 3; ++k) {
        // Automatic mode is the default for each kind on its own, so one kind can use numbered
        // parameters while the others keep automatic names.
        automatic[k] = !MIRTUserKnowl::ConfigParamEquals(ctx, resources->config, block, kinds[k].autoSwitch, "OFF");
    }
    for (int32_t k = 0; k < 3; ++k) {
        const UserKind& kind = kinds[k];
        NameTriple variants{};
        SetNameTriple(variants, View(kind.names[1], KD::kUserDataNameLen), View(kind.names[2], KD::kUserDataNameLen),
                      View(kind.names[3], KD::kUserDataNameLen));
        for (int32_t i = 0; i < kUserSlots; ++i) {
            LingwareRecord* file = nullptr;
            LoadUserFile(ctx, resources, automatic[k], voice, i, kind.lwType, View(knowledge->configPath, kPathLen),
                         pathB, View(kind.names[0], KD::kUserDataNameLen), variants, block, kind.paramKind, file);
            // A null file means that nothing was found or the load failed. The slot then stays
            // empty and the loop goes on, so slot 1 can be filled while slot 0 is not.
            if (file != nullptr) Attach(ctx, record, *knowledge, kind.lwType, i, file);
        }
    }
}

void LoadUserFile(InstanceContext* ctx, ResourcesRecord* resources, bool automatic, const KD::VoiceKnowledge* voice,
                  int32_t index, LwType lwType, std::string_view pathA, std::string_view pathB,
                  std::string_view baseName, const NameTriple& variants, std::string_view block, ParamKind paramKind,
                  LingwareRecord*& record) {
    // The two modes feed one search. Automatic mode gives a file name made of base name and index,
    // with an empty file parameter; the other mode takes its parameter names from GetParamNames
    // and leaves fileName empty.
    record = nullptr;
    char pathParam[kParamNameLen] = "MIRTUSERDATAPATH";
    char fallbackParam[kParamNameLen] = "";
    char fileParam[kParamNameLen] = "";
    char fileName[kAutoNameLen + 1] = "";
    if (automatic) {
        // A voice that names no base name has no automatic user files.
        if (baseName.empty()) return;
        MakeNumberedKey(ctx, baseName, index, "", fileName, kAutoNameLen + 1);
    } else {
        GetParamNames(ctx, paramKind, index, pathParam, fallbackParam, fileParam);
    }
    char fullName[kRecordNameLen];
    NameOrigin foundOrigin = NameOrigin::Engine;
    bool found = false;
    FindLwFile(ctx, resources, false, block, View(pathParam, kParamNameLen), View(fallbackParam, kParamNameLen), pathA,
               pathB, View(fileParam, kParamNameLen), View(fileName, kAutoNameLen + 1), NameOrigin::Engine, variants,
               fullName, foundOrigin, found);
    // A file that is not found is no error here: record stays null and the caller leaves the slot
    // empty.
    if (!found) return;
    bool loaded = false;
    // The loaded flag is dropped because record alone decides: it is null after a failed load and
    // after a file of the wrong type.
    LoadTextLwFile(ctx, resources, View(fullName, kRecordNameLen), lwType, voice, index, record, loaded);
}

void LoadTextLwFile(InstanceContext* ctx, ResourcesRecord* resources, std::string_view fullName, LwType lwType,
                    const KD::VoiceKnowledge* voice, int32_t index, LingwareRecord*& record, bool& loaded) {
    record = nullptr;
    loaded = false;
    // A record is reused only for a request with neither voice nor index. User files are built
    // with the tables of their voice, so a call from LoadUserFiles, which passes both, loads the
    // file anew.
    if (voice == nullptr && index < 0) record = FindLoadedLingware(resources, fullName, LwRecordKind::lingware);
    if (record == nullptr) {
        // User file names come from the configuration or the lingware, never from the host.
        if (IsLingwareName(ctx, fullName, NameOrigin::Engine) || IsBinName(ctx, fullName, NameOrigin::Engine)) {
            // The name does not tell what such a package holds, so its type can only be compared
            // after loading, in the check at the end.
            LoadLwFile(ctx, resources, fullName, NameOrigin::Engine, record);
        } else if (lwType == LwType::LwUserPreproc) {
            LoadUserPreproc(ctx, resources, voice, index, fullName, record);
        } else if (lwType == LwType::LwUserLex) {
            LoadUserLex(ctx, resources, voice, fullName, record);
        } else if (lwType == LwType::LwUserPhonLex) {
            LoadUserPhonLex(ctx, resources, voice, fullName, record);
        } else {
            MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "illegal lingware data type specified for text file '%s'",
                               fullName);
        }
        // True only when this call made the record: a reused record leaves it false. It stays true
        // when the type check below sets record back to null.
        loaded = record != nullptr;
        if (record == nullptr) MIRTOS::RaiseError(ctx, MIRTErr::kFileNotFound, "file '%s' could not be loaded", fullName);
    }
    // LwUnknown accepts a record of whatever type, but only for a reused record or a package file,
    // since a text file needs one of the three user types above. On a mismatch only the caller's
    // pointer is cleared; the loaded record is not released here.
    if (record != nullptr && lwType != LwType::LwUnknown && record->descr.lwType != lwType) {
        MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible, "file '%s' is not of appropriate lingware data type", fullName);
        record = nullptr;
    }
}

void LoadUserPreproc(InstanceContext* ctx, ResourcesRecord* resources, const KD::VoiceKnowledge* voice, int32_t index,
                     std::string_view fullName, LingwareRecord*& record) {
    record = nullptr;
    MIRTUserKnowl::RuleLingware lingware;
    // Without a voice the rule lingware keeps its default values. With one, each table pointer is
    // tested before it is followed, so a voice lacking symbol tables or implIds still gives the
    // parts it has.
    if (voice != nullptr) {
        lingware.tables = voice->tables;
        lingware.voice = voice;
        lingware.stoken.properties = voice->graphProp;
        if (voice->tables != nullptr) {
            lingware.stoken.graphemes = voice->tables->symTab1;
            if (voice->tables->implIds != nullptr) {
                lingware.stoken.typeProp = voice->tables->implIds->slots[kImplStokenType];
                lingware.stoken.subTypeProp = voice->tables->implIds->slots[kImplStokenSubType];
            }
        }
    }
    char networkName[kAutoNameLen + 1];
    MakeNumberedKey(ctx, "USER", index, "", networkName, kAutoNameLen + 1);
    KD::PreprocKnowledge* network = nullptr;
    bool ok = false;
    MIRTUserKnowl::LoadPreprocNetwork(ctx, "", fullName, View(networkName, kAutoNameLen + 1), false,
                                      MIRTMem::MemKind::dynamic, lingware, network, ok);
    // Success needs both the flag and a network. From then on the package record holds the
    // network, so it must not be disposed of here.
    if (ok && network != nullptr) {
        AddUserPackage(ctx, resources, fullName, LwType::LwUserPreproc, network, nullptr, record);
        return;
    }
    // A network can exist although loading failed; no record refers to it yet, so it is released
    // here before the error is raised.
    if (network != nullptr) MIRTUserKnowl::DisposePreprocKnowledge(ctx, network);
    MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "error loading user text preprocessing from file '%s'", fullName);
}

void LoadUserLex(InstanceContext* ctx, ResourcesRecord* resources, const KD::VoiceKnowledge* voice,
                 std::string_view fullName, LingwareRecord*& record) {
    record = nullptr;
    const UserLexLoader loader = ModVars(ctx).userLexLoaders.userLex;
    bool fullMade = false;
    bool morphMade = false;
    MIRTLex::Lexicon* fullLex = nullptr;
    MIRTLex::Lexicon* morphLex = nullptr;
    bool opened = false;
    bool read = false;
    // With no loader installed, opened and read stay false and the call ends in the same error as
    // an unreadable file.
    if (loader != nullptr) loader(ctx, voice, fullMade, fullLex, morphMade, morphLex, "", fullName, opened, read);
    if (opened && read) {
        // The made flags, not the pointers, say which lexicons exist. A file that yields only a
        // full lexicon gives a null second word, and Attach passes that null on to the morph slot.
        AddUserPackage(ctx, resources, fullName, LwType::LwUserLex, fullMade ? fullLex : nullptr,
                       morphMade ? morphLex : nullptr, record);
        return;
    }
    // The loader may have made one lexicon before it failed on the other, so each is released by
    // its own flag.
    if (fullMade) MIRTLex::DisposeLexicon(ctx, fullLex);
    if (morphMade) MIRTLex::DisposeLexicon(ctx, morphLex);
    MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "error loading user lexicon from file '%s'", fullName);
}

void LoadUserPhonLex(InstanceContext* ctx, ResourcesRecord* resources, const KD::VoiceKnowledge* voice,
                     std::string_view fullName, LingwareRecord*& record) {
    record = nullptr;
    const PhonLexLoader loader = ModVars(ctx).userLexLoaders.phonLex;
    bool made = false;
    MIRTLex::Lexicon* lexicon = nullptr;
    bool opened = false;
    bool read = false;
    // Follows the same protocol as LoadUserLex with a single lexicon: a null loader counts as
    // failure, and the made flag decides what is stored or released.
    if (loader != nullptr) loader(ctx, voice, made, lexicon, "", fullName, opened, read);
    if (opened && read) {
        AddUserPackage(ctx, resources, fullName, LwType::LwUserPhonLex, made ? lexicon : nullptr, nullptr, record);
        return;
    }
    if (made) MIRTLex::DisposeLexicon(ctx, lexicon);
    MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "error loading user phonetic lexicon from file '%s'", fullName);
}

}  // namespace mirt::MIRTResources
