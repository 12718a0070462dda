// Access to a voice's speech corpus: one corpus record per corpus and voice
// instance, over a corpus signal file of the engine's own format, a set of
// separate sampled-data files, or a signal held in memory with the corpus
// description. The signal file is only read.
//
// A corpus record belongs to the instance that made it and is used from that
// instance's thread only; the caller owns it until DisposeCorpus. The record
// keeps pointers to the description, the path list and the phone-symbol table
// it was made with, which the voice instance owns and keeps alive.
//
// Stored words: a 32-bit word is four bytes, low first, holding value + 2^31;
// a 16-bit word is a low byte, then a high byte, value = (high - 128) x 256 + low.
// A read failure reports its error and closes the corpus; reads from a closed
// corpus deliver zeros.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "acoustic/MIRTDecomprSig.h"
#include "acoustic/MIRTFastLib.h"
#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlDefCorpus.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/ModFiles.h"
#include "runtime/SDInOut.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTCorp {

inline constexpr int32_t kMaxCorpora = 10;
inline constexpr int32_t kMaxSampleFiles = MIRTKnowlDef::kSampleFiles;
inline constexpr int32_t kNameLen = MIRTKnowlDef::kCorpusNameLen;
// Words delivered by one read of the signal.
inline constexpr int32_t kMaxReadWords = 445;
inline constexpr int32_t kMaxPeriods = 255;
inline constexpr int32_t kUnitCacheSlots = 4;
inline constexpr int32_t kSignatureWords = 4;
inline constexpr int32_t kTrailerWords = 9;
inline constexpr int32_t kTrailerBytes = 4 * kTrailerWords;
inline constexpr int32_t kMaxPeriodLength = 445;
// Entries of a unit's period list: the entry before the first period, then up to 255 periods.
inline constexpr int32_t kMaxPeriodEntries = kMaxPeriods + 1;
inline constexpr int32_t kChunkRecords = 1000;
inline constexpr int32_t kCacheBuffers = 4;
// Header word of an acoustic unit: value div 4.
inline constexpr int32_t kUnitTag = 113;
// The only signal-file format version read.
inline constexpr int32_t kComprVersion = 4;
// Element numbers are below this (they share an element id with the corpus number).
inline constexpr int32_t kMaxEleNumber = 10000000;

// Signal coding types.
inline constexpr int32_t kSeparateFiles = -1;  // separate sampled-data files
inline constexpr int32_t kFirstSectioned = MIRTDecomprSig::kRawSections;

// Header entries of a signal file: entry kFieldComprVers + i is named kHeaderNames[i].
inline constexpr int32_t kFieldComprVers = 8;
inline constexpr int32_t kHeaderEntries = 9;
inline constexpr std::array<std::string_view, kHeaderEntries> kHeaderNames = {
    "COMPRVERS", "SF", "COMPRTYPE", "P0", "P1", "P2", "P3", "P4", "DESC"};

// The last 36 bytes of a signal file.
struct Trailer {
    std::array<int32_t, kTrailerWords> words{-1, 0, -1, 0, -1, 0, 0, -1, -1};  // the trailer of a short file
    int32_t UnitDataBase() const { return words[0]; }
    int32_t UnitTableStart() const { return words[2]; }
    int32_t EleRecordBase() const { return words[4]; }
    int32_t Further() const { return words[6]; }
    int32_t CheckValue1() const { return words[7]; }
    int32_t CheckValue2() const { return words[8]; }
};

// What a signal file's header, signature words and trailer hold.
struct SigFileInfo {
    int32_t dataStart = 0;
    int64_t fileLength = 0;
    bool compressed = false;  // an LZW container
    int32_t version = 0;
    int32_t sampleRate = 0;
    int32_t codingType = 0;
    MIRTDecomprSig::CodingParams params{};
    std::array<int32_t, kSignatureWords> signature{};
    int32_t elementFlag = 0;  // DESC: 1 when the element records are in the file
    Trailer trailer;
};

// One slot of the unit cache.
struct UnitSlot {
    int32_t position = -1;  // -1: empty
    int16_t phone = 0;
    uint8_t flag1 = 0;  // bit 1 of the unit's header word: the left flag
    uint8_t flag0 = 0;  // bit 0 of the unit's header word: the right flag
    int16_t left = 0;
    int16_t right = 0;
    int16_t total = 0;
    std::array<int16_t, kMaxPeriods> periods{};
    // Per period: its stored words (or samples) and those of the unit's periods before it.
    std::array<int16_t, kMaxPeriods> stored{};
    std::array<int32_t, kMaxPeriods> offsets{};
    int32_t dataPos = 0;  // the data position after the period values
};

// One corpus of a voice instance (dynamic memory).
struct CorpusRec {
    char fileName[kNameLen];  // the corpus signal file
    ModFiles::NameOrigin origin;  // of fileName and the sampled-data file names
    int32_t corpusNr;
    const MIRTKnowlDef::CorpusDescr* descr;
    MIRTDecomprSig::DecoderParams signature;  // handed to the section decompressor
    bool opened;
    MIRTBinFiles::BinFile* file;
    int64_t dataSize;  // bytes of the signal file or of the in-memory signal
    // The dataSize bytes as memory: the in-memory signal or the mapped signal file (nullptr: read the file).
    const uint8_t* contents;
    // Byte positions in the signal file, from its trailer (-1: none).
    int32_t unitDataBase;
    int32_t unitTableStart;
    int32_t eleRecordBase;
    int32_t dataPos;  // the current data position, kept up to date by every read
    MIRTDecomprSig::Decompressor* decompressor;
    std::string_view pathList;  // of the separate sampled-data files
    std::array<bool, kMaxSampleFiles> sdOpened;
    std::array<SDInOut::SDStream*, kMaxSampleFiles> sdStreams;
    // Element-run state.
    int32_t nextRecord;
    int32_t recordsLeft;
    bool advanceCache;
    bool otherRun;
    int32_t otherStart;
    int32_t otherCount;
    // Unit cache.
    int32_t lastUnitSlot;  // the slot filled last
    std::array<UnitSlot, kUnitCacheSlots> units;
    const MIRTSymTab::SymTable* phoneSymbols;  // the voice's phone-symbol table
};

// The element cache: up to four buffers of 1000 file records, in working memory.
struct EleCache {
    int32_t bufferCount;  // 4 or 1
    int32_t nextSlot;     // the slot to fill next
    std::array<int32_t, kCacheBuffers> first;  // first record index held (-1: empty)
    std::array<int32_t, kCacheBuffers> count;  // records held (-1: empty)
    std::array<MIRTFastLib::FileEleRecord*, kCacheBuffers> buffers;  // kChunkRecords records each
};

// Which side of a context-pair entry a run belongs to.
enum class Side : int32_t { right = 0, left = 1 };

// A reference to a stretch of corpus signal: an acoustic unit at a position of the unit data.
struct UnitRef {
    CorpusRec* corpus = nullptr;
    int32_t start = -1;  // position in the corpus data, -1: none
    int16_t part = -1;   // -1 none, 0 the full unit, 1 the left part, 2 the right part
    int32_t number = -1;  // the unit's element number, which names its corpus neighbours; -1 unknown
};

// One period of a unit: where its signal is and how long it is (the section GetUnitSignal reads).
struct PeriodRec {
    CorpusRec* corpus = nullptr;
    int32_t dataPos = 0;    // the data position after the unit's period values
    int16_t value = 0;      // signed period value: magnitude the length, sign the voicing (>= 0 voiced)
    int16_t storedLen = 0;  // stored words (coding types 0 to 9), else samples
    int32_t offset = 0;     // stored words (or samples) of the unit's periods before this one
};

// Element-run counters (for tests and traces).
struct EleCounters {
    int32_t chunksRead = 0;     // chunks loaded from files
    int32_t recordsRead = 0;    // records loaded from files
    int32_t recordsServed = 0;  // records delivered from a cache buffer without a read
};

// The value that stands for no open file, no handle and no record.
constexpr std::nullptr_t NilFile() { return nullptr; }

// Registers "MIRTCorp", initialises the modules it uses and clears its variables; opens no file.
void Init(InstanceContext* ctx);

// --- corpus records ------------------------------------------------------------

// corpus := a closed record with no files, no element run and an empty unit cache.
void NewCorpus(InstanceContext* ctx, int32_t corpusNr, const MIRTKnowlDef::CorpusDescr* descr,
               std::string_view fileName, ModFiles::NameOrigin origin, const MIRTDecomprSig::DecoderParams& signature,
               std::string_view pathList, const MIRTSymTab::SymTable* phoneSymbols, CorpusRec*& corpus);
// Closes the corpus and frees the record; corpus := nullptr (nothing for nullptr).
void DisposeCorpus(InstanceContext* ctx, CorpusRec*& corpus);
// Opens and checks the corpus's signal (ok TRUE at once when it is open; FALSE for nullptr).
// Anything refused is reported; what was opened is closed again.
void OpenCorpus(InstanceContext* ctx, CorpusRec* corpus, bool trace, bool& ok);
// Disposes of the decompressor, closes every file and clears the opened mark.
void CloseCorpus(InstanceContext* ctx, CorpusRec* corpus);
// Opens, checks and closes the files a description needs (TRUE at once for a signal in memory).
void CheckCorpusFiles(InstanceContext* ctx, const MIRTKnowlDef::CorpusDescr* descr, std::string_view fileName,
                      std::string_view pathList, ModFiles::NameOrigin origin, bool& ok);

// The corpus's description (nullptr for nullptr).
const MIRTKnowlDef::CorpusDescr* GetCorpusDef(const CorpusRec* corpus);
// The corpus number (-1 for nullptr).
int32_t GetCorpusNr(const CorpusRec* corpus);
// TRUE when the corpus is open.
bool IsCorpusOpen(const CorpusRec* corpus);
// TRUE when the signal is held in sections (coding type 10 or more).
bool HasComprSignal(const CorpusRec* corpus);

// --- signal files ------------------------------------------------------------------

// Opens name along pathList as a signal file and reads its header, signature words and
// trailer into info; file := nullptr and ok FALSE (reported) when anything fails, the
// not-opened case only with report.
void OpenComprSigFile(InstanceContext* ctx, std::string_view pathList, std::string_view name,
                      ModFiles::NameOrigin origin, bool trace, bool report, MIRTBinFiles::BinFile*& file,
                      SigFileInfo& info, bool& ok);
// Takes entries 8 to 16 of a signal file's header into info; FALSE when a name is missing or
// a value is not an integer.
bool ReadComprSigHeader(InstanceContext* ctx, const MIRTBinFiles::HeaderTable& fields, SigFileInfo& info);
// TRUE when the signal file described by info fits descr; else reports -305.
bool CheckComprSigParams(InstanceContext* ctx, const MIRTKnowlDef::CorpusDescr& descr, const SigFileInfo& info);
// Opens a separate sampled-data file along pathList at rate, 16-bit linear; an empty name
// is refused (it would mean the recording device). Reports nothing.
void OpenCorpusSDFile(InstanceContext* ctx, std::string_view pathList, std::string_view name,
                      ModFiles::NameOrigin origin, int32_t rate, SDInOut::SDStream*& stream, bool& ok);

// --- reading the signal ---------------------------------------------------------------

// Moves the current data position to pos; a position outside the data reports -302 and
// closes the corpus. Nothing for a closed corpus.
void SetDataPos(InstanceContext* ctx, CorpusRec* corpus, int32_t pos);
// The current data position.
int32_t GetDataPos(const CorpusRec* corpus);
// Reads n 16-bit words at the current position into words (capacity wordsCap). More than
// 445 (or than the capacity) reports -9999, clears the output and reads that many.
void ReadAndShorts(InstanceContext* ctx, CorpusRec* corpus, int32_t& n, int16_t* words, int32_t wordsCap);
// Reads one 32-bit word at the current position (0 when it cannot be read).
void ReadInt32(InstanceContext* ctx, CorpusRec* corpus, int32_t& value);

// --- elements --------------------------------------------------------------------------------

// A cache with four buffers (many) or one, in working memory; released with the caller's mark.
EleCache* NewEleCache(InstanceContext* ctx, bool many);
// index := the entry of pair (a, b) in a context-pair table of count entries, -1 when absent.
// The chain walk is bounded by count and every link is checked, so a damaged table ends it.
void LookupContextPair(const MIRTKnowlDef::PairHeads* heads, const MIRTKnowlDef::PairEntry* entries, int32_t count,
                       int32_t a, int32_t b, int32_t& index);
// Starts the run of file records of pair (a, b) and side, cut to maxCount when that is above 0.
// With withOther (and a, b above 0) the other side's run is remembered when it has at most 1000
// records, and the cache then moves on after each load. A run outside the file's records is
// reported (-305) and left empty; a pair without a run, or a corpus without file records, is empty.
void StartEleRange(InstanceContext* ctx, CorpusRec* corpus, int32_t a, int32_t b, Side side, int32_t maxCount,
                   bool advance, bool withOther);
// Delivers the next min(records left, 1000) records of the run: buffer[offset .. offset+count-1]
// are records first .. first+count-1. count 0 (buffer nullptr) when the run is done.
// A buffer that holds the whole stretch is used without a read. Otherwise the slot to fill is
// loaded with the stretch (it moves on round-robin when the run advances the cache); when an
// other-side run is remembered, it is loaded into the following slot at the same time (when the
// cache has more than one buffer) and forgotten, so a later run of that side finds it cached.
void NextEleChunk(InstanceContext* ctx, CorpusRec* corpus, EleCache* cache, const MIRTFastLib::FileEleRecord*& buffer,
                  int32_t& offset, int32_t& count, int32_t& first);
// record := file record n; FALSE (record zeroed) when n is not a record of the file or the read fails.
bool ReadEleRecord(InstanceContext* ctx, CorpusRec* corpus, int32_t n, MIRTFastLib::FileEleRecord& record);
// The number of element records the corpus's signal file holds (0 without).
int32_t FileEleCount(const CorpusRec* corpus);
// index := the record of table (count records, sorted) with element number eleNr, -1 when absent.
void SearchEleNr(InstanceContext* ctx, int32_t count, const MIRTKnowlDef::Element* table, int32_t eleNr,
                 int32_t& index);
// number := the element number of in-memory record index, -1 outside the table.
void GetEleNr(InstanceContext* ctx, const MIRTKnowlDef::CorpusDescr* descr, int32_t index, int32_t& number);
// The length-table bucket of (phone a, accent flag b): (b + 4a) mod 500, never negative.
int32_t LenTableIndex(int32_t a, int32_t b);
// TRUE when the element lies at a word boundary: bBef or nextBnd is 2 or 3.
bool IsWordBoundEle(const MIRTFastLib::Features& f);
// The element-run counters of the instance.
EleCounters GetEleCounters(InstanceContext* ctx);

// --- acoustic units ---------------------------------------------------------------------------
//
// A unit has T period values, T = L + R - 1 when both counts are above 0 (the two parts share
// the middle period L - 1), else L + R. Period lists, as signal synthesis reads them:
// - part 0 (full unit): periods 0 .. T-1; part 1 (left): periods 0 .. L-1; part 2 (right):
//   periods L-1 .. T-1 (0 .. R-1 when L is 0). With L = 3, R = 4: T = 6, the left part is
//   periods 0, 1, 2 and the right part periods 2 .. 5; the boundary period 2 belongs to both.
// - GetUnitPeriods returns count = (periods of the part) + 1 entries: entry 0 is the corpus
//   period before the part's first period: period L-2 for a right part with L >= 2; for a part
//   that begins at the unit's first period, the last period of the unit's left corpus
//   neighbour (element number - 1) when that has a unit and the unit's left flag is clear,
//   else the unit's first period again, so that it can always be decoded on its own. Entries
//   1 .. count-1 are the part's periods in order. An empty part or a unit that cannot be read
//   gives count 0.
// - GetElePartInfo: left := L, right := R, leftFlag := bit 1 and rightFlag := bit 0 of the
//   unit's header word; signal synthesis takes L as the part boundary b.
// A unit whose header word div 4 is not 113 raises -9999; one with more than 255 period
// values, a negative count or a period length outside 1..445 is refused with -305. Neither
// is cached, and the reference stays invalid.

// Starts loading the stored words of period into the processor's caches where the corpus is
// in memory; no effect on any result.
void PrefetchSignal(const PeriodRec& period);

// ref := the full unit of element unitNr, (corpus, -1, -1) when it has none or cannot be read.
void GetAcUnitRef(InstanceContext* ctx, CorpusRec* corpus, int32_t unitNr, UnitRef& ref);
// TRUE when ref names a unit (a corpus, a start position and a part).
bool IsUnitRefValid(const UnitRef& ref);
// phone := the phone id of a full unit; -1 (traced) for any other reference.
void GetElePhoneId(InstanceContext* ctx, const UnitRef& ref, int32_t& phone);
// The unit's counts and flags (see above); zeros and FALSE (traced) unless ref is a full unit.
void GetElePartInfo(InstanceContext* ctx, const UnitRef& ref, int32_t& left, int32_t& right, bool& leftFlag,
                    bool& rightFlag);
// count := the entries of part (0, 1, 2) of the unit at ref (see above), cut to the outputs'
// size; per entry its period record, its length and its voicing (1 voiced, 0 unvoiced).
void GetUnitPeriods(InstanceContext* ctx, CorpusRec* corpus, const UnitRef& ref, int32_t part, int32_t& count,
                    std::span<PeriodRec> periods, std::span<int16_t> lengths, std::span<int16_t> voicing);
// length := the half length in ms of unit unitNr: which 1 the left, 2 the right, else both.
void GetUnitHalfLen(InstanceContext* ctx, CorpusRec* corpus, int32_t unitNr, int32_t which, int32_t& length);
// TRUE when every period of the part (which 1 left, 2 right, else the full unit) is voiced;
// FALSE when the unit has none or no periods there.
bool IsUnitPartVoiced(InstanceContext* ctx, CorpusRec* corpus, int32_t unitNr, int32_t which);
// The signal of one period: forward := its value >= 0, length := its length; samples (at most
// min(445, capacity)) are the stored words for coding types 0 to 9, else the decoded samples.
// A missing or closed corpus traces and gives length zero samples with ok FALSE.
void GetUnitSignal(InstanceContext* ctx, const PeriodRec& section, bool& forward, int32_t& codingType,
                   int32_t& codingParam, int32_t& length, int16_t* samples, int32_t capacity, bool& ok);
// Writes the phone symbol of ref, with ".a" for a left part and ".b" for a right part; "??.?"
// without a corpus or with a negative part.
void WriteElePhone(InstanceContext* ctx, const UnitRef& ref);

}  // namespace mirt::MIRTCorp
