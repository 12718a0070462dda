/*
 * Keeps one engine instance running: it builds and frees the instance's blocks, links modules into
 * a list, stacks value copies, records errors and warnings, and wraps exports in a frame.
 * Functions reach the shared state through Runtime(ctx), which reads slot 0, so NewInstance must
 * have filled that slot first. A call enters through RunExport, which claims the instance for its
 * thread, opens an error context and runs the body. A fatal error is recorded and thrown back to
 * that frame, which restores the copy stack and context. The outermost frame then publishes the
 * report that other threads read under a lock.
 */
#include "runtime/m2_defs.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "runtime/platform/Platform.h"

namespace mirt::m2_defs {

namespace {

constexpr int32_t kStatusMemory = -109;
// Besides internal errors, RunExport returns this when another thread holds the instance; in that
// case the error record is left as it was.
constexpr int32_t kStatusInternal = -9999;

// The flush matters where RaiseFatal prints and then aborts, since text still buffered at that
// point could be lost.
void Print(const std::string& s) {
    platform::ConsoleWrite(s.data(), s.size());
    platform::ConsoleFlush();
}

// Leaves funcName alone; BeginErrorContext writes it afterwards. Code 0 is what marks the record
// as free for the next RaiseError.
void ClearRecord(RuntimeRecord& rt) {
    rt.error.kind = kErrorKindNone;
    rt.error.code = 0;
    BoundedText(rt.error.message).AssignTerminated("OK");
    rt.error.extra = 0;
    rt.error.refusal = false;
}

// Reserves n bytes on the copy stack and returns where the copy goes.
unsigned char* Reserve(InstanceContext* ctx, int64_t n) {
    RuntimeRecord& rt = Runtime(ctx);
    // Worked in 64 bits, so a length near the int32_t maximum cannot overflow before the limit
    // test.
    int64_t old = rt.copyTop - rt.copyStack;
    int64_t top = old + (n > 0 ? n : 0);
    // Rounds the new top up to a multiple of 8 so the next copy starts aligned: with old 16 and n
    // 5, 21 becomes 24. The largest top that passes the test below is therefore 79992.
    top = (top + 7) / 8 * 8;
    if (top > kCopyStackSize - 1) {
        // Does not return, because the code is not 0; copyTop still has its old value when the
        // unwind starts.
        RaiseFatal(ctx, kRuntimeFault, "array copy stack overflow", kExtraCopyStack);
    }
    rt.copyTop = rt.copyStack + top;
    return rt.copyStack + old;
}

}  // namespace

// The cast is unchecked, unlike the typed accessors. Those report a bad block through Halt, which
// itself needs this record.
RuntimeRecord& Runtime(InstanceContext* ctx) { return *static_cast<RuntimeRecord*>(ctx->slots[0]); }

InstanceContext* NewInstance() {
    void* ctxMem = Allocate(sizeof(InstanceContext), kModuleName);
    void* descMem = Allocate(sizeof(ModuleDescriptor), kModuleName);
    void* rtMem = Allocate(sizeof(RuntimeRecord), kModuleName);
    void* sharedMem = Allocate(sizeof(Word), kModuleName);
    // All four blocks are obtained before anything is constructed, so a failure needs no
    // destructors, just frees; a null pointer is harmless there.
    if (ctxMem == nullptr || descMem == nullptr || rtMem == nullptr || sharedMem == nullptr) {
        Deallocate(ctxMem, 0, kModuleName);
        Deallocate(descMem, 0, kModuleName);
        Deallocate(rtMem, 0, kModuleName);
        Deallocate(sharedMem, 0, kModuleName);
        return nullptr;
    }
    auto* ctx = new (ctxMem) InstanceContext{};
    // Without braces the plain fields stay indeterminate, which avoids zeroing the large copy
    // stack. A field added to RuntimeRecord must therefore be set explicitly below.
    auto* rt = new (rtMem) RuntimeRecord;
    auto* desc = new (descMem) ModuleDescriptor{};
    BoundedText(desc->name).AssignTerminated(kModuleName);
    desc->varSize = static_cast<int32_t>(sizeof(RuntimeRecord));
    desc->varBlock = rt;
    desc->sharedSize = static_cast<int32_t>(sizeof(Word));
    desc->sharedBlock = new (sharedMem) Word{};
    // Must precede ClearWarnings and PublishReport, which find the record through this slot.
    ctx->slots[0] = rt;
    ctx->slots[1] = desc->sharedBlock;
    ctx->blockTypes[0] = &detail::kBlockType<RuntimeRecord>;
    ctx->blockTypes[1] = &detail::kBlockType<Word>;

    rt->moduleList = desc;
    rt->copyTop = rt->copyStack;
    rt->copyLimit = rt->copyStack + (kCopyStackSize - 1);
    // SetCommandArgs ignores counts below 1, so -1 remains distinguishable as "no arguments
    // stored".
    rt->argCount = -1;
    rt->argVector = nullptr;
    rt->contextDepth = 0;
    rt->error.funcName[0] = '\0';
    ClearRecord(*rt);
    ClearWarnings(ctx);
    rt->jmpBuf = nullptr;
    rt->audioActive = false;
    rt->publishedStatus.store(0, std::memory_order_relaxed);
    rt->callThread.store(std::thread::id{}, std::memory_order_relaxed);
    PublishReport(ctx);
    return ctx;
}

// Works in two passes: the termination procedures run while every module's blocks still exist, and
// freeing starts after the last of them has returned.
void DisposeInstance(InstanceContext* ctx) {
    if (ctx == nullptr) return;
    for (ModuleDescriptor* d = Runtime(ctx).moduleList; d != nullptr; d = d->next) {
        if (d->termProc != nullptr) d->termProc(ctx);
    }
    ModuleDescriptor* d = Runtime(ctx).moduleList;
    while (d != nullptr) {
        // Read before d is freed. The loop no longer uses Runtime(ctx), because the runtime's own
        // record is one of the blocks being released.
        ModuleDescriptor* next = d->next;
        if (d->varBlock != nullptr) {
            if (d->destroyVar != nullptr) d->destroyVar(d->varBlock);
            Deallocate(d->varBlock, static_cast<std::size_t>(d->varSize), kModuleName);
        }
        if (d->sharedBlock != nullptr) {
            if (d->destroyShared != nullptr) d->destroyShared(d->sharedBlock);
            Deallocate(d->sharedBlock, static_cast<std::size_t>(d->sharedSize), kModuleName);
        }
        Deallocate(d, sizeof(ModuleDescriptor), kModuleName);
        d = next;
    }
    Deallocate(ctx, sizeof(InstanceContext), kModuleName);
}

// Keeps the caller's pointer without copying the strings, so the array must outlive its use
// through the record.
void SetCommandArgs(InstanceContext* ctx, int32_t argCount, char** argVector) {
    if (argCount > 0) {
        Runtime(ctx).argCount = argCount;
        Runtime(ctx).argVector = argVector;
    }
}

void detail::BadBlock(InstanceContext* ctx, ModuleId id, bool shared) {
    const std::string name(ModuleName(id));
    // An empty slot means the module has not registered; a filled one means the type tag differed.
    // For id 3 the variable block is slot 6 and the second block slot 7.
    if (ctx->slots[2 * static_cast<int32_t>(id) + (shared ? 1 : 0)] == nullptr) {
        Halt(ctx, kStatusInternal, "module " + name + " used before its initialisation");
    }
    Halt(ctx, kStatusInternal, "module " + name + ": " + (shared ? "second" : "variable") + " block of another type");
    std::abort();  // Halt does not return
}

ModuleDescriptor* FindModule(InstanceContext* ctx, std::string_view name) {
    for (ModuleDescriptor* d = Runtime(ctx).moduleList; d != nullptr; d = d->next) {
        if (name == d->name) return d;
    }
    return nullptr;
}

bool RegisterModule(InstanceContext* ctx, std::string_view name, int32_t varSize, int32_t sharedSize,
                    void** varBlock, void** sharedBlock) {
    // Tested before any allocation, so a duplicate leaves the list and the caller's output
    // pointers untouched.
    if (FindModule(ctx, name) != nullptr) return false;
    ModuleDescriptor* d = NewModuleDesc(ctx, name, varSize, sharedSize);
    // The new descriptor becomes the list head, and RegisterTyped relies on that to find it again.
    // The blocks are still raw memory here; RegisterTyped constructs them and fills the slots.
    d->next = Runtime(ctx).moduleList;
    Runtime(ctx).moduleList = d;
    if (varBlock != nullptr) *varBlock = d->varBlock;
    if (sharedBlock != nullptr) *sharedBlock = d->sharedBlock;
    return true;
}

ModuleDescriptor* NewModuleDesc(InstanceContext* ctx, std::string_view name, int32_t varSize,
                                int32_t sharedSize) {
    // 63 characters plus the terminating zero exactly fill the name field.
    if (name.size() > static_cast<std::size_t>(kModuleNameMax)) {
        RaiseFatal(ctx, kRuntimeFault, "program init error: module name too long", kExtraRegistration);
    }
    void* mem = Allocate(sizeof(ModuleDescriptor), kModuleName);
    void* var = varSize >= 1 ? Allocate(static_cast<std::size_t>(varSize), kModuleName) : nullptr;
    void* shared = sharedSize >= 1 ? Allocate(static_cast<std::size_t>(sharedSize), kModuleName) : nullptr;
    // A size below 1 legitimately gives a null block, so null counts as exhaustion only where a
    // block was requested.
    if (mem == nullptr || (varSize >= 1 && var == nullptr) || (sharedSize >= 1 && shared == nullptr)) {
        Deallocate(mem, 0, kModuleName);
        Deallocate(var, 0, kModuleName);
        Deallocate(shared, 0, kModuleName);
        // The blocks are freed first because this call unwinds and nothing else holds their
        // addresses.
        RaiseFatal(ctx, kRuntimeFault, "insufficient space for globals", kExtraRegistration);
    }
    auto* d = new (mem) ModuleDescriptor{};
    BoundedText(d->name).AssignTerminated(name);
    d->varSize = varSize;
    d->varBlock = var;
    d->sharedSize = sharedSize;
    d->sharedBlock = shared;
    d->termProc = nullptr;
    return d;
}

// Moving the module to the front makes termination run in reverse order of these calls: with the
// list C, B, A, a call for A gives A, C, B. An unknown name is printed but not entered in the
// error record.
void PrepTermination(InstanceContext* ctx, std::string_view moduleName, TermProc proc) {
    RuntimeRecord& rt = Runtime(ctx);
    ModuleDescriptor* prev = nullptr;
    ModuleDescriptor* d = rt.moduleList;
    while (d != nullptr && moduleName != d->name) {
        prev = d;
        d = d->next;
    }
    if (d == nullptr) {
        Print("***** m2__PrepTermination: module " + std::string(moduleName) + " not found in list\n");
        return;
    }
    // A null prev means the module already heads the list, so no relinking is needed.
    if (prev != nullptr) {
        prev->next = d->next;
        d->next = rt.moduleList;
        rt.moduleList = d;
    }
    d->termProc = proc;
}

// A request for 0 bytes takes 1, because malloc(0) may return null and callers read null as
// exhaustion.
void* Allocate(std::size_t size, const char* /*callerName*/) { return std::malloc(size > 0 ? size : 1); }

// The size is ignored, which is why failure paths can pass 0.
void Deallocate(void* block, std::size_t /*size*/, const char* /*callerName*/) { std::free(block); }

// With len 0 and "abc", len becomes 3 and 4 bytes are requested, taking 8 on the stack. A null src
// gives len 0 and an empty text.
char* CopyOpenArray(InstanceContext* ctx, const char* src, int32_t& len) {
    if (len < 1) len = src != nullptr ? static_cast<int32_t>(std::strlen(src)) : 0;
    return CopyCharArray(ctx, src, len);
}

char* CopyCharArray(InstanceContext* ctx, const char* src, int32_t len) {
    int32_t n = len > 0 ? len : 0;
    // Reserves room for the full len plus a zero, even when the text turns out shorter.
    auto* dst = reinterpret_cast<char*>(Reserve(ctx, static_cast<int64_t>(n) + 1));
    int32_t i = 0;
    if (src != nullptr) {
        // The index is tested before the character, so src needs no terminating zero within its
        // len characters.
        while (i < n && src[i] != '\0') {
            dst[i] = src[i];
            ++i;
        }
    }
    dst[i] = '\0';
    return dst;
}

// For nBytes below 1 nothing is reserved, and the result is the current top, the same address the
// next copy will get.
void* CopyValueBlock(InstanceContext* ctx, const void* src, int32_t nBytes) {
    unsigned char* dst = Reserve(ctx, nBytes);
    if (nBytes > 0) std::memcpy(dst, src, static_cast<std::size_t>(nBytes));
    return dst;
}

void ReleaseCopies(InstanceContext* ctx, const void* mark) {
    RuntimeRecord& rt = Runtime(ctx);
    auto* m = static_cast<const unsigned char*>(mark);
    // Copies made after the mark go with it, so releases must run in reverse order of copying.
    // Rebuilding the pointer from copyStack avoids casting away const.
    if (m >= rt.copyStack && m < rt.copyTop) rt.copyTop = rt.copyStack + (m - rt.copyStack);
}

void* GetCopyStackTop(InstanceContext* ctx) { return Runtime(ctx).copyTop; }

void SetCopyStackTop(InstanceContext* ctx, void* top) {
    RuntimeRecord& rt = Runtime(ctx);
    auto* t = static_cast<unsigned char*>(top);
    // A pointer outside the stack is ignored, leaving the top as it was.
    if (t >= rt.copyStack && t <= rt.copyLimit) rt.copyTop = t;
}

// With dstLen 3, "ab" is stored with its zero but "abc" fills dst without one, so readers must
// respect the length.
void AssignString(const char* src, char* dst, int32_t dstLen) {
    if (dstLen < 1) return;
    int32_t i = 0;
    while (i < dstLen && src[i] != '\0') {
        dst[i] = src[i];
        ++i;
    }
    if (i < dstLen) dst[i] = '\0';
}

void AssignBytes(const void* src, void* dst, int32_t n) {
    // memmove allows the two ranges to overlap.
    if (n >= 1) std::memmove(dst, src, static_cast<std::size_t>(n));
}

// The unsigned conversion keeps the shift within 0 to 31 for negative values too: bit 33 sets bit
// 1, and bit -1 sets bit 31.
void Incl(uint32_t& set, int32_t bit) { set |= 1u << (static_cast<uint32_t>(bit) % 32u); }

void Excl(uint32_t& set, int32_t bit) { set &= ~(1u << (static_cast<uint32_t>(bit) % 32u)); }

void SetAudioActive(InstanceContext* ctx, bool active) { Runtime(ctx).audioActive = active; }

bool IsAudioActive(InstanceContext* ctx) { return Runtime(ctx).audioActive; }

// --- error record ---------------------------------------------------------

void BeginErrorContext(InstanceContext* ctx, std::string_view funcName, int32_t& id, bool fresh) {
    RuntimeRecord& rt = Runtime(ctx);
    // A nested context keeps the outer name, error and warnings unless fresh is set; the depth
    // rises either way.
    if (rt.contextDepth == 0 || fresh) {
        ClearRecord(rt);
        ClearWarnings(ctx);
        BoundedText(rt.error.funcName).AssignTerminated(funcName);
    }
    ++rt.contextDepth;
    id = rt.contextDepth;
}

void EndErrorContext(InstanceContext* ctx, int32_t id) {
    RuntimeRecord& rt = Runtime(ctx);
    // A fatal unwind skips the closing of inner contexts, so a mismatch is expected then and not
    // printed. With depth 4 and id 2, the depth drops to 2 and then to 1.
    if (id != rt.contextDepth) {
        if (rt.error.kind != kErrorKindFatal) Print("***** ERROR: non-matching Begin/EndErrorContext\n");
        if (rt.contextDepth > id) rt.contextDepth = id;
    }
    if (rt.contextDepth > 0) --rt.contextDepth;
}

void RaiseError(InstanceContext* ctx, int32_t code, std::string_view message) {
    RuntimeRecord& rt = Runtime(ctx);
    // The first error wins; later ones are neither stored nor printed until the record is cleared.
    if (code == 0 || rt.error.code != 0) return;
    rt.error.code = code;
    BoundedText(rt.error.message).AssignTerminated(message);
    rt.error.extra = 0;
    PrintError(ctx);
}

void RaiseRefusal(InstanceContext* ctx, int32_t code, std::string_view message) {
    RuntimeRecord& rt = Runtime(ctx);
    // Sampled before RaiseError, since afterwards a nonzero code no longer tells whether this
    // refusal or an earlier error set it.
    const bool first = rt.error.code == 0;
    RaiseError(ctx, code, message);
    if (first && rt.error.code != 0) rt.error.refusal = true;
}

bool ErrorIsRefusal(InstanceContext* ctx) { return Runtime(ctx).error.refusal; }

void Halt(InstanceContext* ctx, int32_t code, std::string_view message) {
    RaiseFatal(ctx, code, message, kExtraHalt);
}

// Unlike RaiseError, this replaces an error already recorded, and it drops the refusal mark.
void RecordFatal(InstanceContext* ctx, int32_t code, std::string_view message, int32_t extra) {
    RuntimeRecord& rt = Runtime(ctx);
    rt.error.kind = kErrorKindFatal;
    rt.error.code = code;
    BoundedText(rt.error.message).AssignTerminated(message);
    rt.error.extra = extra;
    rt.error.refusal = false;
    PrintError(ctx);
}

void RaiseFatal(InstanceContext* ctx, int32_t code, std::string_view message, int32_t extra) {
    if (code == 0) return;
    RecordFatal(ctx, code, message, extra);
    // The pointer serves just as a sign that an export frame is active to catch the throw; nothing
    // jumps through it.
    if (Runtime(ctx).jmpBuf != nullptr) throw FatalUnwind{code};
    Print("##### longjmp with illegal environment\n");
    std::abort();
}

void AddWarning(InstanceContext* ctx, int32_t code, std::string_view message) {
    RuntimeRecord& rt = Runtime(ctx);
    if (code == 0 || rt.warningCount >= kMaxWarnings) return;
    int32_t i = rt.warningCount;
    // The last slot is kept for the overflow notice: the tenth warning is stored as 9999 whatever
    // its code, and an eleventh is dropped.
    if (i == kMaxWarnings - 1) {
        rt.warningCodes[i] = 9999;
        BoundedText(rt.warningTexts[i]).AssignTerminated("too many warnings");
    } else {
        rt.warningCodes[i] = code;
        BoundedText(rt.warningTexts[i]).AssignTerminated(message);
    }
    // Must come before PrintWarning, which rejects an index not below the count.
    rt.warningCount = i + 1;
    PrintWarning(ctx, i);
}

void ClearWarnings(InstanceContext* ctx) {
    RuntimeRecord& rt = Runtime(ctx);
    for (int32_t i = 0; i < kMaxWarnings; ++i) {
        rt.warningCodes[i] = 0;
        rt.warningTexts[i][0] = '\0';
    }
    rt.warningCount = 0;
}

int32_t GetErrorCode(InstanceContext* ctx) { return Runtime(ctx).error.code; }

void GetErrorInfo(InstanceContext* ctx, int32_t& kind, int32_t& code, const char*& funcName,
                  const char*& message, int32_t& extra) {
    const ErrorRecord& e = Runtime(ctx).error;
    kind = e.kind;
    code = e.code;
    funcName = e.funcName;
    message = e.message;
    extra = e.extra;
}

// Setting a fatal kind here does not unwind, and the warnings and context depth stay as they are.
void SetErrorInfo(InstanceContext* ctx, int32_t kind, int32_t code, std::string_view funcName,
                  std::string_view message, int32_t extra) {
    ErrorRecord& e = Runtime(ctx).error;
    e.kind = kind;
    e.code = code;
    BoundedText(e.funcName).AssignTerminated(funcName);
    BoundedText(e.message).AssignTerminated(message);
    e.extra = extra;
    e.refusal = false;
}

int32_t GetWarningCount(InstanceContext* ctx) { return Runtime(ctx).warningCount; }

void GetWarning(InstanceContext* ctx, int32_t index, int32_t& code, const char*& funcName,
                const char*& message) {
    const RuntimeRecord& rt = Runtime(ctx);
    // Warnings store no function name of their own, so they report the one in the error record,
    // even when the index is out of range.
    funcName = rt.error.funcName;
    if (index >= 0 && index < rt.warningCount) {
        code = rt.warningCodes[index];
        message = rt.warningTexts[index];
    } else {
        code = 0;
        message = "";
    }
}

namespace {
void PrintLine(const char* prefix, int32_t code, const char* funcName, const char* text) {
    // The line is assembled first so that it goes out in one console write, such as "***** ERROR
    // 12 in function F: text".
    std::string s = prefix;
    s += std::to_string(code);
    if (funcName[0] != '\0') {
        s += " in function ";
        s += funcName;
    }
    s += ": ";
    s += text;
    s += '\n';
    Print(s);
}
}  // namespace

void PrintError(InstanceContext* ctx) {
    const ErrorRecord& e = Runtime(ctx).error;
    if (e.code == 0 || e.message[0] == '\0') return;
    PrintLine(e.kind == kErrorKindFatal ? "##### FATAL EXCEPTION " : "***** ERROR ", e.code, e.funcName,
              e.message);
}

void PrintWarning(InstanceContext* ctx, int32_t index) {
    const RuntimeRecord& rt = Runtime(ctx);
    if (index < 0 || index >= rt.warningCount) return;
    if (rt.warningCodes[index] == 0 || rt.warningTexts[index][0] == '\0') return;
    PrintLine("----- WARNING ", rt.warningCodes[index], rt.error.funcName, rt.warningTexts[index]);
}

void SetJmpBuf(InstanceContext* ctx, void* jmpBuf) { Runtime(ctx).jmpBuf = jmpBuf; }

void* GetJmpBuf(InstanceContext* ctx) { return Runtime(ctx).jmpBuf; }

// --- export frame ---------------------------------------------------------

int32_t RunExport(InstanceContext* ctx, std::string_view funcName, void (*body)(InstanceContext*, void*),
                  void* closure) noexcept {
    // The outermost frame on this thread claims the instance; frames nested in
    // it (calls from host callbacks) find the claim their own. While another
    // thread's call holds it, the export is refused and nothing is touched.
    std::atomic<std::thread::id>& callThread = Runtime(ctx).callThread;
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id holder = callThread.load(std::memory_order_acquire);
    // Only this thread stores its own id, so a match cannot change underneath it.
    const bool outermost = holder != self;
    if (outermost) {
        // The exchange must succeed only from the unclaimed state; expecting the id just loaded
        // could take over another thread's running call.
        holder = std::thread::id{};
        if (!callThread.compare_exchange_strong(holder, self, std::memory_order_acq_rel)) return kStatusInternal;
    }
    void* savedTop = GetCopyStackTop(ctx);
    void* savedFrame = GetJmpBuf(ctx);
    int frameMarker = 0;
    SetJmpBuf(ctx, &frameMarker);
    int32_t id = 0;
    int32_t status = 0;
    try {
        BeginErrorContext(ctx, funcName, id, false);
        body(ctx, closure);
        // A nested frame does not clear the record, so its status can be an error raised earlier
        // in the outer call.
        status = GetErrorCode(ctx);
    } catch (const FatalUnwind&) {
        // RaiseFatal has already filled the record; the other handlers must record their error
        // themselves.
        status = GetErrorCode(ctx);
    } catch (const std::bad_alloc&) {
        RecordFatal(ctx, kStatusMemory, "memory exhausted", kExtraHalt);
        status = kStatusMemory;
    } catch (...) {
        RecordFatal(ctx, kStatusInternal, "internal error", kExtraHalt);
        status = kStatusInternal;
    }
    SetJmpBuf(ctx, savedFrame);
    // Drops whatever copies the body left, including those abandoned by an unwind.
    SetCopyStackTop(ctx, savedTop);
    EndErrorContext(ctx, id);
    if (outermost) {
        // Publishing comes before the release: once the claim is cleared, another thread may start
        // a call and rewrite the live record.
        PublishReport(ctx);
        callThread.store(std::thread::id{}, std::memory_order_release);
    }
    return status;
}

CallClaim::CallClaim(InstanceContext* ctx) : ctx_(ctx) {
    std::atomic<std::thread::id>& callThread = Runtime(ctx).callThread;
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id holder{};
    // On failure the exchange writes the current owner into holder, which the next line compares.
    // A claim nested in this thread's own call is thus held but not claimed.
    claimed_ = callThread.compare_exchange_strong(holder, self, std::memory_order_acq_rel);
    held_ = claimed_ || holder == self;
}

CallClaim::~CallClaim() {
    // A nested claim leaves the release to its outer owner, and after Disposed there is no record
    // left to touch.
    if (!claimed_ || ctx_ == nullptr) return;
    PublishReport(ctx_);
    Runtime(ctx_).callThread.store(std::thread::id{}, std::memory_order_release);
}

bool CallRunsHere(InstanceContext* ctx) {
    // False between calls, because the empty id matches no running thread.
    return Runtime(ctx).callThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void PublishReport(InstanceContext* ctx) {
    RuntimeRecord& rt = Runtime(ctx);
    ReportCopy& copy = rt.report;
    // The lock protects just the copy. The live record is read without it, so the caller must hold
    // the instance, or be creating it as NewInstance is.
    const std::lock_guard<std::mutex> guard(copy.lock);
    BoundedText(copy.message).AssignTerminated(rt.error.message);
    copy.warningCount = rt.warningCount;
    // Entries beyond the count keep old text, which ReportWarning hides by checking the index
    // against the count.
    for (int32_t i = 0; i < rt.warningCount; ++i) {
        copy.warningCodes[i] = rt.warningCodes[i];
        BoundedText(copy.warningTexts[i]).AssignTerminated(rt.warningTexts[i]);
    }
}

void ReportMessage(InstanceContext* ctx, char* buf, int32_t size) {
    RuntimeRecord& rt = Runtime(ctx);
    // The thread running the call is the one writing the live record, so it can read it without
    // the lock.
    if (CallRunsHere(ctx)) {
        BoundedText(buf, size).AssignTerminated(rt.error.message);
        return;
    }
    const std::lock_guard<std::mutex> guard(rt.report.lock);
    BoundedText(buf, size).AssignTerminated(rt.report.message);
}

int32_t ReportWarningCount(InstanceContext* ctx) {
    RuntimeRecord& rt = Runtime(ctx);
    if (CallRunsHere(ctx)) return rt.warningCount;
    const std::lock_guard<std::mutex> guard(rt.report.lock);
    return rt.report.warningCount;
}

void ReportWarning(InstanceContext* ctx, int32_t index, int32_t& code, char* buf, int32_t size) {
    RuntimeRecord& rt = Runtime(ctx);
    const bool live = CallRunsHere(ctx);
    // The lock is held until the text is copied, so code and text belong to the same report. The
    // count may have changed since ReportWarningCount, hence the index test under the same lock.
    std::unique_lock<std::mutex> guard(rt.report.lock, std::defer_lock);
    if (!live) guard.lock();
    const int32_t count = live ? rt.warningCount : rt.report.warningCount;
    if (index < 0 || index >= count) {
        code = 0;
        BoundedText(buf, size).AssignTerminated("");
        return;
    }
    code = live ? rt.warningCodes[index] : rt.report.warningCodes[index];
    BoundedText(buf, size).AssignTerminated(live ? rt.warningTexts[index] : rt.report.warningTexts[index]);
}

}  // namespace mirt::m2_defs
