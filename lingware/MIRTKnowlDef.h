// Declarations of the knowledge-base model: the KB types and uses, the kinds
// of lingware packages, the package codes stored in lingware files, the KB
// list node, the package descriptor and the small records of package and
// voice attributes. The module has no procedures; its initialiser only
// registers it. Everything here is plain data, safe to share read-only.
#pragma once

#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt::MIRTKnowlDef {

// What a KB holds (values as stored in lingware files; any int32 may be read).
enum class KBType : int32_t {
    KBTypeNil = 0,
    KBTypeTables = 1,
    KBTypeProp = 2,
    KBTypeLex = 4,
    KBTypeGram = 5,
    KBTypeNFA = 6,
    KBTypeFST = 7,
    KBTypeAccPhr = 8,
    KBTypeUSelParams = 9,
    KBTypeProsoTmpl = 10,
    KBTypePreprocNet = 11,
    KBTypePostprocParams = 12,
    KBTypePhonSimFunc = 13,
    KBTypeCorpus = 14,
    KBTypeSymUnits = 15,
    KBTypeAcUnits = 16,
    KBTypeCorpDecompr = 17,
    KBTypeLenDecTab = 18,
    KBTypePAInpMaps = 19,
    KBTypePAOuteMaps = 20,
    KBTypeLangDetMap = 21,
    KBTypePkgStart = 24,
    KBTypePkgRef = 25,
    KBTypeNumParams = 26,
    KBTypeStrParams = 27,
    KBTypeVoiceAttrib = 28,
    KBTypeGenderAge = 29,
    KBTypePkgAttrib = 30,
    KBTypePathList = 31,
    KBTypeUserLexCons = 32,
    KBTypeUserDataName = 33,
    KBTypeExternPhonStr = 34,
    KBTypeTTSLevel = 35,
};
inline constexpr int32_t kMaxKBType = 35;

// What the engine does with a KB. Uses 18, 19 and 25 occur in lingware but have no
// enumerator (25 prints the name of 17).
enum class KBUse : int32_t {
    KBUseImpl = 0,
    KBUseGraphProp = 1,
    KBUsePhonProp = 2,
    KBUseConsProp = 3,
    KBUseAccPhrProp = 4,
    KBUseUselProp = 5,
    KBUseIPAProp = 6,
    KBUseFullformLex = 7,
    KBUseMorphemeLex = 8,
    KBUseSubmorphLex = 9,
    KBUsePhonLex = 10,
    KBUseGraphemicFST = 11,
    KBUsePhonemicFST = 12,
    KBUseSentPhonoFST = 13,
    KBUsePhoToPhoFST = 14,
    KBUseG2PFST = 15,
    KBUseUselParams = 16,
    KBUseAcUselParams = 17,
    KBUsePhrParam = 20,
    KBUseAccPhrDefDomain = 21,
    KBUseDurFact = 22,
    KBUseF0Fact = 23,
    KBUseSampleRates = 24,
    KBUseUserLexName = 26,
    KBUseUserPreprocName = 27,
    KBUsePhonLexName = 28,
};
inline constexpr int32_t kMaxKBUse = 28;

// The kind of a loaded package or configuration.
enum class LwType : int32_t {
    LwUnknown = 0,
    LwPhonMapExt = 1,
    LwLangDet = 2,
    LwProsoTmplExt = 3,
    LwVoice = 4,
    LwTextAna = 5,
    LwSigGen = 6,
    LwInvar = 7,
    LwUserPreproc = 8,
    LwUserLex = 9,
    LwUserPhonLex = 10,
    LwVoiceConfig = 11,
    LwLangDetConfig = 12,
    LwOtherConfig = 13,
};
inline constexpr int32_t kMaxLwType = 13;

// Package code stored in KBTypePkgStart and KBTypePkgRef KBs.
using LwPackageType = int32_t;

// The LwType of a package code; FALSE (and LwUnknown) for an illegal code.
constexpr bool PackageLwType(LwPackageType code, LwType& lwType) {
    switch (code) {
        case 1: lwType = LwType::LwLangDet; return true;
        case 2: lwType = LwType::LwPhonMapExt; return true;
        case 3: lwType = LwType::LwProsoTmplExt; return true;
        case 4: lwType = LwType::LwVoice; return true;
        case 5: lwType = LwType::LwUserPreproc; return true;
        case 6: lwType = LwType::LwUserLex; return true;
        case 7: lwType = LwType::LwUserPhonLex; return true;
        case 9: lwType = LwType::LwTextAna; return true;
        case 10: lwType = LwType::LwSigGen; return true;
        case 14: lwType = LwType::LwInvar; return true;
        default: lwType = LwType::LwUnknown; return false;
    }
}

// Content words of a KB: pointers to records, or inline integers, reals and characters.
inline constexpr int32_t kKbWords = 6;
using KbWord = uintptr_t;

// An integer held in a content word.
constexpr KbWord IntWord(int32_t n) { return static_cast<KbWord>(static_cast<uint32_t>(n)); }
constexpr int32_t WordInt(KbWord w) { return static_cast<int32_t>(static_cast<uint32_t>(w)); }
// A 32-bit real held in a content word (its bit pattern in the low 32 bits).
KbWord RealWord(float x);
float WordReal(KbWord w);

// Longest inline text of a KBTypeStrParams KB.
inline constexpr int32_t kStrParamsLen = 21;
static_assert(kStrParamsLen <= kKbWords * static_cast<int32_t>(sizeof(KbWord)));

// One KB of a package's list (dynamic memory, owned by the list).
struct KbListNode {
    KbListNode* next;
    KBUse use;
    KBType type;
    KbWord words[kKbWords];
};

// --- records of package and voice attributes ------------------------------------

inline constexpr int32_t kRefNameLen = 100;
inline constexpr int32_t kAttribNameLen = 20;
inline constexpr int32_t kVoiceCodeLen = 2;
inline constexpr int32_t kLanguageLen = 10;
inline constexpr int32_t kPathListLen = 2048;
inline constexpr int32_t kUserDataNames = 4;
inline constexpr int32_t kUserDataNameLen = 100;
inline constexpr int32_t kUserLexCats = 15;
inline constexpr int32_t kUserLexCatLen = 8;
inline constexpr int32_t kUserLexBlocks = 4;
inline constexpr int32_t kExternFileNameLen = 512;

// KBTypePkgStart and KBTypePkgRef.
struct PkgRefRecord {
    LwPackageType pkgType;
    char refName[kRefNameLen];
};

// KBTypeVoiceAttrib.
struct VoiceAttribRecord {
    char voiceName[kAttribNameLen];
    char voiceCode[kVoiceCodeLen];
    char language[kLanguageLen];
};

// KBTypeGenderAge.
struct GenderAgeRecord {
    char gender[kAttribNameLen];
    char age[kAttribNameLen];
};

// KBTypePkgAttrib.
struct PkgAttribRecord {
    char name[kAttribNameLen];
};

// KBTypePathList.
struct PathListRecord {
    char paths[kPathListLen];
};

// KBTypeUserDataName: file names of user data.
struct UserDataNameRecord {
    char names[kUserDataNames][kUserDataNameLen];
};

// KBTypeUserLexCons: the categories of user lexicons.
struct UserLexConsRecord {
    int16_t catCount;  // 0 to kUserLexCats
    char names[kUserLexCats][kUserLexCatLen];
    int16_t values[kUserLexCats];
    uint8_t flags[kUserLexCats];
    char texts[kUserLexBlocks][kUserLexCats][kUserLexCatLen];
};

// KBTypeExternPhonStr: the external phonetic-string file of the lexica.
struct ExternPhonStrRecord {
    char fileName[kExternFileNameLen];
    int32_t value;
};

// --- package descriptor ---------------------------------------------------------

inline constexpr int32_t kTypeAreaWords = 50;

// One loaded package: its two names, its KB list and what its type gives it.
struct LwPackageDescr {
    char attribName1[kAttribNameLen];
    char attribName2[kAttribNameLen];
    KbListNode* kbList;  // owned by the descriptor
    uint8_t ownsKnowledge;
    LwType lwType;
    void* typeArea[kTypeAreaWords];  // meaning given by lwType
};

// Registers "MIRTKnowlDef".
void Init(InstanceContext* ctx);

}  // namespace mirt::MIRTKnowlDef
