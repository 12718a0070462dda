// Binary data files: the container shared by lingware, memory images, binary
// item files and corpus files. A file starts with the maker's banner, a header
// of named text fields, the software major and minor version and a
// compression marker; the data follow as written or as one LZW stream. The
// module also holds the typed encodings every reader and writer uses.
//
// Every procedure sets the module's Done flag; Succeeded() reads it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "lingware/MIRTBinFilesLzw.h"
#include "runtime/ModFiles.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTBinFiles {

inline constexpr int32_t kFieldLen = 50;
inline constexpr int32_t kNrHeaderFields = 30;
inline constexpr int32_t kMaxHeaderText = 3030;
inline constexpr int32_t kBannerLen = 13;
inline constexpr int32_t kBannerScanLimit = 2000;  // the banner ends within these bytes
inline constexpr int32_t kLargeBlockChunk = 10000000;
inline constexpr int32_t kCheckLineLen = 200;

// The maker's banner; files store each character lowered by 0x20.
inline constexpr std::string_view kBannerText = "MIRT DATAFILE";
static_assert(kBannerText.size() == kBannerLen);

// Compression of the data part: 0 none, 1 LZW; other values read as none.
using BinCompression = uint32_t;
inline constexpr BinCompression kNoCompression = 0;
inline constexpr BinCompression kLzwCompression = 1;

// Check modes of a header field.
inline constexpr uint32_t kCheckNone = 0;
inline constexpr uint32_t kCheckEqual = 1;
inline constexpr uint32_t kCheckNotAbove = 2;  // any mode above 1 compares version numbers

struct BinHeaderField {
    char name[kFieldLen];
    char value[kFieldLen];
    uint32_t checkMode;
};

// A header-field table; owned by the caller.
using HeaderTable = std::array<BinHeaderField, kNrHeaderFields>;

// Entries of fixed meaning.
inline constexpr int32_t kFieldOS = 0;
inline constexpr int32_t kFieldPlatform = 1;
inline constexpr int32_t kFieldDay = 2;
inline constexpr int32_t kFieldMonth = 3;
inline constexpr int32_t kFieldYear = 4;
inline constexpr int32_t kFieldFixAddr = 5;
inline constexpr int32_t kFieldFileType = 6;

// An open binary data file (a dynamic-memory record).
struct BinFile {
    ModFiles::File file;
    bool forWriting;
    BinCompression compression;
    LzwState* codec;  // the LZW block of a file with compression 1, else nullptr
    bool lostBytes;   // a write to the underlying file failed: the file is incomplete
};

// Registers "MIRTBinFiles", initialises its imports; Done TRUE, peak 0.
void Init(InstanceContext* ctx);
// The module's Done flag: TRUE when the last operation succeeded.
bool Succeeded(InstanceContext* ctx);
// Makes headers written from now on carry this date (day 0: today's date again); for tests.
void FixHeaderDate(InstanceContext* ctx, int32_t day, int32_t month, int32_t year);

// --- header fields ----------------------------------------------------------

// Gives every entry an empty name and value and check mode 0.
void ClearHeaderFields(InstanceContext* ctx, HeaderTable& fields);
// Sets entry i (name and value cut at 50 characters) and its check mode.
void SetHeaderField(InstanceContext* ctx, HeaderTable& fields, int32_t i, std::string_view name,
                    std::string_view value, uint32_t mode);
// Sets entry i with n in decimal as its value.
void SetHeaderFieldInt(InstanceContext* ctx, HeaderTable& fields, int32_t i, std::string_view name, int32_t n,
                       uint32_t mode);
// Copies the value of entry i.
void GetHeaderField(InstanceContext* ctx, const HeaderTable& fields, int32_t i, char* value, int32_t valueCap);
// n := the value of entry i as a signed decimal number; FALSE when it is none.
bool GetHeaderFieldInt(InstanceContext* ctx, const HeaderTable& fields, int32_t i, int32_t& n);
// Fills entries 0 to 6: platform name and number (mode), date, "FIXADDR" 0 and fileType (mode 1).
void SetDefaultHeaderFields(InstanceContext* ctx, std::string_view fileType, HeaderTable& fields, uint32_t mode);
// Compares a file's fields with the expected ones; messages receives one line per mismatch.
void CheckLingwareHeader(InstanceContext* ctx, const HeaderTable& actual, const HeaderTable& expected, bool& ok,
                         char* messages, int32_t messagesCap);
// Header text of a table: name, blank, value, two blanks per entry ("_" for empty);
// returns its length (cut at textCap, warning 101 when cut).
int32_t FormatHeaderText(InstanceContext* ctx, const HeaderTable& fields, char* text, int32_t textCap);
// Splits header text at codes 1 to 32 into names and values of the entries; check modes stay.
void ParseHeaderText(InstanceContext* ctx, const char* text, int32_t textLen, HeaderTable& fields);

// --- files ------------------------------------------------------------------
// Names may be in-memory file names only when origin is Host (names the host passed).

// Creates name and writes banner, header, version bytes and marker; f := nullptr on failure.
void CreateBinFile(InstanceContext* ctx, BinFile*& f, std::string_view name, const HeaderTable& fields,
                   BinCompression compression, int32_t& dataOffset,
                   ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine);
// Opens name along pathList and reads its header into fields; f := nullptr on failure.
void OpenBinFile(InstanceContext* ctx, BinFile*& f, int32_t cacheMode, std::string_view pathList,
                 std::string_view name, HeaderTable& fields, int32_t& dataOffset,
                 ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine);
// Opens name along pathList as plain data without a header.
void OpenRawFile(InstanceContext* ctx, BinFile*& f, int32_t cacheMode, std::string_view pathList,
                 std::string_view name, ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine);
// Reads only the header: 1 success, 0 file not found, -1 header not readable (fields cleared).
int32_t ReadBinHeaderOnly(InstanceContext* ctx, std::string_view pathList, std::string_view name, char* fullName,
                          int32_t fullNameCap, HeaderTable& fields,
                          ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine);
// Ends an LZW stream, pads an uncompressed written file to a multiple of 8 when pad, closes; f := nullptr.
// Done is FALSE when any byte written to the file was lost.
void CloseBinFile(InstanceContext* ctx, bool pad, BinFile*& f);
// CloseBinFile without padding.
void Close(InstanceContext* ctx, BinFile*& f);
// Copies the name the file was opened under.
void GetFileName(InstanceContext* ctx, const BinFile* f, char* name, int32_t nameCap);
// The length of the underlying file (flushed first when written).
int32_t FileLength(InstanceContext* ctx, BinFile* f);
// Moves to byte pos of an uncompressed file.
void SetPos(InstanceContext* ctx, BinFile* f, int32_t pos);

// --- bytes ------------------------------------------------------------------

// Writes n bytes (through the coder for LZW); n := bytes moved. FALSE once any byte of
// the file was lost, this call's or an earlier one's (the coder writes its output late).
bool WriteBytes(InstanceContext* ctx, BinFile* f, const void* buffer, int32_t& n);
// Reads up to n bytes (through the decoder for LZW); n := bytes moved; TRUE when all came.
bool ReadBytes(InstanceContext* ctx, BinFile* f, void* buffer, int32_t& n);
// Reads n bytes; Done only when all came.
void ReadBytesExact(InstanceContext* ctx, BinFile* f, void* buffer, int32_t n);
// Reads n bytes.
void ReadRawBytes(InstanceContext* ctx, BinFile* f, void* buffer, int32_t n);
// Reads size bytes of an uncompressed file straight to address; n := bytes read.
void ReadBlock(InstanceContext* ctx, BinFile* f, void* address, int32_t size, int32_t& n);
// Reads n bytes of an uncompressed file straight to address in large chunks; n := bytes read.
void ReadLargeBlock(InstanceContext* ctx, BinFile* f, void* address, int32_t& n);

// --- typed values -------------------------------------------------------------

// Base-128 form of v, most significant group first; returns its length (1 to 5).
int32_t EncodeCard(uint32_t v, uint8_t (&bytes)[5]);
// Zigzag form of n: 2n for n >= 0, -2n-1 for n < 0.
uint32_t ZigzagEncode(int32_t n);
// Inverse of ZigzagEncode.
int32_t ZigzagDecode(uint32_t v);
// The value of four offset-binary bytes (low first, value + 2^31).
int32_t DecodeOffsetInt32(const uint8_t* bytes);

// Writes v in base 128.
void WriteCard(InstanceContext* ctx, BinFile* f, uint32_t v);
// Reads a base-128 number; more than 32 bits is corruption (-302).
void ReadCard(InstanceContext* ctx, BinFile* f, uint32_t& v);
// Writes n as zigzag number.
void WriteInt(InstanceContext* ctx, BinFile* f, int32_t n);
// Reads a zigzag number.
void ReadInt(InstanceContext* ctx, BinFile* f, int32_t& n);
// Reads a zigzag number that must fit 16 bits (-9999 otherwise; the low 16 bits are kept).
void ReadShortInt(InstanceContext* ctx, BinFile* f, int16_t& n);
// Writes a set of 0 to 31 as its bit mask.
void WriteSet(InstanceContext* ctx, BinFile* f, uint32_t set);
// Reads a set of 0 to 31.
void ReadSet(InstanceContext* ctx, BinFile* f, uint32_t& set);
// Writes a real as mantissa and exponent (warning 99 when the pair does not give it back).
void WriteReal(InstanceContext* ctx, BinFile* f, float x);
// Reads a real written by WriteReal.
void ReadReal(InstanceContext* ctx, BinFile* f, float& x);
// Writes one byte.
void WriteByte(InstanceContext* ctx, BinFile* f, uint8_t b);
// Reads one byte: TRUE only when it is 1.
void ReadBool(InstanceContext* ctx, BinFile* f, bool& b);
// Writes the length of text and its bytes.
void WriteBinString(InstanceContext* ctx, BinFile* f, std::string_view text);
// Reads a string into text (terminated when shorter than textCap); a bad length is -302.
void ReadBinString(InstanceContext* ctx, BinFile* f, char* text, int32_t textCap);
// Reads a length and that many bytes into chars (not terminated); a bad length is -9999.
void ReadCharSeq(InstanceContext* ctx, BinFile* f, char* chars, int32_t charsCap, int32_t& length);
// Reads count offset-binary 16-bit numbers (low byte first, value + 32768).
void ReadOffsetInt16Array(InstanceContext* ctx, BinFile* f, int16_t* values, int32_t count);
// Reads one offset-binary 32-bit number.
void ReadOffsetInt32(InstanceContext* ctx, BinFile* f, int32_t& n);

// --- file images in memory ------------------------------------------------------

// Searches the banner from address on (up to 2000 positions, never past end);
// address := just behind it.
bool FindMemBanner(InstanceContext* ctx, const uint8_t*& address, const uint8_t* end);
// Reads the header of a file image ending at end (at most 3030 characters of its text are
// parsed): address := its first data byte, fields filled.
void ReadMemHeader(InstanceContext* ctx, const uint8_t*& address, const uint8_t* end, HeaderTable& fields,
                   bool& found);

}  // namespace mirt::MIRTBinFiles
