// Unicode: the native 8-bit character set and its code points, conversions
// between native text, UTF-8, UTF-16 and UTF-32, simple case mapping, and
// text files in seven encodings that read as UTF-8 with LF line ends.
// Malformed or unconvertible input prints one "*** " line on the console and
// clears the ok flag; nothing here records an error.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/ModFiles.h"
#include "runtime/m2_defs.h"

namespace mirt::ModUnicode {

// Largest valid code point.
inline constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// --- module -----------------------------------------------------------------

// Registers "ModUnicode", runs the initialisers it builds on and sets the line-end flags.
void Init(InstanceContext* ctx);
// Success of the last text-file operation.
bool Done(InstanceContext* ctx);

// --- code points and conversions ----------------------------------------------

// Length in bytes (1..4) of the UTF-8 character with this first byte; a continuation byte prints a line and gives 1.
int32_t DetUTF8Length(InstanceContext* ctx, char first);
// Number of characters of the UTF-8 text (up to a zero byte or the end); 1 with a line printed when malformed.
int32_t UTF8Length(InstanceContext* ctx, std::string_view s);
// Number of characters of all of text as UTF8Length counts them; -1, printing nothing, when malformed.
int32_t WellFormedUTF8Length(std::string_view text);
// Encodes c into buf (capacity at least 4); returns the bytes written, 0 with ok FALSE on failure.
int32_t UTF32ToUTF8(InstanceContext* ctx, uint32_t c, char* buf, int32_t bufCap, bool& ok);
// Decodes the UTF-8 character at the start of utf8 (missing bytes count as 0).
uint32_t UTF8ToUTF32(InstanceContext* ctx, std::string_view utf8, bool& ok);
// Decodes the UTF-16 character (one unit or a pair) at the start of utf16 (a missing unit counts as 0).
uint32_t UTF16ToUTF32(InstanceContext* ctx, std::u16string_view utf16, bool& ok);
// Code point of a native character; ok always TRUE.
uint32_t CharToUTF32(InstanceContext* ctx, char c, bool& ok);
// Native character of a code point; a blank with ok FALSE and a line printed when it has none.
char UTF32ToChar(InstanceContext* ctx, uint32_t c, bool& ok);
// Copies the UTF-8 character at pos of s (never past its end) into ch and advances pos.
void GetUTF8Char(InstanceContext* ctx, std::string_view s, int32_t& pos, char (&ch)[4]);
// Copies the UTF-16 character at pos of s (never past its end) into ch and advances pos.
void GetUTF16Char(InstanceContext* ctx, std::u16string_view s, int32_t& pos, char16_t (&ch)[2]);
// UTF-8 form of a native character; returns the bytes written.
int32_t CharToUTF8(InstanceContext* ctx, char c, char* buf, int32_t bufCap, bool& ok);
// UTF-8 form of the UTF-16 character at the start of utf16; returns the bytes written.
int32_t UTF16ToUTF8(InstanceContext* ctx, std::u16string_view utf16, char* buf, int32_t bufCap, bool& ok);
// Converts native text to UTF-8 in dst (s may lie in dst); returns the bytes written.
int32_t StringToUTF8(InstanceContext* ctx, std::string_view s, char* dst, int32_t dstCap, bool& ok);
// Simple lowercase mapping of Unicode 4.0 (c itself when there is none).
uint32_t ToLowerUTF32(InstanceContext* ctx, uint32_t c);
// Simple uppercase mapping of Unicode 4.0 (c itself when there is none).
uint32_t ToUpperUTF32(InstanceContext* ctx, uint32_t c);
// Lowers the UTF-8 text of src into dst (they may be the same array); returns the bytes written.
int32_t ToLowerUTF8(InstanceContext* ctx, const char* src, int32_t srcCap, char* dst, int32_t dstCap,
                    bool& ok);
// TRUE when no character of the UTF-8 text changes when lowered (an empty text gives TRUE).
bool IsLowerUTF8(InstanceContext* ctx, std::string_view s);
// TRUE when no character of the UTF-8 text changes when raised.
bool IsUpperUTF8(InstanceContext* ctx, std::string_view s);

// --- text files ---------------------------------------------------------------

// Encoding of a text file; the names "ascii", "utf8nobom", "utf8bom", "utf16be",
// "utf16le", "utf32be" and "utf32le" select them for standard input.
enum class TextEncoding : int32_t {
    ASCII_NATIVE = 0,  // native 8-bit characters
    UTF8NOBOM = 1,
    UTF8BOM = 2,       // EF BB BF
    UTF16BE = 3,       // FE FF
    UTF16LE = 4,       // FF FE
    UTF32BE = 5,       // 00 00 FE FF
    UTF32LE = 6,       // FF FE 00 00
};

// Bytes a text file read from a (block-cached) file takes from it at a time.
inline constexpr int32_t kTextReadAhead = 512;

// An open text file; owned by the caller from a successful open to CloseFile.
struct TextFile {
    ModFiles::File file;
    TextEncoding encoding;
    int32_t pendingIndex;  // pending[pendingIndex .. pendingCount-1] are not yet delivered
    int32_t pendingCount;
    uint8_t pending[4];    // UTF-8 form of the current character
    uint8_t prevLineEnd;   // 13 or 10 after a line-end byte, 0 after a folded pair
    // Bytes taken from the file but not yet decoded; used only for files read
    // through a cache (standard input is read byte by byte, so that a line
    // never waits for input beyond it).
    bool readAhead;
    int32_t aheadPos;
    int32_t aheadLen;
    uint8_t ahead[kTextReadAhead];
};

// Names beginning with "/dev/stdin" denote standard input; a suffix after the
// first '.' names its encoding ("/dev/stdin.utf16le"). origin tells whether the
// name came from the host (only then may it be an in-memory file name).

// Encoding of the named file (found := it could be opened; always TRUE for standard input).
TextEncoding DetectEncoding(InstanceContext* ctx, std::string_view searchPath, std::string_view name,
                            std::string_view key, std::string_view access, bool& found,
                            ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine);
// Detects the encoding and opens the file for reading past its byte-order mark.
void OpenInput(InstanceContext* ctx, TextFile*& textFile, std::string_view searchPath, std::string_view name,
               std::string_view key, std::string_view access, TextEncoding& encoding,
               ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine);
// Opens a text file for writing and writes its byte-order mark.
void OpenOutput(InstanceContext* ctx, TextFile*& textFile, std::string_view name, TextEncoding encoding,
                ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine);
// Closes the file and frees the record; textFile := nullptr.
void CloseFile(InstanceContext* ctx, TextFile*& textFile);
// The next byte of the text as UTF-8, every line end given as 10; 0 with Done FALSE at the end.
void ReadByte(InstanceContext* ctx, TextFile* textFile, char& byte);
// Reads one UTF-8 character into ch; len := its length in bytes.
void ReadUTF8Char(InstanceContext* ctx, TextFile* textFile, char (&ch)[4], int32_t& len);
// Reads one line (without its line end) into line; n := the bytes of the whole line.
void ReadLine(InstanceContext* ctx, TextFile* textFile, char* line, int32_t lineCap, int32_t& n);
// Skips bytes 1 to 32, then reads the bytes above 32 into word (those beyond its capacity are dropped).
void ReadWord(InstanceContext* ctx, TextFile* textFile, char* word, int32_t wordCap);
// Reads a word and converts it to an integer.
void ReadInt(InstanceContext* ctx, TextFile* textFile, int32_t& value);
// Writes the platform's line end in the file's encoding.
void WriteLn(InstanceContext* ctx, TextFile* textFile);
// Writes one character; surrogates and values above 10FFFF are refused.
void WriteUTF32Char(InstanceContext* ctx, uint32_t c, TextFile* textFile);
// Writes a UTF-8 (isUTF8) or native text; every 10 becomes the line end.
void WriteString(InstanceContext* ctx, TextFile* textFile, std::string_view s, bool isUTF8);

}  // namespace mirt::ModUnicode
