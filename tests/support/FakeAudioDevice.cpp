/*
 * Both device classes hold nothing but a pointer to the backend that opened them, so recorded
 * blocks, counters and armed failures stay in the backend and survive closing a device. That
 * shared state is guarded by the backend's one mutex, and the backend must outlive its devices. A
 * write hands its block to the test and then holds the playing thread until the test grants a
 * release or auto-play is on. Writes, output closes and input pauses each use up a failure armed
 * for one call, while failing opens is a lasting switch.
 */
#include "tests/support/FakeAudioDevice.h"

#include <chrono>

namespace mirt::testing {

class FakeOutput final : public platform::AudioOutput {
public:
    explicit FakeOutput(FakeAudioBackend* b) : b_(b) {}

    bool Write(const int16_t* samples, int32_t n, std::string& error) override {
        std::unique_lock<std::mutex> lk(b_->lock_);
        // Checked before recording, so a failed write neither appears in Written() nor uses up a
        // release.
        if (b_->write_.Take(error)) return false;
        b_->written_.emplace_back(samples, samples + n);
        // Wakes a test blocked in WaitForWritten, which waits on the same condition variable as
        // the writers.
        b_->changed_.notify_all();
        // Waiting gives up the lock, so the test can call Release meanwhile. Releases may be
        // granted ahead: after Release(2) two writes return at once and the third blocks. Drop
        // does not end this wait.
        b_->changed_.wait(lk, [&] { return b_->autoPlay_ || b_->releases_ > 0; });
        // Auto-play leaves granted releases untouched, so they still count once it is switched
        // off.
        if (!b_->autoPlay_) --b_->releases_;
        return true;
    }

    void Drop() override {
        std::lock_guard<std::mutex> g(b_->lock_);
        ++b_->drops_;
    }

    void Drain() override {
        std::lock_guard<std::mutex> g(b_->lock_);
        ++b_->drains_;
    }

    bool Close(std::string& error) override {
        std::lock_guard<std::mutex> g(b_->lock_);
        return !b_->close_.Take(error);
    }

private:
    FakeAudioBackend* b_;
};

class FakeInput final : public platform::AudioInput {
public:
    explicit FakeInput(FakeAudioBackend* b) : b_(b) {}

    bool Start(std::string&) override { return true; }
    bool Pause(std::string& error) override {
        std::lock_guard<std::mutex> g(b_->lock_);
        return !b_->pause_.Take(error);
    }

    // Never waits: no supplied samples counts as a time-out.
    int32_t Read(int16_t* dst, int32_t n, int32_t, std::string&) override {
        std::lock_guard<std::mutex> g(b_->lock_);
        b_->readRequests_.push_back(n);
        int32_t got = 0;
        while (got < n && b_->inputPos_ < b_->input_.size()) dst[got++] = b_->input_[b_->inputPos_++];
        // Can be short: with 3 samples left and n = 5 it returns 3, and the next read returns 0.
        return got;
    }

    bool Close(std::string&) override { return true; }

private:
    FakeAudioBackend* b_;
};

FakeAudioBackend::FakeAudioBackend() { platform::SetAudioBackend(this); }

// Clears the installed backend whichever it is, so the lifetimes of two fakes must not overlap.
FakeAudioBackend::~FakeAudioBackend() { platform::SetAudioBackend(nullptr); }

std::unique_ptr<platform::AudioOutput> FakeAudioBackend::OpenOutput(int32_t rate, std::string& error) {
    std::lock_guard<std::mutex> g(lock_);
    lastRate_ = rate;
    ++outputOpens_;
    if (failOpen_) {
        error = failText_;
        return nullptr;
    }
    return std::make_unique<FakeOutput>(this);
}

std::unique_ptr<platform::AudioInput> FakeAudioBackend::OpenInput(int32_t rate, std::string& error) {
    std::lock_guard<std::mutex> g(lock_);
    lastRate_ = rate;
    if (failOpen_) {
        error = failText_;
        return nullptr;
    }
    return std::make_unique<FakeInput>(this);
}

void FakeAudioBackend::FailOpen(bool fail, const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    failOpen_ = fail;
    failText_ = text;
}

// Disarms itself, so one arming fails exactly one call; error is left alone when nothing is armed.
bool FakeAudioBackend::NextFailure::Take(std::string& error) {
    if (!armed) return false;
    armed = false;
    error = text;
    return true;
}

// Arming again before the failure is taken replaces the text and still gives one failure.
void FakeAudioBackend::Arm(NextFailure& f, const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    f.armed = true;
    f.text = text;
}

void FakeAudioBackend::FailNextWrite(const std::string& text) { Arm(write_, text); }

void FakeAudioBackend::FailNextClose(const std::string& text) { Arm(close_, text); }

void FakeAudioBackend::FailNextPause(const std::string& text) { Arm(pause_, text); }

void FakeAudioBackend::SetAutoPlay(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    autoPlay_ = on;
    changed_.notify_all();
}

void FakeAudioBackend::Release(int32_t n) {
    std::lock_guard<std::mutex> g(lock_);
    releases_ += n;
    changed_.notify_all();
}

bool FakeAudioBackend::WaitForWritten(size_t n) {
    std::unique_lock<std::mutex> lk(lock_);
    // Counts blocks since construction, not since the last call, so it returns at once when n was
    // reached earlier.
    return changed_.wait_for(lk, std::chrono::seconds(5), [&] { return written_.size() >= n; });
}

std::vector<std::vector<int16_t>> FakeAudioBackend::Written() {
    std::lock_guard<std::mutex> g(lock_);
    return written_;
}

int32_t FakeAudioBackend::Drops() {
    std::lock_guard<std::mutex> g(lock_);
    return drops_;
}

int32_t FakeAudioBackend::Drains() {
    std::lock_guard<std::mutex> g(lock_);
    return drains_;
}

int32_t FakeAudioBackend::OutputOpens() {
    std::lock_guard<std::mutex> g(lock_);
    return outputOpens_;
}

int32_t FakeAudioBackend::LastRate() {
    std::lock_guard<std::mutex> g(lock_);
    return lastRate_;
}

void FakeAudioBackend::SupplyInput(const std::vector<int16_t>& samples) {
    std::lock_guard<std::mutex> g(lock_);
    input_.insert(input_.end(), samples.begin(), samples.end());
}

std::vector<int32_t> FakeAudioBackend::ReadRequests() {
    std::lock_guard<std::mutex> g(lock_);
    return readRequests_;
}

}  // namespace mirt::testing
