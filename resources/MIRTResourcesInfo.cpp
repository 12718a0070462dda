// MIRTResources: information queries over lingware headers and the loaded records.
#include "resources/MIRTResourcesInfo.h"

#include <string>
#include <vector>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlDefCorpus.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlDefVoice.h"
#include "lingware/MIRTSysConf.h"
#include "lingware/MIRTVersion.h"
#include "resources/MIRTResourcesVars.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTResources {
namespace {

namespace KD = MIRTKnowlDef;
namespace BF = MIRTBinFiles;
using KD::KBType;
using KD::LwType;
using ModFiles::NameOrigin;

constexpr std::string_view kIllegalHandle = "illegal lingware handle used in function call";
constexpr std::string_view kIllegalVoice = "illegal voice number %d";
// Voice entries take header fields 16 to 29: kVoiceFields consecutive fields starting here, one
// voice per field. GetLingwareInfo walks the whole range, while GetLingwareVoiceInfo adds
// voiceIndex to this base.
constexpr int32_t kFirstVoiceField = 16;
constexpr int32_t kVoiceFields = 14;
constexpr int32_t kVoiceNameLen = 20;
constexpr int32_t kGenderAgeLen = 20;
constexpr int32_t kRateLen = 10;
// Limit for one CollectPackages call, which gathers a single package type. The 200th match is
// still accepted and the next one raises an error.
constexpr int32_t kMaxPackages = 200;
constexpr int32_t kMapNameLen = 50;
constexpr int32_t kPkgPhonMapExt = 2;
constexpr int32_t kPkgVoice = 4;
constexpr int32_t kPkgLangDet = 1;

// NIL resources are allowed; a record that is given must be live.
bool CheckOptionalResources(InstanceContext* ctx, ResourcesRecord* resources) {
    return resources == nullptr || CheckResources(ctx, resources);
}

// Compares addresses and does not dereference record, so CheckLwHandle can test a caller's pointer
// before anything reads through it.
bool Listed(const ResourcesRecord* resources, const LingwareRecord* record) {
    for (const LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) {
        if (r == record) return true;
    }
    return false;
}

// Returns an owned copy because the value buffer dies with the call. The buffer is zeroed and one
// character longer than the length passed on, so the text stays terminated even at full field
// length.
std::string FieldText(InstanceContext* ctx, const BF::HeaderTable& fields, int32_t i) {
    char value[BF::kFieldLen + 1] = {};
    BF::GetHeaderField(ctx, fields, i, value, BF::kFieldLen);
    return std::string(View(value, BF::kFieldLen));
}

// The match is exact and case-sensitive: a header saying "pil" is not accepted as lingware.
bool IsLingwareType(std::string_view fileType) { return fileType == "PIL" || fileType == "BIN"; }

// The comma-separated items of text.
std::vector<std::string_view> Items(std::string_view text) {
    // The views point into text, so the string behind it must outlive the result. There is at
    // least one item, even for empty text, which is why callers may take element 0 unchecked.
    // Empty items are kept, so positions stay fixed: "a,,c" gives "a", "" and "c".
    std::vector<std::string_view> items;
    while (true) {
        const std::size_t comma = text.find(',');
        items.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return items;
        text.remove_prefix(comma + 1);
    }
}

// Text shorter than n comes back whole, as substr clamps the length. n must not be negative,
// because the cast would turn it into a huge length and nothing would be cut.
std::string_view Cut(std::string_view text, int32_t n) { return text.substr(0, static_cast<std::size_t>(n)); }

// GetNrVoices and GetVoiceInfo both filter with this test, which makes 0 to count - 1 the valid
// voice indexes of GetVoiceInfo as long as the list does not change. A record marked for unloading
// drops out at once, and the voices behind it move down by one.
bool IsVoiceConfig(const LingwareRecord* r) {
    return r->kind == LwRecordKind::configuration && r->descr.lwType == LwType::LwVoiceConfig && r->unloadMark == 0;
}

// Valid for package start and package reference nodes, whose first word holds the address of a
// PkgRefRecord. Other node types keep other structures there, so check the type first; the result
// can be null.
const KD::PkgRefRecord* PkgRecord(const KD::KbListNode* node) {
    return reinterpret_cast<const KD::PkgRefRecord*>(node->words[0]);
}

// The package starts of type pkgType of every record not given up, in list order.
bool CollectPackages(InstanceContext* ctx, const ResourcesRecord* resources, int32_t pkgType,
                     std::vector<const KD::KbListNode*>& packages) {
    // The collected nodes are borrowed from the records' knowledge lists and must not be kept
    // beyond the query. After a FALSE return the vector holds the packages found up to the limit,
    // so callers return without using it.
    packages.clear();
    for (const LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) {
        if (r->unloadMark != 0) continue;
        for (const KD::KbListNode* n = r->descr.kbList; n != nullptr; n = n->next) {
            // The order of these tests matters: the node type shows that the word is a package
            // record, and the null test comes before pkgType is read.
            if (n->type != KBType::KBTypePkgStart || PkgRecord(n) == nullptr || PkgRecord(n)->pkgType != pkgType) {
                continue;
            }
            if (static_cast<int32_t>(packages.size()) >= kMaxPackages) {
                MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "too many loaded knowledge base packages");
                return false;
            }
            packages.push_back(n);
        }
    }
    return true;
}

// The package of voice voiceIndex and the phonetic-map extensions; FALSE with the error recorded.
bool AlphabetPackages(InstanceContext* ctx, const ResourcesRecord* resources, int32_t voiceIndex,
                      const KD::KbListNode*& voice, std::vector<const KD::KbListNode*>& extensions) {
    std::vector<const KD::KbListNode*> voices;
    if (!CollectPackages(ctx, resources, kPkgVoice, voices) ||
        !CollectPackages(ctx, resources, kPkgPhonMapExt, extensions)) {
        return false;
    }
    // voiceIndex counts voice package starts in list order. This check comes after both
    // collections, so extensions is already filled when the index turns out to be illegal.
    if (voiceIndex < 0 || voiceIndex >= static_cast<int32_t>(voices.size())) {
        MIRTOS::RaiseError(ctx, MIRTErr::kVoiceNumber, kIllegalVoice, {}, {}, {}, voiceIndex);
        return false;
    }
    voice = voices[static_cast<std::size_t>(voiceIndex)];
    return true;
}

// Use it on KBTypePAInpMaps nodes, as only the node type tells what the first word points to.
// Callers test the result for null before reading maps.
const KD::PAInpMapTable* MapTable(const KD::KbListNode* node) {
    return reinterpret_cast<const KD::PAInpMapTable*>(node->words[0]);
}

// Dereferences the package record without a test. The nodes come from CollectPackages, which has
// already dropped package starts with a null record.
bool HasMapList(const KD::KbListNode* package) {
    const int32_t type = PkgRecord(package)->pkgType;
    return type == kPkgVoice || type == kPkgPhonMapExt;
}

// Gives the size of the first map table after the package start that has an entry. Tables are
// filled from the front, so counting stops at the first null: maps of m0, m1, null counts 2. A
// table with null in front counts 0 and the search goes on to the next one.
int32_t CountPAInpMaps(const KD::KbListNode* package) {
    if (!HasMapList(package)) return 0;
    for (const KD::KbListNode* n = package->next; n != nullptr; n = n->next) {
        if (n->type != KBType::KBTypePAInpMaps || MapTable(n) == nullptr) continue;
        int32_t count = 0;
        while (count < KD::kPAInpMaps && MapTable(n)->maps[count] != nullptr) ++count;
        if (count > 0) return count;
    }
    return 0;
}

// Tables without an entry at index are passed over. A map without a record still succeeds, with an
// empty name, so that it keeps its number among the alphabets; an error is raised when no table
// has the entry.
bool GetPAInpMapName(InstanceContext* ctx, const KD::KbListNode* package, int32_t index, BoundedText name) {
    if (HasMapList(package) && index >= 0 && index < KD::kPAInpMaps) {
        for (const KD::KbListNode* n = package->next; n != nullptr; n = n->next) {
            if (n->type != KBType::KBTypePAInpMaps || MapTable(n) == nullptr) continue;
            const KD::PAInpMap* map = MapTable(n)->maps[index];
            if (map == nullptr) continue;
            name.Assign(map->rec != nullptr ? Cut(View(map->rec->alphabet, KD::kPAAlphabetLen), kMapNameLen) : "");
            return true;
        }
    }
    MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "invalid phonetic input mapping number %d", {}, {}, {}, index);
    return false;
}

// Calls entry(name, isDataFile) for every module of a voice lingware, in order.
template <class F>
void ForEachModule(InstanceContext* ctx, const LingwareRecord* handle, F&& entry) {
    // The name of the handle itself decides the extension for every package reference, including
    // those found in its dependencies: reference "abc" becomes "abc.bin" for a binary image and
    // "abc.pil" otherwise.
    const bool image = IsBinName(ctx, View(handle->name, kRecordNameLen), NameOrigin::Host);
    // The lingware's own modules come before those of its dependencies, in the order of deps.
    // GetLingwareModuleName numbers modules by this order, so changing it renumbers them for
    // callers.
    std::vector<const LingwareRecord*> files = {handle};
    for (int32_t i = 0; i < handle->depCount; ++i) files.push_back(handle->deps[i]);
    for (const LingwareRecord* file : files) {
        for (const KD::KbListNode* n = file->descr.kbList; n != nullptr; n = n->next) {
            if (n->type == KBType::KBTypePkgRef && PkgRecord(n) != nullptr) {
                const std::string_view ref = View(PkgRecord(n)->refName, KD::kRefNameLen);
                // entry returns false to stop the walk, and the return here leaves all the nested
                // loops at once. An empty reference is skipped before entry is called, so it takes
                // no module number.
                if (!ref.empty() && !entry(std::string(ref) + (image ? ".bin" : ".pil"), false)) return;
            } else if (n->type == KBType::KBTypeCorpus) {
                const auto* corpus = reinterpret_cast<const KD::CorpusDescr*>(n->words[0]);
                // A corpus whose signal is held in memory needs no separate signal file and is
                // therefore not listed as a module.
                if (corpus != nullptr && corpus->units.signalInMemory == 0 &&
                    !entry(std::string(View(corpus->signalFileName, KD::kCorpusNameLen)), true)) {
                    return;
                }
            } else if (n->type == KBType::KBTypeExternPhonStr) {
                const auto* ext = reinterpret_cast<const KD::ExternPhonStrRecord*>(n->words[0]);
                const std::string_view file = ext != nullptr ? View(ext->fileName, KD::kExternFileNameLen) : "";
                if (!file.empty() && !entry(std::string(file), true)) return;
            }
        }
    }
}

// A voice lingware handle of the list, or -9999.
bool CheckLwHandle(InstanceContext* ctx, const ResourcesRecord* resources, const LingwareRecord* handle) {
    // The handle must be found in the list before callers read descr or deps, since a pointer to a
    // freed record would otherwise be followed.
    if (handle != nullptr && Listed(resources, handle)) return true;
    MIRTOS::RaiseError(ctx, MIRTErr::kInternal, kIllegalHandle);
    return false;
}

}  // namespace

// Exact, case-sensitive match: "male" gives 1, but "Male" or an empty text gives kUnknownGender.
// The codes are handed to callers of both voice queries.
int32_t GenderFromText(std::string_view text) {
    if (text == "female") return 0;
    if (text == "male") return 1;
    return kUnknownGender;
}

// The position in the table is the code returned, so "adult" gives 2. Reordering the entries
// changes the results of the queries, and the loop bound must follow the length of the table.
int32_t AgeFromText(std::string_view text) {
    const std::string_view ages[] = {"child", "teen", "adult", "senior"};
    for (int32_t i = 0; i < 4; ++i) {
        if (text == ages[i]) return i;
    }
    return kUnknownAge;
}

bool ReadLwHeader(InstanceContext* ctx, std::string_view fileName, BF::HeaderTable& fields) {
    char fullName[kRecordNameLen];
    // The result has three cases: 0 for a file not opened, negative for a bad header, and
    // otherwise a header that was read. The two failures share an error code and differ in their
    // message. The full name is not passed on to the caller.
    const int32_t result = BF::ReadBinHeaderOnly(ctx, "", fileName, fullName, kRecordNameLen, fields, NameOrigin::Host);
    if (result == 0) {
        MIRTOS::RaiseError(ctx, MIRTErr::kFileNotFound, "MIRT lingware file '%s' not opened", fileName);
        return false;
    }
    if (result < 0) {
        MIRTOS::RaiseError(ctx, MIRTErr::kFileNotFound, "erroneous header in lingware file '%s'", fileName);
        return false;
    }
    // A readable header is not enough, as other binary files carry one too; the file type field
    // must name a lingware type before callers interpret the remaining fields.
    if (!IsLingwareType(FieldText(ctx, fields, BF::kFieldFileType))) {
        MIRTOS::RaiseError(ctx, MIRTErr::kFileNotFound, "input file '%s' is not a lingware file", fileName);
        return false;
    }
    return true;
}

int32_t GetSystemInfo(InstanceContext* ctx, ResourcesRecord* resources, BoundedText platform, int32_t& major,
                      int32_t& minor, int32_t& revision, BoundedText subRevision, int32_t& sysConfVersion) {
    Init(ctx);
    EntryContext context(ctx, "GetSystemInfo");
    // Outputs are cleared before the first check, so a caller that ignores the error code sees
    // empty texts and zeros instead of leftovers.
    platform.Assign("");
    subRevision.Assign("");
    major = minor = revision = sysConfVersion = 0;
    if (!CheckOptionalResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    int32_t osKind = 0;
    int32_t osNumber = 0;
    char osName[BF::kFieldLen] = {};
    MIRTOS::GetOSInfo(ctx, osKind, osName, BF::kFieldLen, osNumber);
    platform.Assign(View(osName, BF::kFieldLen));
    major = MIRTVersion::MajorVersion(ctx);
    minor = MIRTVersion::MinorVersion(ctx);
    revision = MIRTVersion::Revision(ctx);
    char sub[BF::kFieldLen] = {};
    MIRTVersion::SubRevisionText(ctx, sub, BF::kFieldLen);
    subRevision.Assign(View(sub, BF::kFieldLen));
    MIRTSysConf::SysConf conf{};
    // The version reported is that of the default system configuration, built here in a local;
    // nothing is taken from the resources, which are merely checked.
    MIRTSysConf::DefaultSysConf(ctx, conf);
    sysConfVersion = conf.version;
    return MIRTOS::GetErrorCode(ctx);
}

int32_t GetLingwareInfo(InstanceContext* ctx, ResourcesRecord* resources, std::string_view fileName,
                        BoundedText platform, int32_t& major, int32_t& minor, int32_t& revision,
                        BoundedText subRevision, int32_t& lingwareId, BoundedText voiceNames, int32_t& voiceCount) {
    Init(ctx);
    EntryContext context(ctx, "GetLingwareInfo");
    // Used twice: at entry, and again when a version field is not a number, so that a failure
    // halfway does not leave some outputs filled.
    const auto clear = [&] {
        platform.Assign("");
        subRevision.Assign("");
        voiceNames.Assign("");
        major = minor = revision = lingwareId = voiceCount = 0;
    };
    clear();
    BF::HeaderTable fields{};
    if (!CheckOptionalResources(ctx, resources) || !ReadLwHeader(ctx, fileName, fields)) {
        return MIRTOS::GetErrorCode(ctx);
    }
    platform.Assign(FieldText(ctx, fields, BF::kFieldOS));
    subRevision.Assign(FieldText(ctx, fields, MIRTKnowl::kFieldSubRev));
    // Pairs each header field with its output, so one loop converts them and reports the offending
    // field number. If the third field fails, major and minor have already been written and are
    // cleared again.
    const struct {
        int32_t field;
        int32_t* out;
    } numbers[] = {{MIRTKnowl::kFieldMajVers, &major},
                   {MIRTKnowl::kFieldMinVers, &minor},
                   {MIRTKnowl::kFieldRev, &revision},
                   {MIRTKnowl::kFieldLingwId, &lingwareId}};
    for (const auto& n : numbers) {
        if (!BF::GetHeaderFieldInt(ctx, fields, n.field, *n.out)) {
            clear();
            MIRTOS::RaiseError(ctx, MIRTErr::kFileNotFound,
                               "header field '%d' in lingware file '%s' is not an integer value", fileName, {}, {},
                               n.field);
            return MIRTOS::GetErrorCode(ctx);
        }
    }
    std::string names;
    for (int32_t i = 0; i < kVoiceFields; ++i) {
        const std::string entry = FieldText(ctx, fields, kFirstVoiceField + i);
        // Empty fields are skipped and not counted, so a place in voiceNames need not equal the
        // voiceIndex of GetLingwareVoiceInfo, which addresses the field directly. With fields 16
        // and 18 filled and 17 empty, voiceCount is 2 and the second name belongs to voiceIndex 2.
        if (entry.empty()) continue;
        if (voiceCount > 0) names += ' ';
        names += Cut(Items(entry)[0], kVoiceNameLen);
        ++voiceCount;
    }
    voiceNames.Assign(names);
    return MIRTOS::GetErrorCode(ctx);
}

int32_t GetLingwareVoiceInfo(InstanceContext* ctx, ResourcesRecord* resources, std::string_view fileName,
                             int32_t voiceIndex, BoundedText name, BoundedText language, int32_t& gender,
                             int32_t& age, int32_t& sampleRate) {
    Init(ctx);
    EntryContext context(ctx, "GetLingwareVoiceInfo");
    name.Assign("");
    language.Assign("");
    gender = kUnknownGender;
    age = kUnknownAge;
    sampleRate = 0;
    BF::HeaderTable fields{};
    if (!CheckOptionalResources(ctx, resources) || !ReadLwHeader(ctx, fileName, fields)) {
        return MIRTOS::GetErrorCode(ctx);
    }
    // An index outside 0 to 13, like an empty field below, adds no error: the caller gets the
    // empty name and unknown values set above.
    if (voiceIndex < 0 || voiceIndex >= kVoiceFields) return MIRTOS::GetErrorCode(ctx);
    const std::string entry = FieldText(ctx, fields, kFirstVoiceField + voiceIndex);
    if (entry.empty()) return MIRTOS::GetErrorCode(ctx);
    // The items are views into entry, which must stay a named local until the last output is
    // assigned. For "v1,en,female,adult,22050" the outputs are name v1, language en, gender 0, age
    // 2 and sampleRate 22050.
    const std::vector<std::string_view> items = Items(entry);
    // Entries may have fewer than five items; a missing one reads as empty text. "v1,en" thus
    // gives unknown gender and age and a rate of 0.
    const auto item = [&](std::size_t i) { return i < items.size() ? items[i] : std::string_view{}; };
    name.Assign(item(0));
    language.Assign(item(1));
    gender = GenderFromText(Cut(item(2), kGenderAgeLen));
    age = AgeFromText(Cut(item(3), kGenderAgeLen));
    const std::string_view rate = Cut(item(4), kRateLen);
    sampleRate = rate.empty() ? 0 : MIRTOS::StrToInt(ctx, rate);
    return MIRTOS::GetErrorCode(ctx);
}

int32_t FindLingwareFile(InstanceContext* ctx, ResourcesRecord* resources, std::string_view path,
                         std::string_view fileName, BoundedText fullName, bool& found) {
    Init(ctx);
    EntryContext context(ctx, "FindLingwareFile");
    fullName.Assign("");
    found = false;
    if (!CheckOptionalResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    char searchPath[kPathLen];
    BuildLwSearchPath(ctx, resources, "", "", "", "", path, searchPath);
    const bool given = !fileName.empty();
    BF::HeaderTable fields{};
    char name[kRecordNameLen] = {};
    // Without a file name the default "mirt.pil" is searched for, and its name is marked as coming
    // from the engine; a name given by the caller is marked as a host name. Both choices hang on
    // the same flag and must change together.
    const int32_t result = BF::ReadBinHeaderOnly(ctx, View(searchPath, kPathLen), given ? fileName : "mirt.pil", name,
                                                 kRecordNameLen, fields, given ? NameOrigin::Host : NameOrigin::Engine);
    // A file that is missing, has a bad header or is of another type is an ordinary outcome here:
    // found stays false and this function raises no error itself, unlike ReadLwHeader.
    if (result != 1 || !IsLingwareType(FieldText(ctx, fields, BF::kFieldFileType))) return MIRTOS::GetErrorCode(ctx);
    // These are the four fields GetLingwareInfo insists on. Requiring integers here keeps a file
    // from being reported as found when that query would then reject its header.
    for (int32_t field : {MIRTKnowl::kFieldMajVers, MIRTKnowl::kFieldMinVers, MIRTKnowl::kFieldRev,
                          MIRTKnowl::kFieldLingwId}) {
        int32_t n = 0;
        if (!BF::GetHeaderFieldInt(ctx, fields, field, n)) return MIRTOS::GetErrorCode(ctx);
    }
    // Set after all checks, together with fullName, so a name is delivered only with found = true.
    found = true;
    fullName.Assign(View(name, kRecordNameLen));
    return MIRTOS::GetErrorCode(ctx);
}

int32_t GetNrVoices(InstanceContext* ctx, ResourcesRecord* resources, int32_t& count) {
    Init(ctx);
    EntryContext context(ctx, "GetNrVoices");
    count = 0;
    if (!CheckResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    // Marked configurations are left out although they are still in the list, so the count can be
    // smaller than the number of loaded records.
    for (const LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) count += IsVoiceConfig(r) ? 1 : 0;
    return MIRTOS::GetErrorCode(ctx);
}

int32_t GetVoiceInfo(InstanceContext* ctx, ResourcesRecord* resources, int32_t voiceIndex, BoundedText name,
                     BoundedText voiceCode, BoundedText language, int32_t& gender, int32_t& age,
                     int32_t& sampleRate) {
    Init(ctx);
    EntryContext context(ctx, "GetVoiceInfo");
    name.Assign("");
    voiceCode.Assign("");
    language.Assign("");
    gender = kUnknownGender;
    age = kUnknownAge;
    sampleRate = 0;
    if (!CheckResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    const LingwareRecord* config = nullptr;
    int32_t n = 0;
    for (const LingwareRecord* r = resources->firstLw; r != nullptr && config == nullptr; r = r->next) {
        // n advances only for records that pass IsVoiceConfig, thanks to the order of the two
        // operands. With a voice package, configuration A, a marked configuration and
        // configuration C in the list, voiceIndex 1 selects C. A negative index matches nothing
        // and ends in the error below.
        if (IsVoiceConfig(r) && n++ == voiceIndex) config = r;
    }
    if (config == nullptr) {
        MIRTOS::RaiseError(ctx, MIRTErr::kVoiceNumber, kIllegalVoice, {}, {}, {}, voiceIndex);
        return MIRTOS::GetErrorCode(ctx);
    }
    name.Assign(View(config->name, kRecordNameLen));
    // For a configuration record typeArea[0] holds an LwKnowledge; for a voice lingware it holds
    // the VoiceKnowledge directly, as GetLingwareVersId reads it. If either pointer is null, the
    // name is still returned and the attributes keep their unknown values, without an error.
    const auto* knowledge = static_cast<const LwKnowledge*>(config->descr.typeArea[0]);
    const KD::VoiceKnowledge* voice = knowledge != nullptr ? knowledge->voice : nullptr;
    if (voice != nullptr) {
        voiceCode.Assign(View(voice->voiceCode, KD::kVoiceCodeLen));
        language.Assign(View(voice->language, KD::kLanguageLen));
        gender = GenderFromText(View(voice->gender, KD::kAttribNameLen));
        age = AgeFromText(View(voice->age, KD::kAttribNameLen));
        sampleRate = voice->sampleRates[1];
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t GetNrPhonAlphabets(InstanceContext* ctx, ResourcesRecord* resources, int32_t voiceIndex, int32_t& count) {
    Init(ctx);
    EntryContext context(ctx, "GetNrPhonAlphabets");
    count = 0;
    if (!CheckResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    const KD::KbListNode* voice = nullptr;
    std::vector<const KD::KbListNode*> extensions;
    if (!AlphabetPackages(ctx, resources, voiceIndex, voice, extensions)) return MIRTOS::GetErrorCode(ctx);
    // Every live extension counts, whichever voice is asked for; only the last addend depends on
    // voiceIndex. The sum is the upper bound for alphabetIndex in GetPhonAlphabetInfo, which walks
    // the same packages with the same counting function.
    for (const KD::KbListNode* p : extensions) count += CountPAInpMaps(p);
    count += CountPAInpMaps(voice);
    return MIRTOS::GetErrorCode(ctx);
}

int32_t GetPhonAlphabetInfo(InstanceContext* ctx, ResourcesRecord* resources, int32_t voiceIndex,
                            int32_t alphabetIndex, BoundedText name) {
    Init(ctx);
    EntryContext context(ctx, "GetPhonAlphabetInfo");
    name.Assign("");
    if (!CheckResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    const KD::KbListNode* voice = nullptr;
    std::vector<const KD::KbListNode*> extensions;
    if (!AlphabetPackages(ctx, resources, voiceIndex, voice, extensions)) return MIRTOS::GetErrorCode(ctx);
    // The most recently loaded extension first, then the voice's own maps.
    std::vector<const KD::KbListNode*> order(extensions.rbegin(), extensions.rend());
    order.push_back(voice);
    // index is the remainder within the current package. Suppose extension A with 2 maps precedes
    // B with 3 in the list: alphabetIndex 4 passes B, leaving 1, and selects map 1 of A. A
    // negative number stays negative through the subtractions and reaches the error, which reports
    // the original alphabetIndex.
    int32_t index = alphabetIndex;
    for (const KD::KbListNode* p : order) {
        const int32_t n = CountPAInpMaps(p);
        if (index >= 0 && index < n) {
            GetPAInpMapName(ctx, p, index, name);
            return MIRTOS::GetErrorCode(ctx);
        }
        index -= n;
    }
    MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "illegal alphabet number %d", {}, {}, {}, alphabetIndex);
    return MIRTOS::GetErrorCode(ctx);
}

int32_t GetNrDetectableLang(InstanceContext* ctx, ResourcesRecord* resources, int32_t& count) {
    Init(ctx);
    EntryContext context(ctx, "GetNrDetectableLang");
    count = 0;
    if (!CheckResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    std::vector<const KD::KbListNode*> packages;
    if (!CollectPackages(ctx, resources, kPkgLangDet, packages)) return MIRTOS::GetErrorCode(ctx);
    for (const KD::KbListNode* p : packages) {
        // Nodes are counted by type alone, even when their map pointer is null, which matches the
        // numbering in GetDetectableLangInfo.
        for (const KD::KbListNode* n = p; n != nullptr; n = n->next) count += n->type == KBType::KBTypeLangDetMap;
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t GetDetectableLangInfo(InstanceContext* ctx, ResourcesRecord* resources, int32_t index, BoundedText language) {
    Init(ctx);
    EntryContext context(ctx, "GetDetectableLangInfo");
    language.Assign("");
    if (!CheckResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    std::vector<const KD::KbListNode*> packages;
    if (!CollectPackages(ctx, resources, kPkgLangDet, packages)) return MIRTOS::GetErrorCode(ctx);
    int32_t i = 0;
    for (const KD::KbListNode* p : packages) {
        for (const KD::KbListNode* n = p; n != nullptr; n = n->next) {
            // i advances only on language map nodes, because the type test comes first and
            // short-circuits. Swapping the two tests would number every node in the list. A null
            // map keeps its number and yields an empty language.
            if (n->type != KBType::KBTypeLangDetMap || i++ != index) continue;
            const auto* map = reinterpret_cast<const KD::LangDetMap*>(n->words[0]);
            language.Assign(map != nullptr ? View(map->langName, KD::kLangNameLen) : "");
            return MIRTOS::GetErrorCode(ctx);
        }
    }
    MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "illegal language number %d", {}, {}, {}, index);
    return MIRTOS::GetErrorCode(ctx);
}

int32_t GetLingwareModuleCount(InstanceContext* ctx, ResourcesRecord* resources, LingwareRecord* handle,
                               int32_t& count) {
    Init(ctx);
    EntryContext context(ctx, "GetLingwareModuleCount");
    count = 0;
    if (!CheckResources(ctx, resources) || !CheckLwHandle(ctx, resources, handle)) return MIRTOS::GetErrorCode(ctx);
    // Other lingware types are not an error; they report 0 modules.
    if (handle->descr.lwType != LwType::LwVoice) return MIRTOS::GetErrorCode(ctx);
    ForEachModule(ctx, handle, [&](const std::string&, bool) {
        ++count;
        return true;
    });
    return MIRTOS::GetErrorCode(ctx);
}

int32_t GetLingwareModuleName(InstanceContext* ctx, ResourcesRecord* resources, LingwareRecord* handle,
                              int32_t index, BoundedText name, bool& isDataFile) {
    Init(ctx);
    EntryContext context(ctx, "GetLingwareModuleName");
    name.Assign("");
    isDataFile = false;
    if (!CheckResources(ctx, resources) || !CheckLwHandle(ctx, resources, handle)) return MIRTOS::GetErrorCode(ctx);
    if (handle->descr.lwType != LwType::LwVoice) return MIRTOS::GetErrorCode(ctx);
    int32_t i = 0;
    ForEachModule(ctx, handle, [&](const std::string& module, bool dataFile) {
        // Returning true moves on to the next module and false ends the walk once the wanted one
        // is copied. An index beyond the last module leaves the name empty and raises no error
        // here, so callers take the range from GetLingwareModuleCount.
        if (i++ != index) return true;
        name.Assign(module);
        isDataFile = dataFile;
        return false;
    });
    return MIRTOS::GetErrorCode(ctx);
}

int32_t GetLingwareVersId(InstanceContext* ctx, ResourcesRecord* resources, LingwareRecord* handle, int32_t which,
                          BoundedText id) {
    Init(ctx);
    EntryContext context(ctx, "GetLingwareVersId");
    id.Assign("");
    if (!CheckResources(ctx, resources)) return MIRTOS::GetErrorCode(ctx);
    // A null handle stands for the first voice lingware in the list that is not marked for
    // unloading. If there is none, handle remains null and CheckLwHandle raises the error.
    if (handle == nullptr) {
        for (LingwareRecord* r = resources->firstLw; r != nullptr && handle == nullptr; r = r->next) {
            if (r->descr.lwType == LwType::LwVoice && r->unloadMark == 0) handle = r;
        }
    }
    if (!CheckLwHandle(ctx, resources, handle)) return MIRTOS::GetErrorCode(ctx);
    const KD::LwPackageDescr& d = handle->descr;
    // typeArea[0] is read as voice knowledge only after the type test, since its content depends
    // on lwType. The result may be null, and the table below then carries null texts for the voice
    // entries.
    const auto* voice = d.lwType == LwType::LwVoice ? static_cast<const KD::VoiceKnowledge*>(d.typeArea[0]) : nullptr;
    const struct {
        int32_t which;
        LwType lwType;
        const char* text;
    } ids[] = {
        {1, LwType::LwPhonMapExt, d.attribName2},
        {2, LwType::LwLangDet, d.attribName2},
        {3, LwType::LwProsoTmplExt, d.attribName2},
        {21, LwType::LwVoice, voice != nullptr ? voice->textAnaName : nullptr},
        {22, LwType::LwVoice, voice != nullptr ? voice->sigGenName : nullptr},
        {23, LwType::LwVoice, voice != nullptr ? voice->paName : nullptr},
    };
    for (const auto& entry : ids) {
        // Both the number and the lingware type must match. Asking a voice lingware for id 1, or
        // using an unlisted number, leaves id empty without an error.
        if (entry.which == which && entry.lwType == d.lwType) id.Assign(View(entry.text, KD::kAttribNameLen));
    }
    return MIRTOS::GetErrorCode(ctx);
}

}  // namespace mirt::MIRTResources
