// Stage 12, signal synthesis: the signal-synthesis lists of unit selection
// become sample blocks by overlap-add of corpus periods, with a PHNSTARTPOS
// command at every phone start. The stage also runs the commands that concern
// the signal: silences, played sound files and item files, and the speed,
// pitch, volume and jitter settings. Every other item passes on in order.
//
// Everything runs in the thread of the call that feeds the channel; host
// decoders run inside that call and reach the decoder exchange from it. The
// SignalRecord belongs to the channel (made and freed by the create and
// dispose procedures of the stage).
#pragma once

#include <cstdint>
#include <string_view>

#include "acoustic/MIRTSigSynthCorp.h"
#include "acoustic/MIRTSigSynthJoin.h"
#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDecoders.h"
#include "lingware/MIRTBinFiles.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTSigSynth {

inline constexpr StageId kStage = 12;
inline constexpr StageId kUSelStage = 11;

// The stage's per-channel record.
struct SignalRecord {
    bool inGroup = false;    // between SYNSTART and SYNFIN: passed-on commands are held back
    int32_t sampleRate = 0;  // of the current group; 0: none usable
    bool signalPending = false;  // units or silences went into the buffer since the last flush
    JoinState join;          // buffer, slots, elements, pending phone and commands
    CorpusSource corpus;     // reads the voice's first corpus through firstCorpus
    MIRTCorp::CorpusRec* firstCorpus = nullptr;
    int32_t playDepth = 0;  // PLAY commands being executed
    int32_t itemDepth = 0;  // played item files being read (at most 8 nested)
    int32_t volumePercent = 100;
    int32_t speedPercent = 100;
    int32_t pitchPercent = 100;
    // The decoding of a played file, open only while the host's decoder runs.
    bool decoding = false;
    MIRTBinFiles::BinFile* decoderFile = nullptr;
    MIRTApplic::DecodingSession session{};
};

// Registers "MIRTSigSynth", initialises the modules it uses and registers the stage.
void Init(InstanceContext* ctx);
// The stage's step; owns the item.
void SigSynthStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// Makes the channel's record and its first output block.
void NewSigSynthChannel(InstanceContext* ctx, ChannelRecord* channel);
// Frees them (nothing when the channel has none).
void DisposeSigSynthChannel(InstanceContext* ctx, ChannelRecord* channel);
// The channel's record; nullptr when it has none.
SignalRecord* GetSignalRecord(const ChannelRecord* channel);

// Runs a command list as the stage does for a command item (see the header comment).
void ExecuteCommands(InstanceContext* ctx, ChannelRecord* channel, const MIRTData::CommandRec* list);

// Plays one sound file (through an installed decoder when its ending has one) into the output.
void PlaySoundFile(InstanceContext* ctx, ChannelRecord* channel, const char* name, int32_t capacity);
// Plays an item file through this stage; warning 903 when it cannot be opened.
void PlayItemFile(InstanceContext* ctx, ChannelRecord* channel, const char* name, int32_t capacity);
// The decoder pulls the next bytes of its file (count: wanted on entry, delivered on return);
// returns the status raised (-111 outside a decoding, count 0).
int32_t SynthGetDecoderBytes(InstanceContext* ctx, ChannelRecord* channel, uint8_t* bytes, int32_t capacity,
                             int32_t& count);
// The decoder pushes count decoded samples of an array of capacity; -111 outside a decoding or
// for a count beyond the capacity.
int32_t SynthPutDecoderSamples(InstanceContext* ctx, ChannelRecord* channel, const int16_t* samples,
                               int32_t capacity, int32_t count);

namespace detail {
// Copies the channel's signal settings, voice and output target into the record.
void Refresh(InstanceContext* ctx, ChannelRecord* channel, SignalRecord& r);
// Ends an open group (flushing everything); returns its sample rate, 0 when none was open.
int32_t CloseGroup(InstanceContext* ctx, SignalRecord& r);
// Opens a group at rate.
void StartSynthesis(InstanceContext* ctx, SignalRecord& r, int32_t rate);
// factor := the factor after a SPEED, PITCH or VOLUME value (kind 0, 1, 2); FALSE when refused.
bool ApplyFactor(InstanceContext* ctx, int32_t kind, int32_t value, int32_t& factor);
}  // namespace detail

}  // namespace mirt::MIRTSigSynth
