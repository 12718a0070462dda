#include "runtime/platform/Platform.h"

#include <errno.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace mirt::platform {

namespace {
// Standard output belongs to the process; instances on other threads share it.
std::mutex& ConsoleMutex() {
    static std::mutex m;
    return m;
}
// The innermost capture of this thread (each one links to the one it hides).
thread_local ConsoleCapture* t_capture = nullptr;
std::atomic<int64_t> g_sleeps{0};
}  // namespace

void ConsoleWrite(const char* data, std::size_t len) {
    if (len == 0) return;
    if (t_capture != nullptr) {
        t_capture->text_.append(data, len);
        return;
    }
    std::lock_guard<std::mutex> lock(ConsoleMutex());
    std::fwrite(data, 1, len, stdout);
}

void ConsoleFlush() {
    if (t_capture != nullptr) return;
    std::lock_guard<std::mutex> lock(ConsoleMutex());
    std::fflush(stdout);
}

ConsoleCapture::ConsoleCapture() : previous_(t_capture) { t_capture = this; }

ConsoleCapture::~ConsoleCapture() {
    // Unlink this capture wherever it is in the thread's chain, so captures
    // may end in any order.
    for (ConsoleCapture** link = &t_capture; *link != nullptr; link = &(*link)->previous_) {
        if (*link == this) {
            *link = previous_;
            return;
        }
    }
}

std::string ConsoleCapture::Take() {
    std::string out;
    out.swap(text_);
    return out;
}

bool ConsoleReadLine(std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

void InstallInterruptHandler(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler != nullptr ? handler : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

int64_t MonotonicMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMillis(int32_t ms) {
    if (ms <= 0) return;
    g_sleeps.fetch_add(1, std::memory_order_relaxed);
    struct timespec req {};
    req.tv_sec = ms / 1000;
    req.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    struct timespec rem {};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;  // resume after a signal
}

int64_t SleepCount() { return g_sleeps.load(std::memory_order_relaxed); }

LocalDate GetLocalDate() {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    return LocalDate{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

}  // namespace mirt::platform
