#include "lingware/MIRTBinFilesLzw.h"

#include <algorithm>
#include <cstring>

#include "runtime/MIRTOS.h"

namespace mirt::MIRTBinFiles {
namespace {

static_assert(kLzwCodesPerRead * kLzwMaxString <= kLzwOutBufSize,
              "one read of codes always fits the output buffer");
static_assert(kLzwInBufSize * 2 == kLzwDecoderNibbles && kLzwDecoderNibbles == 3 * kLzwCodesPerRead,
              "a full read carries whole codes");
static_assert(kLzwCoderNibbles % 2 == 0, "a full nibble buffer holds whole bytes");
static_assert(kLzwPoolSize <= 32767 && kLzwMaxCodes <= 32767, "pool offsets and codes fit 16 bits");

constexpr int32_t kNoEntry = -1;

// --- coder ----------------------------------------------------------------

int32_t LzwHash(const uint8_t* bytes, int32_t n) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += bytes[i];
    return static_cast<int32_t>(sum % kLzwHashSize);
}

int32_t LzwPoolAppend(LzwCoder& c, const uint8_t* bytes, int32_t n) {
    int32_t at = c.poolUsed;
    std::memcpy(c.pool + at, bytes, static_cast<std::size_t>(n));
    c.poolUsed += n;
    return at;
}

void LinkAtHead(LzwCoder& c, int32_t index, int32_t hash) {
    LzwEntry& e = c.entries[index];
    e.prev = kNoEntry;
    e.next = c.heads[hash];
    if (e.next != kNoEntry) c.entries[e.next].prev = static_cast<int16_t>(index);
    c.heads[hash] = static_cast<int16_t>(index);
}

int32_t LzwLookup(const LzwCoder& c, const uint8_t* bytes, int32_t n, int32_t hash) {
    for (int32_t i = c.heads[hash]; i != kNoEntry; i = c.entries[i].next) {
        const LzwEntry& e = c.entries[i];
        if (e.length == n && std::memcmp(c.pool + e.offset, bytes, static_cast<std::size_t>(n)) == 0) {
            return e.code;
        }
    }
    return -1;
}

bool LzwAddString(LzwCoder& c, const uint8_t* bytes, int32_t n, int32_t hash) {
    if (c.nextCode >= kLzwMaxCodes) return false;
    LzwEntry& e = c.entries[c.nextCode];
    e.offset = static_cast<int16_t>(c.poolUsed);
    e.length = static_cast<int16_t>(n);
    if (kLzwPoolSize - c.poolUsed < n) return false;
    LzwPoolAppend(c, bytes, n);
    LinkAtHead(c, c.nextCode, hash);
    ++c.nextCode;
    return true;
}

void LzwResetDictionary(LzwCoder& c) {
    std::fill(std::begin(c.heads), std::end(c.heads), static_cast<int16_t>(kNoEntry));
    c.poolUsed = 0;
    for (int32_t b = 0; b < 256; ++b) {
        LzwEntry& e = c.entries[b];
        e.code = static_cast<int16_t>(b);
        e.offset = static_cast<int16_t>(c.poolUsed);
        e.length = 1;
        uint8_t byte = static_cast<uint8_t>(b);
        LzwPoolAppend(c, &byte, 1);
        LinkAtHead(c, b, LzwHash(&byte, 1));
    }
    for (int32_t i = 256; i < kLzwMaxCodes; ++i) {
        c.entries[i] = LzwEntry{static_cast<int16_t>(i), 0, 0, kNoEntry, kNoEntry};
    }
    c.nextCode = 256;
}

// Writes every complete pair of buffered nibbles; a lone last nibble stays.
void LzwFlushNibbles(InstanceContext* ctx, LzwChannel& out, LzwCoder& c) {
    uint8_t bytes[kLzwCoderNibbles / 2];
    int32_t pairs = c.nibbleCount / 2;
    for (int32_t i = 0; i < pairs; ++i) {
        bytes[i] = static_cast<uint8_t>((c.nibbles[2 * i] << 4) | c.nibbles[2 * i + 1]);
    }
    if (pairs > 0) out.Write(ctx, bytes, pairs);
    if (c.nibbleCount % 2 != 0) c.nibbles[0] = c.nibbles[c.nibbleCount - 1];
    c.nibbleCount %= 2;
}

void PushNibble(InstanceContext* ctx, LzwChannel& out, LzwCoder& c, int32_t nibble) {
    c.nibbles[c.nibbleCount++] = static_cast<uint8_t>(nibble);
    if (c.nibbleCount == kLzwCoderNibbles) LzwFlushNibbles(ctx, out, c);
}

void LzwEmitCode(InstanceContext* ctx, LzwChannel& out, LzwCoder& c, int32_t code) {
    if (code < 0) return;
    PushNibble(ctx, out, c, code & 15);
    PushNibble(ctx, out, c, (code >> 4) & 15);
    PushNibble(ctx, out, c, code >> 8);
}

// --- decoder --------------------------------------------------------------

void ResetDecoderDictionary(LzwDecoder& d) {
    d.nextCode = 256;
    d.poolUsed = 256;
    d.prevOffset = 0;
    d.prevLength = 0;
}

// Reads bytes and splits them into whole codes; nibbles of a code that is not
// complete yet are kept for the next read. Returns the bytes read.
int32_t LzwReadCodes(InstanceContext* ctx, LzwChannel& in, LzwDecoder& d) {
    int32_t want = std::min(kLzwInBufSize, (kLzwDecoderNibbles - d.nibbleCount) / 2);
    int32_t got = in.Read(ctx, d.input, want);
    got = std::clamp(got, 0, want);
    d.inputCount = got;
    for (int32_t i = 0; i < got; ++i) {
        d.nibbles[d.nibbleCount++] = static_cast<uint8_t>(d.input[i] >> 4);
        d.nibbles[d.nibbleCount++] = static_cast<uint8_t>(d.input[i] & 15);
    }
    d.codeCount = d.nibbleCount / 3;
    for (int32_t k = 0; k < d.codeCount; ++k) {
        const uint8_t* n = d.nibbles + 3 * k;
        d.codes[k] = static_cast<int16_t>(n[0] | (n[1] << 4) | (n[2] << 8));
    }
    int32_t rest = d.nibbleCount - 3 * d.codeCount;
    for (int32_t i = 0; i < rest; ++i) d.nibbles[i] = d.nibbles[3 * d.codeCount + i];
    d.nibbleCount = rest;
    return got;
}

void LzwOutputString(LzwDecoder& d, int32_t offset, int32_t length) {
    std::memcpy(d.out + d.outFill, d.pool + offset, static_cast<std::size_t>(length));
    d.outFill += length;
}

void Corrupt(InstanceContext* ctx, LzwDecoder& d) {
    d.corrupt = true;
    d.codeCount = 0;
    MIRTOS::RaiseError(ctx, -302, "corrupted binary file (bad compressed data)");
}

// Decodes the codes of the last read into the output buffer. A code that is
// not defined yet, a string above the length limit or a full pool stops the
// stream: such input was not written by the coder.
void LzwDecodeCodes(InstanceContext* ctx, LzwDecoder& d) {
    for (int32_t k = 0; k < d.codeCount; ++k) {
        int32_t code = d.codes[k];
        if (code == kLzwResetCode) {
            ResetDecoderDictionary(d);
            continue;
        }
        if (code > d.nextCode || (code == d.nextCode && d.prevLength == 0)) {
            Corrupt(ctx, d);
            return;
        }
        if (d.prevLength > 0 && d.nextCode < kLzwMaxCodes) {
            uint8_t first = code == d.nextCode ? d.pool[d.prevOffset] : d.pool[d.offset[code]];
            int32_t length = d.prevLength + 1;
            if (length > kLzwMaxString || d.poolUsed + length > kLzwPoolSize) {
                Corrupt(ctx, d);
                return;
            }
            std::memcpy(d.pool + d.poolUsed, d.pool + d.prevOffset, static_cast<std::size_t>(d.prevLength));
            d.pool[d.poolUsed + d.prevLength] = first;
            d.offset[d.nextCode] = static_cast<int16_t>(d.poolUsed);
            d.length[d.nextCode] = static_cast<int16_t>(length);
            d.poolUsed += length;
            ++d.nextCode;
        }
        d.prevOffset = d.offset[code];
        d.prevLength = d.length[code];
        LzwOutputString(d, d.prevOffset, d.prevLength);
    }
    d.codeCount = 0;
}

}  // namespace

void LzwStartCompression(InstanceContext*, LzwState& state) {
    LzwCoder& c = state.coder;
    LzwResetDictionary(c);
    c.curLength = 0;
    c.curHash = 0;
    c.curCode = -1;
    c.nibbleCount = 0;
}

void LzwCompress(InstanceContext* ctx, LzwChannel& out, LzwState& state, const uint8_t* bytes, int32_t n) {
    LzwCoder& c = state.coder;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        // The candidate is the current string followed by b; the current
        // string is below the length limit, so it fits the buffer.
        c.cur[c.curLength] = b;
        int32_t candLength = c.curLength + 1;
        int32_t candHash = (c.curHash + b) % kLzwHashSize;
        int32_t code = LzwLookup(c, c.cur, candLength, candHash);
        if (code >= 0 && candLength < kLzwMaxString) {
            c.curLength = candLength;
            c.curHash = candHash;
            c.curCode = code;
            continue;
        }
        LzwEmitCode(ctx, out, c, c.curCode);
        if (!LzwAddString(c, c.cur, candLength, candHash)) {
            LzwEmitCode(ctx, out, c, kLzwResetCode);
            LzwResetDictionary(c);
        }
        c.cur[0] = b;
        c.curLength = 1;
        c.curHash = b;
        c.curCode = b;
    }
}

void LzwFinishCompression(InstanceContext* ctx, LzwChannel& out, LzwState& state) {
    LzwCoder& c = state.coder;
    LzwEmitCode(ctx, out, c, c.curCode);
    c.curCode = -1;
    c.curLength = 0;
    PushNibble(ctx, out, c, 0);
    LzwFlushNibbles(ctx, out, c);
    c.nibbleCount = 0;  // a lone zero nibble is dropped
}

void LzwStartDecompression(InstanceContext*, LzwState& state) {
    LzwDecoder& d = state.decoder;
    for (int32_t b = 0; b < 256; ++b) {
        d.pool[b] = static_cast<uint8_t>(b);
        d.offset[b] = static_cast<int16_t>(b);
        d.length[b] = 1;
    }
    ResetDecoderDictionary(d);
    d.outFill = 0;
    d.outPos = 0;
    d.codeCount = 0;
    d.inputCount = 0;
    d.nibbleCount = 0;
    d.corrupt = false;
}

void LzwDecompress(InstanceContext* ctx, LzwChannel& in, LzwState& state, uint8_t* buffer, int32_t& n) {
    LzwDecoder& d = state.decoder;
    int32_t delivered = 0;
    while (delivered < n) {
        if (d.outPos >= d.outFill) {
            d.outFill = 0;
            d.outPos = 0;
            // A read of nothing but reset codes yields no bytes: read on.
            while (d.outFill == 0 && !d.corrupt) {
                if (LzwReadCodes(ctx, in, d) == 0) break;
                LzwDecodeCodes(ctx, d);
            }
            if (d.outFill == 0) break;
        }
        int32_t k = std::min(n - delivered, d.outFill - d.outPos);
        std::memcpy(buffer + delivered, d.out + d.outPos, static_cast<std::size_t>(k));
        delivered += k;
        d.outPos += k;
    }
    n = delivered;
}

}  // namespace mirt::MIRTBinFiles
