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
using KD::KBType;

// Builds one complete lingware file in memory with a writer of its own, so no state passes from
// one seed to the next. The callback writes only the body of the knowledge base: it runs between
// the entry head and the nil entry, and before Add returns, which is why the callers' lambdas may
// capture their local specs by reference.
void Add(InstanceContext* ctx, const fuzzseeds::SeedDir& seeds, const std::string& name, KBType type,
         const std::function<void(mirt::lingwrite::PilWriter&)>& content) {
    mirt::lingwrite::PilWriter w(ctx);
    // The size given here has to agree with what follows: one real entry at index 0 and one nil
    // entry make 2.
    w.KbArray(2);
    w.Entry(0, type);
    content(w);
    w.NilEntry();
    seeds.Add(name, w.Bytes());
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_pil_voice) {
    MIRTKnowlLink::Init(ctx);
    // Has to come before the first Add, because the seeds should have the same bytes on each run
    // and not depend on the day they were written.
    MIRTBinFiles::FixHeaderDate(ctx, 26, 12, 2026);
    mirt::lingwrite::PAInpMapSpec in;
    in.alphabet = "x-sampa-de";
    // Covers both shapes of a symbol: "a" has the value 601 and a nested "I" with two values, 602
    // and 603, while "b" has its flag off and both lists empty.
    in.symbols[0] = {{"a", true, {601}, {{"I", true, {602, 603}, {}}}}, {"b", false, {}, {}}};
    in.hasSeparator = true;
    in.separator = " ";
    Add(ctx, seeds, "painpmaps", KBType::KBTypePAInpMaps, [&](mirt::lingwrite::PilWriter& w) { mirt::lingwrite::WritePAInpMaps(w, {in}); });
    mirt::lingwrite::PAOutMapSpec out;
    out.alphabet = "ipa-de";
    out.entries = {{3, {100, 101}, true, {1, 2, 3, 7}, true, {2, 4, 0, 0}}};
    Add(ctx, seeds, "paoutmaps", KBType::KBTypePAOuteMaps, [&](mirt::lingwrite::PilWriter& w) { mirt::lingwrite::WritePAOutMaps(w, {out}); });
    mirt::lingwrite::PhonSimSpec sim;
    sim.tables.threshold = 50;
    sim.hasHints = true;
    sim.hints[3] = {{{5, 6}, {{7}}}};
    sim.exceptions = {{{1, 2}, 9}};
    Add(ctx, seeds, "phonsim", KBType::KBTypePhonSimFunc, [&](mirt::lingwrite::PilWriter& w) { mirt::lingwrite::WritePhonSimFunc(w, sim); });
    // The braces zero the whole struct, so the two values set below are the only ones that differ
    // from 0, one of them negative.
    KD::USelParams usel{};
    usel.w[33] = 2;
    usel.costTable[1][2][1][2] = -7;
    Add(ctx, seeds, "uselparams", KBType::KBTypeUSelParams, [&](mirt::lingwrite::PilWriter& w) { mirt::lingwrite::WriteUSelParams(w, usel); });
    mirt::lingwrite::ProsoTmplSpec tmpl;
    tmpl.recs1 = {KD::TmplRecA{}};
    tmpl.recs2 = {KD::TmplRecB{}};
    tmpl.seq3 = {4, 5};
    tmpl.pairs = {{-1, 0}};
    Add(ctx, seeds, "prosotmpl", KBType::KBTypeProsoTmpl, [&](mirt::lingwrite::PilWriter& w) { mirt::lingwrite::WriteProsoTmplSet(w, tmpl); });
    KD::PostprocParams post{};
    post.p5 = 2;
    post.p6 = 1;
    post.coeffs1[1] = 0.5F;
    Add(ctx, seeds, "postproc", KBType::KBTypePostprocParams,
        [&](mirt::lingwrite::PilWriter& w) { mirt::lingwrite::WritePostprocParams(w, post); });
    mirt::lingwrite::CorpusSpec corpus;
    corpus.text1 = "voice.sig";
    corpus.hasIndex = true;
    corpus.index = {{3, 0, {nullptr, 3, -1, {0, -1, -1, -1}}}};
    Add(ctx, seeds, "corpus", KBType::KBTypeCorpus, [&](mirt::lingwrite::PilWriter& w) { mirt::lingwrite::WriteCorpusDescr(w, corpus); });
    mirt::lingwrite::SymUnitsSpec sym;
    sym.eles = {KD::Element{}};
    // The heads are a table with one place per bucket, so the vector needs exactly kPairBuckets
    // elements; assign sets the size and fills each with -1.
    sym.memPairHeads.assign(KD::kPairBuckets, -1);
    sym.memPairs = {{-1, 1, 2, 0, 0, 1, 1}};
    Add(ctx, seeds, "symunits", KBType::KBTypeSymUnits, [&](mirt::lingwrite::PilWriter& w) { mirt::lingwrite::WriteSymUnits(w, sym); });
    mirt::lingwrite::AcUnitsSpec ac;
    // unitCount, unitNumbers and unitPositions describe the same two units, so a change to one of
    // them means changing the others too.
    ac.scalars.unitCount = 2;
    ac.unitNumbers = {1, 2};
    ac.hasPositions = true;
    ac.unitPositions = {0, 10};
    ac.signal = "0123456789";
    Add(ctx, seeds, "acunits", KBType::KBTypeAcUnits, [&](mirt::lingwrite::PilWriter& w) { mirt::lingwrite::WriteAcUnits(w, ac); });
    Add(ctx, seeds, "corpdecompr", KBType::KBTypeCorpDecompr,
        [&](mirt::lingwrite::PilWriter& w) { mirt::lingwrite::WriteCorpDecompr(w, {1, {0, 0}}); });
    // The last member takes eleven values, all different, so a value that is read from the wrong
    // place shows.
    KD::LengthEntry len{nullptr, 7, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
    Add(ctx, seeds, "lendectab", KBType::KBTypeLenDecTab, [&](mirt::lingwrite::PilWriter& w) { mirt::lingwrite::WriteLenDecTab(w, {len}); });
}
