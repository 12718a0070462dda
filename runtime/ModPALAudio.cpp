#include "runtime/ModPALAudio.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <semaphore>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "runtime/platform/AudioDevice.h"
#include "runtime/platform/Platform.h"

namespace mirt::ModPALAudio {

// Device failures go straight to the console sink: the procedure's prefix,
// then the device's text (or a fixed text when it has none) and a line end.
namespace {

void PrintDeviceError(std::string_view prefix, const std::string& text) {
    std::string line(prefix);
    line += text.empty() ? std::string("error: no error message available") : text;
    line += '\n';
    platform::ConsoleWrite(line.data(), line.size());
    platform::ConsoleFlush();
}

// Prefix of a block the device failed to take.
constexpr std::string_view kWriteFailure = "SAPlayShort: waveOutWrite: ";

void PrintLine(std::string_view text) {
    platform::ConsoleWrite(text.data(), text.size());
    platform::ConsoleWrite("\n", 1);
    platform::ConsoleFlush();
}

}  // namespace

// --- player -----------------------------------------------------------------

struct WavePlayer {
    std::unique_ptr<platform::AudioOutput> device;
    std::thread thread;
    int16_t buffers[kPlayBuffers][kPlayBufferSamples];
    int32_t lengths[kPlayBuffers] = {};
    // 1 while the buffer is queued or playing, 0 when it is free.
    std::atomic<int32_t> userWord[kPlayBuffers] = {};
    // Counts free buffers.
    std::counting_semaphore<kPlayBuffers> freeBuffers{kPlayBuffers};
    // The index the next search for a free buffer starts at (writer only).
    int32_t next = 0;

    // Guarded by lock: the buffers waiting for the playback thread, in order.
    std::mutex lock;
    std::condition_variable wake;
    int32_t queue[kPlayBuffers] = {};
    int32_t queueHead = 0;
    int32_t queueCount = 0;
    uint32_t stopGeneration = 0;
    bool closing = false;
    bool writeFailed = false;
    std::string writeError;
};

namespace {

void FreeBuffer(WavePlayer* p, int32_t index) {
    p->userWord[index].store(0);
    p->freeBuffers.release();
}

// The playback thread: plays queued buffers one at a time and gives each back
// when the device has taken it; performs the device's drop after a stop and its
// drain at close, so the device is used from this thread only.
void PlaybackThread(WavePlayer* p) {
    uint32_t seenStop;
    {
        std::lock_guard<std::mutex> g(p->lock);
        seenStop = p->stopGeneration;
    }
    for (;;) {
        std::unique_lock<std::mutex> lk(p->lock);
        p->wake.wait(lk, [&] { return p->queueCount > 0 || p->closing || p->stopGeneration != seenStop; });
        if (p->stopGeneration != seenStop) {
            seenStop = p->stopGeneration;
            lk.unlock();
            p->device->Drop();
            continue;
        }
        if (p->queueCount == 0) {  // closing with nothing left
            lk.unlock();
            p->device->Drain();
            return;
        }
        const int32_t index = p->queue[p->queueHead];
        p->queueHead = (p->queueHead + 1) % kPlayBuffers;
        --p->queueCount;
        lk.unlock();

        std::string error;
        const bool ok = p->device->Write(p->buffers[index], p->lengths[index], error);
        if (!ok) {
            std::lock_guard<std::mutex> g(p->lock);
            if (!p->writeFailed) {
                p->writeFailed = true;
                p->writeError = error;
            }
        }
        FreeBuffer(p, index);
    }
}

// Reports a write failure of the playback thread once, on the caller's thread.
bool TakeWriteFailure(WavePlayer* p, std::string& error) {
    if (!p->writeFailed) return false;
    p->writeFailed = false;
    error = std::move(p->writeError);
    p->writeError.clear();
    return true;
}

}  // namespace

bool SAPlayOpen(InstanceContext*, WavePlayer*& player, int32_t rate) {
    player = nullptr;
    auto p = std::unique_ptr<WavePlayer>(new (std::nothrow) WavePlayer);
    if (!p) return false;
    std::string error;
    p->device = platform::GetAudioBackend().OpenOutput(rate, error);
    if (!p->device) {
        PrintDeviceError("SAPlayOpen: ", error);
        return false;
    }
    try {
        p->thread = std::thread(&PlaybackThread, p.get());
    } catch (const std::system_error& e) {
        PrintDeviceError("SAPlayOpen: ", e.what());
        p->device->Close(error);
        return false;
    }
    player = p.release();
    return true;
}

bool SAPlayShort(InstanceContext*, WavePlayer* player, const int16_t* samples, int32_t n) {
    if (n < 1) return true;
    if (player == nullptr || samples == nullptr) return false;
    uint32_t generation;
    {
        std::lock_guard<std::mutex> g(player->lock);
        generation = player->stopGeneration;
    }
    int32_t done = 0;
    while (done < n) {
        player->freeBuffers.acquire();
        std::unique_lock<std::mutex> lk(player->lock);
        if (player->stopGeneration != generation) {
            // Stopped while waiting: the rest of this call is dropped.
            lk.unlock();
            player->freeBuffers.release();
            return true;
        }
        std::string error;
        if (TakeWriteFailure(player, error)) {
            lk.unlock();
            player->freeBuffers.release();
            PrintDeviceError(kWriteFailure, error);
            return false;
        }
        // A count guarantees a free buffer; after a stop it need not be the next in turn.
        int32_t index = player->next;
        while (player->userWord[index].load() != 0) index = (index + 1) % kPlayBuffers;
        player->next = (index + 1) % kPlayBuffers;
        const int32_t m = n - done < kPlayBufferSamples ? n - done : kPlayBufferSamples;
        std::memcpy(player->buffers[index], samples + done, static_cast<std::size_t>(m) * sizeof(int16_t));
        player->lengths[index] = m;
        player->userWord[index].store(1);
        player->queue[(player->queueHead + player->queueCount) % kPlayBuffers] = index;
        ++player->queueCount;
        lk.unlock();
        player->wake.notify_one();
        done += m;
    }
    return true;
}

bool SAPlayDone(InstanceContext*, WavePlayer* player) {
    if (player == nullptr) return true;
    for (const auto& word : player->userWord) {
        if (word.load() != 0) return false;
    }
    return true;
}

bool SAPlayStop(InstanceContext*, WavePlayer* player) {
    if (player == nullptr) return false;
    {
        std::lock_guard<std::mutex> g(player->lock);
        ++player->stopGeneration;
        while (player->queueCount > 0) {
            FreeBuffer(player, player->queue[player->queueHead]);
            player->queueHead = (player->queueHead + 1) % kPlayBuffers;
            --player->queueCount;
        }
    }
    player->wake.notify_one();
    return true;
}

void SAPlayDrain(InstanceContext*, WavePlayer* player) {
    if (player == nullptr) return;
    for (int32_t i = 0; i < kPlayBuffers; ++i) player->freeBuffers.acquire();
    player->freeBuffers.release(kPlayBuffers);
}

bool SAPlayClose(InstanceContext* ctx, WavePlayer*& player) {
    if (player == nullptr) return true;
    SAPlayDrain(ctx, player);
    {
        std::lock_guard<std::mutex> g(player->lock);
        player->closing = true;
    }
    player->wake.notify_one();
    if (player->thread.joinable()) player->thread.join();
    std::string error;
    if (TakeWriteFailure(player, error)) PrintDeviceError(kWriteFailure, error);
    if (!player->device->Close(error)) {
        PrintDeviceError("SAPlayClose: ", error);
        // The player stays as it was: open, with a thread serving its buffers.
        {
            std::lock_guard<std::mutex> g(player->lock);
            player->closing = false;
        }
        try {
            player->thread = std::thread(&PlaybackThread, player);
        } catch (const std::system_error& e) {
            PrintDeviceError("SAPlayClose: ", e.what());
        }
        return false;
    }
    delete player;
    player = nullptr;
    return true;
}

// --- recorder ---------------------------------------------------------------

struct Recorder {
    std::atomic<bool> inUse{false};
    std::unique_ptr<platform::AudioInput> device;
    int16_t area[kRecPortion];
};

namespace {

// The one recorder of the process.
Recorder& ProcessRecorder() {
    static Recorder recorder;
    return recorder;
}

}  // namespace

bool SARecOpen(InstanceContext*, Recorder*& recorder, int32_t rate, int32_t bits) {
    if (bits != 16) {
        PrintLine("SARecOpen: sample size not supported yet");
        return false;
    }
    Recorder& r = ProcessRecorder();
    bool expected = false;
    if (recorder != nullptr || !r.inUse.compare_exchange_strong(expected, true)) {
        PrintLine("SARecOpen: a recording is already running");
        return false;
    }
    std::string error;
    r.device = platform::GetAudioBackend().OpenInput(rate, error);
    if (!r.device) {
        PrintDeviceError("SARecOpen: ", error);
        r.inUse.store(false);
        return false;
    }
    if (!r.device->Start(error)) {
        PrintDeviceError("SARecShort: waveInStart: ", error);
        r.device->Close(error);
        r.device.reset();
        r.inUse.store(false);
        return false;
    }
    recorder = &r;
    return true;
}

bool SARecShort(InstanceContext*, Recorder* recorder, int16_t* samples, int32_t n) {
    if (n < 1) return true;
    if (recorder == nullptr || !recorder->device || samples == nullptr) return false;
    int32_t done = 0;
    while (done < n) {
        std::string error;
        const int32_t got = recorder->device->Read(samples + done, n - done, kRecTimeoutMs, error);
        if (got < 0) {
            PrintDeviceError("SARecShort: ", error);
            return false;
        }
        if (got == 0) {
            PrintLine("SARecShort: no samples recorded within " + std::to_string(kRecTimeoutMs) + " ms");
            return false;
        }
        done += got;
    }
    return true;
}

bool SARecInt(InstanceContext* ctx, Recorder* recorder, int32_t* ints, int32_t n) {
    if (n < 1) return true;
    if (recorder == nullptr || ints == nullptr) return false;
    for (int32_t done = 0; done < n;) {
        const int32_t m = n - done < kRecPortion ? n - done : kRecPortion;
        // A failed portion ends the read: later portions would only wait out the time limit again.
        if (!SARecShort(ctx, recorder, recorder->area, m)) return false;
        for (int32_t i = 0; i < m; ++i) ints[done + i] = recorder->area[i];
        done += m;
    }
    return true;
}

bool SARecPause(InstanceContext*, Recorder* recorder) {
    if (recorder == nullptr || !recorder->device) return false;
    std::string error;
    if (!recorder->device->Pause(error)) {
        PrintDeviceError("SARecPause: ", error);
        return false;
    }
    return true;
}

bool SARecContinue(InstanceContext*, Recorder* recorder) {
    if (recorder == nullptr || !recorder->device) return false;
    std::string error;
    if (!recorder->device->Start(error)) {
        PrintDeviceError("SARecContinue: ", error);
        return false;
    }
    return true;
}

bool SARecStop(InstanceContext* ctx, Recorder*& recorder) {
    if (recorder == nullptr) return false;
    Recorder* r = recorder;
    recorder = nullptr;
    bool ok = true;
    if (r->device) {
        SARecPause(ctx, r);
        std::string error;
        ok = r->device->Close(error);
        if (!ok) PrintDeviceError("SARecClose: ", error);
        r->device.reset();
    }
    r->inUse.store(false);
    return ok;
}

// --- module operations ------------------------------------------------------

namespace {

struct Vars {
    // The owner's thread alone opens and closes the player and writes this
    // pointer, always under playerLock; a stop from another thread holds
    // playerLock from loading the pointer until its stop is done. A player is
    // withdrawn under the lock before it is deleted, so no stop can reach it then.
    std::mutex playerLock;
    WavePlayer* player = nullptr;
    Recorder* recorder = nullptr;
};

Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::ModPALAudio); }

void SetPlayer(Vars& v, WavePlayer* p) {
    std::lock_guard<std::mutex> g(v.playerLock);
    v.player = p;
}

// Waits for what is queued (stops may still cut the wait short), withdraws the
// player and closes it; a player that failed to close is published again.
bool ClosePlayer(InstanceContext* ctx, Vars& v) {
    WavePlayer* p = v.player;
    if (p == nullptr) return true;
    SAPlayDrain(ctx, p);
    SetPlayer(v, nullptr);
    const bool ok = SAPlayClose(ctx, p);
    if (!ok) SetPlayer(v, p);
    return ok;
}

// Nothing of the device may outlive the instance: stop and close what is still open.
void Terminate(InstanceContext* ctx) {
    Vars& v = V(ctx);
    if (v.player != nullptr) {
        SAPlayStop(ctx, v.player);
        if (ClosePlayer(ctx, v)) m2_defs::SetAudioActive(ctx, false);
    }
    if (v.recorder != nullptr) SARecStop(ctx, v.recorder);
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::ModPALAudio)) return;
    m2_defs::PrepTermination(ctx, "ModPALAudio", &Terminate);
}

void OpenPlayback(InstanceContext* ctx, int32_t rate, bool& ok) {
    Vars& v = V(ctx);
    if (v.player != nullptr) {
        // A second player would orphan the first with its thread: refused.
        PrintLine("SAPlayOpen: the player is already open");
        ok = false;
        return;
    }
    WavePlayer* p = nullptr;
    ok = SAPlayOpen(ctx, p, rate);
    SetPlayer(v, p);
    m2_defs::SetAudioActive(ctx, ok);
}

void PlaySamples(InstanceContext* ctx, const int16_t* samples, int32_t n, bool& ok) {
    ok = SAPlayShort(ctx, V(ctx).player, samples, n);
}

bool PlaybackDone(InstanceContext* ctx) {
    if (!m2_defs::IsRegistered(ctx, ModuleId::ModPALAudio)) return true;
    return SAPlayDone(ctx, V(ctx).player);
}

void StopPlayback(InstanceContext* ctx) {
    if (!m2_defs::IsRegistered(ctx, ModuleId::ModPALAudio)) return;
    Vars& v = V(ctx);
    std::lock_guard<std::mutex> g(v.playerLock);
    SAPlayStop(ctx, v.player);
}

void ClosePlayback(InstanceContext* ctx, bool& ok) {
    ok = ClosePlayer(ctx, V(ctx));
    if (ok) m2_defs::SetAudioActive(ctx, false);
}

void OpenRecording(InstanceContext* ctx, int32_t rate, bool& ok) {
    Vars& v = V(ctx);
    ok = SARecOpen(ctx, v.recorder, rate, 16);
    if (!ok) return;
    ok = SARecPause(ctx, v.recorder);
    // A recorder that failed to pause is given back: nobody would ever stop it,
    // and while it is held no instance of the process may record.
    if (!ok) SARecStop(ctx, v.recorder);
}

void ContinueRecording(InstanceContext* ctx, bool& ok) { ok = SARecContinue(ctx, V(ctx).recorder); }

void ReadRecording(InstanceContext* ctx, int32_t* ints, int32_t cap, int32_t n, bool& ok) {
    ok = SARecInt(ctx, V(ctx).recorder, ints, n > cap ? cap : n);
}

void StopRecording(InstanceContext* ctx, bool& ok) { ok = SARecStop(ctx, V(ctx).recorder); }

}  // namespace mirt::ModPALAudio
