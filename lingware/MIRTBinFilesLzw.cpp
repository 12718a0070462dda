/*
 * Turns a byte stream into 12-bit LZW codes and back, with the dictionary built alike on both
 * sides so that it need not be stored. The coder collects the longest known string, sends its
 * code, enters that string plus the next byte, and starts anew from that byte; the decoder
 * rebuilds each entry one code later. Both keep their state in LzwState between calls, so data may
 * come in pieces of any size. LzwStartCompression must precede LzwCompress, and
 * LzwFinishCompression sends the string still pending; LzwStartDecompression must precede
 * LzwDecompress. Stored bytes pass through an LzwChannel.
 */
#include "lingware/MIRTBinFilesLzw.h"

#include <algorithm>
#include <cstring>

#include "runtime/MIRTOS.h"

namespace mirt::MIRTBinFiles {
namespace {

// LzwDecodeCodes copies into the output buffer without a bounds test; it relies on this and on
// outFill being 0 before a read is decoded.
static_assert(kLzwCodesPerRead * kLzwMaxString <= kLzwOutBufSize,
              "one read of codes always fits the output buffer");
static_assert(kLzwInBufSize * 2 == kLzwDecoderNibbles && kLzwDecoderNibbles == 3 * kLzwCodesPerRead,
              "a full read carries whole codes");
static_assert(kLzwCoderNibbles % 2 == 0, "a full nibble buffer holds whole bytes");
static_assert(kLzwPoolSize <= 32767 && kLzwMaxCodes <= 32767, "pool offsets and codes fit 16 bits");

constexpr int32_t kNoEntry = -1;

// --- coder ----------------------------------------------------------------

int32_t LzwHash(const uint8_t* bytes, int32_t n) {
    // A plain sum lets LzwCompress extend a hash by adding one byte. It also puts strings such as
    // ab and ba into one chain, where LzwLookup tells them apart by comparing bytes.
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
    // The entry is not linked yet, so a refusal leaves it invisible to lookups, and LzwCompress
    // then resets the dictionary.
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
    // Twelve bits go out low nibble first, and LzwFlushNibbles puts the earlier nibble into the
    // high half of a byte: codes 0x123 and 0x456 become the bytes 0x32, 0x16 and 0x54. Codes must
    // stay below 4096.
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
    int32_t got = std::clamp(in.Read(ctx, d.input, want), 0, want);
    d.inputCount = got;
    int32_t i = 0;
    int32_t count = 0;
    // Whole triples can be taken directly while no nibble is carried over, for then the first code
    // starts on a byte boundary. Of five bytes, three give two codes; the other two give a third
    // code and one nibble to carry.
    if (d.nibbleCount == 0) {
        // Three bytes carry two whole codes.
        for (; i + 3 <= got; i += 3) {
            int32_t b0 = d.input[i], b1 = d.input[i + 1], b2 = d.input[i + 2];
            d.codes[count++] = static_cast<int16_t>((b0 >> 4) | (b0 & 15) << 4 | (b1 >> 4) << 8);
            d.codes[count++] = static_cast<int16_t>((b1 & 15) | (b2 >> 4) << 4 | (b2 & 15) << 8);
        }
    }
    for (; i < got; ++i) {
        d.nibbles[d.nibbleCount++] = static_cast<uint8_t>(d.input[i] >> 4);
        d.nibbles[d.nibbleCount++] = static_cast<uint8_t>(d.input[i] & 15);
    }
    int32_t whole = d.nibbleCount / 3;
    for (int32_t k = 0; k < whole; ++k) {
        const uint8_t* n = d.nibbles + 3 * k;
        d.codes[count++] = static_cast<int16_t>(n[0] | (n[1] << 4) | (n[2] << 8));
    }
    int32_t rest = d.nibbleCount - 3 * whole;
    for (int32_t k = 0; k < rest; ++k) d.nibbles[k] = d.nibbles[3 * whole + k];
    d.nibbleCount = rest;
    d.codeCount = count;
    return got;
}

// Copies a string of at most kLzwMaxString bytes in 16-byte steps; up to
// kLzwCopySlack bytes behind both ends may be touched. Correct also when dst
// lies just behind src in the same pool (each step loads before it stores).
inline void LzwCopyString(uint8_t* dst, const uint8_t* src, int32_t n) {
    for (int32_t i = 0; i < n; i += 16) std::memmove(dst + i, src + i, 16);
}

void Corrupt(InstanceContext* ctx, LzwDecoder& d) {
    d.corrupt = true;
    d.codeCount = 0;
    MIRTOS::RaiseError(ctx, -302, "corrupted binary file (bad compressed data)");
}

// Decodes the codes of the last read into the output buffer. A code that is
// not defined yet, a string above the length limit or a full pool stops the
// stream: such input was not written by the coder. The hot fields are kept in
// locals, since byte stores could otherwise alias them.
void LzwDecodeCodes(InstanceContext* ctx, LzwDecoder& d) {
    uint8_t* const pool = d.pool;
    uint8_t* const out = d.out;
    int32_t next = d.nextCode;
    int32_t poolUsed = d.poolUsed;
    int32_t prevOffset = d.prevOffset;
    int32_t prevLength = d.prevLength;
    int32_t fill = d.outFill;
    bool bad = false;
    for (int32_t k = 0; k < d.codeCount; ++k) {
        int32_t code = d.codes[k];
        if (code == kLzwResetCode) {
            next = 256;
            poolUsed = 256;
            prevLength = 0;
            continue;
        }
        // A code equal to next names the string about to be added, which needs a previous string
        // to build it from.
        if (code > next || (code == next && prevLength == 0)) {
            bad = true;
            break;
        }
        if (prevLength > 0 && next < kLzwMaxCodes) {
            int32_t length = prevLength + 1;
            if (length > kLzwMaxString || poolUsed + length > kLzwPoolSize) {
                bad = true;
                break;
            }
            // For the input aaa the coder sends 97 and 256. On 256, next is also 256, so the new
            // string is the previous a plus its own first byte; it is entered as aa and put out at
            // once.
            uint8_t first = code == next ? pool[prevOffset] : pool[d.offset[code]];
            LzwCopyString(pool + poolUsed, pool + prevOffset, prevLength);
            // Stored after the copy, whose 16-byte steps may run over this place.
            pool[poolUsed + prevLength] = first;
            d.offset[next] = static_cast<int16_t>(poolUsed);
            d.length[next] = static_cast<int16_t>(length);
            poolUsed += length;
            ++next;
        }
        prevOffset = d.offset[code];
        prevLength = d.length[code];
        LzwCopyString(out + fill, pool + prevOffset, prevLength);
        fill += prevLength;
    }
    // Written back on bad input as well: the bytes decoded before the bad code are still
    // delivered, and corrupt then stops further reading.
    d.nextCode = next;
    d.poolUsed = poolUsed;
    d.prevOffset = prevOffset;
    d.prevLength = prevLength;
    d.outFill = fill;
    d.codeCount = 0;
    if (bad) Corrupt(ctx, d);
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
        // At the length limit a known string is treated as new. The coder then enters it a second
        // time, just as the decoder will, which keeps the code numbers of both sides equal.
        if (code >= 0 && candLength < kLzwMaxString) {
            c.curLength = candLength;
            c.curHash = candHash;
            c.curCode = code;
            continue;
        }
        // The code goes out before the string is added, since the decoder builds that same string
        // from this code and the first byte of the next. When the dictionary is full, the reset
        // code follows and the candidate is entered on neither side.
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
    // The zero nibble completes the last byte after an odd number of codes: one code gives 3 + 1
    // nibbles, two bytes. After two codes there are 7 nibbles, and the seventh is dropped.
    PushNibble(ctx, out, c, 0);
    LzwFlushNibbles(ctx, out, c);
    c.nibbleCount = 0;  // a lone zero nibble is dropped
}

void LzwStartDecompression(InstanceContext*, LzwState& state) {
    LzwDecoder& d = state.decoder;
    // These 256 one-byte strings lie at the start of the pool and outlast reset codes, which go
    // back to code 256 and pool offset 256, just behind them.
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
                // Zero bytes mean the end of the input. Bytes that complete no code also leave
                // outFill at 0, and the loop reads on.
                if (LzwReadCodes(ctx, in, d) == 0) break;
                LzwDecodeCodes(ctx, d);
            }
            if (d.outFill == 0) break;
        }
        // Decoded bytes beyond the request stay between outPos and outFill for the next call.
        int32_t k = std::min(n - delivered, d.outFill - d.outPos);
        std::memcpy(buffer + delivered, d.out + d.outPos, static_cast<std::size_t>(k));
        delivered += k;
        d.outPos += k;
    }
    n = delivered;
}

}  // namespace mirt::MIRTBinFiles
