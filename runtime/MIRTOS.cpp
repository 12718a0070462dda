/*
 * Puts one set of calls for errors, console, files, text and numbers in front of several runtime
 * modules; most functions only pass their arguments on. What it adds itself is formatting
 * messages, choosing cache sizes, building path lists and turning a failed file operation into a
 * report. Its state is one block per instance, which Init must register before other calls read
 * it. Errors, warnings and console messages are formatted into the one buffer in that block and
 * handed on from there as a view.
 */
#include "runtime/MIRTOS.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/MIRTErr.h"
#include "runtime/ModCommArgs.h"
#include "runtime/ModConv.h"
#include "runtime/ModErr.h"
#include "runtime/ModInOut.h"
#include "runtime/ModPAL.h"
#include "runtime/ModStorage.h"

namespace mirt::MIRTOS {

namespace {

// The state of one instance. It holds plain bytes and a flag, owning no file and no heap memory,
// so there is nothing to release at termination.
struct Vars {
    // Shared by RaiseError, Halt, Warning and WriteMsg: the text of one lasts only until the next
    // of them formats, so whoever keeps a message longer must copy it.
    char message[kMessageBufferSize];
    char fileKey[kFileKeyLen];  // handed as access string on every read open; never shown
    // Tested by TraceMsg on each call; off after Init until SetTraceSwitch turns it on.
    bool traceSwitch;
};

// The scrambling key of every open: none.
constexpr std::string_view kNoKey = {};

// Looks the block up through the context on each call instead of keeping a global pointer, so
// instances do not share a message buffer, key or trace switch.
Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTOS); }

// The length goes along because a key that fills the field leaves no room for a terminator.
std::string_view FileKey(InstanceContext* ctx) { return View(V(ctx).fileKey, kFileKeyLen); }

// Cache blocks and block size of a read-cache mode.
void CacheOfMode(int32_t mode, int32_t& blocks, int32_t& blockSize) {
    // A mode that is neither of the two below keeps 0 and 0, the same values OpenUncachedInPath
    // passes, so an unknown mode opens without cache instead of failing.
    blocks = 0;
    blockSize = 0;
    if (mode == kCacheOneBlock) {
        blocks = 1;
        blockSize = 20480;
    } else if (mode == kCacheFiveBlocks) {
        // Five blocks of 2048 bytes make 10240 in all, half of the single 20480-byte block above:
        // less data, but from up to five separate places in the file.
        blocks = 5;
        blockSize = 2048;
    }
}

// Opens name for reading without cache, unchanged or along pathList.
File OpenUncachedInPath(InstanceContext* ctx, std::string_view pathList, std::string_view name,
                        NameOrigin origin) {
    // Starts as null because both callers take a null handle to mean that the file could not be
    // opened.
    File f = nullptr;
    ModFiles::OpenFile(ctx, f, pathList, name, kNoKey, FileKey(ctx), 0, 0, origin);
    return f;
}

// Formats into the message buffer and returns its text.
std::string_view FormatMessage(InstanceContext* ctx, std::string_view fmt, std::string_view s1,
                               std::string_view s2, std::string_view s3, int32_t i1, int32_t i2, int32_t i3) {
    // The returned view points into the instance's block, not to a copy. A second call replaces
    // the text under the first view, so two results must not be held side by side.
    Vars& v = V(ctx);
    ModStrings::Format(ctx, fmt, s1, s2, s3, i1, i2, i3, v.message, kMessageBufferSize);
    return View(v.message, kMessageBufferSize);
}

}  // namespace

// Registration has to come first, since V finds the block only through it. When it returns false,
// none of the modules below is initialised from here and the block is left as it is.
void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTOS)) return;
    ModInOut::Init(ctx);
    ModStrings::Init(ctx);
    ModStorage::Init(ctx);
    ModFiles::Init(ctx);
    ModErr::Init(ctx);
    ModConv::Init(ctx);
    ModPAL::Init(ctx);
    ModCommArgs::Init(ctx);
    ModUnicode::Init(ctx);
    MIRTErr::Init(ctx);
    Vars& v = V(ctx);
    v.message[0] = '\0';
    v.traceSwitch = false;
    const std::string_view key = ModFiles::FileKey();
    // Zeroing first gives a key shorter than the field a defined tail. A longer key is cut at the
    // field size by the minimum below, and then no terminator follows it.
    std::memset(v.fileKey, 0, sizeof v.fileKey);
    std::memcpy(v.fileKey, key.data(), std::min(key.size(), sizeof v.fileKey));
    m2_defs::PrepTermination(ctx, "MIRTOS", &m2_defs::EmptyTermination);
}

void BeginErrorContext(InstanceContext* ctx, std::string_view procName, int32_t& id) {
    ModErr::BeginErrorContext(ctx, procName, id);
}

void EndErrorContext(InstanceContext* ctx, int32_t id) { ModErr::EndErrorContext(ctx, id); }

// The text is complete before ModErr is called, as arguments are evaluated first. Callers must not
// count on control staying away: SetFilePos still has work to do after its call.
void RaiseError(InstanceContext* ctx, int32_t code, std::string_view fmt, std::string_view s1,
                std::string_view s2, std::string_view s3, int32_t i1, int32_t i2, int32_t i3) {
    ModErr::RaiseError(ctx, code, FormatMessage(ctx, fmt, s1, s2, s3, i1, i2, i3));
}

void Halt(InstanceContext* ctx, int32_t code, std::string_view fmt, std::string_view s1, std::string_view s2,
          std::string_view s3, int32_t i1, int32_t i2, int32_t i3) {
    ModErr::Halt(ctx, code, FormatMessage(ctx, fmt, s1, s2, s3, i1, i2, i3));
}

void Warning(InstanceContext* ctx, int32_t code, std::string_view fmt, std::string_view s1,
             std::string_view s2, std::string_view s3, int32_t i1, int32_t i2, int32_t i3) {
    ModErr::AddWarning(ctx, code, FormatMessage(ctx, fmt, s1, s2, s3, i1, i2, i3));
}

// Code 0 stands for no error, and IsError is the exact opposite of this test, so the two must
// change together.
bool NoError(InstanceContext* ctx) { return ModErr::GetErrorCode(ctx) == 0; }

bool IsError(InstanceContext* ctx) { return ModErr::GetErrorCode(ctx) != 0; }

int32_t GetErrorCode(InstanceContext* ctx) { return ModErr::GetErrorCode(ctx); }

int32_t GetWarningCount(InstanceContext* ctx) { return ModErr::GetWarningCount(ctx); }

void SetErrorInfo(InstanceContext* ctx, bool fatal, int32_t code, std::string_view funcName,
                  std::string_view message, int32_t extra) {
    ModErr::SetErrorInfo(ctx, fatal, code, funcName, message, extra);
}

void GetErrorInfo(InstanceContext* ctx, bool& fatal, int32_t& code, char* funcName, int32_t funcNameLen,
                  char* message, int32_t messageLen, int32_t& extra) {
    ModErr::GetErrorInfo(ctx, fatal, code, funcName, funcNameLen, message, messageLen, extra);
}

// Asks for the message alone: the function name is declined with a null buffer of capacity 0, and
// the three locals only give the call somewhere to put values that are then dropped.
void GetErrorMessage(InstanceContext* ctx, char* msg, int32_t msgLen) {
    bool fatal = false;
    int32_t code = 0;
    int32_t extra = 0;
    ModErr::GetErrorInfo(ctx, fatal, code, nullptr, 0, msg, msgLen, extra);
}

// Declines the name in the same way as GetErrorMessage, but passes the warning's code on to the
// caller.
void GetWarning(InstanceContext* ctx, int32_t index, int32_t& code, char* msg, int32_t msgLen) {
    ModErr::GetWarning(ctx, index, code, nullptr, 0, msg, msgLen);
}

// Writes straight into the caller's buffer, so unlike WriteMsg or RaiseError it leaves the shared
// message buffer alone, and its result outlives later messages.
void Format(InstanceContext* ctx, std::string_view fmt, std::string_view s1, std::string_view s2,
            std::string_view s3, int32_t i1, int32_t i2, int32_t i3, char* out, int32_t outCap) {
    ModStrings::Format(ctx, fmt, s1, s2, s3, i1, i2, i3, out, outCap);
}

// Adds no line end, so fmt must carry one if the line is to finish here. PollWait runs after each
// message, whereas WriteStr and Write do not poll.
void WriteMsg(InstanceContext* ctx, std::string_view fmt, std::string_view s1, std::string_view s2,
              std::string_view s3, int32_t i1, int32_t i2, int32_t i3) {
    ModInOut::WriteString(ctx, FormatMessage(ctx, fmt, s1, s2, s3, i1, i2, i3));
    PollWait(ctx);
}

void TraceMsg(InstanceContext* ctx, std::string_view fmt, std::string_view s1, std::string_view s2,
              std::string_view s3, int32_t i1, int32_t i2, int32_t i3) {
    // The switch is tested before formatting, so a silent trace costs no formatting, does not
    // disturb the message buffer and does not poll. The caller's arguments are evaluated all the
    // same.
    if (V(ctx).traceSwitch) WriteMsg(ctx, fmt, s1, s2, s3, i1, i2, i3);
}

void SetTraceSwitch(InstanceContext* ctx, bool on) { V(ctx).traceSwitch = on; }

void WriteStr(InstanceContext* ctx, std::string_view s) { ModInOut::WriteString(ctx, s); }

// The line functions below end through this one, so each of them polls once per line, after the
// whole line is out.
void WriteLn(InstanceContext* ctx) {
    ModInOut::WriteLn(ctx);
    PollWait(ctx);
}

void WriteStrLn(InstanceContext* ctx, std::string_view s) {
    ModInOut::WriteString(ctx, s);
    WriteLn(ctx);
}

void Write3StrLn(InstanceContext* ctx, std::string_view s1, std::string_view s2, std::string_view s3) {
    ModInOut::WriteString(ctx, s1);
    ModInOut::WriteString(ctx, s2);
    ModInOut::WriteString(ctx, s3);
    WriteLn(ctx);
}

// The number is written in plain decimal without padding: "n=", -5 and ";" give the line "n=-5;".
// WriteInt is the one that takes a width.
void WriteStrIntStrLn(InstanceContext* ctx, std::string_view s1, int32_t i, std::string_view s2) {
    ModInOut::WriteString(ctx, s1);
    ModInOut::WriteString(ctx, std::to_string(i));
    ModInOut::WriteString(ctx, s2);
    WriteLn(ctx);
}

// Sends the characters one at a time to the console, with no buffer that could limit the length. A
// NUL ends the text even inside the view, so a whole fixed-size buffer may be passed: of "ab",
// NUL, "cd" only "ab" appears.
void WriteLongStr(InstanceContext* ctx, std::string_view s) {
    for (char c : s) {
        if (c == '\0') break;
        ModPAL::ConsoleWriteChar(ctx, c);
    }
}

void WriteLongStrLn(InstanceContext* ctx, std::string_view s) {
    WriteLongStr(ctx, s);
    WriteLn(ctx);
}

void Write(InstanceContext* ctx, char ch) { ModPAL::ConsoleWriteChar(ctx, ch); }

void WriteInt(InstanceContext* ctx, int32_t value, int32_t width) { ModInOut::WriteInt(ctx, value, width); }

void WriteReal(InstanceContext* ctx, float value, int32_t width) { ModInOut::WriteReal(ctx, value, width); }

int32_t ReadLine(InstanceContext* ctx, char* buf, int32_t bufCap) { return ModPAL::ConsoleReadLine(ctx, buf, bufCap); }

void PromptReadLine(InstanceContext* ctx, std::string_view prompt, char* line, int32_t lineCap) {
    ModPAL::PromptReadLine(ctx, prompt, line, lineCap);
}

void OpenOutputFile(InstanceContext* ctx, std::string_view name, std::FILE*& file, bool& ok) {
    ModInOut::OpenOutputFile(ctx, name, file, ok);
}

void SetLogFile(InstanceContext* ctx, std::FILE* file, bool owned) { ModPAL::SetLogFile(ctx, file, owned); }

// Sets a null log file; force travels in the parameter that SetLogFile fills with owned.
void ClearLogFile(InstanceContext* ctx, bool force) { ModPAL::SetLogFile(ctx, nullptr, force); }

// The pointer comes by value, so the caller's copy still holds the old address afterwards and must
// not be used again. CloseFile and CloseTextFile take theirs by reference.
int32_t CloseOutputFile(InstanceContext* ctx, std::FILE* file) { return ModPAL::CloseFile(ctx, file); }

bool HasSuffixNoCase(InstanceContext* ctx, std::string_view s, std::string_view suffix) {
    return ModStrings::EndsWithNoCase(ctx, s, suffix);
}

// --- files and path lists -------------------------------------------------------

void AppendToPathList(InstanceContext* ctx, std::string_view paths, char* pathList, int32_t pathListCap,
                      bool& ok) {
    // Stays true unless something had to be left out for lack of room; a false result can still
    // come with some entries added.
    ok = true;
    // Without a buffer nothing can be stored, which counts as success only when there was nothing
    // to store: paths that are empty or hold only line feeds give true, "a" gives false.
    if (pathList == nullptr || pathListCap < 1) {
        ok = paths.find_first_not_of('\n') == std::string_view::npos;
        return;
    }
    const char eol = GetEOL(ctx);
    // All changes are made on this copy and pathList is written only by store, so paths is read
    // before the buffer changes and an early return leaves the buffer as it was.
    std::string list(View(pathList, pathListCap));
    const std::size_t cap = static_cast<std::size_t>(pathListCap);
    // Relies on the checks below to keep the list within cap. A list that fills the buffer exactly
    // gets no terminator: with cap 4, "abc" and its line end take all four bytes, so readers must
    // go by the capacity.
    auto store = [&] {
        std::memcpy(pathList, list.data(), list.size());
        if (list.size() < cap) pathList[list.size()] = '\0';
    };
    // Closes an unfinished last entry first, as the next one would otherwise run on from it and
    // both would become one wrong path. If even this character does not fit, the buffer stays
    // unchanged.
    if (!list.empty() && list.back() != eol) {
        if (list.size() + 1 > cap) {
            ok = false;
            return;
        }
        list.push_back(eol);
    }
    // Cuts off one entry per round. The last may lack its line end, since an end of npos takes the
    // whole rest; empty entries, from doubled line ends, are skipped.
    while (!paths.empty()) {
        const std::size_t end = paths.find(eol);
        std::string entry(paths.substr(0, end));
        paths.remove_prefix(end == std::string_view::npos ? paths.size() : end + 1);
        if (entry.empty()) continue;
        entry.push_back(eol);
        if (list.find(entry) != std::string::npos) continue;
        // A cut entry would name another directory: only whole entries are kept.
        if (list.size() + entry.size() > cap) {
            // Stops at the first entry that does not fit, even if a later one would. With cap 10,
            // an empty list and the entries "abc", "abcdefg", "d", the first takes 4 bytes, the
            // second would need 12 in all, and only "abc" is stored.
            ok = false;
            break;
        }
        list += entry;
    }
    // Also reached after the break, so the entries that did fit are kept although ok is false.
    store();
}

// Tests by really opening the file, so one that is present but cannot be opened for reading counts
// as absent.
bool FileExistsInPath(InstanceContext* ctx, std::string_view pathList, std::string_view name, NameOrigin origin) {
    File f = OpenUncachedInPath(ctx, pathList, name, origin);
    if (f == nullptr) return false;
    ModFiles::Close(ctx, f);
    return true;
}

bool FindFileInPath(InstanceContext* ctx, std::string_view pathList, std::string_view name, char* foundName,
                    int32_t foundNameCap, NameOrigin origin) {
    // Emptied before the search, so a caller that ignores the result finds an empty name after a
    // failure and not an old one.
    if (foundName != nullptr && foundNameCap > 0) foundName[0] = '\0';
    File f = OpenUncachedInPath(ctx, pathList, name, origin);
    if (f == nullptr) return false;
    // The name is asked of the open handle, so this has to come before Close.
    ModFiles::GetName(ctx, f, foundName, foundNameCap);
    ModFiles::Close(ctx, f);
    return true;
}

void OpenReadInPath(InstanceContext* ctx, File& file, int32_t cacheMode, std::string_view pathList,
                    std::string_view name, NameOrigin origin) {
    int32_t blocks = 0;
    int32_t blockSize = 0;
    CacheOfMode(cacheMode, blocks, blockSize);
    ModFiles::OpenFile(ctx, file, pathList, name, kNoKey, FileKey(ctx), blocks, blockSize, origin);
}

void OpenWrite(InstanceContext* ctx, File& file, std::string_view name, NameOrigin origin) {
    ModFiles::OpenWrite(ctx, file, name, kNoKey, origin);
}

void ReadBytes(InstanceContext* ctx, File file, void* buf, int32_t bufCap, int32_t& n) {
    ModFiles::ReadBytes(ctx, file, buf, bufCap, n);
}

void ReadBytesUncached(InstanceContext* ctx, File file, void* buf, int32_t bufCap, int32_t& n) {
    ModFiles::ReadBytesUncached(ctx, file, buf, bufCap, n);
}

// n carries the wanted count in and the written count out, hence the copy taken before the call. A
// short write prints a line but raises no error: with 100 wanted and 60 written, the caller gets n
// = 60 and must compare it itself.
void WriteBytes(InstanceContext* ctx, File file, const void* buf, int32_t bufCap, int32_t& n) {
    const int32_t wanted = n;
    ModFiles::WriteBytes(ctx, file, buf, bufCap, n);
    if (n != wanted) WriteStrLn(ctx, "*** WriteBytes: unsuccessful writing operation");
}

void SetFilePos(InstanceContext* ctx, File file, int32_t pos) {
    ModFiles::SetPos(ctx, file, pos);
    // The status has to be read here, because the GetName call below replaces it.
    if (ModFiles::Done(ctx)) return;
    char name[kMaxNameInMessage + 1];
    ModFiles::GetName(ctx, file, name, kMaxNameInMessage);
    // The array is one byte longer than the capacity given to GetName, so this terminator is there
    // even when the name fills its share completely.
    name[kMaxNameInMessage] = '\0';
    // Strings and integers are passed in separate groups: the name fills %s and pos fills %d,
    // whatever their order in the text. Position 40 in a.bin gives "error setting position 40 in
    // file a.bin".
    RaiseError(ctx, MIRTErr::kCorrupted, "error setting position %d in file %s", View(name, kMaxNameInMessage), {},
               {}, pos);
    ModFiles::SetPos(ctx, nullptr, 0);  // GetName set Done: report the failed positioning again
}

void GetFileName(InstanceContext* ctx, File file, char* name, int32_t nameCap) {
    ModFiles::GetName(ctx, file, name, nameCap);
}

int32_t GetFileLength(InstanceContext* ctx, File file) { return ModFiles::GetLength(ctx, file); }

void FlushFile(InstanceContext* ctx, File file) { ModFiles::Flush(ctx, file); }

bool IsMemFile(InstanceContext* ctx, std::string_view name, uintptr_t& address, uint32_t& length,
               NameOrigin origin) {
    return ModFiles::IsMemFile(ctx, name, address, length, origin);
}

// Calls that only ask something, such as GetName, set this status too, so read it directly after
// the operation in question and before any other file call.
bool FileDone(InstanceContext* ctx) { return ModFiles::Done(ctx); }

void CloseFile(InstanceContext* ctx, File& file) { ModFiles::Close(ctx, file); }

void AddFileNameMapping(InstanceContext* ctx, std::string_view name, std::string_view mapped, NameOrigin origin) {
    ModFiles::AddFileNameMapping(ctx, name, mapped, origin);
}

void DeleteFileNameMapping(InstanceContext* ctx, std::string_view name, std::string_view mapped) {
    ModFiles::DeleteFileNameMapping(ctx, name, mapped);
}

// --- text files -------------------------------------------------------------------

void OpenTextReadInPath(InstanceContext* ctx, TextFile*& textFile, std::string_view pathList,
                        std::string_view name, TextEncoding& encoding, NameOrigin origin) {
    // encoding is taken by reference, so the open can change the caller's value; OpenTextWrite
    // takes it by value.
    ModUnicode::OpenInput(ctx, textFile, pathList, name, kNoKey, FileKey(ctx), encoding, origin);
}

void OpenTextRead(InstanceContext* ctx, TextFile*& textFile, std::string_view name, TextEncoding& encoding,
                  NameOrigin origin) {
    OpenTextReadInPath(ctx, textFile, {}, name, encoding, origin);
}

void OpenTextWrite(InstanceContext* ctx, TextFile*& textFile, std::string_view name, TextEncoding encoding,
                   NameOrigin origin) {
    ModUnicode::OpenOutput(ctx, textFile, name, encoding, origin);
}

void WriteTextString(InstanceContext* ctx, TextFile* textFile, std::string_view s) {
    ModUnicode::WriteString(ctx, textFile, s, true);
}

void CloseTextFile(InstanceContext* ctx, TextFile*& textFile) { ModUnicode::CloseFile(ctx, textFile); }

// Four bytes hold the longest UTF-8 character, with no room for a terminator after it, so the
// caller must go by len.
void ReadUTF8Char(InstanceContext* ctx, TextFile* textFile, char (&ch)[4], int32_t& len) {
    ModUnicode::ReadUTF8Char(ctx, textFile, ch, len);
}

void ReadTextLine(InstanceContext* ctx, TextFile* textFile, char* line, int32_t lineCap, int32_t& n) {
    ModUnicode::ReadLine(ctx, textFile, line, lineCap, n);
}

void ReadTextWord(InstanceContext* ctx, TextFile* textFile, char* word, int32_t wordCap) {
    ModUnicode::ReadWord(ctx, textFile, word, wordCap);
}

void ReadTextInt(InstanceContext* ctx, TextFile* textFile, int32_t& value) {
    ModUnicode::ReadInt(ctx, textFile, value);
}

// Asks ModUnicode, while FileDone asks ModFiles: after a text file call this is the one to read.
bool TextFileDone(InstanceContext* ctx) { return ModUnicode::Done(ctx); }

// --- platform, numbers and mathematics ----------------------------------------------

void GetOSInfo(InstanceContext* ctx, int32_t& osKind, char* name, int32_t nameCap, int32_t& osNumber) {
    ModPAL::GetOSInfo(ctx, osKind, name, nameCap, osNumber);
}

void GetDate(InstanceContext* ctx, int32_t& day, int32_t& month, int32_t& year) {
    ModPAL::GetDate(ctx, day, month, year);
}

char GetPathSeparator(InstanceContext* ctx) { return ModPAL::GetPathSeparator(ctx); }

char GetEOL(InstanceContext* ctx) { return ModPAL::GetEOL(ctx); }

void PollWait(InstanceContext* ctx) { ModPAL::PollWait(ctx); }

// seed is passed by reference, so the caller keeps it from one call to the next.
float Random(InstanceContext* ctx, int32_t& seed) { return ModPAL::Random(ctx, seed); }

bool ConvDone(InstanceContext* ctx) { return ModPAL::Done(ctx); }

int32_t StrToInt(InstanceContext* ctx, std::string_view s) { return ModConv::StrToInt(ctx, s); }

float StrToReal(InstanceContext* ctx, std::string_view s) { return ModConv::StrToReal(ctx, s); }

void IntToStr(InstanceContext* ctx, int32_t value, int32_t width, char* buf, int32_t bufCap) {
    ModPAL::IntToStr(ctx, value, width, buf, bufCap);
}

void RealToStr(InstanceContext* ctx, float value, int32_t width, char* buf, int32_t bufCap) {
    ModConv::RealToStr(ctx, value, width, buf, bufCap);
}

float Sqrt(InstanceContext* ctx, float x) { return ModPAL::Sqrt(ctx, x); }

float Exp(InstanceContext* ctx, float x) { return ModPAL::Exp(ctx, x); }

float Ln(InstanceContext* ctx, float x) { return ModPAL::Ln(ctx, x); }

float Sin(InstanceContext* ctx, float x) { return ModPAL::Sin(ctx, x); }

float Cos(InstanceContext* ctx, float x) { return ModPAL::Cos(ctx, x); }

// --- Unicode ----------------------------------------------------------------------------

void ToLowerUTF8(InstanceContext* ctx, char* s, int32_t sCap) {
    if (s == nullptr || sCap <= 0) return;
    // Lowered into a buffer of its own, so that a character whose lowered form is longer
    // never overwrites bytes not read yet; then copied back within sCap.
    std::string lowered(static_cast<std::size_t>(sCap), '\0');
    bool ok = false;
    const int32_t n = ModUnicode::ToLowerUTF8(ctx, s, sCap, lowered.data(), sCap, ok);
    // The copy depends on n lying between 0 and sCap: a negative count would turn into a huge size
    // in the cast.
    std::memcpy(s, lowered.data(), static_cast<std::size_t>(n));
    // A result that fills all sCap bytes gets no terminator, so the caller must bound its reading
    // by sCap.
    if (n < sCap) s[n] = '\0';
}

void HeapAllocate(InstanceContext* ctx, void*& p, std::size_t size) { ModPAL::AllocateNoHalt(ctx, p, size); }

// Zero bytes are raised to one because calloc may answer a request for none with null, which would
// look like a failure. This way null means that memory ran out, and the caller must test for it,
// as no error is raised here.
void HeapAllocateZeroed(InstanceContext*, void*& p, std::size_t size) { p = std::calloc(size > 0 ? size : 1, 1); }

void HeapDeallocate(InstanceContext* ctx, void*& p, std::size_t size) { ModPAL::DEALLOCATE(ctx, p, size); }

}  // namespace mirt::MIRTOS
