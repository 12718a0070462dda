/*
 * Keeps a channel's table of host audio decoders, keyed by file-name ending, and passes bytes and
 * samples between a running host decoder and the decoding that called it. Endings are prepared the
 * same way for install, removal and lookup, so all three agree on the key. GetDecoderBytes and
 * PutDecoderBytes need a session on the channel, which DecodingScope puts there; they forward to
 * the session's procedures and turn a missing session into an error.
 */
#include "engine/MIRTDecoders.h"

#include <algorithm>
#include <cstring>

#include "engine/MIRTChannels.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModStrings.h"

namespace mirt::MIRTApplic {

namespace {

// The ending with its blanks compacted, cut after 10 characters; cut := it was longer.
struct Ending {
    // Zero-filled, so the text still ends in 0 when all 10 characters are used.
    char text[kDecoderEndingLen + 1] = {};
    bool cut = false;
    char full[256] = {};
};

// Endings that agree in their first 10 characters become the same key: ".abcdefghij" (11
// characters) gives ".abcdefghi" with cut set. Input beyond 255 bytes is dropped before the blanks
// are compacted.
void MakeEnding(InstanceContext* ctx, std::string_view ending, Ending& e) {
    const size_t n = std::min(ending.size(), sizeof e.full - 1);
    std::memcpy(e.full, ending.data(), n);
    e.full[n] = 0;
    ModStrings::CompactBlanks(ctx, e.full, static_cast<int32_t>(sizeof e.full));
    const size_t len = std::strlen(e.full);
    e.cut = len > static_cast<size_t>(kDecoderEndingLen);
    std::memcpy(e.text, e.full, std::min(len, static_cast<size_t>(kDecoderEndingLen)));
}

int32_t Find(const ChannelRecord* channel, const char* ending) {
    // The clamp keeps the scan inside the table whatever the count says.
    const int32_t n = std::clamp(channel->decoderCount, 0, kMaxDecoders);
    for (int32_t i = 0; i < n; ++i) {
        if (std::strncmp(channel->decoders[i].ending, ending, kDecoderEndingLen) == 0) return i;
    }
    return -1;
}

int32_t StatusAfter(InstanceContext* ctx, int32_t before) {
    const int32_t now = MIRTOS::GetErrorCode(ctx);
    return now != before ? now : 0;
}

}  // namespace

// The channel must not be nullptr. Nested scopes must end in reverse order, since each puts back
// the session it found.
DecodingScope::DecodingScope(ChannelRecord* channel, DecodingSession* session)
    : channel_(channel), previous_(channel->decoding) {
    channel->decoding = session;
}

DecodingScope::~DecodingScope() { channel_->decoding = previous_; }

int32_t InstallDecoder(InstanceContext* ctx, ChannelRecord* channel, std::string_view ending,
                       const ProcGroup<DecoderProc>& decoder) {
    const int32_t before = MIRTOS::GetErrorCode(ctx);
    Ending e;
    MakeEnding(ctx, ending, e);
    const int32_t at = Find(channel, e.text);
    // A known ending is replaced in place, so this works with a full table and raises nothing,
    // even for a cut ending.
    if (at >= 0) {
        channel->decoders[at].decoder = decoder;
    } else if (channel->decoderCount >= kMaxDecoders) {
        MIRTOS::RaiseError(ctx, MIRTErr::kDecoderTable, "tried to install more than %d audio decoders", {}, {}, {},
                           kMaxDecoders);
    } else {
        DecoderEntry& entry = channel->decoders[channel->decoderCount++];
        std::memcpy(entry.ending, e.text, sizeof entry.ending);
        entry.decoder = decoder;
        // The entry is already stored here: a too long ending stays usable in its cut form
        // although the status reports it.
        if (e.cut) {
            MIRTOS::RaiseError(ctx, MIRTErr::kDecoderTable, "file name ending '%s' longer than %d characters", e.full,
                               {}, {}, kDecoderEndingLen);
        }
    }
    return StatusAfter(ctx, before);
}

int32_t RemoveDecoder(ChannelRecord* channel, InstanceContext* ctx, std::string_view ending) {
    const int32_t before = MIRTOS::GetErrorCode(ctx);
    Ending e;
    MakeEnding(ctx, ending, e);
    const int32_t at = Find(channel, e.text);
    if (at < 0) {
        MIRTOS::RaiseError(ctx, MIRTErr::kDecoderTable, "tried to deinstall audio decoder for unknown ending '%s'",
                           e.full);
        return StatusAfter(ctx, before);
    }
    // Later entries move down one place, because Find expects the used ones to be contiguous from
    // 0.
    for (int32_t i = at; i + 1 < channel->decoderCount; ++i) channel->decoders[i] = channel->decoders[i + 1];
    --channel->decoderCount;
    channel->decoders[channel->decoderCount] = DecoderEntry{};
    return 0;
}

// The result points into the channel's table; RemoveDecoder can move another entry under it, so do
// not keep it across table changes.
const DecoderEntry* FindDecoder(InstanceContext* ctx, const ChannelRecord* channel, std::string_view ending) {
    Ending e;
    MakeEnding(ctx, ending, e);
    const int32_t at = Find(channel, e.text);
    return at < 0 ? nullptr : &channel->decoders[at];
}

namespace {

constexpr std::string_view kOutside = "trying to get audio decoder bytes while no decoding is running";

}  // namespace

int32_t GetDecoderBytes(InstanceContext* ctx, ChannelRecord* channel, uint8_t* bytes, int32_t capacity,
                        int32_t& count) {
    const int32_t wanted = count;
    // Zeroed first so that each early return reports 0 bytes; the wanted number is put back just
    // before the session is asked.
    count = 0;
    ApiCall call(ctx, "MIRTApplic.GetDecoderBytes");
    if (!call.EngineAndChannel(channel)) return call.Status();
    DecodingSession* s = channel->decoding;
    if (s == nullptr || s->getBytes == nullptr) {
        MIRTOS::RaiseError(ctx, MIRTErr::kDecoderFailure, kOutside);
        return call.Status();
    }
    if (bytes == nullptr || capacity <= 0) return call.Status();
    count = wanted;
    const int32_t status = s->getBytes(ctx, s, bytes, capacity, count);
    // Whatever the session reports, the host gets a count between 0 and capacity.
    count = std::clamp(count, 0, capacity);
    return status != 0 ? status : call.Status();
}

int32_t PutDecoderBytes(InstanceContext* ctx, ChannelRecord* channel, const int16_t* samples, int32_t count) {
    ApiCall call(ctx, "MIRTApplic.PutDecoderBytes");
    if (!call.EngineAndChannel(channel)) return call.Status();
    DecodingSession* s = channel->decoding;
    if (s == nullptr || s->putSamples == nullptr) {
        MIRTOS::RaiseError(ctx, MIRTErr::kDecoderFailure, kOutside);
        return call.Status();
    }
    if (samples == nullptr || count <= 0) return call.Status();
    const int32_t status = s->putSamples(ctx, s, samples, count);
    // The session's own status wins; the status of the call counts only when that is 0.
    return status != 0 ? status : call.Status();
}

}  // namespace mirt::MIRTApplic
