// ALSA backend of the audio device interface: device "default", 16-bit
// little-endian mono, blocking writes of one block.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <mutex>

#include "runtime/platform/AudioDevice.h"

namespace mirt::platform {

namespace {

// Opens ALSA PCM handles for playback and capture and wraps each in an object that owns it until
// it is closed or destroyed. Both directions share one open and one close helper, which turn
// ALSA's negative codes into error text. Playback blocks in its writes, while capture is
// non-blocking and waits with a time-out before reading. The latency asked for is 0.2 s, which is
// 3200 samples at a rate of 16000.
constexpr unsigned int kLatencyMicros = 200000;

// The layer above prints device errors itself; keep ALSA's own diagnostics off stderr.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaOnce() {
    static std::once_flag once;
    // The handler is global to the ALSA library, so one installation before the first open covers
    // every later handle.
    std::call_once(once, [] { snd_lib_error_set_handler(&QuietAlsa); });
}

snd_pcm_t* OpenPcm(snd_pcm_stream_t dir, int mode, int32_t rate, std::string& error) {
    SilenceAlsaOnce();
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, "default", dir, mode);
    if (err < 0) {
        error = snd_strerror(err);
        return nullptr;
    }
    // With one channel a frame is one sample, so the frame counts of reads and writes are sample
    // counts. The 1 after the rate lets ALSA resample when the hardware lacks that rate.
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                             static_cast<unsigned int>(rate), 1, kLatencyMicros);
    if (err < 0) {
        error = snd_strerror(err);
        // No wrapper owns the handle yet, so it has to be closed here or it would leak.
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

// Takes the handle by reference and clears it even when closing fails, so a later Close or the
// destructor finds null and does not close it twice.
bool ClosePcm(snd_pcm_t*& pcm, std::string& error) {
    if (pcm == nullptr) return true;
    const int err = snd_pcm_close(pcm);
    pcm = nullptr;
    if (err < 0) {
        error = snd_strerror(err);
        return false;
    }
    return true;
}

class AlsaOutput final : public AudioOutput {
public:
    explicit AlsaOutput(snd_pcm_t* pcm) : pcm_(pcm) {}
    ~AlsaOutput() override {
        std::string ignored;
        ClosePcm(pcm_, ignored);
    }

    bool Write(const int16_t* samples, int32_t n, std::string& error) override {
        // A failed close has already freed the handle (ALSA frees it either way).
        if (pcm_ == nullptr) {
            error = snd_strerror(-EBADFD);
            return false;
        }
        while (n > 0) {
            // May take fewer than n samples: if 600 of 1000 are accepted, the pointer moves on by
            // 600 and the loop writes the other 400.
            snd_pcm_sframes_t done = snd_pcm_writei(pcm_, samples, static_cast<snd_pcm_uframes_t>(n));
            if (done < 0) {
                // An underrun between utterances is normal: recover and go on.
                const int err = snd_pcm_recover(pcm_, static_cast<int>(done), 1);
                if (err < 0) {
                    error = snd_strerror(err);
                    return false;
                }
                continue;
            }
            samples += done;
            n -= static_cast<int32_t>(done);
        }
        return true;
    }

    void Drop() override {
        if (pcm_ == nullptr) return;
        snd_pcm_drop(pcm_);
        // Dropping leaves the stream stopped, and it must be prepared again before the next Write
        // can succeed.
        snd_pcm_prepare(pcm_);
    }

    void Drain() override {
        if (pcm_ == nullptr) return;
        snd_pcm_drain(pcm_);
        // As after a drop, a drained stream accepts no samples until it is prepared.
        snd_pcm_prepare(pcm_);
    }

    bool Close(std::string& error) override { return ClosePcm(pcm_, error); }

private:
    snd_pcm_t* pcm_;
};

class AlsaInput final : public AudioInput {
public:
    explicit AlsaInput(snd_pcm_t* pcm) : pcm_(pcm) {}
    ~AlsaInput() override {
        std::string ignored;
        ClosePcm(pcm_, ignored);
    }

    bool Start(std::string& error) override {
        // Pause leaves the stream stopped, so resuming needs a prepare before the start.
        int err = snd_pcm_prepare(pcm_);
        if (err >= 0) err = snd_pcm_start(pcm_);
        if (err < 0) {
            error = snd_strerror(err);
            return false;
        }
        return true;
    }

    bool Pause(std::string& error) override {
        const int err = snd_pcm_drop(pcm_);
        if (err < 0) {
            error = snd_strerror(err);
            return false;
        }
        return true;
    }

    int32_t Read(int16_t* dst, int32_t n, int32_t timeoutMs, std::string& error) override {
        if (n < 1) return 0;
        for (;;) {
            int err = snd_pcm_wait(pcm_, timeoutMs);
            if (err == 0) return 0;
            if (err > 0) {
                // The handle is non-blocking, so this returns what has already arrived, perhaps
                // fewer than n samples, instead of waiting for all n.
                const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, dst, static_cast<snd_pcm_uframes_t>(n));
                if (got >= 0) return static_cast<int32_t>(got);
                if (got == -EAGAIN) continue;
                err = static_cast<int>(got);
            }
            // An overrun loses samples but the recording goes on.
            err = snd_pcm_recover(pcm_, err, 1);
            // Recovery from an overrun only prepares the stream. The loop waits before it reads,
            // so capture must be started again here for new samples to arrive.
            if (err >= 0) err = snd_pcm_start(pcm_);
            if (err < 0) {
                error = snd_strerror(err);
                return -1;
            }
        }
    }

    bool Close(std::string& error) override { return ClosePcm(pcm_, error); }

private:
    snd_pcm_t* pcm_;
};

class AlsaBackendImpl final : public AudioBackend {
public:
    std::unique_ptr<AudioOutput> OpenOutput(int32_t rate, std::string& error) override {
        snd_pcm_t* pcm = OpenPcm(SND_PCM_STREAM_PLAYBACK, 0, rate, error);
        if (pcm == nullptr) return nullptr;
        return std::make_unique<AlsaOutput>(pcm);
    }

    std::unique_ptr<AudioInput> OpenInput(int32_t rate, std::string& error) override {
        snd_pcm_t* pcm = OpenPcm(SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK, rate, error);
        if (pcm == nullptr) return nullptr;
        return std::make_unique<AlsaInput>(pcm);
    }
};

}  // namespace

AudioBackend& AlsaBackend() {
    // Built on the first call and kept until the process exits, so the returned reference stays
    // valid for callers that hold it.
    static AlsaBackendImpl backend;
    return backend;
}

}  // namespace mirt::platform
