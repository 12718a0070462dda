// Played sound files, host decoders and played item files of the signal-synthesis stage.
#include <algorithm>
#include <cstring>

#include "acoustic/MIRTSigSynth.h"
#include "engine/MIRTCallState.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTItemIO.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModFiles.h"
#include "runtime/SDInOut.h"

namespace mirt::MIRTSigSynth {

namespace {

// A read asks for at most this many samples, and the stack buffer in ReadSoundFile has the same
// size, so a full block fits it.
constexpr int32_t kBlock = MIRTData::kMaxSamples;
constexpr std::string_view kOutside = "trying to get audio decoder bytes while no decoding is running";

// A channel without an item record or without data paths gets an empty path list, so a null
// pointer does not reach the string_view.
std::string_view PathList(const ChannelRecord* channel) {
    return channel->items != nullptr && channel->items->dataPaths != nullptr ? channel->items->dataPaths
                                                                                : std::string_view();
}

// Raises the play depth and closes an open group for the life of a play; the group is
// reopened at its rate afterwards, so the elements after the play still form one.
class PlayScope {
public:
    // The group is closed in the initialiser, before the depth goes up. The destructor mirrors
    // this: it lowers the depth first and then reopens the group, but only when CloseGroup gave a
    // rate above 0.
    PlayScope(InstanceContext* ctx, SignalRecord& r) : ctx_(ctx), r_(r), rate_(detail::CloseGroup(ctx, r)) {
        ++r_.playDepth;
    }
    ~PlayScope() {
        --r_.playDepth;
        if (rate_ > 0) detail::StartSynthesis(ctx_, r_, rate_);
    }
    // A copy would lower the depth and reopen the group a second time.
    PlayScope(const PlayScope&) = delete;
    PlayScope& operator=(const PlayScope&) = delete;

private:
    InstanceContext* ctx_;
    SignalRecord& r_;
    int32_t rate_;
};

// The owner is the channel that Decode stored in r.session, so the cast gives back the same
// pointer.
int32_t SessionBytes(InstanceContext* ctx, MIRTApplic::DecodingSession* s, uint8_t* bytes, int32_t capacity,
                     int32_t& count) {
    return SynthGetDecoderBytes(ctx, static_cast<ChannelRecord*>(s->owner), bytes, capacity, count);
}
// The count is passed as the capacity too, so of the range checks in SynthPutDecoderSamples only
// the one for a negative count can fail here.
int32_t SessionSamples(InstanceContext* ctx, MIRTApplic::DecodingSession* s, const int16_t* samples,
                       int32_t count) {
    return SynthPutDecoderSamples(ctx, static_cast<ChannelRecord*>(s->owner), samples, count, count);
}

// Hands the file to a host decoder, which pulls its bytes through SessionBytes and pushes samples
// through SessionSamples while its proc runs. A file that cannot be opened gives a warning and
// leaves the output block untouched.
void Decode(InstanceContext* ctx, ChannelRecord* channel, SignalRecord& r, const char* name,
            const DecoderEntry& decoder) {
    MIRTBinFiles::OpenRawFile(ctx, r.decoderFile, MIRTOS::kCacheFiveBlocks, PathList(channel), name,
                              ModFiles::NameOrigin::Text);
    if (r.decoderFile == nullptr) {
        MIRTOS::Warning(ctx, MIRTErr::kFileNotOpened, "sound file '%s' could not be opened", name);
        return;
    }
    r.join.ola.outputBlock->count = 0;
    MIRTOS::PollWait(ctx);
    char full[ModFiles::kNameLen + 1] = {};
    MIRTBinFiles::GetFileName(ctx, r.decoderFile, full, sizeof full);
    // Closes the session and the file even when a later stage unwinds through the decoder.
    struct Session {
        InstanceContext* ctx;
        SignalRecord& r;
        // Members are destroyed after the destructor's body, so decoding is off and the file is
        // closed before this scope ends.
        MIRTApplic::DecodingScope scope;
        ~Session() {
            r.decoding = false;
            if (r.decoderFile != nullptr) MIRTBinFiles::Close(ctx, r.decoderFile);
        }
    } session{ctx, r, MIRTApplic::DecodingScope(channel, &r.session)};
    // The callbacks must be in place and decoding must be on before the proc runs: both Synth
    // functions refuse their work while decoding is false.
    r.session = {&SessionBytes, &SessionSamples, channel};
    r.decoding = true;
    int32_t status = 0;
    {
        // The inner block ends this scope as soon as the host returns, before its status is
        // examined.
        const MIRTCallState::CallbackScope host(ctx);
        status = decoder.decoder.proc(ctx, channel, full, decoder.ending, decoder.decoder.words);
    }
    // If RaiseError returns, the samples delivered up to the failure are still flushed below.
    if (status != 0) {
        MIRTOS::RaiseError(ctx, MIRTErr::kDecoderFailure, "external audio decoder returned error status code %d",
                           {}, {}, {}, status);
    }
    // On the normal way out the session ends before the flush, so the callbacks refuse calls while
    // the last block is forwarded. The destructor repeats both steps but closes only a file
    // pointer that is still set.
    r.decoding = false;
    MIRTBinFiles::Close(ctx, r.decoderFile);
    FlushOutputBlock(ctx, r.join.ola);
}

// Reads the file block by block without a host decoder. The channel's rate and encoding are set as
// defaults before the file is opened.
void ReadSoundFile(InstanceContext* ctx, ChannelRecord* channel, SignalRecord& r, const char* name) {
    SDInOut::SetDefaultFormat(ctx, channel->sampleRate, static_cast<SDInOut::SampleEncoding>(channel->encoding));
    int32_t rate = 0;
    SDInOut::SampleEncoding encoding = SDInOut::SampleEncoding::Lin;
    int32_t total = 0;
    SDInOut::SDStream* stream = nullptr;
    bool ok = false;
    SDInOut::OpenInput(ctx, PathList(channel), name, "", ModFiles::FileKey(), rate, encoding, total, stream, ok,
                       ModFiles::NameOrigin::Text);
    if (!ok || stream == nullptr) {
        MIRTOS::Warning(ctx, MIRTErr::kFileNotOpened, "sound file '%s' could not be opened", name);
        return;
    }
    {
        // Closed even when a later stage unwinds through the forwarding of a full block.
        struct Input {
            InstanceContext* ctx;
            SDInOut::SDStream*& stream;
            ~Input() { SDInOut::CloseInput(ctx, stream); }
        } input{ctx, stream};
        r.join.ola.outputBlock->count = 0;
        int16_t buffer[kBlock];
        int32_t pos = 0;
        for (;;) {
            // Reset for each read because the call may change it; pos then moves on by the count
            // that came back.
            int32_t count = kBlock;
            SDInOut::GetSamples16(ctx, stream, pos, count, buffer, kBlock, ok);
            MIRTOS::PollWait(ctx);
            // Tested after PollWait, so an abort that arrives there drops the block just read
            // instead of appending it.
            if (!ok || count <= 0 || IsAborted(channel)) break;
            AppendSamples(ctx, r.join.ola, count, buffer, kBlock, 0, r.volumePercent);
            pos += count;
        }
    }
    // The block above has already closed the stream when the last, partly filled block goes out.
    FlushOutputBlock(ctx, r.join.ola);
}

// The three factors of the stage, which a played item file's commands change too.
struct Factors {
    int32_t speed, pitch, volume;
};

}  // namespace

// The ending of the name decides the way: the first decoder in table order whose ending fits takes
// the file, otherwise ReadSoundFile reads it.
void PlaySoundFile(InstanceContext* ctx, ChannelRecord* channel, const char* name, int32_t capacity) {
    SignalRecord* r = GetSignalRecord(channel);
    if (r == nullptr || name == nullptr) return;
    char text[MIRTData::kCmdStrLen + 1] = {};
    // For a capacity of 0 or more, at most kCmdStrLen characters are copied; the zeroed buffer is
    // one longer, which keeps the text terminated.
    const size_t n = strnlen(name, static_cast<size_t>(std::min<int32_t>(capacity, MIRTData::kCmdStrLen)));
    std::memcpy(text, name, n);
    if (TraceLevel(ctx) > 0) MIRTOS::WriteMsg(ctx, "playing file '%s'\n", text);
    MIRTOS::CompactBlanks(ctx, text, sizeof text);
    // Returns before PlayScope is built, so an empty name does not interrupt an open group.
    if (text[0] == '\0') return;
    PlayScope play(ctx, *r);
    for (int32_t i = 0; i < channel->decoderCount; ++i) {
        const DecoderEntry& d = channel->decoders[i];
        // An entry with an empty ending is passed over, since an empty string is a suffix of any
        // name.
        if (d.ending[0] != '\0' && MIRTOS::HasSuffix(ctx, text, d.ending)) {
            Decode(ctx, channel, *r, text, d);
            return;
        }
    }
    ReadSoundFile(ctx, channel, *r, text);
}

// Runs the items of the file through the same channel and afterwards puts back the settings and
// factors that commands in the file may have changed.
void PlayItemFile(InstanceContext* ctx, ChannelRecord* channel, const char* name, int32_t capacity) {
    SignalRecord* r = GetSignalRecord(channel);
    if (r == nullptr || name == nullptr || channel->items == nullptr) return;
    const std::string_view file(name, strnlen(name, static_cast<size_t>(std::max(capacity, 0))));
    // The depth is tested before it is raised: with a limit of 3, files at depths 0, 1 and 2 would
    // play and one named inside the third would be refused.
    if (r->itemDepth >= MIRTItemIO::kMaxItemFileDepth) {
        MIRTOS::WriteMsg(ctx, "*** warning: item files nested more than %d deep; '%s' not played\n", file, {}, {},
                         MIRTItemIO::kMaxItemFileDepth);
        return;
    }
    MIRTData::ChannelSettings saved{};
    MIRTData::SaveChannelSettings(ctx, channel, saved);
    const Factors factors{r->speedPercent, r->pitchPercent, r->volumePercent};
    {
        PlayScope play(ctx, *r);
        ForwardOutput(ctx, r->join.ola);
        ++r->itemDepth;
        bool ok = false;
        // Lowers the depth on unwinding too. Declared after play, it is destroyed before PlayScope
        // reopens the group.
        struct Depth {
            int32_t& d;
            ~Depth() { --d; }
        } depth{r->itemDepth};
        MIRTItemIO::SynthesizeItemFileItems(ctx, channel->items, file, &SigSynthStep, kStage, ok,
                                            ModFiles::NameOrigin::Text);
        if (!ok) MIRTOS::Warning(ctx, MIRTErr::kFileNotOpened, "file '%s' could not be opened", file);
    }
    // Must be compared before the settings are restored, because the restore may remove the
    // difference.
    const bool voiceChanged = channel->voice != saved.voice;
    r->speedPercent = factors.speed;
    r->pitchPercent = factors.pitch;
    r->volumePercent = factors.volume;
    MIRTData::RestoreChannelSettings(ctx, channel, saved);
    if (voiceChanged) MIRTApplic::RefreshItemChannel(ctx, channel);
    // Runs last, when the factors and the channel settings are back in place.
    detail::Refresh(ctx, channel, *r);
}

// On entry count is the number of bytes wanted, on return the number delivered. A request beyond
// the capacity is an error but is still served in part: 4096 wanted with a capacity of 1024 reads
// up to 1024 and returns kDecoderFailure.
int32_t SynthGetDecoderBytes(InstanceContext* ctx, ChannelRecord* channel, uint8_t* bytes, int32_t capacity,
                             int32_t& count) {
    SignalRecord* r = GetSignalRecord(channel);
    if (r == nullptr || !r->decoding || r->decoderFile == nullptr) {
        count = 0;
        MIRTOS::RaiseError(ctx, MIRTErr::kDecoderFailure, kOutside);
        return MIRTErr::kDecoderFailure;
    }
    int32_t status = 0;
    if (count > capacity) {
        MIRTOS::RaiseError(ctx, MIRTErr::kDecoderFailure, "byte array too small to hold requested number of bytes");
        count = capacity;
        status = MIRTErr::kDecoderFailure;
    }
    // Keeps the status, so an oversized request with a capacity of 0 still reports its failure.
    if (bytes == nullptr || count <= 0) {
        count = 0;
        return status;
    }
    MIRTOS::PollWait(ctx);
    int32_t n = count;
    MIRTBinFiles::ReadBytes(ctx, r->decoderFile, bytes, n);
    count = std::max(n, 0);
    return status;
}

// Unlike a read, a count beyond the capacity is not cut down: the whole call fails and no sample
// is appended.
int32_t SynthPutDecoderSamples(InstanceContext* ctx, ChannelRecord* channel, const int16_t* samples,
                               int32_t capacity, int32_t count) {
    SignalRecord* r = GetSignalRecord(channel);
    if (r == nullptr || !r->decoding) {
        MIRTOS::RaiseError(ctx, MIRTErr::kDecoderFailure, kOutside);
        return MIRTErr::kDecoderFailure;
    }
    if (count > capacity || count < 0) {
        MIRTOS::RaiseError(ctx, MIRTErr::kDecoderFailure, "sample count %d beyond the array's capacity %d", {}, {},
                           {}, count, capacity);
        return MIRTErr::kDecoderFailure;
    }
    if (samples == nullptr || count == 0) return 0;
    MIRTOS::PollWait(ctx);
    AppendSamples(ctx, r->join.ola, count, samples, capacity, 0, r->volumePercent);
    return 0;
}

}  // namespace mirt::MIRTSigSynth
