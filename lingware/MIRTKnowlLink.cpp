#include "lingware/MIRTKnowlLink.h"

#include <array>
#include <string_view>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTPIL.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModStrings.h"

namespace mirt::MIRTKnowlLink {
namespace {

using MIRTKnowlDef::LwType;

constexpr std::array<std::string_view, MIRTKnowlDef::kMaxLwType + 1> kLwTypeNames = {
    "LwUnknown",     "LwPhonMapExt",  "LwLangDet",     "LwProsoTmplExt", "LwVoice",
    "LwTextAna",     "LwSigGen",      "LwInvar",       "LwUserPreproc",  "LwUserLex",
    "LwUserPhonLex", "LwVoiceConfig", "LwLangDetConfig", "LwOtherConfig",
};

constexpr std::string_view kUndefined = "UNDEF";

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::MIRTKnowlLink)) return;
    MIRTOS::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTPIL::Init(ctx);
    m2_defs::PrepTermination(ctx, "MIRTKnowlLink", &MIRTKnowl::NoTermProc);
}

void LwTypeName(InstanceContext* ctx, LwType lwType, char* name, int32_t nameCap) {
    auto value = static_cast<int32_t>(lwType);
    std::string_view text = value >= 0 && value <= MIRTKnowlDef::kMaxLwType
                                ? kLwTypeNames[static_cast<std::size_t>(value)]
                                : std::string_view("ILLEGALLWTYPE");
    char buffer[kLwTypeNameLen];
    bool ok = false;
    ModStrings::AssignVal(ctx, text, buffer, kLwTypeNameLen, ok);
    ModStrings::Assign(ctx, buffer, kLwTypeNameLen, name, nameCap, ok);
}

void InitLwPackageDescr(InstanceContext* ctx, MIRTKnowlDef::LwPackageDescr& descr) {
    bool ok = false;
    ModStrings::AssignVal(ctx, kUndefined, descr.attribName1, MIRTKnowlDef::kAttribNameLen, ok);
    ModStrings::AssignVal(ctx, kUndefined, descr.attribName2, MIRTKnowlDef::kAttribNameLen, ok);
    descr.kbList = nullptr;
    descr.ownsKnowledge = 0;
    descr.lwType = LwType::LwUnknown;
}

}  // namespace mirt::MIRTKnowlLink
