/*
 * Moves mono 16-bit samples between callers and sound files or audio devices, with one SDStream
 * for each open source or target. On input a header is parsed into the stream's format; file reads
 * then seek to the wanted sample, and blocks of at most 2048 samples pass through the instance's
 * conversion area to the caller. On output samples gather in the stream's buffer, and full blocks
 * are encoded and written, or played. A WAV or AU header first goes out with a placeholder count
 * and is rewritten on closing, so an output has to be closed to be complete.
 */
#include "runtime/SDInOut.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>

#include "runtime/MIRTErr.h"
#include "runtime/ModArrProc.h"
#include "runtime/ModInOut.h"
#include "runtime/ModPAL.h"
#include "runtime/ModPALAudio.h"
#include "runtime/ModStorage.h"
#include "runtime/ModStrings.h"
#include "runtime/SDConv.h"

namespace mirt::SDInOut {

namespace {

// Room for one output block at two bytes a sample: 2 * 16384 = 32768 bytes. Reading needs at most
// 2 * 2048 = 4096 of them.
constexpr int32_t kBytesCap = 2 * kFileBlockSamples;
constexpr int32_t kNameCap = 256;
constexpr int32_t kWavHeaderSize = 44;
// The 24 bytes of fixed fields plus the four-byte annotation WriteSndHeader puts behind them. On
// input the size comes from the file instead.
constexpr int32_t kSndHeaderSize = 28;

// Defaults and work areas, one set per instance. The arrays belong to no stream: what one call
// leaves in them is overwritten by the next call that needs them, whichever stream it serves.
struct Vars {
    int32_t defaultRate = 0;
    SampleEncoding defaultEncoding = SampleEncoding::Lin;
    // Samples as ReadBlock delivers them, widened to 32 bits; GetSamples copies them out before it
    // asks for the next block.
    int32_t conv[kBufferSamples];
    // File bytes in both directions: input before it is decoded, output after law encoding or byte
    // reordering.
    uint8_t bytes[kBytesCap];
    uint8_t header[kWavHeaderSize];
    // Backs the view StreamName returns, so that view is good until the next StreamName call; copy
    // it to keep it longer.
    char name[kNameCap];
    char emptyKey[1];
};

Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::SDInOut); }

int32_t BytesPerSample(SampleEncoding e) { return e == SampleEncoding::Lin ? 2 : 1; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The second argument must already be in lower case, since only s is folded. Folding covers A to Z
// and does not depend on the locale.
bool EqualsLower(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (Lower(s[i]) != lower[i]) return false;
    }
    return true;
}

// The name alone decides and the contents are not looked at: a WAV file called "x.dat" is read as
// raw samples, its header bytes included.
SoundFileType GetFileType(InstanceContext* ctx, std::string_view name) {
    if (name.empty()) return SoundFileType::Device;
    if (ModStrings::EndsWithNoCase(ctx, name, ".au")) return SoundFileType::Au;
    if (ModStrings::EndsWithNoCase(ctx, name, ".wav")) return SoundFileType::Wav;
    return SoundFileType::Raw;
}

// Constructs the stream in storage from ModStorage, so the member defaults and the atomic flag are
// properly set up. Gives nullptr when no storage came; the result must go back through FreeStream.
SDStream* NewStream(InstanceContext* ctx) {
    void* p = nullptr;
    ModStorage::ALLOCATE(ctx, p, sizeof(SDStream));
    return p == nullptr ? nullptr : new (p) SDStream{};
}

// Undoes NewStream with the same size. It releases memory and nothing else, so the file or device
// must be closed first, and stream must not be null.
void FreeStream(InstanceContext* ctx, SDStream*& stream) {
    stream->~SDStream();
    void* p = stream;
    ModStorage::DEALLOCATE(ctx, p, sizeof(SDStream));
    stream = nullptr;
}

void Write(InstanceContext* ctx, std::string_view s) { ModInOut::WriteString(ctx, s); }

// The stream's file name in the module's name area.
std::string_view StreamName(InstanceContext* ctx, const SDStream* s) {
    Vars& v = V(ctx);
    ModFiles::GetName(ctx, s->file, v.name, kNameCap);
    return View(v.name, kNameCap);
}

void ReportUnsupported(InstanceContext* ctx, const SDStream* s, std::string_view kind) {
    Write(ctx, "*** unsupported ");
    Write(ctx, kind);
    Write(ctx, " format encountered in '");
    Write(ctx, StreamName(ctx, s));
    Write(ctx, "'");
    ModInOut::WriteLn(ctx);
}

// Lowers a header's sample count to what the file holds, saying so.
void ReportSampleCount(InstanceContext* ctx, SDStream* s, int64_t headerCount, int64_t fileCount) {
    if (fileCount < 0) fileCount = 0;
    // The count is lowered but not raised: a header that claims fewer samples than the file holds
    // is believed, which keeps bytes behind the sample data out of the stream.
    if (headerCount > fileCount) {
        Write(ctx, "*** nr of samples in header of '");
        Write(ctx, StreamName(ctx, s));
        Write(ctx, "' is higher than actual file length; changed from ");
        Write(ctx, std::to_string(headerCount));
        Write(ctx, " to ");
        Write(ctx, std::to_string(fileCount));
        ModInOut::WriteLn(ctx);
        headerCount = fileCount;
    }
    // The cast cannot overflow, because the count is now at most fileCount, which comes from a
    // 32-bit file length.
    s->sampleCount = static_cast<int32_t>(headerCount);
}

// Ends an output file at its sample limit with warning 101; later samples are dropped.
void ReportFull(InstanceContext* ctx, SDStream* s) {
    s->full = true;
    ModPAL::AddWarning(ctx, MIRTErr::kTruncated,
                       "output sound file '" + std::string(StreamName(ctx, s)) + "' ends at " +
                           std::to_string(s->sampleLimit) + " samples, the most its format holds; the rest is not written");
}

// --- header fields ------------------------------------------------------------

bool MatchTag(InstanceContext* ctx, ModFiles::File f, std::string_view tag) {
    // Tags may have at most four characters. A short read leaves n below the tag's size and counts
    // as a mismatch before any byte is compared.
    uint8_t b[4];
    int32_t n = static_cast<int32_t>(tag.size());
    ModFiles::ReadBytes(ctx, f, b, 4, n);
    return n == static_cast<int32_t>(tag.size()) && std::equal(tag.begin(), tag.end(), b);
}

// Reads width bytes and unpacks them; ok FALSE and 0 when fewer came.
int32_t ReadNumber(InstanceContext* ctx, ModFiles::File f, int32_t width, bool bigEndian, bool& ok) {
    uint8_t b[4];
    int32_t n = width;
    ModFiles::ReadBytes(ctx, f, b, 4, n);
    int32_t value = 0;
    // The flag is cleared here but not set on success, so a series of reads can share one flag and
    // a failure early in the series is still seen at its end.
    if (n != width) {
        ok = false;
        return 0;
    }
    if (width == 2) {
        (bigEndian ? ModArrProc::UnpackInt16BE : ModArrProc::UnpackInt16LE)(ctx, b, 4, 0, 1, &value, 1, 0);
    } else {
        (bigEndian ? ModArrProc::UnpackInt32BE : ModArrProc::UnpackInt32LE)(ctx, b, 4, 0, 1, &value, 1, 0);
    }
    return value;
}

int32_t Read16LE(InstanceContext* ctx, ModFiles::File f, bool& ok) { return ReadNumber(ctx, f, 2, false, ok); }
int32_t Read32LE(InstanceContext* ctx, ModFiles::File f, bool& ok) { return ReadNumber(ctx, f, 4, false, ok); }
int32_t Read32BE(InstanceContext* ctx, ModFiles::File f, bool& ok) { return ReadNumber(ctx, f, 4, true, ok); }

// A 32-bit size field taken as unsigned.
int64_t Unsigned(int32_t v) { return static_cast<int64_t>(static_cast<uint32_t>(v)); }

// Ends a header read: a rejected header (or a rate below 1, which would divide
// by zero wherever the samples are timed) prints the unsupported line; an
// accepted one sets the stream's format and its sample count, lowered to what
// the file holds.
bool AcceptHeader(InstanceContext* ctx, SDStream* s, bool ok, std::string_view kind, int32_t rate,
                  int32_t headerSize, ByteOrder order, int32_t dataSize, int32_t length) {
    if (!ok || rate < 1) {
        ReportUnsupported(ctx, s, kind);
        return false;
    }
    // The caller must have set the stream's encoding already, since both counts below are divided
    // by its sample size.
    const int32_t bps = BytesPerSample(s->encoding);
    s->rate = rate;
    s->headerSize = headerSize;
    s->byteOrder = order;
    // A data size of 1000 bytes at two bytes a sample claims 500 samples; a file of 844 bytes with
    // a 44-byte header holds (844 - 44) / 2 = 400, so 400 is kept. A size field with all bits set
    // counts as 4294967295 bytes and is lowered in the same way.
    ReportSampleCount(ctx, s, Unsigned(dataSize) / bps, (static_cast<int64_t>(length) - headerSize) / bps);
    return true;
}

// Reads the fields strictly in file order, each step running only while ok holds, so no read may
// be moved or left out. The one layout taken is a 16-byte "fmt " chunk with "data" straight behind
// it; a file with another chunk between them is refused.
bool ReadWavHeader(InstanceContext* ctx, SDStream* s) {
    ModFiles::File f = s->file;
    ModFiles::SetPos(ctx, f, 0);
    const int32_t length = ModFiles::GetLength(ctx, f);
    bool ok = MatchTag(ctx, f, "RIFF");
    // The RIFF size is read just to get past it; the real file length is used to bound the
    // samples.
    if (ok) Read32LE(ctx, f, ok);
    ok = ok && MatchTag(ctx, f, "WAVE") && MatchTag(ctx, f, "fmt ");
    ok = ok && Read32LE(ctx, f, ok) == 16;
    const int32_t tag = ok ? Read16LE(ctx, f, ok) : 0;
    // One channel; stereo files are refused.
    ok = ok && Read16LE(ctx, f, ok) == 1;
    const int32_t rate = ok ? Read32LE(ctx, f, ok) : 0;
    if (ok) Read32LE(ctx, f, ok);
    const int32_t align = ok ? Read16LE(ctx, f, ok) : 0;
    const int32_t bits = ok ? Read16LE(ctx, f, ok) : 0;
    ok = ok && MatchTag(ctx, f, "data");
    const int32_t dataSize = ok ? Read32LE(ctx, f, ok) : 0;
    // Tag, block size and bit depth must agree: 1 with 2 bytes and 16 bits, 7 or 6 with 1 byte and
    // 8 bits. Linear 8-bit data is therefore unsupported.
    if (ok && tag == 1 && align == 2 && bits == 16) {
        s->encoding = SampleEncoding::Lin;
    } else if (ok && (tag == 7 || tag == 6) && align == 1 && bits == 8) {
        s->encoding = tag == 7 ? SampleEncoding::MuLaw : SampleEncoding::ALaw;
    } else {
        ok = false;
    }
    return AcceptHeader(ctx, s, ok, "WAV", rate, kWavHeaderSize, ByteOrder::Little, dataSize, length);
}

bool ReadSndHeader(InstanceContext* ctx, SDStream* s) {
    ModFiles::File f = s->file;
    ModFiles::SetPos(ctx, f, 0);
    const int32_t length = ModFiles::GetLength(ctx, f);
    bool ok = MatchTag(ctx, f, ".snd");
    const int32_t headerSize = ok ? Read32BE(ctx, f, ok) : 0;
    // The lower bound covers the six fixed fields and also refuses sizes that turn negative as
    // signed numbers; the upper bound keeps the later SetPos inside the file.
    ok = ok && headerSize >= 24 && headerSize <= length;
    const int32_t dataSize = ok ? Read32BE(ctx, f, ok) : 0;
    const int32_t encoding = ok ? Read32BE(ctx, f, ok) : 0;
    const int32_t rate = ok ? Read32BE(ctx, f, ok) : 0;
    ok = ok && Read32BE(ctx, f, ok) == 1;
    if (ok) ModFiles::SetPos(ctx, f, headerSize);  // skips the annotation
    // These codes must match the ones WriteSndHeader writes, or files made here could not be read
    // back.
    if (ok && encoding == 1) {
        s->encoding = SampleEncoding::MuLaw;
    } else if (ok && encoding == 3) {
        s->encoding = SampleEncoding::Lin;
    } else if (ok && encoding == 27) {
        s->encoding = SampleEncoding::ALaw;
    } else {
        ok = false;
    }
    return AcceptHeader(ctx, s, ok, "AU", rate, headerSize, ByteOrder::Big, dataSize, length);
}

void WriteTag(uint8_t* b, int32_t at, std::string_view tag) { std::copy(tag.begin(), tag.end(), b + at); }

void Put32(InstanceContext* ctx, uint8_t* b, int32_t at, int64_t value, bool bigEndian) {
    // Values above 32 bits stick at 4294967295 instead of wrapping to a small number. The cast
    // through uint32_t keeps the bit pattern, so sizes above 2147483647 are stored as unsigned
    // fields.
    const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(std::min<int64_t>(value, 0xFFFFFFFFll)));
    (bigEndian ? ModArrProc::PackInt32BE : ModArrProc::PackInt32LE)(ctx, &v, 1, 0, 1, b + at, 4, 0);
}

void Put16LE(InstanceContext* ctx, uint8_t* b, int32_t at, int32_t value) {
    ModArrProc::PackInt16LE(ctx, &value, 1, 0, 1, b + at, 2, 0);
}

// Records the first failed write or close of the output file name and raises it once (-104 with
// the reason); error is the errno, 0 where the file layer set none (a full in-memory file).
void RecordWriteError(InstanceContext* ctx, SDStream* s, std::string_view name, int error) {
    // CloseOutput still rewrites the header and closes the file after a failed write; this test
    // keeps their failures from raising a second error.
    if (s->writeError != 0) return;
    // A zero here would read as no failure, so a missing errno is replaced by ENOSPC.
    s->writeError = error != 0 ? error : ENOSPC;
    ModPAL::RaiseError(ctx, MIRTErr::kChannelNotMade,
                       "output sound file '" + std::string(name) + "' could not be written: " +
                           std::generic_category().message(s->writeError));
}

// Asks the open file for its name, so it is for use before the file is closed; after that the
// caller passes a name it saved.
void RecordWriteError(InstanceContext* ctx, SDStream* s, int error) {
    RecordWriteError(ctx, s, StreamName(ctx, s), error);
}

// Writes n bytes and flushes them to the file; returns the bytes that reached it (a failed write
// counts what it took when the flush after it succeeds). A failure is recorded on the stream.
int32_t WriteData(InstanceContext* ctx, SDStream* s, const uint8_t* b, int32_t n) {
    // Library calls that succeed need not reset errno, so an old value could otherwise be reported
    // as the reason.
    errno = 0;
    int32_t written = n;
    ModFiles::WriteBytes(ctx, s->file, b, n, written);
    bool ok = ModFiles::Done(ctx);
    // Saved before the flush, which may change errno; the first failure is the one to report.
    int error = errno;
    ModFiles::Flush(ctx, s->file);
    if (!ModFiles::Done(ctx)) {
        if (error == 0) error = errno;
        // After a failed flush it is not known how much reached the file, so nothing is counted.
        written = 0;
        ok = false;
    }
    if (!ok) RecordWriteError(ctx, s, error);
    return written;
}

// The byte count is dropped because header bytes are not samples; a failure stays recorded on the
// stream.
void WriteHeaderBytes(InstanceContext* ctx, SDStream* s, const uint8_t* b, int32_t n) { WriteData(ctx, s, b, n); }

void WriteWavHeader(InstanceContext* ctx, SDStream* s, int32_t nSamples) {
    uint8_t* b = V(ctx).header;
    const int32_t bps = BytesPerSample(s->encoding);
    const int64_t dataBytes = static_cast<int64_t>(nSamples) * bps;
    const int32_t formatTag = s->encoding == SampleEncoding::Lin ? 1 : s->encoding == SampleEncoding::MuLaw ? 7 : 6;
    WriteTag(b, 0, "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36 header bytes plus the
    // data. For 500 linear samples that is 1000 + 36 = 1036.
    Put32(ctx, b, 4, dataBytes + 36, false);
    WriteTag(b, 8, "WAVE");
    WriteTag(b, 12, "fmt ");
    Put32(ctx, b, 16, 16, false);
    Put16LE(ctx, b, 20, formatTag);
    Put16LE(ctx, b, 22, 1);
    Put32(ctx, b, 24, s->rate, false);
    // Bytes per second: 16000 samples of two bytes give 32000. The product is formed in 64 bits so
    // that a high rate cannot overflow.
    Put32(ctx, b, 28, static_cast<int64_t>(s->rate) * bps, false);
    Put16LE(ctx, b, 32, bps);
    Put16LE(ctx, b, 34, 8 * bps);
    WriteTag(b, 36, "data");
    Put32(ctx, b, 40, dataBytes, false);
    WriteHeaderBytes(ctx, s, b, kWavHeaderSize);
}

void WriteSndHeader(InstanceContext* ctx, SDStream* s, int32_t nSamples) {
    uint8_t* b = V(ctx).header;
    const int32_t bps = BytesPerSample(s->encoding);
    const int32_t code = s->encoding == SampleEncoding::Lin ? 3 : s->encoding == SampleEncoding::MuLaw ? 1 : 27;
    WriteTag(b, 0, ".snd");
    Put32(ctx, b, 4, kSndHeaderSize, true);
    Put32(ctx, b, 8, static_cast<int64_t>(nSamples) * bps, true);
    Put32(ctx, b, 12, code, true);
    Put32(ctx, b, 16, s->rate, true);
    Put32(ctx, b, 20, 1, true);
    WriteTag(b, 24, "TTS ");
    WriteHeaderBytes(ctx, s, b, kSndHeaderSize);
}

// Raw files and devices get nothing. OpenOutput and CloseOutput both come here, and as the length
// for a file type is fixed, the second header covers the first exactly without touching samples.
void WriteHeader(InstanceContext* ctx, SDStream* s, int32_t nSamples) {
    if (s->fileType == SoundFileType::Wav) WriteWavHeader(ctx, s, nSamples);
    if (s->fileType == SoundFileType::Au) WriteSndHeader(ctx, s, nSamples);
}

// --- blocks ---------------------------------------------------------------------

// Reads up to n (at most 2048) samples into the conversion area; returns how many came.
int32_t ReadBlock(InstanceContext* ctx, SDStream* s, int32_t n) {
    Vars& v = V(ctx);
    if (s->fileType == SoundFileType::Device) {
        bool ok = false;
        ModPALAudio::ReadRecording(ctx, v.conv, kBufferSamples, n, ok);
        return ok ? n : 0;
    }
    const int32_t bps = BytesPerSample(s->encoding);
    int32_t got = n * bps;
    // got goes in as the bytes wanted and comes back as the bytes read, fewer at the end of the
    // file.
    ModFiles::ReadBytes(ctx, s->file, v.bytes, kBytesCap, got);
    // An incomplete last sample is dropped: 5 bytes of linear data give 2 samples.
    got /= bps;
    if (s->encoding == SampleEncoding::Lin) {
        // Native order is little-endian on this platform.
        (s->byteOrder == ByteOrder::Big ? ModArrProc::UnpackInt16BE : ModArrProc::UnpackInt16LE)(
            ctx, v.bytes, kBytesCap, 0, got, v.conv, kBufferSamples, 0);
        return got;
    }
    // The decoders work in place on 16-bit arrays, so the codes pass through the stream's own
    // buffer, which an input stream uses for nothing else, and are then widened into the
    // conversion area.
    for (int32_t i = 0; i < got; ++i) s->buffer[i] = v.bytes[i];
    (s->encoding == SampleEncoding::MuLaw ? SDConv::DecodeMuLawArray : SDConv::DecodeALawArray)(
        ctx, s->buffer, kBufferSamples, got);
    for (int32_t i = 0; i < got; ++i) v.conv[i] = s->buffer[i];
    return got;
}

// 16-bit samples as bytes, low byte first or (bigEndian) high byte first.
void PackSamples(const int16_t* from, int32_t n, bool bigEndian, uint8_t* to) {
    // Offset of the low byte within a pair. For 0x1234, big-endian puts 0x12 at 0 and 0x34 at 1;
    // little-endian swaps them.
    const int32_t lo = bigEndian ? 1 : 0;
    for (int32_t i = 0; i < n; ++i) {
        const auto u = static_cast<uint16_t>(from[i]);
        to[2 * i + lo] = static_cast<uint8_t>(u & 0xFF);
        to[2 * i + 1 - lo] = static_cast<uint8_t>(u >> 8);
    }
}

// Plays the buffer, or writes it as one block of bytes; a file takes nothing after a failed write or
// beyond its sample limit. The sample count grows by the samples that reached the file.
void FlushOutput(InstanceContext* ctx, SDStream* s) {
    ModPAL::PollWait(ctx);
    int32_t fill = s->fill;
    // Emptied before the tests below, so that a block dropped by a stop, an earlier failure or a
    // full file still makes room and PutSamples can go on.
    s->fill = 0;
    if (s->stopped.load() || fill == 0) return;
    if (s->fileType == SoundFileType::Device) {
        bool ok = false;
        ModPALAudio::PlaySamples(ctx, s->buffer, fill, ok);
        // The count of played samples sticks at INT32_MAX on a very long playback instead of
        // overflowing.
        s->sampleCount = fill > INT32_MAX - s->sampleCount ? INT32_MAX : s->sampleCount + fill;
        return;
    }
    if (s->writeError != 0 || s->full) return;
    // After 131071 full blocks a linear WAV file holds 2147467264 samples, leaving 2147483629 -
    // 2147467264 = 16365; of the next 16384 just those are written. A block that exactly reaches
    // the limit also ends the file.
    if (fill >= s->sampleLimit - s->sampleCount) {
        fill = s->sampleLimit - s->sampleCount;
        ReportFull(ctx, s);
    }
    uint8_t* bytes = V(ctx).bytes;
    const int32_t bps = BytesPerSample(s->encoding);
    if (s->encoding == SampleEncoding::Lin) {
        const bool bigEndian = s->byteOrder == ByteOrder::Big;
        // Native order, as raw files have it, counts as little-endian here, so on such a machine
        // linear data other than AU needs no copy.
        if (!bigEndian && std::endian::native == std::endian::little) {
            // The samples' own bytes are the file's: they are written as they stand.
            bytes = reinterpret_cast<uint8_t*>(s->buffer);
        } else {
            PackSamples(s->buffer, fill, bigEndian, bytes);
        }
    } else {
        (s->encoding == SampleEncoding::MuLaw ? SDConv::EncodeMuLawArray : SDConv::EncodeALawArray)(
            ctx, s->buffer, kFileBlockSamples, fill);
        // The encoder has replaced the samples in the buffer by their codes, which is harmless
        // because fill is already 0. Each code is the low byte of its element.
        for (int32_t i = 0; i < fill; ++i) bytes[i] = static_cast<uint8_t>(s->buffer[i] & 0xFF);
    }
    // Counting what arrived, not what was asked for, lets the final header describe the file
    // correctly after a partial write.
    s->sampleCount += WriteData(ctx, s, bytes, fill * bps) / bps;
}

}  // namespace

void Init(InstanceContext* ctx) {
    // A FALSE result ends the call at once and leaves the defaults and the other modules as they
    // are.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::SDInOut)) return;
    ModPAL::Init(ctx);
    ModStorage::Init(ctx);
    ModPALAudio::Init(ctx);
    ModArrProc::Init(ctx);
    ModFiles::Init(ctx);
    ModStrings::Init(ctx);
    ModInOut::Init(ctx);
    SDConv::Init(ctx);
    Vars& v = V(ctx);
    v.defaultRate = 16000;
    v.defaultEncoding = SampleEncoding::Lin;
    v.emptyKey[0] = '\0';
    m2_defs::PrepTermination(ctx, "SDInOut", &m2_defs::EmptyTermination);
}

SampleEncoding GetEncodingByName(InstanceContext* ctx, std::string_view name) {
    if (EqualsLower(name, "lin")) return SampleEncoding::Lin;
    if (EqualsLower(name, "ulaw")) return SampleEncoding::MuLaw;
    if (EqualsLower(name, "alaw")) return SampleEncoding::ALaw;
    Write(ctx, "*** unknown sampled data encoding '");
    Write(ctx, name);
    Write(ctx, "'; using linear");
    ModInOut::WriteLn(ctx);
    return SampleEncoding::Lin;
}

// OpenInput takes both values for raw files but just the rate for the recorder, whose stream stays
// linear. Streams already open keep the values they copied.
void SetDefaultFormat(InstanceContext* ctx, int32_t rate, SampleEncoding encoding) {
    Vars& v = V(ctx);
    v.defaultRate = rate;
    v.defaultEncoding = encoding;
}

void OpenInput(InstanceContext* ctx, std::string_view searchPath, std::string_view name, std::string_view key,
               std::string_view access, int32_t& rate, SampleEncoding& encoding, int32_t& nSamples,
               SDStream*& stream, bool& ok, ModFiles::NameOrigin origin) {
    // The results are set before anything can fail, so a caller sees zeros, linear and, after any
    // failure, a null stream.
    ok = false;
    rate = 0;
    encoding = SampleEncoding::Lin;
    nSamples = 0;
    stream = NewStream(ctx);
    if (stream == nullptr) return;
    SDStream* s = stream;
    const Vars& v = V(ctx);
    s->fileType = GetFileType(ctx, name);
    bool recorderOpen = false;
    if (s->fileType == SoundFileType::Device) {
        s->rate = v.defaultRate;
        ModPALAudio::OpenRecording(ctx, v.defaultRate, recorderOpen);
        if (recorderOpen) ModPALAudio::ContinueRecording(ctx, ok);
    } else {
        ModFiles::OpenFile(ctx, s->file, searchPath, name, key, access, 1, 1024, origin);
        if (s->file != nullptr && ModFiles::Done(ctx)) {
            if (s->fileType == SoundFileType::Wav) {
                ok = ReadWavHeader(ctx, s);
            } else if (s->fileType == SoundFileType::Au) {
                ok = ReadSndHeader(ctx, s);
            } else {
                s->rate = v.defaultRate;
                s->encoding = v.defaultEncoding;
                // Without a header the whole file is sample data; an odd last byte of linear data
                // is not counted.
                s->sampleCount = ModFiles::GetLength(ctx, s->file) / BytesPerSample(s->encoding);
                ok = true;
            }
            if (!ok) ModFiles::Close(ctx, s->file);
        }
    }
    if (!ok) {
        // The recorder may have opened and then failed to start, in which case it has to be
        // stopped before the stream is freed.
        if (recorderOpen) {
            bool stopped = false;
            ModPALAudio::StopRecording(ctx, stopped);
        }
        FreeStream(ctx, stream);
        return;
    }
    rate = s->rate;
    encoding = s->encoding;
    nSamples = s->sampleCount;
}

// Files may be read at any position, since each call seeks anew; the recorder ignores start and
// delivers what comes next. A count of zero or less reads nothing and gives ok FALSE. Only the
// array chosen by to16 is touched, so the other may be null.
void GetSamples(InstanceContext* ctx, SDStream* stream, int32_t start, int32_t& count, bool to16, int32_t* ints,
                int32_t intsCap, int16_t* shorts, int32_t shortsCap, bool& ok) {
    ok = false;
    if (stream == nullptr) {
        count = 0;
        return;
    }
    // Refused before any read. count keeps the requested value here, so callers must go by ok.
    if (count > (to16 ? shortsCap : intsCap)) {
        Write(ctx, "*** GetSamples: too many samples requested for size of sample buffer");
        ModInOut::WriteLn(ctx);
        return;
    }
    SDStream* s = stream;
    if (s->fileType == SoundFileType::Device) {
        start = 0;
    } else {
        // A start equal to the sample count passes without a message; count then becomes 0 and ok
        // stays FALSE.
        if (start < 0 || start > s->sampleCount) {
            Write(ctx, start < 0 ? "*** GetSamples: start < 0" : "*** GetSamples: start beyond end of file");
            ModInOut::WriteLn(ctx);
            count = 0;
            return;
        }
        if (count > s->sampleCount - start) count = s->sampleCount - start;
        // Computed in 64 bits; the result stays within the file's 32-bit length because start is
        // at most the sample count.
        const int64_t pos = s->headerSize + static_cast<int64_t>(start) * BytesPerSample(s->encoding);
        ModFiles::SetPos(ctx, s->file, static_cast<int32_t>(pos));
    }
    const Vars& v = V(ctx);
    int32_t done = 0;
    // Blocks are limited by the conversion area: 5000 samples come as 2048, 2048 and 904. A block
    // that brings nothing ends the loop, and what came before it is still delivered.
    while (done < count) {
        const int32_t got = ReadBlock(ctx, s, std::min(count - done, kBufferSamples));
        if (got <= 0) break;
        for (int32_t i = 0; i < got; ++i) {
            if (to16) {
                shorts[done + i] = static_cast<int16_t>(v.conv[i]);
            } else {
                ints[done + i] = v.conv[i];
            }
        }
        done += got;
    }
    count = done;
    ok = count > 0;
}

void GetSamples16(InstanceContext* ctx, SDStream* stream, int32_t start, int32_t& count, int16_t* shorts,
                  int32_t shortsCap, bool& ok) {
    GetSamples(ctx, stream, start, count, true, nullptr, 0, shorts, shortsCap, ok);
}

void CloseInput(InstanceContext* ctx, SDStream*& stream) {
    if (stream == nullptr) return;
    if (stream->fileType == SoundFileType::Device) {
        bool ok = false;
        ModPALAudio::StopRecording(ctx, ok);
    } else {
        ModFiles::Close(ctx, stream->file);
    }
    FreeStream(ctx, stream);
}

void GetFileName(InstanceContext* ctx, SDStream* stream, char* name, int32_t nameCap) {
    // Device streams have no file and give the empty name; an array without room is left
    // untouched.
    if (stream == nullptr || stream->file == nullptr) {
        if (nameCap > 0) name[0] = '\0';
        return;
    }
    ModFiles::GetName(ctx, stream->file, name, nameCap);
}

void OpenOutput(InstanceContext* ctx, std::string_view name, int32_t rate, SampleEncoding encoding,
                SDStream*& stream, bool& ok, ModFiles::NameOrigin origin) {
    ok = false;
    stream = NewStream(ctx);
    if (stream == nullptr) return;
    SDStream* s = stream;
    s->rate = rate;
    s->encoding = encoding;
    s->fileType = GetFileType(ctx, name);
    switch (s->fileType) {
        case SoundFileType::Device:
            // The playback device takes 16-bit samples, so the requested encoding is ignored for
            // it.
            s->encoding = SampleEncoding::Lin;
            ModPALAudio::OpenPlayback(ctx, rate, ok);
            break;
        case SoundFileType::Wav: s->byteOrder = ByteOrder::Little; break;
        case SoundFileType::Au: s->byteOrder = ByteOrder::Big; break;
        case SoundFileType::Raw: break;
    }
    if (s->fileType != SoundFileType::Device) {
        const Vars& v = V(ctx);
        ModFiles::OpenWrite(ctx, s->file, name, View(v.emptyKey, 1), origin);
        ok = s->file != nullptr && ModFiles::Done(ctx);
    }
    if (!ok) {
        FreeStream(ctx, stream);
        return;
    }
    s->headerSize = s->fileType == SoundFileType::Wav ? kWavHeaderSize
                    : s->fileType == SoundFileType::Au ? kSndHeaderSize
                                                        : 0;
    // Device streams keep the defaults of SDStream, the short 2048-sample block among them, so
    // played samples wait less in the buffer.
    if (s->fileType != SoundFileType::Device) {
        s->blockSamples = kFileBlockSamples;
        const bool headed = s->fileType == SoundFileType::Wav || s->fileType == SoundFileType::Au;
        s->sampleLimit = headed && s->encoding == SampleEncoding::Lin ? kMaxLinearSamples : kMaxLawSamples;
    }
    // Puts the first sample at its final position. The count is a placeholder that CloseOutput
    // replaces; a failed write leaves ok TRUE here, but PutSamples will report it.
    WriteHeader(ctx, s, kPlaceholderSamples);
}

void PutSamples(InstanceContext* ctx, SDStream* stream, int32_t count, const int16_t* samples, bool& ok) {
    if (stream == nullptr || stream->stopped.load()) {
        ok = false;
        return;
    }
    if (samples != nullptr) {
        for (int32_t done = 0; done < count;) {
            // fill is below blockSamples whenever the loop gets here, so m is at least 1. With
            // 16000 samples in a file's buffer and 1000 more to add, 384 complete the block and
            // are flushed, and 616 start the next.
            const int32_t m = std::min(count - done, stream->blockSamples - stream->fill);
            std::copy(samples + done, samples + done + m, stream->buffer + stream->fill);
            stream->fill += m;
            done += m;
            if (stream->fill == stream->blockSamples) FlushOutput(ctx, stream);
        }
    }
    // Samples dropped because the file is full do not make this FALSE; a failed write does, on
    // this and later calls.
    ok = stream->writeError == 0;
}

void StopOutput(InstanceContext* ctx, SDStream* stream) {
    // The exchange lets just one of several concurrent callers stop the device. The buffer is left
    // alone, as another thread may be filling it.
    if (stream == nullptr || stream->stopped.exchange(true)) return;
    if (stream->fileType == SoundFileType::Device) ModPALAudio::StopPlayback(ctx);
}

void RestartOutput(InstanceContext* ctx, SDStream* stream) {
    if (stream == nullptr || !stream->stopped.load()) return;
    if (stream->fileType == SoundFileType::Device) {
        bool ok = false;
        ModPALAudio::ClosePlayback(ctx, ok);
        ModPALAudio::OpenPlayback(ctx, stream->rate, ok);
    }
    // Samples still buffered from before the stop are discarded, and the flag is cleared last so
    // that PutSamples refuses data until the new player and the empty buffer are in place. A file
    // stream goes on where it was.
    stream->fill = 0;
    stream->stopped.store(false);
}

void CloseOutput(InstanceContext* ctx, SDStream*& stream) {
    if (stream == nullptr) return;
    SDStream* s = stream;
    // Must come before the header is rewritten, because it brings the sample count to its final
    // value. A stopped stream loses its unfinished block.
    if (!s->stopped.load() && s->fill > 0) FlushOutput(ctx, s);
    if (s->fileType == SoundFileType::Device) {
        bool ok = false;
        ModPALAudio::ClosePlayback(ctx, ok);
    } else {
        // Output that cannot be repositioned keeps the placeholder count in its header.
        if ((s->fileType == SoundFileType::Wav || s->fileType == SoundFileType::Au) && ModFiles::CanReposition(ctx)) {
            errno = 0;
            ModFiles::SetPos(ctx, s->file, 0);
            if (ModFiles::Done(ctx)) {
                WriteHeader(ctx, s, s->sampleCount);
            } else {
                RecordWriteError(ctx, s, errno);
            }
        }
        // Copied now because the name is asked from the open file, and a failing Close still has
        // to be reported under it.
        const std::string name(StreamName(ctx, s));
        errno = 0;
        ModFiles::Close(ctx, s->file);
        // A failed close without an errno is recorded as EIO, not as the ENOSPC that
        // RecordWriteError would put in place of 0.
        if (!ModFiles::Done(ctx)) RecordWriteError(ctx, s, name, errno != 0 ? errno : EIO);
    }
    FreeStream(ctx, stream);
}

}  // namespace mirt::SDInOut
