// Voice data files opened when an engine starts on a voice: byte 0 even takes
// the rest as the phone-string file of a voice whose lingware gives it a
// signature (the engine starts and shuts down); odd takes it as the corpus
// signal file of the disk test voice, which the exports load, start an
// engine on, and play an item file of the corpus's units through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "api/mirt.h"
#include "engine/MIRTApplic.h"
#include "lingware/MIRTSysConf.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/ExportBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/VoiceLingware.h"

using namespace mirt;

namespace {

constexpr int32_t kSignature = 424242;

void Write(const std::string& path, const uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

struct Dirs {
    testsupport::TempDir phone;
    testsupport::TempDir voice;
    Dirs() {
        platform::ConsoleCapture quiet;
        if (!testsupport::WriteVoiceLingware(voice.Entry())) std::abort();
        std::ofstream(voice.File("units.isu"), std::ios::binary)
            << "ITEM(SIGSYN(SYNSTART(16000,FALSE),SYNPPS('a:',80),SYNUSEL(900,0,-1,-1,-1,0,0,100,0,0,0,0,0,0),"
               "SYNUSEL(42,0,900,-1,60,120,140,100,0,0,0,0,0,0),SYNUSEL(5,0,42,-1,-1,0,0,100,0,0,0,0,0,0),SYNFIN))\n";
    }
};

void StartOnPhoneStringFile(const std::string& file) {
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTApplic::Init(c); });
    MIRTSysConf::SysConf sysConf{};
    MIRTSysConf::DefaultSysConf(ctx, sysConf);
    int32_t token = 0;
    MIRTMem::StartupMemory(ctx, token);
    {
        lingwrite::ExportBuilder builder(ctx);
        lingwrite::BareVoiceSpec spec;
        spec.name = "v";
        spec.phoneStringFile = file;
        spec.signature = kSignature;
        builder.AddVoice(spec);
        m2_defs::RunExport(ctx, "Start", [&](InstanceContext* c) { MIRTApplic::StartupEngine(c, builder.Export(), sysConf); });
        if (MIRTApplic::Engine(ctx).started) {
            MIRTResources::ResourceExport* back = nullptr;
            m2_defs::RunExport(ctx, "Stop", [&](InstanceContext* c) { MIRTApplic::ShutdownEngine(c, back); });
        }
    }
    m2_defs::DisposeInstance(ctx);
}

void PlayOnCorpus(const testsupport::TempDir& dir) {
    MIRT_System system = nullptr;
    MIRT_Lingware lingware = nullptr;
    MIRT_Engine engine = nullptr;
    MIRT_Channel channel = nullptr;
    const std::string path = dir.Entry();
    if (MIRT_Initialize(path.c_str(), &system) == MIRT_OK &&
        MIRT_LoadLingware(system, path.c_str(), "", &lingware) == MIRT_OK &&
        MIRT_NewEngine(system, nullptr, &engine) == MIRT_OK &&
        MIRT_NewChannel(engine, nullptr, &channel, nullptr) == MIRT_OK &&
        MIRT_SetOutputCallbacks(engine, channel, nullptr, nullptr, nullptr, nullptr) == MIRT_OK) {
        MIRT_SynthItemFile(engine, channel, dir.File("units.isu").c_str());
        MIRT_CloseChannel(engine, &channel);
    }
    MIRT_Terminate(&system);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const Dirs dirs;  // removed when the process ends
    if (size < 1) return 0;
    platform::ConsoleCapture quiet;
    if ((data[0] & 1) == 0) {
        const std::string file = dirs.phone.File("phon.bin");
        Write(file, data + 1, size - 1);
        StartOnPhoneStringFile(file);
    } else {
        Write(dirs.voice.File("corpus.sig"), data + 1, size - 1);
        PlayOnCorpus(dirs.voice);
    }
    return 0;
}
