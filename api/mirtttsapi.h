// The high-level exported family: API handles and their status getter. The
// exports themselves are declared in api/mirt.h; this header holds what the
// module adds for C++ callers.
#pragma once

#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::mirtttsapi {

// Registers the interface module "mirtttsapi" (it keeps no state of its own).
void Init(InstanceContext* ctx);
// Initialises a new API instance: the interface module and the modules it uses.
void InitInstance(InstanceContext* ctx);

// Engines started on a lingware instance. The table belongs to the process
// and is guarded; each procedure is safe from any thread.
// Records that api runs an engine on the lingware instance lingware.
void AddLingwareUse(InstanceContext* api, InstanceContext* lingware);
// Forgets the engine api ran on a lingware instance, if any.
void DropLingwareUse(InstanceContext* api);
// TRUE while an engine started on the lingware instance runs.
bool LingwareInUse(InstanceContext* lingware);
// While the instance is a lingware instance in use: records -102 "lingware
// instance still used by a running engine" in it (context exportName) and
// returns TRUE.
bool RefuseEndWhileInUse(InstanceContext* lingware, std::string_view exportName);

}  // namespace mirt::mirtttsapi
