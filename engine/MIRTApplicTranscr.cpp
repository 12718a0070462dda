/*
 * Turns text into phones by borrowing one slot of the channel's chain: a guard puts a collecting
 * tap there, the text is pushed, and the tap keeps the phones of the items it gets and disposes of
 * them. TranscrUTF8String and TranscrUTF16String leave symbols in the channel's buffer, and
 * GetTranscr later spells them out, so a transcription has to come first. Alphabet and separators
 * are read only at that second step and may change in between. TextToLexRep does both steps in one
 * call, over a buffer that the channels of an engine share.
 */
#include "engine/MIRTApplicTranscr.h"

#include <string>

#include "engine/MIRTAbort.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTApplicVars.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTDataFst.h"
#include "engine/MIRTDataPhoneSyms.h"
#include "engine/MIRTPhoneSeam.h"
#include "engine/MIRTStageSlots.h"
#include "engine/MIRTSynthInput.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTApplic {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTData::Item;
using MIRTData::ItemKind;

constexpr int32_t kPANameLen = 200;

// Terminates a full text before the character that the last byte would cut.
void CutAtCharacter(char* text, int32_t textCap) {
    if (textCap <= 0) return;
    // With textCap 6 and the bytes a b c d C3 A9, n starts at 5 on a continuation byte, steps back
    // to 4 and puts the zero over C3, which leaves "abcd" instead of half a character.
    int32_t n = textCap - 1;
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    text[n] = '\0';
}

// TRUE when text holds its terminator: a result that fills the whole buffer did not fit.
bool Terminated(const char* text, int32_t textCap) {
    // A view as long as the capacity means that no zero was found in it. A capacity of 0 gives
    // FALSE too, so callers treat it as a text that did not fit.
    return textCap > 0 && View(text, textCap).size() < static_cast<std::size_t>(textCap);
}

// The transducer limit a stage has on the channel; nullptr for stages without one.
int32_t* LimitOf(ChannelRecord* channel, StageId stage) {
    // The pointer leads into the channel itself, so that one lookup serves both reading the old
    // limit and writing the new one.
    switch (stage) {
        case 7: return &channel->fstLimit[0];
        case 9: return &channel->fstLimit[1];
        case 10: return &channel->fstLimit[2];
        default: return nullptr;
    }
}

TranscrBuffer& Buffer(ChannelRecord* channel) {
    // Created on first use and zeroed by the braces: no alphabet name, separators 0, no phones and
    // a count of 0. DisposeTranscrBuffer is the counterpart.
    if (channel->transcription == nullptr) channel->transcription = new TranscrBuffer{};
    return *static_cast<TranscrBuffer*>(channel->transcription);
}

G2PBuffer& G2P(InstanceContext* ctx) {
    // A reference to the engine's field, not a copy, so that the new buffer is stored where
    // DisposeG2PBuffer finds it.
    void*& buffer = Engine(ctx).g2pBuffer;
    if (buffer == nullptr) buffer = new G2PBuffer{};
    return *static_cast<G2PBuffer*>(buffer);
}

// The sample procedure of a channel that transcribes: samples go nowhere.
void DropSamples(InstanceContext*, ChannelRecord*, const int16_t*, int32_t, int32_t, const ClosureWords&) {}

// A channel that never started becomes a generic channel without sound output,
// so that starting it opens no file or device.
void MakeGeneric(ChannelRecord* channel) {
    if (channel->started || channel->output == nullptr) return;
    ChannelProps& p = channel->output->props;
    // Both bits have to change: the generic bit brings in the sample procedure set below, and the
    // cleared bit drops the sound file. Nothing here puts the old properties back, so the channel
    // stays generic after the call.
    p.mask = (p.mask | kPropGenericSamples) & ~kPropSoundFile;
    p.samples = ProcGroup<SamplesProc>{&DropSamples, {}};
}

// Collects what the transcription level's stage emits into the channel's buffer.
void TranscrTap(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    TranscrBuffer& b = Buffer(channel);
    if (item->kind == ItemKind::TREE) {
        MIRTData::PhoneEle* head = nullptr;
        MIRTData::PhoneEle* tail = nullptr;
        // The tree's phones are first gathered in a list of their own and then joined to the
        // buffer's, so phones of successive items stay in the order of arrival.
        MIRTData::TreeToPhoneList(ctx, head, tail, item->data.tree);
        MIRTData::AppendList(ctx, b.head, b.tail, head, tail);
    } else if (item->kind == ItemKind::PHON) {
        // The item is disposed of below, so its phones are appended as a copy.
        MIRTData::AppendPhoneListCopy(ctx, b.head, b.tail, item->data.phones);
    }
    // The tap ends the item's way: nothing is handed to a later stage, and items of kinds it does
    // not collect must be freed here as well.
    MIRTData::DisposeItem(ctx, item);
}

// Collects the phone symbols of the trees morpho-phonology emits into the engine's buffer.
void G2PTap(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    G2PBuffer& g = G2P(ctx);
    if (item->kind == ItemKind::TREE) {
        const uint16_t separator = MIRTData::VoiceSlotSymbol(MIRTData::VoiceOf(channel->voice),
                                                             MIRTData::kWordBoundarySlot);
        bool ok = false;
        // The position is carried in the buffer from one tree to the next, so that each tree's
        // symbols follow those before it.
        MIRTData::TreePhoneSymbols(ctx, g.symbols, kG2PSymbols, g.position, separator, item->data.tree, ok);
        // Only ever set here, so a later tree that does fit cannot hide an earlier cut;
        // TextToLexRep clears it for the next text.
        if (!ok) g.cut = true;
    }
    MIRTData::DisposeItem(ctx, item);
}

bool Checked(InstanceContext* ctx, ChannelRecord* channel, std::string_view name) {
    return CheckStarted(ctx) && CheckChannel(ctx, channel, name);
}

// Runs feed (which pushes the text) with tap in slot After<stage>; a channel
// aborted before or during the run records that no transcription was made and
// gives TRUE.
template <class Feed>
bool RunTapped(InstanceContext* ctx, ChannelRecord* channel, StageId stage, MIRTData::StepProc tap, int32_t limit,
               Feed&& feed) {
    // Taken before the text is pushed. IsAborted alone would miss an abort that is no longer
    // flagged when the run ends, whereas a changed epoch still shows it.
    const uint32_t epoch = AbortEpoch(channel);
    {
        // The inner block ends the guard before the abort is examined, so the slot and limit are
        // back in place when the error is raised.
        StageSlotGuard guard(channel, stage, tap, limit);
        feed();
    }
    const bool aborted = IsAborted(channel) || AbortEpoch(channel) != epoch;
    if (aborted) MIRTOS::RaiseError(ctx, MIRTErr::kEngineState, "channel aborted; no transcription made");
    return aborted;
}

template <class Feed>
void Transcribe(InstanceContext* ctx, ChannelRecord* channel, int32_t& nrSolutions, Feed&& feed) {
    MIRTData::WorkingMark mark(ctx);
    TranscrBuffer& b = Buffer(channel);
    MakeGeneric(channel);
    const KD::VoiceKnowledge* knowledge = MIRTData::VoiceOf(channel->voice);
    // The symbols are numbers of this voice. GetTranscr reads them with the same knowledge, even
    // if the channel has another voice by then.
    b.knowledge = knowledge;
    // The old result goes before anything can fail, so that a failed or aborted run leaves a count
    // of 0 and not the symbols of the previous text.
    b.count = 0;
    b.symbols[0] = 0;
    MIRTData::DisposePhoneList(ctx, b.head);
    // DisposePhoneList is given only the head; a tail left behind would point to a freed element
    // when the tap next appends.
    b.tail = nullptr;
    // A channel without a voice gets level -1, which the check below has to refuse: the code after
    // it reads knowledge without testing it.
    const int32_t level = knowledge != nullptr ? knowledge->transcrLevel.level : -1;
    StageId stage = 0;
    bool ok = false;
    MIRTData::StageOfItemLevel(ctx, level, stage, ok);
    if (!ok || !IsStage(stage)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "illegal transcription level %d", {}, {}, {}, level);
        return;
    }
    const bool aborted = RunTapped(ctx, channel, stage, &TranscrTap, knowledge->transcrLevel.index, feed);
    // An abort has raised an error in RunTapped, so it skips this step like any other failure and
    // the count stays 0.
    if (MIRTOS::GetErrorCode(ctx) == 0) {
        MIRTData::PhoneEle* normalized = nullptr;
        MIRTData::ApplyFstSequence(ctx, b.head, normalized, knowledge, knowledge->g2pFstCount, knowledge->g2pFsts,
                                   -1, -1, "G2P normalization");
        MIRTData::PhoneListToSymbols(ctx, b.symbols, kTranscrSymbols, b.count, knowledge, normalized, ok);
    }
    // The raw phones are needed only as input to the normalization and are freed whether or not it
    // ran; the symbols are what remains.
    MIRTData::DisposePhoneList(ctx, b.head);
    b.tail = nullptr;
    // An aborted channel keeps no transcription; a failed synthesis keeps an empty one.
    nrSolutions = aborted ? 0 : 1;
}

// A transcription procedure called name, feed pushing its text.
template <class Feed>
int32_t TranscrText(InstanceContext* ctx, ChannelRecord* channel, std::string_view name, int32_t& nrSolutions,
                    Feed&& feed) {
    // Set first, so that a refused channel or an illegal level reports no transcription.
    nrSolutions = 0;
    {
        // The block closes the error context before the status is read for the return.
        ErrorContext c(ctx, name);
        if (Checked(ctx, channel, name)) Transcribe(ctx, channel, nrSolutions, feed);
    }
    return MIRTOS::GetErrorCode(ctx);
}

}  // namespace

// --- the stage slot ------------------------------------------------------------------

void SwapStageSlot(ChannelRecord* channel, StageId stage, MIRTData::StepProc step, int32_t limit,
                   MIRTData::StepProc& oldStep, int32_t& oldLimit) {
    // These values stand for "nothing swapped" when the channel or stage is refused.
    // RestoreStageSlot refuses the same cases, so a guard on a bad stage does nothing at either
    // end.
    oldStep = nullptr;
    oldLimit = -1;
    if (channel == nullptr || !IsStage(stage)) return;
    // The slot after a stage holds the step that receives its output, so replacing it diverts the
    // items without touching the stage itself. For stage 7 the limit exchanged below is
    // fstLimit[0].
    MIRTData::StepProc& slot = channel->stageTable[SlotIndex(SlotAfter(stage))];
    oldStep = slot;
    slot = step;
    if (int32_t* l = LimitOf(channel, stage); l != nullptr) {
        oldLimit = *l;
        *l = limit;
    }
}

void RestoreStageSlot(ChannelRecord* channel, StageId stage, MIRTData::StepProc step, int32_t limit) {
    if (channel == nullptr || !IsStage(stage)) return;
    channel->stageTable[SlotIndex(SlotAfter(stage))] = step;
    // For stages without a limit the -1 kept by the swap is ignored here.
    if (int32_t* l = LimitOf(channel, stage); l != nullptr) *l = limit;
}

StageSlotGuard::StageSlotGuard(ChannelRecord* channel, StageId stage, MIRTData::StepProc step, int32_t limit)
    : channel_(channel), stage_(stage) {
    SwapStageSlot(channel, stage, step, limit, oldStep_, oldLimit_);
}

// Guards on the same slot must end in the reverse order of their creation, as nested scopes do;
// otherwise an inner tap would be put back for good.
StageSlotGuard::~StageSlotGuard() { RestoreStageSlot(channel_, stage_, oldStep_, oldLimit_); }

// --- settings -------------------------------------------------------------------------

int32_t SetTranscrAlphabet(InstanceContext* ctx, ChannelRecord* channel, std::string_view name) {
    {
        ErrorContext c(ctx, "MIRTApplic.SetTranscrAlphabet");
        if (Checked(ctx, channel, "MIRTApplic.SetTranscrAlphabet")) {
            // The name is not looked up here. One that the voice does not have is reported by
            // GetTranscr, as a missing phone mapping.
            BoundedText(Buffer(channel).alphabet).AssignTerminated(name);
        }
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t SetTranscrSeparators(InstanceContext* ctx, ChannelRecord* channel, uint8_t sep1, uint8_t sep2) {
    {
        ErrorContext c(ctx, "MIRTApplic.SetTranscrSeparators");
        if (Checked(ctx, channel, "MIRTApplic.SetTranscrSeparators")) {
            TranscrBuffer& b = Buffer(channel);
            b.separator1 = sep1;
            b.separator2 = sep2;
        }
    }
    return MIRTOS::GetErrorCode(ctx);
}

// --- transcription ----------------------------------------------------------------------

int32_t TranscrUTF8String(InstanceContext* ctx, ChannelRecord* channel, std::string_view text,
                          int32_t& nrSolutions) {
    return TranscrText(ctx, channel, "MIRTApplic.TranscrUTF8String", nrSolutions,
                       [&] { SynthesizeString(ctx, channel, text, true); });
}

int32_t TranscrUTF16String(InstanceContext* ctx, ChannelRecord* channel, std::u16string_view text,
                           int32_t& nrSolutions) {
    return TranscrText(ctx, channel, "MIRTApplic.TranscrUTF16String", nrSolutions,
                       [&] { SynthesizeUTF16String(ctx, channel, text); });
}

int32_t GetTranscr(InstanceContext* ctx, ChannelRecord* channel, int32_t index, char* text, int32_t textCap) {
    // Done before any check, so that the early returns below leave an empty text and not the
    // caller's old bytes.
    BoundedText(text, textCap).AssignTerminated("");
    {
        ErrorContext c(ctx, "MIRTApplic.GetTranscr");
        if (!Checked(ctx, channel, "MIRTApplic.GetTranscr")) return MIRTOS::GetErrorCode(ctx);
        // The pointer is tested directly because Buffer would create a buffer and so make the test
        // pointless.
        if (channel->transcription == nullptr || index != 0) {
            MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "illegal G2P solution index %d", {}, {}, {}, index);
            return MIRTOS::GetErrorCode(ctx);
        }
        const TranscrBuffer& b = Buffer(channel);
        // A buffer made by one of the setters alone has no knowledge yet, so the channel's current
        // voice is used, with a count of 0.
        const KD::VoiceKnowledge* voice = b.knowledge != nullptr ? b.knowledge : MIRTData::VoiceOf(channel->voice);
        // Declared at this level because alphabet may view it until the conversion below.
        char name[kPANameLen] = {};
        std::string_view alphabet = View(b.alphabet, kTranscrAlphabetLen + 1);
        if (alphabet.empty()) {
            bool ok = false;
            MIRTPhoneSeam::GetPAName(ctx, voice, MIRTPhoneSeam::kKindSampa, name, kPANameLen, ok);
            alphabet = View(name, kPANameLen);
        }
        KD::PAOutMap* map = nullptr;
        bool found = MIRTKnowl::FindVoicePAOutMap(ctx, voice, alphabet, map);
        // An output map may carry the voice's language code after the name its input map has
        // ("ipa" and "ipa_en-US"), the name the voice's list of alphabets gives.
        std::string qualified;
        if (!found && voice != nullptr) {
            qualified = std::string(alphabet) + "_" + std::string(View(voice->language, KD::kLanguageLen));
            found = MIRTKnowl::FindVoicePAOutMap(ctx, voice, qualified, map);
            // PhonesToString is given a name and not the map, so alphabet must become the name
            // that was found. It then views qualified, which is why that string is declared
            // outside the block.
            if (found) alphabet = qualified;
        }
        if (!found) {
            MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "no phone mapping available for '%s'", alphabet);
            return MIRTOS::GetErrorCode(ctx);
        }
        bool ok = false;
        MIRTPhoneSeam::PhonesToString(ctx, voice, b.symbols, b.count, alphabet, static_cast<char>(b.separator1),
                                      static_cast<char>(b.separator2), text, textCap, ok);
        // Five bytes of text in a textCap of 5 leave no room for the zero and count as too long; 6
        // would do. The result is emptied here, whereas TextToLexRep keeps the part that fits.
        if (!ok || !Terminated(text, textCap)) {
            BoundedText(text, textCap).AssignTerminated("");
            MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "G2P conversion error (text too long?)");
        }
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t TextToLexRep(InstanceContext* ctx, ChannelRecord* channel, std::string_view text, bool isUTF8,
                     int32_t alphabetIndex, char separator, char* out, int32_t outCap) {
    BoundedText(out, outCap).AssignTerminated("");
    {
        ErrorContext c(ctx, "MIRTApplic.TextToLexRep");
        if (!Checked(ctx, channel, "MIRTApplic.TextToLexRep")) return MIRTOS::GetErrorCode(ctx);
        G2PBuffer& g = G2P(ctx);
        // The buffer may still hold the text of an earlier call, from this or another channel, so
        // it is emptied before the run.
        g.position = 0;
        g.symbols[0] = 0;
        g.cut = false;
        // The channel stays what it is: the tap takes the text before it reaches the output.
        RunTapped(ctx, channel, 7, &G2PTap, channel->fstLimit[0],
                  [&] { SynthesizeString(ctx, channel, text, isUTF8); });
        // The outcome of the run is not tested: after an abort the phones collected so far are
        // still converted, and the error already raised tells the caller.
        const KD::VoiceKnowledge* voice = MIRTData::VoiceOf(channel->voice);
        char name[kPANameLen] = {};
        bool ok = false;
        MIRTPhoneSeam::GetPAName(ctx, voice, alphabetIndex, name, kPANameLen, ok);
        // Keeps the count within the array: a position of 5003 becomes 5000 and -1 becomes 0.
        const int32_t count = g.position < 0 ? 0 : (g.position > kG2PSymbols ? kG2PSymbols : g.position);
        MIRTPhoneSeam::PhonesToString(ctx, voice, g.symbols, count, View(name, kPANameLen), separator, '|', out,
                                      outCap, ok);
        // A cut text keeps what fits, terminated, and reports the cut.
        const bool fits = ok && Terminated(out, outCap);
        // The test for fitting comes before this line, because the cut adds a terminator and would
        // hide that the text was too long.
        if (!Terminated(out, outCap)) CutAtCharacter(out, outCap);
        if (!fits || g.cut) MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "G2P conversion error (text too long?)");
    }
    return MIRTOS::GetErrorCode(ctx);
}

void DisposeTranscrBuffer(InstanceContext* ctx, ChannelRecord* channel) {
    if (channel->transcription == nullptr) return;
    TranscrBuffer* b = static_cast<TranscrBuffer*>(channel->transcription);
    // The phones are not freed by deleting the buffer, so they go first.
    MIRTData::DisposePhoneList(ctx, b->head);
    delete b;
    // Makes a second call harmless and lets Buffer start afresh, with the alphabet and separators
    // unset again.
    channel->transcription = nullptr;
}

void DisposeG2PBuffer(InstanceContext* ctx) {
    void*& buffer = Engine(ctx).g2pBuffer;
    delete static_cast<G2PBuffer*>(buffer);
    // Deleting a null buffer does nothing, so this may run when no text was ever converted; the
    // null lets G2P create a new one later.
    buffer = nullptr;
}

}  // namespace mirt::MIRTApplic
