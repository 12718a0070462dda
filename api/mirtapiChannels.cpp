// The low-level channel exports: making and closing channels, their audio
// encoding, output file, output callbacks and output type, the feeding of
// text and files, and abort. A channel starts at its first synthesis call.
#include <cstdint>

#include "api/MIRTApiChannels.h"
#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/MIRTAbort.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTSynthInput.h"
#include "lingware/MIRTKnowl.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace {

using namespace mirt;
namespace Api = MIRTApiCommon;
namespace Ch = MIRTApiChannels;
namespace A = MIRTApplic;
using MIRTApiHandles::OnEngine;

// The level of unit-selection item files (".isu").
constexpr int32_t kUnitSelectionItemLevel = 10;
// The stage pair that MIRT_SetOutputType writes when it switches a channel to item output: 2 goes
// into inputStage and 11 into itemStage. No other export here touches the stages.
constexpr StageId kItemsInputStage = 2;
constexpr StageId kItemsOutputStage = 11;

// Used inside OnEngine calls. The result goes straight to an engine call such as CheckChannel or
// GetChannelProperties, and that call's outcome decides whether the export goes on. The abort
// exports use PinnedChannel instead, because they run outside OnEngine.
ChannelRecord* Rec(MIRT_Channel chan) { return MIRTApiHandles::ChannelOf(chan); }

// The mask bit decides, not the name: after MIRT_SetOutputType the bit can be set while itemFile
// is still "". Testing the name instead would take such a channel for an audio channel.
bool HasItemOutput(const A::ChannelProps& p) { return (p.mask & A::kPropItemFile) != 0; }
bool HasSoundFile(const A::ChannelProps& p) { return (p.mask & A::kPropSoundFile) != 0; }

// The host procedure a group holds, when the group is set and the host gave one.
template <class P, class G>
P HostProcOf(const A::ChannelProps& p, uint32_t bit, const G& group) {
    // The group's own procedure is one of the adapters, so the host's pointer has to be dug out of
    // the words stored beside it. The mask bit alone is not enough: MIRT_SetOutputCallbacks sets
    // all three bits even when the host passes NULL for a procedure.
    const Api::ClosureWords w = Ch::Words(group.words);
    return (p.mask & bit) != 0 && Api::HasHostProc(w) ? Api::HostProc<P>(w) : nullptr;
}

// Abort and reset need no frame or context: they may come from another
// thread, which holds the engine open meanwhile.
MIRT_Status AbortCall(MIRT_Engine engine, MIRT_Channel channel, int32_t (*proc)(InstanceContext*, ChannelRecord*)) {
    // Both pins are locals, so they last until proc has returned. A handle that gives no instance
    // ends the call with a bare status, since there is no engine whose record could take the
    // error.
    const MIRTApiHandles::PinnedInstance pinned(engine, MIRTHandles::HandleKind::Engine);
    if (pinned.get() == nullptr) return MIRTErr::kEngineHandle;
    const MIRTApiHandles::PinnedChannel record(channel);
    return proc(pinned.get(), record.get());
}

}  // namespace

// Makes the channel from just an encoding and a voice, then looks up the voice's sample rate if
// the host asked for it. The handle is handed out last, so the host sees either a finished channel
// or nullptr.
MIRT_Status MIRT_NewChannel(MIRT_Engine engine, const char* voiceName, MIRT_Channel* outChannel,
                            int32_t* sampleRate) noexcept {
    return OnEngine(engine, "MIRT_NewChannel", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outChannel, "outChannel")) return;
        *outChannel = nullptr;
        // sampleRate is optional, unlike outChannel. Both outputs are cleared before any work, so
        // that each early return below leaves nullptr and 0.
        if (sampleRate != nullptr) *sampleRate = 0;
        A::ChannelProps p;
        // The mask names the two fields that are filled in here; a field set without its bit would
        // not be announced to MakeChannel.
        p.mask = A::kPropEncoding | A::kPropVoice;
        p.encoding = 0;
        Ch::SetField(p.voice, A::kPropVoiceLen, Api::InText(voiceName));
        ChannelRecord* chan = nullptr;
        Ch::MakeChannel(c, p, false, chan, nullptr);
        // The pointer, not the return value of MakeChannel, tells whether there is a channel to go
        // on with.
        if (chan == nullptr) return;
        // With a NULL sampleRate the lookup is skipped and cannot fail the call. When it does
        // fail, the new channel must be closed here, because the host never receives a handle with
        // which to close it.
        if (sampleRate != nullptr && A::GetDynVoiceSF(c, Api::InText(voiceName), *sampleRate) != 0) {
            *sampleRate = 0;
            A::CloseChannel(c, chan);
            return;
        }
        *outChannel = MIRTApiHandles::HostHandle<MIRT_Channel>(chan);
    });
}

// Takes the address of the handle so that it can be cleared after the close. If the close counts
// as failed, the host's variable keeps its value.
MIRT_Status MIRT_CloseChannel(MIRT_Engine engine, MIRT_Channel* inoutChannel) noexcept {
    return OnEngine(engine, "MIRT_CloseChannel", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, inoutChannel, "inoutChannel")) return;
        ChannelRecord* chan = Rec(*inoutChannel);
        // Closed also when a callback of its last phone made a refused call.
        if (!Api::UnitFailed(c, A::CloseChannel(c, chan))) *inoutChannel = nullptr;
    });
}

MIRT_Status MIRT_SetAudioEncoding(MIRT_Engine engine, MIRT_Channel channel, int32_t encoding) noexcept {
    constexpr std::string_view kName = "MIRT_SetAudioEncoding";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        // The channel is checked before the encoding, so with both wrong the channel is what gets
        // reported.
        if (!A::CheckChannel(c, Rec(channel), kName)) return;
        A::ChannelProps p;
        p.encoding = Api::CheckAudioEncoding(c, encoding, kName);
        // CheckAudioEncoding returns a value in either case, so a refusal shows only in the error
        // record. Without this test a refused encoding would still be written to the channel.
        if (MIRTOS::GetErrorCode(c) != 0) return;
        // Just this one bit is set, so the rest of p, which was never read from the channel, is
        // not offered as new settings.
        p.mask = A::kPropEncoding;
        A::SetChannelProperties(c, Rec(channel), p);
    });
}

MIRT_Status MIRT_GetAudioEncoding(MIRT_Engine engine, MIRT_Channel channel, int32_t* outAudioEncoding) noexcept {
    return OnEngine(engine, "MIRT_GetAudioEncoding", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outAudioEncoding, "outAudioEncoding")) return;
        *outAudioEncoding = 0;
        A::ChannelProps p;
        // On failure the 0 written above stays, so the host needs the returned status to tell it
        // from an encoding of 0.
        if (A::GetChannelProperties(c, Rec(channel), p) == 0) *outAudioEncoding = p.encoding;
    });
}

// Sets either the item file or the sound file, chosen by the name itself. A channel that already
// has the other kind of output is refused, so a switch between the two kinds is not possible
// through this export.
MIRT_Status MIRT_SetOutputFile(MIRT_Engine engine, MIRT_Channel channel, const char* fileName) noexcept {
    constexpr std::string_view kName = "MIRT_SetOutputFile";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        A::ChannelProps p;
        // The current properties are read first because the mismatch checks below need the mask as
        // it stands on the channel.
        if (A::GetChannelProperties(c, Rec(channel), p) != 0) return;
        const std::string_view name = Api::InText(fileName);
        int32_t level = 0;
        if (MIRTKnowl::ItemFileLevel(c, name, level)) {
            // This comes before the level check, so an item file name on a channel with a sound
            // file is reported as a mismatch even if its level is wrong too.
            if (HasSoundFile(p)) {
                Api::ReportOutputMismatch(c, kName);
                return;
            }
            // Level 10 passes; an item file name of level 9, say, is recognised as an item file
            // but refused with kArgument, and the channel stays unchanged.
            if (level != kUnitSelectionItemLevel) {
                MIRTOS::RaiseError(c, MIRTErr::kArgument, "invalid item file name '%s' in function '%s'", name,
                                   kName);
                return;
            }
            // Assigned, not or-ed: p still holds everything read from the channel, and the
            // narrowed mask keeps all but the file name from being written back.
            p.mask = A::kPropItemFile;
            Ch::SetField(p.itemFile, A::kPropFileLen, name);
        } else {
            if (HasItemOutput(p)) {
                Api::ReportOutputMismatch(c, kName);
                return;
            }
            p.mask = A::kPropSoundFile;
            Ch::SetField(p.soundFile, A::kPropFileLen, name);
        }
        A::SetChannelProperties(c, Rec(channel), p);
    });
}

MIRT_Status MIRT_GetOutputFile(MIRT_Engine engine, MIRT_Channel channel, char outFileName[MIRT_TEXT_SIZE]) noexcept {
    return OnEngine(engine, "MIRT_GetOutputFile", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outFileName, "outFileName")) return;
        outFileName[0] = '\0';
        A::ChannelProps p;
        if (A::GetChannelProperties(c, Rec(channel), p) == 0) {
            // An empty result has more than one cause: no output file at all, or item output whose
            // name was not given yet. MIRT_GetOutputType tells these two apart.
            const char* name = HasSoundFile(p) ? p.soundFile : HasItemOutput(p) ? p.itemFile : "";
            Api::CopyCString(outFileName, name, Api::kTextSize);
        }
        // Runs after a failed read as well, so the last element of the buffer is zero in either
        // case.
        outFileName[Api::kTextSize - 1] = '\0';
    });
}

// Replaces all three callbacks at once. A NULL procedure therefore does not keep the earlier one;
// to change a single callback, the host must pass the other two again.
MIRT_Status MIRT_SetOutputCallbacks(MIRT_Engine engine, MIRT_Channel channel, MIRT_SamplesProc samplesProc,
                                    MIRT_PosMarkerProc posMarkerProc, MIRT_VisemeProc visemeProc,
                                    void* userData) noexcept {
    return OnEngine(engine, "MIRT_SetOutputCallbacks", [=](InstanceContext* c) {
        A::ChannelProps p;
        p.mask = A::kPropGenericSamples | A::kPropPhoneBoundary | A::kPropMarker;
        // Each group pairs an adapter of the engine's signature with the host's procedure and
        // userData. The cast to void (*)() is just a common carrier type: the pointer must be cast
        // back to its real type before it is called.
        p.samples = Ch::Group<A::SamplesProc>(&Ch::SamplesAdapter, reinterpret_cast<void (*)()>(samplesProc),
                                              userData);
        p.phoneBoundary = Ch::Group<A::PhoneBoundaryProc>(&Ch::VisemeAdapter,
                                                          reinterpret_cast<void (*)()>(visemeProc), userData);
        p.marker = Ch::Group<A::MarkerProc>(&Ch::PosMarkerAdapter, reinterpret_cast<void (*)()>(posMarkerProc),
                                            userData);
        A::SetChannelProperties(c, Rec(channel), p);
    });
}

MIRT_Status MIRT_GetOutputCallbacks(MIRT_Engine engine, MIRT_Channel channel, MIRT_SamplesProc* outSamplesProc,
                                    MIRT_PosMarkerProc* outPosMarkerProc, MIRT_VisemeProc* outVisemeProc,
                                    void** userData) noexcept {
    return OnEngine(engine, "MIRT_GetOutputCallbacks", [=](InstanceContext* c) {
        // No early return between these checks, so every argument is examined; the error code then
        // shows whether one of them was missing.
        Api::CheckOutArg(c, outSamplesProc, "outSamplesProc");
        Api::CheckOutArg(c, outPosMarkerProc, "outPosMarkerProc");
        Api::CheckOutArg(c, outVisemeProc, "outVisemeProc");
        Api::CheckOutArg(c, userData, "userData");
        if (MIRTOS::GetErrorCode(c) != 0) return;
        *outSamplesProc = nullptr;
        *outPosMarkerProc = nullptr;
        *outVisemeProc = nullptr;
        *userData = nullptr;
        A::ChannelProps p;
        // On failure the host finds four null pointers. On success userData is taken from the
        // samples group alone, which is enough because MIRT_SetOutputCallbacks stores the same
        // pointer in all three groups.
        if (A::GetChannelProperties(c, Rec(channel), p) != 0) return;
        *outSamplesProc = HostProcOf<MIRT_SamplesProc>(p, A::kPropGenericSamples, p.samples);
        *outPosMarkerProc = HostProcOf<MIRT_PosMarkerProc>(p, A::kPropMarker, p.marker);
        *outVisemeProc = HostProcOf<MIRT_VisemeProc>(p, A::kPropPhoneBoundary, p.phoneBoundary);
        *userData = Api::HostUserData(Ch::Words(p.samples.words));
    });
}

MIRT_Status MIRT_SetOutputType(MIRT_Engine engine, MIRT_Channel channel, int32_t outputType) noexcept {
    constexpr std::string_view kName = "MIRT_SetOutputType";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        A::ChannelProps p;
        if (A::GetChannelProperties(c, Rec(channel), p) != 0) return;
        switch (outputType) {
            case MIRT_OUTPUT_AUDIO:
                // Audio needs no setting: a channel without item output already counts as audio.
                // The request is therefore either already met or, on an item channel, a mismatch.
                if (HasItemOutput(p)) Api::ReportOutputMismatch(c, kName);
                return;
            case MIRT_OUTPUT_ITEMS:
                if (HasSoundFile(p)) {
                    Api::ReportOutputMismatch(c, kName);
                    return;
                }
                // The item-file name stays as read back: "" when none was given yet.
                p.mask = A::kPropInputStage | A::kPropItemFile;
                // The whole item setup is written in one call, so the channel does not pass
                // through a state with the item bit set but the stages still unset.
                p.inputStage = kItemsInputStage;
                p.itemStage = kItemsOutputStage;
                p.itemBinary = true;
                A::SetChannelProperties(c, Rec(channel), p);
                return;
            default:
                Api::ReportInvalidValue(c, outputType, "output type", kName);
        }
    });
}

MIRT_Status MIRT_GetOutputType(MIRT_Engine engine, MIRT_Channel channel, int32_t* outOutputType) noexcept {
    return OnEngine(engine, "MIRT_GetOutputType", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outOutputType, "outOutputType")) return;
        *outOutputType = 0;
        A::ChannelProps p;
        // 0 is the answer both for a channel without item output and for a failed read; only the
        // returned status separates them.
        if (A::GetChannelProperties(c, Rec(channel), p) == 0 && HasItemOutput(p)) *outOutputType = MIRT_OUTPUT_ITEMS;
    });
}

MIRT_Status MIRT_SynthStr(MIRT_Engine engine, MIRT_Channel channel, const void* text, int32_t encoding) noexcept {
    constexpr std::string_view kName = "MIRT_SynthStr";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        Ch::Feed(c, Ch::kLowLevel, Rec(channel), text, encoding, false, kName);
    });
}

MIRT_Status MIRT_SynthString(MIRT_Engine engine, MIRT_Channel channel, const void* text, int32_t encoding) noexcept {
    constexpr std::string_view kName = "MIRT_SynthString";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        // Takes the same path as MIRT_SynthStr; the true passed to Feed is the sole difference
        // between the two exports.
        Ch::Feed(c, Ch::kLowLevel, Rec(channel), text, encoding, true, kName);
    });
}

// Feeds no text of its own: it makes a single SynthesizeChar call with character 0 and true as
// last argument.
MIRT_Status MIRT_SynthFinish(MIRT_Engine engine, MIRT_Channel channel) noexcept {
    return OnEngine(engine, "MIRT_SynthFinish",
                    [=](InstanceContext* c) { A::SynthesizeChar(c, Rec(channel), 0, true); });
}

MIRT_Status MIRT_SynthTextFile(MIRT_Engine engine, MIRT_Channel channel, const char* fileName) noexcept {
    return OnEngine(engine, "MIRT_SynthTextFile",
                    [=](InstanceContext* c) { A::SynthesizeText(c, Rec(channel), Api::InText(fileName)); });
}

MIRT_Status MIRT_SynthItemFile(MIRT_Engine engine, MIRT_Channel channel, const char* fileName) noexcept {
    return OnEngine(engine, "MIRT_SynthItemFile",
                    [=](InstanceContext* c) { A::SynthesizeItemFile(c, Rec(channel), Api::InText(fileName)); });
}

// Passes through AbortCall rather than OnEngine, so it can be used while another thread is inside
// a synthesis call on the same engine. The status is the one A::Abort returns.
MIRT_Status MIRT_Abort(MIRT_Engine engine, MIRT_Channel channel) noexcept {
    return AbortCall(engine, channel, &A::Abort);
}

MIRT_Status MIRT_ResetAbort(MIRT_Engine engine, MIRT_Channel channel) noexcept {
    return AbortCall(engine, channel, &A::ResetAbort);
}

// Pins the handles itself instead of using AbortCall, because it has an output to check and fill.
MIRT_Status MIRT_GetAbortionState(MIRT_Engine engine, MIRT_Channel channel, int32_t* outIsAborted) noexcept {
    const MIRTApiHandles::PinnedInstance pinned(engine, MIRTHandles::HandleKind::Engine);
    InstanceContext* ctx = pinned.get();
    if (ctx == nullptr) return MIRTErr::kEngineHandle;
    if (outIsAborted == nullptr) {
        // The misuse is recorded only inside the call that owns the instance (from its callback).
        if (!m2_defs::CallRunsHere(ctx)) return MIRTErr::kArgument;
        // Reached only when this thread is already inside a call on the engine, so writing to the
        // error record does not interfere with a call of another thread.
        return Api::CallInsideCallback(ctx, "MIRT_GetAbortionState",
                         [](InstanceContext* c) { Api::ReportMissingOutArg(c, "outIsAborted"); });
    }
    *outIsAborted = 0;
    bool aborted = false;
    const MIRTApiHandles::PinnedChannel record(channel);
    // The output is written whatever the status is; it is 0 unless the engine call sets the flag.
    const MIRT_Status status = A::GetAbortionState(ctx, record.get(), aborted);
    *outIsAborted = aborted ? 1 : 0;
    return status;
}
