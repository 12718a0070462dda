// Growable typed arrays and string stores. A string store is a character
// array with strings appended one after another, each with a terminating
// zero, addressed by the position of its first character. Writes only append
// at the current length or overwrite an element that exists.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/MIRTDynArrDef.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTDynArr {

using MIRTDynArrDef::DynArr;
using MIRTDynArrDef::DynArrNode;

// Called for every non-nil element of a pointer array that is disposed of.
using DisposeProc = void (*)(InstanceContext* ctx, void*& element);

// Registers "MIRTDynArr" and initialises MIRTOS, MIRTMem, MIRTErr and MIRTDynArrDef.
void Init(InstanceContext* ctx);

// arr := a new, empty character array whose memory is of memKind.
void NewDynArr(InstanceContext* ctx, MIRTMem::MemKind memKind, DynArr*& arr);
// arr := a new, empty array of pointers whose memory is of memKind.
void NewPointerArr(InstanceContext* ctx, MIRTMem::MemKind memKind, DynArr*& arr);
// Frees the whole tree and the header; arr := nullptr.
void DisposeDynArr(InstanceContext* ctx, DynArr*& arr);
// Frees a node and everything under it (pointer elements go to disposeProc first); node := nullptr.
void DisposeNode(InstanceContext* ctx, MIRTMem::MemKind memKind, DynArrNode*& node, DisposeProc disposeProc);
// The number of elements written.
int32_t Length(InstanceContext* ctx, const DynArr* arr);

// Appends s (up to its first zero) and a terminating zero; pos := the position of its first character.
void StoreString(InstanceContext* ctx, DynArr* arr, std::string_view s, int32_t& pos);
// Copies the string stored at pos into out (terminated when shorter than outCap).
void RecallString(InstanceContext* ctx, const DynArr* arr, int32_t pos, char* out, int32_t outCap);
// TRUE when the string stored at pos equals s (up to its first zero).
bool StringEqual(InstanceContext* ctx, const DynArr* arr, int32_t pos, std::string_view s);
// Writes the string stored at pos to the console, no line end.
void WriteString(InstanceContext* ctx, const DynArr* arr, int32_t pos);

// The signed 16-bit element at pos (0 where no block holds it).
int16_t GetShort(InstanceContext* ctx, const DynArr* arr, int32_t pos);
// The 32-bit element at pos (0 where no block holds it).
int32_t GetInt(InstanceContext* ctx, const DynArr* arr, int32_t pos);
// Copies the n 16-bit elements from pos on into out (at most outCap of them).
void GetShorts(InstanceContext* ctx, const DynArr* arr, int32_t pos, int32_t n, int16_t* out, int32_t outCap);
// Overwrites the 32-bit element at pos in an existing block (nothing where no block holds it).
void PutInt(InstanceContext* ctx, DynArr* arr, int32_t pos, int32_t value);
// The pointer element at pos (nullptr where no block holds it or the array holds no pointers).
void* GetPointer(InstanceContext* ctx, const DynArr* arr, int32_t pos);
// Writes the pointer element at pos: appends at the current length, overwrites an
// element in an existing block, and does nothing elsewhere.
void PutPointer(InstanceContext* ctx, DynArr* arr, int32_t pos, void* value);

}  // namespace mirt::MIRTDynArr
