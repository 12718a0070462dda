/*
 * Turns the bytes of a group file into diphones, all or nothing. The header is checked first, then
 * the whole index is parsed, and only then are tracks and audio read, since their offsets count
 * from the end of the index. The helpers take a byte position and throw on a fault, which ends the
 * parse at once; ReadGroupFile turns the throw into an error text. Range checks must come before
 * the reads they cover, because FloatLe and WordBe test no bounds themselves.
 */
#include "tools/voicebuild/corpus/KalGroup.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace mirt::voicebuild {

namespace {

constexpr std::string_view kHeaderEnd = "EST_Header_End";
constexpr int32_t kTrackChannels = kLpcOrder + 1;       // the energy, then the coefficients
constexpr int32_t kFrameValues = 2 + kTrackChannels;    // time, break flag, channels
// 4 * (2 + 17) = 76 bytes for a frame of 19 floats.
constexpr int64_t kFrameBytes = 4 * kFrameValues;
constexpr int64_t kSndHeaderBytes = 24;
constexpr int32_t kSndMuLaw = 1;
constexpr int64_t kMaxEntries = 100000;
// Limits both the frame count of a track and the mid frame field of an index line.
constexpr int64_t kMaxFrames = 255;

// A fault found at a byte position.
struct Fault {
    std::string text;
};

// Does not return, so the code after a failed check can rely on the checked condition.
[[noreturn]] void Fail(const std::string& what, int64_t pos) {
    std::ostringstream s;
    s << what << " at byte " << pos;
    throw Fault{s.str()};
}

// The key-value lines of a header from pos up to its "EST_Header_End" line; pos ends after that line.
std::map<std::string, std::string, std::less<>> ReadHeader(std::string_view bytes, int64_t& pos) {
    std::map<std::string, std::string, std::less<>> keys;
    for (;;) {
        if (pos >= static_cast<int64_t>(bytes.size())) Fail("header without EST_Header_End", pos);
        const std::size_t lf = bytes.find('\n', static_cast<std::size_t>(pos));
        if (lf == std::string_view::npos) Fail("header line without end", pos);
        const std::string_view line = bytes.substr(static_cast<std::size_t>(pos), lf - static_cast<std::size_t>(pos));
        // Keeps the start of the line for the repeated-key message, because pos moves on before
        // the key is looked at.
        const int64_t at = pos;
        pos = static_cast<int64_t>(lf) + 1;
        if (line == kHeaderEnd) return keys;
        if (line.empty()) continue;
        const std::size_t space = line.find(' ');
        // Without a space, find gives npos and substr takes the whole line as the key; its value
        // is then empty. With several spaces only the first one splits, so a value may contain
        // spaces.
        const std::string key(line.substr(0, space));
        const std::string value(space == std::string_view::npos ? std::string_view{} : line.substr(space + 1));
        if (!keys.emplace(key, value).second) Fail("repeated header key " + key, at);
    }
}

const std::string& Need(const std::map<std::string, std::string, std::less<>>& keys, const std::string& key,
                        int64_t pos) {
    const auto it = keys.find(key);
    if (it == keys.end()) Fail("header without " + key, pos);
    return it->second;
}

void Expect(const std::map<std::string, std::string, std::less<>>& keys, const std::string& key,
            std::string_view value, int64_t pos) {
    if (Need(keys, key, pos) != value) Fail("header " + key + " is not " + std::string(value), pos);
}

// A decimal number 0 .. limit, the whole text.
int64_t Decimal(std::string_view text, int64_t limit, const std::string& what, int64_t pos) {
    // Stays -1 when no digits are read. The end test refuses trailing characters, so an empty
    // field, 12x or a number followed by a space all fail.
    int64_t v = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || v < 0 || v > limit) Fail("bad " + what, pos);
    return v;
}

// Builds the word from the highest byte down, so the result does not depend on the byte order of
// the machine. The caller must have checked that four bytes exist at pos.
float FloatLe(std::string_view bytes, int64_t pos) {
    uint32_t v = 0;
    for (int32_t k = 3; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(bytes[static_cast<std::size_t>(pos + k)]);
    return std::bit_cast<float>(v);
}

// The result is unsigned; callers widen it to int64_t, so a size with the top bit set stays a
// large positive number and fails the range check.
uint32_t WordBe(std::string_view bytes, int64_t pos) {
    uint32_t v = 0;
    for (int32_t k = 0; k < 4; ++k) v = v << 8 | static_cast<uint8_t>(bytes[static_cast<std::size_t>(pos + k)]);
    return v;
}

struct IndexLine {
    std::string name;
    // track and signal count from the byte after the index, not from the start of the file.
    int64_t track = 0;
    int64_t signal = 0;
    int64_t mid = 0;
    // Position of the line in the file, for faults found only after the index has been read.
    int64_t at = 0;
};

// The track at pos, whose body must end by limit: its frames.
std::vector<LpcFrame> ReadTrack(std::string_view bytes, int64_t pos, int64_t limit, const std::string& name) {
    const int64_t start = pos;
    const auto keys = ReadHeader(bytes, pos);
    Expect(keys, "EST_File", "Track", start);
    Expect(keys, "DataType", "binary", start);
    Expect(keys, "ByteOrder", "01", start);
    Expect(keys, "NumChannels", std::to_string(kTrackChannels), start);
    Expect(keys, "BreaksPresent", "true", start);
    const int64_t n = Decimal(Need(keys, "NumFrames", start), kMaxFrames, "NumFrames", start);
    // The mid frame must lie in 1 .. n-2, which is an empty range below three frames.
    if (n < 3) Fail("track of fewer than 3 frames", start);
    // pos now stands after the track's header. With n at most 255 the body is at most 255 * 76 =
    // 19380 bytes, so the sum cannot overflow.
    const int64_t end = pos + n * kFrameBytes;
    if (end > static_cast<int64_t>(bytes.size())) Fail("track body past the end of the file", pos);
    if (end > limit) Fail("track of " + name + " runs into its audio", start);
    std::vector<LpcFrame> frames(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const int64_t f = pos + i * kFrameBytes;
        LpcFrame& fr = frames[static_cast<std::size_t>(i)];
        fr.time = FloatLe(bytes, f);
        // Bytes 4 to 7 hold the break flag, which is passed over. The coefficients start at 12,
        // and the last one, at 12 + 4 * 15 = 72, ends the frame at 76.
        fr.energy = FloatLe(bytes, f + 8);
        bool finite = std::isfinite(fr.time) && std::isfinite(fr.energy);
        for (int32_t k = 0; k < kLpcOrder; ++k) {
            fr.coeffs[static_cast<std::size_t>(k)] = FloatLe(bytes, f + 12 + 4 * k);
            finite = finite && std::isfinite(fr.coeffs[static_cast<std::size_t>(k)]);
        }
        if (!finite) Fail("frame value that is not a finite number", f);
        // Equal times are refused too, so every period between two neighbouring marks has a length
        // above zero.
        if (fr.time < 0.0f || (i > 0 && fr.time <= frames[static_cast<std::size_t>(i - 1)].time)) {
            Fail("frame times that do not increase", f);
        }
    }
    return frames;
}

// The residual of the .snd file at pos; end := the byte after its data.
std::vector<int16_t> ReadSnd(std::string_view bytes, int64_t pos, int64_t& end) {
    if (pos + kSndHeaderBytes > static_cast<int64_t>(bytes.size())) Fail("audio header past the end of the file", pos);
    if (bytes.substr(static_cast<std::size_t>(pos), 4) != ".snd") Fail("audio without .snd mark", pos);
    const int64_t header = WordBe(bytes, pos + 4);
    const int64_t size = WordBe(bytes, pos + 8);
    // Only the lower bound is fixed: a longer header is accepted, and the samples are read from
    // pos + header.
    if (header < kSndHeaderBytes) Fail("audio header size below 24", pos);
    if (WordBe(bytes, pos + 12) != kSndMuLaw) Fail("audio not in mu-law", pos);
    if (WordBe(bytes, pos + 16) != static_cast<uint32_t>(kKalSampleRate)) Fail("audio not at 16000 Hz", pos);
    if (WordBe(bytes, pos + 20) != 1) Fail("audio not in one channel", pos);
    if (size < 1) Fail("empty audio", pos);
    // Both lengths come from 32-bit words and are added in 64 bits, so the sum cannot wrap and
    // slip under the file size. The check also comes before the vector is allocated, which keeps
    // size within the file.
    end = pos + header + size;
    if (end > static_cast<int64_t>(bytes.size())) Fail("audio data past the end of the file", pos);
    std::vector<int16_t> samples(static_cast<std::size_t>(size));
    for (int64_t i = 0; i < size; ++i) {
        samples[static_cast<std::size_t>(i)] = MuLawToLinear(static_cast<uint8_t>(bytes[static_cast<std::size_t>(pos + header + i)]));
    }
    return samples;
}

void Parse(std::string_view bytes, GroupFile& out) {
    int64_t pos = 0;
    const auto keys = ReadHeader(bytes, pos);
    Expect(keys, "EST_File", "index", 0);
    Expect(keys, "DataType", "ascii", 0);
    Expect(keys, "DataFormat", "grouped", 0);
    Expect(keys, "Version", "2", 0);
    Expect(keys, "track_file_format", "est_binary", 0);
    Expect(keys, "sig_file_format", "snd", 0);
    const int64_t count = Decimal(Need(keys, "NumEntries", 0), kMaxEntries, "NumEntries", 0);

    std::vector<IndexLine> index;
    std::set<std::string, std::less<>> names;
    for (int64_t e = 0; e < count; ++e) {
        const std::size_t lf = bytes.find('\n', static_cast<std::size_t>(pos));
        if (lf == std::string_view::npos) Fail("index ends early", pos);
        std::string_view line = bytes.substr(static_cast<std::size_t>(pos), lf - static_cast<std::size_t>(pos));
        IndexLine l;
        l.at = pos;
        std::string_view fields[4];
        for (int32_t f = 0; f < 4; ++f) {
            // The last field takes the rest of the line, so a fifth field ends up inside it and is
            // refused by Decimal. Two spaces in a row give an empty field, which is refused as
            // well.
            const std::size_t space = f < 3 ? line.find(' ') : line.size();
            if (space == std::string_view::npos) Fail("index line without four fields", pos);
            fields[f] = line.substr(0, space);
            // For the last field space equals line.size(), and removing one more than that would
            // be undefined, hence the minimum.
            line.remove_prefix(std::min(space + 1, line.size()));
        }
        if (fields[0].empty() || fields[0].find('-') == std::string_view::npos) Fail("bad diphone name", pos);
        l.name = std::string(fields[0]);
        l.track = Decimal(fields[1], INT32_MAX, "track offset", pos);
        l.signal = Decimal(fields[2], INT32_MAX, "signal offset", pos);
        l.mid = Decimal(fields[3], kMaxFrames, "mid frame", pos);
        if (!names.insert(l.name).second) Fail("repeated diphone " + l.name, pos);
        index.push_back(std::move(l));
        pos = static_cast<int64_t>(lf) + 1;
    }

    const int64_t base = pos;  // the offsets count from the byte after the index
    GroupFile g;
    g.diphones.reserve(index.size());
    for (const IndexLine& l : index) {
        Diphone d;
        d.name = l.name;
        const int64_t size = static_cast<int64_t>(bytes.size());
        // Offsets are at most INT32_MAX and are added in 64 bits. The start of the audio also
        // serves as the limit of the track, so a track must lie wholly before its own audio.
        if (base + l.track >= size || base + l.signal >= size) Fail("offset of " + l.name + " past the end of the file", l.at);
        d.frames = ReadTrack(bytes, base + l.track, base + l.signal, l.name);
        int64_t sndEnd = 0;
        d.residual = ReadSnd(bytes, base + l.signal, sndEnd);
        const int64_t n = static_cast<int64_t>(d.frames.size());
        if (l.mid < 1 || l.mid > n - 2) Fail("mid frame of " + l.name + " outside 1 .. frames-2", l.at);
        d.midFrame = static_cast<int32_t>(l.mid);
        // Marks are compared as whole samples, still as doubles, so a huge time cannot overflow an
        // integer. A last mark at 0.1 s is sample 1600 and needs at least 1601 residual samples.
        // Times increase, so checking the first and last mark covers those between.
        const double last = std::round(static_cast<double>(d.frames.back().time) * kKalSampleRate);
        if (std::round(static_cast<double>(d.frames.front().time) * kKalSampleRate) < 1.0 ||
            last >= static_cast<double>(d.residual.size())) {
            Fail("marks of " + l.name + " outside its audio", base + l.track);
        }
        g.diphones.push_back(std::move(d));
    }
    // Reached only when every diphone has passed, so a fault leaves out as the caller set it.
    out = std::move(g);
}

}  // namespace

// The code is stored inverted, as sign, three exponent bits and four mantissa bits. 0xE5 inverts
// to 0x1A: exponent 1, mantissa 10, so ((80 + 132) << 1) - 132 = 292, positive because the top bit
// is clear.
int16_t MuLawToLinear(uint8_t code) {
    const uint8_t u = static_cast<uint8_t>(~code);
    const int32_t exponent = (u >> 4) & 7;
    const int32_t mantissa = u & 0x0F;
    const int32_t magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return static_cast<int16_t>((u & 0x80) != 0 ? -magnitude : magnitude);
}

bool ReadGroupFile(std::string_view bytes, GroupFile& out, std::string& error) {
    // Cleared before parsing, so old contents do not survive a failed read.
    out = GroupFile{};
    error.clear();
    try {
        Parse(bytes, out);
        return true;
    } catch (const Fault& f) {
        error = f.text;
        return false;
    }
}

bool ReadGroupFileAt(const std::string& path, GroupFile& out, std::string& error) {
    out = GroupFile{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    // The whole file is held in memory while parsing; the diphones copy what they need, so it can
    // go when the function returns.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!ReadGroupFile(bytes, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace mirt::voicebuild
