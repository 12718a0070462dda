// Audio device layer: per instance at most one player (16-bit mono samples
// queued in 100 buffers of 1024 and played by a playback thread) and a handle
// on the recorder, which belongs to the process (one recording at a time).
// Device failures are printed on the console sink; nothing is raised here.
//
// Threads: the instance's own thread opens, plays, closes and records.
// StopPlayback may come from any other thread at any time: the owner publishes
// and withdraws the player under a per-instance lock, and a stop holds that
// lock from loading the player until its stop is done, so a player is deleted
// only once no stop can reach it. The SAPlay and SARec procedures act on the
// player or recorder they are given; apart from SAPlayStop and SAPlayDone they
// are for the owner's thread.
#pragma once

#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt::ModPALAudio {

inline constexpr int32_t kPlayBuffers = 100;
inline constexpr int32_t kPlayBufferSamples = 1024;
inline constexpr int32_t kRecPortion = 512;
// How long a recording read waits for samples before it fails.
inline constexpr int32_t kRecTimeoutMs = 2000;

struct WavePlayer;
struct Recorder;

// --- module operations ----------------------------------------------------

// Registers "ModPALAudio" with no player and no recorder.
void Init(InstanceContext* ctx);
// Opens the player at rate; the audio-active flag follows ok.
void OpenPlayback(InstanceContext* ctx, int32_t rate, bool& ok);
// Queues n samples for playback (blocks while every buffer is queued).
void PlaySamples(InstanceContext* ctx, const int16_t* samples, int32_t n, bool& ok);
// TRUE when no buffer is queued (or no player is open).
bool PlaybackDone(InstanceContext* ctx);
// Drops everything queued; the player stays open. May be called from any thread.
void StopPlayback(InstanceContext* ctx);
// Closes the player after everything queued has played; clears the audio-active flag when it closed.
void ClosePlayback(InstanceContext* ctx, bool& ok);
// Opens the recorder at rate, paused.
void OpenRecording(InstanceContext* ctx, int32_t rate, bool& ok);
// Starts or resumes recording.
void ContinueRecording(InstanceContext* ctx, bool& ok);
// Reads n recorded samples into ints (n is cut to cap).
void ReadRecording(InstanceContext* ctx, int32_t* ints, int32_t cap, int32_t n, bool& ok);
// Stops and closes the recorder of this instance.
void StopRecording(InstanceContext* ctx, bool& ok);

// --- player ---------------------------------------------------------------

// Opens the output device at rate and starts the playback thread; player := nullptr on failure.
bool SAPlayOpen(InstanceContext* ctx, WavePlayer*& player, int32_t rate);
// Queues n samples in blocks of at most 1024; a stop while waiting queues nothing more.
bool SAPlayShort(InstanceContext* ctx, WavePlayer* player, const int16_t* samples, int32_t n);
// TRUE when no buffer is queued.
bool SAPlayDone(InstanceContext* ctx, WavePlayer* player);
// Drops every queued buffer and what the device holds; wakes a waiting writer.
bool SAPlayStop(InstanceContext* ctx, WavePlayer* player);
// Waits until every queued buffer has been played.
void SAPlayDrain(InstanceContext* ctx, WavePlayer* player);
// Drains, ends the playback thread and closes the device; player := nullptr when closed.
bool SAPlayClose(InstanceContext* ctx, WavePlayer*& player);

// --- recorder -------------------------------------------------------------

// Opens and starts the process's recorder (16 bits only); refused while another recording runs.
bool SARecOpen(InstanceContext* ctx, Recorder*& recorder, int32_t rate, int32_t bits);
// Reads n samples; fails when none come within the time limit.
bool SARecShort(InstanceContext* ctx, Recorder* recorder, int16_t* samples, int32_t n);
// Reads n samples into ints in portions of at most 512.
bool SARecInt(InstanceContext* ctx, Recorder* recorder, int32_t* ints, int32_t n);
// Pauses the recorder.
bool SARecPause(InstanceContext* ctx, Recorder* recorder);
// Resumes the recorder.
bool SARecContinue(InstanceContext* ctx, Recorder* recorder);
// Stops and closes the recorder and gives it back to the process; recorder := nullptr.
bool SARecStop(InstanceContext* ctx, Recorder*& recorder);

}  // namespace mirt::ModPALAudio
