// A unit-selection fixture voice: a phone table with its implementation slots,
// phone properties (nuclei and one tone-mapped phone), optional level properties,
// two unit-selection parameter records, synthesis and output rates that differ
// (16000 and 22050 Hz) and the sample corpus of coding type 0 as corpus 0, opened
// with its signal in memory. A channel over the voice hands what stage 11 emits
// to a collector.
//
// The voice owns its records; the symbol and property tables live in the
// instance's permanent memory. One instance, one thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "acoustic/MIRTCorp.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTItemIO.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/CorpusWriter.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

struct USelVoice {
    // Phones (symbol numbers of the phone table).
    static constexpr uint16_t kPause = 1;       // "_": the silence phone
    static constexpr uint16_t kNoPhone = 2;     // "#": the neighbour of the list ends
    static constexpr uint16_t kA = 3;           // "a", a nucleus
    static constexpr uint16_t kE = 4;           // "e", a nucleus
    static constexpr uint16_t kT = 5;           // "t"
    static constexpr uint16_t kN = 6;           // "n"
    static constexpr uint16_t kS = 7;           // "s"
    static constexpr uint16_t kA3 = 8;          // "a3": selected as "a" with tone 3, a nucleus
    // Property numbers.
    static constexpr int32_t kNucleusProp = 7;
    static constexpr int32_t kMapProp = 8;
    static constexpr int32_t kToneProp = 9;
    static constexpr int32_t kBreakProp = 10;
    static constexpr int32_t kSpeedProp = 11;
    static constexpr int32_t kPitchProp = 12;
    static constexpr int32_t kVolumeProp = 13;
    // Level L (1..6) is the accent-phrase symbol kLevelSym + L.
    static constexpr int32_t kLevelSym = 100;
    static constexpr int32_t kSynthesisRate = 16000;
    static constexpr int32_t kOutputRate = 22050;

    // withCorpus FALSE: a voice without unit-selection data.
    explicit USelVoice(InstanceContext* ctx, bool withCorpus = true);
    ~USelVoice();
    USelVoice(const USelVoice&) = delete;
    USelVoice& operator=(const USelVoice&) = delete;

    // Level properties: (level, property, value) entries of the accent-phrase table.
    void SetLevelProperties(const std::vector<std::array<int32_t, 3>>& entries);

    InstanceContext* ctx;
    MIRTKnowlDef::VoiceKnowledge knowledge{};
    MIRTKnowlDef::LingTables tables{};
    MIRTKnowlDef::ImplIds ids{};
    // [0]: byte 29 set (phrase type 4 keeps its class 4); [1]: the second record, byte 29 clear.
    MIRTKnowlDef::USelParams params[2]{};
    MIRTData::LwKnowledge lw{};
    MIRTData::VoiceInstance voice{};
    SampleCorpus sample{0};
    MIRTCorp::CorpusRec* corpus = nullptr;
};

// A channel of a voice with stage 11's successor collecting the items, and the channel's
// item view so that item outputs can be attached.
struct USelChannel {
    explicit USelChannel(InstanceContext* ctx, MIRTData::VoiceInstance* voice);
    ~USelChannel();
    USelChannel(const USelChannel&) = delete;
    USelChannel& operator=(const USelChannel&) = delete;

    // Sends the unit-selection item output of the channel to text (NUL-free pieces appended).
    void CollectItemOutput();

    InstanceContext* ctx;
    ChannelRecord channel;
    MIRTItemIO::ItemChannel items{};
    std::vector<MIRTData::Item*> out;  // what the stage emitted, in order (owned)
    std::string itemText;
};

}  // namespace mirt::testsupport
