// Speech creation: text becomes item text in two steps on temporary channels
// (up to a named stage or through phonology-to-phonetics, then through unit
// selection), and the signal-synthesis items may be spoken on a host channel.
//
// Runs in the thread that drives the engine. The temporary channels and the
// collection buffers live for the call only; they are closed and freed on
// every way out. The result text is the caller's.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "engine/MIRTItemIO.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

// Capacity of each collection buffer, its terminator included.
inline constexpr int32_t kSpeechBufferLen = 200000;

// The text-item procedure of the temporary channels: appends text to the
// buffer whose address is in word 0 at the position whose address is in word 1
// (the buffer holds kSpeechBufferLen characters and keeps its last one zero).
void AppendItemText(InstanceContext* ctx, const char* text, int32_t capacity,
                    const uintptr_t (&words)[MIRTItemIO::kUserWords]);

// result := the item text of text's stage output (stage names the stage, or
// is itself item text when text is empty), an end of line, and the
// signal-synthesis items that unit selection makes of it (sigItems when there
// is no such step); channel (nullptr: none) then speaks those items from
// signal synthesis on, into file when it is not empty and the channel is not
// started. -9999 and an empty result when both texts do not fit resultCap.
int32_t SpeechCreate(InstanceContext* ctx, std::string_view text, std::string_view stage,
                     std::string_view sigItems, ChannelRecord* channel, std::string_view file, char* result,
                     int32_t resultCap);

}  // namespace mirt::MIRTApplic

namespace mirt::MIRTData {

// The stage of a module name in any case ("other" 1, "mirtsimpletoken" 2 ...
// "mirtsigoutput" 14); 0 for any other name.
StageId TraceModuleFromName(std::string_view name);

}  // namespace mirt::MIRTData
