// Linking the voices of a voice package and the parts linked into a voice:
// text analysis, signal generation and invariant data (lexica and corpus units).
#include <algorithm>
#include <cstring>
#include <limits>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTKnowlLinkSteps.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "lingware/MIRTPIL.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModStrings.h"

namespace mirt::MIRTKnowlLink {
namespace {

namespace KD = MIRTKnowlDef;
using KD::KBType;
using KD::KBUse;
using KD::KbListNode;
using KD::VoiceKnowledge;
using MIRTMem::MemKind;

// Package type numbers as they stand in PkgRefRecord::pkgType. The head of each further voice must
// hold 4; 9, 10 and 14 are what AtRef looks for in references.
constexpr KD::LwPackageType kVoicePkg = 4;
constexpr KD::LwPackageType kTextAnaPkg = 9;
constexpr KD::LwPackageType kSigGenPkg = 10;
constexpr KD::LwPackageType kInvarPkg = 14;

// Takes consecutive nodes of type and use while fewer than cap are taken; count := how many.
template <class T>
void Run(Cursor& c, KBType type, KBUse use, T* (&slots)[KD::kVoiceFsts], int32_t& count, int32_t word = 0) {
    count = 0;
    // Stops at the first node of another type or use, or when the slots are full. Nodes beyond the
    // capacity stay under the cursor, so the next Expect reports them as a mismatch. Slots from
    // count on keep their old content.
    while (count < KD::kVoiceFsts && At(c, type, use)) {
        slots[count++] = Content<T>(c.node, word);
        c.node = c.node->next;
    }
}

void CopyPathNames(InstanceContext* ctx, const KbListNode* n, char (&names)[KD::kUserDataNames][KD::kUserDataNameLen]) {
    const auto* rec = Content<const KD::UserDataNameRecord>(n);
    for (int32_t i = 0; i < KD::kUserDataNames; ++i) {
        // Without a record every name becomes the empty text, so no entry is left with its
        // previous content.
        CopyText(ctx, rec != nullptr ? rec->names[i] : nullptr, KD::kUserDataNameLen, names[i], KD::kUserDataNameLen);
    }
}

void CopyUserLexCats(VoiceKnowledge& v, const KbListNode* n) {
    const auto* rec = Content<const KD::UserLexConsRecord>(n);
    if (rec == nullptr) return;
    // The count comes from the file and sizes every copy below, so it is limited to the room in
    // the voice: -5 becomes 0 and copies nothing, and a count above kUserLexCats copies
    // kUserLexCats entries.
    const int16_t count = std::clamp<int16_t>(rec->catCount, 0, KD::kUserLexCats);
    v.userLexCatCount = count;
    const auto cats = static_cast<std::size_t>(count);
    std::memcpy(v.userLexCatName, rec->names, cats * KD::kUserLexCatLen);
    std::memcpy(v.userLexCatValue, rec->values, cats * sizeof(int16_t));
    // Flags take one byte per category, so the count itself is the length.
    std::memcpy(v.userLexCatFlag, rec->flags, cats);
    std::memcpy(v.userLexCatText1, rec->texts[0], cats * KD::kUserLexCatLen);
    std::memcpy(v.userLexCatText2, rec->texts[1], cats * KD::kUserLexCatLen);
    std::memcpy(v.userLexCatText3, rec->texts[2], cats * KD::kUserLexCatLen);
    std::memcpy(v.userLexCatText4, rec->texts[3], cats * KD::kUserLexCatLen);
}

// A missing node gives a level of 0, 0, because IntContent answers 0 without one.
KD::TTSLevel LevelOf(const KbListNode* n) { return KD::TTSLevel{IntContent(n, 0), IntContent(n, 1)}; }

float RealContent(const KbListNode* n, int32_t w) { return n != nullptr ? KD::WordReal(n->words[w]) : 0.0f; }

void CollectLexica(Cursor& c, VoiceKnowledge& v) {
    // At the end of the list the lexicon fields stay untouched; otherwise both counts are reset,
    // even when no lexicon follows.
    if (c.node == nullptr) return;
    Run(c, KBType::KBTypeLex, KBUse::KBUseFullformLex, v.fullformLex, v.fullformLexCount, 1);
    Run(c, KBType::KBTypeLex, KBUse::KBUseMorphemeLex, v.morphemeLex, v.morphemeLexCount, 1);
    v.submorphLex = nullptr;
    // At most one submorph lexicon is taken; a second one would stay under the cursor and fail the
    // next check.
    if (At(c, KBType::KBTypeLex, KBUse::KBUseSubmorphLex)) {
        v.submorphLex = Content<KD::Lexicon>(c.node, 1);
        c.node = c.node->next;
    }
}

// Checks the node against type and use and passes it whether or not it matched;
// the node when it matched.
const KbListNode* Pass(InstanceContext* ctx, Cursor& c, KBType type, KBUse use) {
    if (c.exhausted) return nullptr;
    if (c.node == nullptr) {
        c.exhausted = true;
        CheckKB(ctx, nullptr, type, use);
        return nullptr;
    }
    const KbListNode* n = c.node;
    // The cursor moves before the check, unlike in Expect. One wrong node therefore costs only its
    // own entry, and the following nodes still meet the step meant for them.
    c.node = n->next;
    return CheckKB(ctx, n, type, use) ? n : nullptr;
}

// Reads three nodes for each corpus the voice has: symbolic units, number parameters, acoustic
// units. The corpus descriptors must exist already, so this runs after LinkCorpora has created
// them, either from there or later through LinkInvar.
void LinkCorpusParams(InstanceContext* ctx, VoiceKnowledge& v, Cursor& c) {
    int64_t sum = 0;
    int64_t weight = 0;
    for (int32_t k = 0; k < KD::kVoiceCorpora; ++k) {
        KD::CorpusDescr* corpus = v.corpora[k];
        // An absent corpus is taken to have no nodes in the list either, so the cursor does not
        // move for it.
        if (corpus == nullptr) continue;
        if (const auto* units = Required<KD::SymUnits>(ctx, Pass(ctx, c, KBType::KBTypeSymUnits, KBUse::KBUseImpl))) {
            // The table header is copied by value into the voice's own descriptor; whatever it
            // points to is not duplicated here.
            corpus->elements = *units;
        }
        const KbListNode* params = Pass(ctx, c, KBType::KBTypeNumParams, KBUse::KBUseImpl);
        // A negative baseF0 means the voice gave no value of its own, so one is derived from the
        // parameters of corpus 0. The products are formed in 64 bits because two 32-bit factors
        // can overflow 32.
        if (params != nullptr && v.baseF0 < 0 && k == 0) {
            sum += int64_t{IntContent(params, 0)} * IntContent(params, 1);
            weight += IntContent(params, 1);
        }
        if (const auto* units = Required<KD::AcUnits>(ctx, Pass(ctx, c, KBType::KBTypeAcUnits, KBUse::KBUseImpl))) {
            corpus->units = *units;
        }
    }
    // A weight of zero or less leaves baseF0 as it was and avoids a division by zero. With
    // parameters 120 and 50, sum is 6000 and weight 50, which gives 120.
    if (weight > 0) {
        const int64_t f0 = sum / weight;
        v.baseF0 = static_cast<int32_t>(std::clamp<int64_t>(f0, std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max()));
    }
}

void FreeCorpus(InstanceContext* ctx, KD::CorpusDescr*& corpus) {
    if (corpus != nullptr) MIRTMem::FreeRecord(ctx, MemKind::dynamic, corpus);
}

void LinkCorpora(InstanceContext* ctx, VoiceKnowledge& v, Cursor& c, bool ownData) {
    for (int32_t k = 0; k < KD::kVoiceCorpora; ++k) {
        const KbListNode* n = Expect(ctx, c, KBType::KBTypeCorpus, KBUse::KBUseImpl);
        // A voice can be linked again by a separate signal-generation package, so the descriptor
        // from the earlier pass is released before a new one takes its place.
        FreeCorpus(ctx, v.corpora[k]);
        if (const auto* descr = Content<const KD::CorpusDescr>(n)) {
            // The voice gets its own copy because LinkCorpusParams writes the unit tables into it,
            // while the record in the KB list stays as loaded.
            v.corpora[k] = MIRTMem::NewRecord<KD::CorpusDescr>(ctx, MemKind::dynamic);
            *v.corpora[k] = *descr;
        }
    }
    // The unit nodes stand here only when the voice carries its own invariant data. If that data
    // is kept elsewhere, reading them would run into the decompression records; LinkInvar supplies
    // them instead.
    if (ownData) LinkCorpusParams(ctx, v, c);
    // The four per-corpus tables come as four runs of ten, one kind after the
    // other (all decompression records first), not interleaved corpus by corpus.
    for (auto& d : v.corpDecompr) {
        const auto* rec = Content<const KD::CorpDecompr>(Expect(ctx, c, KBType::KBTypeCorpDecompr, KBUse::KBUseImpl));
        // Stored by value, so a missing record becomes a default one and not a null pointer as in
        // the two pointer tables below.
        d = rec != nullptr ? *rec : KD::CorpDecompr{};
    }
    for (uint8_t& flag : v.corpFlags) {
        flag = static_cast<uint8_t>(IntContent(Expect(ctx, c, KBType::KBTypeNumParams, KBUse::KBUseImpl), 0));
    }
    for (KD::FstRecord*& fst : v.corpFsts) {
        fst = Content<KD::FstRecord>(Expect(ctx, c, KBType::KBTypeFST, KBUse::KBUseImpl));
    }
    for (KD::LengthTable*& table : v.corpLenDecTabs) {
        table = Content<KD::LengthTable>(Expect(ctx, c, KBType::KBTypeLenDecTab, KBUse::KBUseImpl));
    }
}

void LinkAlphabetBlock(InstanceContext* ctx, VoiceKnowledge& v, Cursor& c) {
    // The caller has already tested that the cursor stands on a KBTypePkgAttrib node, so the node
    // is used without a null check.
    const auto* name = Content<const KD::PkgAttribRecord>(c.node);
    CopyText(ctx, name != nullptr ? name->name : nullptr, KD::kAttribNameLen, v.paName, KD::kAttribNameLen);
    c.node = c.node->next;
    // Input maps are optional: when they are absent the cursor stays put and nothing is reported.
    // The nodes after them are required.
    if (At(c, KBType::KBTypePAInpMaps, KBUse::KBUseImpl)) {
        bool complete = true;
        MIRTKnowl::AddPAInpMaps(ctx, v.paInpMaps, Content<const KD::PAInpMapTable>(c.node), complete);
        c.node = c.node->next;
    }
    v.ipaProp = Content<KD::PropTable>(Expect(ctx, c, KBType::KBTypeProp, KBUse::KBUseIPAProp));
    v.phonSimFunc = Content<KD::PhonSimFunc>(Expect(ctx, c, KBType::KBTypePhonSimFunc, KBUse::KBUseImpl));
    bool complete = true;
    MIRTKnowl::AddPAOutMaps(ctx, v.paOutMaps,
                            Content<const KD::PAOutMapTable>(Expect(ctx, c, KBType::KBTypePAOuteMaps, KBUse::KBUseImpl)),
                            complete);
    CopyPathNames(ctx, Expect(ctx, c, KBType::KBTypeUserDataName, KBUse::KBUsePhonLexName), v.phonLexNames);
}

// The KBTypePkgRef at the cursor when it refers to a package of pkgType.
bool AtRef(InstanceContext* ctx, const Cursor& c, KD::LwPackageType pkgType) {
    // At is asked first, so PackageTypeOf sees only reference nodes. A reference without a record
    // is reported and gives -1, which matches none of the package types.
    return At(c, KBType::KBTypePkgRef, KBUse::KBUseImpl) && PackageTypeOf(ctx, c.node) == pkgType;
}

// One voice from its attribute KB on; FALSE when there is none.
bool LinkVoice(InstanceContext* ctx, VoiceKnowledge& v, Cursor& c) {
    // True while the lexica and corpus units are expected in this list; a reference to an
    // invariant package turns it off for both parts below.
    bool ownData = true;
    char refName[KD::kRefNameLen];
    KD::LwPackageType refType = 0;
    // This node and the next are only checked for presence; LinkSigGen stores sample rates, gender
    // and age from later nodes of the same kinds.
    Expect(ctx, c, KBType::KBTypeNumParams, KBUse::KBUseSampleRates);
    Expect(ctx, c, KBType::KBTypeGenderAge, KBUse::KBUseImpl);
    v.tables = Content<KD::LingTables>(Expect(ctx, c, KBType::KBTypeTables, KBUse::KBUseImpl));
    v.pathList = Content<KD::PathListRecord>(Expect(ctx, c, KBType::KBTypePathList, KBUse::KBUseImpl));
    if (AtRef(ctx, c, kInvarPkg)) {
        ReadPackageRef(ctx, c, refType, refName);
        ownData = false;
    }
    if (AtRef(ctx, c, kTextAnaPkg)) {
        // There are three outcomes: a matching reference is passed and its part left for
        // LinkDependentPackage, a node that is no reference starts the part in place, and a
        // reference of another type is left alone. In the last case the cursor stays, and a
        // reference that no step takes finally fails the check for a package head.
        ReadPackageRef(ctx, c, refType, refName);
    } else if (c.node == nullptr || c.node->type != KBType::KBTypePkgRef) {
        LinkTextAna(ctx, v, c, ownData);
    }
    if (AtRef(ctx, c, kSigGenPkg)) {
        ReadPackageRef(ctx, c, refType, refName);
    } else if (c.node == nullptr || c.node->type != KBType::KBTypePkgRef) {
        LinkSigGen(ctx, v, c, ownData);
    }
    // Allocated even when the list ends here, so a linked voice has both map tables whether or not
    // an alphabet block follows; DisposeVoice frees them.
    v.paInpMaps = MIRTMem::NewRecord<KD::PAInpMapTable>(ctx, MemKind::dynamic);
    v.paOutMaps = MIRTMem::NewRecord<KD::PAOutMapTable>(ctx, MemKind::dynamic);
    v.ipaProp = nullptr;
    v.phonSimFunc = nullptr;
    // The end of the list means no alphabet block and no further voice, and the false answer stops
    // the loop in LinkVoicePackage.
    if (c.exhausted || c.node == nullptr) return false;
    if (At(c, KBType::KBTypePkgAttrib, KBUse::KBUseImpl)) LinkAlphabetBlock(ctx, v, c);
    return true;
}

}  // namespace

// Used for optional nodes and for runs of varying length, where a different node is normal and
// must not count as an error.
bool At(const Cursor& c, KBType type, KBUse use) {
    return !c.exhausted && c.node != nullptr && c.node->type == type && c.node->use == use;
}

KbListNode* Expect(InstanceContext* ctx, Cursor& c, KBType type, KBUse use) {
    if (c.exhausted) return nullptr;
    // Set before CheckKB reports the missing node, so a list that ends early gives one error
    // instead of one for every remaining step.
    if (c.node == nullptr) c.exhausted = true;
    // On a mismatch the cursor stays, so the next step tests the same node. If the phoneme
    // properties are missing and the grapheme properties follow, the first step fails and the
    // second one matches, and linking is in step again.
    if (!CheckKB(ctx, c.node, type, use)) return nullptr;
    KbListNode* n = c.node;
    c.node = n->next;
    return n;
}

int32_t IntContent(const KbListNode* n, int32_t w) { return n != nullptr ? KD::WordInt(n->words[w]) : 0; }

void ReportMissingRecord(InstanceContext* ctx, KBType type) {
    char name[40];
    MIRTKnowl::KBTypeName(ctx, type, name, sizeof name);
    MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted lingware file (no record in knowledge base of type %s)",
                       View(name, sizeof name));
}

void CopyText(InstanceContext* ctx, const char* src, int32_t srcCap, char* dst, int32_t dstCap) {
    bool ok = false;
    if (src == nullptr) {
        ModStrings::AssignVal(ctx, "", dst, dstCap, ok);
    } else {
        ModStrings::Assign(ctx, src, srcCap, dst, dstCap, ok);
    }
}

// Both nodes are checked and passed even when the caller wants neither name, because the cursor
// has to end up behind them.
void ReadPackageNames(InstanceContext* ctx, Cursor& c, char* name1, char* name2) {
    char* names[2] = {name1, name2};
    for (char* name : names) {
        const auto* rec = Content<const KD::PkgAttribRecord>(Expect(ctx, c, KBType::KBTypePkgAttrib, KBUse::KBUseImpl));
        if (name != nullptr) CopyText(ctx, rec != nullptr ? rec->name : nullptr, KD::kAttribNameLen, name, KD::kAttribNameLen);
    }
}

KD::LwPackageType PackageTypeOf(InstanceContext* ctx, const KbListNode* n) {
    const auto* rec = Required<KD::PkgRefRecord>(ctx, n);
    return rec != nullptr ? rec->pkgType : -1;
}

void ReadPackageRef(InstanceContext* ctx, Cursor& c, KD::LwPackageType& pkgType, char* refName) {
    const KbListNode* n = Expect(ctx, c, KBType::KBTypePkgRef, KBUse::KBUseImpl);
    const auto* rec = Content<const KD::PkgRefRecord>(n);
    // Without a usable record the type becomes -1 and the reference name empty, so both outputs
    // are set in every case.
    pkgType = rec != nullptr ? rec->pkgType : -1;
    CopyText(ctx, rec != nullptr ? rec->refName : nullptr, KD::kRefNameLen, refName, KD::kRefNameLen);
    ReadPackageNames(ctx, c, nullptr, nullptr);
}

void LinkVoicePackage(InstanceContext* ctx, KD::LwPackageDescr& descr, Cursor& c) {
    descr.typeArea[0] = nullptr;
    char pkgName[KD::kAttribNameLen];
    // A local copy, because the name is replaced for each further voice while the descriptor keeps
    // the name of the first package.
    std::memcpy(pkgName, descr.attribName2, sizeof pkgName);
    // Points at the place where the next voice is to be hung in: first the type area, then the
    // next field of the last voice. This keeps the voices in file order, which
    // LinkDependentPackage relies on for its index.
    VoiceKnowledge** tail = reinterpret_cast<VoiceKnowledge**>(&descr.typeArea[0]);
    while (true) {
        const KbListNode* attrib = Expect(ctx, c, KBType::KBTypeVoiceAttrib, KBUse::KBUseImpl);
        if (attrib == nullptr) break;
        auto* v = MIRTMem::NewRecord<VoiceKnowledge>(ctx, MemKind::dynamic);
        *tail = v;
        // The voice is in the chain before its content is linked, so DisposeLwPackage finds it
        // even when linking breaks off halfway.
        tail = &v->next;
        std::memcpy(v->pkgName, pkgName, sizeof pkgName);
        if (const auto* rec = Required<KD::VoiceAttribRecord>(ctx, attrib)) {
            std::memcpy(v->voiceName, rec->voiceName, sizeof v->voiceName);
            std::memcpy(v->voiceCode, rec->voiceCode, sizeof v->voiceCode);
            std::memcpy(v->language, rec->language, sizeof v->language);
        }
        if (!LinkVoice(ctx, *v, c)) break;
        // The list may end after a complete voice; testing this first keeps Expect from reporting
        // a missing package head.
        if (c.node == nullptr) break;
        const KbListNode* head = Expect(ctx, c, KBType::KBTypePkgStart, KBUse::KBUseImpl);
        if (head == nullptr) break;
        const KD::LwPackageType pkgType = PackageTypeOf(ctx, head);
        // Each further voice begins with a package head of its own, which must again be of the
        // voice type; a head of any other kind ends the linking with an error.
        if (pkgType != kVoicePkg) {
            MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted lingware file (found package type %d, expected %d)",
                               {}, {}, {}, pkgType, kVoicePkg);
            break;
        }
        // Only the second name is kept, as the package name of the voice read in the next round.
        ReadPackageNames(ctx, c, nullptr, pkgName);
    }
    if (!c.exhausted) CheckNoMoreKB(ctx, c.node);
}

// The steps follow the order of the nodes in the list and cannot be rearranged. Results of Expect
// that are not stored belong to nodes that must be present but are not kept in the voice;
// phonProp, for example, is filled by LinkSigGen.
void LinkTextAna(InstanceContext* ctx, VoiceKnowledge& v, Cursor& c, bool ownData) {
    ReadPackageNames(ctx, c, nullptr, v.textAnaName);
    Expect(ctx, c, KBType::KBTypeTables, KBUse::KBUseImpl);
    Expect(ctx, c, KBType::KBTypeProp, KBUse::KBUsePhonProp);
    v.graphProp = Content<KD::PropTable>(Expect(ctx, c, KBType::KBTypeProp, KBUse::KBUseGraphProp));
    v.consProp = Content<KD::PropTable>(Expect(ctx, c, KBType::KBTypeProp, KBUse::KBUseConsProp));
    CopyUserLexCats(v, Expect(ctx, c, KBType::KBTypeUserLexCons, KBUse::KBUseImpl));
    v.preprocNet = Content<KD::PreprocKnowledge>(Expect(ctx, c, KBType::KBTypePreprocNet, KBUse::KBUseImpl));
    CopyPathNames(ctx, Expect(ctx, c, KBType::KBTypeUserDataName, KBUse::KBUseUserPreprocName), v.userPreprocNames);
    // With the lexica in an invariant package, the next node is already the external phonetic
    // string, so collecting is skipped and LinkInvar does it later.
    if (ownData) CollectLexica(c, v);
    v.externPhonStr = Content<KD::ExternPhonStrRecord>(Expect(ctx, c, KBType::KBTypeExternPhonStr, KBUse::KBUseImpl));
    CopyPathNames(ctx, Expect(ctx, c, KBType::KBTypeUserDataName, KBUse::KBUseUserLexName), v.userLexNames);
    v.wordGrammar = Content<KD::WordGrammar>(Expect(ctx, c, KBType::KBTypeGram, KBUse::KBUseImpl));
    v.parseEdgeLimit = IntContent(Expect(ctx, c, KBType::KBTypeNumParams, UseValue(18)), 0);
    v.nfa = Content<KD::NfaRecord>(Expect(ctx, c, KBType::KBTypeNFA, KBUse::KBUseImpl));
    v.numParam19 = IntContent(Expect(ctx, c, KBType::KBTypeNumParams, UseValue(19)), 0);
    // The three runs share one type and are told apart by their use alone, so each ends where the
    // next begins; an empty run just gives count 0.
    Run(c, KBType::KBTypeFST, KBUse::KBUseGraphemicFST, v.graphemicFsts, v.graphemicFstCount);
    Run(c, KBType::KBTypeFST, KBUse::KBUsePhonemicFST, v.phonemicFsts, v.phonemicFstCount);
    Run(c, KBType::KBTypeFST, KBUse::KBUseSentPhonoFST, v.sentPhonoFsts, v.sentPhonoFstCount);
    v.phrParam = IntContent(Expect(ctx, c, KBType::KBTypeNumParams, KBUse::KBUsePhrParam), 0);
    v.accPhrRules = Content<KD::AccPhrRules>(Expect(ctx, c, KBType::KBTypeAccPhr, KBUse::KBUseImpl));
    v.accPhrDefDomain = IntContent(Expect(ctx, c, KBType::KBTypeNumParams, KBUse::KBUseAccPhrDefDomain), 0);
    v.transcrLevel = LevelOf(Expect(ctx, c, KBType::KBTypeTTSLevel, KBUse::KBUseImpl));
    Run(c, KBType::KBTypeFST, KBUse::KBUseG2PFST, v.g2pFsts, v.g2pFstCount);
    v.phonLevel = LevelOf(Expect(ctx, c, KBType::KBTypeTTSLevel, KBUse::KBUseImpl));
}

void LinkSigGen(InstanceContext* ctx, VoiceKnowledge& v, Cursor& c, bool ownData) {
    ReadPackageNames(ctx, c, nullptr, v.sigGenName);
    Expect(ctx, c, KBType::KBTypeTables, KBUse::KBUseImpl);
    v.phonProp = Content<KD::PropTable>(Expect(ctx, c, KBType::KBTypeProp, KBUse::KBUsePhonProp));
    Run(c, KBType::KBTypeFST, KBUse::KBUsePhoToPhoFST, v.phoToPhoFsts, v.phoToPhoFstCount);
    // The real value stands in content word 2; the F0 factors below use words 2 and 3 of their
    // node. A missing node gives 0.0.
    v.durFact = RealContent(Expect(ctx, c, KBType::KBTypeNumParams, KBUse::KBUseDurFact), 2);
    const KbListNode* f0 = Expect(ctx, c, KBType::KBTypeNumParams, KBUse::KBUseF0Fact);
    v.f0Fact[0] = RealContent(f0, 2);
    v.f0Fact[1] = RealContent(f0, 3);
    // Has to be read before LinkCorpora, because a negative value here is what makes
    // LinkCorpusParams compute one from the corpus.
    v.baseF0 = IntContent(Expect(ctx, c, KBType::KBTypeNumParams, KBUse::KBUseImpl), 0);
    v.accPhrProp = Content<KD::PropTable>(Expect(ctx, c, KBType::KBTypeProp, KBUse::KBUseAccPhrProp));
    v.uselProp = Content<KD::PropTable>(Expect(ctx, c, KBType::KBTypeProp, KBUse::KBUseUselProp));
    v.uselParams = Content<KD::USelParams>(Expect(ctx, c, KBType::KBTypeUSelParams, KBUse::KBUseUselParams));
    v.acUselParams = Content<KD::USelParams>(Expect(ctx, c, KBType::KBTypeUSelParams, KBUse::KBUseAcUselParams));
    for (; At(c, KBType::KBTypeProsoTmpl, KBUse::KBUseImpl); c.node = c.node->next) {
        // Appends behind the sets the voice already counts. Sets beyond kOwnProsoTmpls are passed
        // without being stored, so the next step still finds its node.
        if (v.prosoTmplCount < KD::kOwnProsoTmpls) v.prosoTmpls[v.prosoTmplCount++] = Content<KD::ProsoTmplSet>(c.node);
    }
    const KbListNode* params = Expect(ctx, c, KBType::KBTypeNumParams, UseValue(25));
    v.tmplParams[0] = IntContent(params, 0);
    v.tmplParams[1] = IntContent(params, 1);
    if (const KbListNode* s = Expect(ctx, c, KBType::KBTypeStrParams, UseValue(25))) {
        const std::string_view text = MIRTPIL::StrParamsText(s->words);
        // The field is zeroed first, so a short text is followed by zero bytes. The copy stops at
        // the size of the field, and a text that fills it completely leaves no zero at the end.
        std::memset(v.tmplString, 0, sizeof v.tmplString);
        std::memcpy(v.tmplString, text.data(), std::min(text.size(), sizeof v.tmplString));
    }
    LinkCorpora(ctx, v, c, ownData);
    v.postprocParams = Content<KD::PostprocParams>(Expect(ctx, c, KBType::KBTypePostprocParams, KBUse::KBUseImpl));
    const KbListNode* rates = Expect(ctx, c, KBType::KBTypeNumParams, KBUse::KBUseSampleRates);
    v.sampleRates[0] = IntContent(rates, 0);
    v.sampleRates[1] = IntContent(rates, 1);
    const auto* genderAge = Content<const KD::GenderAgeRecord>(Expect(ctx, c, KBType::KBTypeGenderAge, KBUse::KBUseImpl));
    // A missing record gives empty texts for gender and age instead of leaving the old ones.
    CopyText(ctx, genderAge != nullptr ? genderAge->gender : nullptr, KD::kAttribNameLen, v.gender, KD::kAttribNameLen);
    CopyText(ctx, genderAge != nullptr ? genderAge->age : nullptr, KD::kAttribNameLen, v.age, KD::kAttribNameLen);
}

// Fills only corpora that already have a descriptor, so the signal generation of the voice has to
// be linked first. Otherwise the unit nodes are not consumed and FinishList reports the first of
// them as unexpected.
void LinkInvar(InstanceContext* ctx, VoiceKnowledge& v, Cursor& c) {
    ReadPackageNames(ctx, c, nullptr, nullptr);
    CollectLexica(c, v);
    LinkCorpusParams(ctx, v, c);
}

// Requires a voice, as v is used without a null check. Only the corpus copies and the two map
// tables are freed with it; the other pointers lead into records the voice does not own. The voice
// goes last because those pointers are read from it.
void DisposeVoice(InstanceContext* ctx, VoiceKnowledge*& v) {
    for (KD::CorpusDescr*& corpus : v->corpora) FreeCorpus(ctx, corpus);
    if (v->paInpMaps != nullptr) MIRTMem::FreeRecord(ctx, MemKind::dynamic, v->paInpMaps);
    if (v->paOutMaps != nullptr) MIRTMem::FreeRecord(ctx, MemKind::dynamic, v->paOutMaps);
    MIRTMem::FreeRecord(ctx, MemKind::dynamic, v);
}

}  // namespace mirt::MIRTKnowlLink
