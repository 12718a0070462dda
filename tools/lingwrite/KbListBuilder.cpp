/*
 * Appends typed nodes to a linked KB list in the fixed order of a voice package. The part methods
 * all come down to NodeWords, which links at the tail, so the order of calls is the order of the
 * list. Two kinds of memory meet here: nodes and their Lexicon, SymUnits and AcUnits records come
 * from the instance's dynamic memory, while records from Make and Dummy stay with the builder.
 * VoiceHead embeds each part of a voice or writes a reference to it. Take hands the list over and
 * readies the builder for another.
 */
#include "tools/lingwrite/KbListBuilder.h"

#include <algorithm>
#include <cstring>

#include "lingware/MIRTKnowlDefCorpus.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTPIL.h"
#include "runtime/MIRTMem.h"

namespace mirt::lingwrite {
namespace {

namespace KD = MIRTKnowlDef;
using KBType = KD::KBType;
using KBUse = KD::KBUse;

// For the uses that are written here by number.
constexpr KBUse Use(int32_t n) { return static_cast<KBUse>(n); }

// Text shorter than N ends in zeros. Text of N bytes or more is cut and leaves no terminator, so
// readers have to bound the field by its width.
template <std::size_t N>
void Put(char (&dst)[N], const std::string& text) {
    std::memset(dst, 0, N);
    std::memcpy(dst, text.data(), std::min(N, text.size()));
}

// A copy in dynamic memory that the list owns (freed with it).
template <class T>
KD::KbWord ListOwned(InstanceContext* ctx) {
    // Must not come from Make: the list frees this record, and the builder would then free it a
    // second time.
    return reinterpret_cast<KD::KbWord>(MIRTMem::NewRecord<T>(ctx, MIRTMem::MemKind::dynamic));
}

}  // namespace

// After Take head_ is null, so a list that was handed over is not freed here. The body runs before
// records_ is destroyed, so the records still exist while the nodes go.
KbListBuilder::~KbListBuilder() { MIRTPIL::DisposeKbList(ctx_, head_); }

// tail_ holds the address of the pointer that ends the list: head_ itself while the list is empty,
// then the last node's next. The same store therefore serves the first node and later ones.
KD::KbListNode* KbListBuilder::NodeWords(KBType type, KBUse use, std::initializer_list<KD::KbWord> words) {
    auto* n = MIRTMem::NewRecord<KD::KbListNode>(ctx_, MIRTMem::MemKind::dynamic);
    n->type = type;
    n->use = use;
    // Words beyond kKbWords are dropped so that the copy stays inside the node.
    std::copy_n(words.begin(), std::min<std::size_t>(words.size(), KD::kKbWords), n->words);
    *tail_ = n;
    tail_ = &n->next;
    ++count_;
    return n;
}

// Only the address is stored, so the node does not keep the record alive. A null record still
// makes a node, which holds its place in a run.
KD::KbListNode* KbListBuilder::Node(KBType type, KBUse use, const void* record) {
    return NodeWords(type, use, {reinterpret_cast<KD::KbWord>(record)});
}

KD::KbListNode* KbListBuilder::NumParams(KBUse use, int32_t i0, int32_t i1, float r0, float r1) {
    // Words 0 and 1 hold the integers and words 2 and 3 the reals; WriteDefault in KbListPil.cpp
    // reads them back in this order.
    return NodeWords(KBType::KBTypeNumParams, use, {KD::IntWord(i0), KD::IntWord(i1), KD::RealWord(r0), KD::RealWord(r1)});
}

KD::KbListNode* KbListBuilder::Lex(KBUse use) {
    KD::KbListNode* n = NodeWords(KBType::KBTypeLex, use, {});
    // Set after the append because the lexicon belongs in word 1, not in word 0 where Node would
    // put it.
    n->words[1] = ListOwned<MIRTLex::Lexicon>(ctx_);
    return n;
}

void KbListBuilder::PkgStart(int32_t pkgType) {
    auto* rec = Make<KD::PkgRefRecord>();
    rec->pkgType = pkgType;
    Node(KBType::KBTypePkgStart, KBUse::KBUseImpl, rec);
}

// Both nodes have the same type and use, so only their order tells name1 from name2.
void KbListBuilder::Names(const std::string& name1, const std::string& name2) {
    for (const std::string* name : {&name1, &name2}) {
        auto* rec = Make<KD::PkgAttribRecord>();
        Put(rec->name, *name);
        Node(KBType::KBTypePkgAttrib, KBUse::KBUseImpl, rec);
    }
}

// Adds three nodes: the reference and the two names of the part it refers to.
void KbListBuilder::PkgRef(int32_t pkgType, const std::string& file, const std::string& name1,
                           const std::string& name2) {
    auto* rec = Make<KD::PkgRefRecord>();
    rec->pkgType = pkgType;
    Put(rec->refName, file);
    Node(KBType::KBTypePkgRef, KBUse::KBUseImpl, rec);
    Names(name1, name2);
}

// Five fixed nodes come first, then the parts in the order invar, text analysis, signal generation
// and alphabet. Each flag of the spec changes one part without moving the others.
void KbListBuilder::VoiceHead(const VoiceListSpec& spec) {
    auto* attrib = Make<KD::VoiceAttribRecord>();
    Put(attrib->voiceName, spec.voiceName);
    Put(attrib->voiceCode, spec.voiceCode);
    Put(attrib->language, spec.language);
    Node(KBType::KBTypeVoiceAttrib, KBUse::KBUseImpl, attrib);
    NumParams(KBUse::KBUseSampleRates, spec.sampleRates[0], spec.sampleRates[1]);
    Node(KBType::KBTypeGenderAge, KBUse::KBUseImpl, Make<KD::GenderAgeRecord>());
    Node(KBType::KBTypeTables, KBUse::KBUseImpl, Dummy());
    Node(KBType::KBTypePathList, KBUse::KBUseImpl, Make<KD::PathListRecord>());
    if (spec.refInvar) PkgRef(14, "invar.pil", "invar", "invarpart");
    if (spec.refTextAna) {
        PkgRef(9, "textana.pil", "textana", "textanapart");
    } else {
        // With an invar reference the embedded parts leave out their lexica and corpus parameters,
        // because InvarPackage writes those. Without one they have to carry them.
        TextAna(spec, !spec.refInvar);
    }
    if (spec.refSigGen) {
        PkgRef(10, "siggen.pil", "siggen", "siggenpart");
    } else {
        SigGen(spec, !spec.refInvar);
    }
    if (spec.alphabetBlock) AlphabetBlock();
}

void KbListBuilder::AlphabetBlock() {
    auto* name = Make<KD::PkgAttribRecord>();
    Put(name->name, "x-MIRT-mirtpa_en-US");
    Node(KBType::KBTypePkgAttrib, KBUse::KBUseImpl, name);
    auto* inp = Make<KD::PAInpMapTable>();
    // Two input maps and, below, one output map are set; further slots stay zero from Make. Each
    // Dummy call gives a new address, so the slots can be told apart after linking.
    inp->maps[0] = static_cast<KD::PAInpMap*>(Dummy());
    inp->maps[1] = static_cast<KD::PAInpMap*>(Dummy());
    Node(KBType::KBTypePAInpMaps, KBUse::KBUseImpl, inp);
    Node(KBType::KBTypeProp, KBUse::KBUseIPAProp, Dummy());
    Node(KBType::KBTypePhonSimFunc, KBUse::KBUseImpl, Dummy());
    auto* out = Make<KD::PAOutMapTable>();
    out->maps[0] = static_cast<KD::PAOutMap*>(Dummy());
    Node(KBType::KBTypePAOuteMaps, KBUse::KBUseImpl, out);
    Node(KBType::KBTypeUserDataName, KBUse::KBUsePhonLexName, Make<KD::UserDataNameRecord>());
}

void KbListBuilder::VoicePackage(const VoiceListSpec& spec) {
    PkgStart(4);
    Names(spec.pkgName1, spec.pkgName2);
    VoiceHead(spec);
}

// Repeats the whole sequence, package start and names included, behind the nodes already in the
// list.
void KbListBuilder::NextVoice(const VoiceListSpec& spec) { VoicePackage(spec); }

void KbListBuilder::Lexica(const VoiceListSpec& spec) {
    for (int32_t i = 0; i < spec.fullformLexica; ++i) Lex(KBUse::KBUseFullformLex);
    for (int32_t i = 0; i < spec.morphemeLexica; ++i) Lex(KBUse::KBUseMorphemeLex);
}

// The runs of transducers have no count node: a run is as long as its spec field says, and 0
// leaves no trace of it. ownData decides only whether the lexica are written, at their place
// before the ExternPhonStr node.
void KbListBuilder::TextAna(const VoiceListSpec& spec, bool ownData) {
    Names("textana", "textanapart");
    Node(KBType::KBTypeTables, KBUse::KBUseImpl, Dummy());
    Node(KBType::KBTypeProp, KBUse::KBUsePhonProp, Dummy());
    Node(KBType::KBTypeProp, KBUse::KBUseGraphProp, Dummy());
    Node(KBType::KBTypeProp, KBUse::KBUseConsProp, Dummy());
    Node(KBType::KBTypeUserLexCons, KBUse::KBUseImpl, Make<KD::UserLexConsRecord>());
    Node(KBType::KBTypePreprocNet, KBUse::KBUseImpl, Dummy());
    Node(KBType::KBTypeUserDataName, KBUse::KBUseUserPreprocName, Make<KD::UserDataNameRecord>());
    if (ownData) Lexica(spec);
    Node(KBType::KBTypeExternPhonStr, KBUse::KBUseImpl, Make<KD::ExternPhonStrRecord>());
    Node(KBType::KBTypeUserDataName, KBUse::KBUseUserLexName, Make<KD::UserDataNameRecord>());
    Node(KBType::KBTypeGram, KBUse::KBUseImpl, Dummy());
    NumParams(Use(18), -1);
    Node(KBType::KBTypeNFA, KBUse::KBUseImpl, Dummy());
    NumParams(Use(19), 2);
    for (int32_t i = 0; i < spec.graphemicFsts; ++i) Node(KBType::KBTypeFST, KBUse::KBUseGraphemicFST, Dummy());
    for (int32_t i = 0; i < spec.phonemicFsts; ++i) Node(KBType::KBTypeFST, KBUse::KBUsePhonemicFST, Dummy());
    for (int32_t i = 0; i < spec.sentPhonoFsts; ++i) Node(KBType::KBTypeFST, KBUse::KBUseSentPhonoFST, Dummy());
    NumParams(KBUse::KBUsePhrParam, 3);
    Node(KBType::KBTypeAccPhr, KBUse::KBUseImpl, Dummy());
    NumParams(KBUse::KBUseAccPhrDefDomain, 4);
    NodeWords(KBType::KBTypeTTSLevel, KBUse::KBUseImpl, {KD::IntWord(5), KD::IntWord(1)});
    for (int32_t i = 0; i < spec.g2pFsts; ++i) Node(KBType::KBTypeFST, KBUse::KBUseG2PFST, Dummy());
    NodeWords(KBType::KBTypeTTSLevel, KBUse::KBUseImpl, {KD::IntWord(7), KD::IntWord(2)});
}

// Writes three nodes per corpus: SymUnits, parameters, AcUnits. With corpora = 2 that makes six
// nodes, and only the first parameter node takes its values from the spec.
void KbListBuilder::CorpusParams(const VoiceListSpec& spec) {
    for (int32_t k = 0; k < spec.corpora; ++k) {
        NodeWords(KBType::KBTypeSymUnits, KBUse::KBUseImpl, {ListOwned<KD::SymUnits>(ctx_)});
        if (k == 0) {
            NumParams(KBUse::KBUseImpl, spec.corpus0Params[0], spec.corpus0Params[1]);
        } else {
            NumParams(KBUse::KBUseImpl, 0, 0);
        }
        NodeWords(KBType::KBTypeAcUnits, KBUse::KBUseImpl, {ListOwned<KD::AcUnits>(ctx_)});
    }
}

// ownData decides only whether CorpusParams is written, between the corpus nodes and the
// decompression nodes.
void KbListBuilder::SigGen(const VoiceListSpec& spec, bool ownData) {
    Names("siggen", "siggenpart");
    Node(KBType::KBTypeTables, KBUse::KBUseImpl, Dummy());
    Node(KBType::KBTypeProp, KBUse::KBUsePhonProp, Dummy());
    for (int32_t i = 0; i < spec.phoToPhoFsts; ++i) Node(KBType::KBTypeFST, KBUse::KBUsePhoToPhoFST, Dummy());
    // The two zeros fill the integer words, so that 1.25 lands in word 2, the first real.
    NumParams(KBUse::KBUseDurFact, 0, 0, 1.25f);
    NumParams(KBUse::KBUseF0Fact, 0, 0, 0.5f, 10.0f);
    NumParams(KBUse::KBUseImpl, spec.baseF0);
    Node(KBType::KBTypeProp, KBUse::KBUseAccPhrProp, Dummy());
    Node(KBType::KBTypeProp, KBUse::KBUseUselProp, Dummy());
    Node(KBType::KBTypeUSelParams, KBUse::KBUseUselParams, Dummy());
    Node(KBType::KBTypeUSelParams, KBUse::KBUseAcUselParams, Dummy());
    for (int32_t i = 0; i < spec.prosoTmpls; ++i) Node(KBType::KBTypeProsoTmpl, KBUse::KBUseImpl, Dummy());
    NumParams(Use(25), 30, 40);
    KD::KbListNode* s = NodeWords(KBType::KBTypeStrParams, Use(25), {});
    // The nine characters lie in the content words themselves, not behind a pointer as with most
    // record nodes.
    std::memcpy(s->words, "signature", 9);
    for (int32_t k = 0; k < spec.corpusKbs; ++k) {
        // Slots without a corpus still get a node, so a node's position gives its slot. With
        // corpora = 2 and corpusKbs = 10, nodes 0 and 1 have a record and nodes 2 to 9 a null one.
        Node(KBType::KBTypeCorpus, KBUse::KBUseImpl, k < spec.corpora ? Make<KD::CorpusDescr>() : nullptr);
    }
    if (ownData) CorpusParams(spec);
    for (int32_t k = 0; k < 10; ++k) {
        auto* d = Make<KD::CorpDecompr>();
        d->enhancement = k;
        Node(KBType::KBTypeCorpDecompr, KBUse::KBUseImpl, d);
    }
    // The values run from 256 to 265, which makes each slot's node recognizable.
    for (int32_t k = 0; k < 10; ++k) NumParams(KBUse::KBUseImpl, 0x100 + k);
    for (int32_t k = 0; k < 10; ++k) Node(KBType::KBTypeFST, KBUse::KBUseImpl, nullptr);
    for (int32_t k = 0; k < 10; ++k) Node(KBType::KBTypeLenDecTab, KBUse::KBUseImpl, nullptr);
    Node(KBType::KBTypePostprocParams, KBUse::KBUseImpl, Dummy());
    NumParams(KBUse::KBUseSampleRates, spec.sampleRates[0], spec.sampleRates[1]);
    auto* ga = Make<KD::GenderAgeRecord>();
    Put(ga->gender, spec.gender);
    Put(ga->age, spec.age);
    Node(KBType::KBTypeGenderAge, KBUse::KBUseImpl, ga);
}

void KbListBuilder::TextAnaPackage(const VoiceListSpec& spec) {
    PkgStart(9);
    // A part in a package of its own carries its lexica, whatever refInvar says.
    TextAna(spec, true);
}

void KbListBuilder::SigGenPackage(const VoiceListSpec& spec) {
    PkgStart(10);
    SigGen(spec, true);
}

// Holds just the data that TextAna and SigGen skip when ownData is false.
void KbListBuilder::InvarPackage(const VoiceListSpec& spec) {
    PkgStart(14);
    Names("invar", "invarpart");
    Lexica(spec);
    CorpusParams(spec);
}

KD::KbListNode* KbListBuilder::Take() {
    KD::KbListNode* list = head_;
    head_ = nullptr;
    // Without this the next append would write into the list just handed over. records_ is kept,
    // because the taken nodes still point into it.
    tail_ = &head_;
    count_ = 0;
    return list;
}

}  // namespace mirt::lingwrite
