/*
 * Opens a speech corpus's signal, checks it against its description and serves 16-bit and 32-bit
 * words from it. OpenCorpus first judges the description alone, then takes the signal from memory
 * or from the checked signal file, and last opens any separate sampled-data files; a failure on
 * the way undoes it all through CloseCorpus. Afterwards the record's dataPos is the shared cursor:
 * SetDataPos places it, and each successful read moves it on. Reads copy or point into contents
 * when the data are in memory and otherwise go to the file. Init hands the engine these operations
 * as untyped callbacks, so it must run before voice instances use them.
 */
#include "acoustic/MIRTCorp.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "acoustic/MIRTCorpVars.h"
#include "engine/MIRTHooks.h"
#include "resources/MIRTResources.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/VectorClones.h"

namespace mirt::MIRTCorp {

namespace {

namespace BF = MIRTBinFiles;
namespace DS = MIRTDecomprSig;
namespace KD = MIRTKnowlDef;

using detail::kWrongParams;
using detail::kWrongParamsCode;
using detail::OffsetInt16;
using detail::ReadData;
using detail::ReadFailed;
using detail::TakeData;
using detail::Vars;

// Reported through ReadFailed, so here this code also means that the corpus has been closed.
// Refusals during opening and checking use kWrongParamsCode instead.
constexpr int32_t kReadErrorCode = -302;
constexpr std::string_view kNotOpened = "corpus signal data file '%s' not opened";
constexpr std::string_view kWrongHeader = "wrong header in corpus signal data file '%s'";
constexpr std::string_view kWrongPlatform = "wrong platform (progLang) of compressed signal data '%s'";
constexpr std::string_view kWrongVersion = "wrong signal compression version in file '%s'";
constexpr std::string_view kSDNotOpened = "original signal file '%s' not opened";
constexpr std::string_view kReadError = "error reading corpus data";
constexpr std::string_view kIntReadError = "error reading integer from external signal data file";
constexpr std::string_view kPosError = "error setting position for external signal data file";
constexpr std::string_view kTooManyWords = "ReadAndShorts: data vector to small";

std::string_view Text(const char (&s)[kNameLen]) { return View(s, kNameLen); }

// words[0 .. n-1] := the offset words at bytes: (high - 128) * 256 + low is the
// little-endian word with its top bit flipped.
MIRT_VECTOR_CLONES void OffsetWords(const uint8_t* bytes, int32_t n, int16_t* words) {
    for (int32_t i = 0; i < n; ++i) {
        const auto u = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        words[i] = static_cast<int16_t>(u ^ 0x8000u);
    }
}

// The gaps matter: 4 and 5 are refused although 6 is accepted. DescrUsable and CheckComprSigParams
// both rely on this list, so a new coding type must be added here before a corpus using it can
// open.
bool KnownCodingType(int32_t t) {
    return t == kSeparateFiles || (t >= 0 && t <= 3) || t == 6 || t == DS::kRawSections || t == DS::kCodecSections;
}

// With the stored form value + 2^31, low byte first, the bytes 5, 0, 0, 128 decode to 5.
int32_t OffsetInt32(const uint8_t* b) { return BF::DecodeOffsetInt32(b); }

// The description alone is usable: everything refused before any file is touched.
bool DescrUsable(InstanceContext* ctx, const KD::CorpusDescr& d) {
    const KD::AcUnits& u = d.units;
    bool ok = u.sampleRate > 0 && KnownCodingType(u.codingType);
    if (ok && u.codingType == kSeparateFiles) {
        // The upper bound protects the fixed arrays of kMaxSampleFiles entries that OpenSDFiles
        // fills by the same index. A count of 0 is accepted and needs no name table.
        ok = d.sampleFileCount >= 0 && d.sampleFileCount <= kMaxSampleFiles &&
             (d.sampleFileCount == 0 || d.sampleFileNames != nullptr);
        // An empty name is refused here, before OpenCorpusSDFile would turn it down without a
        // report.
        for (int32_t i = 0; ok && i < d.sampleFileCount; ++i) ok = d.sampleFileNames->names[i][0] != '\0';
    }
    // A signal of 0 bytes may come with a null pointer; a positive size needs a real one, since
    // UseSignalInMemory adopts pointer and size as they are.
    if (ok && u.signalInMemory != 0) ok = u.signalBytes >= 0 && (u.signalBytes == 0 || u.signal != nullptr);
    if (ok && u.unitNumbers != nullptr) {
        // Only the upper limit is tested, so negative entries pass. The limit itself, 10000000, is
        // already too large.
        for (int32_t i = 0; ok && i < u.unitNumberCount; ++i) ok = u.unitNumbers[i] < kMaxEleNumber;
    }
    const KD::SymUnits& e = d.elements;
    if (ok && e.eles != nullptr) {
        for (int32_t i = 0; ok && i < e.eleCount; ++i) ok = e.eles[i].d0 < kMaxEleNumber;
    }
    if (!ok) MIRTOS::RaiseError(ctx, kWrongParamsCode, kWrongParams, Text(d.signalFileName));
    return ok;
}

// A position of the trailer: none (-1) or within the file.
bool PositionInFile(int32_t pos, const SigFileInfo& info) {
    return pos == -1 || (pos >= 0 && int64_t{pos} <= info.fileLength);
}

// Reads n bytes at pos of a file of length bytes; FALSE when they are not all there.
bool ReadFileBytes(InstanceContext* ctx, BF::BinFile* f, int64_t length, int64_t pos, uint8_t* buffer, int32_t n) {
    // pos is 64 bits wide, so pos + n cannot wrap around near the 32-bit limit. Testing before
    // SetPos also keeps the file position untouched when the range is refused.
    if (pos < 0 || pos + n > length) return false;
    BF::SetPos(ctx, f, static_cast<int32_t>(pos));
    if (!BF::Succeeded(ctx)) return false;
    // ReadBytes gets its own copy of the size, which is compared with n afterwards so that a short
    // read counts as a failure.
    int32_t count = n;
    return BF::ReadBytes(ctx, f, buffer, count) && count == n;
}

void CloseSDFiles(InstanceContext* ctx, std::array<bool, kMaxSampleFiles>& opened,
                  std::array<SDInOut::SDStream*, kMaxSampleFiles>& streams) {
    // Goes over all slots rather than the description's file count, so it also clears up a set
    // that was only partly opened. Slots without a stream are skipped.
    for (int32_t i = 0; i < kMaxSampleFiles; ++i) {
        if (streams[i] != nullptr) SDInOut::CloseInput(ctx, streams[i]);
        opened[i] = false;
    }
}

// Opens every separate sampled-data file of d; FALSE when any fails (each is reported).
bool OpenSDFiles(InstanceContext* ctx, const KD::CorpusDescr& d, std::string_view pathList,
                 ModFiles::NameOrigin origin, bool trace, std::array<bool, kMaxSampleFiles>& opened,
                 std::array<SDInOut::SDStream*, kMaxSampleFiles>& streams) {
    bool all = true;
    // A failure does not end the loop, so one attempt reports every file that is missing. Streams
    // opened before or after the failing one stay in the array, and the caller must pass it to
    // CloseSDFiles.
    for (int32_t i = 0; i < d.sampleFileCount; ++i) {
        const std::string_view name = Text(d.sampleFileNames->names[i]);
        bool ok = false;
        OpenCorpusSDFile(ctx, pathList, name, origin, d.units.sampleRate, streams[i], ok);
        opened[i] = ok;
        if (!ok) {
            MIRTOS::RaiseError(ctx, kWrongParamsCode, kSDNotOpened, name);
            all = false;
        } else if (trace) {
            MIRTOS::Write3StrLn(ctx, "opened original signal file '", name, "'");
        }
    }
    return all;
}

// Opens and checks the signal file of c; FALSE (and no file) when refused.
bool OpenSignalFile(InstanceContext* ctx, CorpusRec* c, bool trace) {
    SigFileInfo info;
    bool ok = false;
    OpenComprSigFile(ctx, "", Text(c->fileName), c->origin, trace, true, c->file, info, ok);
    if (!ok) return false;
    // The file is open but does not belong to this description, so it is closed before anything of
    // it is taken over into the record.
    if (!CheckComprSigParams(ctx, *c->descr, info)) {
        BF::Close(ctx, c->file);
        return false;
    }
    // Taken from the check's info and used as the limit for every later read, whether from the
    // mapping or from the file.
    c->dataSize = info.fileLength;
    // Periods are read one by one all over the file: one mapping, shared by every engine of the
    // process, serves them without a seek and a read each.
    c->contents = ModFiles::MapContents(ctx, c->file->file);
    // The file may have become shorter since its length was taken. Copies from the mapping are
    // bounded by dataSize alone, so a shorter mapping is given up and reads go through the file,
    // where a short read is noticed.
    if (c->contents != nullptr && ModFiles::GetLength(ctx, c->file->file) < c->dataSize) c->contents = nullptr;
    c->unitDataBase = info.trailer.UnitDataBase();
    c->unitTableStart = info.trailer.UnitTableStart();
    c->eleRecordBase = info.trailer.EleRecordBase();
    const KD::AcUnits& u = c->descr->units;
    // Coding types below this limit are read as plain stored words and get no decompressor.
    if (u.codingType >= kFirstSectioned) {
        DS::NewFileDecompressor(ctx, c->file, u.codingType, std::to_array(u.codingParams),
                                std::to_array(u.signature), c->signature, c->decompressor);
        // The file stays open on this path; OpenCorpus answers the FALSE with CloseCorpus, which
        // closes it.
        if (c->decompressor == nullptr) return false;
    }
    return true;
}

// Makes c read the signal held with its description.
bool UseSignalInMemory(InstanceContext* ctx, CorpusRec* c) {
    const KD::AcUnits& u = c->descr->units;
    c->dataSize = u.signalBytes;
    c->contents = u.signal;
    c->unitDataBase = 0;
    c->unitTableStart = -1;
    c->eleRecordBase = -1;
    if (u.codingType < kFirstSectioned) return true;
    DS::NewMemDecompressor(ctx, u.signal, u.signalBytes, u.codingType, std::to_array(u.codingParams),
                           std::to_array(u.signature), c->signature, c->decompressor);
    return c->decompressor != nullptr;
}

}  // namespace

namespace detail {

std::string_view FileNameOf(const CorpusRec* c) { return Text(c->descr->signalFileName); }

// Computed in 32 bits so that the full range fits: bytes 0, 0 give -32768 and bytes 255, 255 give
// 127 * 256 + 255 = 32767.
int16_t OffsetInt16(const uint8_t* b) {
    return static_cast<int16_t>((static_cast<int32_t>(b[1]) - 128) * 256 + b[0]);
}

// Reads n bytes at the current data position and advances it; FALSE (and nothing
// advanced) when they are not all within the data.
bool ReadData(InstanceContext* ctx, CorpusRec* c, uint8_t* buffer, int32_t n) {
    const int64_t pos = c->dataPos;
    // A read may end exactly at dataSize. With 100 bytes, reading 4 at position 96 succeeds and
    // leaves the position at 100; reading 4 at 97 fails.
    if (pos < 0 || pos + n > c->dataSize) return false;
    if (c->contents != nullptr) {
        std::memcpy(buffer, c->contents + pos, static_cast<std::size_t>(n));
    } else if (c->file == nullptr || !ReadFileBytes(ctx, c->file, c->dataSize, pos, buffer, n)) {
        return false;
    }
    // Moved only after the bytes have arrived, so a failed read leaves the position where it was.
    c->dataPos = static_cast<int32_t>(pos + n);
    return true;
}

// The variant of ReadData without a copy: it returns a pointer into contents and advances the
// position. A nullptr means either that the data are not in memory or that the stretch is out of
// range; ReadAndShorts tells the two apart by trying ReadData next. The bytes belong to the signal
// and must not be kept past CloseCorpus, which gives up contents.
const uint8_t* TakeData(CorpusRec* c, int32_t n) {
    const int64_t pos = c->dataPos;
    if (c->contents == nullptr || n < 0 || pos < 0 || pos + n > c->dataSize) return nullptr;
    c->dataPos = static_cast<int32_t>(pos + n);
    return c->contents + pos;
}

// Reports a failed read and closes the corpus.
void ReadFailed(InstanceContext* ctx, CorpusRec* c, std::string_view message) {
    MIRTOS::RaiseError(ctx, kReadErrorCode, message);
    CloseCorpus(ctx, c);
}

}  // namespace detail

namespace {
// The resource manager's corpus test: corpus file names come from configuration values.
void CheckForResources(InstanceContext* ctx, const MIRTKnowlDef::CorpusDescr* corpus, std::string_view fileName,
                       std::string_view pathList, bool& ok) {
    CheckCorpusFiles(ctx, corpus, fileName, pathList, ModFiles::NameOrigin::Engine, ok);
}
}  // namespace

namespace {

// The corpus calls of the engine's voice instances.
void SeamNew(InstanceContext* ctx, int32_t nr, const KD::CorpusDescr* descr, std::string_view fileName,
             const KD::CorpDecompr& signature, std::string_view pathList, const MIRTSymTabDef::SymTable* phoneSymbols,
             void*& corpus) {
    CorpusRec* c = nullptr;
    const DS::DecoderParams params{signature.enhancement, signature.unused[0], signature.unused[1]};
    NewCorpus(ctx, nr, descr, fileName, ModFiles::NameOrigin::Engine, params, pathList, phoneSymbols, c);
    corpus = c;
}
void SeamOpen(InstanceContext* ctx, void* corpus, bool trace, bool& ok) {
    OpenCorpus(ctx, static_cast<CorpusRec*>(corpus), trace, ok);
}
void SeamClose(InstanceContext* ctx, void* corpus) { CloseCorpus(ctx, static_cast<CorpusRec*>(corpus)); }
void SeamDispose(InstanceContext* ctx, void*& corpus) {
    // DisposeCorpus needs a reference to a typed pointer, which the untyped handle cannot provide,
    // hence the local copy. The engine's own handle is then cleared separately.
    CorpusRec* c = static_cast<CorpusRec*>(corpus);
    DisposeCorpus(ctx, c);
    corpus = nullptr;
}

}  // namespace

void Init(InstanceContext* ctx) {
    // When registration returns FALSE everything below is skipped, so the variables and callbacks
    // are left as they are.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTCorp)) return;
    MIRTOS::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTMem::Init(ctx);
    BF::Init(ctx);
    SDInOut::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTFastLib::Init(ctx);
    DS::Init(ctx);
    m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTCorp) = Vars{};
    MIRTResources::SetCorpusCheck(ctx, &CheckForResources);
    MIRTHooks::Init(ctx);
    // Set after MIRTHooks::Init, so that initialising the hooks cannot come after the calls are in
    // place. The order in the braces is new, open, close, dispose.
    MIRTHooks::SetCorpusCalls(ctx, {&SeamNew, &SeamOpen, &SeamClose, &SeamDispose});
    m2_defs::PrepTermination(ctx, "MIRTCorp", &m2_defs::EmptyTermination);
}

// --- corpus records ------------------------------------------------------------------

void NewCorpus(InstanceContext* ctx, int32_t corpusNr, const KD::CorpusDescr* descr, std::string_view fileName,
               ModFiles::NameOrigin origin, const DS::DecoderParams& signature, std::string_view pathList,
               const MIRTSymTab::SymTable* phoneSymbols, CorpusRec*& corpus) {
    CorpusRec* c = nullptr;
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Allocate(ctx, c, sizeof(CorpusRec));
    // The allocation is raw storage. Building the record in place with empty braces zeroes the
    // pointers, flags and counts and gives each unit slot its default position of -1, which marks
    // it empty.
    c = new (c) CorpusRec{};
    // A name that is too long is cut to kNameLen - 1 characters, leaving room for the closing
    // zero. The name is copied, whereas pathList below is kept as a view of the caller's text.
    const std::size_t n = std::min(fileName.size(), static_cast<std::size_t>(kNameLen - 1));
    std::memcpy(c->fileName, fileName.data(), n);
    c->fileName[n] = '\0';
    c->origin = origin;
    c->corpusNr = corpusNr;
    c->descr = descr;
    c->signature = signature;
    // Zero would be a valid byte position, so the three positions need -1 to say that there is
    // none yet.
    c->unitDataBase = -1;
    c->unitTableStart = -1;
    c->eleRecordBase = -1;
    c->pathList = pathList;
    c->nextRecord = -1;
    c->lastUnitSlot = kUnitCacheSlots - 1;
    c->phoneSymbols = phoneSymbols;
    corpus = c;
}

void DisposeCorpus(InstanceContext* ctx, CorpusRec*& corpus) {
    if (corpus == nullptr) return;
    // Must come before the destructor: the decompressor, files and streams are reachable only
    // through the record.
    CloseCorpus(ctx, corpus);
    // Called by hand because the record was built in place. The memory is then returned under the
    // same kind and size with which NewCorpus obtained it.
    corpus->~CorpusRec();
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Deallocate(ctx, corpus, sizeof(CorpusRec));
}

void OpenCorpus(InstanceContext* ctx, CorpusRec* corpus, bool trace, bool& ok) {
    ok = false;
    if (corpus == nullptr || corpus->descr == nullptr) return;
    if (corpus->opened) {
        ok = true;
        return;
    }
    // Starts from a clean closed state, so nothing an earlier use left in the record survives into
    // this attempt.
    CloseCorpus(ctx, corpus);
    const KD::CorpusDescr& d = *corpus->descr;
    bool good = DescrUsable(ctx, d);
    if (good) good = d.units.signalInMemory != 0 ? UseSignalInMemory(ctx, corpus) : OpenSignalFile(ctx, corpus, trace);
    // Applies after either source, so a description with a signal in memory and separate
    // sampled-data files opens those files too.
    if (good && d.units.codingType == kSeparateFiles) {
        good = OpenSDFiles(ctx, d, corpus->pathList, corpus->origin, trace, corpus->sdOpened, corpus->sdStreams);
    }
    if (!good) {
        CloseCorpus(ctx, corpus);
        return;
    }
    corpus->dataPos = 0;
    // Set last, because IsCorpusOpen guards the reading methods: no read can get through while the
    // record is only half set up.
    corpus->opened = true;
    ok = true;
}

// Works on a record in any state, including one whose opening stopped midway. Name, description
// and path list are kept, so the same record can be opened again.
void CloseCorpus(InstanceContext* ctx, CorpusRec* corpus) {
    if (corpus == nullptr) return;
    // Goes first because the decompressor was made over the file or the memory that is given up
    // next.
    DS::DisposeDecompressor(ctx, corpus->decompressor);
    corpus->contents = nullptr;
    if (corpus->file != nullptr) BF::Close(ctx, corpus->file);
    CloseSDFiles(ctx, corpus->sdOpened, corpus->sdStreams);
    corpus->dataSize = 0;
    corpus->opened = false;
    corpus->nextRecord = -1;
    corpus->recordsLeft = 0;
    corpus->otherRun = false;
    // Position -1 empties a slot. Without it, units read before closing would still be found by
    // position after the corpus is reopened.
    for (UnitSlot& u : corpus->units) u.position = -1;
}

void CheckCorpusFiles(InstanceContext* ctx, const KD::CorpusDescr* descr, std::string_view fileName,
                      std::string_view pathList, ModFiles::NameOrigin origin, bool& ok) {
    ok = false;
    if (descr == nullptr) return;
    if (descr->units.signalInMemory != 0) {
        ok = true;
        return;
    }
    // Comes after the in-memory case, which is therefore accepted without looking at the
    // description's tables. OpenCorpus does test them.
    if (!DescrUsable(ctx, *descr)) return;
    BF::BinFile* file = nullptr;
    SigFileInfo info;
    OpenComprSigFile(ctx, pathList, fileName, origin, false, true, file, info, ok);
    if (!ok) return;
    ok = CheckComprSigParams(ctx, *descr, info);
    // Closed whatever the check said; ok keeps the verdict, and only a TRUE one goes on to the
    // sampled-data files.
    BF::Close(ctx, file);
    if (!ok || descr->units.codingType != kSeparateFiles) return;
    std::array<bool, kMaxSampleFiles> opened{};
    std::array<SDInOut::SDStream*, kMaxSampleFiles> streams{};
    ok = OpenSDFiles(ctx, *descr, pathList, origin, false, opened, streams);
    // Runs after success and failure alike, since this is a trial opening and the streams live
    // only in the local arrays.
    CloseSDFiles(ctx, opened, streams);
}

const KD::CorpusDescr* GetCorpusDef(const CorpusRec* corpus) { return corpus == nullptr ? nullptr : corpus->descr; }

int32_t GetCorpusNr(const CorpusRec* corpus) { return corpus == nullptr ? -1 : corpus->corpusNr; }

bool IsCorpusOpen(const CorpusRec* corpus) { return corpus != nullptr && corpus->opened; }

// Judged from the description alone, so the answer is the same for an open and a closed corpus.
bool HasComprSignal(const CorpusRec* corpus) {
    return corpus != nullptr && corpus->descr != nullptr && corpus->descr->units.codingType >= kFirstSectioned;
}

// --- signal files ------------------------------------------------------------------------

void OpenComprSigFile(InstanceContext* ctx, std::string_view pathList, std::string_view name,
                      ModFiles::NameOrigin origin, bool trace, bool report, BF::BinFile*& file, SigFileInfo& info,
                      bool& ok) {
    ok = false;
    file = nullptr;
    info = SigFileInfo{};
    BF::HeaderTable fields;
    BF::ClearHeaderFields(ctx, fields);
    int32_t dataStart = 0;
    BF::OpenBinFile(ctx, file, MIRTOS::kCacheFiveBlocks, pathList, name, fields, dataStart, origin);
    if (file == nullptr) {
        if (report) MIRTOS::RaiseError(ctx, kWrongParamsCode, kNotOpened, name);
        return;
    }
    if (trace) MIRTOS::WriteMsg(ctx, "opened compressed corpus signal file '%s'\n", name);
    // Every refusal after the file was opened goes through here. ok is still FALSE at that point,
    // so reporting and closing complete the job.
    auto refuse = [&](std::string_view message) {
        MIRTOS::RaiseError(ctx, kWrongParamsCode, message, name);
        BF::Close(ctx, file);
    };
    if (!ReadComprSigHeader(ctx, fields, info)) return refuse(kWrongHeader);
    // Only this coding type is tied to a platform: the number in the header must equal the one the
    // running system reports. A missing or unreadable field is refused as well.
    if (info.codingType == DS::kCodecSections) {
        int32_t osKind = 0;
        int32_t osNumber = 0;
        char osName[BF::kFieldLen] = {};
        MIRTOS::GetOSInfo(ctx, osKind, osName, sizeof osName, osNumber);
        int32_t plang = 0;
        if (!BF::GetHeaderFieldInt(ctx, fields, BF::kFieldPlatform, plang) || plang != osNumber) {
            return refuse(kWrongPlatform);
        }
    }
    info.dataStart = dataStart;
    info.compressed = file->compression != BF::kNoCompression;
    // An LZW container cannot be positioned in, so nothing more is read from it.
    if (info.compressed) return refuse(kWrongParams);
    info.fileLength = BF::FileLength(ctx, file);
    // Sized for the 36-byte trailer and used first for the 16 bytes of signature words, which lie
    // directly at dataStart.
    uint8_t bytes[kTrailerBytes];
    if (!ReadFileBytes(ctx, file, info.fileLength, dataStart, bytes, 4 * kSignatureWords)) return refuse(kWrongHeader);
    for (int32_t i = 0; i < kSignatureWords; ++i) info.signature[i] = OffsetInt32(bytes + 4 * i);
    // A file too short for a trailer is not refused here; info keeps the default trailer, with all
    // positions and both check values at -1. In a file of 1000 bytes the trailer is read from
    // position 964.
    if (info.fileLength >= kTrailerBytes) {
        if (!ReadFileBytes(ctx, file, info.fileLength, info.fileLength - kTrailerBytes, bytes, kTrailerBytes)) {
            return refuse(kWrongHeader);
        }
        for (int32_t i = 0; i < kTrailerWords; ++i) info.trailer.words[i] = OffsetInt32(bytes + 4 * i);
    }
    ok = true;
}

bool ReadComprSigHeader(InstanceContext* ctx, const BF::HeaderTable& fields, SigFileInfo& info) {
    // Values are gathered here first, so info is left untouched unless all nine entries are good.
    std::array<int32_t, kHeaderEntries> v{};
    for (int32_t i = 0; i < kHeaderEntries; ++i) {
        const BF::BinHeaderField& f = fields[kFieldComprVers + i];
        // Names are compared slot by slot, so the order is fixed: i = 0 must find COMPRVERS in
        // entry 8 and i = 8 must find DESC in entry 16.
        if (View(f.name, BF::kFieldLen) != kHeaderNames[i]) return false;
        if (!BF::GetHeaderFieldInt(ctx, fields, kFieldComprVers + i, v[i])) return false;
    }
    info.version = v[0];
    info.sampleRate = v[1];
    info.codingType = v[2];
    // The five coding parameters P0 to P4 sit in v[3] to v[7], between the coding type and DESC.
    for (int32_t i = 0; i < 5; ++i) info.params[i] = v[3 + i];
    info.elementFlag = v[8];
    return true;
}

bool CheckComprSigParams(InstanceContext* ctx, const KD::CorpusDescr& descr, const SigFileInfo& info) {
    // Tested on its own and first, so that a different format version gets its own message instead
    // of the general one about parameters.
    if (info.version != kComprVersion) {
        MIRTOS::RaiseError(ctx, kWrongParamsCode, kWrongVersion, Text(descr.signalFileName));
        return false;
    }
    const KD::AcUnits& u = descr.units;
    const Trailer& t = info.trailer;
    // Everything must agree exactly; one message covers any mismatch. DESC must be 0 when the
    // description holds the elements in memory and 1 otherwise. The check values tie the file to
    // this very description, and a file with the default trailer passes only when the description
    // expects -1 for both. The positions are tested last, so later code can take them as either
    // absent or within the file.
    const bool same = !info.compressed && u.sampleRate > 0 && KnownCodingType(u.codingType) &&
                      info.sampleRate == u.sampleRate && info.codingType == u.codingType &&
                      info.params == std::to_array(u.codingParams) && info.signature == std::to_array(u.signature) &&
                      info.elementFlag == (descr.elements.elementsInMemory != 0 ? 0 : 1) &&
                      t.CheckValue1() == descr.elements.checkValue1 && t.CheckValue2() == u.checkValue2 &&
                      PositionInFile(t.UnitDataBase(), info) && PositionInFile(t.UnitTableStart(), info) &&
                      PositionInFile(t.EleRecordBase(), info);
    if (!same) MIRTOS::RaiseError(ctx, kWrongParamsCode, kWrongParams, Text(descr.signalFileName));
    return same;
}

void OpenCorpusSDFile(InstanceContext* ctx, std::string_view pathList, std::string_view name,
                      ModFiles::NameOrigin origin, int32_t rate, SDInOut::SDStream*& stream, bool& ok) {
    ok = false;
    stream = nullptr;
    if (name.empty()) return;
    // Sets the expected format before opening, with the same rate and encoding that are then
    // handed to OpenInput.
    SDInOut::SetDefaultFormat(ctx, rate, SDInOut::SampleEncoding::Lin);
    int32_t fileRate = rate;
    SDInOut::SampleEncoding encoding = SDInOut::SampleEncoding::Lin;
    int32_t nSamples = 0;
    SDInOut::OpenInput(ctx, pathList, name, "", ModFiles::FileKey(), fileRate, encoding, nSamples, stream, ok,
                       origin);
    // A failed open can still have delivered a stream, which is closed here so that it does not
    // stay open.
    if (!ok && stream != nullptr) SDInOut::CloseInput(ctx, stream);
}

// --- reading the signal ---------------------------------------------------------------------

void SetDataPos(InstanceContext* ctx, CorpusRec* corpus, int32_t pos) {
    if (!IsCorpusOpen(corpus)) return;
    // The position just behind the last byte is allowed, although any read of one byte or more
    // from there fails.
    if (pos < 0 || int64_t{pos} > corpus->dataSize) return ReadFailed(ctx, corpus, kPosError);
    corpus->dataPos = pos;
}

int32_t GetDataPos(const CorpusRec* corpus) { return corpus == nullptr ? 0 : corpus->dataPos; }

void ReadAndShorts(InstanceContext* ctx, CorpusRec* corpus, int32_t& n, int16_t* words, int32_t wordsCap) {
    const int32_t limit = std::clamp(wordsCap, 0, kMaxReadWords);
    // A request for 500 words with room for 600 is cut to 445, and n tells the caller so. The
    // error does not end the call: the reduced number is still read and overwrites the zeros.
    if (n > limit) {
        MIRTOS::RaiseError(ctx, -9999, kTooManyWords);
        n = limit;
        std::fill_n(words, limit, int16_t{0});
    }
    // Zero or negative requests end here, before n is used as a size; nothing is written and the
    // position stays put.
    if (n <= 0) return;
    uint8_t bytes[2 * kMaxReadWords];
    const uint8_t* from = IsCorpusOpen(corpus) ? TakeData(corpus, 2 * n) : nullptr;
    if (from == nullptr) {
        // The zeros go in before the slower read, so a closed corpus or a failed read still leaves
        // defined output.
        std::fill_n(words, n, int16_t{0});
        if (!IsCorpusOpen(corpus)) return;
        // Reached when the data are not in memory or the stretch runs past the end. ReadData
        // serves the first case from the file and fails in the second, which then closes the
        // corpus.
        if (!ReadData(ctx, corpus, bytes, 2 * n)) return ReadFailed(ctx, corpus, kReadError);
        from = bytes;
    }
    OffsetWords(from, n, words);
}

void ReadInt32(InstanceContext* ctx, CorpusRec* corpus, int32_t& value) {
    // Cleared first so that a closed corpus and a failed read both yield 0. A stored 0 looks the
    // same, so callers that must know the difference have to ask IsCorpusOpen.
    value = 0;
    if (!IsCorpusOpen(corpus)) return;
    uint8_t bytes[4];
    if (!ReadData(ctx, corpus, bytes, 4)) return ReadFailed(ctx, corpus, kIntReadError);
    value = OffsetInt32(bytes);
}

}  // namespace mirt::MIRTCorp
