/*
 * Builds lists of knowledge-base nodes in memory, links them into package descriptors and checks
 * what arrives in the voices and type areas. A test fills the builder, Link or LinkDep takes the
 * list from it, and the test then reads descr, dep or the error message of the instance. Parts
 * that a voice merely refers to are linked as a package of their own into dep and then joined to a
 * voice of descr by its index. Tests that loop over cases either dispose the package or replace
 * the whole instance between two cases. The last tests compare the dynamic memory in use with a
 * baseline and count calls of a dispose hook to check ownership.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTLex.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "tests/support/ErrorText.h"
#include "tools/lingwrite/KbListBuilder.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
namespace KL = MIRTKnowlLink;
using lingwrite::KbListBuilder;
using lingwrite::VoiceListSpec;
using KD::KBType;
using KD::KBUse;
using KD::LwType;

// Two descriptors are kept: descr receives the package under test, dep a part to be joined to it.
// Both live as long as the fixture, so they have to be disposed before they are linked again.
class PackageLinking : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    void TearDown() override { Close(); }

    void Fresh() {
        ctx = m2_defs::NewInstance();
        KL::Init(ctx);
        builder = std::make_unique<KbListBuilder>(ctx);
        // Allocates and frees one record before the baseline is read, so whatever a first
        // allocation leaves in use is already counted and does not look like a leak later.
        auto* probe = MIRTMem::NewRecord<KD::KbListNode>(ctx, MIRTMem::MemKind::dynamic);
        MIRTMem::FreeRecord(ctx, MIRTMem::MemKind::dynamic, probe);
        baseline = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
    }
    // The order matters: packages are disposed while the instance still exists, then the builder
    // that was made with it, and the instance last. Clearing both descriptors lets Fresh follow at
    // once, and TearDown can run Close on packages that a test has already disposed.
    void Close() {
        for (KD::LwPackageDescr* d : {&descr, &dep}) {
            // A descriptor that was never linked, or is already disposed, has no list and the kind
            // LwUnknown, and is skipped. A link that failed half-way can leave either one set and
            // still has to be released.
            if (d->kbList != nullptr || d->lwType != LwType::LwUnknown) KL::DisposeLwPackage(ctx, *d);
        }
        descr = {};
        dep = {};
        builder.reset();
        m2_defs::DisposeInstance(ctx);
    }

    // Links what the builder holds into descr; the status.
    int32_t Link(bool owns = false) { return KL::LinkLingwarePackage(ctx, builder->Take(), owns, descr); }
    // Links into dep without passing ownership of the knowledge; disposing dep is left to the test
    // or to Close.
    int32_t LinkDep() { return KL::LinkLingwarePackage(ctx, builder->Take(), false, dep); }

    std::string Message() { return testsupport::ErrorMessage(ctx); }
    // Follows next i times from the first voice. Precondition: descr holds a linked voice package
    // with more than i voices, since the result is a reference.
    KD::VoiceKnowledge& Voice(int32_t i = 0) {
        KD::VoiceKnowledge* v = KL::FirstVoice(descr);
        for (; i > 0 && v != nullptr; --i) v = v->next;
        EXPECT_NE(v, nullptr);
        return *v;
    }
    static std::string Text(const char* s, int32_t cap) { return std::string(View(s, cap)); }

    InstanceContext* ctx = nullptr;
    std::unique_ptr<KbListBuilder> builder;
    KD::LwPackageDescr descr{};
    KD::LwPackageDescr dep{};
    int64_t baseline = 0;
};

TEST_F(PackageLinking, MinimalVoiceLinksEveryField) {
    VoiceListSpec spec;
    builder->VoicePackage(spec);
    // Pins the length of the list for a default spec, so a change in the builder's layout shows up
    // here before the linker is blamed.
    EXPECT_EQ(builder->Count(), 94);
    ASSERT_EQ(Link(), 0) << Message();
    EXPECT_EQ(descr.lwType, LwType::LwVoice);
    EXPECT_EQ(Text(descr.attribName1, 20), "mainpkg");
    const KD::VoiceKnowledge& v = Voice();
    EXPECT_EQ(v.next, nullptr);
    EXPECT_EQ(Text(v.pkgName, 20), "mainvoice");
    EXPECT_EQ(Text(v.voiceName, 20), "Anna");
    EXPECT_EQ(Text(v.voiceCode, 2), "f1");
    EXPECT_EQ(Text(v.language, 10), "en-US");
    EXPECT_EQ(Text(v.gender, 20), "female");
    EXPECT_EQ(Text(v.age, 20), "adult");
    EXPECT_EQ(Text(v.textAnaName, 20), "textanapart");
    EXPECT_EQ(Text(v.sigGenName, 20), "siggenpart");
    EXPECT_EQ(v.sampleRates[0], 22050);
    EXPECT_EQ(v.sampleRates[1], 16000);
    // The default spec contains none of the optional runs, so their counts must be 0 while the
    // mandatory tables further down are present.
    for (int32_t count : {v.fullformLexCount, v.morphemeLexCount, v.graphemicFstCount, v.phonemicFstCount,
                          v.sentPhonoFstCount, v.g2pFstCount, v.phoToPhoFstCount, v.prosoTmplCount}) {
        EXPECT_EQ(count, 0);
    }
    EXPECT_NE(v.tables, nullptr);
    EXPECT_NE(v.graphProp, nullptr);
    EXPECT_NE(v.consProp, nullptr);
    EXPECT_NE(v.phonProp, nullptr);
    EXPECT_NE(v.nfa, nullptr);
    EXPECT_NE(v.wordGrammar, nullptr);
    EXPECT_EQ(v.parseEdgeLimit, -1);
    EXPECT_EQ(v.numParam19, 2);
    EXPECT_EQ(v.phrParam, 3);
    EXPECT_EQ(v.accPhrDefDomain, 4);
    EXPECT_EQ(v.transcrLevel.level, 5);
    EXPECT_EQ(v.phonLevel.level, 7);
    EXPECT_EQ(v.phonLevel.index, 2);
    EXPECT_FLOAT_EQ(v.durFact, 1.25f);
    EXPECT_FLOAT_EQ(v.f0Fact[1], 10.0f);
    EXPECT_EQ(v.baseF0, 180);
    EXPECT_EQ(v.tmplParams[1], 40);
    EXPECT_EQ(Text(v.tmplString, KD::kTmplStringLen), "signature");
    EXPECT_EQ(v.submorphLex, nullptr);
    EXPECT_NE(v.paInpMaps, nullptr);
    // The table record itself exists even without a map in it; an empty first slot marks the end,
    // so code walking the maps needs no null check on the table here.
    EXPECT_EQ(v.paInpMaps->maps[0], nullptr);
    EXPECT_EQ(v.ipaProp, nullptr);
    for (int32_t k = 0; k < KD::kVoiceCorpora; ++k) EXPECT_EQ(v.corpora[k], nullptr);
}

// The per-corpus tables are read as four runs of ten, one kind after the other.
TEST_F(PackageLinking, CorpusTablesComeKindByKind) {
    builder->VoicePackage({});
    ASSERT_EQ(Link(), 0) << Message();
    // The index k doubles as the stored value, so two corpora exchanged or a run shifted by one
    // place would show at the first wrong index.
    for (int32_t k = 0; k < KD::kVoiceCorpora; ++k) {
        EXPECT_EQ(Voice().corpDecompr[k].enhancement, k);
        EXPECT_EQ(Voice().corpFlags[k], k);  // low byte of 0x100 + k
    }
}

TEST_F(PackageLinking, LinkingErrorsHaveTheirTexts) {
    struct Case {
        const char* name;
        std::function<void(KbListBuilder&)> build;
        int32_t status;
        const char* message;
    };
    // An unknown package code gives -303, and a list whose nodes do not fit the expected sequence
    // gives -302. The text names what was found and, where something definite was due, what was
    // expected.
    const Case cases[] = {
        {"package type 8",
         [](KbListBuilder& b) {
             b.PkgStart(8);
             b.Names("a", "b");
         },
         -303, "illegal lingware package type (8)"},
        {"eleven graphemic transducers",
         [](KbListBuilder& b) {
             // Ten transducers fit. The eleventh is then met where the next mandatory node, the
             // numeric parameters, is due, because the runs in between are empty in this spec.
             VoiceListSpec s;
             s.graphemicFsts = 11;
             b.VoicePackage(s);
         },
         -302, "corrupted lingware file (found type KBTypeFST, expected type KBTypeNumParams)"},
        {"nine corpora",
         [](KbListBuilder& b) {
             // The corpus run has a fixed length of ten, so with nine nodes the reader finds the
             // first decompression table in the place of the tenth corpus.
             VoiceListSpec s;
             s.corpusKbs = 9;
             b.VoicePackage(s);
         },
         -302, "corrupted lingware file (found type KBTypeCorpDecompr, expected type KBTypeCorpus)"},
        {"wrong use",
         [](KbListBuilder& b) {
             // The node type matches, a lexicon, so the check gets as far as the use: a type 6
             // package wants the full-form lexicon first.
             b.PkgStart(6);
             b.Names("a", "b");
             b.Lex(KBUse::KBUseMorphemeLex);
         },
         -302, "corrupted lingware file (found use KBUseMorphemeLex, expected use KBUseFullformLex)"},
        {"list ends early",
         [](KbListBuilder& b) {
             b.PkgStart(7);
             b.Names("a", "b");
         },
         -302, "corrupted lingware file (missing knowledge base)"},
        {"knowledge base left over",
         [](KbListBuilder& b) {
             // The one lexicon of a type 7 package is linked, and the node that remains after it
             // makes the whole link fail rather than being ignored.
             b.PkgStart(7);
             b.Names("a", "b");
             b.Lex(KBUse::KBUseImpl);
             b.Node(KBType::KBTypeTables, KBUse::KBUseImpl);
         },
         -302, "corrupted lingware file (unexpected knowledge base of type KBTypeTables)"},
        {"voice attributes without record",
         [](KbListBuilder& b) {
             // The node is added without a record argument, unlike the Dummy records used
             // elsewhere, so its type is right but there is nothing to read.
             b.PkgStart(4);
             b.Names("a", "b");
             b.Node(KBType::KBTypeVoiceAttrib, KBUse::KBUseImpl);
         },
         -302, "corrupted lingware file (no record in knowledge base of type KBTypeVoiceAttrib)"},
        {"package start without record",
         [](KbListBuilder& b) { b.Node(KBType::KBTypePkgStart, KBUse::KBUseImpl); },
         -302, "corrupted lingware file (no record in knowledge base of type KBTypePkgStart)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message is read before Close, because it is held by the instance that Close
        // disposes.
        c.build(*builder);
        EXPECT_EQ(Link(), c.status);
        EXPECT_EQ(Message(), c.message);
        Close();
        // A new instance for the next case keeps a half-linked package and an old message from
        // reaching it.
        Fresh();
    }
}

// A failed link keeps what was stored up to the error: the ten transducers that fit stay counted,
// and the kinds that come later in the list are still at 0.
TEST_F(PackageLinking, ElevenGraphemicTransducersLinkTen) {
    VoiceListSpec s;
    s.graphemicFsts = 11;
    builder->VoicePackage(s);
    EXPECT_EQ(Link(), -302);
    EXPECT_EQ(Voice().graphemicFstCount, 10);
    EXPECT_EQ(Voice().phonemicFstCount, 0);
    EXPECT_EQ(Voice().sentPhonoFstCount, 0);
}

// Lists that do not begin with a package start are no error: status 0 and kind LwUnknown. Names in
// such a list are not taken over either, so the attribute keeps its initial "UNDEF".
TEST_F(PackageLinking, ListsWithoutPackageStartStayUnknown) {
    EXPECT_EQ(Link(), 0);
    EXPECT_EQ(descr.lwType, LwType::LwUnknown);
    builder->Names("a", "b");
    EXPECT_EQ(Link(), 0);
    EXPECT_EQ(descr.lwType, LwType::LwUnknown);
    EXPECT_EQ(Text(descr.attribName1, 20), "UNDEF");
}

TEST_F(PackageLinking, TransducerLexiconAndTemplateRunsFillTheirSlots) {
    VoiceListSpec s;
    s.graphemicFsts = 2;
    s.phonemicFsts = 10;
    s.sentPhonoFsts = 1;
    s.g2pFsts = 3;
    s.phoToPhoFsts = 4;
    s.fullformLexica = 2;
    s.morphemeLexica = 1;
    // 55 templates are offered and 49 are stored, in slots 0 to 48; the other six are dropped
    // without an error. Slot 49 stays free.
    s.prosoTmpls = 55;
    builder->VoicePackage(s);
    ASSERT_EQ(Link(), 0) << Message();
    const KD::VoiceKnowledge& v = Voice();
    EXPECT_EQ(v.graphemicFstCount, 2);
    EXPECT_EQ(v.phonemicFstCount, 10);
    EXPECT_EQ(v.sentPhonoFstCount, 1);
    EXPECT_EQ(v.g2pFstCount, 3);
    EXPECT_EQ(v.phoToPhoFstCount, 4);
    EXPECT_EQ(v.fullformLexCount, 2);
    EXPECT_EQ(v.morphemeLexCount, 1);
    EXPECT_NE(v.fullformLex[1], nullptr);
    EXPECT_EQ(v.prosoTmplCount, 49);
    EXPECT_NE(v.prosoTmpls[48], nullptr);
    EXPECT_EQ(v.prosoTmpls[49], nullptr);
}

TEST_F(PackageLinking, BaseF0ComesFromCorpusParametersWhenNegative) {
    struct Case {
        int32_t baseF0;
        int32_t f0;
        int32_t weight;
        int32_t expected;
    };
    // A base value that is not negative wins, as 150 does. With -1 the corpus value 120 is taken
    // if its weight is above 0; with weight 0 the -1 stays. In the last case value times weight is
    // 4e18, which needs 64 bits, and the result must still be 2000000000.
    for (const Case& c : {Case{-1, 120, 3, 120}, Case{-1, 120, 0, -1}, Case{150, 120, 3, 150},
                          Case{-1, 2000000000, 2000000000, 2000000000}}) {
        VoiceListSpec s;
        s.baseF0 = c.baseF0;
        s.corpora = 2;
        s.corpus0Params = {c.f0, c.weight};
        builder->VoicePackage(s);
        ASSERT_EQ(Link(), 0) << Message();
        EXPECT_EQ(Voice().baseF0, c.expected) << c.f0 << " " << c.weight;
        EXPECT_NE(Voice().corpora[1], nullptr);
        EXPECT_EQ(Voice().corpora[2], nullptr);
        Close();
        Fresh();
    }
}

TEST_F(PackageLinking, TwoVoicesAreChainedWithTheirOwnTables) {
    VoiceListSpec first;
    first.alphabetBlock = true;
    VoiceListSpec second;
    second.voiceName = "Bert";
    second.pkgName2 = "second";
    // The second voice only refers to its signal-generation part, which is why its sample rate is
    // 0 until that part is joined below.
    second.refSigGen = true;
    builder->VoicePackage(first);
    builder->NextVoice(second);
    ASSERT_EQ(Link(), 0) << Message();
    KD::VoiceKnowledge& v0 = Voice(0);
    KD::VoiceKnowledge& v1 = Voice(1);
    EXPECT_EQ(v0.next, &v1);
    EXPECT_EQ(Text(v1.voiceName, 20), "Bert");
    EXPECT_EQ(Text(v1.pkgName, 20), "second");
    // The voices must not share one map table: the first has two input maps, while the second must
    // still find its own table empty.
    EXPECT_NE(v0.paInpMaps, v1.paInpMaps);
    EXPECT_NE(v0.paInpMaps->maps[1], nullptr);
    EXPECT_EQ(v0.paInpMaps->maps[2], nullptr);
    EXPECT_NE(v0.paOutMaps->maps[0], nullptr);
    EXPECT_NE(v0.ipaProp, nullptr);
    EXPECT_EQ(Text(v0.paName, 20), "x-MIRT-mirtpa_en-US");
    EXPECT_EQ(v1.paInpMaps->maps[0], nullptr);
    EXPECT_EQ(v1.sampleRates[0], 0);  // the signal-generation part lives in another file

    VoiceListSpec part;
    part.sampleRates = {44100, 44100};
    part.corpora = 1;
    builder->SigGenPackage(part);
    ASSERT_EQ(LinkDep(), 0);
    EXPECT_EQ(dep.lwType, LwType::LwSigGen);
    // The index 1 selects the second voice. Its rate becomes 44100 while the first voice keeps
    // 22050, and the reference v1 stays valid because the part is filled into the existing voice.
    ASSERT_EQ(KL::LinkDependentPackage(ctx, dep, descr, 1, "siggen.pil"), 0) << Message();
    EXPECT_EQ(v1.sampleRates[0], 44100);
    EXPECT_NE(v1.corpora[0], nullptr);
    EXPECT_EQ(v0.sampleRates[0], 22050);
    // A voice beyond the package links nothing.
    EXPECT_EQ(KL::LinkDependentPackage(ctx, dep, descr, 2, "siggen.pil"), 0);
}

TEST_F(PackageLinking, ReferencedPartsLinkFromTheirPackages) {
    VoiceListSpec s;
    s.refTextAna = true;
    s.refInvar = true;
    s.corpora = 1;
    s.baseF0 = -5;
    s.corpus0Params = {100, 2};
    builder->VoicePackage(s);
    ASSERT_EQ(Link(), 0) << Message();
    KD::VoiceKnowledge& v = Voice();
    EXPECT_EQ(v.graphProp, nullptr);
    EXPECT_EQ(v.baseF0, -5);  // corpus parameters come with the invariant part

    VoiceListSpec lex;
    lex.fullformLexica = 3;
    builder->TextAnaPackage(lex);
    ASSERT_EQ(LinkDep(), 0);
    ASSERT_EQ(KL::LinkDependentPackage(ctx, dep, descr, 0, "textana.pil"), 0) << Message();
    EXPECT_NE(v.graphProp, nullptr);
    EXPECT_EQ(v.fullformLexCount, 3);
    // dep has to be emptied here, since the next LinkDep writes a new package into the same
    // descriptor.
    KL::DisposeLwPackage(ctx, dep);

    s.morphemeLexica = 2;
    // Reuses s, so the invariant part carries the corpus parameters {100, 2}. They turn the
    // negative -5 into 100, which shows that the base value is worked out again when this part is
    // joined.
    builder->InvarPackage(s);
    ASSERT_EQ(LinkDep(), 0);
    EXPECT_EQ(dep.lwType, LwType::LwInvar);
    ASSERT_EQ(KL::LinkDependentPackage(ctx, dep, descr, 0, "invar.pil"), 0) << Message();
    EXPECT_EQ(v.morphemeLexCount, 2);
    EXPECT_EQ(v.baseF0, 100);
}

TEST_F(PackageLinking, OnlyPartsOfAVoiceLinkIntoIt) {
    builder->VoicePackage({});
    ASSERT_EQ(Link(), 0);
    // The user lexicon package is valid by itself and links with status 0. Only joining it to a
    // voice fails, and the message contains the file name handed to that call.
    builder->PkgStart(6);
    builder->Names("user", "lex");
    builder->Lex(KBUse::KBUseFullformLex);
    builder->Lex(KBUse::KBUseMorphemeLex);
    ASSERT_EQ(LinkDep(), 0);
    EXPECT_EQ(KL::LinkDependentPackage(ctx, dep, descr, 0, "user.pil"), -9999);
    EXPECT_EQ(Message(), "unexpected lingware data in lingware file 'user.pil'");
}

TEST_F(PackageLinking, ExtensionAndUserPackagesFillTheTypeArea) {
    struct Case {
        int32_t pkgType;
        LwType lwType;
        std::function<void(KbListBuilder&)> body;
        int32_t filledWords;
    };
    const Case cases[] = {
        {2, LwType::LwPhonMapExt,
         [](KbListBuilder& b) {
             b.Node(KBType::KBTypeTables, KBUse::KBUseImpl, b.Dummy());
             b.Node(KBType::KBTypePAInpMaps, KBUse::KBUseImpl, b.Dummy());
         },
         1},
        {3, LwType::LwProsoTmplExt,
         [](KbListBuilder& b) {
             b.Node(KBType::KBTypeTables, KBUse::KBUseImpl, b.Dummy());
             // Five templates more than the 50 words checked for this case; the surplus must not
             // make the link fail.
             for (int32_t i = 0; i < 55; ++i) b.Node(KBType::KBTypeProsoTmpl, KBUse::KBUseImpl, b.Dummy());
         },
         50},
        {5, LwType::LwUserPreproc,
         [](KbListBuilder& b) { b.Node(KBType::KBTypePreprocNet, KBUse::KBUseImpl, b.Dummy()); }, 1},
        {6, LwType::LwUserLex,
         [](KbListBuilder& b) {
             b.Lex(KBUse::KBUseFullformLex);
             b.Lex(KBUse::KBUseMorphemeLex);
         },
         2},
        {7, LwType::LwUserPhonLex, [](KbListBuilder& b) { b.Lex(KBUse::KBUseImpl); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pkgType);
        builder->PkgStart(c.pkgType);
        builder->Names("ext", "part");
        c.body(*builder);
        for (void*& w : descr.typeArea) w = reinterpret_cast<void*>(1);
        ASSERT_EQ(Link(), 0) << Message();
        EXPECT_EQ(descr.lwType, c.lwType);
        EXPECT_EQ(Text(descr.attribName2, 20), "part");
        for (int32_t i = 0; i < c.filledWords; ++i) EXPECT_NE(descr.typeArea[i], nullptr) << i;
        // Disposing resets the kind and the list, which lets the next case link into the same
        // descriptor.
        KL::DisposeLwPackage(ctx, descr);
        EXPECT_EQ(descr.lwType, LwType::LwUnknown);
        EXPECT_EQ(descr.kbList, nullptr);
    }
}

TEST_F(PackageLinking, DisposingFreesVoicesAndOwnedKnowledge) {
    VoiceListSpec s;
    s.corpora = 3;
    s.alphabetBlock = true;
    builder->VoicePackage(s);
    builder->NextVoice(s);
    // Linked without ownership, so the memory that must be back at the baseline after disposal is
    // what the linker allocated itself, such as the two voices and their map tables.
    ASSERT_EQ(Link(), 0) << Message();
    KL::DisposeLwPackage(ctx, descr);
    EXPECT_EQ(descr.lwType, LwType::LwUnknown);
    EXPECT_EQ(descr.typeArea[0], nullptr);
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), baseline);

    // A user lexicon built at run time belongs to the package.
    MIRTLex::Lexicon* lexicon = nullptr;
    MIRTLex::NewLexicon(ctx, MIRTMem::MemKind::dynamic, lexicon);
    MIRTLex::InsertEntry(ctx, lexicon, 1, 1, "word", "w3rd");
    builder->PkgStart(7);
    builder->Names("user", "phon");
    // The second word of the node carries the lexicon pointer as an integer. After Link(true) the
    // package owns the lexicon, so the test must not free it: DisposeLwPackage does, and the bytes
    // in use return to the baseline.
    builder->NodeWords(KBType::KBTypeLex, KBUse::KBUseImpl, {0, reinterpret_cast<KD::KbWord>(lexicon)});
    ASSERT_EQ(Link(true), 0) << Message();
    EXPECT_EQ(descr.typeArea[0], lexicon);
    KL::DisposeLwPackage(ctx, descr);
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), baseline);
}

// At namespace scope because the hook is a plain function pointer and cannot capture a counter;
// the test sets it to 0 before use.
int32_t disposedNets = 0;
// Sets the pointer to null through the reference, so the caller sees the knowledge as gone. It
// frees nothing, because the test passes a dummy record.
void CountDisposal(InstanceContext*, KD::PreprocKnowledge*& knowledge) {
    ++disposedNets;
    knowledge = nullptr;
}

TEST_F(PackageLinking, OwnedPreprocessingNetworkGoesThroughTheHook) {
    KL::SetDisposeHooks(ctx, KL::DisposeHooks{&CountDisposal, nullptr, nullptr});
    disposedNets = 0;
    for (bool owns : {false, true}) {
        builder->PkgStart(5);
        builder->Names("user", "rules");
        builder->Node(KBType::KBTypePreprocNet, KBUse::KBUseImpl, builder->Dummy());
        ASSERT_EQ(Link(owns), 0) << Message();
        KL::DisposeLwPackage(ctx, descr);
    }
    // One call from two rounds: the package linked without ownership must not reach the hook, the
    // owning one must reach it once.
    EXPECT_EQ(disposedNets, 1);
}

}  // namespace
}  // namespace mirt
