// MIRTBinFiles: module state, header-field tables, the header text, header
// checks, headers of file images in memory and the pure value encodings.
// The file side is in MIRTBinFilesIO.cpp.
#include "lingware/MIRTBinFiles.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "lingware/MIRTBinFilesVars.h"
#include "lingware/MIRTVersion.h"
#include "runtime/DecimalDigits.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTBinFiles {
namespace {

// The length bound of kFieldLen goes along with the array, so a view never reaches past the 50
// characters of a name or value.
std::string_view FieldText(const char (&text)[kFieldLen]) { return View(text, kFieldLen); }

bool ValidIndex(int32_t i) { return i >= 0 && i < kNrHeaderFields; }

// Appends src to the bounded text dst of length len; FALSE when it was cut.
bool AppendText(char* dst, int32_t cap, int32_t& len, std::string_view src) {
    // Copies as much as fits even when src is too long. With cap 10, len 8 and five characters,
    // two are copied, len becomes 10 and the result is FALSE. A text that fills dst exactly gets
    // no terminator, so callers must go by len.
    int32_t room = cap - len;
    int32_t n = static_cast<int32_t>(std::min<std::size_t>(src.size(), static_cast<std::size_t>(std::max(room, 0))));
    if (n > 0) std::memcpy(dst + len, src.data(), static_cast<std::size_t>(n));
    len += n;
    if (len < cap) dst[len] = '\0';
    return n == static_cast<int32_t>(src.size());
}

// A header value read as a version number: a leading run of digits followed
// by "-" or the end. Digits are kept as text so long runs compare exactly.
struct VersionNumber {
    bool isNumber;
    std::string_view digits;  // without leading zeros
};

VersionNumber ParseVersionNumber(std::string_view v) {
    // Empty text, or text starting with "-", counts as a number with no digits, which is zero.
    // "007-b" gives the digits "7", while "12a" is not a number because something other than "-"
    // follows the run.
    std::size_t run = 0;
    while (run < v.size() && run < static_cast<std::size_t>(kFieldLen) && v[run] >= '0' && v[run] <= '9') ++run;
    if (run < v.size() && v[run] != '-') return {false, {}};
    std::string_view digits = v.substr(0, run);
    while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
    return {true, digits};
}

bool NumberAbove(std::string_view a, std::string_view b) {
    // Works only on digits without leading zeros: the longer run is then the larger number ("100"
    // above "99"), and runs of equal length order as text just as they do as numbers.
    if (a.size() != b.size()) return a.size() > b.size();
    return a > b;
}

// The number for messages, saturated at the largest INTEGER.
int32_t MessageNumber(std::string_view digits) {
    std::size_t pos = 0;
    return static_cast<int32_t>(SaturatedValue(ReadDigits(digits, pos), INT32_MAX));
}

constexpr std::array<uint8_t, kBannerLen> StoredBanner() {
    std::array<uint8_t, kBannerLen> b{};
    // The blank in the banner (0x20) becomes a zero byte, so the stored form must be handled by
    // its length and never as a terminated string.
    for (int32_t i = 0; i < kBannerLen; ++i) b[static_cast<std::size_t>(i)] = static_cast<uint8_t>(kBannerText[static_cast<std::size_t>(i)] - 0x20);
    return b;
}

}  // namespace

const std::array<uint8_t, kBannerLen>& StoredBannerBytes() {
    static constexpr std::array<uint8_t, kBannerLen> kStored = StoredBanner();
    return kStored;
}

void Init(InstanceContext* ctx) {
    // When registration returns FALSE, the imports are not initialised and the module's variables
    // keep their values.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTBinFiles)) return;
    MIRTMem::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTMath::Init(ctx);
    MIRTVersion::Init(ctx);
    Vars& v = ModVars(ctx);
    v.done = true;
    v.peak = 0;
    m2_defs::PrepTermination(ctx, "MIRTBinFiles", &m2_defs::EmptyTermination);
}

bool Succeeded(InstanceContext* ctx) { return ModVars(ctx).done; }

void FixHeaderDate(InstanceContext* ctx, int32_t day, int32_t month, int32_t year) {
    Vars& v = ModVars(ctx);
    v.fixedDay = day;
    v.fixedMonth = month;
    v.fixedYear = year;
}

// --- header fields ----------------------------------------------------------

void ClearHeaderFields(InstanceContext* ctx, HeaderTable& fields) {
    for (BinHeaderField& e : fields) {
        // Only the first character is reset; whatever stood behind it stays in the array.
        e.name[0] = '\0';
        e.value[0] = '\0';
        e.checkMode = kCheckNone;
    }
    SetDone(ctx, true);
}

void SetHeaderField(InstanceContext* ctx, HeaderTable& fields, int32_t i, std::string_view name,
                    std::string_view value, uint32_t mode) {
    // A bad index leaves the table untouched and shows only in Done. A name or value that is cut
    // still counts as success here.
    if (!ValidIndex(i)) {
        SetDone(ctx, false);
        return;
    }
    BinHeaderField& e = fields[static_cast<std::size_t>(i)];
    BoundedText(e.name).Assign(name);
    BoundedText(e.value).Assign(value);
    e.checkMode = mode;
    SetDone(ctx, true);
}

void SetHeaderFieldInt(InstanceContext* ctx, HeaderTable& fields, int32_t i, std::string_view name, int32_t n,
                       uint32_t mode) {
    char digits[kFieldLen];
    // to_chars writes no terminator, so the length comes from the end pointer. The longest result,
    // "-2147483648", has 11 characters and always fits.
    auto res = std::to_chars(digits, digits + sizeof digits, n);
    SetHeaderField(ctx, fields, i, name, std::string_view(digits, static_cast<std::size_t>(res.ptr - digits)), mode);
}

void GetHeaderField(InstanceContext* ctx, const HeaderTable& fields, int32_t i, char* value, int32_t valueCap) {
    if (!ValidIndex(i)) {
        if (valueCap > 0) value[0] = '\0';
        SetDone(ctx, false);
        return;
    }
    // Done takes the result of the copy into the caller's buffer, unlike in SetHeaderField, where
    // that result is not used.
    SetDone(ctx, BoundedText(value, valueCap).Assign(FieldText(fields[static_cast<std::size_t>(i)].value)));
}

int32_t FormatHeaderText(InstanceContext* ctx, const HeaderTable& fields, char* text, int32_t textCap) {
    // Finds the last entry in use, so that trailing empty ones are left out; entry 0 is written
    // even when empty. Empty entries in between must appear as "_ _", since the reader assigns
    // words by position: with only entries 0 and 2 set, the text is "a b  _ _  c d  ".
    int32_t last = 0;
    for (int32_t i = 1; i < kNrHeaderFields; ++i) {
        const BinHeaderField& e = fields[static_cast<std::size_t>(i)];
        if (e.name[0] != '\0' || e.value[0] != '\0') last = i;
    }
    int32_t len = 0;
    bool whole = true;
    if (textCap > 0) text[0] = '\0';
    for (int32_t i = 0; i <= last && whole; ++i) {
        const BinHeaderField& e = fields[static_cast<std::size_t>(i)];
        std::string_view name = FieldText(e.name);
        std::string_view value = FieldText(e.value);
        // Stops at the first piece that is cut; len then includes the part that still fitted. One
        // entry takes at most 50 + 1 + 50 + 2 = 103 characters.
        whole = AppendText(text, textCap, len, name.empty() ? "_" : name) && AppendText(text, textCap, len, " ") &&
                AppendText(text, textCap, len, value.empty() ? "_" : value) && AppendText(text, textCap, len, "  ");
    }
    if (!whole) MIRTOS::Warning(ctx, 101, "binary file header too long");
    return len;
}

void ParseHeaderText(InstanceContext*, const char* text, int32_t textLen, HeaderTable& fields) {
    std::string_view rest = View(text, textLen);
    auto isSeparator = [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u >= 1 && u <= 32;
    };
    // Returns the next word and removes it from rest; at the end of the text it keeps returning
    // empty words. "_" stands for empty, so a field whose real text is "_" reads back as empty.
    auto nextWord = [&]() -> std::string_view {
        while (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
        std::size_t n = 0;
        while (n < rest.size() && !isSeparator(rest[n])) ++n;
        std::string_view w = rest.substr(0, n);
        rest.remove_prefix(n);
        return w == "_" ? std::string_view{} : w;
    };
    // Words pair up strictly by order, name before value. A blank inside a value would therefore
    // shift every later pair. Entries beyond the end of the text become empty.
    for (BinHeaderField& e : fields) {
        BoundedText(e.name).Assign(nextWord());
        BoundedText(e.value).Assign(nextWord());
    }
}

void CheckLingwareHeader(InstanceContext* ctx, const HeaderTable& actual, const HeaderTable& expected, bool& ok,
                         char* messages, int32_t messagesCap) {
    ok = true;
    int32_t len = 0;
    if (messagesCap > 0) messages[0] = '\0';
    WorkingArea line(ctx, kCheckLineLen);
    for (int32_t i = 0; i < kNrHeaderFields; ++i) {
        const BinHeaderField& exp = expected[static_cast<std::size_t>(i)];
        const BinHeaderField& act = actual[static_cast<std::size_t>(i)];
        // Entries are paired by index, and only the expected table's check mode counts; the mode
        // in the actual table is ignored.
        if (exp.checkMode == kCheckNone) continue;
        std::string_view expName = FieldText(exp.name);
        std::string_view expValue = FieldText(exp.value);
        std::string_view actValue = FieldText(act.value);
        bool match;
        bool asNumbers = false;
        VersionNumber e{};
        VersionNumber a{};
        if (exp.checkMode == kCheckEqual) {
            // Only this mode also compares the names; the version modes look at values alone.
            match = expName == FieldText(act.name) && expValue == actValue;
        } else {
            e = ParseVersionNumber(expValue);
            a = ParseVersionNumber(actValue);
            asNumbers = e.isNumber && a.isNumber;
            // With "12" expected, "9-b" passes and "13" does not. If either value is not a version
            // number, the two texts must be equal.
            match = asNumbers ? !NumberAbove(a.digits, e.digits) : expValue == actValue;
        }
        if (match) continue;
        ok = false;
        if (asNumbers) {
            MIRTOS::Format(ctx, "mismatch in lingware header field %s: expected: <= %d, actual: %d\\n", expName, {},
                           {}, MessageNumber(e.digits), MessageNumber(a.digits), 0, line.data(), kCheckLineLen);
        } else {
            MIRTOS::Format(ctx, "mismatch in lingware header field %s: expected: %s, actual: %s\\n", expName,
                           expValue, actValue, 0, 0, 0, line.data(), kCheckLineLen);
        }
        // When messages is full, further lines are lost but the check goes on; ok is already FALSE
        // by then.
        AppendText(messages, messagesCap, len, View(line.data(), kCheckLineLen));
    }
    // Done reports that the check ran, even with mismatches; the verdict is in ok.
    SetDone(ctx, true);
}

// --- file images in memory ------------------------------------------------------

bool FindMemBanner(InstanceContext* ctx, const uint8_t*& address, const uint8_t* end) {
    const auto& banner = StoredBannerBytes();
    // The length test comes before the comparison, so no byte at or past end is read. address
    // changes only on a hit: a banner at offset 4 moves it by 4 + 13 = 17.
    for (int32_t pos = 0; pos < kBannerScanLimit && end - address >= pos + kBannerLen; ++pos) {
        if (std::memcmp(address + pos, banner.data(), kBannerLen) == 0) {
            address += pos + kBannerLen;
            SetDone(ctx, true);
            return true;
        }
    }
    SetDone(ctx, false);
    return false;
}

int32_t MarkerLength(uint8_t first) {
    if (first == 'c') return 6;
    if (first == 'C') return 2;
    return 1;
}

void ReadMemHeader(InstanceContext* ctx, const uint8_t*& address, const uint8_t* end, HeaderTable& fields,
                   bool& found) {
    found = false;
    // Works on a copy, and fields are filled only after all bounds checks, so a failure leaves
    // both address and fields as they were.
    const uint8_t* p = address;
    if (!FindMemBanner(ctx, p, end) || end - p < 2) {
        SetDone(ctx, false);
        return;
    }
    // The text length is stored low byte first: bytes 44 and 1 give 300. In the check below, the
    // first test must precede the second, because it makes the marker byte at p[length + 2]
    // readable.
    int32_t length = p[0] | (p[1] << 8);
    p += 2;
    // The header text, the two version bytes and at least the marker's first byte.
    if (end - p < length + 3 || end - p < length + 2 + MarkerLength(p[length + 2])) {
        SetDone(ctx, false);
        return;
    }
    // At most the buffer's 3030 characters are parsed; the address moves past the whole text.
    ParseHeaderText(ctx, reinterpret_cast<const char*>(p), std::min(length, kMaxHeaderText), fields);
    p += length + 2;
    p += MarkerLength(*p);
    address = p;
    found = true;
    SetDone(ctx, true);
}

// --- value encodings ------------------------------------------------------------

int32_t EncodeCard(uint32_t v, uint8_t (&bytes)[5]) {
    uint8_t groups[5];
    int32_t n = 0;
    // Collects 7-bit groups, lowest first; running at least once gives 0 its single byte. 32 bits
    // need at most five groups.
    do {
        groups[n++] = static_cast<uint8_t>(v & 127u);
        v >>= 7;
    } while (v != 0);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t g = groups[n - 1 - i];
        // The top bit says that another byte follows. 300 = 2 * 128 + 44 becomes the bytes 130,
        // 44.
        bytes[i] = static_cast<uint8_t>(i < n - 1 ? g | 128u : g);
    }
    return n;
}

uint32_t ZigzagEncode(int32_t n) {
    // 3 becomes 6 and -3 becomes 5. The 64-bit step is needed for the smallest INTEGER, where -2n
    // does not fit 32 bits; it yields 4294967295.
    return n >= 0 ? 2u * static_cast<uint32_t>(n) : static_cast<uint32_t>(-2 * static_cast<int64_t>(n) - 1);
}

int32_t ZigzagDecode(uint32_t v) {
    if (v % 2 == 0) return static_cast<int32_t>(v / 2);
    // 5 gives -(5 + 1) / 2 = -3. In 32 bits, v + 1 would wrap to 0 for the largest v.
    return static_cast<int32_t>(-(static_cast<int64_t>(v) + 1) / 2);
}

int32_t DecodeOffsetInt32(const uint8_t* bytes) {
    // Each byte is widened to unsigned before its shift, so a high byte of 128 or more does not
    // run into the sign bit.
    uint32_t u = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                 static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    // Flipping the top bit subtracts 2^31: the bytes 0, 0, 0, 128 give 0 and 255, 255, 255, 127
    // give -1.
    return static_cast<int32_t>(u ^ 0x80000000u);
}

}  // namespace mirt::MIRTBinFiles
