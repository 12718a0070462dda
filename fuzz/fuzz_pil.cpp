// Arbitrary bytes as a lingware file, read from memory as the resource manager
// reads it (permanent memory fixed to the size the file announces), then its
// KB list built, a few of its records queried and the list disposed of.
#include <cstdint>
#include <string>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTPIL.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/MemName.h"

namespace {

using namespace mirt;
namespace KD = MIRTKnowlDef;

// Files that announce more permanent memory than this are only opened.
constexpr int32_t kMaxMemory = 16 << 20;

void Query(InstanceContext* ctx, const KD::KbListNode* n) {
    char text[64];
    switch (n->type) {
        case KD::KBType::KBTypeTables: {
            const auto* t = reinterpret_cast<const KD::LingTables*>(n->words[0]);
            if (t == nullptr) break;
            for (const MIRTSymTabDef::SymTable* s : {t->symTab1, t->symTab6}) {
                MIRTSymTab::KnownSymId(ctx, s, "a");
                for (int32_t sym = 0; sym < 4; ++sym) MIRTSymTab::SymString(ctx, s, sym, text, sizeof text);
            }
            break;
        }
        case KD::KBType::KBTypeProp:
            for (int32_t sym = 0; sym < 8; ++sym) {
                MIRTSymTab::IntPropVal(ctx, reinterpret_cast<const MIRTSymTabDef::PropTable*>(n->words[0]), sym, 1);
            }
            break;
        case KD::KBType::KBTypeLex: {
            const auto* lex = reinterpret_cast<const MIRTLex::Lexicon*>(n->words[1]);
            if (lex == nullptr) break;
            bool has = false;
            MIRTLex::LexEntryPos e{};
            for (const char* word : {"a", "ab", "house"}) {
                MIRTLex::LookupWord(ctx, lex, word, has, e);
                for (int32_t k = 0; has && e.lexicon != nullptr && k < 100; ++k) {
                    MIRTLex::GetEntryPhonString(ctx, e, nullptr, text, sizeof text);
                    MIRTLex::GetEntryWord(ctx, e, text, sizeof text);
                    MIRTLex::NextEntry(ctx, e);
                }
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string file(reinterpret_cast<const char*>(data), size);
    auto length = static_cast<uint32_t>(file.size());
    platform::ConsoleCapture console;
    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTKnowlLink::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTLex::Init(ctx);
    m2_defs::RunExport(ctx, "ReadLingware", [&](InstanceContext* c) {
        MIRTBinFiles::HeaderTable fields{};
        MIRTBinFiles::ClearHeaderFields(c, fields);
        MIRTBinFiles::SetDefaultHeaderFields(c, "PIL", fields, MIRTBinFiles::kCheckNone);
        MIRTKnowl::SetLingwareVersionFields(c, fields, "0", "0", "");
        char fullName[MIRTPIL::kNameLen];
        int32_t memSize = 0;
        if (MIRTPIL::OpenPIL(c, "", testsupport::MemName(file.data(), &length, file.size()), fields, fullName,
                             sizeof fullName, memSize, ModFiles::NameOrigin::Host) != 0 ||
            memSize > kMaxMemory) {
            return;
        }
        MIRTMem::FixMemKindSize(c, MIRTMem::MemKind::permanent, memSize);
        MIRTPIL::KbEntry* kbArray = nullptr;
        if (MIRTPIL::ReadPIL(c, kbArray) != 0) return;
        KD::KbListNode* list = nullptr;
        MIRTPIL::BuildKbList(c, kbArray, list);
        for (const KD::KbListNode* n = list; n != nullptr; n = n->next) Query(c, n);
        MIRTPIL::DisposeKbList(c, list);
    });
    m2_defs::DisposeInstance(ctx);
    return 0;
}
