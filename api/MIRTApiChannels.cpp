/*
 * Connects the channel exports with the engine in both directions. Going in, Feed picks a text
 * loop of MIRTApiCommon by the family's rule, and that loop hands over unit after unit through the
 * EngineFeed table. Coming out, the engine calls an adapter with the closure words that Group
 * stored in the channel's properties; the adapter restores the shared layout, turns the records
 * into host handles and calls the host's procedure if there is one.
 */
#include "api/MIRTApiChannels.h"

#include <cstring>

#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTSynthInput.h"
#include "engine/MIRTVisemes.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTApiChannels {

namespace Api = MIRTApiCommon;

namespace {

// The shared feeding code carries channels as void*; the cast back is right only for a pointer
// that began as a ChannelRecord*.
ChannelRecord* Ch(void* channel) { return static_cast<ChannelRecord*>(channel); }

// The verdict is the instance's error code read after the check, and SynthUnits feeds nothing
// unless it is 0.
int32_t CheckChannel(InstanceContext* ctx, void* channel, std::string_view exportName) {
    MIRTApplic::CheckChannel(ctx, Ch(channel), exportName);
    return MIRTOS::GetErrorCode(ctx);
}
// The cast keeps a byte above 127 positive where char is signed: 0xE4 is passed as 228, not as
// -28.
int32_t SynthChar(InstanceContext* ctx, void* channel, char byte, bool raw) {
    return MIRTApplic::SynthesizeChar(ctx, Ch(channel), static_cast<uint8_t>(byte), raw);
}
int32_t SynthUtf16(InstanceContext* ctx, void* channel, uint16_t unit) {
    return MIRTApplic::SynthesizeUTF16Char(ctx, Ch(channel), unit);
}
int32_t SynthUtf32(InstanceContext* ctx, void* channel, uint32_t unit) {
    return MIRTApplic::SynthesizeUTF32Char(ctx, Ch(channel), unit);
}

// The visemes of both phones of a boundary.
void Visemes(InstanceContext* ctx, ChannelRecord* channel, int32_t prevPhone, int32_t nextPhone, int32_t& prev,
             int32_t& next) {
    // The call delivers two values for a phone; only the viseme is wanted, so both calls overwrite
    // the same sapi.
    int32_t sapi = 0;
    MIRTApplic::MIRTPAToSAPI5PA(ctx, channel, prevPhone, sapi, prev);
    MIRTApplic::MIRTPAToSAPI5PA(ctx, channel, nextPhone, sapi, next);
}

}  // namespace

const Api::ChannelFeed& EngineFeed() {
    // The table is static, so the returned reference stays valid; the entries are matched by
    // position, so their order must follow the members of ChannelFeed.
    static constexpr Api::ChannelFeed kFeed{&CheckChannel, &SynthChar, &SynthUtf16, &SynthUtf32};
    return kFeed;
}

int32_t Feed(InstanceContext* ctx, const FamilyRule& rule, ChannelRecord* channel, const void* text,
             int32_t encoding, bool finish, std::string_view exportName) {
    // Only the low-level path checks the channel; FeedHighLevel does not, so for that family the
    // channel must be valid before this call.
    const int32_t status = rule.highLevelEncodings ? Api::FeedHighLevel(ctx, EngineFeed(), channel, text, encoding)
                                                   : Api::SynthUnits(ctx, EngineFeed(), channel, text, encoding,
                                                                     exportName);
    // The 0 character is the end of input. A null text gives status 0, so a call with finish and
    // no text still ends the input.
    if (finish && (status == 0 || rule.finishAfterFailure)) MIRTApplic::SynthesizeChar(ctx, channel, 0, true);
    return MIRTOS::GetErrorCode(ctx);
}

// out and *rate are written only on success, so the caller must pass out as nullptr to recognise a
// failure by it.
void MakeChannel(InstanceContext* ctx, const MIRTApplic::ChannelProps& props, bool start, ChannelRecord*& out,
                 int32_t* rate) {
    ChannelRecord* channel = nullptr;
    // A channel can be made although the status is not 0 (an error recorded earlier in the call).
    const int32_t made = MIRTApplic::NewChannel(ctx, channel);
    if (channel == nullptr) return;
    int32_t sampleRate = 0;
    // The order counts: properties are applied before the start, and the first step that fails
    // skips the rest and leads to the close below.
    if (made == 0 && MIRTApplic::SetChannelProperties(ctx, channel, props) == 0 &&
        (!start || MIRTApplic::StartChannel(ctx, channel, sampleRate) == 0)) {
        out = channel;
        // Without start no rate was delivered and sampleRate is still 0, so the caller's variable
        // is left alone.
        if (rate != nullptr && start) *rate = sampleRate;
        return;
    }
    // No live, unconfigured channel is left to the host.
    MIRTApplic::CloseChannel(ctx, channel);
}

void SetField(char* field, int32_t cap, std::string_view text) {
    // The zero fill supplies the terminator and clears old content behind a shorter text. With cap
    // 4, "abcdef" is stored as "abc" and a 0. cap must be at least 1.
    std::memset(field, 0, static_cast<size_t>(cap));
    const size_t n = text.size() < static_cast<size_t>(cap - 1) ? text.size() : static_cast<size_t>(cap - 1);
    // An empty view may hold a null data pointer, which memcpy must not be given even for 0 bytes.
    if (n > 0) std::memcpy(field, text.data(), n);
}

// The mask bits are added, so groups chosen earlier in props stay selected. Without a host
// procedure the adapter is installed all the same and returns before the call.
void SetTtsGenericOutput(MIRTApplic::ChannelProps& props, void (*samplesProc)(), void (*markerProc)(),
                         void* userData) {
    props.mask |= MIRTApplic::kPropGenericSamples | MIRTApplic::kPropMarker;
    props.samples = Group<MIRTApplic::SamplesProc>(&SamplesAdapter, samplesProc, userData);
    props.marker = Group<MIRTApplic::MarkerProc>(&TtsMarkerAdapter, markerProc, userData);
}

Api::ClosureWords Words(const uintptr_t (&words)[kClosureWords]) {
    Api::ClosureWords w{};
    for (int i = 0; i < kClosureWords; ++i) w.word[i] = words[i];
    return w;
}

// The unnamed parameter is the capacity; the host is told only the count of samples.
void SamplesAdapter(InstanceContext* ctx, ChannelRecord* channel, const int16_t* samples, int32_t, int32_t count,
                    const ClosureWords& words) {
    const Api::ClosureWords w = Words(words);
    if (!Api::HasHostProc(w)) return;
    // Both families' sample procedures take the instance's handle first.
    Api::HostProc<MIRT_SamplesProc>(w)(MIRTApiHandles::HostHandle<MIRT_Engine>(ctx), MIRTApiHandles::HostHandle<MIRT_Channel>(channel),
                                       samples, count, Api::HostUserData(w));
}

void TtsMarkerAdapter(InstanceContext* ctx, ChannelRecord* channel, const char* text, const ClosureWords& words) {
    const Api::ClosureWords w = Words(words);
    const int32_t number = MIRTOS::StrToInt(ctx, Api::InText(text));
    if (!Api::HasHostProc(w)) return;
    Api::HostProc<MIRT_TTS_MarkerProc>(w)(MIRTApiHandles::HostHandle<MIRT_TTS_Api>(ctx),
                                          MIRTApiHandles::HostHandle<MIRT_Channel>(channel), number, Api::HostUserData(w));
}

void PosMarkerAdapter(InstanceContext* ctx, ChannelRecord* channel, const char* text, const ClosureWords& words) {
    const Api::ClosureWords w = Words(words);
    if (!Api::HasHostProc(w)) return;
    // A null text reaches the host as an empty string, so its procedure need not test for null.
    Api::HostProc<MIRT_PosMarkerProc>(w)(MIRTApiHandles::HostHandle<MIRT_Engine>(ctx), MIRTApiHandles::HostHandle<MIRT_Channel>(channel),
                                         text != nullptr ? text : "", 0, Api::HostUserData(w));
}

void VisemeAdapter(InstanceContext* ctx, ChannelRecord* channel, int32_t prevPhone, int32_t prevLength,
                   int32_t nextPhone, int32_t nextLength, int32_t sampleRate, const ClosureWords& words) {
    const Api::ClosureWords w = Words(words);
    int32_t prev = 0, next = 0;
    // The phones are converted here before the test for a host procedure; VisemeBoundAdapter tests
    // first and converts afterwards.
    Visemes(ctx, channel, prevPhone, nextPhone, prev, next);
    if (!Api::HasHostProc(w)) return;
    Api::HostProc<MIRT_VisemeProc>(w)(MIRTApiHandles::HostHandle<MIRT_Engine>(ctx), MIRTApiHandles::HostHandle<MIRT_Channel>(channel),
                                      prev, prevLength, next, nextLength, sampleRate, Api::HostUserData(w));
}

void VisemeBoundAdapter(InstanceContext* ctx, ChannelRecord* channel, int32_t prevPhone, int32_t prevLength,
                        int32_t nextPhone, int32_t nextLength, int32_t sampleRate, const ClosureWords& words) {
    const Api::ClosureWords w = Words(words);
    if (!Api::HasHostProc(w)) return;
    int32_t prev = 0, next = 0;
    Visemes(ctx, channel, prevPhone, nextPhone, prev, next);
    Api::HostProc<MIRT_TTS_VisemeProc>(w)(MIRTApiHandles::HostHandle<MIRT_TTS_Api>(ctx), MIRTApiHandles::HostHandle<MIRT_Channel>(channel),
                                          prev, prevLength, next, nextLength, sampleRate);
}

}  // namespace mirt::MIRTApiChannels
