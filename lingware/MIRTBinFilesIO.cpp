// MIRTBinFiles, file side: creating, opening and closing binary data files,
// moving bytes through the LZW codec or directly, and the typed values.
#include <algorithm>
#include <cstring>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTBinFilesVars.h"
#include "lingware/MIRTVersion.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModFiles.h"

namespace mirt::MIRTBinFiles {
namespace {

constexpr int32_t kMaxMarker = 6;
constexpr std::string_view kNoPositioning = "***** position setting not allowed for compressed files\\n";

// --- the underlying file, through the facade --------------------------------

int32_t FileRead(InstanceContext* ctx, ModFiles::File file, void* buf, int32_t n) {
    // A negative count is read as zero. The same k goes in as the count wanted and comes back as
    // the count that came, which callers compare with their request.
    int32_t k = std::max(n, 0);
    MIRTOS::ReadBytes(ctx, file, buf, k, k);
    return k;
}

// Writes n bytes to the file of f; a short write marks f as having lost bytes.
void FileWrite(InstanceContext* ctx, BinFile& f, const void* buf, int32_t n) {
    int32_t k = n;
    MIRTOS::WriteBytes(ctx, f.file, buf, k, k);
    if (k != n) f.lostBytes = true;
}

// Opens name for reading along pathList; FALSE (and Done FALSE) when it is not there.
bool OpenForReading(InstanceContext* ctx, ModFiles::File& file, int32_t cacheMode, std::string_view pathList,
                    std::string_view name, ModFiles::NameOrigin origin) {
    file = nullptr;
    MIRTOS::OpenReadInPath(ctx, file, cacheMode, pathList, name, origin);
    if (MIRTOS::FileDone(ctx) && file != nullptr) return true;
    SetDone(ctx, false);
    return false;
}

// The byte channel of a compressed file onto its underlying file.
class FileChannel final : public LzwChannel {
public:
    // Holds a reference and owns nothing: a channel is built on the stack for one codec call, and
    // f must outlive it. Writes go through FileWrite so that a short one marks f.
    explicit FileChannel(BinFile& f) : f_(f) {}
    void Write(InstanceContext* ctx, const uint8_t* bytes, int32_t n) override { FileWrite(ctx, f_, bytes, n); }
    int32_t Read(InstanceContext* ctx, uint8_t* bytes, int32_t n) override { return FileRead(ctx, f_.file, bytes, n); }

private:
    BinFile& f_;
};

// --- records ------------------------------------------------------------------

template <class T>
T* NewDynamic(InstanceContext* ctx) {
    // Nothing here sets the fields of the new record: NewBinFile assigns the whole of it, and a
    // codec gets its start values from LzwStartCompression or LzwStartDecompression, so one of
    // these must come before its first use.
    T* p = nullptr;
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Allocate(ctx, p, sizeof(T));
    return p;
}

template <class T>
void FreeDynamic(InstanceContext* ctx, T*& p) {
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Deallocate(ctx, p, sizeof(T));
}

BinFile* NewBinFile(InstanceContext* ctx, ModFiles::File file, bool forWriting, BinCompression compression) {
    BinFile* f = NewDynamic<BinFile>(ctx);
    *f = BinFile{file, forWriting, compression, nullptr, false};
    return f;
}

void FreeBinFile(InstanceContext* ctx, BinFile*& f) {
    if (f->codec != nullptr) FreeDynamic(ctx, f->codec);
    FreeDynamic(ctx, f);
}

bool Compressed(const BinFile* f) { return f->compression == kLzwCompression; }

// --- header -------------------------------------------------------------------

// TRUE when the 13-byte ring, oldest byte at head, holds the stored banner;
// the newest byte is compared first.
bool RingHoldsBanner(const uint8_t (&ring)[kBannerLen], int32_t head) {
    const auto& banner = StoredBannerBytes();
    for (int32_t i = kBannerLen - 1; i >= 0; --i) {
        if (ring[(head + i) % kBannerLen] != banner[static_cast<std::size_t>(i)]) return false;
    }
    return true;
}

// Reads up to the byte behind the banner; returns the bytes read, or -1 when
// no banner ends within the first 2000 bytes.
int32_t SkipToBanner(InstanceContext* ctx, ModFiles::File file) {
    uint8_t ring[kBannerLen];
    if (FileRead(ctx, file, ring, kBannerLen) < kBannerLen) return -1;
    int32_t read = kBannerLen;
    int32_t head = 0;
    // Each round overwrites the oldest byte with the next one from the file and moves head on, so
    // the window slides without shifting bytes. With five other bytes ahead of the banner, the
    // first 13 bytes hold 8 of it, five rounds follow, and 18 is returned, the offset just behind
    // the banner.
    while (!RingHoldsBanner(ring, head)) {
        if (read >= kBannerScanLimit || FileRead(ctx, file, &ring[head], 1) < 1) return -1;
        head = (head + 1) % kBannerLen;
        ++read;
    }
    return read;
}

// Reads banner, header text, version bytes and marker; FALSE for a bad header.
bool ReadFileHeader(InstanceContext* ctx, ModFiles::File file, HeaderTable& fields, int32_t& dataOffset,
                    BinCompression& compression) {
    int32_t behindBanner = SkipToBanner(ctx, file);
    uint8_t lengthBytes[2];
    if (behindBanner < 0 || FileRead(ctx, file, lengthBytes, 2) < 2) return false;
    // The low byte comes first, as CreateBinFile writes it: 44 and 1 give 44 + 256 = 300.
    int32_t length = lengthBytes[0] | lengthBytes[1] << 8;
    {
        // A header longer than the buffer cannot come whole: it is bad like a
        // cut one, and the caller reports it.
        int32_t kept = std::min(length, kMaxHeaderText);
        WorkingArea text(ctx, kMaxHeaderText);
        if (FileRead(ctx, file, text.data(), kept) < length) return false;
        ParseHeaderText(ctx, text.data(), kept, fields);
    }
    uint8_t version[2];
    uint8_t marker[kMaxMarker];
    // The first marker byte is read alone because MarkerLength needs it to tell how many bytes
    // follow. For a one-byte marker the next read asks for nothing and succeeds.
    if (FileRead(ctx, file, version, 2) < 2 || FileRead(ctx, file, marker, 1) < 1) return false;
    int32_t markerLength = MarkerLength(marker[0]);
    if (FileRead(ctx, file, marker + 1, markerLength - 1) < markerLength - 1) return false;
    if (marker[0] == 'c') {
        // The long form carries the compression as a digit in its sixth byte, so compr0 gives 0;
        // the C form carries it as the plain value of its second byte.
        compression = static_cast<BinCompression>(marker[5] - '0');
    } else if (marker[0] == 'C') {
        compression = marker[1];
    } else {
        compression = kNoCompression;
    }
    // This is the same sum that CreateBinFile hands out. A banner at the very start, 100 bytes of
    // header text and a six-byte marker give 13 + 2 + 100 + 2 + 6 = 123.
    dataOffset = behindBanner + 2 + length + 2 + markerLength;
    return true;
}

// Reads n bytes of f; TRUE when all came. Sets Done.
bool ReadAll(InstanceContext* ctx, BinFile* f, void* buffer, int32_t n) {
    int32_t k = n;
    ReadBytes(ctx, f, buffer, k);
    bool all = k == n;
    SetDone(ctx, all);
    return all;
}

bool ReadOneByte(InstanceContext* ctx, BinFile* f, uint8_t& b) { return ReadAll(ctx, f, &b, 1); }

// Reads a length for a destination of cap bytes; FALSE (and the error status) when it does not fit.
bool ReadLength(InstanceContext* ctx, BinFile* f, int32_t cap, int32_t status, std::string_view message,
                int32_t& length) {
    ReadInt(ctx, f, length);
    if (!Succeeded(ctx)) {
        length = 0;
        return false;
    }
    // The length is stored signed, so a damaged file can give a negative one as well as one that
    // is too big. A length equal to cap passes, which leaves no room for a terminator.
    if (length < 0 || length > cap) {
        MIRTOS::RaiseError(ctx, status, message);
        length = 0;
        SetDone(ctx, false);
        return false;
    }
    return true;
}

}  // namespace

// --- header fields needing the platform ---------------------------------------

bool GetHeaderFieldInt(InstanceContext* ctx, const HeaderTable& fields, int32_t i, int32_t& n) {
    n = 0;
    if (i < 0 || i >= kNrHeaderFields) {
        SetDone(ctx, false);
        return false;
    }
    n = MIRTOS::StrToInt(ctx, View(fields[static_cast<std::size_t>(i)].value, kFieldLen));
    bool ok = MIRTOS::ConvDone(ctx);
    SetDone(ctx, ok);
    return ok;
}

void SetDefaultHeaderFields(InstanceContext* ctx, std::string_view fileType, HeaderTable& fields, uint32_t mode) {
    int32_t osKind = 0;
    int32_t osNumber = 0;
    char osName[kFieldLen + 1] = {};
    MIRTOS::GetOSInfo(ctx, osKind, osName, sizeof osName, osNumber);
    const Vars& v = ModVars(ctx);
    int32_t day = v.fixedDay;
    int32_t month = v.fixedMonth;
    int32_t year = v.fixedYear;
    // A day of 0 means that no date is fixed, and GetDate then replaces all three values. A
    // nonzero fixedDay gives headers that do not change from day to day.
    if (day == 0) MIRTOS::GetDate(ctx, day, month, year);
    SetHeaderField(ctx, fields, kFieldOS, "OS", View(osName, sizeof osName), mode);
    SetHeaderFieldInt(ctx, fields, kFieldPlatform, "PLANG", osNumber, mode);
    SetHeaderFieldInt(ctx, fields, kFieldDay, "DAY", day, kCheckNone);
    SetHeaderFieldInt(ctx, fields, kFieldMonth, "MONTH", month, kCheckNone);
    SetHeaderFieldInt(ctx, fields, kFieldYear, "YEAR", year, kCheckNone);
    SetHeaderField(ctx, fields, kFieldFixAddr, "FIXADDR", "0", kCheckNone);
    SetHeaderField(ctx, fields, kFieldFileType, "FILETYPE", fileType, kCheckEqual);
}

// --- files ----------------------------------------------------------------------

void CreateBinFile(InstanceContext* ctx, BinFile*& f, std::string_view name, const HeaderTable& fields,
                   BinCompression compression, int32_t& dataOffset, ModFiles::NameOrigin origin) {
    f = nullptr;
    dataOffset = 0;
    if (compression > kLzwCompression) {
        MIRTOS::RaiseError(ctx, -9999, "CreateBinFile: wrong compression type specified: %d\\n", {}, {}, {},
                           static_cast<int32_t>(compression));
        SetDone(ctx, false);
        return;
    }
    ModFiles::File file = nullptr;
    MIRTOS::OpenWrite(ctx, file, name, origin);
    if (!MIRTOS::FileDone(ctx) || file == nullptr) {
        SetDone(ctx, false);
        return;
    }
    // The record exists before the first byte goes out because FileWrite notes losses in it.
    // Banner, header text and trailer go straight to the file, uncompressed, so that
    // ReadFileHeader can read them before it knows the compression.
    BinFile* b = NewBinFile(ctx, file, true, compression);
    const auto& banner = StoredBannerBytes();
    FileWrite(ctx, *b, banner.data(), kBannerLen);
    int32_t length = 0;
    {
        WorkingArea text(ctx, kMaxHeaderText);
        length = FormatHeaderText(ctx, fields, text.data(), kMaxHeaderText);
        const uint8_t lengthBytes[2] = {static_cast<uint8_t>(length % 256), static_cast<uint8_t>(length / 256)};
        FileWrite(ctx, *b, lengthBytes, 2);
        FileWrite(ctx, *b, text.data(), length);
    }
    const uint8_t trailer[2 + kMaxMarker] = {static_cast<uint8_t>(MIRTVersion::MajorVersion(ctx)),
                                             static_cast<uint8_t>(MIRTVersion::MinorVersion(ctx)),
                                             'c', 'o', 'm', 'p', 'r',
                                             static_cast<uint8_t>('0' + compression)};
    FileWrite(ctx, *b, trailer, sizeof trailer);
    dataOffset = kBannerLen + 2 + length + 2 + kMaxMarker;
    if (Compressed(b)) {
        b->codec = NewDynamic<LzwState>(ctx);
        LzwStartCompression(ctx, *b->codec);
    }
    f = b;
    // Done covers opening the file; a short write of the header stays in lostBytes and is reported
    // when the file is closed.
    SetDone(ctx, true);
}

void OpenBinFile(InstanceContext* ctx, BinFile*& f, int32_t cacheMode, std::string_view pathList,
                 std::string_view name, HeaderTable& fields, int32_t& dataOffset, ModFiles::NameOrigin origin) {
    f = nullptr;
    dataOffset = 0;
    ModFiles::File file = nullptr;
    if (!OpenForReading(ctx, file, cacheMode, pathList, name, origin)) return;
    BinFile* b = NewBinFile(ctx, file, false, kNoCompression);
    int32_t offset = 0;
    if (!ReadFileHeader(ctx, file, fields, offset, b->compression)) {
        MIRTOS::CloseFile(ctx, b->file);
        FreeBinFile(ctx, b);
        SetDone(ctx, false);
        return;
    }
    if (Compressed(b)) {
        b->codec = NewDynamic<LzwState>(ctx);
        LzwStartDecompression(ctx, *b->codec);
    }
    dataOffset = offset;
    f = b;
    SetDone(ctx, true);
}

// No header is looked for, so reading begins where the file opens. As the record says
// kNoCompression, SetPos, ReadBlock and ReadLargeBlock accept it.
void OpenRawFile(InstanceContext* ctx, BinFile*& f, int32_t cacheMode, std::string_view pathList,
                 std::string_view name, ModFiles::NameOrigin origin) {
    f = nullptr;
    ModFiles::File file = nullptr;
    if (!OpenForReading(ctx, file, cacheMode, pathList, name, origin)) return;
    f = NewBinFile(ctx, file, false, kNoCompression);
    SetDone(ctx, true);
}

// Returns 1 for a good header, -1 for a bad one and 0 when the file cannot be opened; Done is TRUE
// for 1 alone. No BinFile is made, since the file is closed again before the return.
int32_t ReadBinHeaderOnly(InstanceContext* ctx, std::string_view pathList, std::string_view name, char* fullName,
                          int32_t fullNameCap, HeaderTable& fields, ModFiles::NameOrigin origin) {
    if (fullNameCap > 0) fullName[0] = '\0';
    ModFiles::File file = nullptr;
    if (!OpenForReading(ctx, file, MIRTOS::kCacheFiveBlocks, pathList, name, origin)) return 0;
    int32_t offset = 0;
    BinCompression compression = kNoCompression;
    int32_t result = 1;
    if (ReadFileHeader(ctx, file, fields, offset, compression)) {
        MIRTOS::GetFileName(ctx, file, fullName, fullNameCap);
    } else {
        // ReadFileHeader may have parsed fields before it failed, so they are cleared.
        ClearHeaderFields(ctx, fields);
        result = -1;
    }
    MIRTOS::CloseFile(ctx, file);
    SetDone(ctx, result == 1);
    return result;
}

// Writing ends in a fixed order: the codec gives out its last codes, a plain file gets its
// padding, then the file is closed and the record freed. f is nullptr afterwards, so a second
// close finds nothing to free and sets Done FALSE.
void CloseBinFile(InstanceContext* ctx, bool pad, BinFile*& f) {
    if (f == nullptr) {
        SetDone(ctx, false);
        return;
    }
    if (Compressed(f) && f->codec != nullptr && f->forWriting) {
        FileChannel channel(*f);
        LzwFinishCompression(ctx, channel, *f->codec);
    }
    // Zero bytes behind an LZW stream would decode as data: compressed files are never padded.
    bool refused = pad && f->forWriting && Compressed(f);
    if (pad && f->forWriting && !Compressed(f)) {
        static constexpr uint8_t kZeros[8] = {};
        int32_t length = FileLength(ctx, f);
        // FileLength has flushed, so buffered bytes count too. A length of 21 gives (8 - 5) % 8 =
        // 3 zeros and a total of 24; a length of 24 gives 8 % 8 = 0, where the outer remainder
        // avoids a whole extra block.
        FileWrite(ctx, *f, kZeros, (8 - length % 8) % 8);
    }
    MIRTOS::CloseFile(ctx, f->file);
    // lostBytes has to be read before FreeBinFile takes the record away. It makes the close fail
    // for a loss in an earlier write.
    bool closed = MIRTOS::FileDone(ctx) && !f->lostBytes;
    FreeBinFile(ctx, f);
    f = nullptr;
    SetDone(ctx, closed && !refused);
}

void Close(InstanceContext* ctx, BinFile*& f) { CloseBinFile(ctx, false, f); }

void GetFileName(InstanceContext* ctx, const BinFile* f, char* name, int32_t nameCap) {
    if (f == nullptr) {
        if (nameCap > 0) name[0] = '\0';
        SetDone(ctx, false);
        return;
    }
    MIRTOS::GetFileName(ctx, f->file, name, nameCap);
    SetDone(ctx, true);
}

int32_t FileLength(InstanceContext* ctx, BinFile* f) {
    if (f == nullptr) {
        SetDone(ctx, false);
        return 0;
    }
    // Without the flush, output still buffered would be missing from the length. The result counts
    // stored bytes, header included; for a compressed file that is not the size of the decoded
    // data, and nibbles waiting in the coder are not in it.
    if (f->forWriting) MIRTOS::FlushFile(ctx, f->file);
    int32_t length = MIRTOS::GetFileLength(ctx, f->file);
    SetDone(ctx, true);
    return length;
}

void SetPos(InstanceContext* ctx, BinFile* f, int32_t pos) {
    if (f == nullptr) {
        SetDone(ctx, false);
        return;
    }
    // Decoding depends on the codes that came before, so a compressed stream cannot be entered in
    // the middle.
    if (f->compression != kNoCompression) {
        MIRTOS::TraceMsg(ctx, kNoPositioning);
        SetDone(ctx, false);
        return;
    }
    ModFiles::SetPos(ctx, f->file, pos);
    bool ok = ModFiles::Done(ctx);
    if (!ok) {
        char name[ModFiles::kNameLen];
        MIRTOS::GetFileName(ctx, f->file, name, sizeof name);
        MIRTOS::RaiseError(ctx, -302, "error setting position in file %s", View(name, sizeof name));
    }
    SetDone(ctx, ok);
}

// --- bytes ------------------------------------------------------------------------

bool WriteBytes(InstanceContext* ctx, BinFile* f, const void* buffer, int32_t& n) {
    if (f == nullptr || !f->forWriting || n < 0) {
        n = 0;
        SetDone(ctx, false);
        return false;
    }
    if (Compressed(f)) {
        FileChannel channel(*f);
        LzwCompress(ctx, channel, *f->codec, static_cast<const uint8_t*>(buffer), n);
        // The coder holds codes back, so this tells of losses in the file so far, not of this
        // buffer alone: after one short write, later calls on a compressed file fail too. The tail
        // of the data goes out in CloseBinFile.
        SetDone(ctx, !f->lostBytes);
        return !f->lostBytes;
    }
    MIRTOS::WriteBytes(ctx, f->file, buffer, n, n);
    bool ok = MIRTOS::FileDone(ctx);
    if (!ok) f->lostBytes = true;
    SetDone(ctx, ok);
    return ok;
}

bool ReadBytes(InstanceContext* ctx, BinFile* f, void* buffer, int32_t& n) {
    if (f == nullptr || f->forWriting || n < 0) {
        n = 0;
        SetDone(ctx, false);
        return false;
    }
    bool ok;
    if (Compressed(f)) {
        int32_t wanted = n;
        FileChannel channel(*f);
        LzwDecompress(ctx, channel, *f->codec, static_cast<uint8_t*>(buffer), n);
        ok = n == wanted;
    } else {
        MIRTOS::ReadBytes(ctx, f->file, buffer, n, n);
        // For a plain file Done follows the file layer here, not the count; ReadAll adds the
        // comparison of counts where a short read must fail.
        ok = MIRTOS::FileDone(ctx);
    }
    SetDone(ctx, ok);
    return ok;
}

void ReadBytesExact(InstanceContext* ctx, BinFile* f, void* buffer, int32_t n) { ReadAll(ctx, f, buffer, n); }

void ReadRawBytes(InstanceContext* ctx, BinFile* f, void* buffer, int32_t n) { ReadBytes(ctx, f, buffer, n); }

void ReadBlock(InstanceContext* ctx, BinFile* f, void* address, int32_t size, int32_t& n) {
    n = 0;
    if (f == nullptr || f->forWriting || size < 0) {
        SetDone(ctx, false);
        return;
    }
    // ReadBytesUncached goes to the file itself, past the codec, and would deliver the codes
    // instead of the data.
    if (Compressed(f)) {
        MIRTOS::TraceMsg(ctx, kNoPositioning);
        SetDone(ctx, false);
        return;
    }
    n = size;
    MIRTOS::ReadBytesUncached(ctx, f->file, address, n, n);
    SetDone(ctx, MIRTOS::FileDone(ctx));
}

void ReadLargeBlock(InstanceContext* ctx, BinFile* f, void* address, int32_t& n) {
    int32_t total = n;
    n = 0;
    if (f == nullptr || f->forWriting || f->compression != kNoCompression || total < 0) {
        SetDone(ctx, false);
        return;
    }
    auto* dst = static_cast<uint8_t*>(address);
    bool ok = true;
    for (int32_t done = 0; done < total;) {
        int32_t chunk = std::min(total - done, kLargeBlockChunk);
        int32_t got = chunk;
        MIRTOS::ReadBytesUncached(ctx, f->file, dst + done, got, got);
        ok = ok && MIRTOS::FileDone(ctx);
        n += got;
        // Advancing by the planned size, not by got, ends the loop even when reads yield nothing,
        // and puts each piece at its own place in the destination.
        done += chunk;
    }
    SetDone(ctx, ok);
}

// --- typed values -------------------------------------------------------------------

void WriteByte(InstanceContext* ctx, BinFile* f, uint8_t b) {
    int32_t n = 1;
    WriteBytes(ctx, f, &b, n);
}

void WriteCard(InstanceContext* ctx, BinFile* f, uint32_t v) {
    uint8_t bytes[5];
    int32_t n = EncodeCard(v, bytes);
    WriteBytes(ctx, f, bytes, n);
}

// Reads groups of seven bits, the highest first; a byte of 128 or more says that another follows.
// For the bytes 130 and 44, v becomes 130 & 127 = 2 and then 2 * 128 + 44 = 300, where 44 < 128
// ends the number.
void ReadCard(InstanceContext* ctx, BinFile* f, uint32_t& v) {
    v = 0;
    uint8_t b = 0;
    for (int32_t count = 1;; ++count) {
        if (!ReadOneByte(ctx, f, b)) return;
        // The test runs before the shift, which would push bits out at the top once v exceeds
        // 33554431. The byte count is needed as well: a run of 128s leaves v at 0 and would
        // otherwise go on to the end of the file.
        if (count > 5 || v > (UINT32_MAX >> 7)) {
            MIRTOS::RaiseError(ctx, -302, "corrupted binary file (number too long)");
            v = 0;
            SetDone(ctx, false);
            return;
        }
        v = v << 7 | (b & 127u);
        if (b < 128) return;
    }
}

void WriteInt(InstanceContext* ctx, BinFile* f, int32_t n) { WriteCard(ctx, f, ZigzagEncode(n)); }

void ReadInt(InstanceContext* ctx, BinFile* f, int32_t& n) {
    uint32_t v = 0;
    ReadCard(ctx, f, v);
    n = ZigzagDecode(v);
}

void ReadShortInt(InstanceContext* ctx, BinFile* f, int16_t& n) {
    int32_t v = 0;
    ReadInt(ctx, f, v);
    // The low 16 bits are stored even when the value does not fit: 40000 arrives as 40000 - 65536
    // = -25536, together with the error and Done FALSE.
    n = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu));
    if (v < -32768 || v > 32767) {
        MIRTOS::RaiseError(ctx, -9999, "error reading short integer from binary file (corrupted file?)");
        SetDone(ctx, false);
    }
}

void WriteSet(InstanceContext* ctx, BinFile* f, uint32_t set) { WriteCard(ctx, f, set); }

void ReadSet(InstanceContext* ctx, BinFile* f, uint32_t& set) { ReadCard(ctx, f, set); }

void WriteReal(InstanceContext* ctx, BinFile* f, float x) {
    int32_t mant = 0;
    int32_t exp = 0;
    float back = 0.0F;
    MIRTMath::RealToMantExp(ctx, x, mant, exp);
    MIRTMath::MantExpToReal(ctx, mant, exp, back);
    // A value that does not survive the way to mantissa and exponent and back is reported, yet
    // written all the same. NaN ends up here too, as it equals nothing, itself included.
    if (back != x) {
        MIRTOS::Warning(ctx, 99, "problems with PI real writing");
        MIRTOS::WriteStr(ctx, "input real value: ");
        MIRTOS::WriteReal(ctx, x, 20);
        MIRTOS::WriteLn(ctx);
        MIRTOS::WriteStr(ctx, "output real value: ");
        MIRTOS::WriteReal(ctx, back, 20);
        MIRTOS::WriteLn(ctx);
    }
    WriteInt(ctx, f, mant);
    WriteInt(ctx, f, exp);
}

void ReadReal(InstanceContext* ctx, BinFile* f, float& x) {
    int32_t mant = 0;
    int32_t exp = 0;
    x = 0.0F;
    ReadInt(ctx, f, mant);
    // Without this test the second read would overwrite the Done of a failed first one. x remains
    // 0 unless both numbers arrive.
    if (!Succeeded(ctx)) return;
    ReadInt(ctx, f, exp);
    if (!Succeeded(ctx)) return;
    MIRTMath::MantExpToReal(ctx, mant, exp, x);
}

void ReadBool(InstanceContext* ctx, BinFile* f, bool& b) {
    uint8_t byte = 0;
    ReadOneByte(ctx, f, byte);
    b = byte == 1;
}

void WriteBinString(InstanceContext* ctx, BinFile* f, std::string_view text) {
    auto n = static_cast<int32_t>(text.size());
    WriteInt(ctx, f, n);
    if (n > 0) WriteBytes(ctx, f, text.data(), n);
}

void ReadBinString(InstanceContext* ctx, BinFile* f, char* text, int32_t textCap) {
    int32_t length = 0;
    bool fits = ReadLength(ctx, f, textCap, -302, "corrupted binary file (string too long)", length);
    if (fits && length > 0) ReadAll(ctx, f, text, length);
    // ReadLength leaves 0 behind when it fails, so text becomes empty then. With a textCap of 4,
    // three characters get a terminator at text[3], while four fill the array and go without one.
    if (length < textCap) text[length] = '\0';
}

void ReadCharSeq(InstanceContext* ctx, BinFile* f, char* chars, int32_t charsCap, int32_t& length) {
    if (ReadLength(ctx, f, charsCap, -9999, "corrupted binary file (char seq too long)", length) && length > 0) {
        ReadAll(ctx, f, chars, length);
    }
}

void ReadOffsetInt16Array(InstanceContext* ctx, BinFile* f, int16_t* values, int32_t count) {
    if (f == nullptr || count < 0) {
        SetDone(ctx, false);
        return;
    }
    uint8_t bytes[512];
    for (int32_t i = 0; i < count;) {
        // 512 bytes hold 256 values, so 600 values come in pieces of 256, 256 and 88.
        int32_t k = std::min(count - i, static_cast<int32_t>(sizeof bytes / 2));
        if (!ReadAll(ctx, f, bytes, 2 * k)) return;
        for (int32_t j = 0; j < k; ++j) {
            uint32_t u = bytes[2 * j] | static_cast<uint32_t>(bytes[2 * j + 1]) << 8;
            // The file holds each value plus 32768, low byte first, and flipping the top bit takes
            // the offset away again: bytes 1 and 128 make 0x8001, which becomes 1, and two zero
            // bytes become -32768.
            values[i + j] = static_cast<int16_t>(static_cast<uint16_t>(u ^ 0x8000u));
        }
        i += k;
    }
    // Needed for a count of 0, where no read has set Done.
    SetDone(ctx, true);
}

void ReadOffsetInt32(InstanceContext* ctx, BinFile* f, int32_t& n) {
    uint8_t bytes[4] = {};
    n = 0;
    if (ReadAll(ctx, f, bytes, 4)) n = DecodeOffsetInt32(bytes);
}

}  // namespace mirt::MIRTBinFiles
