// Seeds of fuzz_sigsynth_play: a short signal as a WAV, AU and raw sound
// file, and item files of units, phones, factors, settings, a played sound
// file and a file that plays itself.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/seeds/SeedWriter.h"
#include "runtime/SDInOut.h"
#include "tools/lingwrite/CorpusSections.h"
#include "tools/lingwrite/CorpusWriter.h"

MIRT_FUZZ_SEEDS(fuzz_sigsynth_play) {
    mirt::SDInOut::Init(ctx);
    const std::vector<int16_t> signal = mirt::lingwrite::SyntheticSignal(700, 16000);
    const struct {
        const char* file;
        char mode;
    } sounds[] = {{"sound.wav", 0}, {"sound.au", 2}, {"sound.raw", 4}};
    for (const auto& sound : sounds) {
        const std::string path = seeds.PathOf(sound.file);
        if (!mirt::lingwrite::WriteSampleFile(ctx, path, signal, 16000)) continue;
        const std::string bytes = mirt::fuzzseeds::SeedDir::Slurp(path);
        std::remove(path.c_str());
        seeds.Add(sound.file, std::string(1, sound.mode) + bytes);
    }
    const std::string unit = "ITEM(SIGSYN(SYNSTART(16000,FALSE),SYNPPS('a:',80),CMD(MARKER('m1')),"
                             "SYNUSEL(900,0,-1,-1,40,0,0,100,0,0,0,0,0,0),SYNSIL(20),SYNUSEL(42,0,900,-1,-1,120,140,"
                             "80,0,0,0,0,0,0),SYNFIN))\n";
    seeds.Add("units.isu", "\1" + unit);
    seeds.Add("factors.isu", "\1ITEM(CMD(SPEED(200),PITCH(80),VOLUME(50),SIGSPEED(150),SIGPITCH(150,10),"
                             "FOJITTER(1,8.0,6e-2,3.000000E-02)))\n" + unit + "ITEM(CMD(SIL(30),MARKER('end')))\n");
    seeds.Add("sound.isu", "\1" + unit + "ITEM(CMD(PLAY(-1,0,0,'s.wav','','')))\n" + unit);
    seeds.Add("self.isu", "\1" + unit + "ITEM(CMD(PLAY(10,0,0,'play.isu','','')))\nITEM(CMD(MARKER('after')))\n");
}
