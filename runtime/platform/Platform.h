// The small operating-system layer of the engine: the console sink, console
// line input, the interrupt handler, sleeping, a monotonic clock and the local
// date, and file mappings. Everything else of the engine reaches the machine through this header
// (and, for sound, through runtime/platform/AudioDevice.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace mirt::platform {

// --- console output -------------------------------------------------------

// Writes bytes to the console sink: the calling thread's innermost capture, or
// standard output (shared by the process, guarded) when the thread has none.
void ConsoleWrite(const char* data, std::size_t len);
// Flushes the console sink (nothing to do for a capture).
void ConsoleFlush();

// While alive, collects everything its own thread writes to the console sink
// instead of printing it; used by tests. Captures of one thread nest (the
// innermost one collects) and may be destroyed in any order; other threads are
// not affected. A capture is made, read and destroyed on its own thread.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    // Returns what was collected so far and empties the collection.
    std::string Take();

private:
    ConsoleCapture* previous_;
    std::string text_;
    friend void ConsoleWrite(const char*, std::size_t);
};

// --- console input --------------------------------------------------------

// Reads one line from standard input: bytes up to LF (a CR before it is
// dropped), taken as UTF-8. Returns false at end of input with nothing read.
bool ConsoleReadLine(std::string& line);

// --- interrupt ------------------------------------------------------------

// Installs handler for the interrupt signal (SIGINT); nullptr restores the default.
void InstallInterruptHandler(void (*handler)(int));

// --- time -----------------------------------------------------------------

// Milliseconds of a monotonic clock (never CPU time).
int64_t MonotonicMillis();
// Suspends the calling thread for ms milliseconds (nothing for ms <= 0).
void SleepMillis(int32_t ms);
// Number of sleeps of SleepMillis the process has made (lets tests see that
// a wait did or did not sleep).
int64_t SleepCount();

struct LocalDate {
    int32_t year;    // e.g. 2026
    int32_t month;   // 1..12
    int32_t day;     // 1..31
    int32_t hour;    // 0..23
    int32_t minute;  // 0..59
    int32_t second;  // 0..60
};
// The current local date and time.
LocalDate GetLocalDate();

// --- read-only file mappings ----------------------------------------------

// Maps the whole of the open file f, which must be size bytes long, read-only.
// One mapping of an unchanged file (same device, inode, size and modification
// time) serves every caller of the process, counted; nullptr when the file
// cannot be mapped (the caller then reads it). Guarded: any thread may call.
const unsigned char* MapFile(std::FILE* f, int64_t size);
// Gives back a mapping of MapFile; the last user's release unmaps it.
void UnmapFile(const unsigned char* data);

// Maps the whole of the open file f, which must be size bytes long, privately
// (readable and writable, copy-on-write: the file never changes) so that its
// byte at offset at lies at address place. nullptr when place and at differ in
// their position within a page or the range is taken: the caller then reads
// the file. Guarded: any thread may call.
void* MapFileCopyAt(std::FILE* f, int64_t size, int64_t at, uintptr_t place);
// Unmaps the mapping of MapFileCopyAt whose place is place; FALSE when there is
// none (the memory came from elsewhere).
bool UnmapFileCopy(const void* place);

}  // namespace mirt::platform
