// A preprocessing search without an engine: rule texts compiled as user or
// system files against the standard test graphemes, a voice instance holding
// those networks and lexicons, a channel record with the stage's record, and
// simple tokens buffered as the stage buffers them. Tests, benchmarks and fuzz
// targets drive the search through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/ChannelRecord.h"
#include "engine/MIRTDataRecords.h"
#include "engine/MIRTDataVoice.h"
#include "lingware/MIRTKnowlDefPreproc.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "linguistic/MIRTPreprocChannel.h"
#include "resources/MIRTResources.h"
#include "resources/MIRTUserKnowl.h"

namespace mirt::testsupport {

class PreprocRig {
public:
    // Initialises MIRTPreproc and the rule compiler in ctx (which stays the caller's).
    explicit PreprocRig(InstanceContext* ctx);
    ~PreprocRig();
    PreprocRig(const PreprocRig&) = delete;
    PreprocRig& operator=(const PreprocRig&) = delete;

    // A user-lexicon category that user rule files may name in lex<...>.
    void AddCategory(const std::string& name, int16_t value);
    // Compiles text (a user or a system rule file); nullptr when it does not load.
    MIRTKnowlDef::PreprocKnowledge* Compile(const std::string& text, bool system = false);

    // Before Start: the voice's own network, its user networks (in slot order) and lexicons.
    void SetOwnNetwork(const MIRTKnowlDef::PreprocKnowledge* network);
    void AddUserNetwork(const MIRTKnowlDef::PreprocKnowledge* network);
    // Lexicons of (word, category) entries: a user full-form lexicon, one of the voice's own.
    using Words = std::vector<std::pair<std::string, int32_t>>;
    void AddUserLexicon(const Words& words);
    void AddOwnLexicon(const Words& words);

    // The voice instance of what was added so far, made at the first call.
    MIRTData::VoiceInstance* Voice();
    // Makes the voice instance (when not made yet) and the channel's record with the named context current
    // (none when the voice has no context of that name).
    MIRTPreproc::PreprocChannel& Start(const std::string& context = "DEFAULT");
    MIRTPreproc::PreprocChannel& Record() { return *MIRTPreproc::GetPreprocChannel(&channel_); }
    ChannelRecord& Channel() { return channel_; }

    // Buffers a simple token (input list and token entry); returns the item.
    MIRTData::Item* Token(MIRTData::SimpleTokenType type, const std::string& text, int32_t subType = 0,
                          int32_t value = 0);
    // Buffers the letters, digits, blanks and other characters of text as simple tokens.
    void Text(const std::string& text);
    // Calls the search step as the stage does until it finishes or waits; the search state.
    int32_t Run(bool flush);
    // Frees the buffered items and token entries (the search goes on idle).
    void Clear();
    // As the stage does after a finished search: frees the tokens the best path read (the first
    // token when there is no reading) and rebuilds the entries of the rest; the search goes on
    // idle. Returns the tokens freed.
    int32_t Consume();
    // Buffers a token and searches, consuming readings, until the search waits or nothing is left;
    // Finish reads what is left as at the end of the input. Both return the readings found.
    int32_t Feed(MIRTData::SimpleTokenType type, const std::string& text, int32_t value = 0, int32_t subType = 0);
    int32_t Finish();

    // The best path: tokens it consumes, the cost, the production names of its elements.
    int32_t BestTokens() const;
    int32_t BestCost() const;
    std::vector<std::string> BestProductions() const;

private:
    InstanceContext* ctx_;
    std::unique_ptr<MIRTKnowlDef::VoiceKnowledge> voiceKnowledge_;
    std::unique_ptr<MIRTResources::LwKnowledge> knowledge_;
    MIRTUserKnowl::RuleLingware lingware_;
    int32_t userNetworks_ = 0;
    int32_t userLexicons_ = 0;
    MIRTData::VoiceInstance* voice_ = nullptr;
    ChannelRecord channel_;
    std::vector<MIRTKnowlDef::PreprocKnowledge*> compiled_;
};

}  // namespace mirt::testsupport
