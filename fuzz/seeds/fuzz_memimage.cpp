// Seeds of fuzz_memimage: a relocatable image with address slots and a root,
// an invariant image, and one with its data block off the 8-byte boundary.
#include "fuzz/seeds/SeedWriter.h"
#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTMemImage.h"
#include "tools/lingwrite/MemImageWriter.h"

MIRT_FUZZ_SEEDS(fuzz_memimage) {
    mirt::MIRTMemImage::Init(ctx);
    mirt::MIRTBinFiles::FixHeaderDate(ctx, 26, 12, 2026);
    mirt::lingwrite::ImageSpec spec;
    spec.data.assign(96, '\x11');
    for (int32_t o = 0; o < 96; o += 16) spec.Slot(o, static_cast<uint32_t>(96 - 8 - o));
    spec.root = spec.oldBase + 8;
    seeds.Add("relocatable", mirt::lingwrite::ImageBytes(ctx, spec));
    spec.misalign = 4;
    seeds.Add("misaligned", mirt::lingwrite::ImageBytes(ctx, spec));
    mirt::lingwrite::ImageSpec invariant;
    invariant.data.assign(40, '\x22');
    invariant.fixAddr = -1;
    seeds.Add("invariant", mirt::lingwrite::ImageBytes(ctx, invariant));
}
