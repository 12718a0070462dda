// Seeds of fuzz_pil: a lingware file of each KB kind that the reader builds
// records for, and one holding all of them.
#include <functional>
#include <string>
#include <vector>

#include "fuzz/seeds/SeedWriter.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTab.h"
#include "tools/lingwrite/LexiconBuilder.h"
#include "tools/lingwrite/PilWriter.h"
#include "tools/lingwrite/PilWriterTables.h"
#include "tests/support/PreprocNetBuilder.h"

namespace {

using namespace mirt;
using namespace mirt::testsupport;
using namespace mirt::lingwrite;
using KD_KBType = MIRTKnowlDef::KBType;

// A KB kind to write: name becomes the seed's name and type its entry type. write puts out the
// body and runs twice, once for the kind's own file and once for the joint one, so it must not use
// up what it captured.
struct Kb {
    const char* name;
    KD_KBType type;
    std::function<void(PilWriter&)> write;
};

// Builds the sample data once and returns writers that run after this function has ended. They
// therefore capture by value; a [&] capture would leave them with dangling references. lex and the
// net k are captured as pointers, so what they point to must outlive this call, and both are made
// with MemKind::permanent.
std::vector<Kb> Kinds(InstanceContext* ctx) {
    MIRTLex::Lexicon* lex = BuildLexicon(ctx, {{"house", 1, 1, "haUs"}, {"ho", 2, 3, "ho:"}, {"a", 1, 0, "a:"}},
                                         MIRTMem::MemKind::permanent);
    // Packed from the same lexicon, so "lexicon" and "lexicon-packed" hold the same three words in
    // two forms.
    PackedLexicon packed = EncodeLexicon(ctx, lex, true, true);
    PreprocNetBuilder net("net");
    net.AddText("abc");
    net.AddSymList({1, 2});
    net.AddTerm({}, {});
    net.AddOutNode({0, 2, 2});
    net.AddOutNode({1, 27, 0});
    net.AddProduction({1, 1, 1, 1});
    net.AddContext({1, 1, 1});
    const auto* k = net.Build(ctx, MIRTMem::MemKind::permanent);
    PilLingTables tables;
    // Six lists of differing length; the fifth is empty, so a count of zero is covered as well.
    tables.tables = {{{"a", "ab"}, {"b"}, {"c", "d"}, {"e"}, {}, {"f"}}};
    tables.catSeq1 = {0, 1};
    tables.catSeq2 = {0, 5, 1, -2};
    PilAccPhrRules acc;
    acc.catList1 = {{3, std::vector<int16_t>{-1}}};
    acc.namedList1 = {{"n", 1, {{true, 1, 2}}}};
    PilAccPhrRule rule{};
    rule.cat = 3;
    rule.terms[0] = PilValueTerm{false, 1, 0, 2, 4, std::vector<int16_t>{-2}};
    rule.alternatives = {{1, {PilValueTerm{false, 0, 0, 1, 3}}}};
    // The first property carries a default value term and the second std::nullopt, so the optional
    // term is written both present and absent.
    rule.props = {{0, 1, 2, true, 0, PilValueTerm{}}, {7, 0, 0, false, 0, std::nullopt}};
    acc.chains = {{3, {rule}}};
    return {
        {"tables", KD_KBType::KBTypeTables, [=](PilWriter& w) { WriteLingTables(w, tables); }},
        {"props", KD_KBType::KBTypeProp,
         [](PilWriter& w) {
             WritePropTable(w, std::vector<PilProp>{{PropSpec{1, 1, 5}}, {PropSpec{1, 2, 0, std::vector<int16_t>{-1}}},
                                                    {PropSpec{2, 1, 0}, TreePrefix{std::array<int16_t, 2>{1, 2},
                                                                                   std::nullopt, std::nullopt}}});
         }},
        {"lexicon", KD_KBType::KBTypeLex, [=](PilWriter& w) { WriteLexicon(ctx, w, lex); }},
        {"lexicon-packed", KD_KBType::KBTypeLex, [=](PilWriter& w) { WriteCompressedLexicon(w, packed.bytes, true, -1); }},
        {"preproc", KD_KBType::KBTypePreprocNet, [=](PilWriter& w) { WritePreprocNet(w, *k); }},
        {"langdet", KD_KBType::KBTypeLangDetMap,
         [](PilWriter& w) { WriteLangDetMap(w, "deu", 0.5F, {{"a", -1.0F}, {"ab", -2.0F}, {"abc", -3.0F}}); }},
        {"grammar", KD_KBType::KBTypeGram,
         [](PilWriter& w) {
             PilRule unary{};
             unary.lhs = PilCat{1, std::vector<int16_t>{-1}};
             PilRule binary{};
             binary.lhs.cat = 2;
             binary.rhs1 = PilCat{3};
             // The binary rule fills both right-hand categories, while the unary one sets its left
             // side and leaves the other fields at their defaults.
             binary.rhs2 = PilCat{4};
             WriteGrammar(w, 1, {unary}, {binary}, std::vector<PilCatSetEntry>{{1, 2, {{3, 4}}}});
         }},
        {"nfa", KD_KBType::KBTypeNFA, [](PilWriter& w) { WriteNfa(w, 1, 3, {{1, 2, 5, 0}, {2, 3, 0, 1}}); }},
        {"fst", KD_KBType::KBTypeFST,
         [](PilWriter& w) { WriteFst(w, 12, {{5, 5, 6, 1}, {5, 205, 7, 2}}, 2, {1, 2, 0, 1}); }},
        {"accphr", KD_KBType::KBTypeAccPhr, [=](PilWriter& w) { WriteAccPhrRules(w, acc); }},
    };
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_pil) {
    MIRTKnowlLink::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTLex::Init(ctx);
    // Kinds builds a lexicon through MIRTLex, so it comes after the Init calls.
    const std::vector<Kb> kinds = Kinds(ctx);
    PilWriter all(ctx);
    // The extra place is for the nil entry that closes the array: ten kinds give 11 here, and a
    // file with a single kind gives 2 below. A kind added to Kinds is counted by itself, but the
    // entries written must go on matching this number.
    all.KbArray(static_cast<int32_t>(kinds.size()) + 1);
    for (const Kb& kb : kinds) {
        PilWriter w(ctx);
        w.KbArray(2);
        w.Entry(0, kb.type);
        kb.write(w);
        w.NilEntry();
        seeds.Add(kb.name, w.Bytes());
        all.Entry(0, kb.type);
        // The same body goes into the joint file, right behind its own Entry, as in the single
        // file.
        kb.write(all);
    }
    // Closes the joint array after the loop, filling the last of the places announced to KbArray;
    // Bytes is taken only after that.
    all.NilEntry();
    seeds.Add("all", all.Bytes());
}
