// The runtime core: the instance context with its module slots, the module
// list and termination order, the copy stack for value parameters, the error
// record with its contexts, fatal unwinding and warnings, and the export frame.
// The module registers under the name "m2__defs".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <type_traits>

#include "runtime/BoundedText.h"
#include "runtime/ModuleId.h"

namespace mirt {

// One instance of the engine: a table of block addresses, two per module, and
// the type of each block, recorded at registration and checked by the typed
// accessors.
struct InstanceContext {
    void* slots[kContextSlots];
    const void* blockTypes[kContextSlots];
};

// Termination procedure of a module.
using TermProc = void (*)(InstanceContext*);

// Thrown by a fatal error and caught only by the export frame. It does not
// derive from std::exception so that no ordinary handler swallows it.
struct FatalUnwind {
    int32_t code;
};

// A one-word block (the second block of most modules).
struct Word {
    uintptr_t value = 0;
};

namespace m2_defs {

inline constexpr const char* kModuleName = "m2__defs";
inline constexpr int32_t kModuleNameMax = 63;
inline constexpr int32_t kCopyStackSize = 80000;
inline constexpr int32_t kFuncNameMax = 99;
inline constexpr int32_t kMessageMax = 999;
inline constexpr int32_t kMaxWarnings = 10;

inline constexpr int32_t kErrorKindNone = 0;
inline constexpr int32_t kErrorKindFatal = 1;

inline constexpr int32_t kRuntimeFault = -99999;
inline constexpr int32_t kExtraHalt = -1;
inline constexpr int32_t kExtraRegistration = -3;
inline constexpr int32_t kExtraCopyStack = -5;

struct ModuleDescriptor {
    ModuleDescriptor* next;
    char name[kModuleNameMax + 1];
    int32_t varSize;
    void* varBlock;
    int32_t sharedSize;
    void* sharedBlock;
    TermProc termProc;
    // C++ destructors of typed blocks, run before the blocks are freed.
    void (*destroyVar)(void*);
    void (*destroyShared)(void*);
};

struct ErrorRecord {
    char funcName[kFuncNameMax + 1];
    int32_t kind;
    int32_t code;
    char message[kMessageMax + 1];
    int32_t extra;
    bool refusal;  // the error reports a refused nested call; the running call's own work has not failed
};

// The message and warnings the last export left, copied as it returns, for
// the status getters of other threads.
struct ReportCopy {
    std::mutex lock;
    char message[kMessageMax + 1];
    int32_t warningCount;
    int32_t warningCodes[kMaxWarnings];
    char warningTexts[kMaxWarnings][kMessageMax + 1];
};

struct RuntimeRecord {
    ModuleDescriptor* moduleList;
    alignas(8) unsigned char copyStack[kCopyStackSize];
    unsigned char* copyTop;
    unsigned char* copyLimit;
    int32_t argCount;
    char** argVector;
    int32_t contextDepth;
    ErrorRecord error;
    int32_t warningCount;
    int32_t warningCodes[kMaxWarnings];
    char warningTexts[kMaxWarnings][kMessageMax + 1];
    void* jmpBuf;
    bool audioActive;
    // The status the last export returned, for the calls another thread makes.
    std::atomic<int32_t> publishedStatus;
    // The thread whose export frame (or CallClaim) holds this instance; none between calls.
    std::atomic<std::thread::id> callThread;
    ReportCopy report;
};

// --- instance lifecycle ---------------------------------------------------

// Makes a new instance with the runtime registered; nullptr when the heap is exhausted.
InstanceContext* NewInstance();
// Runs every termination procedure (most recently initialised first), then frees all blocks.
void DisposeInstance(InstanceContext* ctx);
// Stores the command-line arguments when argCount > 0.
void SetCommandArgs(InstanceContext* ctx, int32_t argCount, char** argVector);
// The runtime record of the instance.
RuntimeRecord& Runtime(InstanceContext* ctx);

// --- module registry ------------------------------------------------------

// Registers a module; FALSE (and nothing changed) when the name is already registered.
bool RegisterModule(InstanceContext* ctx, std::string_view name, int32_t varSize,
                    int32_t sharedSize, void** varBlock, void** sharedBlock);
// Builds a descriptor with its blocks; fatal -99999 for a name above 63 characters.
ModuleDescriptor* NewModuleDesc(InstanceContext* ctx, std::string_view name, int32_t varSize,
                                int32_t sharedSize);
// Moves the module to the head of the list and sets its termination procedure.
void PrepTermination(InstanceContext* ctx, std::string_view moduleName, TermProc proc);
// The empty termination procedure that most modules install.
inline void EmptyTermination(InstanceContext*) {}
// The descriptor of a registered module, or nullptr.
ModuleDescriptor* FindModule(InstanceContext* ctx, std::string_view name);

// --- process heap ---------------------------------------------------------

// A block of the process heap, or nullptr when it is exhausted.
void* Allocate(std::size_t size, const char* callerName);
// Returns a block to the process heap.
void Deallocate(void* block, std::size_t size, const char* callerName);

// --- copy stack -----------------------------------------------------------

// Copies a character array passed by value; len < 1 measures the text and writes it back.
char* CopyOpenArray(InstanceContext* ctx, const char* src, int32_t& len);
// Copies at most len characters (stopping at a zero) plus a terminating zero.
char* CopyCharArray(InstanceContext* ctx, const char* src, int32_t len);
// Copies exactly nBytes bytes of a value parameter.
void* CopyValueBlock(InstanceContext* ctx, const void* src, int32_t nBytes);
// Releases every copy from mark upwards (a mark at or above the top does nothing).
void ReleaseCopies(InstanceContext* ctx, const void* mark);
// The first free byte of the copy stack.
void* GetCopyStackTop(InstanceContext* ctx);
// Sets the first free byte of the copy stack (used by the export frame).
void SetCopyStackTop(InstanceContext* ctx, void* top);

// --- assignment helpers ---------------------------------------------------

// Copies src into dst up to a zero or dstLen characters; terminates only when shorter.
void AssignString(const char* src, char* dst, int32_t dstLen);
// Copies n bytes (nothing for n < 1).
void AssignBytes(const void* src, void* dst, int32_t n);
// Sets bit (modulo 32) of a 32-bit set.
void Incl(uint32_t& set, int32_t bit);
// Clears bit (modulo 32) of a 32-bit set.
void Excl(uint32_t& set, int32_t bit);

// --- audio-active flag ----------------------------------------------------

// Records whether a playback device is open.
void SetAudioActive(InstanceContext* ctx, bool active);
// TRUE while a playback device is open.
bool IsAudioActive(InstanceContext* ctx);

// --- error record ---------------------------------------------------------

// Opens an error context; the outermost one clears the record and names it.
void BeginErrorContext(InstanceContext* ctx, std::string_view funcName, int32_t& id, bool fresh);
// Closes an error context, repairing and reporting a mismatch.
void EndErrorContext(InstanceContext* ctx, int32_t id);
// Records and prints the first error of the outermost context; the caller goes on.
void RaiseError(InstanceContext* ctx, int32_t code, std::string_view message);
// RaiseError for a nested call refused inside the running one: when it is the record's first
// error, ErrorIsRefusal tells the running call that its own work did not fail.
void RaiseRefusal(InstanceContext* ctx, int32_t code, std::string_view message);
// TRUE when the record's error is a refusal raised by RaiseRefusal.
bool ErrorIsRefusal(InstanceContext* ctx);
// Fatal error with extra code -1.
void Halt(InstanceContext* ctx, int32_t code, std::string_view message);
// Records and prints a fatal error and unwinds to the export frame (code 0 returns).
void RaiseFatal(InstanceContext* ctx, int32_t code, std::string_view message, int32_t extra);
// Records a fatal error and prints it without unwinding (used by the export frame).
void RecordFatal(InstanceContext* ctx, int32_t code, std::string_view message, int32_t extra);
// Adds and prints a warning (at most ten; the tenth is 9999 "too many warnings").
void AddWarning(InstanceContext* ctx, int32_t code, std::string_view message);
// Clears the warning list.
void ClearWarnings(InstanceContext* ctx);
// The code of the record (0 = no error).
int32_t GetErrorCode(InstanceContext* ctx);
// Reads the whole record; the texts point into the record.
void GetErrorInfo(InstanceContext* ctx, int32_t& kind, int32_t& code, const char*& funcName,
                  const char*& message, int32_t& extra);
// Overwrites the record without printing.
void SetErrorInfo(InstanceContext* ctx, int32_t kind, int32_t code, std::string_view funcName,
                  std::string_view message, int32_t extra);
// Number of stored warnings (0 to 10).
int32_t GetWarningCount(InstanceContext* ctx);
// The index-th warning (code 0 and empty text when out of range).
void GetWarning(InstanceContext* ctx, int32_t index, int32_t& code, const char*& funcName,
                const char*& message);
// Prints the record in the "***** ERROR " / "##### FATAL EXCEPTION " form.
void PrintError(InstanceContext* ctx);
// Prints the index-th warning in the "----- WARNING " form.
void PrintWarning(InstanceContext* ctx, int32_t index);
// Installs the unwinding target of the export in progress (nullptr = none).
void SetJmpBuf(InstanceContext* ctx, void* jmpBuf);
// The unwinding target of the export in progress, or nullptr.
void* GetJmpBuf(InstanceContext* ctx);

// --- typed module blocks --------------------------------------------------

namespace detail {
template <class T>
void Destroy(void* p) {
    static_cast<T*>(p)->~T();
}

// A distinct address for every block type.
template <class T>
inline constexpr char kBlockType = 0;

// Halts with -9999: the module's block is missing or of another type.
[[noreturn]] void BadBlock(InstanceContext* ctx, ModuleId id, bool shared);

// The block in slot 2 * id + part when it holds a T; halts otherwise.
template <class T>
T* CheckedBlock(InstanceContext* ctx, ModuleId id, int32_t part) {
    const int32_t slot = 2 * static_cast<int32_t>(id) + part;
    void* p = ctx->slots[slot];
    if (p == nullptr || ctx->blockTypes[slot] != &kBlockType<T>) [[unlikely]] {
        BadBlock(ctx, id, part == 1);
    }
    return static_cast<T*>(p);
}
}  // namespace detail

// Registers the module id under its name from the module table, with the C++
// types V and S as its blocks, constructs them (value-initialised) in place and
// stores them with their types in the module's two slots. FALSE, and nothing
// changed, when the module is already registered.
template <class V, class S = Word>
bool RegisterTyped(InstanceContext* ctx, ModuleId id) {
    void* var = nullptr;
    void* shared = nullptr;
    if (!RegisterModule(ctx, ModuleName(id), static_cast<int32_t>(sizeof(V)), static_cast<int32_t>(sizeof(S)),
                        &var, &shared)) {
        return false;
    }
    ModuleDescriptor* d = Runtime(ctx).moduleList;
    const int32_t slot = 2 * static_cast<int32_t>(id);
    ctx->slots[slot] = new (var) V{};
    ctx->slots[slot + 1] = new (shared) S{};
    ctx->blockTypes[slot] = &detail::kBlockType<V>;
    ctx->blockTypes[slot + 1] = &detail::kBlockType<S>;
    if constexpr (!std::is_trivially_destructible_v<V>) d->destroyVar = &detail::Destroy<V>;
    if constexpr (!std::is_trivially_destructible_v<S>) d->destroyShared = &detail::Destroy<S>;
    return true;
}

// The variable block of a registered module; -9999 when the module is not
// registered or its block is not a V.
template <class V>
V& VarBlock(InstanceContext* ctx, ModuleId id) {
    return *detail::CheckedBlock<V>(ctx, id, 0);
}

// The second (shared) block of a registered module; -9999 when the module is
// not registered or its block is not an S.
template <class S>
S& SharedBlock(InstanceContext* ctx, ModuleId id) {
    return *detail::CheckedBlock<S>(ctx, id, 1);
}

// True when the module's initialiser has registered its blocks in this instance.
inline bool IsRegistered(InstanceContext* ctx, ModuleId id) {
    return ctx->slots[2 * static_cast<int32_t>(id)] != nullptr;
}

// --- export frame ---------------------------------------------------------

// Runs body inside an export frame: saves the copy-stack top and the current
// unwinding target, installs its own, opens the error context funcName, runs
// body, and turns a fatal unwind into the record's code, std::bad_alloc into
// -109 and any other exception into -9999. Restores everything, closes the
// context and returns the status (the record's code on the normal path).
// While another thread's frame or CallClaim holds the instance it returns
// -9999 at once and touches nothing.
int32_t RunExport(InstanceContext* ctx, std::string_view funcName, void (*body)(InstanceContext*, void*),
                  void* closure) noexcept;
// Claims the instance for the calling thread for its lifetime, as an export
// frame does, so that a procedure that must keep other threads' exports out
// (ending an instance) can hold it across several frames. Held also when
// the thread's own call already runs on it. Any thread.
class CallClaim {
public:
    explicit CallClaim(InstanceContext* ctx);
    ~CallClaim();
    CallClaim(const CallClaim&) = delete;
    CallClaim& operator=(const CallClaim&) = delete;
    // FALSE when another thread's call runs on the instance.
    bool held() const { return held_; }
    // The instance has been disposed of: nothing is released.
    void Disposed() { ctx_ = nullptr; }

private:
    InstanceContext* ctx_;
    bool claimed_ = false;
    bool held_ = false;
};

// TRUE on the thread whose export frame runs on the instance (inside its host
// callbacks too): only that thread may record in the instance. Any thread.
bool CallRunsHere(InstanceContext* ctx);

// The report a status getter sees: the live error record and warnings on the
// thread whose call runs (inside its host callbacks), else the copy the last
// export left. Any thread.
// Copies the live message and warnings into the report copy.
void PublishReport(InstanceContext* ctx);
// The message of the report, cut to size-1 bytes and terminated (size > 0).
void ReportMessage(InstanceContext* ctx, char* buf, int32_t size);
// The number of warnings of the report.
int32_t ReportWarningCount(InstanceContext* ctx);
// Warning index (from 0) of the report; code 0 and "" out of range.
void ReportWarning(InstanceContext* ctx, int32_t index, int32_t& code, char* buf, int32_t size);

template <class F>
int32_t RunExport(InstanceContext* ctx, std::string_view funcName, F&& f) noexcept {
    using Fn = std::remove_reference_t<F>;
    return RunExport(
        ctx, funcName, [](InstanceContext* c, void* p) { (*static_cast<Fn*>(p))(c); },
        const_cast<void*>(static_cast<const void*>(&f)));
}

}  // namespace m2_defs
}  // namespace mirt
