// External audio decoders of a channel: the table of up to ten file-name
// endings with the host's decoder procedures, and the byte and sample
// exchange of a decoding. Signal synthesis opens a DecodingSession on the
// channel while it runs a host decoder; outside one the exchange gives -111.
//
// Everything runs in the thread of the call that feeds the channel (host
// decoders run inside it). The session belongs to its opener.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

// The decoding that runs on a channel: the file's bytes come from getBytes,
// decoded samples go to putSamples; both return a status. getBytes receives
// the number of bytes wanted in count and leaves the number delivered there.
struct DecodingSession {
    int32_t (*getBytes)(InstanceContext* ctx, DecodingSession* session, uint8_t* bytes, int32_t capacity,
                        int32_t& count) = nullptr;
    int32_t (*putSamples)(InstanceContext* ctx, DecodingSession* session, const int16_t* samples,
                          int32_t count) = nullptr;
    void* owner = nullptr;
};

// Opens session on the channel for the life of the scope (a nested one is restored after).
class DecodingScope {
public:
    DecodingScope(ChannelRecord* channel, DecodingSession* session);
    ~DecodingScope();
    DecodingScope(const DecodingScope&) = delete;
    DecodingScope& operator=(const DecodingScope&) = delete;

private:
    ChannelRecord* channel_;
    DecodingSession* previous_;
};

// Installs (or replaces) the decoder of the ending; -110 for an eleventh
// ending or one longer than 10 characters (stored cut). Returns the status raised.
int32_t InstallDecoder(InstanceContext* ctx, ChannelRecord* channel, std::string_view ending,
                       const ProcGroup<DecoderProc>& decoder);
// Removes the decoder of the ending; -110 when none is installed.
int32_t RemoveDecoder(ChannelRecord* channel, InstanceContext* ctx, std::string_view ending);
// The entry whose ending equals ending (blanks compacted, over 10 characters); nullptr when none.
const DecoderEntry* FindDecoder(InstanceContext* ctx, const ChannelRecord* channel, std::string_view ending);

// The host pulls the next bytes of the file being decoded (count: wanted on entry, delivered
// on return); -111 outside a decoding.
int32_t GetDecoderBytes(InstanceContext* ctx, ChannelRecord* channel, uint8_t* bytes, int32_t capacity,
                        int32_t& count);
// The host pushes decoded samples; -111 outside a decoding.
int32_t PutDecoderBytes(InstanceContext* ctx, ChannelRecord* channel, const int16_t* samples, int32_t count);

}  // namespace mirt::MIRTApplic
