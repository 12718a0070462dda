/*
 * Records what a channel is asked to do, applies it once at the start, and then routes samples and
 * events to a device, a file or host procedures. SetChannelProperties keeps requests in the held
 * ChannelProps under their mask bits; Start turns that mask into stages, a stream, item outputs
 * and callbacks, and sets started, after which most properties are refused. A running channel then
 * passes through InternalSampOut and SignalAction, which share samplesOut: the first advances it
 * and the second derives phone lengths from it. CloseChannelOutput ends both streams and frees the
 * law buffer.
 */
#include "engine/MIRTChannelOutput.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/MIRTApplic.h"
#include "engine/MIRTCallState.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTDecoders.h"
#include "engine/MIRTSynthChannel.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModFiles.h"
#include "runtime/SDConv.h"

namespace mirt::MIRTApplic {

namespace {

// The output kind and stream change under the channel lock, which the abort requests of other threads take.
void PublishOutput(InstanceContext* ctx, ChannelOutput& out, OutputKind kind, SDInOut::SDStream* stream) {
    // The two fields change as a pair, so a thread holding the lock cannot find kind set to stream
    // while the pointer is still null.
    std::lock_guard<std::mutex> lock(ChannelLock(ctx));
    out.stream = stream;
    out.kind = kind;
}

// The channel of an engine-internal call, as CheckChannel: one of the engine's own open channels
// is found in its channel list, which only the engine's thread changes, without the process-wide
// handle registry whose lock every output block would otherwise take (and all engines contend
// for). Anything else goes to CheckChannel, which decides and reports as before.
bool CheckOwnChannel(InstanceContext* ctx, const ChannelRecord* channel, std::string_view procName) {
    // The engine record is fetched only once the module is registered. The walk compares addresses
    // and reads the tag only after a match, so a stale pointer is not dereferenced here.
    if (channel != nullptr && m2_defs::IsRegistered(ctx, ModuleId::MIRTApplic)) {
        for (const ChannelRecord* p = Engine(ctx).firstChannel; p != nullptr; p = p->next) {
            if (p == channel) {
                if (channel->tag == kChannelMagic) return true;
                break;
            }
        }
    }
    return CheckChannel(ctx, channel, procName);
}

// At most N - 1 characters are copied and the rest is zeroed, so the target is terminated even
// when the source is not. For the 30-byte voice field n is at most 29, which leaves at least one
// zero.
template <size_t N>
void CopyText(char (&to)[N], const char (&from)[N]) {
    const size_t n = strnlen(from, N - 1);
    std::memcpy(to, from, n);
    std::memset(to + n, 0, N - n);
}

// The text up to its first NUL, at most capacity bytes (capacity 0: NUL-terminated).
std::string_view Bounded(const char* text, int32_t capacity) {
    if (text == nullptr) return {};
    // The view points into the caller's text and need not be followed by a NUL when the text fills
    // its capacity, so code that needs a C string copies it first.
    return std::string_view(text, capacity > 0 ? strnlen(text, static_cast<size_t>(capacity)) : std::strlen(text));
}

// An encoding outside 0 to 2 is treated as Lin, so the cast never yields an undefined enumerator:
// 7 gives Lin, 2 is passed through.
SDInOut::SampleEncoding EncodingOf(const ChannelRecord* channel) {
    return channel->encoding >= 0 && channel->encoding <= 2 ? static_cast<SDInOut::SampleEncoding>(channel->encoding)
                                                            : SDInOut::SampleEncoding::Lin;
}

struct LateMessage {
    uint32_t bit;
    std::string_view text;
};
// These bits are fixed once the channel runs. The phone-boundary, marker and decoder bits have no
// entry because SetChannelProperties accepts them after the start too.
constexpr LateMessage kLate[] = {
    {kPropEncoding, "encoding can not be set after channel has been started"},
    {kPropVoice, "initial voice can not be set after channel has been started"},
    {kPropSoundFile, "sampled data file output can not be set after channel has been started"},
    {kPropGenericSamples, "generic sampled data output can not be set after channel has been started"},
    {kPropInputStage, "input module can not be set after channel has been started"},
    {kPropItemFile, "item based file outpout can not be set after channel has been started"},
    {kPropTextItems, "generic text item based output can not be set after channel has been started"},
    {kPropBinaryItems, "generic binary item based output can not be set after channel has been started"},
};

std::string_view LateText(uint32_t bit) {
    for (const LateMessage& m : kLate) {
        if (m.bit == bit) return m.text;
    }
    return {};
}

// Copies just the fields that belong to one bit and then adds that bit, so earlier requests
// survive: encoding (1) followed by marker (32) leaves a mask of 33.
void StoreBit(ChannelProps& to, const ChannelProps& from, uint32_t bit) {
    switch (bit) {
        case kPropEncoding: to.encoding = from.encoding; break;
        case kPropVoice: CopyText(to.voice, from.voice); break;
        case kPropSoundFile: CopyText(to.soundFile, from.soundFile); break;
        case kPropGenericSamples: to.samples = from.samples; break;
        case kPropPhoneBoundary: to.phoneBoundary = from.phoneBoundary; break;
        case kPropMarker: to.marker = from.marker; break;
        case kPropInputStage: to.inputStage = from.inputStage; break;
        case kPropItemFile:
            to.itemStage = from.itemStage;
            CopyText(to.itemFile, from.itemFile);
            to.itemBinary = from.itemBinary;
            break;
        case kPropTextItems:
            to.textItemStage = from.textItemStage;
            to.textItems = from.textItems;
            break;
        case kPropBinaryItems:
            to.binaryItemStage = from.binaryItemStage;
            to.binaryItems = from.binaryItems;
            break;
        // Returns before the mask is touched, so a bit without fields here, such as the decoder
        // bits, never appears in the held mask.
        default: return;
    }
    to.mask |= bit;
}

void WriteItemStart(InstanceContext* ctx, ChannelRecord* channel) {
    RefreshItemChannel(ctx, channel);  // the settings item reports the channel as it is now
    MIRTItemIO::WriteItemHeader(ctx, channel->items, channel->itemOutput);
    // The header is written in each case, the initial settings only when input enters at the first
    // stage. Start must therefore call SetInputStage before it opens an item output.
    if (channel->output->inputStage == kFirstStage) {
        MIRTItemIO::WriteInitialSettings(ctx, channel->items, channel->itemOutput);
    }
}

void OpenItemFile(InstanceContext* ctx, ChannelRecord* channel) {
    const ChannelProps& p = channel->output->props;
    bool ok = false;
    const std::string_view name = Bounded(p.itemFile, kPropFileLen);
    // The empty name is tested before the binary flag, so a binary request without a name still
    // goes to the console.
    if (name.empty()) {
        MIRTItemIO::NewConsoleItemOutput(ctx, channel->items, channel->itemOutput, false, ok);
    } else if (p.itemBinary && p.itemStage != 11) {
        MIRTItemIO::NewNoItemOutput(ctx, channel->items, channel->itemOutput, false, ok);
        MIRTOS::WriteStrLn(ctx, "binary item output only possible for '.isu' files; output disabled");
        // Leaves before WriteItemStart, so the disabled output gets neither header nor settings.
        return;
    } else {
        MIRTItemIO::OpenItemOutput(ctx, channel->items, channel->itemOutput, name, p.itemBinary, false, ok,
                                   ModFiles::NameOrigin::Host);
    }
    WriteItemStart(ctx, channel);
}

// Applies the held properties in a fixed order. Encoding and voice come first because the sample
// rate, the stream and the law buffer depend on them; the output stage follows because it selects
// between the voice's two rates; then come the sample output, the host procedures, the input stage
// and the item outputs. Callers test started beforehand, as nothing here guards against a second
// run.
void Start(InstanceContext* ctx, ChannelRecord* channel, bool openDevice) {
    ChannelOutput& out = *channel->output;
    const ChannelProps& p = out.props;
    const uint32_t m = p.mask;
    if ((m & kPropEncoding) != 0) channel->encoding = p.encoding;
    if ((m & kPropVoice) != 0) {
        MIRTData::SetVoice(ctx, channel, Bounded(p.voice, kPropVoiceLen), true);
        // The item channel holds its own copy of the voice and its symbol tables, which would
        // otherwise still be those of the previous voice.
        RefreshItemChannel(ctx, channel);
    }
    // The stages are set before the rate because it is chosen by outputStage. If several item
    // outputs are requested, the last of these calls decides: text items at 14 and an item file at
    // 11 leave 11.
    if ((m & kPropTextItems) != 0) SetOutputStage(ctx, channel, p.textItemStage, 0);
    if ((m & kPropBinaryItems) != 0) SetOutputStage(ctx, channel, p.binaryItemStage, 1);
    if ((m & kPropItemFile) != 0) SetOutputStage(ctx, channel, p.itemStage, 0);
    // The default stage 14 gives the voice's output rate, while an output stage of 11 gives its
    // synthesis rate.
    channel->sampleRate =
        out.outputStage < 13 ? VoiceSynthesisRate(channel->voice) : VoiceOutputRate(channel->voice);
    // A channel that delivers items does not open the playback device by default. An explicit
    // sound file or generic sample request is still honoured.
    const bool itemsOnly = (m & (kPropItemFile | kPropTextItems | kPropBinaryItems)) != 0;
    if ((m & kPropGenericSamples) != 0) {
        PublishOutput(ctx, out, OutputKind::generic, nullptr);
        out.sampleProc = p.samples;
        // The buffer exists only for encodings 1 and 2, and InternalSampOut takes its presence as
        // the sign that samples must be converted.
        if (channel->encoding == 1 || channel->encoding == 2) out.lawBuffer = new int16_t[kLawBlock]();
    } else if ((m & kPropSoundFile) != 0 && (openDevice || p.soundFile[0] != 0)) {
        // An empty sound-file name is the playback device.
        bool ok = false;
        // With openDevice false only a non-empty name gets here; an empty one fails this test and
        // the next, so no device is opened.
        const std::string name(Bounded(p.soundFile, kPropFileLen));
        SDInOut::SDStream* stream = nullptr;
        SDInOut::OpenOutput(ctx, name, channel->sampleRate, EncodingOf(channel), stream, ok,
                            ModFiles::NameOrigin::Host);
        if (ok) {
            // Published only after a successful open. Otherwise kind stays none and
            // InternalSampOut counts the samples without sending them anywhere.
            PublishOutput(ctx, out, OutputKind::stream, stream);
        } else {
            out.failure = OutputFailure::soundFile;
        }
    } else if (!itemsOnly && openDevice) {
        bool ok = false;
        SDInOut::SDStream* stream = nullptr;
        SDInOut::OpenOutput(ctx, "", channel->sampleRate, EncodingOf(channel), stream, ok);
        if (ok) {
            PublishOutput(ctx, out, OutputKind::stream, stream);
        } else {
            out.failure = OutputFailure::device;
        }
    }
    // The error is raised but the start goes on, so the stages, procedures and item outputs below
    // are still set up.
    ReportOutputFailure(ctx, channel);
    out.copyOpen = false;
    // Without the bit, the TraceMarkerProc set by InitChannelOutput stays in place.
    if ((m & kPropMarker) != 0) out.markerProc = p.marker;
    if ((m & kPropPhoneBoundary) != 0) out.phoneProc = p.phoneBoundary;
    if ((m & kPropInputStage) != 0) SetInputStage(ctx, channel, p.inputStage);
    if ((m & kPropItemFile) != 0) {
        SetOutputStage(ctx, channel, p.itemStage, 0);
        OpenItemFile(ctx, channel);
    }
    if ((m & kPropTextItems) != 0) {
        SetOutputStage(ctx, channel, p.textItemStage, 0);
        bool ok = false;
        // Replaces (and closes) an item file opened just before.
        MIRTItemIO::NewProcItemOutput(ctx, channel->items, channel->itemOutput, p.textItems.proc, p.textItems.words,
                                      false, ok);
        WriteItemStart(ctx, channel);
    }
    // Comes last, so when binary items share a stage with an item file or text items,
    // GenericBinaryItemTap is the step left in that slot.
    if ((m & kPropBinaryItems) != 0) SetOutputStage(ctx, channel, p.binaryItemStage, 1);
    // Set even when the output could not be opened, so a later StartChannel reports the rate and
    // does not try again.
    channel->started = true;
}

// Reached from copy end, from a copy start over an open copy and from closing the channel, so it
// has to cope with no copy stream. Clearing copyOpen stops InternalSampOut from writing to it.
void CloseCopy(InstanceContext* ctx, ChannelOutput& out) {
    if (out.copyStream != nullptr) SDInOut::CloseOutput(ctx, out.copyStream);
    out.copyOpen = false;
}

}  // namespace

// The marker default is set twice: markerProc is what SignalAction calls, props.marker is what
// GetChannelProperties reports. The sample and phone procedures get no default here, and their
// callers test for null.
void InitChannelOutput(ChannelOutput& out) {
    out = ChannelOutput{};
    out.markerProc.proc = &TraceMarkerProc;
    out.props.marker.proc = &TraceMarkerProc;
    out.props.textItems.proc = &NoTextItemProc;
}

// An error on one bit does not end the loop, so the valid parts of a request still take effect. On
// a started channel a mask of 33 raises kChannelStarted for the encoding, yet the marker is
// stored.
int32_t SetChannelProperties(InstanceContext* ctx, ChannelRecord* channel, const ChannelProps& props) {
    ApiCall call(ctx, "MIRTApplic.SetChannelProperties");
    if (!call.EngineAndChannel(channel)) return call.Status();
    ChannelProps& held = channel->output->props;
    const bool started = channel->started;
    constexpr uint32_t kOrder[] = {kPropEncoding,   kPropVoice,      kPropSoundFile,      kPropGenericSamples,
                                   kPropPhoneBoundary, kPropMarker,  kPropInputStage,     kPropItemFile,
                                   kPropTextItems,  kPropInstallDecoder, kPropRemoveDecoder, kPropBinaryItems};
    for (const uint32_t bit : kOrder) {
        if ((props.mask & bit) == 0) continue;
        if (bit == kPropInstallDecoder) {
            // Decoder requests act at once and are not held. They are handled before the started
            // test, so they also work on a running channel.
            InstallDecoder(ctx, channel, Bounded(props.decoderEnding, kPropEndingLen), props.decoder);
        } else if (bit == kPropRemoveDecoder) {
            RemoveDecoder(channel, ctx, Bounded(props.removeEnding, kPropEndingLen));
        } else if (bit == kPropPhoneBoundary || bit == kPropMarker) {
            // Only the held record changes here. SignalAction calls the groups in markerProc and
            // phoneProc, which Start fills and, for phones, SetPhoneBoundProcCompat can replace.
            StoreBit(held, props, bit);
        } else if (started) {
            MIRTOS::RaiseError(ctx, MIRTErr::kChannelStarted, LateText(bit));
        } else if (bit == kPropSoundFile &&
                   ((props.mask & kPropGenericSamples) != 0 || (held.mask & kPropGenericSamples) != 0)) {
            // Both the new request and the held mask are checked. A single request with both bits
            // (mask 12) therefore stores neither, and the status is this error because the sound
            // file comes first in kOrder.
            MIRTOS::RaiseError(ctx, MIRTErr::kGenericChannel, "channel is a generic channel; file output not allowed");
        } else if (bit == kPropGenericSamples &&
                   ((props.mask & kPropSoundFile) != 0 || (held.mask & kPropSoundFile) != 0)) {
            MIRTOS::RaiseError(ctx, MIRTErr::kFileChannel, "channel is a file channel; generic output not allowed");
        } else {
            StoreBit(held, props, bit);
        }
    }
    // The record keeps the first error raised, so later bits cannot hide it.
    return call.Status();
}

int32_t GetChannelProperties(InstanceContext* ctx, ChannelRecord* channel, ChannelProps& props) {
    ApiCall call(ctx, "MIRTApplic.GetChannelProperties");
    if (!call.EngineAndChannel(channel)) return call.Status();
    // props is written only after the checks pass, so on an error the caller's record keeps its
    // old contents.
    props = channel->output->props;
    return call.Status();
}

int32_t SetPhoneBoundProcCompat(InstanceContext* ctx, ChannelRecord* channel, const ChannelProps& props) {
    ApiCall call(ctx, "MIRTApplic.SetPhoneBoundProcCompat");
    if (!call.EngineAndChannel(channel)) return call.Status();
    ChannelOutput& out = *channel->output;
    if ((props.mask & kPropPhoneBoundary) != 0) StoreBit(out.props, props, kPropPhoneBoundary);
    // Tests the held mask and not the request, so a call with mask 0 still activates a group that
    // SetChannelProperties stored earlier.
    if ((out.props.mask & kPropPhoneBoundary) != 0) out.phoneProc = out.props.phoneBoundary;
    return call.Status();
}

int32_t StartChannel(InstanceContext* ctx, ChannelRecord* channel, int32_t& sampleRate) {
    // Cleared before the checks, so a call on an invalid channel reports a rate of 0.
    sampleRate = 0;
    ApiCall call(ctx, "MIRTApplic.StartChannel");
    if (!call.EngineAndChannel(channel)) return call.Status();
    if (!channel->started) Start(ctx, channel, true);
    // The rate is reported even if the output failed to open; the status tells the caller about
    // that.
    sampleRate = channel->sampleRate;
    return call.Status();
}

void StartUnstarted(InstanceContext* ctx, ChannelRecord* channel) {
    if (!channel->started) Start(ctx, channel, false);
}

void ReportOutputFailure(InstanceContext* ctx, const ChannelRecord* channel) {
    const ChannelOutput& out = *channel->output;
    if (out.failure == OutputFailure::soundFile) {
        MIRTOS::RaiseError(ctx, MIRTErr::kChannelNotMade, "output sound file '%s' could not be created",
                           Bounded(out.props.soundFile, kPropFileLen));
    } else if (out.failure == OutputFailure::device) {
        MIRTOS::RaiseError(ctx, MIRTErr::kChannelNotMade, "could not open direct audio output");
    }
}

void InternalSampOut(InstanceContext* ctx, ChannelRecord* channel, int32_t count, const int16_t* samples,
                     int32_t capacity) {
    // An aborted channel drops the block before samplesOut grows, so discarded samples do not
    // count towards a phone's length.
    if (!CheckOwnChannel(ctx, channel, "MIRTApplic.InternalSampOut") || IsAborted(channel)) return;
    // The count is cut to the buffer's capacity: 500 samples announced in a buffer of 400 are
    // handled as 400.
    count = std::min(count, capacity);
    if (samples == nullptr || count <= 0) return;
    ChannelOutput& out = *channel->output;
    // Counted for each kind of output, even none, because phone lengths and the closing phone
    // event are computed from this total.
    channel->samplesOut += count;
    bool ok = false;
    // Written ahead of the switch, so the copy file receives the block unconverted and whatever
    // kind of output the channel has.
    if (out.copyOpen) SDInOut::PutSamples(ctx, out.copyStream, count, samples, ok);
    switch (out.kind) {
        case OutputKind::stream: SDInOut::PutSamples(ctx, out.stream, count, samples, ok); break;
        case OutputKind::generic: {
            const ProcGroup<SamplesProc> g = out.sampleProc;
            if (g.proc == nullptr) break;
            const MIRTCallState::CallbackScope host(ctx);
            if (out.lawBuffer == nullptr) {
                g.proc(ctx, channel, samples, capacity, count, g.words);
                break;
            }
            const bool mu = channel->encoding == 1;
            // The block is split to fit the law buffer: 2500 samples go out as 1024, 1024 and 452.
            // The abort test is repeated for each piece because the host may abort the channel
            // from inside the callback.
            for (int32_t done = 0; done < count && !IsAborted(channel); done += kLawBlock) {
                const int32_t n = std::min(kLawBlock, count - done);
                // The conversion overwrites its buffer, so it works on a copy and leaves the
                // caller's const samples alone.
                std::copy_n(samples + done, n, out.lawBuffer);
                (mu ? SDConv::EncodeMuLawArray : SDConv::EncodeALawArray)(ctx, out.lawBuffer, kLawBlock, n);
                g.proc(ctx, channel, out.lawBuffer, kLawBlock, n, g.words);
            }
            break;
        }
        case OutputKind::none: break;
    }
}

void SignalAction(InstanceContext* ctx, ChannelRecord* channel, int32_t event, int32_t value1, int32_t,
                  int32_t value3, const char* text, int32_t textCap) {
    if (!CheckOwnChannel(ctx, channel, "MIRTApplic.SignalAction") || IsAborted(channel)) return;
    ChannelOutput& out = *channel->output;
    switch (event) {
        case kEventMarker:
            if (out.markerProc.proc != nullptr) {
                // The text may fill textCap without a NUL, while the marker procedure receives a
                // plain C string; the copy supplies the terminator.
                const std::string copy(Bounded(text, textCap));
                const MIRTCallState::CallbackScope host(ctx);
                out.markerProc.proc(ctx, channel, copy.c_str(), out.markerProc.words);
            }
            break;
        case kEventPhoneStart:
            if (out.phoneProc.proc != nullptr) {
                const MIRTCallState::CallbackScope host(ctx);
                // Reports the phone that has just ended, whose length is known only now: with
                // lastPhoneStart 8000 and samplesOut 9600 it lasted 1600 samples. The next phone
                // and its length come from value1 and value3.
                out.phoneProc.proc(ctx, channel, channel->lastPhone, channel->samplesOut - channel->lastPhoneStart,
                                   value1, value3, channel->sampleRate, out.phoneProc.words);
            }
            // Updated after the callback, which needs the old values, and also without a callback,
            // because Close compares lastPhoneStart with samplesOut.
            channel->lastPhone = value1;
            channel->lastPhoneStart = channel->samplesOut;
            break;
        case kEventCopyStart: {
            if (out.copyOpen) {
                // The open copy is closed first, since opening the new file reuses copyStream.
                CloseCopy(ctx, out);
                MIRTOS::WriteStrLn(ctx, "*** output signal file not closed before start of new file");
            }
            const std::string name(Bounded(text, textCap));
            bool ok = false;
            // A name from text never reaches the playback device: the empty name is refused here.
            if (ModFiles::TextNameAllowed(name)) {
                SDInOut::OpenOutput(ctx, name, channel->sampleRate, EncodingOf(channel), out.copyStream, ok,
                                    ModFiles::NameOrigin::Text);
            }
            if (ok) {
                out.copyOpen = true;
            } else {
                // Just a warning: the channel goes on producing its normal output without the
                // copy.
                MIRTOS::Warning(ctx, MIRTErr::kFileNotOpened, "output signal file '%s' could not be opened", name);
            }
            break;
        }
        case kEventCopyEnd: CloseCopy(ctx, out); break;
        default: break;
    }
}

void TraceMarkerProc(InstanceContext* ctx, ChannelRecord*, const char* text, const ClosureWords&) {
    const TraceSwitches* t = FindTraceSwitches(ctx);
    if (t == nullptr || t->traceLevel <= 0) return;
    MIRTOS::WriteStr(ctx, "Got position marker: '");
    // Capacity 0 reads up to the NUL, which SignalAction guarantees by passing a std::string's
    // c_str().
    MIRTOS::WriteStr(ctx, Bounded(text, 0));
    MIRTOS::WriteStrLn(ctx, "'");
}

void NoTextItemProc(InstanceContext*, const char*, int32_t, const ClosureWords&) {}

// Also runs for a channel that was only half made, where the streams and the law buffer are still
// null and there is nothing to close.
void CloseChannelOutput(InstanceContext* ctx, ChannelRecord* channel) {
    ChannelOutput& out = *channel->output;
    CloseCopy(ctx, out);
    if (out.stream != nullptr) SDInOut::CloseOutput(ctx, out.stream);
    out.kind = OutputKind::none;
    delete[] out.lawBuffer;
    out.lawBuffer = nullptr;
}

}  // namespace mirt::MIRTApplic
