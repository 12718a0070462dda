// MIRTResources: search paths, finding files with their name variants, loading
// one lingware file or memory image, loading the files a package refers to,
// the configurations made from a file or named in the configuration file, the
// optional files of a voice, the automatic packages and unloading a file.
#include <algorithm>
#include <string>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTMemImage.h"
#include "lingware/MIRTPIL.h"
#include "resources/MIRTResources.h"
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
using ModFiles::NameOrigin;

// The text goes with a warning, not an error: the code that issues it carries on with the cut path
// or name.
constexpr std::string_view kNameTooLong = "lingware data path and/or file name too long; truncated";
constexpr std::string_view kRootBlock = "***ROOT***";
// This variant means the name is tried exactly as given. It must differ from the empty text, which
// marks an unused slot and yields no candidate at all.
constexpr std::string_view kSelf = "@@@";
constexpr int32_t kImageWordLen = 50;
// Room for a parameter value longer than any path, so that a cut can be told.
constexpr int32_t kValueLen = 2 * kPathLen;

// A triple with a single candidate, the unchanged name. The two empty slots are passed over by
// ApplyNameSuffix, so FindLwFile makes one attempt with it.
NameTriple PlainName() {
    NameTriple t{};
    SetNameTriple(t, kSelf, "", "");
    return t;
}

// Both the type and the use must match. A node of the right type with another use is treated as
// not matching and is stepped over by the walkers.
bool IsNode(const KD::KbListNode* node, KD::KBType type) {
    return node->type == type && node->use == KD::KBUse::KBUseImpl;
}

// Folds only the letters A to Z, independent of the locale. Other bytes, such as those of accented
// letters, must be identical.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Tests one candidate name: found, and fullName set, when it opens (a memory
// image from the host counts as found as it stands).
bool TestCandidate(InstanceContext* ctx, std::string_view path, std::string_view candidate, NameOrigin origin,
                   char (&fullName)[kRecordNameLen]) {
    // An image name is copied as it stands and no path is searched. When it does not fit, the cut
    // copy still counts as found, with a warning.
    if (IsMemImageName(ctx, candidate, origin)) {
        if (!BoundedText(fullName).Assign(candidate)) MIRTOS::Warning(ctx, MIRTErr::kTruncated, kNameTooLong);
        return true;
    }
    return MIRTOS::FindFileInPath(ctx, path, candidate, fullName, kRecordNameLen, origin);
}

// Number of records that have record among their dependencies.
int32_t DependentCount(const ResourcesRecord* resources, const LingwareRecord* record) {
    int32_t n = 0;
    for (const LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) {
        // Counts entries, not records: a record that lists the same dependency twice adds 2.
        for (int32_t i = 0; i < r->depCount; ++i) n += r->deps[i] == record ? 1 : 0;
    }
    return n;
}

// Owned records are the configurations that MakeImplicitConfigs derives from a file. Those made by
// DoLoadConfiguration have no owner and are not seen here.
bool OwnsRecords(const ResourcesRecord* resources, const LingwareRecord* record) {
    for (const LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) {
        if (r->owner == record) return true;
    }
    return false;
}

// Keeps the implicit configurations in step with their file: they are marked when it is given up
// and unmarked when it is loaded again.
void SetOwnedMarks(ResourcesRecord* resources, const LingwareRecord* owner, bool mark) {
    for (LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) {
        if (r->owner == owner) r->unloadMark = mark ? 1 : 0;
    }
}

// Compares addresses only and does not read through record, so a handle from the caller can be
// tested before any of its fields is touched.
bool IsListed(const ResourcesRecord* resources, const LingwareRecord* record) {
    for (const LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) {
        if (r == record) return true;
    }
    return false;
}

// The lingware (or image) header a file must carry.
void ExpectedHeader(InstanceContext* ctx, std::string_view fileType, uint32_t mode, MIRTBinFiles::HeaderTable& fields) {
    MIRTBinFiles::ClearHeaderFields(ctx, fields);
    MIRTBinFiles::SetDefaultHeaderFields(ctx, fileType, fields, mode);
    MIRTKnowl::SetLingwareVersionFields(ctx, fields, "0", "0", "");
}

// Reads the KB array of a PIL file into a permanent kind of exactly its size; FALSE on error.
bool ReadPilFile(InstanceContext* ctx, std::string_view fullName, NameOrigin origin, MIRTBinFiles::HeaderTable& fields,
                 MIRTPIL::KbEntry*& kbArray) {
    ExpectedHeader(ctx, "PIL", MIRTBinFiles::kCheckNone, fields);
    char foundName[MIRTPIL::kNameLen];
    int32_t memSize = 0;
    // Opening yields memSize, which the next step needs: the permanent kind has to be fixed at
    // that size before ReadPIL puts the array there.
    MIRTPIL::OpenPIL(ctx, "", fullName, fields, foundName, sizeof foundName, memSize, origin);
    if (MIRTOS::NoError(ctx)) {
        MIRTMem::FixMemKindSize(ctx, MemKind::permanent, memSize);
        MIRTPIL::ReadPIL(ctx, kbArray);
    }
    // An array that is still null counts as a failure even without an error. The caller then frees
    // the permanent kind, so nothing is released here.
    return MIRTOS::NoError(ctx) && kbArray != nullptr;
}

// Copies the names of the two package-attribute nodes at cursor; cursor moves past those present.
void ReadNames(const KD::KbListNode*& cursor, char (&name1)[KD::kAttribNameLen], char (&name2)[KD::kAttribNameLen]) {
    char* names[2] = {name1, name2};
    for (char* name : names) {
        // Both texts are set in every case. If the first node is no attribute, the cursor stays
        // put, the second test fails on the same node, and both names end up empty; with a single
        // attribute node only name1 is filled.
        BoundedText(name, KD::kAttribNameLen).Assign("");
        if (cursor == nullptr || !IsNode(cursor, KD::KBType::KBTypePkgAttrib)) continue;
        const auto* attrib = reinterpret_cast<const KD::PkgAttribRecord*>(cursor->words[0]);
        if (attrib != nullptr) BoundedText(name, KD::kAttribNameLen).Assign(View(attrib->name, KD::kAttribNameLen));
        // Moves on even when the node carries no record; otherwise the same node would be read
        // again for the second name.
        cursor = cursor->next;
    }
}

// cursor is a package reference: its type and name, then the two package
// names it expects; cursor moves past them.
void ReadRef(const KD::KbListNode*& cursor, int32_t& pkgType, char (&name)[KD::kRefNameLen],
             char (&name1)[KD::kAttribNameLen], char (&name2)[KD::kAttribNameLen]) {
    // The caller must have checked that cursor is a package reference. A node without a record
    // gives type -1 and an empty name, and the cursor moves on all the same.
    const auto* ref = reinterpret_cast<const KD::PkgRefRecord*>(cursor->words[0]);
    pkgType = ref != nullptr ? ref->pkgType : -1;
    BoundedText(name).Assign(ref != nullptr ? View(ref->refName, KD::kRefNameLen) : "");
    cursor = cursor->next;
    ReadNames(cursor, name1, name2);
}

int32_t VoiceCount(const KD::LwPackageDescr& descr) {
    int32_t n = 0;
    for (const auto* v = MIRTKnowlLink::FirstVoice(descr); v != nullptr; v = v->next) ++n;
    return n;
}

// The view points into the voice's own data, so it is valid only as long as that lingware is
// loaded. A voice without such a file gives the empty text.
std::string_view ExternPhonStrName(const KD::VoiceKnowledge* voice) {
    return voice->externPhonStr != nullptr ? View(voice->externPhonStr->fileName, KD::kExternFileNameLen) : "";
}

std::string_view VoicePathList(const KD::VoiceKnowledge* voice) {
    return voice->pathList != nullptr ? View(voice->pathList->paths, KD::kPathListLen) : "";
}

// The descriptor of a configuration: the two names of its main file and its type.
KD::LwPackageDescr ConfigDescr(InstanceContext* ctx, std::string_view name1, std::string_view name2, LwType lwType) {
    // Only the names and the type are filled in after initialisation. The caller must still put
    // its own record into typeArea[0].
    KD::LwPackageDescr descr{};
    MIRTKnowlLink::InitLwPackageDescr(ctx, descr);
    BoundedText(descr.attribName1).Assign(name1);
    BoundedText(descr.attribName2).Assign(name2);
    descr.lwType = lwType;
    return descr;
}

// Walks the KB list of a file loaded now and loads, checks and links every package it refers to.
void LoadDependents(InstanceContext* ctx, ResourcesRecord* resources, std::string_view block,
                    std::string_view pathA, bool mainIsBin, LingwareRecord* main) {
    // Stays -1 until the first package start of type 4. Each such start adds 1, so references
    // after the second one belong to voice 1; starts of other types leave the index alone.
    int32_t voiceIndex = -1;
    const KD::KbListNode* cursor = main->descr.kbList;
    while (cursor != nullptr && MIRTOS::NoError(ctx)) {
        if (IsNode(cursor, KD::KBType::KBTypePkgStart)) {
            const auto* head = reinterpret_cast<const KD::PkgRefRecord*>(cursor->words[0]);
            if (head != nullptr && head->pkgType == 4) ++voiceIndex;
            cursor = cursor->next;
            continue;
        }
        if (!IsNode(cursor, KD::KBType::KBTypePkgRef)) {
            cursor = cursor->next;
            continue;
        }
        int32_t pkgType = 0;
        char refName[KD::kRefNameLen];
        char name1[KD::kAttribNameLen];
        char name2[KD::kAttribNameLen];
        // Moves the cursor past the reference and its names. That is why the later continue
        // statements need no step of their own and cannot loop on the same node.
        ReadRef(cursor, pkgType, refName, name1, name2);
        char pathParam[kParamNameLen];
        char fallbackParam[kParamNameLen];
        char fileParam[kParamNameLen];
        // The type of the reference selects which configuration parameters may redirect the search
        // for that package.
        GetParamNames(ctx, pkgType, 0, pathParam, fallbackParam, fileParam);
        LingwareRecord* dep = nullptr;
        bool depLoaded = false;
        // This call leads back here for a package that is newly read, so references are followed
        // to any depth, while one already loaded is just reused. It reports a missing file, so an
        // absent package makes the whole load fail.
        LoadLingwareRec(ctx, resources, true, block, View(pathParam, kParamNameLen),
                        View(fallbackParam, kParamNameLen), pathA, View(fileParam, kParamNameLen),
                        View(refName, KD::kRefNameLen), NameOrigin::Engine, true, mainIsBin, dep, depLoaded);
        // The loop condition repeats the error test, so after an error this ends the walk and does
        // not try the next reference.
        if (dep == nullptr || !MIRTOS::NoError(ctx)) continue;
        bool ok = false;
        CheckLwCompatibility(ctx, View(name1, KD::kAttribNameLen), View(name2, KD::kAttribNameLen), main, dep, ok);
        // Only a compatible package becomes a dependency. The entry is what DependentCount later
        // finds when the package is to be unloaded.
        if (ok) AddLwDependency(ctx, main, dep);
        if (!MIRTOS::NoError(ctx)) continue;
        // The index comes from the file's own list: a reference outside its voices is corrupt data.
        if (main->descr.lwType == LwType::LwVoice &&
            (voiceIndex < 0 || voiceIndex >= VoiceCount(main->descr))) {
            MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted,
                               "corrupted lingware file (package reference outside the voices of '%s')",
                               View(main->name, kRecordNameLen));
            continue;
        }
        // Reached for a voice file only with an index inside its voices: two voices allow 0 and 1.
        // For other main types the index is passed on unchecked and may still be -1.
        MIRTKnowlLink::LinkDependentPackage(ctx, dep->descr, main->descr, voiceIndex, View(dep->name, kRecordNameLen));
    }
}

// A path list (entries separated by line ends) on one line for messages: its non-empty entries
// separated by "; ".
std::string PathListText(std::string_view pathList) {
    // With entries "a", "" and "b" the result is "a; b": the empty entry has end 0 and adds
    // neither text nor separator.
    std::string text;
    while (!pathList.empty()) {
        // Without a further line end, find gives npos, and the minimum makes the rest of the list
        // the last entry.
        const std::size_t end = std::min(pathList.find('\n'), pathList.size());
        if (end > 0) {
            if (!text.empty()) text += "; ";
            text += pathList.substr(0, end);
        }
        // Drops the entry together with its line end. For the last entry there is none, and the
        // bound keeps the removal within the text.
        pathList.remove_prefix(std::min(end + 1, pathList.size()));
    }
    return text;
}

}  // namespace

// --- names ------------------------------------------------------------------------------

bool IsMemImageName(InstanceContext*, std::string_view name, NameOrigin origin) {
    // Only names handed over by the host may denote memory. The same text from a configuration
    // value or a package reference is treated as an ordinary file name.
    if (origin != NameOrigin::Host) return false;
    std::size_t start = 0;
    while (start < name.size() && static_cast<unsigned char>(name[start]) <= ' ') ++start;
    std::size_t end = start;
    while (end < name.size() && static_cast<unsigned char>(name[end]) > ' ') ++end;
    // Compares the first word only, after leading blanks and control characters: "  MIRTBINADDR
    // 123" is an image name, "MIRTBINADDR.bin" is not. Case matters here, unlike for the file
    // suffixes.
    return name.substr(start, std::min<std::size_t>(end - start, kImageWordLen)) == "MIRTBINADDR";
}

// Decides how LoadLwFile reads the data and which suffix is tried first for referenced packages.
// Memory images count as binary.
bool IsBinName(InstanceContext* ctx, std::string_view name, NameOrigin origin) {
    return IsMemImageName(ctx, name, origin) || MIRTOS::HasSuffixNoCase(ctx, name, ".bin");
}

bool IsLingwareName(InstanceContext* ctx, std::string_view name, NameOrigin origin) {
    return IsMemImageName(ctx, name, origin) || MIRTOS::HasSuffixNoCase(ctx, name, ".pil");
}

// The order of the texts is the order in which FindLwFile tries them. Unused places must be given
// as "".
void SetNameTriple(NameTriple& triple, std::string_view a, std::string_view b, std::string_view c) {
    BoundedText(triple.texts[0]).Assign(a);
    BoundedText(triple.texts[1]).Assign(b);
    BoundedText(triple.texts[2]).Assign(c);
}

// With the name "pxpauto", the variant ".bin" gives "pxpauto.bin" and "@@@" gives "pxpauto". An
// empty variant returns false and leaves out untouched, so the caller must not read it then. A
// result that is too long is cut with a warning and still returns true.
bool ApplyNameSuffix(InstanceContext* ctx, std::string_view name, std::string_view variant, char* out,
                     int32_t outCap) {
    if (variant.empty()) return false;
    std::string text(name);
    if (variant != kSelf) text += variant;
    if (!BoundedText(out, outCap).Assign(text)) MIRTOS::Warning(ctx, MIRTErr::kTruncated, kNameTooLong);
    return true;
}

// A configuration starts without user data: all four tables are emptied for every slot, so a null
// entry can be read as a free place.
void ClearUserSlots(LwKnowledge& knowledge) {
    for (int32_t i = 0; i < kUserSlots; ++i) {
        knowledge.userPreproc[i] = nullptr;
        knowledge.userFullLex[i] = nullptr;
        knowledge.userMorphLex[i] = nullptr;
        knowledge.userPhonLex[i] = nullptr;
    }
}

// --- search path and finding files ------------------------------------------------------

void BuildLwSearchPath(InstanceContext* ctx, ResourcesRecord* resources, std::string_view block,
                       std::string_view pathParam, std::string_view fallbackParam, std::string_view pathA,
                       std::string_view pathB, char (&path)[kPathLen]) {
    BoundedText(path).Assign("");
    if (resources != nullptr && !block.empty()) {
        // The buffer is larger than path, so a value that is too long arrives longer than path can
        // take and the failing Assign below reveals the cut.
        std::string value(kValueLen, '\0');
        bool found = false;
        if (!pathParam.empty()) {
            MIRTUserKnowl::GetConfigParam(ctx, resources->config, block, pathParam, value.data(), kValueLen, found);
        }
        // The second parameter is asked only when the first is absent. A first parameter that is
        // present but empty still wins.
        if (!found && !fallbackParam.empty()) {
            MIRTUserKnowl::GetConfigParam(ctx, resources->config, block, fallbackParam, value.data(), kValueLen,
                                          found);
        }
        // A configured path replaces the whole list: the caller's paths, the default path and the
        // data path are then not searched at all.
        if (found) {
            if (!BoundedText(path).Assign(View(value.data(), kValueLen))) {
                MIRTOS::Warning(ctx, MIRTErr::kTruncated, kNameTooLong);
            }
            return;
        }
    }
    // Collects the outcome of all appends, so that one warning is given however many of them were
    // cut.
    bool whole = true;
    auto append = [&](std::string_view entries) {
        bool ok = true;
        MIRTOS::AppendToPathList(ctx, entries, path, kPathLen, ok);
        whole = whole && ok;
    };
    // Earlier entries take precedence in the search: the caller's pathB, then pathA, then the
    // system default, and the data path last.
    append(pathB);
    append(pathA);
    if (resources != nullptr) {
        append(View(resources->sysConf.defaultLwPath, sizeof resources->sysConf.defaultLwPath));
        append(View(resources->dataPath, kDataPathLen));
    }
    if (!whole) MIRTOS::Warning(ctx, MIRTErr::kTruncated, kNameTooLong);
}

void FindLwFile(InstanceContext* ctx, ResourcesRecord* resources, bool report, std::string_view block,
                std::string_view pathParam, std::string_view fallbackParam, std::string_view pathA,
                std::string_view pathB, std::string_view fileParam, std::string_view fileName, NameOrigin origin,
                const NameTriple& variants, char (&fullName)[kRecordNameLen], NameOrigin& foundOrigin, bool& found) {
    // Kept for the error text only. It holds the most recent candidate, from the configuration or
    // from the variants, and is empty when there was nothing to try.
    std::string lastTried;
    BoundedText(fullName).Assign("");
    found = false;
    foundOrigin = NameOrigin::Engine;
    char path[kPathLen];
    BuildLwSearchPath(ctx, resources, block, pathParam, fallbackParam, pathA, pathB, path);
    const std::string_view pathView = View(path, kPathLen);
    bool keyExisted = false;
    if (resources != nullptr && !block.empty() && !fileParam.empty()) {
        // Up to three alternatives can be configured. For "MIRTPXPAUTOFILE" the keys are that
        // name, then with "_1", then with "_2"; the first file that opens is taken. A gap is
        // allowed, since an absent key is merely passed over.
        const std::string_view suffixes[3] = {"", "_1", "_2"};
        std::string value(kRecordNameLen + 1, '\0');
        for (std::string_view suffix : suffixes) {
            if (found) break;
            std::string key(fileParam);
            key += suffix;
            bool exists = false;
            MIRTUserKnowl::GetConfigParam(ctx, resources->config, block, key, value.data(), kRecordNameLen + 1,
                                          exists);
            if (!exists) continue;
            // As soon as one key exists the configuration decides alone: fileName is not tried
            // afterwards, even if none of the configured files can be opened.
            keyExisted = true;
            lastTried = View(value.data(), kRecordNameLen + 1);
            // A configuration value is never a host's memory address.
            found = TestCandidate(ctx, pathView, lastTried, NameOrigin::Engine, fullName);
        }
    }
    if (!keyExisted && !fileName.empty()) {
        for (const char* variant : variants.texts) {
            if (found) break;
            char candidate[kRecordNameLen];
            // Unused places of the triple end here. Without this, candidate would be read without
            // having been set.
            if (!ApplyNameSuffix(ctx, fileName, View(variant, kVariantLen), candidate, kRecordNameLen)) continue;
            lastTried = View(candidate, kRecordNameLen);
            found = TestCandidate(ctx, pathView, lastTried, origin, fullName);
            // Only a name given by the caller passes its origin on; configured names keep Engine.
            // LoadLwFile needs this to tell a memory image from a file of the same name.
            if (found) foundOrigin = origin;
        }
    }
    // With report false a missing file is no error, and the caller must look at found. This is how
    // optional corpora and automatic packages can be absent.
    if (!found && report) {
        MIRTOS::RaiseError(ctx, MIRTErr::kFileNotFound,
                           "lingware file '%s' (last tried file name) using path '%s' not found", lastTried,
                           PathListText(pathView));
    }
}

// --- loading ------------------------------------------------------------------------------

void LoadLwFile(InstanceContext* ctx, ResourcesRecord* resources, std::string_view fullName, NameOrigin origin,
                LingwareRecord*& record) {
    record = nullptr;
    MIRTMem::MemState mark{};
    // The working memory is put back to this mark on every way out, so the header table must not
    // be used after the function returns.
    MIRTMem::GetMemState(ctx, MemKind::working, mark);
    MIRTBinFiles::HeaderTable* fields = nullptr;
    MIRTMem::Select(ctx, MemKind::working);
    MIRTMem::Allocate(ctx, fields, sizeof(MIRTBinFiles::HeaderTable));
    MIRTPIL::KbEntry* kbArray = nullptr;
    bool read = false;
    if (IsBinName(ctx, fullName, origin)) {
        // A binary file is checked for equality with the expected header fields, whereas
        // ReadPilFile asks for no such check.
        ExpectedHeader(ctx, "BIN", MIRTBinFiles::kCheckEqual, *fields);
        uintptr_t root = 0;
        char foundName[kRecordNameLen];
        MIRTMemImage::LoadLingwareImage(ctx, "", fullName, origin, root, *fields, foundName, kRecordNameLen, read);
        // The root address of the loaded image is its KB array, so from here on both formats take
        // the same way.
        kbArray = reinterpret_cast<MIRTPIL::KbEntry*>(root);
        read = read && MIRTOS::NoError(ctx);
    } else {
        read = ReadPilFile(ctx, fullName, origin, *fields, kbArray);
    }
    if (!read) {
        // A failed read may have left part of the data in the permanent kind. It is freed here so
        // that it does not end up with the next file.
        MIRTMem::FreeMemKind(ctx, MemKind::permanent);
        MIRTMem::ResetMemStateNoPeak(ctx, MemKind::working, mark);
        return;
    }
    KD::KbListNode* list = nullptr;
    MIRTPIL::BuildKbList(ctx, kbArray, list);
    KD::LwPackageDescr descr{};
    if (MIRTOS::NoError(ctx)) {
        MIRTKnowlLink::LinkLingwarePackage(ctx, list, false, descr);
    } else {
        // No descriptor has taken over the list at this point, so it has to be released directly.
        // Once linking has been tried, clearing up goes through the descriptor instead.
        MIRTPIL::DisposeKbList(ctx, list);
    }
    if (MIRTOS::NoError(ctx)) {
        void* memory = nullptr;
        int32_t memorySize = 0;
        // The data moves from the permanent kind into a block that the new record receives, which
        // leaves the kind free for the next file. With nothing in it, the record gets a null block
        // of size 0.
        if (MIRTMem::IsPermanentMemEmpty(ctx)) {
            MIRTMem::FreeMemKind(ctx, MemKind::permanent);
        } else {
            MIRTMem::LiberateFixedPartition(ctx, memory, memorySize);
        }
        AddLingwareRecord(ctx, resources, LwRecordKind::lingware, fullName, nullptr, memory, memorySize, descr,
                          record);
    } else {
        MIRTKnowlLink::DisposeLwPackage(ctx, descr);
        MIRTMem::FreeMemKind(ctx, MemKind::permanent);
    }
    // Covers an error raised while the record was being added: the caller then gets nullptr,
    // whatever was stored in record.
    if (!MIRTOS::NoError(ctx)) record = nullptr;
    MIRTMem::ResetMemStateNoPeak(ctx, MemKind::working, mark);
}

// Finds the file first and reads it only if no record has its full name. On success loaded tells
// the two cases apart: true for a file read now, false for one that was there before. A file that
// is not found with report false gives nullptr without an error.
void LoadLingwareRec(InstanceContext* ctx, ResourcesRecord* resources, bool report, std::string_view block,
                     std::string_view pathParam, std::string_view fallbackParam, std::string_view pathA,
                     std::string_view fileParam, std::string_view fileName, NameOrigin origin, bool isRef,
                     bool mainIsBin, LingwareRecord*& record, bool& loaded) {
    record = nullptr;
    loaded = false;
    // Referenced packages are looked for first in the format of the main file: from a binary main
    // file the name "x" is tried as "x.bin" and then as "x.pil". A main file is taken by its name
    // as it stands.
    NameTriple variants{};
    if (!isRef) {
        variants = PlainName();
    } else if (mainIsBin) {
        SetNameTriple(variants, ".bin", ".pil", "");
    } else {
        SetNameTriple(variants, ".pil", ".bin", "");
    }
    char fullName[kRecordNameLen];
    NameOrigin foundOrigin = NameOrigin::Engine;
    bool found = false;
    FindLwFile(ctx, resources, report, block, pathParam, fallbackParam, pathA, "", fileParam, fileName, origin,
               variants, fullName, foundOrigin, found);
    if (!found) return;
    const std::string_view full = View(fullName, kRecordNameLen);
    // The full name is the identity of a file, so two voices that refer to the same package share
    // one record.
    record = FindLoadedLingware(resources, full, LwRecordKind::lingware);
    if (record == nullptr) {
        if (IsLingwareName(ctx, full, foundOrigin) || IsBinName(ctx, full, foundOrigin)) {
            LoadLwFile(ctx, resources, full, foundOrigin, record);
            if (record == nullptr) MIRTOS::RaiseError(ctx, MIRTErr::kFileNotFound, "file '%s' could not be loaded", full);
        } else {
            MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "illegal lingware data type specified for text file '%s'",
                               full);
        }
        loaded = record != nullptr;
        // Only a file read now has its references followed; one that was already loaded was linked
        // at that time. Without this condition its packages would be linked a second time.
        if (loaded && MIRTOS::NoError(ctx)) LoadDependents(ctx, resources, block, pathA, mainIsBin, record);
    }
    // An error in a dependent package also fails the main file, so the caller does not get a
    // record that is only partly linked.
    if (!MIRTOS::NoError(ctx)) {
        record = nullptr;
        loaded = false;
    }
}

// The explicit load of a file: besides loading it, this makes its configurations and counts one
// user. Package references do not come this way; they use LoadLingwareRec directly and so get
// neither.
void LoadMainLingware(InstanceContext* ctx, ResourcesRecord* resources, bool report, std::string_view block,
                      std::string_view pathParam, std::string_view fallbackParam, std::string_view pathA,
                      std::string_view fileParam, std::string_view fileName, NameOrigin origin, bool isRef,
                      bool mainIsBin, LingwareRecord*& record) {
    bool loaded = false;
    LoadLingwareRec(ctx, resources, report, block, pathParam, fallbackParam, pathA, fileParam, fileName, origin,
                    isRef, mainIsBin, record, loaded);
    if (MIRTOS::NoError(ctx) && record != nullptr) {
        // A file that stays loaded keeps its voices: configurations given up
        // while it was still in use are made again by the next explicit load.
        if (loaded || !OwnsRecords(resources, record)) MakeImplicitConfigs(ctx, resources, pathA, record);
    }
    if (MIRTOS::NoError(ctx) && record != nullptr) {
        // A file that was given up but is still present, because others depend on it, is taken
        // back together with its configurations by clearing the marks.
        record->unloadMark = 0;
        SetOwnedMarks(resources, record, false);
        ++record->userCount;
    }
    if (!MIRTOS::NoError(ctx)) record = nullptr;
    // Runs after the user has been counted, so the file just loaded is in use by then. It also
    // runs after a failure, when records loaded on the way may have been left without a user.
    CollectUnusedLingware(ctx, resources);
}

void MakeImplicitConfigs(InstanceContext* ctx, ResourcesRecord* resources, std::string_view pathA,
                         LingwareRecord* main) {
    const std::string_view name1 = View(main->descr.attribName1, KD::kAttribNameLen);
    const std::string_view name2 = View(main->descr.attribName2, KD::kAttribNameLen);
    LingwareRecord* config = nullptr;
    switch (main->descr.lwType) {
        case LwType::LwVoice:
            // A file with three voices gives three configurations, each named after its voice,
            // owned by the file and dependent on it.
            for (auto* voice = MIRTKnowlLink::FirstVoice(main->descr); voice != nullptr; voice = voice->next) {
                NewVoiceConfig(ctx, resources, name1, name2, View(voice->voiceName, KD::kAttribNameLen), pathA, voice,
                               main, config);
                if (config != nullptr) AddLwDependency(ctx, config, main);
            }
            break;
        case LwType::LwLangDet:
            // Named after the full file name, cut to the length of a configuration name, since
            // such a file has no voice whose name could serve.
            NewLangDetConfig(ctx, resources, name1, name2, View(main->name, kConfigNameLen), main->descr.kbList, main,
                             config);
            AddLwDependency(ctx, config, main);
            break;
        // Packages of other types are usable only through the files that refer to them, so they
        // get no configuration.
        default: break;
    }
}

void NewVoiceConfig(InstanceContext* ctx, ResourcesRecord* resources, std::string_view name1,
                    std::string_view name2, std::string_view configName, std::string_view pathA,
                    KD::VoiceKnowledge* voice, LingwareRecord* owner, LingwareRecord*& record) {
    record = nullptr;
    if (voice == nullptr) return;
    KD::LwPackageDescr descr = ConfigDescr(ctx, name1, name2, LwType::LwVoiceConfig);
    auto* knowledge = MIRTMem::NewRecord<LwKnowledge>(ctx, MemKind::dynamic);
    BoundedText(knowledge->name).Assign(configName);
    // Points into the data of the main file and is not a copy. The callers therefore record a
    // dependency on that file, which must stay loaded as long as the configuration.
    knowledge->voice = voice;
    ClearUserSlots(*knowledge);
    descr.typeArea[0] = knowledge;
    bool ok = true;
    // Must come after name and voice are set, because the name is the configuration block searched
    // and the voice tells which files are needed.
    LoadOptionalLwFiles(ctx, resources, *knowledge, pathA, ok);
    if (!BoundedText(knowledge->configPath).Assign(pathA)) MIRTOS::Warning(ctx, MIRTErr::kTruncated, kNameTooLong);
    BoundedText(knowledge->enginePath).Assign("");
    AddLingwareRecord(ctx, resources, LwRecordKind::configuration, configName, owner, nullptr, 0, descr, record);
    // With a required file missing or refused the caller gets nullptr, although the record has
    // already been added.
    if (!ok) record = nullptr;
}

void NewLangDetConfig(InstanceContext* ctx, ResourcesRecord* resources, std::string_view name1,
                      std::string_view name2, std::string_view configName, KD::KbListNode* kbList,
                      LingwareRecord* owner, LingwareRecord*& record) {
    record = nullptr;
    if (kbList == nullptr) return;
    KD::LwPackageDescr descr = ConfigDescr(ctx, name1, name2, LwType::LwLangDetConfig);
    auto* config = MIRTMem::NewRecord<LangDetConfig>(ctx, MemKind::dynamic);
    BoundedText(config->name).Assign(configName);
    // The list still belongs to the main file. As for voices, it is the dependency recorded by the
    // callers that ties the two lifetimes together.
    config->kbList = kbList;
    descr.typeArea[0] = config;
    AddLingwareRecord(ctx, resources, LwRecordKind::configuration, configName, owner, nullptr, 0, descr, record);
}

void LoadOptionalLwFiles(InstanceContext* ctx, ResourcesRecord* resources, LwKnowledge& knowledge,
                         std::string_view pathA, bool& ok) {
    // All file names are emptied before the first return, so they can be read even when there is
    // no voice.
    BoundedText(knowledge.extPhonStrFile).Assign("");
    for (auto& file : knowledge.corpusFiles) BoundedText(file).Assign("");
    ok = true;
    const auto* voice = knowledge.voice;
    if (voice == nullptr) return;
    const std::string_view block = View(knowledge.name, kConfigNameLen);
    NameOrigin foundOrigin = NameOrigin::Engine;
    const std::string_view extName = ExternPhonStrName(voice);
    if (!extName.empty()) {
        bool found = false;
        // This file is not optional: a voice that names one and does not find it raises an error
        // and clears ok.
        FindLwFile(ctx, resources, true, block, "MIRTTEXTANAPATH", "MIRTLINGWAREPATH", pathA, "", "MIRTEXTLEXPHONFILE",
                   extName, NameOrigin::Engine, PlainName(), knowledge.extPhonStrFile, foundOrigin, found);
        if (!found) ok = false;
    }
    MIRTUserKnowl::ConfigTable* config = resources != nullptr ? resources->config : nullptr;
    // The switch has three states. ON makes optional corpora required, OFF leaves them out
    // unsearched, and anything else uses them if they are there.
    const bool switchOn = MIRTUserKnowl::ConfigParamEquals(ctx, config, block, "MIRTUSEOPTIONALCORP", "ON");
    const bool switchOff = MIRTUserKnowl::ConfigParamEquals(ctx, config, block, "MIRTUSEOPTIONALCORP", "OFF");
    const CorpusCheckProc check = ModVars(ctx).corpusCheck;
    // Stops at the first corpus that fails. The later entries then keep their previous
    // corpusSkipped value, so a caller must look at ok first.
    for (int32_t c = 0; c < kCorpora && ok; ++c) {
        knowledge.corpusSkipped[c] = 0;
        const KD::CorpusDescr* corpus = voice->corpora[c];
        if (corpus == nullptr) continue;
        const bool optional = voice->corpFlags[c] != 0;
        if (optional && switchOff) {
            knowledge.corpusSkipped[c] = 1;
            continue;
        }
        // Example with an optional corpus whose file is missing: without the switch it is skipped
        // and ok stays true; with ON the search raises an error and ok becomes false.
        const bool mayLeaveOut = optional && !switchOn;
        char fileParam[kParamNameLen];
        MakeNumberedKey(ctx, "MIRTEXTUNITSFILE", c, "", fileParam, kParamNameLen);
        bool found = false;
        FindLwFile(ctx, resources, !mayLeaveOut, block, "MIRTSIGGENPATH", "MIRTLINGWAREPATH", pathA, "",
                   View(fileParam, kParamNameLen), View(corpus->signalFileName, KD::kCorpusNameLen), NameOrigin::Engine,
                   PlainName(), knowledge.corpusFiles[c], foundOrigin, found);
        bool usable = found;
        // Finding the file is not enough once a check is installed: it may still reject the corpus
        // by clearing usable. Without a check every file found is accepted.
        if (found && check != nullptr) {
            check(ctx, corpus, View(knowledge.corpusFiles[c], kRecordNameLen), VoicePathList(voice), usable);
        }
        if (usable) continue;
        if (mayLeaveOut) {
            knowledge.corpusSkipped[c] = 1;
            BoundedText(knowledge.corpusFiles[c]).Assign("");
            // An optional corpus may be absent, but one that is present and rejected fails the
            // configuration all the same.
            if (found) ok = false;
        } else {
            ok = false;
        }
    }
}

// Uses a configuration that is already loaded, implicit ones from voice files included, or else
// builds one from the block of that name. Either way each successful call counts one more user.
void DoLoadConfiguration(InstanceContext* ctx, ResourcesRecord* resources, std::string_view configName,
                         LingwareRecord*& record) {
    record = nullptr;
    LingwareRecord* config = nullptr;
    if (resources->config == nullptr) {
        MIRTOS::RaiseError(ctx, MIRTErr::kFileNotFound, "no configuration information available");
    } else {
        // Configurations are named like blocks: without regard to case.
        for (LingwareRecord* r = resources->firstLw; r != nullptr && config == nullptr; r = r->next) {
            if (r->kind == LwRecordKind::configuration && EqualNoCase(View(r->name, kRecordNameLen), configName)) {
                config = r;
            }
        }
    }
    if (config == nullptr && MIRTOS::NoError(ctx)) {
        std::string mainFile(kRecordNameLen + 1, '\0');
        bool hasMain = false;
        if (!MIRTUserKnowl::ConfigBlockExists(ctx, resources->config, configName)) {
            MIRTOS::RaiseError(ctx, MIRTErr::kFileNotFound, "configuration '%s' not found in configuration file",
                               configName);
        } else {
            // The value read here serves to decide between binary and text and to fill the
            // messages. The file itself is found through the parameter name given to
            // LoadLingwareRec, which also tries the keys with "_1" and "_2".
            MIRTUserKnowl::GetConfigParam(ctx, resources->config, configName, "MIRTMAINFILE", mainFile.data(),
                                          kRecordNameLen + 1, hasMain);
            if (!hasMain) {
                MIRTOS::RaiseError(ctx, MIRTErr::kFileNotFound,
                                   "missing main file definition in configuration '%s' (missing parameter %s)",
                                   configName, "MIRTMAINFILE");
            }
        }
        const std::string_view mainName = View(mainFile.data(), kRecordNameLen + 1);
        LingwareRecord* main = nullptr;
        bool loaded = false;
        if (MIRTOS::NoError(ctx)) {
            LoadLingwareRec(ctx, resources, true, configName, "MIRTLINGWAREPATH", "", "", "MIRTMAINFILE", "",
                            NameOrigin::Engine, false, IsBinName(ctx, mainName, NameOrigin::Engine), main, loaded);
        }
        if (MIRTOS::NoError(ctx) && main != nullptr) {
            const std::string_view name1 = View(main->descr.attribName1, KD::kAttribNameLen);
            const std::string_view name2 = View(main->descr.attribName2, KD::kAttribNameLen);
            if (main->descr.lwType == LwType::LwVoice) {
                // A named configuration takes only the first voice of its main file. It has no
                // owner, so unloading the file through its handle does not mark this
                // configuration.
                NewVoiceConfig(ctx, resources, name1, name2, configName, "", MIRTKnowlLink::FirstVoice(main->descr), nullptr,
                               config);
            } else if (main->descr.lwType == LwType::LwLangDet) {
                NewLangDetConfig(ctx, resources, name1, name2, configName, main->descr.kbList, nullptr, config);
            } else {
                MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible,
                                   "lingware file '%s' is not appropriate as configuration main file", mainName);
            }
            AddLwDependency(ctx, config, main);
        }
    }
    if (config != nullptr && MIRTOS::NoError(ctx)) {
        // A configuration found in the list may have been given up already. The marks of its
        // dependencies are cleared too, since it needs them again.
        config->unloadMark = 0;
        SetDepsUnloadMark(config, false);
        ++config->userCount;
        record = config;
    }
    CollectUnusedLingware(ctx, resources);
}

void LoadAutoPackages(InstanceContext* ctx, ResourcesRecord* resources) {
    // The packages are tried once per resources record, at its first load of a lingware or
    // configuration.
    if (resources->autoLoaded != 0) return;
    LoadAutoPackage(ctx, resources, kRootBlock, "MIRTPXPAUTOFILE", "pxpauto");
    LoadAutoPackage(ctx, resources, kRootBlock, "MIRTLDPAUTOFILE", "ldpauto");
    LoadAutoPackage(ctx, resources, kRootBlock, "MIRTPCPAUTOFILE", "pcpauto");
    // Set whether or not the files were there, so absent packages are not searched for again at
    // every load.
    resources->autoLoaded = 1;
}

// The search is silent, so an absent package is normal. Both flags are true, which makes "pxpauto"
// be tried as "pxpauto.bin" and then as "pxpauto.pil" unless the root block names a file. Loading
// it as a main file gives it a user of its own.
void LoadAutoPackage(InstanceContext* ctx, ResourcesRecord* resources, std::string_view block,
                     std::string_view fileParam, std::string_view fileName) {
    LingwareRecord* record = nullptr;
    LoadMainLingware(ctx, resources, false, block, "", "", "", fileParam, fileName, NameOrigin::Engine, true, true,
                     record);
    if (record != nullptr) MIRTOS::Write3StrLn(ctx, "loaded lingware file '", View(record->name, kRecordNameLen), "'");
}

// --- entry points ---------------------------------------------------------------------------

int32_t LoadLingware(InstanceContext* ctx, ResourcesRecord* resources, std::string_view path,
                     std::string_view fileName, LingwareRecord*& handle) {
    Init(ctx);
    EntryContext context(ctx, "LoadLingware");
    handle = nullptr;
    if (!CheckResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    LoadAutoPackages(ctx, resources);
    if (fileName.empty()) {
        // The default name comes from the engine and gets suffixes: "mirt.pil", then "mirt.bin".
        // The empty block keeps configuration parameters out of the search, for this file and for
        // the packages it refers to.
        LoadMainLingware(ctx, resources, true, "", "", "", path, "", "mirt", NameOrigin::Engine, true, false, handle);
    } else {
        // Only here is the origin Host, so only a name passed to this call can denote a memory
        // image. The name gets no suffix, and its format decides which one is tried first for the
        // referenced packages.
        LoadMainLingware(ctx, resources, true, "", "", "", path, "", fileName, NameOrigin::Host, false,
                         IsBinName(ctx, fileName, NameOrigin::Host), handle);
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t LoadConfiguration(InstanceContext* ctx, ResourcesRecord* resources, std::string_view configName,
                          LingwareRecord*& handle) {
    Init(ctx);
    EntryContext context(ctx, "LoadConfiguration");
    handle = nullptr;
    if (!CheckResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    // Comes before the configuration itself, so the automatic packages are already in the list
    // when its files are loaded.
    LoadAutoPackages(ctx, resources);
    DoLoadConfiguration(ctx, resources, configName, handle);
    return MIRTOS::GetErrorCode(ctx);
}

// Takes back one explicit load. After success the handle is null even if the file stays loaded for
// other users; after an error it is left as it was.
int32_t UnloadLingware(InstanceContext* ctx, ResourcesRecord* resources, LingwareRecord*& handle) {
    Init(ctx);
    EntryContext context(ctx, "UnloadLingware");
    if (!CheckResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    // The order of the tests matters: kind may be read only once the handle is known to be in the
    // list. Configuration handles are refused here.
    if (handle == nullptr || !IsListed(resources, handle) || handle->kind != LwRecordKind::lingware) {
        MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "illegal lingware handle used in function call");
        return MIRTOS::GetErrorCode(ctx);
    }
    // Users beyond the dependent records are explicit loads. With one dependent, a count going
    // from 3 to 2 marks nothing, since 2 is more than 1; going from 2 to 1 sets the marks.
    if (handle->userCount > 0) --handle->userCount;
    // The file and its implicit configurations are given up with its last explicit load only.
    if (handle->userCount <= DependentCount(resources, handle)) {
        handle->unloadMark = 1;
        SetOwnedMarks(resources, handle, true);
    }
    CollectUnusedLingware(ctx, resources);
    handle = nullptr;
    return MIRTOS::GetErrorCode(ctx);
}

}  // namespace mirt::MIRTResources
