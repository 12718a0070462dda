// Arbitrary bytes read as a preprocessing rule file (a network file when it
// begins with NETWORK, else a plain word list) in the checking and the
// building pass, the model compiled and everything freed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "resources/MIRTUserKnowlRules.h"
#include "runtime/MIRTOS.h"
#include "runtime/platform/Platform.h"
#include "tests/support/MemName.h"

using namespace mirt;
namespace UK = MIRTUserKnowl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    UK::Init(ctx);
    uint32_t length = static_cast<uint32_t>(size);
    const std::string name = testsupport::MemName(data, &length, size);
    UK::PreprocNetwork* net = nullptr;
    MIRTKnowlDef::PreprocKnowledge* k = nullptr;
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        MIRTMem::MemState mark;
        MIRTMem::GetMemState(c, MIRTMem::MemKind::working, mark);
        for (int32_t pass = 0; pass < 2; ++pass) {
            struct Open {
                InstanceContext* c;
                MIRTOS::TextFile* file = nullptr;
                ~Open() {
                    UK::EndScan(c);
                    if (file != nullptr) MIRTOS::CloseTextFile(c, file);
                }
            } open{c};
            MIRTOS::TextEncoding enc{};
            MIRTOS::OpenTextRead(c, open.file, name, enc, ModFiles::NameOrigin::Host);
            if (open.file == nullptr) return;
            UK::RuleReader r;
            r.pass = pass;
            bool whole = false;
            MIRTOS::AssignVal(c, "words", r.networkName, sizeof r.networkName, whole);
            UK::StartScan(c, r.scan, open.file);
            if (UK::IsIdentSym(r, "NETWORK")) {
                UK::ParseNetworkFile(c, r);
            } else {
                UK::ParsePlainWordList(c, r);
            }
            if (pass == 1) net = r.network;
            if (UK::ErrorReported(c)) return;
        }
        UK::CompilePreprocNetwork(c, net, MIRTMem::MemKind::dynamic, k);
        MIRTMem::ResetMemStateNoPeak(c, MIRTMem::MemKind::working, mark);
    });
    UK::DisposePreprocKnowledge(ctx, k);
    UK::DisposeNetwork(ctx, net);
    m2_defs::DisposeInstance(ctx);
    return 0;
}
