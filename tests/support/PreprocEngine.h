// A started engine for the preprocessing stage: voice "anna" with the user
// networks, user lexicon and data path given, voice "plain" without networks,
// a step of the caller's after stage 3 and one open channel; and the items
// tests, benchmarks and fuzz targets hand to the stages.
//
// The instance stays the caller's, who has initialised MIRTApplic,
// MIRTSimpleToken and MIRTPreproc in it and started its memory. The networks
// and the lexicon stay the caller's and must outlive the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlDefPreproc.h"
#include "lingware/MIRTLex.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/ExportBuilder.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

struct PreprocVoiceSpec {
    std::vector<MIRTKnowlDef::PreprocKnowledge*> userNetworks;
    MIRTLex::Lexicon* userLexicon = nullptr;  // the first user full-form lexicon
    std::string dataPath;                     // data path list of played files
};

class PreprocEngine {
public:
    // Starts the engine with the step after stage 3; Started() tells whether it did.
    PreprocEngine(InstanceContext* ctx, const PreprocVoiceSpec& spec, MIRTData::StepProc afterStage3);
    // Closes the channel and shuts the engine down.
    ~PreprocEngine();
    PreprocEngine(const PreprocEngine&) = delete;
    PreprocEngine& operator=(const PreprocEngine&) = delete;

    bool Started() const { return channel_ != nullptr; }
    ChannelRecord* Channel() { return channel_; }

    // Hands an item to stage 3 as the simple tokeniser does, or to stage 2 as the host's input.
    void ToStage3(MIRTData::Item* item);
    void ToInput(MIRTData::Item* item);

    // Items in dynamic memory.
    MIRTData::Item* NewItemOf(MIRTData::ItemKind kind);
    MIRTData::Item* NewToken(MIRTData::SimpleTokenType type, const std::string& text, int32_t value = 0);
    MIRTData::Item* NewCommand(MIRTData::CommandKind kind, int32_t val1 = 0, const std::string& str = "");

private:
    InstanceContext* ctx_;
    std::unique_ptr<ExportBuilder> builder_;
    bool started_ = false;
    ChannelRecord* channel_ = nullptr;
};

}  // namespace mirt::testsupport
