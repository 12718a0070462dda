// Voice instances of an engine: the working copy of one exported voice with
// its opened corpora, its phone-string file, its preprocessing contexts and
// template-prosody contexts and its user-lexicon slots; voice selection on a
// channel; language detection over the engine's modules and voices.
//
// Everything runs in the thread that drives the engine. A voice instance and
// its lists belong to the engine that made it (dynamic memory) and are freed
// by DisposeVoiceInstance; the knowledge it points to belongs to the export.
// Candidate lists of ScoreLanguages live in working memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTLex.h"
#include "resources/MIRTResources.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTData {

inline constexpr int32_t kVoiceCorpora = 10;
inline constexpr int32_t kTmplContexts = 120;
inline constexpr int32_t kUserLexSlots = 11;
inline constexpr int32_t kPhonExceptionSlots = 10;
inline constexpr int32_t kVoiceNameLen = 40;
inline constexpr int32_t kContextNameLen = 500;

using LwKnowledge = MIRTResources::LwKnowledge;

// One preprocessing network of a voice.
struct NetworkNode {
    const char* name;  // the network's name in its character pool
    const MIRTKnowlDef::PreprocKnowledge* network;
    NetworkNode* next;
};

// One production a context enables: the index of its reference entry in the network.
struct ContextEntry {
    const MIRTKnowlDef::PreprocKnowledge* network;
    uint16_t refIndex;
    ContextEntry* next;
};

// A named preprocessing context; the newest entry first.
struct ContextNode {
    char name[kContextNameLen];
    ContextEntry* entries;
    ContextNode* next;
};

struct UserLexSlot {
    MIRTLex::Lexicon* lexicon;
    bool active;
};

struct VoiceInstance {
    VoiceInstance* next;
    LwKnowledge* knowledge;
    void* corpora[kVoiceCorpora];  // corpus records of the installed corpus module, or nullptr
    NetworkNode* networks;
    ContextNode* contexts;  // the newest name first
    int32_t tmplContextCount;
    const MIRTKnowlDef::ProsoTmplSet* tmplContexts[kTmplContexts];  // entry 0 stands for "NONE"
    UserLexSlot userFullForm[kUserLexSlots];
    UserLexSlot userMorpheme[kUserLexSlots];
    UserLexSlot phonExceptions[kPhonExceptionSlots];
    MIRTBinFiles::BinFile* phoneStringFile;
};

// The voice knowledge of a voice instance (nullptr for nullptr).
const MIRTKnowlDef::VoiceKnowledge* VoiceOf(const VoiceInstance* voice);

// voice := a voice instance of knowledge, nullptr when the voice cannot be used (-305 recorded).
void NewVoiceInstance(InstanceContext* ctx, LwKnowledge* knowledge, VoiceInstance*& voice);
// Frees the lists, closes and disposes of the corpora, closes the phone-string file; voice := nullptr.
void DisposeVoiceInstance(InstanceContext* ctx, VoiceInstance*& voice);

// voice := the voice whose package name (40 characters) is name; the first for an empty name.
void FindVoiceInstance(InstanceContext* ctx, VoiceInstance* first, std::string_view name, VoiceInstance*& voice);
// node := the context named name (500 characters), nullptr when none.
void FindContext(InstanceContext* ctx, ContextNode* list, std::string_view name, ContextNode*& node);
// index := the template-prosody context with these symbols and name; "NONE" gives 0.
bool FindTmplProsoContext(InstanceContext* ctx, const VoiceInstance* voice, int32_t alphabetSym,
                          int32_t languageSym, std::string_view name, int32_t& index);
// The alphabet, language and context names of a context index (empty for an index not in use).
void TmplProsoContextName(InstanceContext* ctx, const VoiceInstance* voice, int32_t index, char* alphabet,
                          int32_t alphabetCap, char* language, int32_t languageCap, char* context,
                          int32_t contextCap);
// TRUE when name is found along the voice's data path list; FALSE for nullptr.
bool FindVoiceDataFile(InstanceContext* ctx, const VoiceInstance* voice, std::string_view name);
// FindVoiceDataFile for a file that text (markup, rule output) asks to play in place of the text it
// encloses; a name from text that may not be opened (absolute, "..", special forms) is not looked
// for. When warn, FALSE comes with warning 903 saying that the file was refused or not found.
bool FindPlayedFile(InstanceContext* ctx, const VoiceInstance* voice, std::string_view name, bool warn);
// Adds (network, production) to the context named contextName of the voice.
void AddContextEntry(InstanceContext* ctx, VoiceInstance* voice, std::string_view contextName,
                     std::string_view networkName, std::string_view productionName);
// Builds the voice's context list from the context declarations of its networks.
void BuildContextList(InstanceContext* ctx, VoiceInstance* voice);

// --- channel settings (a nullptr channel is ignored) ----------------------------

// Selects the voice of that name (empty, not initial: the default voice); warning 901 when unknown.
void SetVoice(InstanceContext* ctx, ChannelRecord* channel, std::string_view name, bool isInitial);
// Makes the context of that name of the current voice current; warning 902 when unknown.
void SetPreprocContext(InstanceContext* ctx, ChannelRecord* channel, std::string_view name);
// Puts the template-prosody context found in the current voice into slot 0 or 1; warning 902 when unknown.
void SetTmplProsoContext(InstanceContext* ctx, ChannelRecord* channel, int32_t alphabetSym, int32_t languageSym,
                         std::string_view name, int32_t slot);
// SetTmplProsoContext with the alphabet and language given by name.
void SetTmplProsoContextByName(InstanceContext* ctx, ChannelRecord* channel, std::string_view alphabet,
                               std::string_view language, std::string_view name, int32_t slot);
void SetMarkupMode(InstanceContext* ctx, ChannelRecord* channel, int32_t mode);

// The synthesis state of a channel that in-band commands change: the voices,
// the preprocessing context, both template-prosody slots, the markup mode,
// the prosody, signal and jitter values, resampling and echo.
struct ChannelSettings {
    VoiceInstance* voice;
    VoiceInstance* defaultVoice;
    ContextNode* preprocContext;
    bool preprocContextChanged;
    int32_t tmplContexts[2];
    int32_t markupMode;
    int32_t speed, pitch, volume, sigSpeed, pitchMult, pitchAdd;
    bool jitterOn;
    float jitFrequ, jitVar, jitWeight;
    int32_t resampFactor, resampQuality, echoDelay, echoDecay, echoPortion;
};
// settings := the channel's synthesis state (a nullptr channel leaves it as it is).
void SaveChannelSettings(InstanceContext* ctx, const ChannelRecord* channel, ChannelSettings& settings);
// Puts a saved synthesis state back into the channel (a nullptr channel is ignored).
void RestoreChannelSettings(InstanceContext* ctx, ChannelRecord* channel, const ChannelSettings& settings);

// --- language detection ----------------------------------------------------------

inline constexpr int32_t kLangLen = MIRTKnowlDef::kLangNameLen;

// A language-detection module of the engine.
struct LangDetNode {
    LangDetNode* next;
    const MIRTKnowlDef::LangDetMap* module;
};

struct Candidate {
    Candidate* next;
    char language[kLangLen + 1];
    float score;
};

// One candidate per module, best first (equal scores in module order), scored on
// the bytes start .. start + length - 1 of text (clamped to the text and its first 0).
void ScoreLanguages(InstanceContext* ctx, const LangDetNode* modules, std::string_view text, int32_t start,
                    int32_t length, std::string_view preferred, Candidate*& candidates);
// The percentage of each of count scores (best first) for a text of length bytes.
void LanguagePercents(const float* scores, int32_t count, int32_t length, int32_t* percent);
// voice := the voice best suited to language given the current voice; nullptr for no voices.
void ChooseVoice(InstanceContext* ctx, VoiceInstance* voices, const VoiceInstance* current, std::string_view language,
                 VoiceInstance*& voice);
// Detects the language of the text part and chooses the voice for it.
void SelectVoiceByLanguage(InstanceContext* ctx, const LangDetNode* modules, VoiceInstance* voices,
                           std::string_view text, int32_t start, int32_t length, const VoiceInstance* current,
                           char* language, int32_t languageCap, VoiceInstance*& voice);

}  // namespace mirt::MIRTData
