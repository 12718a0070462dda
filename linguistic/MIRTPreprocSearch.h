// The preprocessing search: a depth-first search over the networks that the
// channel's current context enables, kept on an explicit stack (the current
// path) so that it can stop where it needs a token that has not arrived and
// go on exactly there. Every complete path is costed; a later one replaces
// the best only when strictly cheaper. A step budget per buffered token ends
// a search that rule structure would keep going, with the best path so far;
// a token grants its steps once, so a text that no rule completes costs a
// bounded number of steps per token.
//
// One channel, one thread; the search allocates nothing.
#pragma once

#include <cstdint>

#include "linguistic/MIRTPreprocChannel.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTPreproc {

// Search steps granted per buffered token not yet spent (and one more token's worth).
inline constexpr int64_t kStepsPerToken = 100000;

// One call of the search by the stage; flush: no further simple token will come.
void SearchStep(InstanceContext* ctx, PreprocChannel& pc, bool flush);
// Runs the search until it finishes (state 4 or 5) or waits for a token (state 3).
void PreprocSearch(InstanceContext* ctx, PreprocChannel& pc, bool flush);

// Each push answers whether it pushed; none pushes onto an empty or full path.
// Pushes the root element of the context's first (first) or next enable entry.
bool StartNextEntry(InstanceContext* ctx, PreprocChannel& pc, bool first);
bool PushSuccessor(InstanceContext* ctx, PreprocChannel& pc);
bool PushCall(InstanceContext* ctx, PreprocChannel& pc);
bool PushReturn(InstanceContext* ctx, PreprocChannel& pc);
bool PushContinuation(InstanceContext* ctx, PreprocChannel& pc);
// Moves the top element to its term's alternative in place.
bool TryAlternative(InstanceContext* ctx, PreprocChannel& pc);
// The top element's token := the one after the last consumed below it; FALSE (token -1) when not buffered.
bool NextTokenIndex(InstanceContext* ctx, PreprocChannel& pc);
// The cost of a complete path (traced above trace level 0).
int32_t PathCost(InstanceContext* ctx, const Path& path);

}  // namespace mirt::MIRTPreproc
