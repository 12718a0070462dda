// The input of unit selection: symbolic prosody levels in command lists become
// numbers, prompts played from sound files are bracketed by phones that give
// unit selection their context, and the phone list of one phrase becomes the
// featList, one target record (FeatEle) per phone with its packed context word.
// Template prosody and the search then read and fill those records.
//
// Per instance, used from the thread of the call that feeds the channel. The
// voice knowledge and parameter record set here are borrowed; featLists and
// the command lists and phone elements made here live in dynamic memory and
// belong to the caller (DisposeFeatList frees a featList).
#pragma once

#include <cstdint>
#include <string_view>

#include "acoustic/MIRTFastLib.h"
#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTUSelAux {

// A duration or F0 target that is not set.
inline constexpr uint16_t kNotSet = 65535;

// The target features of one phone of a phrase.
struct FeatEle {
    FeatEle* next;
    FeatEle* prev;
    MIRTData::CommandRec* commands;  // what the phone carried (owned)
    MIRTFastLib::FeatWord context;
    int16_t phone;  // the symbol used for selection
    int16_t phL;    // the phones of the previous and next records
    int16_t phR;
    // Targets, kNotSet when not set: milliseconds (samples in the second pass of two-pass
    // selection), and F0 in units of 2 Hz.
    uint16_t duration;
    uint16_t f0Beg;
    uint16_t f0Mid;
    uint16_t f0End;
    uint8_t f0Given;   // the F0 values are fixed
    uint8_t voiced;
    uint8_t tmplFlag;  // template prosody wrote the duration or F0
    uint8_t spare;
    // Template prosody's part: the unpacked context word and its own element.
    MIRTFastLib::Features features;
    void* tmplEle;
};

// The break of a symbolic silence whose level is outside 0..6 (ms).
inline constexpr int32_t kDefaultBreak = 300;

// Registers "MIRTUSelAux" and initialises the modules it uses.
void Init(InstanceContext* ctx);
// The voice whose tables the procedures read (nullptr: none; levels take their defaults).
void SetUSelKnowledge(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice);
// The parameter record in use (borrowed).
void SetUSelParams(InstanceContext* ctx, const MIRTKnowlDef::USelParams* params);
const MIRTKnowlDef::USelParams* GetUSelParams(InstanceContext* ctx);

// value := the voice's value of property prop for the level symbol of level 1..6, else def.
void GetLevelValue(InstanceContext* ctx, int32_t level, int32_t prop, int32_t def, int32_t& value);
// value := the break of the default level of a symbolic silence.
void GetDefaultLevelValue(InstanceContext* ctx, int32_t& value);

// Replaces the list by a copy in which level marks of SPEED, PITCH and VOLUME are
// relative values and symbolic silences are silences (one after a silence is dropped).
void ResolveLevelCommands(InstanceContext* ctx, MIRTData::CommandRec*& list);
// Rebuilds the phone list: prompts get their context phones, signal commands their pauses.
void TreatPhonListCommands(InstanceContext* ctx, MIRTData::PhoneEle*& list);
// featList := the records of the phone list (the list is only read); the counts grow
// by the phone elements read and the records made.
void PhonoListToFeat(InstanceContext* ctx, const MIRTData::PhoneEle* list, FeatEle*& featList,
                     int32_t& phoneCount, int32_t& featCount);
// Frees the records and their command lists; list := nullptr.
void DisposeFeatList(InstanceContext* ctx, FeatEle*& list);
// Writes one trace line with the record's phone and features.
void WriteFeat(InstanceContext* ctx, const FeatEle& record);

}  // namespace mirt::MIRTUSelAux
