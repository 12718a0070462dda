// The file record of ModFiles and the helpers its sources share. Private to
// the module's sources (ModFiles.cpp and ModFilesArchive.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "runtime/ModFiles.h"

namespace mirt::ModFiles {

// One block of the read cache.
struct CacheBlock {
    unsigned char* buffer = nullptr;
    int64_t filePos = 0;   // file position of the buffer's first byte
    int32_t fill = -1;     // valid bytes; -1 = positioned but not loaded
    int32_t offset = 0;    // read offset inside the buffer
};

struct FileRecord {
    char name[kNameLen] = {};
    bool forWriting = false;
    bool inMemory = false;
    bool member = false;
    bool cached = false;
    std::FILE* stdio = nullptr;
    // in-memory file (the host's memory)
    unsigned char* memData = nullptr;
    uint32_t* memLength = nullptr;
    uint32_t memCapacity = 0;
    // size and current position of the stdio file or the in-memory data
    int64_t size = 0;
    int64_t position = 0;
    // archive member
    int64_t memberStart = 0;
    int64_t memberSize = 0;
    int64_t memberPos = 0;
    int64_t keyBase = 0;
    int32_t keyTableLen = 0;
    unsigned char keyTable[kKeyTableLen] = {};
    // read cache
    int32_t cacheBlocks = 0;
    int32_t blockSize = 0;
    CacheBlock* blocks = nullptr;
    int32_t* order = nullptr;  // block indices, most recently used first
    int64_t cachePos = 0;      // the cached reader's position
    // the read-only mapping of the whole stdio file (MapContents), nullptr when none
    const unsigned char* mapped = nullptr;
    // open-file list
    FileRecord* next = nullptr;
    FileRecord* prev = nullptr;
};

// Sets the module's success flag.
void SetDone(InstanceContext* ctx, bool done);
// Plain open in mode 0 "rb", 1 "wb", 2 "r", 3 "w" (after mapping).
File PlainOpen(InstanceContext* ctx, std::string_view name, int32_t mode, NameOrigin origin);
// Frees a record (closing its stdio file) and unlinks it; TRUE when closing succeeded.
bool DisposeRecord(InstanceContext* ctx, File file);
// Reads from the stdio file or the in-memory data at the record's position,
// past any cache and scrambling; returns the bytes read, -1 on a stdio failure.
int32_t RawRead(InstanceContext* ctx, File file, unsigned char* buf, int32_t n);
// Moves the stdio file or the in-memory data to pos; FALSE on failure.
bool RawSeek(InstanceContext* ctx, File file, int64_t pos);

// Opens a member of the archive archiveName; nullptr on any failure.
File OpenArchiveMember(InstanceContext* ctx, std::string_view archiveName, std::string_view memberName,
                       std::string_view access, NameOrigin origin);
// Reads from an archive member, confined to its bytes and unscrambled.
void ReadMember(InstanceContext* ctx, File file, unsigned char* buf, int32_t& n);
// Positions an archive member.
void SetMemberPos(InstanceContext* ctx, File file, int32_t pos);

}  // namespace mirt::ModFiles
