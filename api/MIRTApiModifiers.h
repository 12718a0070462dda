// What the modifier and decoder exports of both families share: a synthesis-
// modifier request with one field and its mask bit, the reading of one field
// of the channel's current values, the decoder install and removal requests
// with the adapter that calls the host's decoder procedure, and the decoder
// byte and sample exchange with its argument checks.
//
// Everything runs in the thread of the export that drives the engine; the
// adapter runs inside a synthesis call and the exchange inside the host's
// decoder procedure. Nothing here owns memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "api/MIRTApiCommon.h"
#include "engine/ChannelRecord.h"
#include "engine/MIRTSynthChannel.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApiModifiers {

// Sends the integer modifier of the mask bit (speed, pitch, volume, markup mode).
int32_t SetIntModifier(InstanceContext* ctx, ChannelRecord* channel, uint32_t mask, int32_t value);
// Sends the name modifier of the mask bit (voice, preprocessing or prosody
// context), cut to 29 characters.
int32_t SetNameModifier(InstanceContext* ctx, ChannelRecord* channel, uint32_t mask, std::string_view name);
// value := the channel's current integer modifier of the mask bit (the default
// and the error when the engine is not started or the channel is not live).
int32_t GetIntModifier(InstanceContext* ctx, ChannelRecord* channel, uint32_t mask, int32_t& value);
// The same for a name modifier, copied into a buffer of size bytes (terminated at size-1).
int32_t GetNameModifier(InstanceContext* ctx, ChannelRecord* channel, uint32_t mask, char* name, int32_t size);

// The channel's decoder procedure: calls the host's decoder (handle, channel,
// file name, ending, userData) and returns its status; -901 without a call
// when the host gave no procedure.
int32_t DecoderAdapter(InstanceContext* ctx, ChannelRecord* channel, const char* fileName, const char* ending,
                       const ClosureWords& words);
// Installs the host's decoder (nullptr: none) for the ending on the channel.
int32_t InstallDecoder(InstanceContext* ctx, ChannelRecord* channel, std::string_view ending, void (*hostProc)(),
                       void* userData);
// Removes the decoder of the ending from the channel.
int32_t RemoveDecoder(InstanceContext* ctx, ChannelRecord* channel, std::string_view ending);

// The next bytes of the file being decoded: capacity and, on return, the
// number delivered in *inoutNumber. A NULL number is the missing argument
// numberName; a negative number or a NULL buffer -901.
int32_t GetDecoderBytes(InstanceContext* ctx, ChannelRecord* channel, uint8_t* bytes, int32_t* inoutNumber,
                        std::string_view numberName, std::string_view exportName);
// Hands number decoded samples on; a negative number or a NULL buffer -901.
int32_t PutDecoderSamples(InstanceContext* ctx, ChannelRecord* channel, const int16_t* samples, int32_t number,
                          std::string_view exportName);

// Converts number samples in place by proc (a law conversion); a negative
// number or a NULL buffer -901.
int32_t ConvertLaw(InstanceContext* ctx, int32_t (*proc)(InstanceContext*, int16_t*, int32_t, int32_t),
                   int16_t* samples, int32_t number, std::string_view exportName);

}  // namespace mirt::MIRTApiModifiers
