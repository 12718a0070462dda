/*
 * Lays out a whole archive in one string: the prefix, the identification text, the header, the
 * access string, and a directory of bucket table, name chains and member data. The access string
 * is scrambled with the base table, and the table for the directory is then derived from it, so
 * the two steps cannot be swapped. Key positions count from the end of the prefix, so its length
 * does not change the scrambled bytes. Numbers are stored high byte first. Writing the result to
 * disk is a separate step.
 */
#include "tools/lingwrite/ArchiveWriter.h"

#include <cstdio>

#include "runtime/ModFiles.h"

namespace mirt::lingwrite {

namespace {

void PutU16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}

void PutU32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length takes 16 bits, so s must not be longer than 65535 bytes.
void PutCounted(std::string& out, const std::string& s) {
    PutU16(out, static_cast<uint32_t>(s.size()));
    out += s;
}

// Adds table[(position - keyBase) mod 512] to every byte of out from `from` to `to`.
void Scramble(std::string& out, std::size_t from, std::size_t to, std::size_t keyBase,
              const unsigned char (&table)[ModFiles::kKeyTableLen]) {
    for (std::size_t p = from; p < to; ++p) {
        const std::size_t k = (p - keyBase) % ModFiles::kKeyTableLen;
        // The sum wraps at 256 (200 + 100 gives 44), so subtracting the same table byte restores
        // the original.
        out[p] = static_cast<char>(static_cast<unsigned char>(out[p]) + table[k]);
    }
}

}  // namespace

std::string DefaultArchiveHeader(const std::string& fileType) {
    return "OS Linux x PLANG 1 x DAY 26 x MONTH 12 x YEAR 2026 x FILETYPE " + fileType +
           " x MAJVERS 4 x MINVERS 3 x INFO test x";
}

std::string BuildArchive(InstanceContext* ctx, const ArchiveLayout& layout) {
    std::string out = layout.prefix;
    const std::size_t keyBase = out.size();
    out += ModFiles::StoredIdent();
    PutCounted(out, layout.header.empty() ? DefaultArchiveHeader() : layout.header);

    unsigned char table[ModFiles::kKeyTableLen];
    ModFiles::BuildBaseKeyTable(ctx, table);
    const std::size_t accessStart = out.size();
    PutCounted(out, layout.access);
    Scramble(out, accessStart, out.size(), keyBase, table);
    ModFiles::KeyTable(table, layout.access);

    // Directory: bucket table right at the directory base, then the chains,
    // then the member data.
    const std::size_t dirStart = out.size();
    const uint32_t buckets = layout.buckets == 0 ? 1 : layout.buckets;
    std::vector<std::vector<std::size_t>> byBucket(buckets);
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        byBucket[ModFiles::MemberBucket(layout.members[i].name, buckets)].push_back(i);
    }
    std::string chains;
    std::vector<uint32_t> chainOffset(buckets, ModFiles::kEmptyBucket);
    const uint32_t tableBytes = 4 * buckets;
    std::vector<std::size_t> offsetSlot(layout.members.size());
    for (uint32_t b = 0; b < buckets; ++b) {
        if (byBucket[b].empty()) continue;
        // Offsets count from the first byte of the bucket table. With 101 buckets the table takes
        // 404 bytes, so the first chain is at 404.
        chainOffset[b] = tableBytes + static_cast<uint32_t>(chains.size());
        for (std::size_t i : byBucket[b]) {
            PutCounted(chains, layout.members[i].name);
            // The data offset is unknown until all chains are written, so four zero bytes hold its
            // place and their position is kept for the loop below.
            offsetSlot[i] = chains.size();
            PutU32(chains, 0);
            PutU32(chains, static_cast<uint32_t>(layout.members[i].data.size()));
        }
        // A name length of zero ends the chain.
        PutU16(chains, 0);
    }
    std::string data;
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        // With one bucket and one member "a", the table takes 4 bytes and the chain 2 + 1 + 4 + 4
        // + 2 = 13, so the data starts at 17.
        const uint32_t offset = tableBytes + static_cast<uint32_t>(chains.size() + data.size());
        std::string slot;
        PutU32(slot, offset);
        chains.replace(offsetSlot[i], 4, slot);
        data += layout.members[i].data;
    }
    PutU32(out, layout.buckets);
    PutU32(out, layout.reserved);
    PutU32(out, 0);  // the bucket table starts at the directory base
    for (uint32_t off : chainOffset) PutU32(out, off);
    out += chains;
    out += data;
    Scramble(out, dirStart, out.size(), keyBase, table);
    return out;
}

bool WriteBytesToFile(const std::string& path, const std::string& bytes) {
    // Written beside and renamed over the old file: an engine that maps the old file keeps it whole.
    const std::string part = path + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed in every case, and its failure counts because
    // buffered bytes may be written only then. The old file stays untouched unless the rename
    // succeeds.
    if (std::fclose(f) != 0 || !ok || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

}  // namespace mirt::lingwrite
