// The audio device interface below the player and the recorder: 16-bit mono
// linear PCM at a given rate. The default backend is ALSA (device "default");
// tests install their own backend through SetAudioBackend.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mirt::platform {

// An open output device. The player uses it from its playback thread only.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Plays one block of n samples; blocks until the device has taken it.
    // On failure returns false with the device's error text in error.
    virtual bool Write(const int16_t* samples, int32_t n, std::string& error) = 0;
    // Drops everything the device still holds (playback stops at once).
    virtual void Drop() = 0;
    // Returns after everything written has been played.
    virtual void Drain() = 0;
    // Closes the device; false with the error text on failure.
    virtual bool Close(std::string& error) = 0;
};

// An open input device, used by one reader at a time.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    // Starts (or resumes) capturing.
    virtual bool Start(std::string& error) = 0;
    // Pauses capturing; what was captured and not read is dropped.
    virtual bool Pause(std::string& error) = 0;
    // Reads up to n captured samples, waiting at most timeoutMs for the first.
    // Returns the number read (0 on time-out) or -1 with the error text.
    virtual int32_t Read(int16_t* dst, int32_t n, int32_t timeoutMs, std::string& error) = 0;
    // Closes the device; false with the error text on failure.
    virtual bool Close(std::string& error) = 0;
};

// Opens devices of one kind.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // The output device at rate, or nullptr with the error text.
    virtual std::unique_ptr<AudioOutput> OpenOutput(int32_t rate, std::string& error) = 0;
    // The input device at rate, or nullptr with the error text.
    virtual std::unique_ptr<AudioInput> OpenInput(int32_t rate, std::string& error) = 0;
};

// Installs the backend used by every later open (nullptr restores ALSA).
// The backend must outlive every device it opened.
void SetAudioBackend(AudioBackend* backend);
// The backend in use.
AudioBackend& GetAudioBackend();
// The ALSA backend (device "default").
AudioBackend& AlsaBackend();

}  // namespace mirt::platform
