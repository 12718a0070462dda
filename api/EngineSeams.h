// Stand-ins for the resource manager and the engine core's initialiser, which
// the exports call until those modules exist. They keep only what the exports
// observe: a resources record with the system data path, current per
// instance, and the initialisation of the runtime modules the engine-layer
// utilities use. Replace the calls by MIRTResources and MIRTApplic when they
// land; the procedure names and arguments are theirs.
//
// Everything runs in the thread of the export that uses the instance; the
// record belongs to the instance and is freed by TerminateResources or with
// the instance.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::ResourcesSeam {

// The longest system data path kept.
inline constexpr int32_t kMaxDataPath = 2048;

struct ResourcesRecord;

// Registers the stand-in under the resource manager's slot; no resources afterwards.
void Init(InstanceContext* ctx);
// Makes the instance's resources record on the data path (cut to 2048
// characters with warning 101); returns the status.
int32_t StartupResources(InstanceContext* ctx, std::string_view dataPath, ResourcesRecord*& resources);
// The instance's current resources record, nullptr when none.
ResourcesRecord* GetResources(InstanceContext* ctx);
// Frees the record; resources := nullptr; -9999 for a record that is not the instance's.
int32_t TerminateResources(InstanceContext* ctx, ResourcesRecord*& resources);
// Ends the instance's current resources when it holds any.
void TerminateCurrent(InstanceContext* ctx);

}  // namespace mirt::ResourcesSeam

namespace mirt::ApplicSeam {

// Initialises the runtime modules the engine-layer utilities use.
void Init(InstanceContext* ctx);

}  // namespace mirt::ApplicSeam
