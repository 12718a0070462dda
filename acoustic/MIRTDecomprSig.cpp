/*
 * Decodes requested stretches of a section into 16-bit samples, reading its bytes from memory or
 * from a file that others may share. A request first restarts the section at its mark if the
 * present position cannot serve it, then alternates between copying held samples out of the ring
 * and decoding the next frame into it. The read position, the codec's state and the ring advance
 * together and only forward, so going back beyond the ring means decoding from the mark again.
 * Parameters are checked once, at creation, and the fixed buffers further down rely on that check.
 */
#include "acoustic/MIRTDecomprSig.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "acoustic/MIRTPELUDec.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTDecomprSig {

// For k from 0 to ringCount - 1, ring[(ringStart + k) % kRingSize] is sample ringBase + k of the
// section. inMemory tells which source is read: data or file.
struct Decompressor {
    bool inMemory = false;
    MIRTBinFiles::BinFile* file = nullptr;
    const uint8_t* data = nullptr;
    int64_t dataSize = 0;  // bytes of the data or the file
    int64_t readPos = 0;   // 64 bits, so that positions past a corrupt frame cannot overflow
    CodingParams coding{};
    FrameParams frames{};
    DecoderParams decoding{};
    int32_t codingType = 0;
    MIRTPELUDec::PELUDecoderRecord* decoder = nullptr;
    // Byte position of the section being decoded; -1 means none, which forces a restart at the
    // next request.
    int32_t section = -1;
    // First sample asked for since the section was started; -1 until that request comes.
    int32_t firstWanted = -1;
    std::array<int16_t, kRingSize> ring{};
    int32_t ringStart = 0;
    int32_t ringCount = 0;
    // Number of the oldest held sample. It is negative at the start of a codec section with a
    // delay, hence signed.
    int64_t ringBase = 0;
    int32_t sectionStarts = 0;
};

namespace {

constexpr int32_t kWrongParams = -305;

int32_t FrameSamples(const Decompressor& s) { return s.frames[0]; }
int32_t FrameBytes(const Decompressor& s) { return s.frames[1]; }
int32_t Delay(const Decompressor& s) { return s.frames[2]; }
// Bit 15 becomes the sign and the higher bits are dropped, so 0x0001FFFF gives -1.
int32_t CodecMode(const Decompressor& s) { return static_cast<int16_t>(s.coding[0] & 0xFFFF); }

bool ParamsInRange(int32_t codingType, const FrameParams& frames) {
    const int32_t samples = frames[0];
    if (samples < 1 || samples > kMaxFrameSamples) return false;
    // A raw frame takes 2 bytes a sample, so 1000 samples need 2000 bytes, just what the buffer in
    // ReadFrame holds. Frame bytes and delay are not used for raw sections and stay unchecked.
    if (codingType == kRawSections) return true;
    if (codingType != kCodecSections) return false;
    return frames[1] >= 0 && frames[1] <= kMaxFrameBytes && frames[2] >= 0 && frames[2] <= kMaxDelay;
}

void RaiseWrongParams(InstanceContext* ctx) {
    MIRTOS::RaiseError(ctx, kWrongParams, "wrong coding parameters of compressed corpus signal data\n");
}

// Frees the record (its decoder is finished by the caller).
void FreeRecord(InstanceContext* ctx, Decompressor*& s) {
    // The record was built by placement new, so its destructor is called by hand before the memory
    // goes back to the kind it was taken from.
    s->~Decompressor();
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Deallocate(ctx, s, sizeof(Decompressor));
}

// state := a checked decompressor with the given source; nullptr when refused.
void NewDecompressor(InstanceContext* ctx, const Decompressor& source, Decompressor*& state) {
    // Cleared first, so that every early return below leaves the caller with nullptr.
    state = nullptr;
    if (!ParamsInRange(source.codingType, source.frames)) {
        RaiseWrongParams(ctx);
        return;
    }
    Decompressor* s = nullptr;
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Allocate(ctx, s, sizeof(Decompressor));
    s = new (s) Decompressor(source);
    if (s->codingType == kCodecSections) {
        MIRTPELUDec::StartDecoder(ctx, CodecMode(*s), s->decoding[0] == 1, FrameBytes(*s) == 0, s->decoder);
        if (s->decoder == nullptr) {
            FreeRecord(ctx, s);
            return;
        }
        // The ring advances by the frame samples of the parameters while the codec writes frames
        // of its own size. If the two differed, every sample number after the first frame would be
        // wrong.
        if (MIRTPELUDec::FrameSize(s->decoder) != FrameSamples(*s)) {
            MIRTPELUDec::FinishDecoder(ctx, s->decoder);
            FreeRecord(ctx, s);
            RaiseWrongParams(ctx);
            return;
        }
    }
    state = s;
}

// Reads count bytes at readPos into buffer (the file is positioned first, since
// others share it); readPos advances by count either way. FALSE, with -302, on failure.
bool ReadData(InstanceContext* ctx, Decompressor& s, void* buffer, int32_t count) {
    const int64_t pos = s.readPos;
    s.readPos += count;
    if (s.inMemory) {
        // The sum is made in 64 bits, so a large position cannot wrap round and pass the test.
        if (pos < 0 || pos + count > s.dataSize) {
            MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "error reading corpus data");
            return false;
        }
        if (count > 0) std::memcpy(buffer, s.data + pos, static_cast<std::size_t>(count));
        return true;
    }
    // SetPos takes a 32-bit position, so a larger one is refused here instead of being cut to a
    // wrong place in the file.
    bool positioned = pos >= 0 && pos <= std::numeric_limits<int32_t>::max();
    if (positioned) {
        MIRTBinFiles::SetPos(ctx, s.file, static_cast<int32_t>(pos));
        positioned = MIRTBinFiles::Succeeded(ctx);
    }
    if (!positioned) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "error setting position in corpus data");
        return false;
    }
    int32_t n = count;
    // n goes in as the number wanted and is compared afterwards, so a short read counts as a
    // failure too.
    if (!MIRTBinFiles::ReadBytes(ctx, s.file, buffer, n) || n != count) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "error reading corpus data");
        return false;
    }
    return true;
}

// Base is the number that the next decoded sample will get.
void EmptyRing(Decompressor& s, int64_t base) {
    s.ringStart = 0;
    s.ringCount = 0;
    s.ringBase = base;
}

// Starts decoding the section at byte position p from its mark.
void StartSection(InstanceContext* ctx, Decompressor& s, int32_t p) {
    ++s.sectionStarts;
    s.readPos = p;
    uint8_t mark = 0;
    // A position outside the data holds no section mark: an illegal section start.
    const bool inside = p >= 0 && p < s.dataSize;
    // Reading the mark also moves readPos to the first frame, where DecodeNextFrame goes on.
    if (inside && ReadData(ctx, s, &mark, 1) && mark == kSectionMark) {
        s.section = p;
        s.firstWanted = -1;
        // The codec is reset so that what it kept from frames decoded earlier does not carry over
        // into this section.
        if (s.codingType == kCodecSections) MIRTPELUDec::ResetDecoder(ctx, s.decoder);
        // The codec's first samples are its delay and get negative numbers, so that sample 0 is
        // the first one after it. With a delay of 40 and frames of 320, the first frame holds
        // samples -40 to 279.
        EmptyRing(s, s.codingType == kCodecSections ? -static_cast<int64_t>(Delay(s)) : 0);
        return;
    }
    MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted signal file or illegal section start position");
    EmptyRing(s, 0);
    s.section = -1;
    s.firstWanted = -1;
}

// Reads the frame's bytes and decodes them into frame; FALSE when a read failed.
bool ReadFrame(InstanceContext* ctx, Decompressor& s, int16_t* frame) {
    // Large enough for each case: raw frames and fixed codec frames are limited to 2000 bytes by
    // ParamsInRange, and a length byte gives at most 255.
    uint8_t bytes[kMaxFrameBytes];
    const int32_t samples = FrameSamples(s);
    if (s.codingType == kRawSections) {
        if (!ReadData(ctx, s, bytes, 2 * samples)) return false;
        // Pair k is sample samples-1-k: the frame is stored in reverse time order.
        for (int32_t k = 0; k < samples; ++k) {
            const int32_t low = bytes[2 * k];
            const int32_t high = bytes[2 * k + 1];
            // The high byte is stored with 128 added: bytes (0, 128) give 0, (255, 127) give -1
            // and (0, 0) give -32768.
            frame[samples - 1 - k] = static_cast<int16_t>((high - 128) * 256 + low);
        }
        return true;
    }
    int32_t length = FrameBytes(s);
    if (length == 0) {
        uint8_t lengthByte = 0;
        if (!ReadData(ctx, s, &lengthByte, 1)) return false;
        length = lengthByte;
    }
    if (!ReadData(ctx, s, bytes, length)) return false;
    // A frame the codec rejects is reported but still counts as decoded. Its bytes are consumed,
    // so later frames keep their places and sample numbers.
    if (!MIRTPELUDec::DecodeFrame(ctx, s.decoder, bytes, length, frame, kMaxFrameSamples)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "error decoding codec frame of corpus data");
    }
    return true;
}

// Decodes the next frame and appends it to the ring, dropping the oldest
// samples beyond its size; FALSE when a read failed.
bool DecodeNextFrame(InstanceContext* ctx, Decompressor& s) {
    int16_t frame[kMaxFrameSamples];
    if (!ReadFrame(ctx, s, frame)) return false;
    const int32_t samples = FrameSamples(s);
    // The first free slot. A frame is shorter than the ring, so it wraps at most once. With
    // ringStart 0, 1280 samples held and a frame of 320, 163 go to slots 1280 to 1442 and 157 to
    // slots 0 to 156.
    const int32_t end = (s.ringStart + s.ringCount) % kRingSize;
    const int32_t first = std::min(samples, kRingSize - end);
    std::copy_n(frame, first, s.ring.begin() + end);
    std::copy_n(frame + first, samples - first, s.ring.begin());
    s.ringCount += samples;
    if (s.ringCount > kRingSize) {
        // In the same example 1600 samples exceed the ring by 157. The oldest 157 have just been
        // overwritten, so base and start both move up by 157 to stay in step.
        const int32_t excess = s.ringCount - kRingSize;
        s.ringBase += excess;
        s.ringStart = (s.ringStart + excess) % kRingSize;
        s.ringCount = kRingSize;
    }
    return true;
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::MIRTDecomprSig)) return;
    MIRTMem::Init(ctx);
    MIRTPELUDec::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTBinFiles::Init(ctx);
    MIRTMath::Init(ctx);
    m2_defs::VarBlock<Word>(ctx, ModuleId::MIRTDecomprSig).value = 0;
    m2_defs::PrepTermination(ctx, "MIRTDecomprSig", &m2_defs::EmptyTermination);
}

void NewFileDecompressor(InstanceContext* ctx, MIRTBinFiles::BinFile* file, int32_t codingType,
                         const CodingParams& coding, const FrameParams& frames, const DecoderParams& decoding,
                         Decompressor*& state) {
    Decompressor source;
    source.file = file;
    // A missing file or a negative length counts as size 0, so that every section start is then
    // refused as outside the data.
    source.dataSize = file != nullptr ? std::max(MIRTBinFiles::FileLength(ctx, file), 0) : 0;
    source.coding = coding;
    source.frames = frames;
    source.decoding = decoding;
    source.codingType = codingType;
    NewDecompressor(ctx, source, state);
}

void NewMemDecompressor(InstanceContext* ctx, const uint8_t* data, int32_t size, int32_t codingType,
                        const CodingParams& coding, const FrameParams& frames, const DecoderParams& decoding,
                        Decompressor*& state) {
    Decompressor source;
    source.inMemory = true;
    source.data = data;
    source.dataSize = data != nullptr ? std::max(size, 0) : 0;
    source.coding = coding;
    source.frames = frames;
    source.decoding = decoding;
    source.codingType = codingType;
    NewDecompressor(ctx, source, state);
}

void DisposeDecompressor(InstanceContext* ctx, Decompressor*& state) {
    if (state == nullptr) return;
    // The decoder is reached through the record, so it must be finished before the record is
    // freed.
    MIRTPELUDec::FinishDecoder(ctx, state->decoder);
    FreeRecord(ctx, state);
    state = nullptr;
}

void DecompressData(InstanceContext* ctx, Decompressor* state, int32_t section, int32_t startSample, int32_t n,
                    int16_t* samples, int32_t capacity) {
    if (state == nullptr) return;
    Decompressor& s = *state;
    // Without an output array count becomes 0, which keeps the fills and copies below from
    // touching samples.
    if (samples == nullptr) capacity = 0;
    const int32_t count = std::clamp(n, 0, std::max(capacity, 0));

    // Restarts for another section, for a sample already dropped from the ring, and for one before
    // the first request. After a first request at 500, asking for 480 starts again at the mark
    // even if the ring still holds it.
    if (section < 0 || section != s.section || startSample < s.ringBase || startSample < s.firstWanted) {
        StartSection(ctx, s, section);
    }
    // Must follow StartSection, which sets it back to -1.
    if (s.firstWanted < 0) s.firstWanted = startSample;
    if (s.section < 0 || s.section != section) {
        MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "MIRTDecomprSig.DecompressData: invalid section start pos\n");
        std::fill_n(samples, count, int16_t{0});
        return;
    }
    // Refused even where the ring holds such numbers, since they are the codec's delay and not
    // part of the signal.
    if (startSample < 0) {
        MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "MIRTDecomprSig.DecompressData: startSample < 0\n", {}, {}, {},
                           startSample);
        std::fill_n(samples, count, int16_t{0});
        return;
    }
    // Only reported: the samples that fit are still delivered below.
    if (n > capacity) {
        MIRTOS::RaiseError(ctx, MIRTErr::kInternal,
                           "MIRTDecomprSig.DecompressData: output data array too small to hold %d samples\n", {},
                           {}, {}, n);
    }
    // Copies runs of held samples, decoding frames until the ring holds the next one.
    int32_t i = 0;
    while (i < count) {
        const int64_t wanted = static_cast<int64_t>(startSample) + i;
        // Frames before the wanted sample are decoded and pass through the ring, since there is no
        // jumping ahead. The ring is longer than a frame, so the wanted sample cannot be dropped
        // before it is copied.
        while (wanted - s.ringBase >= s.ringCount) {
            if (!DecodeNextFrame(ctx, s)) {
                // The section must be started again: its read position is lost.
                s.section = -1;
                std::fill(samples + i, samples + count, int16_t{0});
                return;
            }
        }
        const int32_t j = static_cast<int32_t>(wanted - s.ringBase);
        const int32_t index = (s.ringStart + j) % kRingSize;
        // A run ends at the request's end, at the last held sample or at the end of the array.
        // With ringStart 157 and j 1280, index is 1437, so at most 6 samples are copied before the
        // next pass goes on at slot 0.
        const int32_t run = std::min({count - i, s.ringCount - j, kRingSize - index});
        std::copy_n(s.ring.begin() + index, run, samples + i);
        i += run;
    }
}

int32_t SectionStarts(const Decompressor* state) { return state != nullptr ? state->sectionStarts : 0; }

}  // namespace mirt::MIRTDecomprSig
