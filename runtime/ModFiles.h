// Byte files of the base library: plain stdio files, in-memory files of the
// host ("$mem(address;length-address;capacity)"), members of protected ".sar"
// archives, and reading through a small block cache. Also the file-name
// mappings by which the host redirects names. Every open file is kept in a
// per-instance list and closed at termination. The success of the last call
// is read with Done().
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::ModFiles {

// An open file; nullptr stands for no file.
struct FileRecord;
using File = FileRecord*;

// Who produced a file name. In-memory file names are honoured only in names
// from the host (arguments of exported functions) and in the targets of
// mappings the host installed; in every other name they are ordinary names.
// Names from text (markup, rule output, item files) are refused outright when
// TextNameAllowed says so.
enum class NameOrigin : int32_t { Engine = 0, Host = 1, Text = 2 };

// TRUE when a name from text may be opened: not empty, not absolute, no ".."
// component, no in-memory or memory-image form.
bool TextNameAllowed(std::string_view name);

inline constexpr int32_t kNameLen = 512;         // capacity of a record's name
inline constexpr int32_t kKeyTableLen = 512;     // length of an archive key table
inline constexpr int32_t kMaxArchiveHeader = 1024;
inline constexpr int32_t kMaxAccessLen = 512;
inline constexpr int32_t kMaxMemberName = 512;
inline constexpr int32_t kIdentLen = 13;
inline constexpr int32_t kIdentScanLimit = 2000;  // the identification text ends within these bytes
inline constexpr uint32_t kEmptyBucket = 0xFFFFFFFFu;

// The system's file key: the access string that opens every archive.
std::string_view FileKey();
// The identification text of archives as stored (each byte 32 below the text).
std::string_view StoredIdent();
// Fills table with the base scrambling table of archives.
void BuildBaseKeyTable(InstanceContext* ctx, unsigned char (&table)[kKeyTableLen]);
// Adds the access string to a base table cyclically (unchanged for an empty one).
void KeyTable(unsigned char (&table)[kKeyTableLen], std::string_view access);
// The directory bucket of a member name ("/" separated) for bucketCount buckets.
uint32_t MemberBucket(std::string_view memberName, uint32_t bucketCount);

// Registers "ModFiles"; no mappings and no open files.
void Init(InstanceContext* ctx);
// Closes every file still open and removes every mapping.
void Terminate(InstanceContext* ctx);

// --- opening and closing ----------------------------------------------------

// Read open: the name unchanged, then each non-empty entry of searchPath
// (separated by character 10) joined directly in front of it. key is the
// scrambling key (files are always read unchanged), access the archive access
// string; cacheBlocks > 0 and blockSize > 0 give a block cache.
void OpenFile(InstanceContext* ctx, File& file, std::string_view searchPath, std::string_view name,
              std::string_view key, std::string_view access, int32_t cacheBlocks, int32_t blockSize,
              NameOrigin origin = NameOrigin::Engine);
// Read open of exactly this name: archive member, cached or plain file.
void OpenExact(InstanceContext* ctx, File& file, std::string_view name, std::string_view key,
               std::string_view access, int32_t cacheBlocks, int32_t blockSize,
               NameOrigin origin = NameOrigin::Engine);
// Opens a binary file for writing (created or truncated).
void OpenWrite(InstanceContext* ctx, File& file, std::string_view name, std::string_view key,
               NameOrigin origin = NameOrigin::Engine);
// Opens a text file for writing (created or truncated).
void OpenWriteText(InstanceContext* ctx, File& file, std::string_view name, std::string_view key,
                   NameOrigin origin = NameOrigin::Engine);
// Closes the file and frees its record; file := nullptr (Done FALSE for nullptr).
void Close(InstanceContext* ctx, File& file);

// --- reading and writing ----------------------------------------------------

// Reads n bytes (cut to bufCap) at the current position; n := bytes read.
void ReadBytes(InstanceContext* ctx, File file, void* buf, int32_t bufCap, int32_t& n);
// As ReadBytes, but a cached file is read directly, past its cache.
void ReadBytesUncached(InstanceContext* ctx, File file, void* buf, int32_t bufCap, int32_t& n);
// Reads one byte.
void ReadByte(InstanceContext* ctx, File file, char& ch);
// Writes n bytes (cut to bufCap); n := bytes written. Members are never written.
void WriteBytes(InstanceContext* ctx, File file, const void* buf, int32_t bufCap, int32_t& n);
// Writes one byte.
void WriteByte(InstanceContext* ctx, File file, char ch);
// Writes one character (stdio character output for stdio files).
void WriteChar(InstanceContext* ctx, File file, char ch);
// Moves to byte pos (of the member, for an archive member).
void SetPos(InstanceContext* ctx, File file, int32_t pos);
// The size in bytes (the member's size for an archive member); 0 for nullptr.
int32_t GetLength(InstanceContext* ctx, File file);
// Flushes a file open for writing.
void Flush(InstanceContext* ctx, File file);
// The name the file was opened under (after mapping; archive, separator, member).
void GetName(InstanceContext* ctx, File file, char* name, int32_t nameCap);
// TRUE when name, after mapping, is a permitted in-memory file name; gives its
// data address and its third number (the capacity).
bool IsMemFile(InstanceContext* ctx, std::string_view name, uintptr_t& address, uint32_t& length,
               NameOrigin origin = NameOrigin::Engine);
// The whole content of a file open for reading, size bytes (GetLength), as
// read-only memory that stays valid until the file is closed: an in-memory
// file's data, or a mapping of an operating-system file. nullptr for archive
// members, files open for writing and files that cannot be mapped: these are read.
const unsigned char* MapContents(InstanceContext* ctx, File file);
// The whole content of an operating-system file open for reading as private
// memory (writable; writes never reach the file) placed so that its byte at
// lies at address place; it stays valid after the file is closed, until
// UnmapCopy. nullptr when the file or the place does not allow it: the caller
// then reads the file.
void* MapCopyAt(InstanceContext* ctx, File file, int64_t at, uintptr_t place);
// Gives back the memory of MapCopyAt at place; FALSE when place is none of it.
bool UnmapCopy(InstanceContext* ctx, const void* place);
// TRUE: files can always be positioned.
bool CanReposition(InstanceContext* ctx);
// Success of the last operation.
bool Done(InstanceContext* ctx);
// The line-end character 10.
char GetEOL(InstanceContext* ctx);

// --- archives ---------------------------------------------------------------

// Scans for the identification text and reads the nine header fields of an
// archive; TRUE when all were found in order and the file type is "SAR".
// header receives the header text; integers start at -1, texts empty.
bool ReadArchiveHeader(InstanceContext* ctx, File file, char* header, int32_t headerCap, char* os,
                       int32_t osCap, int32_t& plang, int32_t& day, int32_t& month, int32_t& year,
                       char* fileType, int32_t fileTypeCap, int32_t& majVers, int32_t& minVers, char* info,
                       int32_t infoCap);

// --- file-name mappings -----------------------------------------------------

// Maps name to mapped (replacing the target of an existing mapping of name).
void AddFileNameMapping(InstanceContext* ctx, std::string_view name, std::string_view mapped,
                        NameOrigin origin = NameOrigin::Engine);
// Removes the mapping of name, warning when its target differs from mapped.
void DeleteFileNameMapping(InstanceContext* ctx, std::string_view name, std::string_view mapped);

}  // namespace mirt::ModFiles
