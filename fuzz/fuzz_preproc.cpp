// An arbitrary compiled preprocessing network, written as the network section
// of a lingware file and read back as the resource manager reads it: a
// corrupt one must be refused at load. A network that loads is searched, all
// its productions enabled, over arbitrary simple tokens fed one at a time as
// the stage feeds them, with the lexicon matches of a small word list. No
// input may crash, hang or touch memory out of bounds. The same tokens then run
// through the preprocessing stage of an engine whose voice has the network, so
// that the output expressions of arbitrary networks are evaluated too.
//
// Input (little-endian, see FuzzBytes): the seven counts (u8, mod 64, + 1);
// the character pool (bytes; with flag bit 0 its last byte made 0); symbol
// lists (u8); attribute values (i16); terms (attrMask u16 & 0x7FFF,
// termFlags u32, next, lower, higher, attrIndex u8 each); output nodes
// (next u8, kind u8 mod 28, value i16); productions (cost i16, name u8, start
// and end u8); context entries (three u8); the name (u8) and the flags byte;
// then tokens: type (u8 mod 9), sub-type (u8 mod 3), value (i16), length
// (u8 mod 12) and that many text bytes.
//
// An input that begins with 'R' is a whole user rule file instead, up to the
// first 0 byte, compiled and given to a voice of a started engine; the bytes
// after it are text that runs through the simple tokeniser and the
// preprocessing stage (0xFF and the next byte inject a FINISH, a RESETMARKUP,
// a SPELLSTART or a PREPROCCONTEXT). After the closing FINISH the stage must
// hold nothing back and FINISH must have been the last item out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/MIRTApplic.h"
#include "linguistic/MIRTSimpleToken.h"
#include "tests/support/PreprocEngine.h"
#include "tests/support/TempDir.h"

#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "lingware/MIRTKnowlDefPreproc.h"
#include "lingware/MIRTPIL.h"
#include "linguistic/MIRTPreproc.h"
#include "linguistic/MIRTPreprocSearch.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FuzzBytes.h"
#include "tools/lingwrite/MemName.h"
#include "tools/lingwrite/PilWriter.h"
#include "tools/lingwrite/PilWriterTables.h"
#include "tests/support/PreprocRig.h"

using namespace mirt;

namespace {

namespace KD = MIRTKnowlDef;
using MIRTMem::MemKind;

constexpr int32_t kMemLimit = 16 << 20;

template <class T>
T* Array(std::vector<T>& v) {
    return v.data();
}

// The network the input describes, in vectors the record points into.
struct FuzzNet {
    std::vector<uint8_t> chars;
    std::vector<uint16_t> symLists;
    std::vector<int32_t> attrValues;
    std::vector<KD::PreprocTerm> terms;
    std::vector<KD::PreprocOutNode> outNodes;
    std::vector<KD::PreprocProduction> productions;
    std::vector<KD::PreprocContextEntry> contexts;
    KD::PreprocKnowledge k{};
};

void ReadNet(testsupport::FuzzBytes& in, FuzzNet& n) {
    int32_t c[KD::kPreprocArrays];
    for (int32_t& count : c) count = in.U8() % 64 + 1;
    n.chars.resize(static_cast<std::size_t>(c[KD::kPreprocChars]));
    for (uint8_t& b : n.chars) b = in.U8();
    n.symLists.resize(static_cast<std::size_t>(c[KD::kPreprocSymLists]));
    for (uint16_t& s : n.symLists) s = in.U8();
    n.attrValues.resize(static_cast<std::size_t>(c[KD::kPreprocAttrValues]));
    for (int32_t& v : n.attrValues) v = in.I16();
    n.terms.resize(static_cast<std::size_t>(c[KD::kPreprocTerms]));
    for (KD::PreprocTerm& t : n.terms) {
        t.attrMask = static_cast<uint32_t>(in.I16()) & 0x7FFFu;
        t.termFlags = static_cast<uint32_t>(in.I32());
        t.next = in.U8();
        t.lower = in.U8();
        t.higher = in.U8();
        t.attrIndex = in.U8();
    }
    n.outNodes.resize(static_cast<std::size_t>(c[KD::kPreprocOutNodes]));
    for (KD::PreprocOutNode& o : n.outNodes) o = {in.U8(), in.U8() % 28, in.I16()};
    n.productions.resize(static_cast<std::size_t>(c[KD::kPreprocProductions]));
    for (KD::PreprocProduction& p : n.productions) p = {in.I16(), in.U8(), in.U8(), in.U8()};
    n.contexts.resize(static_cast<std::size_t>(c[KD::kPreprocContexts]));
    for (KD::PreprocContextEntry& e : n.contexts) e = {in.U8(), in.U8(), in.U8()};
    n.k.memKind = MemKind::permanent;
    n.k.nameIndex = in.U8();
    if ((in.U8() & 1) != 0) n.chars.back() = 0;
    for (int32_t a = 0; a < KD::kPreprocArrays; ++a) n.k.counts[a] = c[a];
    n.k.chars = Array(n.chars);
    n.k.symLists = Array(n.symLists);
    n.k.attrValues = Array(n.attrValues);
    n.k.terms = Array(n.terms);
    n.k.outNodes = Array(n.outNodes);
    n.k.productions = Array(n.productions);
    n.k.contexts = Array(n.contexts);
}

// The network as the lingware reader gives it back; nullptr when it refuses it.
const KD::PreprocKnowledge* LoadNet(InstanceContext* ctx, const KD::PreprocKnowledge& k, std::string& file,
                                    KD::KbListNode*& list) {
    lingwrite::PilWriter w(ctx);
    w.KbArray(2);
    w.Entry(0, KD::KBType::KBTypePreprocNet);
    lingwrite::WritePreprocNet(w, k);
    w.NilEntry();
    file = w.Bytes();
    auto length = static_cast<uint32_t>(file.size());
    MIRTPIL::KbEntry* kbArray = nullptr;
    if (lingwrite::LoadPil(ctx, lingwrite::MemName(file.data(), &length, file.size()), ModFiles::NameOrigin::Host,
                             kMemLimit, kbArray) != 0) {
        return nullptr;
    }
    if (m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) { MIRTPIL::BuildKbList(c, kbArray, list); }) != 0) {
        return nullptr;
    }
    for (const KD::KbListNode* n = list; n != nullptr; n = n->next) {
        if (n->type == KD::KBType::KBTypePreprocNet) return reinterpret_cast<const KD::PreprocKnowledge*>(n->words[0]);
    }
    return nullptr;
}

struct FuzzToken {
    MIRTData::SimpleTokenType type;
    int32_t subType;
    int32_t value;
    std::string text;
};

std::vector<FuzzToken> ReadTokens(testsupport::FuzzBytes& in) {
    std::vector<FuzzToken> tokens;
    while (in.More()) {
        FuzzToken t;
        t.type = static_cast<MIRTData::SimpleTokenType>(in.U8() % 9);
        t.subType = in.U8() % 3;
        t.value = in.I16();
        t.text.assign(in.U8() % 12, '\0');
        for (char& ch : t.text) ch = static_cast<char>(in.U8());
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// Feeds the tokens as the stage does; the readings found.
int32_t Search(testsupport::PreprocRig& rig, const std::vector<FuzzToken>& tokens) {
    int32_t readings = 0;
    for (const FuzzToken& t : tokens) readings += rig.Feed(t.type, t.text, t.value, t.subType);
    return readings + rig.Finish();
}

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_preproc: %s\n", what);
    std::abort();
}

// The kind of the last item that left stage 3.
MIRTData::ItemKind lastOut = MIRTData::ItemKind::CHAR;

void Sink(InstanceContext* ctx, ChannelRecord*, MIRTData::Item* item) {
    while (item != nullptr) {
        MIRTData::Item* rest = item->next;
        lastOut = item->kind;
        MIRTData::DisposeItem(ctx, item);
        item = rest;
    }
}

// The text after the rule file, through stages 2 and 3 of the engine's channel.
void RunText(testsupport::PreprocEngine& engine, testsupport::FuzzBytes& in) {
    lastOut = MIRTData::ItemKind::CHAR;
    while (in.More()) {
        const uint8_t b = in.U8();
        if (b != 0xFF) {
            MIRTData::Item* item = engine.NewItemOf(MIRTData::ItemKind::CHAR);
            item->data.ch = b;
            engine.ToInput(item);
            continue;
        }
        const uint8_t op = in.U8();
        switch (op % 4) {
            case 0: engine.ToInput(engine.NewItemOf(MIRTData::ItemKind::FINISH)); break;
            case 1: engine.ToInput(engine.NewItemOf(MIRTData::ItemKind::RESETMARKUP)); break;
            case 2: engine.ToInput(engine.NewCommand(MIRTData::CommandKind::SPELLSTART, op / 4 % 3 - 2)); break;
            default:
                engine.ToInput(engine.NewCommand(MIRTData::CommandKind::PREPROCCONTEXT, 0,
                                                 op / 4 % 2 != 0 ? "OTHER" : "DEFAULT"));
                break;
        }
    }
    engine.ToInput(engine.NewItemOf(MIRTData::ItemKind::FINISH));
    const MIRTPreproc::PreprocChannel* pc = MIRTPreproc::GetPreprocChannel(engine.Channel());
    Check(pc != nullptr && pc->inHead == nullptr, "FINISH left items buffered");
    Check(lastOut == MIRTData::ItemKind::FINISH, "FINISH was not the last item out");
}

// The tokens and a FINISH through stage 3, every production of the network enabled in the default context.
void Feed(InstanceContext* ctx, testsupport::PreprocEngine& engine, const KD::PreprocKnowledge* k,
          const std::vector<FuzzToken>& tokens) {
    ChannelRecord* ch = engine.Channel();
    const std::string_view name = MIRTPreproc::PoolString(*k, k->nameIndex);
    for (int32_t r = 1; r < k->counts[KD::kPreprocProductions]; ++r) {
        MIRTData::AddContextEntry(ctx, ch->voice, "DEFAULT", name, MIRTPreproc::PoolString(*k, k->productions[r].nameIndex));
    }
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        MIRTData::SetPreprocContext(c, ch, "DEFAULT");
        lastOut = MIRTData::ItemKind::CHAR;
        for (const FuzzToken& t : tokens) {
            MIRTData::Item* item = engine.NewToken(t.type, t.text, t.value);
            item->data.stok->subType = t.subType;
            engine.ToStage3(item);
        }
        engine.ToStage3(engine.NewItemOf(MIRTData::ItemKind::FINISH));
        Check(MIRTPreproc::GetPreprocChannel(ch)->inHead == nullptr, "FINISH left tokens buffered");
        Check(lastOut == MIRTData::ItemKind::FINISH, "FINISH was not the last item out");
    });
}

// The tokens through the preprocessing stage of a started engine whose voice has the network, all its
// productions enabled in the default context: the output expressions of arbitrary networks run. The
// engine has an instance of its own (the network's has no room to grow), which only reads the network.
void RunStage(const KD::PreprocKnowledge* k, const std::vector<FuzzToken>& tokens) {
    InstanceContext* ctx = m2_defs::NewInstance();
    if (ctx == nullptr) return;
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) {
        MIRTApplic::Init(c);
        MIRTPreproc::Init(c);
    });
    int32_t memoryToken = 0;
    MIRTMem::StartupMemory(ctx, memoryToken);
    {
        testsupport::PreprocVoiceSpec spec;
        spec.userNetworks.push_back(const_cast<KD::PreprocKnowledge*>(k));
        testsupport::PreprocEngine engine(ctx, spec, &Sink);
        if (engine.Started()) Feed(ctx, engine, k, tokens);
    }
    m2_defs::DisposeInstance(ctx);
}
// A rule file compiled into a voice of a started engine, and text through it.
void RunRules(const uint8_t* data, size_t size) {
    static testsupport::TempDir dir;
    static const bool written = [] {
        std::ofstream(dir.File("a.wav")) << "x";
        return true;
    }();
    (void)written;
    std::size_t end = 0;
    while (end < size && data[end] != 0) ++end;
    const std::string rules(reinterpret_cast<const char*>(data), end);
    InstanceContext* ctx = m2_defs::NewInstance();
    if (ctx == nullptr) return;
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) {
        MIRTApplic::Init(c);
        MIRTSimpleToken::Init(c);
        MIRTPreproc::Init(c);
    });
    int32_t memoryToken = 0;
    MIRTMem::StartupMemory(ctx, memoryToken);
    {
        testsupport::PreprocRig rig(ctx);
        rig.AddCategory("city", 5);
        if (KD::PreprocKnowledge* k = rig.Compile(rules)) {
            testsupport::PreprocVoiceSpec spec;
            spec.dataPath = dir.Entry() + "\n";
            spec.userNetworks.push_back(k);
            testsupport::PreprocEngine engine(ctx, spec, &Sink);
            if (engine.Started()) {
                testsupport::FuzzBytes in(data + std::min(end + 1, size), size - std::min(end + 1, size));
                m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext*) { RunText(engine, in); });
            }
        }
    }
    m2_defs::DisposeInstance(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::ConsoleCapture quiet;
    if (size > 0 && data[0] == 'R') {
        RunRules(data + 1, size - 1);
        return 0;
    }
    InstanceContext* ctx = m2_defs::NewInstance();
    if (ctx == nullptr) return 0;
    MIRTPIL::Init(ctx);
    testsupport::FuzzBytes in(data, size);
    FuzzNet net;
    ReadNet(in, net);
    std::string file;
    KD::KbListNode* list = nullptr;
    // The lingware is read first: reading fixes the size of permanent memory.
    if (const KD::PreprocKnowledge* k = LoadNet(ctx, net.k, file, list)) {
        testsupport::PreprocRig rig(ctx);
        rig.AddUserLexicon({{"ab", 1}, {"a_b", 2}, {"a", 3}});
        rig.AddOwnLexicon({{"ab_c", 1}, {"1_2", 2}});
        rig.SetOwnNetwork(k);
        MIRTData::VoiceInstance* voice = rig.Voice();
        const std::string_view name = MIRTPreproc::PoolString(*k, k->nameIndex);
        for (int32_t r = 1; r < k->counts[KD::kPreprocProductions] && voice != nullptr; ++r) {
            MIRTData::AddContextEntry(ctx, voice, "FUZZ", name, MIRTPreproc::PoolString(*k, k->productions[r].nameIndex));
        }
        rig.Start("FUZZ");
        const std::vector<FuzzToken> tokens = ReadTokens(in);
        (void)Search(rig, tokens);
        RunStage(k, tokens);
    }
    MIRTPIL::DisposeKbList(ctx, list);
    m2_defs::DisposeInstance(ctx);
    return 0;
}
