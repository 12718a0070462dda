// Reader of lingware (".pil") files: a binary data file holding one package as
// a list of knowledge bases, each a graph of records serialised object by
// object. OpenPIL opens the file and tells how much permanent memory it needs,
// ReadPIL reads every record into permanent memory and hands back the KB
// array, BuildKbList turns it into the list that package linking walks.
//
// One file at a time per instance; all state is the instance's. The records
// read live in the instance's permanent memory and are owned by whoever owns
// that memory (the package); the list and its copies are dynamic memory owned
// by the caller until DisposeKbList.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlDef.h"
#include "runtime/ModFiles.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTPIL {

inline constexpr int32_t kNameLen = 512;
// Object types 0 to kObjTypes - 1 exist in files.
inline constexpr int32_t kObjTypes = 99;
// Check values: behind the memory-size section and many KB contents, and at the end of the file.
inline constexpr int32_t kCheckValue = 1234124;
inline constexpr int32_t kFinalCheckValue = -1234124;
// Object type of the KB array's elements.
inline constexpr int32_t kKbEntryObjType = 95;

// One element of the KB array. Inside the array every pointer an entry holds
// is its distance from the array's start (0 stays NIL), so the array can move.
struct KbEntry {
    MIRTKnowlDef::KBUse use;
    MIRTKnowlDef::KBType type;
    MIRTKnowlDef::KbWord words[MIRTKnowlDef::kKbWords];
};

// Registers "MIRTPIL" and initialises the modules it uses.
void Init(InstanceContext* ctx);

// Opens name along pathList and reads its memory-size section. fields holds the
// expected header on entry and the file's header on return; fullName receives the
// name it was found under; memSize := the permanent memory the file needs (0 when
// it was not opened or does not fit). Returns the instance's status.
int32_t OpenPIL(InstanceContext* ctx, std::string_view pathList, std::string_view name,
                MIRTBinFiles::HeaderTable& fields, char* fullName, int32_t fullNameCap, int32_t& memSize,
                ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine);
// Reads the rest of the open file into permanent memory and closes it; kbArray := the
// KB array (nullptr when an error is or gets recorded). Returns the instance's status.
int32_t ReadPIL(InstanceContext* ctx, KbEntry*& kbArray);
// list := the KBs of kbArray up to its first KBTypeNil entry, pointers absolute.
int32_t BuildKbList(InstanceContext* ctx, const KbEntry* kbArray, MIRTKnowlDef::KbListNode*& list);
// Frees the list node by node; list := nullptr.
void DisposeKbList(InstanceContext* ctx, MIRTKnowlDef::KbListNode*& list);

// The text held inline in a KBTypeStrParams KB (up to kStrParamsLen bytes, up to a zero).
std::string_view StrParamsText(const MIRTKnowlDef::KbWord (&words)[MIRTKnowlDef::kKbWords]);

}  // namespace mirt::MIRTPIL
