// A fake audio backend for tests. While alive it is the installed backend.
// Output: each written block is recorded and counts as played only when the
// test releases it (or at once in auto-play mode). Input: serves samples the
// test supplied and records the size of each read. Opens, writes, closes and
// pauses can be told to fail with a given text.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/platform/AudioDevice.h"

namespace mirt::testing {

class FakeAudioBackend final : public platform::AudioBackend {
public:
    FakeAudioBackend();
    ~FakeAudioBackend() override;

    std::unique_ptr<platform::AudioOutput> OpenOutput(int32_t rate, std::string& error) override;
    std::unique_ptr<platform::AudioInput> OpenInput(int32_t rate, std::string& error) override;

    // --- test controls (thread-safe) ---
    // Opens fail (or work again) with text; an empty text means the device gives none.
    void FailOpen(bool fail, const std::string& text = "fake device unavailable");
    // The next write fails with text.
    void FailNextWrite(const std::string& text);
    // The next close of an output device fails with text (the device stays usable).
    void FailNextClose(const std::string& text);
    // The next pause of an input device fails with text.
    void FailNextPause(const std::string& text);
    // Every block counts as played as soon as it is written.
    void SetAutoPlay(bool on);
    // Lets n more blocks finish playing.
    void Release(int32_t n);
    // Waits (up to 5 s) until n blocks have been written; false on time-out.
    bool WaitForWritten(size_t n);
    // The blocks written so far, in order.
    std::vector<std::vector<int16_t>> Written();
    // Number of drops and drains the device received.
    int32_t Drops();
    int32_t Drains();
    // Rate of the last open.
    int32_t LastRate();
    // Number of output opens tried, failed ones included.
    int32_t OutputOpens();

    // Samples the input device will deliver.
    void SupplyInput(const std::vector<int16_t>& samples);
    // The size of each input read request.
    std::vector<int32_t> ReadRequests();

private:
    friend class FakeOutput;
    friend class FakeInput;
    std::mutex lock_;
    std::condition_variable changed_;
    bool failOpen_ = false;
    std::string failText_;
    // A failure armed for the next call of one kind.
    struct NextFailure {
        bool armed = false;
        std::string text;
        // Under lock_: true once, with the armed text in error.
        bool Take(std::string& error);
    };
    NextFailure write_;
    NextFailure close_;
    NextFailure pause_;
    void Arm(NextFailure& f, const std::string& text);
    bool autoPlay_ = false;
    int32_t releases_ = 0;
    int32_t drops_ = 0;
    int32_t drains_ = 0;
    int32_t lastRate_ = 0;
    int32_t outputOpens_ = 0;
    std::vector<std::vector<int16_t>> written_;
    std::vector<int16_t> input_;
    size_t inputPos_ = 0;
    std::vector<int32_t> readRequests_;
};

}  // namespace mirt::testing
