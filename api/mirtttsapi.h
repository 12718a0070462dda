// The high-level exported family: API handles and their status getter. The
// exports themselves are declared in api/mirt.h; this header holds what the
// module adds for C++ callers.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "resources/MIRTResourcesExport.h"
#include "runtime/m2_defs.h"

namespace mirt::mirtttsapi {

// Registers the interface module "mirtttsapi" (it keeps no state of its own).
void Init(InstanceContext* ctx);
// Initialises a new API instance: the interface module and the modules it uses.
void InitInstance(InstanceContext* ctx);

// Engines started on a lingware instance. The table belongs to the process
// and is guarded; each procedure is safe from any thread.

struct LingwareState;
// Holds the lock of a lingware instance for its lifetime: the start-ups and
// shutdowns of engines on the instance, and its unloading, run one at a time,
// since each of them runs the instance's export and memory manager.
class LingwareLock {
public:
    explicit LingwareLock(InstanceContext* lingware);
    ~LingwareLock();
    LingwareLock(const LingwareLock&) = delete;
    LingwareLock& operator=(const LingwareLock&) = delete;
    // TRUE once the instance is being ended: nothing may start on it.
    bool Closed() const;

private:
    std::shared_ptr<LingwareState> state_;
    std::unique_lock<std::mutex> guard_;
};
// Records that api runs an engine on the lingware instance lingware, on its export record exportRec.
void AddLingwareUse(InstanceContext* api, InstanceContext* lingware, MIRTResources::ResourceExport* exportRec);
// Forgets the engine api ran on a lingware instance, if any; its export record stays unheld with the instance.
void DropLingwareUse(InstanceContext* api);
// Keeps an export record of the lingware instance that no engine holds (a failed start's).
void AddUnheldExport(InstanceContext* lingware, MIRTResources::ResourceExport* exportRec);
// The export records of the lingware instance that no running engine holds,
// which the caller gives back (holding the instance's lock); none are kept.
std::vector<MIRTResources::ResourceExport*> TakeUnheldExports(InstanceContext* lingware);
// The lingware instance api runs its engine on; nullptr when none.
InstanceContext* LingwareOf(InstanceContext* api);
// TRUE while api runs an engine on a lingware instance.
bool UsesLingwareInstance(InstanceContext* api);
// TRUE while an engine started on the lingware instance runs.
bool LingwareInUse(InstanceContext* lingware);
// Forgets an unloaded lingware instance.
void ForgetLingware(InstanceContext* lingware);
// Before an API or lingware instance is ended: while engines run on it as a
// lingware instance, records -102 "lingware instance still used by a running
// engine" in it (context exportName) and returns FALSE; otherwise closes it
// to later start-ups and returns TRUE.
bool BeginEndOfInstance(InstanceContext* instance, std::string_view exportName);

}  // namespace mirt::mirtttsapi
