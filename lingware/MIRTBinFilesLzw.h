// The 12-bit LZW codec of compressed binary data files. Codes 0 to 255 are
// the one-byte strings, 256 to 4094 are assigned in order as strings are
// added, 4095 resets the dictionary. Each code is three nibbles, lowest first,
// packed two to a byte with the first nibble in the high half.
// Private to MIRTBinFiles: only the binary-file layer drives it.
#pragma once

#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt::MIRTBinFiles {

inline constexpr int32_t kLzwResetCode = 4095;
inline constexpr int32_t kLzwMaxCodes = 4095;  // codes 0 to 4094 stand for strings
inline constexpr int32_t kLzwPoolSize = 30000;
inline constexpr int32_t kLzwMaxString = 50;  // longest dictionary string; emitted codes stay below
inline constexpr int32_t kLzwHashSize = 10013;
inline constexpr int32_t kLzwCoderNibbles = 1000;
inline constexpr int32_t kLzwOutBufSize = 10000;
inline constexpr int32_t kLzwCodesPerRead = 200;
inline constexpr int32_t kLzwInBufSize = 300;
inline constexpr int32_t kLzwDecoderNibbles = 600;
// Room behind the decoder's pool and output buffer: strings are copied in
// 16-byte steps, which may touch up to this many bytes past their end.
inline constexpr int32_t kLzwCopySlack = 64;

// Where the coder's bytes go and where the decoder's bytes come from.
class LzwChannel {
public:
    // Writes n bytes.
    virtual void Write(InstanceContext* ctx, const uint8_t* bytes, int32_t n) = 0;
    // Reads up to n bytes into bytes; returns how many came (0 at the end).
    virtual int32_t Read(InstanceContext* ctx, uint8_t* bytes, int32_t n) = 0;

protected:
    ~LzwChannel() = default;
};

// One dictionary entry of the coder; chain links are entry indices, -1 for none.
struct LzwEntry {
    int16_t code;
    int16_t offset;
    int16_t length;
    int16_t prev;
    int16_t next;
};

struct LzwCoder {
    uint8_t pool[kLzwPoolSize];
    LzwEntry entries[kLzwMaxCodes];
    int16_t heads[kLzwHashSize];
    int32_t nextCode;
    int32_t poolUsed;
    int32_t curLength;
    uint8_t cur[kLzwMaxString];
    int32_t curHash;  // byte sum of the current string modulo the chain count
    int32_t curCode;  // -1 while nothing is pending
    uint8_t nibbles[kLzwCoderNibbles];
    int32_t nibbleCount;
};

struct LzwDecoder {
    uint8_t pool[kLzwPoolSize + kLzwCopySlack];
    int16_t offset[kLzwMaxCodes];
    int16_t length[kLzwMaxCodes];
    int32_t nextCode;
    int32_t poolUsed;
    int32_t prevOffset;  // the previous string lies in the pool
    int32_t prevLength;
    uint8_t out[kLzwOutBufSize + kLzwCopySlack];
    int32_t outFill;
    int32_t outPos;
    int16_t codes[kLzwCodesPerRead];
    int32_t codeCount;
    uint8_t input[kLzwInBufSize];
    int32_t inputCount;
    uint8_t nibbles[kLzwDecoderNibbles];
    int32_t nibbleCount;  // nibbles of an incomplete code carried to the next read
    bool corrupt;         // a bad code was met: the stream delivers nothing more
};

// The codec block of one compressed file: a coder when writing, a decoder when reading.
union LzwState {
    LzwCoder coder;
    LzwDecoder decoder;
};

// Resets the coder's dictionary; nothing pending, no nibbles buffered.
void LzwStartCompression(InstanceContext* ctx, LzwState& state);
// Feeds n bytes through the coder; finished output bytes go to out.
void LzwCompress(InstanceContext* ctx, LzwChannel& out, LzwState& state, const uint8_t* bytes, int32_t n);
// Emits the pending code and writes the rest of the stream.
void LzwFinishCompression(InstanceContext* ctx, LzwChannel& out, LzwState& state);
// Resets the decoder to the 256 one-byte strings with nothing buffered.
void LzwStartDecompression(InstanceContext* ctx, LzwState& state);
// Delivers up to n bytes of decoded data into buffer; n := the number delivered
// (smaller only at the end of the stream or after corruption, which raises -302).
void LzwDecompress(InstanceContext* ctx, LzwChannel& in, LzwState& state, uint8_t* buffer, int32_t& n);

}  // namespace mirt::MIRTBinFiles
