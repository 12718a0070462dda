// Members of protected ".sar" archives: the identification scan, the header
// fields, the access check, the scrambled directory and unscrambled reads.
#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/DecimalDigits.h"
#include "runtime/ModFilesRecord.h"
#include "runtime/ModPAL.h"

namespace mirt::ModFiles {

namespace {

// The fixed constants archives depend on; never change them.
constexpr std::string_view kIdentText = "MIRT-ARCHIVE1";
constexpr std::string_view kFileKey = "GTd7FguoV8FWnFbB0JxXujr4qqaaABvvLOzAxzXMcU1vsHiQMaRiNTN9Ox98whGc";
// Start value for BuildBaseKeyTable. Another seed gives another table, and every scrambled byte of
// existing archives would then decode wrongly.
constexpr int32_t kKeySeed = 19690720;
constexpr uint32_t kSmallBucketCount = 101;
constexpr uint32_t kLargeBucketCount = 1731;
constexpr int32_t kHeaderFields = 9;
constexpr int32_t kMaxTextValue = 31;

// StoredIdentText and the window in FindIdent are sized by kIdentLen, so the text and that
// constant must change together.
static_assert(kIdentText.size() == static_cast<std::size_t>(kIdentLen));
static_assert(kFileKey.size() == 64);

// The key byte taken from the generator's state: its middle decimal digits.
unsigned char KeyByte(int32_t seed) { return static_cast<unsigned char>((seed / 10000) % 256); }

// Built at compile time by lowering each character by 32: 'M' (77) is stored as 45, '1' (49) as
// 17. FindIdent compares file bytes with this form, not with the readable text.
struct StoredIdentText {
    char text[kIdentLen];
    constexpr StoredIdentText() : text() {
        for (int32_t i = 0; i < kIdentLen; ++i) text[i] = static_cast<char>(kIdentText[static_cast<std::size_t>(i)] - 32);
    }
};
constexpr StoredIdentText kStoredIdent;

// Maps an absolute file position to its key table entry, counted cyclically from the
// identification text. With keyBase 100, position 613 gives 513 % 512 = 1. The remainder is
// negative for positions before the base, hence the correction: position 99 gives -1, then 511. As
// only the position matters, reads may start anywhere and have any size.
std::size_t KeyIndex(const FileRecord* f, int64_t pos) {
    const int64_t d = (pos - f->keyBase) % kKeyTableLen;
    return static_cast<std::size_t>(d < 0 ? d + kKeyTableLen : d);
}

// Reads exactly n bytes at the record's position, unscrambling them when asked.
bool ReadExact(InstanceContext* ctx, File f, unsigned char* buf, int32_t n, bool unscramble) {
    // Taken before the read, because RawRead advances f->position and the key index needs the
    // place of the first byte.
    const int64_t start = f->position;
    if (RawRead(ctx, f, buf, n) != n) return false;
    if (unscramble) {
        // The subtraction wraps modulo 256: stored 5 with key byte 10 gives 251.
        for (int32_t k = 0; k < n; ++k) buf[k] = static_cast<unsigned char>(buf[k] - f->keyTable[KeyIndex(f, start + k)]);
    }
    return true;
}

// High byte first: the bytes 1 and 2 give 258.
bool ReadU16(InstanceContext* ctx, File f, uint32_t& value, bool unscramble) {
    unsigned char b[2];
    if (!ReadExact(ctx, f, b, 2, unscramble)) return false;
    value = (static_cast<uint32_t>(b[0]) << 8) | b[1];
    return true;
}

bool ReadU32(InstanceContext* ctx, File f, uint32_t& value, bool unscramble) {
    unsigned char b[4];
    if (!ReadExact(ctx, f, b, 4, unscramble)) return false;
    // The casts come before the shifts so that a top byte of 128 or more is not shifted into the
    // sign of an int.
    value = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
            (static_cast<uint32_t>(b[2]) << 8) | b[3];
    return true;
}

// A u16 length and that many bytes (refused above maxLen).
bool ReadCountedString(InstanceContext* ctx, File f, std::string& s, int32_t maxLen, bool unscramble) {
    uint32_t len = 0;
    // The length is checked before the string is sized, so a damaged length cannot cause a large
    // allocation or read.
    if (!ReadU16(ctx, f, len, unscramble) || len > static_cast<uint32_t>(maxLen)) return false;
    s.assign(len, '\0');
    return ReadExact(ctx, f, reinterpret_cast<unsigned char*>(s.data()), static_cast<int32_t>(len), unscramble);
}

// A signed decimal header value.
bool ParseInt(std::string_view s, int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    const DigitRun run = ReadDigits(s, i);
    // Nine digits at most, so the value fits an int32_t with either sign. Text after the digits,
    // as in "12a", is refused.
    if (run.count == 0 || run.count > 9 || i != s.size()) return false;
    const auto v = static_cast<int32_t>(run.value);
    value = negative ? -v : v;
    return true;
}

// Scans for the identification text within the first bytes of the file and
// sets the key base to its first byte.
bool FindIdent(InstanceContext* ctx, File f) {
    // Sliding window over the last 13 bytes. Moving on by one byte at a time finds the text at any
    // offset, even right after a partial match.
    unsigned char window[kIdentLen];
    if (!ReadExact(ctx, f, window, kIdentLen, false)) return false;
    int32_t count = kIdentLen;
    while (std::memcmp(window, kStoredIdent.text, kIdentLen) != 0) {
        // count is the number of bytes read so far, so the text must end within the limit.
        if (count >= kIdentScanLimit) return false;
        std::memmove(window, window + 1, kIdentLen - 1);
        if (!ReadExact(ctx, f, window + kIdentLen - 1, 1, false)) return false;
        ++count;
    }
    // The position is now just past the text: found at offset 40, it is 53 and the base becomes
    // 40. Nothing can be unscrambled correctly before this is set.
    f->keyBase = f->position - kIdentLen;
    return true;
}

// Positions the archive file at dirBase + offset when that lies inside the file
// with room for need bytes.
bool SeekInside(InstanceContext* ctx, File f, int64_t dirBase, uint32_t offset, int64_t need) {
    // Computed in 64 bits, so an offset near the 32-bit limit cannot wrap round and pass the size
    // check.
    const int64_t pos = dirBase + static_cast<int64_t>(offset);
    return pos + need <= f->size && RawSeek(ctx, f, pos);
}

// Looks the member up in the scrambled directory; gives its offset and size.
bool FindMember(InstanceContext* ctx, File f, std::string_view member, uint32_t& offset, uint32_t& size) {
    uint32_t buckets = 0;
    uint32_t reserved = 1;
    uint32_t tableOffset = 0;
    if (!ReadU32(ctx, f, buckets, true) || !ReadU32(ctx, f, reserved, true) || !ReadU32(ctx, f, tableOffset, true)) {
        return false;
    }
    if ((buckets != kSmallBucketCount && buckets != kLargeBucketCount) || reserved != 0) return false;
    // All offsets in the directory count from here, the byte after its three leading numbers.
    const int64_t dirBase = f->position;
    const uint32_t bucket = MemberBucket(member, buckets);
    uint32_t chain = kEmptyBucket;
    // The bucket table holds 4-byte entries, so bucket 5 lies 20 bytes into it. An entry is either
    // kEmptyBucket or the offset of the bucket's first name.
    if (!SeekInside(ctx, f, dirBase + static_cast<int64_t>(tableOffset), 4 * bucket, 4) ||
        !ReadU32(ctx, f, chain, true) || chain == kEmptyBucket || !SeekInside(ctx, f, dirBase, chain, 2)) {
        return false;
    }
    std::string name;
    // The entries of a bucket lie one after another as name, offset and size. An empty name ends
    // them, so an empty member name is never found.
    for (;;) {
        if (!ReadCountedString(ctx, f, name, kMaxMemberName, true) || name.empty()) return false;
        if (!ReadU32(ctx, f, offset, true) || !ReadU32(ctx, f, size, true)) return false;
        if (name == member) break;
    }
    f->memberStart = dirBase + static_cast<int64_t>(offset);
    f->memberSize = size;
    // Accepts the member only if it lies wholly inside the file, and leaves the position at its
    // first byte, as OpenArchiveMember's memberPos of 0 requires.
    return SeekInside(ctx, f, dirBase, offset, size);
}

}  // namespace

std::string_view FileKey() { return kFileKey; }

std::string_view StoredIdent() { return std::string_view(kStoredIdent.text, kIdentLen); }

void BuildBaseKeyTable(InstanceContext* ctx, unsigned char (&table)[kKeyTableLen]) {
    int32_t seed = kKeySeed;
    for (unsigned char& b : table) {
        ModPAL::Random(ctx, seed);
        // Random advances seed in place, so the entries depend on this order. A seed of 123456789
        // gives 12345 % 256 = 57.
        b = KeyByte(seed);
    }
}

void KeyTable(unsigned char (&table)[kKeyTableLen], std::string_view access) {
    if (access.empty()) return;
    for (std::size_t i = 0; i < static_cast<std::size_t>(kKeyTableLen); ++i) {
        // Adds modulo 256 to what is there, so a second call would add again. For "ab" even
        // entries gain 97 and odd ones 98.
        table[i] = static_cast<unsigned char>(table[i] + static_cast<unsigned char>(access[i % access.size()]));
    }
}

uint32_t MemberBucket(std::string_view memberName, uint32_t bucketCount) {
    if (bucketCount == 0) return 0;
    uint32_t h = 0;
    // Reducing at each step keeps h small for both archive bucket counts. For "ab" and 101
    // buckets: 97, then (97 * 117 + 98) % 101 = 34. The cast makes bytes above 127 hash alike
    // whether char is signed or not.
    for (char c : memberName) h = (h * 117 + static_cast<unsigned char>(c)) % bucketCount;
    return h;
}

bool ReadArchiveHeader(InstanceContext* ctx, File file, char* header, int32_t headerCap, char* os,
                       int32_t osCap, int32_t& plang, int32_t& day, int32_t& month, int32_t& year,
                       char* fileType, int32_t fileTypeCap, int32_t& majVers, int32_t& minVers, char* info,
                       int32_t infoCap) {
    // Results are reset before anything can fail. After a later failure, the fields already parsed
    // keep their values.
    plang = day = month = year = majVers = minVers = -1;
    BoundedText(header, headerCap).Assign({});
    BoundedText(os, osCap).Assign({});
    BoundedText(fileType, fileTypeCap).Assign({});
    BoundedText(info, infoCap).Assign({});
    if (file == nullptr || !FindIdent(ctx, file)) return false;
    std::string text;
    if (!ReadCountedString(ctx, file, text, kMaxArchiveHeader, false)) return false;
    BoundedText(header, headerCap).Assign(text);

    static constexpr std::string_view kKeys[kHeaderFields] = {"OS",       "PLANG",   "DAY",     "MONTH", "YEAR",
                                                              "FILETYPE", "MAJVERS", "MINVERS", "INFO"};
    // ints[k] decides how a field is parsed; texts[k] cannot, since OpenArchiveMember passes null
    // for the texts.
    int32_t* ints[kHeaderFields] = {nullptr, &plang, &day, &month, &year, nullptr, &majVers, &minVers, nullptr};
    char* texts[kHeaderFields] = {os, nullptr, nullptr, nullptr, nullptr, fileType, nullptr, nullptr, info};
    const int32_t caps[kHeaderFields] = {osCap, 0, 0, 0, 0, fileTypeCap, 0, 0, infoCap};
    std::string_view rest = text;
    auto nextToken = [&rest]() {
        const std::size_t blank = rest.find(' ');
        const std::string_view tok = rest.substr(0, blank);
        rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
        return tok;
    };
    std::string_view type;
    for (int32_t k = 0; k < kHeaderFields; ++k) {
        const std::string_view key = nextToken();
        const std::string_view value = nextToken();
        // Each field takes three tokens, and the third is dropped unchecked. After the last field
        // it may be missing, as nextToken then gives an empty view.
        nextToken();
        if (key != kKeys[k] || value.empty()) return false;
        if (ints[k] != nullptr) {
            if (!ParseInt(value, *ints[k])) return false;
        } else {
            if (value.size() > static_cast<std::size_t>(kMaxTextValue)) return false;
            BoundedText(texts[k], caps[k]).Assign(value);
            // Kept as a view into text, so the final test does not depend on the caller's fileType
            // buffer.
            if (k == 5) type = value;
        }
    }
    return type == "SAR";
}

File OpenArchiveMember(InstanceContext* ctx, std::string_view archiveName, std::string_view memberName,
                       std::string_view access, NameOrigin origin) {
    const std::size_t fullLen = archiveName.size() + 1 + memberName.size();
    if (fullLen > static_cast<std::size_t>(kNameLen)) return nullptr;
    File f = PlainOpen(ctx, archiveName, 0, origin);
    if (f == nullptr) return nullptr;
    // The access string is scrambled with the base table alone, so this must precede its reading.
    // The header before it is plain.
    BuildBaseKeyTable(ctx, f->keyTable);
    f->keyTableLen = kKeyTableLen;
    int32_t plang = 0, day = 0, month = 0, year = 0, majVers = 0, minVers = 0;
    std::string stored;
    uint32_t offset = 0;
    uint32_t size = 0;
    const bool ok = ReadArchiveHeader(ctx, f, nullptr, 0, nullptr, 0, plang, day, month, year, nullptr, 0, majVers,
                                      minVers, nullptr, 0) &&
                    ReadCountedString(ctx, f, stored, kMaxAccessLen, true) &&
                    (access == stored || access == kFileKey);
    // The directory and the members use the table with the stored string added, so this comes
    // after reading that string and before FindMember. The stored string is used because the
    // caller's may be the file key instead.
    if (ok) KeyTable(f->keyTable, stored);
    if (!ok || !FindMember(ctx, f, memberName, offset, size)) {
        DisposeRecord(ctx, f);
        return nullptr;
    }
    f->member = true;
    f->memberPos = 0;
    std::string name(archiveName);
    name.push_back(ModPAL::GetPathSeparator(ctx));
    name.append(memberName);
    BoundedText(f->name, kNameLen).Assign(name);
    return f;
}

void ReadMember(InstanceContext* ctx, File f, unsigned char* buf, int32_t& n) {
    const int32_t asked = n;
    const int64_t remaining = std::max<int64_t>(0, f->memberSize - f->memberPos);
    // Cut to what is left of the member: with size 100, position 90 and 20 bytes asked, 10 are
    // read, n becomes 10 and Done is FALSE.
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(n, remaining));
    const int64_t start = f->position;
    const int32_t got = std::max(RawRead(ctx, f, buf, want), 0);
    f->memberPos = f->position - f->memberStart;
    for (int32_t k = 0; k < got; ++k) buf[k] = static_cast<unsigned char>(buf[k] - f->keyTable[KeyIndex(f, start + k)]);
    SetDone(ctx, got == asked);
    n = got;
}

void SetMemberPos(InstanceContext* ctx, File f, int32_t pos) {
    // A position past the member's end is refused, so no read can leave the member.
    const bool ok = pos >= 0 && pos <= f->memberSize && RawSeek(ctx, f, f->memberStart + pos);
    // Changed only after a successful seek. Position memberSize itself is allowed; reading there
    // yields no bytes.
    if (ok) f->memberPos = pos;
    SetDone(ctx, ok);
}

}  // namespace mirt::ModFiles
