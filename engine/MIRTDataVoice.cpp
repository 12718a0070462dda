/*
 * Builds the run-time instance of a voice from its loaded knowledge, takes it down again, answers
 * lookups on it and switches channels between voices and contexts. Building checks the parameters,
 * opens the phone-string file and the corpora, and then lists the networks before the contexts,
 * because context entries are resolved against the network list. When a check or an opening fails,
 * the half-built instance goes through the normal disposal, which relies on unset pointers being
 * null. A channel holds bare pointers and indexes into its voice, so a change of voice also
 * selects its preprocessing context and template contexts anew.
 */
#include "engine/MIRTDataVoice.h"

#include <algorithm>
#include <cstring>

#include "engine/MIRTDataVars.h"
#include "engine/MIRTHooks.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModFiles.h"

namespace mirt::MIRTData {

namespace KD = MIRTKnowlDef;

namespace {

constexpr MemKind kDyn = MemKind::dynamic;

// The string at offset of the network's character pool; empty when the offset is outside it.
std::string_view PoolText(const KD::PreprocKnowledge* net, int32_t offset) {
    const int32_t size = net->counts[KD::kPreprocChars];
    // Offset 0 means no text. The result then has a null data pointer, which AddNetwork tests for.
    // A valid text cannot run past the pool: with size 50 and offset 40 at most 10 bytes are
    // looked at.
    if (net->chars == nullptr || offset <= 0 || offset >= size) return {};
    return View(reinterpret_cast<const char*>(net->chars) + offset, size - offset);
}

// Null when any link is missing; callers must be ready for a voice without a table.
const KD::SymTable* PhoneTable(const KD::VoiceKnowledge* v) {
    return v != nullptr && v->tables != nullptr ? v->tables->symTab2 : nullptr;
}

bool SameName(std::string_view a, const char* b, int32_t cap) {
    // Only the first cap characters of the sought name count: with cap 4, "abcdef" equals a field
    // filled with "abcd".
    return a.substr(0, static_cast<size_t>(cap)) == View(b, cap);
}

// The last 32-bit word of the phone-string file, a typed integer of the container
// (four bytes, low first, holding value + 2^31); FALSE when the file has no word after its header.
bool ReadTrailingWord(InstanceContext* ctx, MIRTBinFiles::BinFile* file, int32_t dataStart, int32_t& word) {
    const int32_t length = MIRTBinFiles::FileLength(ctx, file);
    // The word must lie wholly behind the header. With data starting at 20, a file of 24 bytes
    // passes and one of 23 does not.
    if (length < 4 || length - 4 < dataStart) return false;
    MIRTBinFiles::SetPos(ctx, file, length - 4);
    uint8_t bytes[4] = {};
    int32_t n = 4;
    // n goes in as the number of bytes wanted and comes back as the number read; a short read
    // counts as no word.
    if (!MIRTBinFiles::ReadBytes(ctx, file, bytes, n) || n != 4) return false;
    word = MIRTBinFiles::DecodeOffsetInt32(bytes);
    return true;
}

// Opens the phone-string file K names; FALSE marks the voice unusable.
bool OpenPhoneStringFile(InstanceContext* ctx, VoiceInstance* voice) {
    const LwKnowledge* k = voice->knowledge;
    const KD::VoiceKnowledge* v = k->voice;
    const std::string_view name = View(k->extPhonStrFile, MIRTResources::kRecordNameLen);
    // A voice that names no such file is fine and keeps a null file pointer.
    if (name.empty()) return true;
    MIRTBinFiles::HeaderTable fields{};
    MIRTBinFiles::ClearHeaderFields(ctx, fields);
    int32_t dataStart = 0;
    // The name is the full name the resource manager found; the configuration's path is the fallback.
    MIRTBinFiles::OpenBinFile(ctx, voice->phoneStringFile, 0, View(k->configPath, MIRTResources::kPathLen), name,
                              fields, dataStart);
    if (voice->phoneStringFile == nullptr) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorpusFile, "error opening text ana phon str file '%s'", name);
        return false;
    }
    int32_t word = 0;
    const bool hasWord = ReadTrailingWord(ctx, voice->phoneStringFile, dataStart, word);
    // The last word must equal the value in the voice knowledge, which ties the file to this
    // voice. Knowledge without that value cannot be matched, so the file is refused then too.
    if (!hasWord || v->externPhonStr == nullptr || word != v->externPhonStr->value) {
        MIRTBinFiles::Close(ctx, voice->phoneStringFile);
        MIRTOS::RaiseError(ctx, MIRTErr::kCorpusFile,
                           "error opening text ana phon str file '%s' : signature does not match main pil", name);
        return false;
    }
    MIRTOS::TraceMsg(ctx, "opened text ana phon string file '%s'\n", name);
    return true;
}

// Makes and opens the corpora of the voice; FALSE when one does not open.
bool OpenCorpora(InstanceContext* ctx, VoiceInstance* voice) {
    const MIRTHooks::CorpusCalls& calls = MIRTHooks::GetCorpusCalls(ctx);
    const LwKnowledge* k = voice->knowledge;
    const KD::VoiceKnowledge* v = k->voice;
    for (int32_t i = 0; i < kVoiceCorpora; ++i) {
        const std::string_view file = View(k->corpusFiles[i], MIRTResources::kRecordNameLen);
        // A skipped corpus leaves its pointer null and is no failure.
        if (v->corpora[i] == nullptr || file.empty() || k->corpusSkipped[i] != 0) continue;
        if (calls.newCorpus == nullptr) continue;  // no corpus module in this instance
        const std::string_view paths = v->pathList != nullptr ? View(v->pathList->paths, KD::kPathListLen) : "";
        // The corpus goes into the voice before it is opened, so that disposal also reaches one
        // that fails to open.
        calls.newCorpus(ctx, i, v->corpora[i], file, v->corpDecompr[i], paths, PhoneTable(v), voice->corpora[i]);
        bool ok = false;
        calls.openCorpus(ctx, voice->corpora[i], true, ok);
        // The corpora made so far stay in the voice; NewVoiceInstance disposes of them.
        if (!ok) return false;
    }
    return true;
}

// Unit selection reads a voice's first parameter record whenever it has corpus 0, and the
// second in selection mode 1; a voice that lacks them is refused.
bool HasUSelParams(InstanceContext* ctx, const KD::VoiceKnowledge* v) {
    const KD::CorpusDescr* first = v->corpora[0];
    if (first == nullptr) return true;
    // Mode 1 needs both records, the other modes only the first. A voice without corpus 0 has
    // already passed above.
    if (v->uselParams != nullptr && (first->selectionMode != 1 || v->acUselParams != nullptr)) return true;
    MIRTOS::RaiseError(ctx, MIRTErr::kCorpusFile, "voice has no unit-selection parameters");
    return false;
}

void AddNetwork(InstanceContext* ctx, VoiceInstance* voice, const KD::PreprocKnowledge* net) {
    NetworkNode* node = NewRec<NetworkNode>(ctx, kDyn);
    node->network = net;
    // Points into the network's own pool, so the network must outlive this node.
    node->name = PoolText(net, net->nameIndex).data();
    // AddContextEntry builds a string_view from this pointer, which must not be null.
    if (node->name == nullptr) node->name = "";
    // Added at the front, so a search by name meets the networks added last first: the user's
    // before the voice's own.
    node->next = voice->networks;
    voice->networks = node;
}

void CopyUserSlots(UserLexSlot* slots, MIRTLex::Lexicon* const* lexica) {
    // Shares the lexicon pointers without copying the lexica. A slot is active exactly when it has
    // one.
    for (int32_t i = 0; i < MIRTResources::kUserSlots; ++i) slots[i] = {lexica[i], lexica[i] != nullptr};
}

}  // namespace

const KD::VoiceKnowledge* VoiceOf(const VoiceInstance* voice) {
    return voice != nullptr && voice->knowledge != nullptr ? voice->knowledge->voice : nullptr;
}

void NewVoiceInstance(InstanceContext* ctx, LwKnowledge* knowledge, VoiceInstance*& voice) {
    voice = nullptr;
    // Without knowledge the caller gets a null voice and no error is raised.
    if (knowledge == nullptr || knowledge->voice == nullptr) return;
    const KD::VoiceKnowledge* v = knowledge->voice;
    voice = NewRec<VoiceInstance>(ctx, kDyn);
    voice->knowledge = knowledge;
    // The steps stop at the first failure, so later files are not opened for a voice that is
    // already refused.
    bool usable = HasUSelParams(ctx, v) && OpenPhoneStringFile(ctx, voice);
    usable = usable && OpenCorpora(ctx, voice);
    if (v->preprocNet != nullptr) AddNetwork(ctx, voice, v->preprocNet);
    for (const KD::PreprocKnowledge* net : knowledge->userPreproc) {
        if (net != nullptr) AddNetwork(ctx, voice, net);
    }
    // Must follow the AddNetwork calls: entries that name a network not yet listed would be
    // dropped.
    BuildContextList(ctx, voice);
    // Starts at slot 1, since slot 0 is kept for entries added at run time. The phonetic
    // exceptions have no such slot and start at 0.
    CopyUserSlots(voice->userFullForm + 1, knowledge->userFullLex);
    CopyUserSlots(voice->userMorpheme + 1, knowledge->userMorphLex);
    CopyUserSlots(voice->phonExceptions, knowledge->userPhonLex);
    // Index 0 stands for "NONE" and stays null in the cleared record. Three template sets take the
    // indexes 1 to 3 and make the count 4.
    voice->tmplContextCount = 1;
    // A count out of range in the knowledge must not lead past the end of its array.
    const int32_t count = std::clamp(v->prosoTmplCount, 0, KD::kVoiceProsoTmpls);
    for (int32_t i = 0; i < count && voice->tmplContextCount < kTmplContexts; ++i) {
        voice->tmplContexts[voice->tmplContextCount++] = v->prosoTmpls[i];
    }
    // Also sets voice back to null, which is how the caller learns of the failure.
    if (!usable) DisposeVoiceInstance(ctx, voice);
}

// The caller first takes the voice out of its list and away from channels and saved settings;
// nothing here clears pointers that still lead to it or its contexts.
void DisposeVoiceInstance(InstanceContext* ctx, VoiceInstance*& voice) {
    if (voice == nullptr) return;
    while (voice->contexts != nullptr) {
        ContextNode* node = voice->contexts;
        // The next pointer is read before the node is freed; the same holds for the entries and
        // networks below.
        voice->contexts = node->next;
        while (node->entries != nullptr) {
            ContextEntry* e = node->entries;
            node->entries = e->next;
            FreeRec(ctx, e);
        }
        FreeRec(ctx, node);
    }
    while (voice->networks != nullptr) {
        NetworkNode* node = voice->networks;
        voice->networks = node->next;
        FreeRec(ctx, node);
    }
    const MIRTHooks::CorpusCalls& calls = MIRTHooks::GetCorpusCalls(ctx);
    for (void*& corpus : voice->corpora) {
        if (corpus == nullptr) continue;
        // Needs no test of the call itself: a corpus is only here if the corpus module made it.
        calls.closeCorpus(ctx, corpus);
        calls.disposeCorpus(ctx, corpus);
        corpus = nullptr;
    }
    if (voice->phoneStringFile != nullptr) MIRTBinFiles::Close(ctx, voice->phoneStringFile);
    // Slot 0 holds the entries added at run time; the other slots belong to the resources.
    MIRTLex::DisposeLexicon(ctx, voice->userFullForm[0].lexicon);
    MIRTLex::DisposeLexicon(ctx, voice->userMorpheme[0].lexicon);
    FreeRec(ctx, voice);
}

// --- lookups ------------------------------------------------------------------------

void FindVoiceInstance(InstanceContext*, VoiceInstance* first, std::string_view name, VoiceInstance*& voice) {
    voice = first;
    // An empty name means the first voice, or null when the list is empty.
    if (name.empty()) return;
    while (voice != nullptr && !SameName(name, voice->knowledge->name, kVoiceNameLen)) voice = voice->next;
}

void FindContext(InstanceContext*, ContextNode* list, std::string_view name, ContextNode*& node) {
    // An empty name has no special meaning here, unlike for voices; without a match the node ends
    // up null.
    node = list;
    while (node != nullptr && !SameName(name, node->name, kContextNameLen)) node = node->next;
}

bool FindTmplProsoContext(InstanceContext*, const VoiceInstance* voice, int32_t alphabetSym, int32_t languageSym,
                          std::string_view name, int32_t& index) {
    index = 0;
    // Known without any voice and whatever the symbols are, so a reset to "NONE" cannot fail.
    if (name == "NONE") return true;
    if (voice == nullptr) return false;
    for (int32_t i = 1; i < voice->tmplContextCount; ++i) {
        const KD::ProsoTmplSet* set = voice->tmplContexts[i];
        // Name, alphabet and language must all agree, so sets of the same name can exist for
        // several languages.
        if (set != nullptr && SameName(name, set->name, KD::kTmplNameLen) && set->s0 == alphabetSym &&
            set->s1 == languageSym) {
            index = i;
            return true;
        }
    }
    return false;
}

void TmplProsoContextName(InstanceContext* ctx, const VoiceInstance* voice, int32_t index, char* alphabet,
                          int32_t alphabetCap, char* language, int32_t languageCap, char* context,
                          int32_t contextCap) {
    // All three texts are emptied first, so they are terminated on every way out.
    BoundedText(alphabet, alphabetCap).AssignTerminated("");
    BoundedText(language, languageCap).AssignTerminated("");
    BoundedText(context, contextCap).AssignTerminated("");
    if (index == 0) {
        BoundedText(context, contextCap).AssignTerminated("NONE");
        return;
    }
    if (voice == nullptr || index < 0 || index >= voice->tmplContextCount || voice->tmplContexts[index] == nullptr) {
        return;
    }
    const KD::ProsoTmplSet* set = voice->tmplContexts[index];
    const KD::SymTable* table = PhoneTable(VoiceOf(voice));
    // Without a table the alphabet and language stay empty, but the context name is still given.
    if (table != nullptr) {
        MIRTKnowl::AlphabetSymName(ctx, table, set->s0, alphabet, alphabetCap);
        MIRTKnowl::AlphabetSymName(ctx, table, set->s1, language, languageCap);
    }
    BoundedText(context, contextCap).AssignTerminated(View(set->name, KD::kTmplNameLen));
}

bool FindVoiceDataFile(InstanceContext* ctx, const VoiceInstance* voice, std::string_view name) {
    const KD::VoiceKnowledge* v = VoiceOf(voice);
    if (v == nullptr) return false;
    // Without a path list the search runs with an empty one.
    const std::string_view paths = v->pathList != nullptr ? View(v->pathList->paths, KD::kPathListLen) : "";
    return MIRTOS::FileExistsInPath(ctx, paths, name);
}

bool FindPlayedFile(InstanceContext* ctx, const VoiceInstance* voice, std::string_view name, bool warn) {
    const bool allowed = ModFiles::TextNameAllowed(name);
    // The name is judged before the search, so a refused name is never looked up on disk.
    if (allowed && FindVoiceDataFile(ctx, voice, name)) return true;
    // With warn false this is a silent test.
    if (!warn) return false;
    // An empty name is reported as not found, not as refused.
    if (!allowed && !name.empty()) {
        MIRTOS::Warning(ctx, MIRTErr::kFileNotOpened,
                        "file '%s' refused (absolute, '..' or special name); synthesizing enclosed text instead", name);
    } else {
        MIRTOS::Warning(ctx, MIRTErr::kFileNotOpened, "file '%s' not found; synthesizing enclosed text instead", name);
    }
    return false;
}

// --- context lists ---------------------------------------------------------------------

void AddContextEntry(InstanceContext* ctx, VoiceInstance* voice, std::string_view contextName,
                     std::string_view networkName, std::string_view productionName) {
    ContextNode* node = nullptr;
    FindContext(ctx, voice->contexts, contextName, node);
    // The context is made before its network and production are looked up, so it exists, perhaps
    // without entries, even when they are missing.
    if (node == nullptr) {
        node = NewRec<ContextNode>(ctx, kDyn);
        BoundedText(node->name).AssignTerminated(contextName);
        node->next = voice->contexts;
        voice->contexts = node;
    }
    const NetworkNode* net = voice->networks;
    while (net != nullptr && std::string_view(net->name) != networkName) net = net->next;
    if (net == nullptr) return;
    const KD::PreprocKnowledge* k = net->network;
    // The index is stored in 16 bits, so the highest one used is 65535. The loop starts at 1
    // because element 0 is not a production.
    const int32_t refs = std::min(k->counts[KD::kPreprocProductions], 65536);
    for (int32_t i = 1; i < refs && k->productions != nullptr; ++i) {
        if (PoolText(k, k->productions[i].nameIndex) == productionName) {
            ContextEntry* e = NewRec<ContextEntry>(ctx, kDyn);
            e->network = k;
            e->refIndex = static_cast<uint16_t>(i);
            // Added at the front, so the entries stand in the reverse order of their adding.
            e->next = node->entries;
            node->entries = e;
            return;
        }
    }
}

void BuildContextList(InstanceContext* ctx, VoiceInstance* voice) {
    // Networks that name the same context share one node, since AddContextEntry looks for an
    // existing one first.
    for (const NetworkNode* net = voice->networks; net != nullptr; net = net->next) {
        const KD::PreprocKnowledge* k = net->network;
        if (k->contexts == nullptr) continue;
        for (int32_t i = 1; i < k->counts[KD::kPreprocContexts]; ++i) {
            const KD::PreprocContextEntry& c = k->contexts[i];
            AddContextEntry(ctx, voice, PoolText(k, c.contextName), PoolText(k, c.networkName),
                            PoolText(k, c.productionName));
        }
    }
}

// --- channel settings ----------------------------------------------------------------

namespace {

// Makes the context of that name current; clear: a missing context leaves none current
// (the old one belongs to another voice's list).
void SelectPreprocContext(InstanceContext* ctx, ChannelRecord* channel, std::string_view name, bool clear) {
    const VoiceInstance* voice = channel->voice;
    if (voice == nullptr || voice->networks == nullptr) {
        // A voice without networks has no contexts to choose from, so this gives no warning.
        if (clear) channel->preprocContext = nullptr;
        return;
    }
    ContextNode* node = nullptr;
    FindContext(ctx, voice->contexts, name, node);
    if (node == nullptr) {
        MIRTOS::Warning(ctx, MIRTErr::kContextNotFound, "preproc context '%s' not found; no change", name);
        if (clear) channel->preprocContext = nullptr;
        return;
    }
    channel->preprocContext = node;
    // Set even when the same context is chosen again, but not when the name is missing.
    channel->preprocContextChanged = true;
}

}  // namespace

void SetVoice(InstanceContext* ctx, ChannelRecord* channel, std::string_view name, bool isInitial) {
    if (channel == nullptr) return;
    // An empty name goes back to the default voice. In the initial call it takes the first voice
    // of the list instead.
    if (!isInitial && name.empty()) {
        channel->voice = channel->defaultVoice;
    } else {
        VoiceInstance* voice = nullptr;
        FindVoiceInstance(ctx, channel->voices, name, voice);
        if (voice == nullptr) {
            MIRTOS::Warning(ctx, MIRTErr::kVoiceNotFound, "voice '%s' not found; no change", name);
            // Leaves before any reset below, so the channel keeps its old voice with the contexts
            // that fit it.
            return;
        }
        if (isInitial) channel->defaultVoice = voice;
        channel->voice = voice;
    }
    // Comes after the change of voice, because the context is looked up in the list of the
    // channel's current voice.
    SelectPreprocContext(ctx, channel, "DEFAULT", true);
    const KD::VoiceKnowledge* v = VoiceOf(channel->voice);
    const std::string_view language = v != nullptr ? View(v->language, KD::kLanguageLen) : "";
    for (int32_t slot = 0; slot < 2; ++slot) {
        // The old indexes count in the former voice's table and would pick other sets in the new
        // one, so both slots go back to 0.
        SetTmplProsoContextByName(ctx, channel, "x-MIRT-x-sampa", language, "NONE", slot);
    }
    channel->markupMode = 1;
}

void SetPreprocContext(InstanceContext* ctx, ChannelRecord* channel, std::string_view name) {
    // Here a missing name keeps the current context, which still belongs to the same voice.
    if (channel != nullptr) SelectPreprocContext(ctx, channel, name, false);
}

void SetTmplProsoContext(InstanceContext* ctx, ChannelRecord* channel, int32_t alphabetSym, int32_t languageSym,
                         std::string_view name, int32_t slot) {
    // A channel has two template slots, 0 and 1; other numbers are ignored without a warning.
    if (channel == nullptr || slot < 0 || slot > 1) return;
    int32_t index = 0;
    if (!FindTmplProsoContext(ctx, channel->voice, alphabetSym, languageSym, name, index)) {
        MIRTOS::Warning(ctx, MIRTErr::kContextNotFound, "template prosody context '%s' not found; no change", name);
        return;
    }
    channel->tmplContexts[slot] = index;
}

void SetTmplProsoContextByName(InstanceContext* ctx, ChannelRecord* channel, std::string_view alphabet,
                               std::string_view language, std::string_view name, int32_t slot) {
    if (channel == nullptr) return;
    const KD::SymTable* table = PhoneTable(VoiceOf(channel->voice));
    // Without a table both symbols become -1. "NONE" is still found then, as it does not look at
    // them.
    const int32_t alphabetSym = table != nullptr ? MIRTKnowl::VoiceAlphabetSymId(ctx, table, alphabet) : -1;
    const int32_t languageSym = table != nullptr ? MIRTKnowl::AlphabetSymId(ctx, table, language) : -1;
    SetTmplProsoContext(ctx, channel, alphabetSym, languageSym, name, slot);
}

void SetMarkupMode(InstanceContext*, ChannelRecord* channel, int32_t mode) {
    if (channel != nullptr) channel->markupMode = mode;
}

namespace {

// Calls f(channel field, settings field) for every field of the settings.
template <class C, class S, class F>
void EachSetting(C& c, S& s, F f) {
    // One list serves both saving and restoring, so a new setting needs a single line here and
    // cannot be handled in one direction only.
    f(c.voice, s.voice);
    f(c.defaultVoice, s.defaultVoice);
    // Belongs to the voice copied above; the two must travel together, as must the template
    // indexes below.
    f(c.preprocContext, s.preprocContext);
    f(c.preprocContextChanged, s.preprocContextChanged);
    f(c.tmplContexts[0], s.tmplContexts[0]);
    f(c.tmplContexts[1], s.tmplContexts[1]);
    f(c.markupMode, s.markupMode);
    f(c.speed, s.speed);
    f(c.pitch, s.pitch);
    f(c.volume, s.volume);
    f(c.sigSpeed, s.sigSpeed);
    f(c.pitchMult, s.pitchMult);
    f(c.pitchAdd, s.pitchAdd);
    f(c.jitterOn, s.jitterOn);
    f(c.jitFrequ, s.jitFrequ);
    f(c.jitVar, s.jitVar);
    f(c.jitWeight, s.jitWeight);
    f(c.resampFactor, s.resampFactor);
    f(c.resampQuality, s.resampQuality);
    f(c.echoDelay, s.echoDelay);
    f(c.echoDecay, s.echoDecay);
    f(c.echoPortion, s.echoPortion);
}

}  // namespace

void SaveChannelSettings(InstanceContext*, const ChannelRecord* channel, ChannelSettings& settings) {
    // Copies pointers, not the voice or context behind them, so the settings are good only while
    // that voice instance lives.
    if (channel != nullptr) EachSetting(*channel, settings, [](const auto& c, auto& s) { s = c; });
}

void RestoreChannelSettings(InstanceContext*, ChannelRecord* channel, const ChannelSettings& settings) {
    // Writes the fields directly without going through SetVoice, whose resets would undo the saved
    // contexts and markup mode.
    if (channel != nullptr) EachSetting(*channel, settings, [](auto& c, const auto& s) { c = s; });
}

}  // namespace mirt::MIRTData
