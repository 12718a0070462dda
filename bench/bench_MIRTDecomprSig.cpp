// Reading corpus sections in 445-sample requests: raw sections against a plain
// copy with offset-binary conversion, codec sections against a bare Speex
// decoding loop over the same frames.
#include <benchmark/benchmark.h>
#include <speex/speex.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "acoustic/MIRTDecomprSig.h"
#include "lingware/MIRTBinFiles.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/ArchiveWriter.h"
#include "tools/lingwrite/CorpusSections.h"
#include "tests/support/TempDir.h"

namespace {

using namespace mirt;
namespace DS = MIRTDecomprSig;

// Longer than a raw frame of 320, so every request crosses a frame boundary: the first takes frame
// 0 and 125 samples of frame 1, while the third starts 250 samples into a frame and touches three.
constexpr int32_t kRequest = 445;
constexpr int32_t kRequests = 200;
// 89000 samples, a whole number of requests but not of raw frames: 278 frames leave 40 samples for
// a 279th.
constexpr int32_t kSamples = kRequest * kRequests;
constexpr int32_t kRawFrame = 320;

const std::vector<int16_t>& Signal() {
    // Made on the first call and kept for the whole run, so all the benchmarks work on one signal.
    // The first call comes in a benchmark's setup, before its timed loop.
    static const std::vector<int16_t> signal = lingwrite::SyntheticSignal(kSamples, 16000);
    return signal;
}

const lingwrite::SectionBytes& RawBytes() {
    static const lingwrite::SectionBytes bytes = lingwrite::RawSection(Signal(), kRawFrame);
    return bytes;
}

const lingwrite::CodecSection& Codec() {
    // Encoded once. The result carries the mode and frame sizes along with the bytes, so the
    // decompressor and the bare loop below decode the same stream with the same settings.
    static const lingwrite::CodecSection c = lingwrite::EncodeCodecSection(Signal(), 1, true);
    return c;
}

// Reads the whole section in requests of 445 samples; each iteration goes back to
// its start, which restarts the section.
void ReadSection(benchmark::State& st, InstanceContext* ctx, DS::Decompressor* state) {
    std::vector<int16_t> out(kRequest);
    for (auto _ : st) {
        // The last request starts at 88555 and ends exactly at kSamples, so no request runs past
        // the signal.
        for (int32_t first = 0; first < kSamples; first += kRequest) {
            DS::DecompressData(ctx, state, 0, first, kRequest, out.data(), kRequest);
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(st.iterations() * kSamples);
}

void BM_RawSectionsFromMemory(benchmark::State& st) {
    InstanceContext* ctx = m2_defs::NewInstance();
    DS::Init(ctx);
    const lingwrite::SectionBytes& bytes = RawBytes();
    DS::Decompressor* state = nullptr;
    // The frame length given here must be the one RawBytes was built with.
    DS::NewMemDecompressor(ctx, bytes.data(), static_cast<int32_t>(bytes.size()), DS::kRawSections, {},
                           {kRawFrame, 0, 0, 0}, {}, state);
    ReadSection(st, ctx, state);
    DS::DisposeDecompressor(ctx, state);
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_RawSectionsFromMemory);

void BM_RawSectionsFromFile(benchmark::State& st) {
    InstanceContext* ctx = m2_defs::NewInstance();
    DS::Init(ctx);
    testsupport::TempDir dir;
    const lingwrite::SectionBytes& bytes = RawBytes();
    // The same bytes as in the memory benchmark, so the two differ only in where the section is
    // read from.
    lingwrite::WriteBytesToFile(dir.File("signal.bin"), std::string(bytes.begin(), bytes.end()));
    MIRTBinFiles::BinFile* file = nullptr;
    MIRTBinFiles::OpenRawFile(ctx, file, MIRTOS::kCacheFiveBlocks, "", dir.File("signal.bin"));
    DS::Decompressor* state = nullptr;
    DS::NewFileDecompressor(ctx, file, DS::kRawSections, {}, {kRawFrame, 0, 0, 0}, {}, state);
    ReadSection(st, ctx, state);
    // The decompressor was created on the open file, so it is disposed of first, then the file,
    // then the instance that both calls take.
    DS::DisposeDecompressor(ctx, state);
    MIRTBinFiles::Close(ctx, file);
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_RawSectionsFromFile);

// What a caller would otherwise write: copy each frame's bytes and convert them.
void BM_RawCopyAndConvert(benchmark::State& st) {
    const lingwrite::SectionBytes& bytes = RawBytes();
    // One frame of spare room, because the last frame is converted whole: it starts at 88960 and
    // writes up to index 89279, past kSamples.
    std::vector<int16_t> out(static_cast<std::size_t>(kSamples + kRawFrame));
    uint8_t frame[2 * kRawFrame];
    for (auto _ : st) {
        // The first frame starts at byte 1 of the section; the byte before it is skipped.
        std::size_t pos = 1;
        for (int32_t first = 0; first < kSamples; first += kRawFrame) {
            std::memcpy(frame, bytes.data() + pos, sizeof frame);
            pos += sizeof frame;
            for (int32_t k = 0; k < kRawFrame; ++k) {
                // Each frame is stored backwards, so k = 0 lands on its last sample, first + 319.
                // The low byte comes first and the high byte is offset by 128: bytes 52 and 146
                // give 18 * 256 + 52 = 4660, and bytes 0 and 128 give silence.
                out[static_cast<std::size_t>(first + kRawFrame - 1 - k)] =
                    static_cast<int16_t>((frame[2 * k + 1] - 128) * 256 + frame[2 * k]);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(st.iterations() * kSamples);
}
BENCHMARK(BM_RawCopyAndConvert);

void BM_CodecSectionsFromMemory(benchmark::State& st) {
    InstanceContext* ctx = m2_defs::NewInstance();
    DS::Init(ctx);
    const lingwrite::CodecSection& c = Codec();
    DS::Decompressor* state = nullptr;
    // Mode, frame sizes and delay are taken from the encoder's result rather than repeated as
    // constants, so a change in Codec carries through.
    DS::NewMemDecompressor(ctx, c.bytes.data(), static_cast<int32_t>(c.bytes.size()), DS::kCodecSections,
                           {c.mode, 0, 0, 0, 0}, {c.frameSamples, c.frameBytes, c.delay, 0}, {}, state);
    ReadSection(st, ctx, state);
    DS::DisposeDecompressor(ctx, state);
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_CodecSectionsFromMemory);

// The codec alone: a fresh decoder over the same frames, enhancement off.
void BM_CodecBareDecodeLoop(benchmark::State& st) {
    const lingwrite::CodecSection& c = Codec();
    std::vector<spx_int16_t> out(static_cast<std::size_t>(c.frameSamples));
    for (auto _ : st) {
        // A Speex decoder carries state from frame to frame, so each pass needs a new one to start
        // the stream afresh. Its setup is therefore part of the measured time.
        void* dec = speex_decoder_init(speex_lib_get_mode(c.mode));
        int enhancement = 0;  // as the decompressor is set up above
        speex_decoder_ctl(dec, SPEEX_SET_ENH, &enhancement);
        SpeexBits bits;
        speex_bits_init(&bits);
        for (const lingwrite::SectionBytes& f : c.frames) {
            // Reading a frame replaces what the bit buffer held, so decoding starts at that
            // frame's first bit.
            speex_bits_read_from(&bits, reinterpret_cast<const char*>(f.data()), static_cast<int>(f.size()));
            // Each frame overwrites the one before; out holds a single frame, as the samples are
            // not kept.
            speex_decode_int(dec, &bits, out.data());
        }
        speex_bits_destroy(&bits);
        speex_decoder_destroy(dec);
        benchmark::DoNotOptimize(out.data());
    }
    // Counted by the signal's length, as in ReadSection, so the two rates compare directly.
    st.SetItemsProcessed(st.iterations() * kSamples);
}
BENCHMARK(BM_CodecBareDecodeLoop);

}  // namespace

BENCHMARK_MAIN();
