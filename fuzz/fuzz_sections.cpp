// Arbitrary bytes as sectioned corpus signal data with arbitrary coding
// parameters and requests: the decompressor must stop safely on anything,
// reading from memory and from a file alike.
#include <cstdint>
#include <cstring>
#include <vector>

#include "acoustic/MIRTDecomprSig.h"
#include "acoustic/MIRTPELUDec.h"
#include "lingware/MIRTBinFiles.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/MemName.h"

namespace {

using namespace mirt;
namespace DS = MIRTDecomprSig;

// Takes values from the front of the input; zeros once it is used up.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Builds the value low byte first: bytes 34 12 give 0x1234 for Take(2). Past the end each byte
    // counts as 0 and pos_ stays at size_, so short inputs still yield a full set of parameters.
    // At most 4 bytes fit, since a larger count would shift beyond the 32-bit value.
    uint32_t Take(int32_t bytes) {
        uint32_t v = 0;
        for (int32_t k = 0; k < bytes; ++k) v |= static_cast<uint32_t>(pos_ < size_ ? data_[pos_++] : 0) << (8 * k);
        return v;
    }
    // The unread tail. pos_ never passes size_, so RestSize cannot wrap below zero. Both depend on
    // how much was taken, so read them after the last Take.
    const uint8_t* Rest() const { return data_ + pos_; }
    std::size_t RestSize() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// One DecompressData call. n and capacity are drawn independently, so a request may ask for more
// samples than its buffer holds.
struct Request {
    int32_t section;
    int32_t startSample;
    int32_t n;
    int32_t capacity;
};

// Indexed by the coding mode. There is no entry for mode 3, so TakeParams uses entry 1 for it.
constexpr int32_t kCodecFrame[] = {160, 320, 640};

// Parameters mostly in range (so decoding is reached), raw words when flagged.
void TakeParams(Reader& in, int32_t& codingType, DS::CodingParams& coding, DS::FrameParams& frames,
                DS::DecoderParams& decoding) {
    // Bit 0 picks the coding type, bit 1 forces the second frame value to 0, bit 2 sets the first
    // decoding value, and bit 7 turns on the raw words below.
    const uint32_t flags = in.Take(1);
    codingType = (flags & 1) != 0 ? DS::kCodecSections : DS::kRawSections;
    const int32_t mode = static_cast<int32_t>(in.Take(1) % 4);
    coding = {mode, 0, 0, 0, 0};
    // A braced list is evaluated left to right, so the Takes use up input in a fixed order. The
    // raw frame value is 1 to 1000 and so never 0.
    frames = {codingType == DS::kRawSections ? 1 + static_cast<int32_t>(in.Take(2) % 1000)
                                             : kCodecFrame[mode == 3 ? 1 : mode],
              (flags & 2) != 0 ? 0 : static_cast<int32_t>(in.Take(2) % 2001), static_cast<int32_t>(in.Take(2) % 1444),
              0};
    decoding = {(flags & 4) != 0 ? 1 : 0, 0, 0};
    // Runs last so that it overrides the tame values. Negative and huge numbers become possible
    // here, but only for the coding type, coding[0] and the frame values.
    if ((flags & 0x80) != 0) {
        codingType = static_cast<int32_t>(in.Take(4));
        coding[0] = static_cast<int32_t>(in.Take(4));
        for (int32_t& f : frames) f = static_cast<int32_t>(in.Take(4));
    }
}

// All requests go to the same decompressor, so each one meets the state its predecessors left,
// including backward jumps and changes of section.
void RunRequests(InstanceContext* ctx, DS::Decompressor* state, const std::vector<Request>& requests) {
    std::vector<int16_t> samples;
    for (const Request& r : requests) {
        samples.assign(static_cast<std::size_t>(r.capacity), 0);
        DS::DecompressData(ctx, state, r.section, r.startSample, r.n, samples.data(), r.capacity);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and kept for the whole process, so anything a run leaves in the
    // context is still there for the next input.
    static InstanceContext* ctx = [] {
        InstanceContext* c = m2_defs::NewInstance();
        DS::Init(c);
        return c;
    }();
    platform::ConsoleCapture quiet;

    Reader in(data, size);
    int32_t codingType = 0;
    DS::CodingParams coding{};
    DS::FrameParams frames{};
    DS::DecoderParams decoding{};
    TakeParams(in, codingType, coding, frames, decoding);
    std::vector<Request> requests(1 + in.Take(1) % 4);
    for (Request& r : requests) {
        // Sections run from -1 to 14 and start samples from -100 to 65435, so both can fall before
        // the first valid index.
        r.section = static_cast<int32_t>(in.Take(1) % 16) - 1;
        r.startSample = static_cast<int32_t>(in.Take(2)) - 100;
        r.n = static_cast<int32_t>(in.Take(2) % 3000);
        r.capacity = static_cast<int32_t>(in.Take(2) % 2000);
    }
    // The rest is the signal; a copy of exactly its size shows reads past the end.
    std::vector<uint8_t> signal(in.Rest(), in.Rest() + in.RestSize());

    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        DS::Decompressor* state = nullptr;
        DS::NewMemDecompressor(c, signal.data(), static_cast<int32_t>(signal.size()), codingType, coding, frames,
                               decoding, state);
        RunRequests(c, state, requests);
        DS::DisposeDecompressor(c, state);
    });
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        uint32_t length = static_cast<uint32_t>(signal.size());
        MIRTBinFiles::BinFile* file = nullptr;
        MIRTBinFiles::OpenRawFile(c, file, MIRTOS::kCacheFiveBlocks, "",
                                  lingwrite::MemName(signal.data(), &length, signal.size()),
                                  ModFiles::NameOrigin::Host);
        // Same signal, parameters and requests as the memory run, but with a fresh decompressor.
        // It is disposed before Close because it was created on that file.
        DS::Decompressor* state = nullptr;
        DS::NewFileDecompressor(c, file, codingType, coding, frames, decoding, state);
        RunRequests(c, state, requests);
        DS::DisposeDecompressor(c, state);
        MIRTBinFiles::Close(c, file);
    });
    return 0;
}
