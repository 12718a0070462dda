// Seeds of fuzz_pil_voice: one lingware file of each voice and corpus KB,
// written by the test PIL writer with a fixed date.
#include <functional>
#include <string>

#include "fuzz/seeds/SeedWriter.h"
#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlLink.h"
#include "tools/lingwrite/PilWriterVoice.h"

namespace {

using namespace mirt;
namespace KD = MIRTKnowlDef;
namespace TS = testsupport;
using KD::KBType;

void Add(InstanceContext* ctx, const fuzzseeds::SeedDir& seeds, const std::string& name, KBType type,
         const std::function<void(TS::PilWriter&)>& content) {
    TS::PilWriter w(ctx);
    w.KbArray(2);
    w.Entry(0, type);
    content(w);
    w.NilEntry();
    seeds.Add(name, w.Bytes());
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_pil_voice) {
    MIRTKnowlLink::Init(ctx);
    MIRTBinFiles::FixHeaderDate(ctx, 26, 12, 2026);
    TS::PAInpMapSpec in;
    in.alphabet = "x-sampa-de";
    in.symbols[0] = {{"a", true, {601}, {{"I", true, {602, 603}, {}}}}, {"b", false, {}, {}}};
    in.hasSeparator = true;
    in.separator = " ";
    Add(ctx, seeds, "painpmaps", KBType::KBTypePAInpMaps, [&](TS::PilWriter& w) { TS::WritePAInpMaps(w, {in}); });
    TS::PAOutMapSpec out;
    out.alphabet = "ipa-de";
    out.entries = {{3, {100, 101}, true, {1, 2, 3, 7}, true, {2, 4, 0, 0}}};
    Add(ctx, seeds, "paoutmaps", KBType::KBTypePAOuteMaps, [&](TS::PilWriter& w) { TS::WritePAOutMaps(w, {out}); });
    TS::PhonSimSpec sim;
    sim.tables.threshold = 50;
    sim.hasHints = true;
    sim.hints[3] = {{{5, 6}, {{7}}}};
    sim.exceptions = {{{1, 2}, 9}};
    Add(ctx, seeds, "phonsim", KBType::KBTypePhonSimFunc, [&](TS::PilWriter& w) { TS::WritePhonSimFunc(w, sim); });
    KD::USelParams usel{};
    usel.w[33] = 2;
    usel.costTable[1][2][1][2] = -7;
    Add(ctx, seeds, "uselparams", KBType::KBTypeUSelParams, [&](TS::PilWriter& w) { TS::WriteUSelParams(w, usel); });
    TS::ProsoTmplSpec tmpl;
    tmpl.recs1 = {KD::TmplRecA{}};
    tmpl.recs2 = {KD::TmplRecB{}};
    tmpl.seq3 = {4, 5};
    tmpl.pairs = {{-1, 0}};
    Add(ctx, seeds, "prosotmpl", KBType::KBTypeProsoTmpl, [&](TS::PilWriter& w) { TS::WriteProsoTmplSet(w, tmpl); });
    KD::PostprocParams post{};
    post.p5 = 2;
    post.p6 = 1;
    post.coeffs1[1] = 0.5F;
    Add(ctx, seeds, "postproc", KBType::KBTypePostprocParams,
        [&](TS::PilWriter& w) { TS::WritePostprocParams(w, post); });
    TS::CorpusSpec corpus;
    corpus.text1 = "voice.sig";
    corpus.hasIndex = true;
    corpus.index = {{3, 0, {nullptr, 3, -1, {0, -1, -1, -1}}}};
    Add(ctx, seeds, "corpus", KBType::KBTypeCorpus, [&](TS::PilWriter& w) { TS::WriteCorpusDescr(w, corpus); });
    TS::SymUnitsSpec sym;
    sym.eles = {KD::Element{}};
    sym.memPairHeads.assign(KD::kPairBuckets, -1);
    sym.memPairs = {{-1, 1, 2, 0, 0, 1, 1}};
    Add(ctx, seeds, "symunits", KBType::KBTypeSymUnits, [&](TS::PilWriter& w) { TS::WriteSymUnits(w, sym); });
    TS::AcUnitsSpec ac;
    ac.scalars.unitCount = 2;
    ac.unitNumbers = {1, 2};
    ac.hasPositions = true;
    ac.unitPositions = {0, 10};
    ac.signal = "0123456789";
    Add(ctx, seeds, "acunits", KBType::KBTypeAcUnits, [&](TS::PilWriter& w) { TS::WriteAcUnits(w, ac); });
    Add(ctx, seeds, "corpdecompr", KBType::KBTypeCorpDecompr,
        [&](TS::PilWriter& w) { TS::WriteCorpDecompr(w, {1, {0, 0}}); });
    KD::LengthEntry len{nullptr, 7, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
    Add(ctx, seeds, "lendectab", KBType::KBTypeLenDecTab, [&](TS::PilWriter& w) { TS::WriteLenDecTab(w, {len}); });
}
