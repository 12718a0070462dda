// Text files of ModUnicode: encoding detection, byte-order marks, reading as
// UTF-8 with folded line ends, and writing in the file's encoding.
#include <limits>
#include <new>
#include <string>

#include "runtime/ModFiles.h"
#include "runtime/ModInOut.h"
#include "runtime/ModPAL.h"
#include "runtime/ModStorage.h"
#include "runtime/ModStrings.h"
#include "runtime/ModUnicode.h"

namespace mirt::ModUnicode {

namespace {

// State kept per instance context and fetched through V. InitLineEnd sets the two line-end flags
// once in Init and WriteLineEnd reads them. The done flag is overwritten by each operation that
// calls SetDone, so a caller must read Done before it starts the next one. It is separate from
// ModFiles::Done, whose result is copied here where it matters.
struct Vars {
    bool writeCR = false;  // line ends are written with a carriage return
    bool writeLF = false;  // and/or a line feed
    bool done = false;     // success of the last text-file operation
};

// StdinEncoding casts the index of the matching name to TextEncoding, so the order must follow the
// enumerator values.
constexpr std::string_view kEncodingNames[] = {"ascii",   "utf8nobom", "utf8bom", "utf16be",
                                               "utf16le", "utf32be",   "utf32le"};
constexpr int32_t kCacheBlockSize = 1024;
constexpr int32_t kWordBufferSize = 100;
constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;

Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::ModUnicode); }

void SetDone(InstanceContext* ctx, bool done) { V(ctx).done = done; }

// Text files take the platform's standard-input name with an encoding suffix
// after it ("/dev/stdin.utf16le"), so any name it begins counts; the platform
// opens the bare name only.
bool IsStdinName(std::string_view name) { return name.starts_with(ModPAL::kStdinName); }

bool ValidEncoding(TextEncoding e) {
    // The range test relies on the enumerators running from 0 without gaps to UTF32LE as the
    // highest.
    return static_cast<int32_t>(e) >= 0 && static_cast<int32_t>(e) <= static_cast<int32_t>(TextEncoding::UTF32LE);
}

bool BigEndian(TextEncoding e) { return e == TextEncoding::UTF16BE || e == TextEncoding::UTF32BE; }

bool IsUTF16(TextEncoding e) { return e == TextEncoding::UTF16BE || e == TextEncoding::UTF16LE; }

bool IsUTF32(TextEncoding e) { return e == TextEncoding::UTF32BE || e == TextEncoding::UTF32LE; }

bool IsUTF8(TextEncoding e) { return e == TextEncoding::UTF8NOBOM || e == TextEncoding::UTF8BOM; }

// The byte-order mark of an encoding (empty for 0 and 1).
std::string_view ByteOrderMark(TextEncoding e) {
    switch (e) {
        case TextEncoding::UTF8BOM: return "\xEF\xBB\xBF";
        case TextEncoding::UTF16BE: return "\xFE\xFF";
        case TextEncoding::UTF16LE: return "\xFF\xFE";
        // The length is given because the mark contains zero bytes. A view built from the plain
        // literal would stop at the first one and come out empty here, and two bytes long for
        // UTF32LE.
        case TextEncoding::UTF32BE: return std::string_view("\x00\x00\xFE\xFF", 4);
        case TextEncoding::UTF32LE: return std::string_view("\xFF\xFE\x00\x00", 4);
        default: return {};
    }
}

// Standard input's encoding from the word after the first '.' of its name.
TextEncoding StdinEncoding(InstanceContext* ctx, std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return TextEncoding::UTF8NOBOM;
    std::string_view word = name.substr(dot + 1);
    // The word is cut out between bytes of 32 or below, so a suffix of " utf16le x" yields
    // "utf16le". The casts to uint8_t keep bytes from 0x80 up from counting as negative and so as
    // blanks.
    std::size_t start = 0;
    while (start < word.size() && static_cast<uint8_t>(word[start]) <= 32) ++start;
    std::size_t end = start;
    while (end < word.size() && static_cast<uint8_t>(word[end]) > 32) ++end;
    word = word.substr(start, end - start);
    if (word.empty()) return TextEncoding::UTF8NOBOM;
    // The bound must equal the number of entries in kEncodingNames.
    for (int32_t i = 0; i < 7; ++i) {
        if (word == kEncodingNames[i]) return static_cast<TextEncoding>(i);
    }
    ModInOut::WriteString(ctx, "*** unknown encoding '" + std::string(word) + "'");
    ModInOut::WriteLn(ctx);
    return TextEncoding::UTF8NOBOM;
}

// One byte of a ModFiles file; FALSE (and b := 0) when it cannot be read.
bool NextByte(InstanceContext* ctx, ModFiles::File f, uint8_t& b) {
    char c = 0;
    ModFiles::ReadByte(ctx, f, c);
    const bool ok = ModFiles::Done(ctx);
    b = ok ? static_cast<uint8_t>(c) : 0;
    return ok;
}

bool IsContinuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// Checks that the rest of the file, up to its end or a zero byte, is UTF-8;
// the check starts with first when haveFirst. Returns result or 0. The bytes
// are taken from the file in runs.
TextEncoding ValidateUTF8(InstanceContext* ctx, ModFiles::File f, bool haveFirst, uint8_t first,
                          TextEncoding result) {
    uint8_t run[kTextReadAhead];
    int32_t runLen = 0;
    int32_t runPos = 0;
    // The caller has already taken this byte from the file, so it is put in front as a run of
    // length one. Without it both positions are 0 and the loop starts with a read.
    if (haveFirst) {
        run[0] = first;
        runLen = 1;
    }
    // Number of continuation bytes still owed to the current character. For E2 82 AC it goes 2, 1,
    // 0.
    int32_t pending = 0;
    for (;;) {
        if (runPos == runLen) {
            runLen = kTextReadAhead;
            ModFiles::ReadBytes(ctx, f, run, kTextReadAhead, runLen);
            runPos = 0;
            if (runLen <= 0) break;
        }
        const uint8_t b = run[runPos++];
        // A zero byte ends the check like the end of the file, so a character cut off by it still
        // fails at the final test of pending.
        if (b == 0) break;
        if (pending > 0) {
            if (!IsContinuation(b)) return TextEncoding::ASCII_NATIVE;
            --pending;
        } else if (b >= 0xC0 && b <= 0xDF) {
            pending = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            pending = 2;
        } else if (b >= 0xF0 && b <= 0xF7) {
            pending = 3;
        } else if (b >= 0x80) {
            // Only 80 to BF without a lead byte, or F8 to FF, get here. Neither can start a UTF-8
            // character.
            return TextEncoding::ASCII_NATIVE;
        }
    }
    // Owed bytes at the end mean a truncated character, and the file is then taken as native.
    return pending > 0 ? TextEncoding::ASCII_NATIVE : result;
}

// Encoding of an open file from its first bytes.
TextEncoding Sniff(InstanceContext* ctx, ModFiles::File f) {
    uint8_t b0 = 0;
    uint8_t b1 = 0;
    uint8_t b2 = 0;
    uint8_t b3 = 0;
    if (!NextByte(ctx, f, b0)) return TextEncoding::UTF8NOBOM;  // empty file
    switch (b0) {
        case 0x00:
            // Each NextByte consumes a byte, and the && chain stops at the first mismatch. The
            // position left behind does not matter, because DetectEncoding closes the file after
            // this and OpenInput opens it afresh.
            if (NextByte(ctx, f, b1) && b1 == 0x00 && NextByte(ctx, f, b2) && b2 == 0xFE &&
                NextByte(ctx, f, b3) && b3 == 0xFF) {
                return TextEncoding::UTF32BE;
            }
            return TextEncoding::ASCII_NATIVE;
        case 0xFE:
            return NextByte(ctx, f, b1) && b1 == 0xFF ? TextEncoding::UTF16BE : TextEncoding::ASCII_NATIVE;
        case 0xFF:
            if (!NextByte(ctx, f, b1) || b1 != 0xFE) return TextEncoding::ASCII_NATIVE;
            // The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer one
            // has to be ruled out first. FF FE 41 00 ends up as UTF-16LE.
            if (NextByte(ctx, f, b2) && b2 == 0x00 && NextByte(ctx, f, b3) && b3 == 0x00) {
                return TextEncoding::UTF32LE;
            }
            return TextEncoding::UTF16LE;
        // EF starts the UTF-8 mark but is also the lead byte of ordinary three-byte characters. EF
        // BB BF is the mark, while EF BC 81 is a character and leads to UTF8NOBOM if the rest of
        // the file passes.
        case 0xEF:
            if (!NextByte(ctx, f, b1) || !NextByte(ctx, f, b2)) return TextEncoding::ASCII_NATIVE;
            if (b1 == 0xBB && b2 == 0xBF) return ValidateUTF8(ctx, f, false, 0, TextEncoding::UTF8BOM);
            if ((b1 == 0xBB || IsContinuation(b1)) && IsContinuation(b2)) {
                return ValidateUTF8(ctx, f, false, 0, TextEncoding::UTF8NOBOM);
            }
            return TextEncoding::ASCII_NATIVE;
        default:
            // b0 is handed on because it may itself be the lead byte of a character.
            return ValidateUTF8(ctx, f, true, b0, TextEncoding::UTF8NOBOM);
    }
}

// Frees a text-file record.
void FreeRecord(InstanceContext* ctx, TextFile*& tf) {
    // Only the memory is returned: no destructor runs and the file is not closed, so callers close
    // it first. The caller's pointer is cleared through the reference.
    void* p = tf;
    ModPAL::DEALLOCATE(ctx, p, sizeof(TextFile));
    tf = nullptr;
}

// A new record for encoding e, or nullptr when the heap is exhausted.
TextFile* NewRecord(InstanceContext* ctx, TextEncoding e) {
    void* p = nullptr;
    ModPAL::AllocateNoHalt(ctx, p, sizeof(TextFile));
    if (p == nullptr) return nullptr;
    // The initialisers are positional and must follow the field order of TextFile. The null file
    // is what Discard tests, and read-ahead stays off until OpenInput turns it on.
    return new (p) TextFile{nullptr, e, 0, 0, {0, 0, 0, 0}, 0, false, 0, 0, {}};
}

// Closes the file of a record that failed to open completely and frees it.
void Discard(InstanceContext* ctx, TextFile*& tf) {
    if (tf->file != nullptr) ModFiles::Close(ctx, tf->file);
    FreeRecord(ctx, tf);
    // Set last, so that the failure stands whatever the close reported.
    SetDone(ctx, false);
}

// One byte of the file; Done := its success, b := 0 when it failed.
bool ReadRawByte(InstanceContext* ctx, TextFile* tf, uint8_t& b) {
    // OpenInput leaves read-ahead off for standard input, which is then read one byte per call, so
    // no more is requested than the caller uses.
    if (!tf->readAhead) {
        const bool ok = NextByte(ctx, tf->file, b);
        SetDone(ctx, ok);
        return ok;
    }
    // The buffer is used up, so it is refilled and reading restarts at its front. After a failed
    // read aheadPos is still not below aheadLen, so the next call tries the file again and the
    // fast paths in ReadByte and ReadUTF8Char stay closed.
    if (tf->aheadPos >= tf->aheadLen) {
        int32_t n = kTextReadAhead;
        ModFiles::ReadBytes(ctx, tf->file, tf->ahead, kTextReadAhead, n);
        tf->aheadPos = 0;
        tf->aheadLen = n;
        if (n <= 0) {
            b = 0;
            SetDone(ctx, false);
            return false;
        }
    }
    b = tf->ahead[tf->aheadPos++];
    SetDone(ctx, true);
    return true;
}

// Reads a 16- or 32-bit value of nBytes in the file's byte order.
bool ReadUnit(InstanceContext* ctx, TextFile* tf, int32_t nBytes, uint32_t& value) {
    value = 0;
    const bool big = BigEndian(tf->encoding);
    for (int32_t i = 0; i < nBytes; ++i) {
        uint8_t b = 0;
        if (!ReadRawByte(ctx, tf, b)) return false;
        // Big-endian input shifts the earlier bytes up, little-endian input places each byte
        // higher than the last. 20 AC read as big-endian and AC 20 read as little-endian both give
        // 0x20AC.
        value = big ? (value << 8) | b : value | (static_cast<uint32_t>(b) << (8 * i));
    }
    return true;
}

// Reads the next character by the file's encoding into the pending bytes;
// FALSE at the end, on a read failure or for a code point above 10FFFF.
bool ReadCharacter(InstanceContext* ctx, TextFile* tf) {
    tf->pendingIndex = 0;
    tf->pendingCount = 0;
    char* out = reinterpret_cast<char*>(tf->pending);
    if (tf->encoding == TextEncoding::ASCII_NATIVE || IsUTF8(tf->encoding)) {
        uint8_t b = 0;
        if (!ReadRawByte(ctx, tf, b)) return false;
        // UTF-8 input is passed on byte by byte, so the pending "character" is a single byte here.
        // ReadUTF8Char puts whole characters together.
        if (tf->encoding != TextEncoding::ASCII_NATIVE) {
            tf->pending[0] = b;
            tf->pendingCount = 1;
            return true;
        }
        bool ok = true;
        // One native byte can become several UTF-8 bytes. ReadByte hands out the first and serves
        // the others from the pending bytes on later calls.
        tf->pendingCount = CharToUTF8(ctx, static_cast<char>(b), out, 4, ok);
        return true;
    }
    uint32_t c = 0;
    if (IsUTF16(tf->encoding)) {
        if (!ReadUnit(ctx, tf, 2, c)) return false;
        // A surrogate means that a second 16-bit unit belongs to the same character.
        if (c >= 0xD800 && c <= 0xDFFF) {
            uint32_t low = 0;
            if (!ReadUnit(ctx, tf, 2, low)) return false;
            // Ten bits come from each unit, and adding 0x40 before the shift adds the 0x10000
            // offset of surrogate pairs. For D83D DE00: 0x3D + 0x40 = 0x7D, shifted to 0x1F400,
            // plus 0x200 gives 0x1F600.
            c = (((c & 0x3FF) + 0x40) << 10) + (low & 0x3FF);
        }
    } else if (!ReadUnit(ctx, tf, 4, c)) {
        return false;
    }
    bool ok = true;
    tf->pendingCount = UTF32ToUTF8(ctx, c, out, 4, ok);
    SetDone(ctx, ok);
    return ok;
}

// Writes bytes to the file; TRUE when all were written.
bool WriteRaw(InstanceContext* ctx, TextFile* tf, const uint8_t* bytes, int32_t n) {
    // Nothing to write counts as success, which lets OpenOutput pass an empty mark and WriteString
    // an empty run.
    if (n <= 0) return true;
    int32_t written = n;
    ModFiles::WriteBytes(ctx, tf->file, bytes, n, written);
    return ModFiles::Done(ctx) && written == n;
}

// Appends value as nBytes bytes in the file's byte order.
void PutUnit(const TextFile* tf, uint32_t value, int32_t nBytes, uint8_t* buf, int32_t& n) {
    for (int32_t i = 0; i < nBytes; ++i) {
        // The value 13 in two bytes has shifts 8 and 0 in big-endian order, giving 00 0D, and
        // shifts 0 and 8 in little-endian order, giving 0D 00. With one byte both forms shift by
        // 0. n moves on with each byte, so calls in a row append.
        const int32_t shift = BigEndian(tf->encoding) ? 8 * (nBytes - 1 - i) : 8 * i;
        buf[n++] = static_cast<uint8_t>(value >> shift);
    }
}

// Writes one code point (not 10, not a surrogate, at most 10FFFF); TRUE on success.
bool WriteCodePoint(InstanceContext* ctx, TextFile* tf, uint32_t c) {
    uint8_t buf[8] = {};
    int32_t n = 0;
    bool ok = true;
    switch (tf->encoding) {
        case TextEncoding::ASCII_NATIVE: {
            // A code point without a native character fails here, before anything is written.
            const char ch = UTF32ToChar(ctx, c, ok);
            if (!ok) return false;
            ModFiles::WriteChar(ctx, tf->file, ch);
            return ModFiles::Done(ctx);
        }
        case TextEncoding::UTF8NOBOM:
        case TextEncoding::UTF8BOM:
            n = UTF32ToUTF8(ctx, c, reinterpret_cast<char*>(buf), 8, ok);
            if (!ok) return false;
            break;
        case TextEncoding::UTF16BE:
        case TextEncoding::UTF16LE:
            if (c < 0x10000) {
                PutUnit(tf, c, 2, buf, n);
            } else {
                // 0xD7C0 is 0xD800 less 0x40, which takes the 0x10000 offset out after the shift.
                // For 0x1F600: 0x1F600 >> 10 is 0x7D, giving D83D, and the low ten bits 0x200 give
                // DE00.
                PutUnit(tf, 0xD7C0 + (c >> 10), 2, buf, n);
                PutUnit(tf, 0xDC00 + (c & 0x3FF), 2, buf, n);
            }
            break;
        default:
            PutUnit(tf, c, 4, buf, n);
            break;
    }
    return WriteRaw(ctx, tf, buf, n);
}

// Writes the line end; TRUE on success.
bool WriteLineEnd(InstanceContext* ctx, TextFile* tf) {
    if (tf->encoding == TextEncoding::ASCII_NATIVE) {
        ModFiles::WriteChar(ctx, tf->file, static_cast<char>(kLF));  // text mode makes the platform's line end
        return ModFiles::Done(ctx);
    }
    const Vars& v = V(ctx);
    const int32_t width = IsUTF16(tf->encoding) ? 2 : IsUTF32(tf->encoding) ? 4 : 1;
    // Eight bytes hold the longest case, a carriage return and a line feed of four bytes each.
    uint8_t buf[8] = {};
    int32_t n = 0;
    // The carriage return must go first, so that both flags together give CR LF. In UTF-16LE that
    // is 0D 00 0A 00.
    if (v.writeCR) PutUnit(tf, kCR, width, buf, n);
    if (v.writeLF) PutUnit(tf, kLF, width, buf, n);
    return WriteRaw(ctx, tf, buf, n);
}

// The character count as it grows; saturates instead of overflowing.
void CountUp(int32_t& n) {
    if (n < std::numeric_limits<int32_t>::max()) ++n;
}

// Sets the line-end flags from the platform kind.
void InitLineEnd(InstanceContext* ctx) {
    int32_t kind = 0;
    char name[32] = {};
    int32_t number = 0;
    ModPAL::GetOSInfo(ctx, kind, name, 32, number);
    Vars& v = V(ctx);
    switch (kind) {
        case 3:
            v.writeCR = true;
            v.writeLF = false;
            break;
        case 4: case 6: case 9: case 10: case 11: case 13:
            v.writeCR = false;
            v.writeLF = true;
            break;
        // Kinds not listed above, including the initial 0, get CR LF. Each branch sets at least
        // one flag, so WriteLineEnd never produces an empty line end.
        default:
            v.writeCR = true;
            v.writeLF = true;
            break;
    }
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::ModUnicode)) return;
    ModStorage::Init(ctx);
    ModFiles::Init(ctx);
    ModStrings::Init(ctx);
    ModInOut::Init(ctx);
    ModPAL::Init(ctx);
    // Needs both the registered variable block, where the flags are stored, and ModPAL, which is
    // asked for the platform kind, so it comes after those steps.
    InitLineEnd(ctx);
    m2_defs::PrepTermination(ctx, "ModUnicode", &m2_defs::EmptyTermination);
}

bool Done(InstanceContext* ctx) { return V(ctx).done; }

TextEncoding DetectEncoding(InstanceContext* ctx, std::string_view searchPath, std::string_view name,
                            std::string_view key, std::string_view access, bool& found,
                            ModFiles::NameOrigin origin) {
    // Standard input is never sniffed, since bytes taken for detection could not be read again by
    // a second open. Its name alone decides.
    if (IsStdinName(name)) {
        found = true;
        SetDone(ctx, true);
        return StdinEncoding(ctx, name);
    }
    ModFiles::File f = nullptr;
    ModFiles::OpenFile(ctx, f, searchPath, name, key, access, 1, kCacheBlockSize, origin);
    if (f == nullptr) {
        found = false;
        SetDone(ctx, false);
        return TextEncoding::ASCII_NATIVE;
    }
    found = true;
    // A name ending in .dat, in upper or lower case, is native whatever its bytes are. OpenOutput
    // applies the same rule when writing.
    const TextEncoding e = ModStrings::EndsWithNoCase(ctx, name, ".dat") ? TextEncoding::ASCII_NATIVE : Sniff(ctx, f);
    ModFiles::Close(ctx, f);
    SetDone(ctx, true);
    return e;
}

void OpenInput(InstanceContext* ctx, TextFile*& textFile, std::string_view searchPath, std::string_view name,
               std::string_view key, std::string_view access, TextEncoding& encoding,
               ModFiles::NameOrigin origin) {
    // Stays null until every step has succeeded, so the caller gets either a usable record or
    // nullptr.
    textFile = nullptr;
    bool found = false;
    // The encoding is set even when opening fails. It is ASCII_NATIVE if the file was not found.
    encoding = DetectEncoding(ctx, searchPath, name, key, access, found, origin);
    if (!found) {
        SetDone(ctx, false);
        return;
    }
    TextFile* tf = NewRecord(ctx, encoding);
    if (tf == nullptr) {
        SetDone(ctx, false);
        return;
    }
    if (IsStdinName(name)) {
        // The encoding suffix is no part of the file name.
        ModFiles::OpenFile(ctx, tf->file, searchPath, name.substr(0, name.find('.')), key, access, 0, 0, origin);
    } else {
        ModFiles::OpenFile(ctx, tf->file, searchPath, name, key, access, 1, kCacheBlockSize, origin);
        // Set before the mark is skipped, so those bytes already go through the read-ahead buffer.
        tf->readAhead = true;
    }
    if (tf->file == nullptr) {
        Discard(ctx, tf);
        return;
    }
    const std::string_view bom = ByteOrderMark(encoding);
    // The mark is dropped without being compared. For a file, detection has just seen it. For
    // standard input the suffix promises it, so ".utf16le" takes two bytes off the front and
    // ".utf8nobom" takes none.
    for (std::size_t i = 0; i < bom.size(); ++i) {
        uint8_t b = 0;
        if (!ReadRawByte(ctx, tf, b)) {
            Discard(ctx, tf);
            return;
        }
    }
    textFile = tf;
    SetDone(ctx, true);
}

void OpenOutput(InstanceContext* ctx, TextFile*& textFile, std::string_view name, TextEncoding encoding,
                ModFiles::NameOrigin origin) {
    textFile = nullptr;
    if (!ValidEncoding(encoding)) {
        SetDone(ctx, false);
        return;
    }
    if (ModStrings::EndsWithNoCase(ctx, name, ".dat") && encoding != TextEncoding::ASCII_NATIVE) {
        ModInOut::WriteString(ctx, "*** encoding changed to ASCII_NATIVE due to filename extension '.dat'");
        ModInOut::WriteLn(ctx);
        encoding = TextEncoding::ASCII_NATIVE;
    } else if (name.ends_with(".utf") && encoding == TextEncoding::ASCII_NATIVE) {
        ModInOut::WriteString(ctx, "*** encoding changed to UTF8NOBOM due to filename extension '.utf'");
        ModInOut::WriteLn(ctx);
        encoding = TextEncoding::UTF8NOBOM;
    }
    TextFile* tf = NewRecord(ctx, encoding);
    if (tf == nullptr) {
        SetDone(ctx, false);
        return;
    }
    // Native files need text mode because WriteLineEnd gives them a bare line feed and leaves the
    // conversion to the file layer. The other encodings write their own line ends as bytes, and a
    // 0A byte inside a UTF-16 unit must not be changed.
    if (encoding == TextEncoding::ASCII_NATIVE) {
        ModFiles::OpenWriteText(ctx, tf->file, name, "", origin);
    } else {
        ModFiles::OpenWrite(ctx, tf->file, name, "", origin);
    }
    const std::string_view bom = ByteOrderMark(encoding);
    // The null test has to come first, as WriteRaw uses the file. Discard copes with both cases,
    // closing the file only if it was opened.
    if (tf->file == nullptr ||
        !WriteRaw(ctx, tf, reinterpret_cast<const uint8_t*>(bom.data()), static_cast<int32_t>(bom.size()))) {
        Discard(ctx, tf);
        return;
    }
    textFile = tf;
    SetDone(ctx, true);
}

void CloseFile(InstanceContext* ctx, TextFile*& textFile) {
    if (textFile == nullptr) {
        SetDone(ctx, false);
        return;
    }
    // The record holds the file handle, so it can be freed only after the close.
    ModFiles::Close(ctx, textFile->file);
    const bool closed = ModFiles::Done(ctx);  // a failed close may have lost written data
    FreeRecord(ctx, textFile);
    SetDone(ctx, closed);
}

void ReadByte(InstanceContext* ctx, TextFile* textFile, char& byte) {
    TextFile* tf = textFile;
    if (tf == nullptr) return;
    // Bytes left over from a character already decoded go out before anything new is read. They
    // need no line-end test, since a line end is a single byte and never leaves a remainder.
    if (tf->pendingIndex < tf->pendingCount) {
        byte = static_cast<char>(tf->pending[tf->pendingIndex++]);
        SetDone(ctx, true);
        return;
    }
    // UTF-8 bytes other than line ends come straight from the read-ahead.
    if (IsUTF8(tf->encoding) && tf->aheadPos < tf->aheadLen) {
        const uint8_t b = tf->ahead[tf->aheadPos];
        // Line ends are left in the buffer for the loop below, which folds them.
        if (b != kCR && b != kLF) {
            ++tf->aheadPos;
            // Recording an ordinary byte ends any open pair, so in CR, "a", LF the line feed
            // counts as a line end of its own.
            tf->prevLineEnd = b;
            byte = static_cast<char>(b);
            SetDone(ctx, true);
            return;
        }
    }
    for (;;) {
        if (!ReadCharacter(ctx, tf)) {
            SetDone(ctx, false);
            byte = 0;
            tf->pendingIndex = 0;
            tf->pendingCount = 0;
            return;
        }
        const uint8_t b = tf->pending[0];
        tf->pendingIndex = 1;
        if ((b == kLF && tf->prevLineEnd == kCR) || (b == kCR && tf->prevLineEnd == kLF)) {
            // Clearing the memory keeps pairs apart. In CR LF CR LF the first LF is dropped, and
            // if it were remembered the second CR would look like the end of an LF CR pair and a
            // line would be lost. LF LF still gives two line ends.
            tf->prevLineEnd = 0;  // the second half of CR LF or LF CR
            continue;
        }
        tf->prevLineEnd = b;
        byte = static_cast<char>(b == kCR ? kLF : b);
        SetDone(ctx, true);
        return;
    }
}

void ReadUTF8Char(InstanceContext* ctx, TextFile* textFile, char (&ch)[4], int32_t& len) {
    if (textFile == nullptr) {
        ch[0] = '\0';
        len = 0;
        SetDone(ctx, false);
        return;
    }
    TextFile* tf = textFile;
    // Pending bytes must be empty before the buffer is used, or a character would overtake the
    // rest of the one before it.
    if (IsUTF8(tf->encoding) && tf->pendingIndex >= tf->pendingCount && tf->aheadPos < tf->aheadLen) {
        // An ASCII character other than a line end, straight from the read-ahead.
        const uint8_t b = tf->ahead[tf->aheadPos];
        if (b < 0x80 && b != kCR && b != kLF) {
            ++tf->aheadPos;
            tf->prevLineEnd = b;
            ch[0] = static_cast<char>(b);
            ch[1] = '\0';
            len = 1;
            SetDone(ctx, true);
            return;
        }
    }
    // ReadByte delivers UTF-8 for every encoding, so the first byte gives the length and the
    // others follow from the same call. Each call overwrites Done, which is why the results are
    // gathered in ok.
    ReadByte(ctx, textFile, ch[0]);
    len = DetUTF8Length(ctx, ch[0]);
    bool ok = Done(ctx);
    for (int32_t i = 1; i < len; ++i) {
        ReadByte(ctx, textFile, ch[i]);
        ok = ok && Done(ctx);
    }
    // A four-byte character fills the array and has no terminator, so callers must go by len.
    if (len < 4) ch[len] = '\0';
    SetDone(ctx, ok);
}

void ReadLine(InstanceContext* ctx, TextFile* textFile, char* line, int32_t lineCap, int32_t& n) {
    n = 0;
    if (line == nullptr) lineCap = 0;
    if (textFile == nullptr) {
        if (lineCap > 0) line[0] = '\0';
        SetDone(ctx, false);
        return;
    }
    bool atEnd = false;
    for (;;) {
        char b = 0;
        ReadByte(ctx, textFile, b);
        if (!Done(ctx)) {
            atEnd = true;
            break;
        }
        if (static_cast<uint8_t>(b) == kLF) break;
        // n counts the whole line, even the part that does not fit. With lineCap 4 and the line
        // "abcdef", "abc" and a terminator are stored and n is 6, which tells the caller of the
        // cut. With no buffer the line is only counted.
        if (n < lineCap - 1) line[n] = b;
        CountUp(n);
    }
    if (lineCap > 0) line[n < lineCap - 1 ? n : lineCap - 1] = '\0';
    // A last line without a line end still succeeds. Only the end of the file with nothing read
    // before it is a failure, so an empty line in the middle is not mistaken for the end.
    SetDone(ctx, !(atEnd && n == 0));
}

void ReadWord(InstanceContext* ctx, TextFile* textFile, char* word, int32_t wordCap) {
    if (word == nullptr) wordCap = 0;
    if (textFile == nullptr) {
        if (wordCap > 0) word[0] = '\0';
        SetDone(ctx, false);
        return;
    }
    char b = 0;
    do {
        // Skips blanks and control characters from 1 to 32. A zero byte is not skipped: it ends
        // this loop, no word follows and the result is a failure.
        ReadByte(ctx, textFile, b);
    } while (Done(ctx) && static_cast<uint8_t>(b) >= 1 && static_cast<uint8_t>(b) <= 32);
    int32_t count = 0;
    while (Done(ctx) && static_cast<uint8_t>(b) > 32) {
        if (count < wordCap) word[count] = b;
        CountUp(count);
        // The byte that ends the word is consumed too, so a line feed right after a word is not
        // seen by a following ReadLine.
        ReadByte(ctx, textFile, b);
    }
    // A word of wordCap characters or more is stored without a terminator.
    if (count < wordCap) word[count] = '\0';
    // Success depends on the word alone, because the last ReadByte has failed when the word ends
    // at the end of the file.
    SetDone(ctx, count > 0);
}

void ReadInt(InstanceContext* ctx, TextFile* textFile, int32_t& value) {
    char buf[kWordBufferSize] = {};
    ReadWord(ctx, textFile, buf, kWordBufferSize);
    // Without a word, value keeps what the caller had in it.
    if (!Done(ctx)) return;
    value = ModPAL::StrToInt(ctx, View(buf, kWordBufferSize));
    SetDone(ctx, ModPAL::Done(ctx));
}

void WriteLn(InstanceContext* ctx, TextFile* textFile) {
    SetDone(ctx, textFile != nullptr && WriteLineEnd(ctx, textFile));
}

void WriteUTF32Char(InstanceContext* ctx, uint32_t c, TextFile* textFile) {
    if (textFile == nullptr || c > kMaxCodePoint || (c >= 0xD800 && c <= 0xDFFF)) {
        SetDone(ctx, false);
        return;
    }
    // Code point 10 becomes the file's line end, while 13 is written like any other character.
    SetDone(ctx, c == kLF ? WriteLineEnd(ctx, textFile) : WriteCodePoint(ctx, textFile, c));
}

void WriteString(InstanceContext* ctx, TextFile* textFile, std::string_view s, bool isUTF8) {
    TextFile* tf = textFile;
    if (tf == nullptr) {
        SetDone(ctx, false);
        return;
    }
    // The text ends at the first zero byte. If there is none, find returns npos and substr keeps
    // all of it.
    std::string_view text = s.substr(0, s.find('\0'));
    bool ok = true;
    if (!isUTF8 && tf->encoding == TextEncoding::ASCII_NATIVE) {
        for (char c : text) {
            ModFiles::WriteChar(ctx, tf->file, c);
            // The new result is joined to ok without ending the loop, so a failed character does
            // not stop those after it, yet the whole call reports failure.
            ok = ModFiles::Done(ctx) && ok;
        }
    } else if (!isUTF8) {
        for (char c : text) {
            bool okChar = true;
            WriteUTF32Char(ctx, CharToUTF32(ctx, c, okChar), tf);
            ok = Done(ctx) && ok;
        }
    } else if (IsUTF8(tf->encoding)) {
        // Bytes as they stand, in runs between the line ends.
        while (!text.empty()) {
            const std::size_t lf = text.find(static_cast<char>(kLF));
            const std::size_t run = lf == std::string_view::npos ? text.size() : lf;
            // WriteRaw stands before ok so that it runs even after an earlier failure. For "ab",
            // line feed, "cd" the loop writes "ab", a line end and then "cd". A line feed at the
            // front gives an empty run.
            ok = WriteRaw(ctx, tf, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(run)) && ok;
            if (lf == std::string_view::npos) break;
            ok = WriteLineEnd(ctx, tf) && ok;
            text.remove_prefix(lf + 1);
        }
    } else {
        int32_t pos = 0;
        while (static_cast<std::size_t>(pos) < text.size()) {
            char ch[4] = {0, 0, 0, 0};
            // The loop ends only because this call moves pos past the character it returns.
            GetUTF8Char(ctx, text, pos, ch);
            bool okChar = true;
            const uint32_t c = UTF8ToUTF32(ctx, std::string_view(ch, 4), okChar);  // malformed: code point 0
            WriteUTF32Char(ctx, c, tf);
            ok = Done(ctx) && ok;
        }
    }
    SetDone(ctx, ok);
}

}  // namespace mirt::ModUnicode
