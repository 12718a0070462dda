// The knowledge of one voice as package linking leaves it: every knowledge base
// a stage needs sits in a fixed field, so no stage searches a KB list. The
// record lives in dynamic memory and owns only itself, its two alphabet-map
// tables and its corpus copies; every other pointer reaches a record in the
// memory of a lingware file or image, shared read-only. Once linked, any number
// of threads may read it.
#pragma once

#include <cstdint>

#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlDefCorpus.h"
#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefPreproc.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlDefVoice.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTabDef.h"

namespace mirt::MIRTKnowlDef {

inline constexpr int32_t kVoiceLexica = 10;
inline constexpr int32_t kVoiceFsts = 10;
inline constexpr int32_t kVoiceCorpora = 10;
inline constexpr int32_t kVoiceProsoTmpls = 50;
// Template sets a voice takes from its own signal-generation part; the last slot is for extensions.
inline constexpr int32_t kOwnProsoTmpls = 49;
inline constexpr int32_t kTmplStringLen = kStrParamsLen;

using PropTable = MIRTSymTabDef::PropTable;
using Lexicon = MIRTLex::Lexicon;

// A processing level: stage number and position within it.
struct TTSLevel {
    int32_t level;
    int32_t index;
};

struct VoiceKnowledge {
    VoiceKnowledge* next;  // next voice of the same package
    char pkgName[kAttribNameLen];
    char textAnaName[kAttribNameLen];
    char sigGenName[kAttribNameLen];
    char paName[kAttribNameLen];  // the voice's own phonetic alphabet
    LingTables* tables;
    char voiceName[kAttribNameLen];
    char voiceCode[kVoiceCodeLen];
    char language[kLanguageLen];  // language code
    char gender[kAttribNameLen];
    char age[kAttribNameLen];
    PathListRecord* pathList;
    PropTable* graphProp;  // grapheme properties
    PropTable* phonProp;   // phone properties
    PropTable* consProp;   // category properties
    PropTable* ipaProp;    // syllable and IPA properties
    PhonSimFunc* phonSimFunc;
    PAInpMapTable* paInpMaps;  // owned; filled in front as maps are added
    PAOutMapTable* paOutMaps;  // owned
    char phonLexNames[kUserDataNames][kUserDataNameLen];
    int16_t userLexCatCount;  // user-lexicon categories, 0 to kUserLexCats
    char userLexCatName[kUserLexCats][kUserLexCatLen];
    int16_t userLexCatValue[kUserLexCats];  // value kind
    uint8_t userLexCatFlag[kUserLexCats];   // morpheme flag
    // Graphemic and phonetic prefixes and suffixes of each category.
    char userLexCatText1[kUserLexCats][kUserLexCatLen];
    char userLexCatText2[kUserLexCats][kUserLexCatLen];
    char userLexCatText3[kUserLexCats][kUserLexCatLen];
    char userLexCatText4[kUserLexCats][kUserLexCatLen];
    char userLexNames[kUserDataNames][kUserDataNameLen];
    char userPreprocNames[kUserDataNames][kUserDataNameLen];
    PreprocKnowledge* preprocNet;  // the voice's own text-preprocessing network
    int32_t fullformLexCount;
    Lexicon* fullformLex[kVoiceLexica];
    int32_t morphemeLexCount;
    Lexicon* morphemeLex[kVoiceLexica];
    Lexicon* submorphLex;
    ExternPhonStrRecord* externPhonStr;
    NfaRecord* nfa;      // the word automaton ("word grammar" of word analysis)
    int32_t numParam19;  // the word-analysis output mode
    int32_t parseEdgeLimit;    // sentence-parse edge limit; negative: the system default
    WordGrammar* wordGrammar;  // the sentence grammar
    int32_t graphemicFstCount;  // the word-analysis transducers
    FstRecord* graphemicFsts[kVoiceFsts];
    int32_t phonemicFstCount;  // the morphophonetic transducers
    FstRecord* phonemicFsts[kVoiceFsts];
    int32_t sentPhonoFstCount;  // the sentence-phonology transducers
    FstRecord* sentPhonoFsts[kVoiceFsts];
    int32_t phrParam;  // the rhythmic-melting parameter
    AccPhrRules* accPhrRules;
    int32_t accPhrDefDomain;  // identifier of the default domain
    TTSLevel transcrLevel;    // the transcription level and its transducer limit
    int32_t g2pFstCount;      // the grapheme-to-phoneme normalisation sequence
    FstRecord* g2pFsts[kVoiceFsts];
    TTSLevel phonLevel;  // the foreign-language protection level and index
    int32_t phoToPhoFstCount;  // the phonology-to-phonetics transducers
    FstRecord* phoToPhoFsts[kVoiceFsts];
    float durFact;    // duration scale
    float f0Fact[2];  // pitch scale and pitch offset
    int32_t baseF0;   // Hz
    PropTable* accPhrProp;  // prosody levels
    PropTable* uselProp;    // unit-selection properties
    USelParams* uselParams;
    USelParams* acUselParams;
    int32_t prosoTmplCount;  // the template-prosody contexts
    ProsoTmplSet* prosoTmpls[kVoiceProsoTmpls];
    char tmplString[kTmplStringLen];  // the main lingware file's signature
    int32_t tmplParams[2];  // alignment penalties: phone without segment, segment without phone
    CorpusDescr* corpora[kVoiceCorpora];  // owned copies, nullptr for an absent corpus
    CorpDecompr corpDecompr[kVoiceCorpora];  // the corpus signatures
    uint8_t corpFlags[kVoiceCorpora];
    FstRecord* corpFsts[kVoiceCorpora];  // one extra transducer per corpus slot
    LengthTable* corpLenDecTabs[kVoiceCorpora];  // per-corpus phone length tables
    PostprocParams* postprocParams;
    int32_t sampleRates[2];  // synthesis and output sample rates
};

}  // namespace mirt::MIRTKnowlDef
