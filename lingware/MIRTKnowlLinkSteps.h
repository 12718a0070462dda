// Internal steps of package linking shared by its source files: a cursor over
// a KB list and the procedures that link the parts of a voice.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTKnowlLink {

// The node the next step checks. Once a step has found the list exhausted, the
// remaining steps are skipped without further reports.
struct Cursor {
    MIRTKnowlDef::KbListNode* node = nullptr;
    bool exhausted = false;
};

// A use that has no enumerator (18, 19 and 25 occur in lingware).
constexpr MIRTKnowlDef::KBUse UseValue(int32_t n) { return static_cast<MIRTKnowlDef::KBUse>(n); }

// TRUE when the cursor's node has that type and use (nothing is reported).
bool At(const Cursor& c, MIRTKnowlDef::KBType type, MIRTKnowlDef::KBUse use);
// The node when it has that type and use (the cursor passes it); otherwise -302 and nullptr.
MIRTKnowlDef::KbListNode* Expect(InstanceContext* ctx, Cursor& c, MIRTKnowlDef::KBType type,
                                 MIRTKnowlDef::KBUse use);
// Content word w of the node as a pointer (nullptr without a node).
template <class T>
T* Content(const MIRTKnowlDef::KbListNode* n, int32_t w = 0) {
    return n != nullptr ? reinterpret_cast<T*>(n->words[w]) : nullptr;
}
// Content word w of the node as an integer (0 without a node).
int32_t IntContent(const MIRTKnowlDef::KbListNode* n, int32_t w);
// The record of a KB that cannot work without one: -302 when the file holds NIL.
void ReportMissingRecord(InstanceContext* ctx, MIRTKnowlDef::KBType type);
template <class T>
const T* Required(InstanceContext* ctx, const MIRTKnowlDef::KbListNode* n) {
    if (n == nullptr) return nullptr;
    if (n->words[0] == 0) ReportMissingRecord(ctx, n->type);
    return Content<const T>(n);
}

// Copies a bounded text (NIL copies the empty text).
void CopyText(InstanceContext* ctx, const char* src, int32_t srcCap, char* dst, int32_t dstCap);
// Two package names; name2 may be nullptr when it is not kept.
void ReadPackageNames(InstanceContext* ctx, Cursor& c, char* name1, char* name2);
// A package reference: its type and text, then the two names that follow.
void ReadPackageRef(InstanceContext* ctx, Cursor& c, MIRTKnowlDef::LwPackageType& pkgType, char* refName);
// The package type of a KBTypePkgStart or KBTypePkgRef node; -302 and -1 when its record is NIL.
MIRTKnowlDef::LwPackageType PackageTypeOf(InstanceContext* ctx, const MIRTKnowlDef::KbListNode* n);

// The voices of a package; the cursor stands after the package's two names.
void LinkVoicePackage(InstanceContext* ctx, MIRTKnowlDef::LwPackageDescr& descr, Cursor& c);
// The parts of a voice; the cursor stands at the part's two names.
void LinkTextAna(InstanceContext* ctx, MIRTKnowlDef::VoiceKnowledge& v, Cursor& c, bool ownData);
void LinkSigGen(InstanceContext* ctx, MIRTKnowlDef::VoiceKnowledge& v, Cursor& c, bool ownData);
void LinkInvar(InstanceContext* ctx, MIRTKnowlDef::VoiceKnowledge& v, Cursor& c);
// Frees a voice with what it owns; v := nullptr.
void DisposeVoice(InstanceContext* ctx, MIRTKnowlDef::VoiceKnowledge*& v);

}  // namespace mirt::MIRTKnowlLink
