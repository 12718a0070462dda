#include "tools/lingwrite/MemImageWriter.h"

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTMemImage.h"
#include "tools/lingwrite/MemName.h"
#include "tools/lingwrite/PilWriter.h"

namespace mirt::lingwrite {
namespace {

namespace BF = MIRTBinFiles;

void Put32(std::string& out, uint32_t v) {
    for (int32_t i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

void ImageSpec::Slot(int32_t offset, uint32_t target) {
    const uint64_t v = uint64_t{oldBase} + target;
    if (data.size() < static_cast<std::size_t>(offset) + 8) data.resize(static_cast<std::size_t>(offset) + 8, '\0');
    for (int32_t i = 0; i < 8; ++i) data[static_cast<std::size_t>(offset + i)] = static_cast<char>(v >> (8 * i));
    offsets.push_back(offset);
}

uint64_t SlotValue(const void* block, int32_t offset) {
    const auto* p = static_cast<const uint8_t*>(block) + offset;
    uint64_t v = 0;
    for (int32_t i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

std::string ImageBytes(InstanceContext* ctx, const ImageSpec& spec) {
    BF::HeaderTable fields = ExpectedPilHeader(ctx);
    BF::SetHeaderField(ctx, fields, BF::kFieldFileType, "FILETYPE",
                       spec.fileType.empty() ? MIRTMemImage::kImageFileType : spec.fileType, BF::kCheckEqual);
    BF::SetHeaderFieldInt(ctx, fields, BF::kFieldFixAddr, "FIXADDR", spec.fixAddr, BF::kCheckNone);
    std::string header(BF::kBannerScanLimit + BF::kMaxHeaderText + 64, '\0');
    uint32_t length = 0;
    BF::BinFile* f = nullptr;
    int32_t dataOffset = 0;
    BF::CreateBinFile(ctx, f, MemName(header.data(), &length, header.size()), fields, BF::kNoCompression, dataOffset,
                      ModFiles::NameOrigin::Host);
    BF::CloseBinFile(ctx, false, f);
    header.resize(length);

    std::string out = header;
    Put32(out, spec.firstCheck);
    Put32(out, spec.oldBase);
    Put32(out, static_cast<uint32_t>(spec.data.size()));
    Put32(out, spec.root);
    // The filler puts the data block on an 8-byte boundary of the image (plus misalign).
    const auto pos = static_cast<int32_t>(out.size() % 8);
    int32_t n = (spec.misalign - pos + 16) % 8;
    const auto filler = static_cast<uint8_t>(n == 0 ? 8 : n);
    out.push_back(static_cast<char>(filler));
    out.append(filler - 1u, '\0');
    out += spec.data;
    Put32(out, static_cast<uint32_t>(spec.relocCount.value_or(static_cast<int32_t>(spec.offsets.size()))));
    for (int32_t o : spec.offsets) Put32(out, static_cast<uint32_t>(o));
    Put32(out, spec.finalCheck);
    return out;
}

}  // namespace mirt::lingwrite
