// Seeds of fuzz_corpus: the signal file and the in-memory signal of the sample
// corpus of each coding type the target uses, behind its selector byte; and
// one signal file of coding type 0 that also holds element records.
#include <string>

#include "acoustic/MIRTCorp.h"
#include "fuzz/seeds/SeedWriter.h"
#include "lingware/MIRTBinFiles.h"
#include "tools/lingwrite/CorpusWriter.h"

MIRT_FUZZ_SEEDS(fuzz_corpus) {
    mirt::MIRTCorp::Init(ctx);
    mirt::MIRTBinFiles::FixHeaderDate(ctx, 1, 1, 2026);
    const int32_t types[] = {0, 6, 10, 11};
    for (char which = 0; which < 4; ++which) {
        mirt::lingwrite::SampleCorpus sample(types[static_cast<int>(which)]);
        const std::string file = sample.writer.SignalFile(ctx);
        const std::string memory = sample.writer.UnitData(ctx);
        const std::string tag = std::to_string(types[static_cast<int>(which)]);
        seeds.Add("file-" + tag, std::string(1, which) + file);
        seeds.Add("memory-" + tag, std::string(1, static_cast<char>(which | 0x80)) + memory);
    }
    mirt::lingwrite::SampleCorpus sample(0);
    for (int32_t k = 0; k < 1600; ++k) {
        mirt::MIRTFastLib::Ele e;
        e.number = k;
        sample.writer.fileElements.push_back(mirt::lingwrite::FileElement(e));
    }
    seeds.Add("file-elements", std::string(1, '\0') + sample.writer.SignalFile(ctx));
}
