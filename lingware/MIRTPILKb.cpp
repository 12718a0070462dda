// MIRTPIL: the table of KB types (the one place where the reader of each KB
// content is chosen) and the readers of package and voice attributes and of
// the KBs held inline in the entry.
#include <array>

#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTPILRead.h"

namespace mirt::MIRTPIL {
namespace {

namespace KD = MIRTKnowlDef;
using KD::KBType;

// Reads a record of object type T into content word 0 with fill run on a new record.
template <class T, int32_t objType, void (*fill)(InstanceContext*, T&)>
bool ReadRecord(InstanceContext* ctx, KbEntry& entry) {
    ObjRef ref = ReadObj(ctx, objType);
    // The pointer is stored for NIL and for an earlier object too, so word 0 is set whatever the
    // reference was.
    entry.words[0] = reinterpret_cast<KD::KbWord>(ref.obj);
    if (ref.isNew) fill(ctx, *ref.As<T>());
    // True means that this call created and filled a record. NIL and a reference to an earlier
    // record both give false.
    return ref.isNew;
}

void FillPkgRef(InstanceContext* ctx, KD::PkgRefRecord& r) {
    r.pkgType = ReadInt(ctx);
    // A name of exactly kRefNameLen characters is stored without a terminator, so users must bound
    // their reads by that length. This applies to the other fixed-length texts of these records as
    // well.
    ReadString(ctx, r.refName, KD::kRefNameLen);
}

void FillVoiceAttrib(InstanceContext* ctx, KD::VoiceAttribRecord& r) {
    ReadString(ctx, r.voiceName, KD::kAttribNameLen);
    ReadString(ctx, r.voiceCode, KD::kVoiceCodeLen);
    ReadString(ctx, r.language, KD::kLanguageLen);
}

void FillGenderAge(InstanceContext* ctx, KD::GenderAgeRecord& r) {
    ReadString(ctx, r.gender, KD::kAttribNameLen);
    ReadString(ctx, r.age, KD::kAttribNameLen);
}

void FillPkgAttrib(InstanceContext* ctx, KD::PkgAttribRecord& r) { ReadString(ctx, r.name, KD::kAttribNameLen); }

void FillPathList(InstanceContext* ctx, KD::PathListRecord& r) { ReadString(ctx, r.paths, KD::kPathListLen); }

void FillUserDataNames(InstanceContext* ctx, KD::UserDataNameRecord& r) {
    // The file holds no count: it must supply one string, possibly empty, for each element of the
    // array.
    for (auto& name : r.names) ReadString(ctx, name, KD::kUserDataNameLen);
}

void FillUserLexCons(InstanceContext* ctx, KD::UserLexConsRecord& r) {
    r.catCount = ReadShort(ctx);
    // The count is tested before the loop because it indexes the parallel arrays of the record.
    // Zero is valid and leaves them empty.
    if (r.catCount < 0 || r.catCount > KD::kUserLexCats) Fail(ctx, "corrupted PIL file (too many user lexicon categories)");
    for (int32_t i = 0; i < r.catCount; ++i) {
        ReadString(ctx, r.names[i], KD::kUserLexCatLen);
        r.values[i] = ReadShort(ctx);
        r.flags[i] = ReadBool(ctx) ? 1 : 0;
        // The data is stored per category in the file but per block in memory: after the name,
        // value and flag of category i come its texts, one for each block, going to element i of
        // that block.
        for (auto& block : r.texts) ReadString(ctx, block[i], KD::kUserLexCatLen);
    }
}

void FillExternPhonStr(InstanceContext* ctx, KD::ExternPhonStrRecord& r) {
    ReadString(ctx, r.fileName, KD::kExternFileNameLen);
    r.value = ReadInt(ctx);
}

bool ReadNumParams(InstanceContext* ctx, KbEntry& entry) {
    // The words hold the numbers themselves, so the type is registered with no pointer words and
    // the result is false, as no record was created.
    entry.words[0] = KD::IntWord(ReadInt(ctx));
    entry.words[1] = KD::IntWord(ReadInt(ctx));
    entry.words[2] = KD::RealWord(ReadReal(ctx));
    entry.words[3] = KD::RealWord(ReadReal(ctx));
    return false;
}

bool ReadStrParams(InstanceContext* ctx, KbEntry& entry) {
    // The characters go into the content words' bytes; a 21-character text has no terminator.
    ReadString(ctx, reinterpret_cast<char*>(entry.words), KD::kStrParamsLen);
    return false;
}

bool ReadTTSLevel(InstanceContext* ctx, KbEntry& entry) {
    // Two integers held in place; the remaining content words are left untouched.
    entry.words[0] = KD::IntWord(ReadInt(ctx));
    entry.words[1] = KD::IntWord(ReadInt(ctx));
    return false;
}

// Bit n of a pointerWords mask stands for content word n, so this value marks word 0, where
// ReadRecord puts its pointer.
constexpr uint32_t kWord0 = 1u;

// Readers of the KB contents, by KB type. Types without a reader here are refused.
constexpr std::array<KbTypeInfo, KD::kMaxKBType + 1> KbTypes() {
    // Zero-initialised entries have a null reader, which is how a type without a set call below
    // ends up refused by KbTypeInfoOf.
    std::array<KbTypeInfo, KD::kMaxKBType + 1> t{};
    auto set = [&t](KBType type, KbContentReader read, uint32_t pointerWords) {
        // This replaces the whole entry, inner included. An inner value therefore has to be
        // assigned after the set call of its type.
        t[static_cast<std::size_t>(type)] = KbTypeInfo{read, pointerWords};
    };
    set(KBType::KBTypePkgStart, &ReadRecord<KD::PkgRefRecord, 88, FillPkgRef>, kWord0);
    set(KBType::KBTypePkgRef, &ReadRecord<KD::PkgRefRecord, 88, FillPkgRef>, kWord0);
    set(KBType::KBTypeNumParams, &ReadNumParams, 0);
    set(KBType::KBTypeStrParams, &ReadStrParams, 0);
    set(KBType::KBTypeVoiceAttrib, &ReadRecord<KD::VoiceAttribRecord, 89, FillVoiceAttrib>, kWord0);
    set(KBType::KBTypeGenderAge, &ReadRecord<KD::GenderAgeRecord, 91, FillGenderAge>, kWord0);
    set(KBType::KBTypePkgAttrib, &ReadRecord<KD::PkgAttribRecord, 90, FillPkgAttrib>, kWord0);
    set(KBType::KBTypePathList, &ReadRecord<KD::PathListRecord, 94, FillPathList>, kWord0);
    set(KBType::KBTypeUserLexCons, &ReadRecord<KD::UserLexConsRecord, 93, FillUserLexCons>, kWord0);
    set(KBType::KBTypeUserDataName, &ReadRecord<KD::UserDataNameRecord, 92, FillUserDataNames>, kWord0);
    set(KBType::KBTypeExternPhonStr, &ReadRecord<KD::ExternPhonStrRecord, 97, FillExternPhonStr>, kWord0);
    set(KBType::KBTypeTTSLevel, &ReadTTSLevel, 0);
    set(KBType::KBTypeTables, &ReadLingTablesKb, kWord0);
    set(KBType::KBTypeProp, &ReadPropTableKb, kWord0);
    set(KBType::KBTypeLex, &ReadLexiconKb, 1u << 1);
    // The lexicon is registered with 1u << 1, that is, with its pointer in word 1 and not in word
    // 0.
    t[static_cast<std::size_t>(KBType::KBTypeLex)].inner = &kLexiconRecord;
    set(KBType::KBTypePreprocNet, &ReadPreprocKnowledgeKb, kWord0);
    set(KBType::KBTypeLangDetMap, &ReadLangDetMapKb, kWord0);
    set(KBType::KBTypeGram, &ReadGrammarKb, kWord0);
    set(KBType::KBTypeNFA, &ReadNfaKb, kWord0);
    set(KBType::KBTypeFST, &ReadFstKb, kWord0);
    set(KBType::KBTypeAccPhr, &ReadAccPhrRulesKb, kWord0);
    set(KBType::KBTypeUSelParams, &ReadUSelParams, kWord0);
    set(KBType::KBTypeProsoTmpl, &ReadProsoTmplSet, kWord0);
    set(KBType::KBTypePostprocParams, &ReadPostprocParams, kWord0);
    set(KBType::KBTypePhonSimFunc, &ReadPhonSimFunc, kWord0);
    set(KBType::KBTypeCorpus, &ReadCorpusDescr, kWord0);
    set(KBType::KBTypeSymUnits, &ReadSymUnits, kWord0);
    t[static_cast<std::size_t>(KBType::KBTypeSymUnits)].inner = &kSymUnitsRecord;
    set(KBType::KBTypeAcUnits, &ReadAcUnits, kWord0);
    t[static_cast<std::size_t>(KBType::KBTypeAcUnits)].inner = &kAcUnitsRecord;
    set(KBType::KBTypeCorpDecompr, &ReadCorpDecompr, kWord0);
    set(KBType::KBTypeLenDecTab, &ReadLenDecTab, kWord0);
    set(KBType::KBTypePAInpMaps, &ReadPAInpMaps, kWord0);
    set(KBType::KBTypePAOuteMaps, &ReadPAOutMaps, kWord0);
    return t;
}
// The table is built at compile time, so a type number beyond kMaxKBType in a set call stops the
// build instead of writing outside the array.
constexpr std::array<KbTypeInfo, KD::kMaxKBType + 1> kKbTypes = KbTypes();
// NIL is a known type with nothing to read. It gets an entry of its own so that it differs from an
// unknown type.
constexpr KbTypeInfo kNilType{nullptr, 0};

}  // namespace

// The result has three cases: null for a refused type, an entry with a null reader for NIL, and
// otherwise an entry whose reader can be called. Callers must test the reader as well as the
// pointer.
const KbTypeInfo* KbTypeInfoOf(KBType type) {
    auto t = static_cast<int32_t>(type);
    if (type == KBType::KBTypeNil) return &kNilType;
    // The range test comes first because the number is then used as an index.
    if (t < 0 || t > KD::kMaxKBType || kKbTypes[static_cast<std::size_t>(t)].read == nullptr) return nullptr;
    return &kKbTypes[static_cast<std::size_t>(t)];
}

}  // namespace mirt::MIRTPIL
