// Package linking: checks a package's KB list against the fixed order of its
// kind and stores every KB into a field the engine reads directly, the voice's
// VoiceKnowledge or the descriptor's type area; links parts kept in other files
// into the voices of their main package; disposes of packages. Only the
// resource manager uses this module, from the thread of its instance.
//
// The descriptor owns its KB list and its voices (dynamic memory); the records
// the fields point to stay in the memory of the lingware file or image.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTKnowlLink {

// Capacity of the buffer a package-kind name passes through.
inline constexpr int32_t kLwTypeNameLen = 30;

// Frees what a package built at run time or a configuration owns; filled in by the
// modules that make those records (the resource manager), nullptr when none.
struct DisposeHooks {
    void (*preprocKnowledge)(InstanceContext* ctx, MIRTKnowlDef::PreprocKnowledge*& knowledge) = nullptr;
    void (*voiceConfig)(InstanceContext* ctx, void*& lwKnowledge) = nullptr;
    void (*langDetConfig)(InstanceContext* ctx, void*& config) = nullptr;
};

struct Vars {
    DisposeHooks hooks;
};

// Registers "MIRTKnowlLink" and initialises the modules it uses.
void Init(InstanceContext* ctx);
// Installs the procedures that free records of the higher layers.
void SetDisposeHooks(InstanceContext* ctx, const DisposeHooks& hooks);

// Copies the printed name of a package kind into name, cut to nameCap (no terminator when cut).
void LwTypeName(InstanceContext* ctx, MIRTKnowlDef::LwType lwType, char* name, int32_t nameCap);
// A descriptor not yet linked: names "UNDEF", no KB list, owns nothing, LwUnknown; the type area stays.
void InitLwPackageDescr(InstanceContext* ctx, MIRTKnowlDef::LwPackageDescr& descr);

// TRUE when node exists with that type and use; otherwise records -302 and answers FALSE.
bool CheckKB(InstanceContext* ctx, const MIRTKnowlDef::KbListNode* node, MIRTKnowlDef::KBType expectedType,
             MIRTKnowlDef::KBUse expectedUse);
// TRUE when node is nullptr (the list is exhausted); otherwise records -302.
bool CheckNoMoreKB(InstanceContext* ctx, const MIRTKnowlDef::KbListNode* node);

// Links a freshly loaded package: descr takes over kbList (also on failure) and
// gets its kind, names and knowledge. Returns the instance's status.
int32_t LinkLingwarePackage(InstanceContext* ctx, MIRTKnowlDef::KbListNode* kbList, bool ownsKnowledge,
                            MIRTKnowlDef::LwPackageDescr& descr);
// Links a text-analysis, signal-generation or invariant package into voice
// voiceIndex (0 = first) of a voice package; fileName (the dependent package's
// file) names it in the message for a kind that cannot be linked. A voice index
// beyond the voices links nothing. Returns the instance's status.
int32_t LinkDependentPackage(InstanceContext* ctx, const MIRTKnowlDef::LwPackageDescr& depDescr,
                             const MIRTKnowlDef::LwPackageDescr& voiceDescr, int32_t voiceIndex,
                             std::string_view fileName);
// Frees what the descriptor owns, its KB list included; lwType := LwUnknown.
void DisposeLwPackage(InstanceContext* ctx, MIRTKnowlDef::LwPackageDescr& descr);

// The first voice of a linked voice package (nullptr for any other kind).
MIRTKnowlDef::VoiceKnowledge* FirstVoice(const MIRTKnowlDef::LwPackageDescr& descr);

}  // namespace mirt::MIRTKnowlLink
