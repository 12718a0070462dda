// Sampled data as streams of 16-bit samples: sound files (RIFF/WAVE, the
// big-endian ".snd" format in files named ".au", raw samples) read and
// written as linear, mu-law or A-law mono data, the recording device as an
// input stream and the playback device as an output stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "runtime/ModFiles.h"
#include "runtime/m2_defs.h"

namespace mirt::SDInOut {

enum class SampleEncoding : int32_t { Lin = 0, MuLaw = 1, ALaw = 2 };
// Device: the empty name; WAV: ".wav"; AU: ".au"; Raw: any other name.
enum class SoundFileType : int32_t { Device = 0, Wav = 1, Au = 2, Raw = 3 };
enum class ByteOrder : int32_t { Native = 0, Little = 1, Big = 2 };

// Blocks of the device and of reading.
inline constexpr int32_t kBufferSamples = 2048;
// Output files are written in blocks of this many samples.
inline constexpr int32_t kFileBlockSamples = 16384;
// Sample count written into a header while its file is still open.
inline constexpr int32_t kPlaceholderSamples = 100000000;
// The most samples a WAV or AU output file takes: its data size and the RIFF
// size (data + 36) stay within 32 bits, its count within a signed 32-bit number.
inline constexpr int32_t kMaxLinearSamples = 2147483629;  // (2^32 - 1 - 36) / 2
inline constexpr int32_t kMaxLawSamples = 2147483647;

struct SDStream {
    int32_t rate = 0;
    SoundFileType fileType = SoundFileType::Device;
    int32_t headerSize = 0;
    SampleEncoding encoding = SampleEncoding::Lin;
    ByteOrder byteOrder = ByteOrder::Native;
    ModFiles::File file = nullptr;
    // Input: samples in the file; output: samples written or played so far.
    int32_t sampleCount = 0;
    int16_t buffer[kFileBlockSamples] = {};
    int32_t fill = 0;
    // Output: the fill at which the buffer is flushed (kBufferSamples for the device).
    int32_t blockSamples = kBufferSamples;
    // Output: the sample count a WAV or AU file can describe; reached, the file ends there.
    int32_t sampleLimit = kMaxLawSamples;
    bool full = false;
    // Output files: the errno of the first failed write or close (0: none); nothing is written after one.
    int32_t writeError = 0;
    // Set by a stop, possibly from another thread.
    std::atomic<bool> stopped{false};
};

// Registers "SDInOut" and the modules it uses; default rate 16000, linear.
void Init(InstanceContext* ctx);
// "lin" 0, "ulaw" 1, "alaw" 2 (any case); any other name is reported and gives linear.
SampleEncoding GetEncodingByName(InstanceContext* ctx, std::string_view name);
// Sets the rate and encoding of raw files and the recording device.
void SetDefaultFormat(InstanceContext* ctx, int32_t rate, SampleEncoding encoding);

// Opens a sound file (or, for the empty name, the recording device) for reading.
void OpenInput(InstanceContext* ctx, std::string_view searchPath, std::string_view name, std::string_view key,
               std::string_view access, int32_t& rate, SampleEncoding& encoding, int32_t& nSamples,
               SDStream*& stream, bool& ok, ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine);
// Reads count samples from sample start on into shorts (to16) or ints; count := samples delivered.
void GetSamples(InstanceContext* ctx, SDStream* stream, int32_t start, int32_t& count, bool to16, int32_t* ints,
                int32_t intsCap, int16_t* shorts, int32_t shortsCap, bool& ok);
// GetSamples into a 16-bit array.
void GetSamples16(InstanceContext* ctx, SDStream* stream, int32_t start, int32_t& count, int16_t* shorts,
                  int32_t shortsCap, bool& ok);
// Closes the file or stops the recorder and frees the stream; stream := nullptr.
void CloseInput(InstanceContext* ctx, SDStream*& stream);
// The stream's file name ("" for none).
void GetFileName(InstanceContext* ctx, SDStream* stream, char* name, int32_t nameCap);

// Creates a sound file (or, for the empty name, opens the playback device) for writing.
void OpenOutput(InstanceContext* ctx, std::string_view name, int32_t rate, SampleEncoding encoding,
                SDStream*& stream, bool& ok, ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine);
// Appends count samples; ok FALSE for no stream, a stopped one or a file whose write failed
// (the failure is raised as -104 with the reason once; a full WAV or AU file warns once with 101).
void PutSamples(InstanceContext* ctx, SDStream* stream, int32_t count, const int16_t* samples, bool& ok);
// Stops the stream: samples are refused and the device drops what it has queued.
void StopOutput(InstanceContext* ctx, SDStream* stream);
// Restarts a stopped stream (a device stream gets a fresh player).
void RestartOutput(InstanceContext* ctx, SDStream* stream);
// Writes what is buffered, gives a WAV or AU file its final header (the samples that reached the
// file), closes and frees; stream := nullptr. A failed write or close is raised as -104.
void CloseOutput(InstanceContext* ctx, SDStream*& stream);

}  // namespace mirt::SDInOut
