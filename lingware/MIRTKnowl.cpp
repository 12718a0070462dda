/*
 * Turns KB type and use numbers into printed names, fills the version entries of a lingware header
 * and maps item-file endings to levels. The two name functions share one path: a constant table
 * indexed by the enumerator's value, a checked lookup, then a copy into the caller's buffer. Init
 * has to run first for an instance, since it registers the module's state blocks and starts the
 * modules used here. The name and level lookups keep nothing between calls.
 */
#include "lingware/MIRTKnowl.h"

#include <array>

#include "lingware/MIRTLex.h"
#include "lingware/MIRTPIL.h"
#include "lingware/MIRTSymTab.h"
#include "lingware/MIRTVersion.h"
#include "runtime/MIRTDynArr.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModStrings.h"

namespace mirt::MIRTKnowl {
namespace {

using MIRTKnowlDef::KBType;
using MIRTKnowlDef::KBUse;

// The position is the KBType value, so order matters and a number without an enumerator (3, 22,
// 23) needs an empty string to keep later names in place.
constexpr std::array<std::string_view, MIRTKnowlDef::kMaxKBType + 1> kTypeNames = {
    "KBTypeNil",         "KBTypeTables",     "KBTypeProp",         "",
    "KBTypeLex",         "KBTypeGram",       "KBTypeNFA",          "KBTypeFST",
    "KBTypeAccPhr",      "KBTypeUSelParams", "KBTypeProsoTmpl",    "KBTypePreprocNet",
    "KBTypePostprocParams", "KBTypePhonSimFunc", "KBTypeCorpus",   "KBTypeSymUnits",
    "KBTypeAcUnits",     "KBTypeCorpDecompr", "KBTypeLenDecTab",   "KBTypePAInpMaps",
    "KBTypePAOuteMaps",  "KBTypeLangDetMap", "",                   "",
    "KBTypePkgStart",    "KBTypePkgRef",     "KBTypeNumParams",    "KBTypeStrParams",
    "KBTypeVoiceAttrib", "KBTypeGenderAge",  "KBTypePkgAttrib",    "KBTypePathList",
    "KBTypeUserLexCons", "KBTypeUserDataName", "KBTypeExternPhonStr", "KBTypeTTSLevel",
};

// Indexed by KBUse value in the same way; 18 and 19 are the empty places.
constexpr std::array<std::string_view, MIRTKnowlDef::kMaxKBUse + 1> kUseNames = {
    "KBUseImpl",         "KBUseGraphProp",    "KBUsePhonProp",      "KBUseConsProp",
    "KBUseAccPhrProp",   "KBUseUselProp",     "KBUseIPAProp",       "KBUseFullformLex",
    "KBUseMorphemeLex",  "KBUseSubmorphLex",  "KBUsePhonLex",       "KBUseGraphemicFST",
    "KBUsePhonemicFST",  "KBUseSentPhonoFST", "KBUsePhoToPhoFST",   "KBUseG2PFST",
    "KBUseUselParams",   "KBUseAcUselParams", "",                   "",
    "KBUsePhrParam",     "KBUseAccPhrDefDomain", "KBUseDurFact",    "KBUseF0Fact",
    "KBUseSampleRates",  "KBUseAcUselParams", "KBUseUserLexName",   "KBUseUserPreprocName",
    "KBUsePhonLexName",
};

// Values may come straight from a lingware file, so any int32 is accepted. With the type table, 24
// gives "KBTypePkgStart", while 22 (empty), 36 (past the end) and -1 all give the unknown text.
template <std::size_t N>
std::string_view NameOf(const std::array<std::string_view, N>& names, int32_t value, std::string_view unknown) {
    // The negative test must come first: the cast to size_t is only meaningful for values from 0
    // up, and the table is read only once both bounds hold.
    if (value < 0 || static_cast<std::size_t>(value) >= N || names[static_cast<std::size_t>(value)].empty()) {
        return unknown;
    }
    return names[static_cast<std::size_t>(value)];
}

// The ok result is dropped here, so callers get no sign that a name was cut.
void CopyName(InstanceContext* ctx, std::string_view src, char* dst, int32_t dstCap) {
    bool ok = false;
    ModStrings::AssignVal(ctx, src, dst, dstCap, ok);
}

}  // namespace

// When registration returns false, nothing below runs. The trace level is written only after
// registration, because it lives in the shared block registered here.
void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars, Shared>(ctx, ModuleId::MIRTKnowl)) return;
    MIRTMem::Init(ctx);
    MIRTBinFiles::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTDynArr::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTKnowlDef::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTPIL::Init(ctx);
    MIRTLex::Init(ctx);
    m2_defs::SharedBlock<Shared>(ctx, ModuleId::MIRTKnowl).traceLevel = 0;
    InitBindings(ctx);
    m2_defs::PrepTermination(ctx, "MIRTKnowl", &NoTermProc);
}

// MIRTKnowlDef registers this procedure for its own termination too.
void NoTermProc(InstanceContext*) {}

void KBTypeName(InstanceContext* ctx, KBType type, char* name, int32_t nameCap) {
    CopyName(ctx, NameOf(kTypeNames, static_cast<int32_t>(type), "unknownKBType"), name, nameCap);
}

void KBUseName(InstanceContext* ctx, KBUse use, char* name, int32_t nameCap) {
    CopyName(ctx, NameOf(kUseNames, static_cast<int32_t>(use), "unknownKBUse"), name, nameCap);
}

// Major, minor and revision are marked for an equality check and the sub-revision for a not-above
// check; the two ids and the timestamp are carried unchecked.
void SetLingwareVersionFields(InstanceContext* ctx, MIRTBinFiles::HeaderTable& fields, std::string_view softwId,
                              std::string_view lingwId, std::string_view timestamp) {
    namespace BF = MIRTBinFiles;
    // The header field holds at most kFieldLen characters; SetHeaderField cuts a longer sub-revision.
    char subRev[BF::kFieldLen + 1];
    MIRTVersion::SubRevisionText(ctx, subRev, sizeof subRev);
    BF::SetHeaderFieldInt(ctx, fields, kFieldMajVers, "MAJVERS", MIRTVersion::MajorVersion(ctx), BF::kCheckEqual);
    BF::SetHeaderFieldInt(ctx, fields, kFieldMinVers, "MINVERS", MIRTVersion::MinorVersion(ctx), BF::kCheckEqual);
    BF::SetHeaderFieldInt(ctx, fields, kFieldRev, "REV", MIRTVersion::Revision(ctx), BF::kCheckEqual);
    BF::SetHeaderField(ctx, fields, kFieldSubRev, "SUBREV", View(subRev, sizeof subRev), BF::kCheckNotAbove);
    BF::SetHeaderField(ctx, fields, kFieldSoftwId, "SOFTWID", softwId, BF::kCheckNone);
    BF::SetHeaderField(ctx, fields, kFieldLingwId, "LINGWID", lingwId, BF::kCheckNone);
    BF::SetHeaderField(ctx, fields, kFieldTimestamp, "TIMESTAMP", timestamp, BF::kCheckNone);
}

// Compares the last four characters, lowered for ASCII letters only, with each ending; the index
// of the match is the level, so reordering kEndings changes results. "a.IT4" becomes ".it4" and
// gives 5. Without a match, level keeps its old value.
bool ItemFileLevel(InstanceContext* /*ctx*/, std::string_view name, int32_t& level) {
    static constexpr std::string_view kEndings[] = {".chr", ".it1", ".it2", ".it3", ".ird", ".it4", ".itr",
                                                    ".ip1", ".ipl", ".iph", ".isu", ".is1", ".is2"};
    // Keeps the unsigned name.size() - 4 below from wrapping around.
    if (name.size() < 4) return false;
    char tail[4];
    for (std::size_t k = 0; k < 4; ++k) {
        const char c = name[name.size() - 4 + k];
        tail[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view lowered(tail, 4);
    for (std::size_t i = 0; i < std::size(kEndings); ++i) {
        if (kEndings[i] == lowered) {
            level = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

}  // namespace mirt::MIRTKnowl
