// A channel's output and properties: the property record and mask, setting
// and reading properties, starting a channel (which applies them once), the
// channel's sample procedure with its mu-law and A-law conversion in blocks of
// 1024, and its event procedure with the signal copy file.
//
// Everything runs in the thread of the call that feeds the channel; host
// procedures are called inside it and may abort the channel from there. The
// ChannelOutput belongs to its channel.
#pragma once

#include <cstdint>

#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "engine/MIRTItemIO.h"
#include "runtime/SDInOut.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

// Host procedures as the engine calls them.
using SamplesProc = void (*)(InstanceContext* ctx, ChannelRecord* channel, const int16_t* samples, int32_t capacity,
                             int32_t count, const ClosureWords& words);
using MarkerProc = void (*)(InstanceContext* ctx, ChannelRecord* channel, const char* text,
                            const ClosureWords& words);
using PhoneBoundaryProc = void (*)(InstanceContext* ctx, ChannelRecord* channel, int32_t prevPhone,
                                   int32_t prevLength, int32_t nextPhone, int32_t nextLength, int32_t sampleRate,
                                   const ClosureWords& words);
using TextItemProc = MIRTItemIO::ItemTextProc;
using BinaryItemProc = void (*)(InstanceContext* ctx, const MIRTData::Item* item, const ClosureWords& words);

// ChannelPropMask bits.
inline constexpr uint32_t kPropEncoding = 1;
inline constexpr uint32_t kPropVoice = 2;
inline constexpr uint32_t kPropSoundFile = 4;
inline constexpr uint32_t kPropGenericSamples = 8;
inline constexpr uint32_t kPropPhoneBoundary = 16;
inline constexpr uint32_t kPropMarker = 32;
inline constexpr uint32_t kPropInputStage = 64;
inline constexpr uint32_t kPropItemFile = 128;
inline constexpr uint32_t kPropTextItems = 0x100;
inline constexpr uint32_t kPropInstallDecoder = 0x400;
inline constexpr uint32_t kPropRemoveDecoder = 0x800;
inline constexpr uint32_t kPropBinaryItems = 0x1000;

inline constexpr int32_t kPropVoiceLen = 30;
inline constexpr int32_t kPropFileLen = 512;
// Endings passed in a request; the decoder table keeps 10 characters of them.
inline constexpr int32_t kPropEndingLen = 64;

struct ChannelProps {
    uint32_t mask = 0;
    int32_t encoding = 0;
    char voice[kPropVoiceLen] = {};
    char soundFile[kPropFileLen] = {};
    ProcGroup<SamplesProc> samples;
    ProcGroup<PhoneBoundaryProc> phoneBoundary;
    ProcGroup<MarkerProc> marker;
    StageId inputStage = 2;
    StageId itemStage = 14;
    char itemFile[kPropFileLen] = {};
    bool itemBinary = false;
    StageId textItemStage = 14;
    ProcGroup<TextItemProc> textItems;
    StageId binaryItemStage = 14;
    ProcGroup<BinaryItemProc> binaryItems;
    char decoderEnding[kPropEndingLen] = {};
    ProcGroup<DecoderProc> decoder;
    char removeEnding[kPropEndingLen] = {};
};

enum class OutputKind : int32_t { none = 0, stream = 1, generic = 2 };

inline constexpr int32_t kLawBlock = 1024;

// Signal events of the event procedure.
inline constexpr int32_t kEventMarker = 0;
inline constexpr int32_t kEventPhoneStart = 1;
inline constexpr int32_t kEventCopyStart = 2;
inline constexpr int32_t kEventCopyEnd = 3;

// The output a channel could not open at its start.
enum class OutputFailure : int32_t { none, soundFile, device };

struct ChannelOutput {
    OutputKind kind = OutputKind::none;
    OutputFailure failure = OutputFailure::none;  // the channel has no output, and says so on every input
    SDInOut::SDStream* stream = nullptr;
    ProcGroup<SamplesProc> sampleProc;
    ProcGroup<MarkerProc> markerProc;
    ProcGroup<PhoneBoundaryProc> phoneProc;
    bool copyOpen = false;
    SDInOut::SDStream* copyStream = nullptr;
    int16_t* lawBuffer = nullptr;  // kLawBlock cells for a generic mu-law or A-law channel
    StageId inputStage = 2;
    StageId outputStage = 14;
    ChannelProps props;
};

// The defaults of a new channel's output (every procedure its default, six zero words).
void InitChannelOutput(ChannelOutput& out);

// Applies the request's properties in mask order; the first error is the status.
int32_t SetChannelProperties(InstanceContext* ctx, ChannelRecord* channel, const ChannelProps& props);
// props := the properties requested so far.
int32_t GetChannelProperties(InstanceContext* ctx, ChannelRecord* channel, ChannelProps& props);
// Stores the phone-boundary group (mask 16) and makes it current at once when the channel's mask has 16.
int32_t SetPhoneBoundProcCompat(InstanceContext* ctx, ChannelRecord* channel, const ChannelProps& props);
// Applies the properties once and opens the output; a started channel only reports its rate.
int32_t StartChannel(InstanceContext* ctx, ChannelRecord* channel, int32_t& sampleRate);
// Starts a channel that never started as StartChannel does, but never opens the playback
// device (closing a channel that was never used must work without a sound card).
void StartUnstarted(InstanceContext* ctx, ChannelRecord* channel);
// Raises -104 again for the sound file or playback device the channel could not open at its start.
void ReportOutputFailure(InstanceContext* ctx, const ChannelRecord* channel);
// The channel's sample procedure.
void InternalSampOut(InstanceContext* ctx, ChannelRecord* channel, int32_t count, const int16_t* samples,
                     int32_t capacity);
// The channel's event procedure.
void SignalAction(InstanceContext* ctx, ChannelRecord* channel, int32_t event, int32_t value1, int32_t value2,
                  int32_t value3, const char* text, int32_t textCap);
// The default marker procedure: traces the marker text above trace level 0.
void TraceMarkerProc(InstanceContext* ctx, ChannelRecord* channel, const char* text, const ClosureWords& words);
// The default text-item procedure: does nothing.
void NoTextItemProc(InstanceContext* ctx, const char* text, int32_t capacity, const ClosureWords& words);
// Closes the copy file and the output stream, frees the law buffer (used when a channel closes).
void CloseChannelOutput(InstanceContext* ctx, ChannelRecord* channel);

}  // namespace mirt::MIRTApplic
