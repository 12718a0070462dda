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
#include <string_view>

#include "acoustic/MIRTDecomprSig.h"
#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlDefCorpus.h"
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
    uint8_t flag1 = 0;  // bit 1 of the unit's header word
    uint8_t flag0 = 0;  // bit 0 of the unit's header word
    int16_t left = 0;
    int16_t right = 0;
    int16_t total = 0;
    std::array<int16_t, kMaxPeriods> periods{};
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
    const void* phoneSymbols;  // the voice's phone-symbol table
};

// The value that stands for no open file, no handle and no record.
constexpr std::nullptr_t NilFile() { return nullptr; }

// Registers "MIRTCorp", initialises the modules it uses and clears its variables; opens no file.
void Init(InstanceContext* ctx);

// --- corpus records ------------------------------------------------------------

// corpus := a closed record with no files, no element run and an empty unit cache.
void NewCorpus(InstanceContext* ctx, int32_t corpusNr, const MIRTKnowlDef::CorpusDescr* descr,
               std::string_view fileName, ModFiles::NameOrigin origin, const MIRTDecomprSig::DecoderParams& signature,
               std::string_view pathList, const void* phoneSymbols, CorpusRec*& corpus);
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

}  // namespace mirt::MIRTCorp
