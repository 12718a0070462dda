/*
 * Keeps nothing at run time: each query cuts the version text out of the constant marker again.
 * The number getters and SubRevisionText go through Component, which walks the dots. Numbers are
 * then converted by MIRTOS, and a part that is missing or fails to convert becomes 0.
 */
#include "lingware/MIRTVersion.h"

#include <algorithm>
#include <cstring>

#include "runtime/MIRTOS.h"

namespace mirt::MIRTVersion {
namespace {

constexpr int32_t kComponents = 4;

std::string_view VersionText() {
    std::string_view v = kVersionMarker;
    std::size_t colon = v.find(':');
    if (colon == std::string_view::npos) return {};
    v.remove_prefix(colon + 1);
    // With no ">" the find gives npos, and substr then takes all that is left. The view points
    // into the constant marker, so it stays valid.
    return v.substr(0, v.find('>'));
}

// Component k: the text between the k-th and the (k+1)-th dot; FALSE when there is none.
bool Component(int32_t k, std::string_view& part) {
    if (k < 0 || k >= kComponents) return false;
    std::string_view v = VersionText();
    for (int32_t i = 0; i < k; ++i) {
        std::size_t dot = v.find('.');
        if (dot == std::string_view::npos) return false;
        v.remove_prefix(dot + 1);
    }
    part = v.substr(0, v.find('.'));
    return true;
}

int32_t ComponentNumber(InstanceContext* ctx, int32_t k) {
    std::string_view part;
    if (!Component(k, part)) return 0;
    int32_t n = MIRTOS::StrToInt(ctx, part);
    return MIRTOS::ConvDone(ctx) ? n : 0;
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::MIRTVersion)) return;
    MIRTOS::Init(ctx);
    m2_defs::PrepTermination(ctx, "MIRTVersion", &m2_defs::EmptyTermination);
}

void SoftwareVersion(InstanceContext*, char* version, int32_t versionCap) {
    BoundedText(version, versionCap).Assign(VersionText());
}

int32_t MajorVersion(InstanceContext* ctx) { return ComponentNumber(ctx, 0); }
int32_t MinorVersion(InstanceContext* ctx) { return ComponentNumber(ctx, 1); }
int32_t Revision(InstanceContext* ctx) { return ComponentNumber(ctx, 2); }

void SubRevisionText(InstanceContext*, char* text, int32_t textCap) {
    std::string_view part;
    BoundedText(text, textCap).Assign(Component(3, part) ? part : std::string_view{});
}

}  // namespace mirt::MIRTVersion
