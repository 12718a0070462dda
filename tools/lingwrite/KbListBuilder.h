// Builds KB lists in memory as the lingware reader leaves them, for tests of
// package linking. List nodes (and the per-node copies the list owns) are the
// instance's dynamic memory, freed by MIRTPIL::DisposeKbList; the records they
// point to are owned by the builder and must outlive the linked package.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::lingwrite {

struct VoiceListSpec {
    std::string pkgName1 = "mainpkg";
    std::string pkgName2 = "mainvoice";
    std::string voiceName = "Anna";
    std::string voiceCode = "f1";
    std::string language = "en-US";
    std::string gender = "female";
    std::string age = "adult";
    std::array<int32_t, 2> sampleRates{22050, 16000};
    int32_t baseF0 = 180;
    // Runs of transducers of the text-analysis and signal-generation parts.
    int32_t graphemicFsts = 0;
    int32_t phonemicFsts = 0;
    int32_t sentPhonoFsts = 0;
    int32_t g2pFsts = 0;
    int32_t phoToPhoFsts = 0;
    int32_t fullformLexica = 0;
    int32_t morphemeLexica = 0;
    int32_t prosoTmpls = 0;
    // Corpora in slots 0 to corpora - 1; the corpus KBs written (10 in a sound file).
    int32_t corpora = 0;
    int32_t corpusKbs = 10;
    std::array<int32_t, 2> corpus0Params{0, 0};  // f0 and weight of corpus 0
    bool alphabetBlock = false;
    // References to parts in other files instead of embedded parts.
    bool refInvar = false;
    bool refTextAna = false;
    bool refSigGen = false;
};

class KbListBuilder {
public:
    using KBType = MIRTKnowlDef::KBType;
    using KBUse = MIRTKnowlDef::KBUse;

    explicit KbListBuilder(InstanceContext* ctx) : ctx_(ctx) {}
    // Frees a list that was never taken.
    ~KbListBuilder();
    KbListBuilder(const KbListBuilder&) = delete;
    KbListBuilder& operator=(const KbListBuilder&) = delete;

    // A record owned by the builder (zeroed).
    template <class T>
    T* Make() {
        auto p = std::make_shared<T>();
        records_.push_back(p);
        return p.get();
    }
    // A distinct stand-in for a record the linker only stores.
    void* Dummy() { return Make<std::array<uint64_t, 8>>(); }

    // Appends a node with content word 0 (and further words).
    MIRTKnowlDef::KbListNode* Node(KBType type, KBUse use, const void* record = nullptr);
    MIRTKnowlDef::KbListNode* NodeWords(KBType type, KBUse use, std::initializer_list<MIRTKnowlDef::KbWord> words);
    MIRTKnowlDef::KbListNode* NumParams(KBUse use, int32_t i0, int32_t i1 = 0, float r0 = 0, float r1 = 0);
    // A KBTypeLex node whose lexicon (content word 1) is a list-owned copy.
    MIRTKnowlDef::KbListNode* Lex(KBUse use);

    void PkgStart(int32_t pkgType);
    void Names(const std::string& name1, const std::string& name2);
    void PkgRef(int32_t pkgType, const std::string& file, const std::string& name1, const std::string& name2);

    // A whole voice package of one voice, and the second voice of the same package.
    void VoicePackage(const VoiceListSpec& spec);
    void NextVoice(const VoiceListSpec& spec);
    // The parts of a voice: embedded (cursor at its names) or as packages of their own.
    void TextAna(const VoiceListSpec& spec, bool ownData);
    void SigGen(const VoiceListSpec& spec, bool ownData);
    void CorpusParams(const VoiceListSpec& spec);
    void Lexica(const VoiceListSpec& spec);
    void TextAnaPackage(const VoiceListSpec& spec);
    void SigGenPackage(const VoiceListSpec& spec);
    void InvarPackage(const VoiceListSpec& spec);

    // The list built so far; the caller owns it.
    MIRTKnowlDef::KbListNode* Take();
    int32_t Count() const { return count_; }

private:
    void VoiceHead(const VoiceListSpec& spec);
    void AlphabetBlock();

    InstanceContext* ctx_;
    std::vector<std::shared_ptr<void>> records_;
    MIRTKnowlDef::KbListNode* head_ = nullptr;
    MIRTKnowlDef::KbListNode** tail_ = &head_;
    int32_t count_ = 0;
};

}  // namespace mirt::lingwrite
