/*
 * Decodes speech frames with the Speex library behind a heap record that holds one codec state and
 * its bit buffer. StartDecoder builds the record, DecodeFrame feeds it one frame at a time,
 * ResetDecoder swaps in a fresh state and FinishDecoder tears everything down. Frames must arrive
 * in stream order, because the codec state carries over from one to the next. A decoder that could
 * not be rebuilt stays owned by the caller and yields silence.
 */
#include "acoustic/MIRTPELUDec.h"

#include <speex/speex.h>

#include <algorithm>

#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTPELUDec {

struct PELUDecoderRecord {
    void* state = nullptr;
    SpeexBits bits{};
    int16_t mode = 0;
    bool enhancement = false;
    bool variableFrames = false;
    int32_t frameSize = 0;
};

namespace {

constexpr const char* kStartTag = "MIRTPELUDec__StartDecoder";
constexpr const char* kFinishTag = "MIRTPELUDec__FinishDecoder";

// Limits the mode to three small values, so the narrowing to int16_t in StartDecoder loses
// nothing.
int32_t KnownMode(int32_t mode) {
    return mode == kNarrowband || mode == kWideband || mode == kUltraWideband ? mode : kWideband;
}

// Creates the codec state and bit buffer for the record's mode and enhancement.
bool MakeCodec(PELUDecoderRecord& d) {
    const SpeexMode* mode = speex_lib_get_mode(d.mode);
    d.state = mode != nullptr ? speex_decoder_init(mode) : nullptr;
    // Returning before speex_bits_init keeps the rule DestroyCodec relies on: a non-null state
    // means the bit buffer is initialised too.
    if (d.state == nullptr) return false;
    speex_bits_init(&d.bits);
    spx_int32_t frameSize = 0;
    speex_decoder_ctl(d.state, SPEEX_GET_FRAME_SIZE, &frameSize);
    d.frameSize = frameSize;
    int enh = d.enhancement ? 1 : 0;
    speex_decoder_ctl(d.state, SPEEX_SET_ENH, &enh);
    return true;
}

void DestroyCodec(PELUDecoderRecord& d) {
    if (d.state == nullptr) return;
    speex_bits_destroy(&d.bits);
    speex_decoder_destroy(d.state);
    d.state = nullptr;
}

void RaiseNoDecoder(InstanceContext* ctx) {
    MIRTOS::RaiseError(ctx, MIRTErr::kMemory, "MIRTPELUDec: failed to create the speech decoder\n");
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::MIRTPELUDec)) return;
    MIRTOS::Init(ctx);
    m2_defs::PrepTermination(ctx, "MIRTPELUDec", &m2_defs::EmptyTermination);
}

void StartDecoder(InstanceContext* ctx, int32_t mode, bool enhancement, bool variableFrames,
                  PELUDecoderRecord*& decoder) {
    decoder = nullptr;
    void* block = m2_defs::Allocate(sizeof(PELUDecoderRecord), kStartTag);
    if (block == nullptr) {
        RaiseNoDecoder(ctx);
        return;
    }
    auto* d = new (block) PELUDecoderRecord{};
    d->mode = static_cast<int16_t>(KnownMode(mode));
    d->enhancement = enhancement;
    d->variableFrames = variableFrames;
    if (!MakeCodec(*d)) {
        m2_defs::Deallocate(d, sizeof(PELUDecoderRecord), kFinishTag);
        RaiseNoDecoder(ctx);
        return;
    }
    decoder = d;
}

bool DecodeFrame(InstanceContext*, PELUDecoderRecord* decoder, const uint8_t* bytes, int32_t n, int16_t* samples,
                 int32_t capacity) {
    if (samples == nullptr || capacity < 1) return false;
    // Number of samples to zero on failure, clipped to the caller's buffer: frameSize 320 with
    // capacity 160 clears 160, while frameSize 160 with capacity 640 clears only the first 160.
    const int32_t frame = decoder != nullptr ? std::min(decoder->frameSize, capacity) : capacity;
    // The codec writes a whole frame without knowing the capacity, so a buffer that is too small
    // must be refused before decoding.
    if (decoder == nullptr || decoder->state == nullptr || decoder->frameSize > capacity || n < 0 ||
        (bytes == nullptr && n > 0)) {
        std::fill_n(samples, frame, int16_t{0});
        return false;
    }
    speex_bits_read_from(&decoder->bits, reinterpret_cast<const char*>(bytes), n);
    // On corrupt frames the codec prints its own notifications to stderr. It has no hook for
    // them: its warning and error controls (SPEEX_LIB_SET_WARNING_FUNC) are left out of the
    // library, so they cannot reach the console sink. The frame still decodes to zeros here.
    if (speex_decode_int(decoder->state, &decoder->bits, samples) != 0) {
        std::fill_n(samples, frame, int16_t{0});
        return false;
    }
    return true;
}

void ResetDecoder(InstanceContext* ctx, PELUDecoderRecord* decoder) {
    if (decoder == nullptr) return;
    DestroyCodec(*decoder);
    // On failure the state stays null but frameSize keeps its value, so later DecodeFrame calls
    // return false with zeroed samples. The record must still be given to FinishDecoder.
    if (!MakeCodec(*decoder)) RaiseNoDecoder(ctx);
}

void FinishDecoder(InstanceContext*, PELUDecoderRecord*& decoder) {
    if (decoder == nullptr) return;
    DestroyCodec(*decoder);
    decoder->~PELUDecoderRecord();
    m2_defs::Deallocate(decoder, sizeof(PELUDecoderRecord), kFinishTag);
    decoder = nullptr;
}

int32_t FrameSize(const PELUDecoderRecord* decoder) { return decoder != nullptr ? decoder->frameSize : 0; }

int32_t Mode(const PELUDecoderRecord* decoder) { return decoder != nullptr ? decoder->mode : -1; }

}  // namespace mirt::MIRTPELUDec
