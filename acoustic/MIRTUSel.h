// Stage 11, unit selection: every phone list (with or without explicitly
// given corpus units) becomes one signal-synthesis list naming the corpus unit,
// duration and pitch of each half-phone; silences become silence lists, command
// items apply the speed, pitch, volume, prosody-context and ignore-signal
// settings they carry and pass on, every other item passes on unchanged. A
// voice without unit-selection data passes on only the commands of its phone lists.
//
// Runs in the thread of the call that feeds the channel. The stage keeps no
// per-channel record: its settings live in the channel. The items it emits
// belong to the next stage; the hook parameter record belongs to the instance.
#pragma once

#include <cstdint>

#include "acoustic/MIRTUSelAux.h"
#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTUSel {

inline constexpr StageId kStage = 11;
// The peak working-memory counter of the stage.
inline constexpr int32_t kPeakUSel = 11;

// A candidate of one half-phone, made by the search.
struct CandEle;
// One explicitly given half-phone unit.
struct UnitNode;

// One half-phone of a phrase's path (dynamic memory, two per FeatEle).
struct PathEle {
    PathEle* next;
    PathEle* prev;
    MIRTUSelAux::FeatEle* feat;
    CandEle* candidates;
    // The chosen unit: corpus and element number (-1: none) and its short form.
    int32_t corpus;
    int32_t element;
    uint16_t length;
    uint8_t f0Beg;
    uint8_t f0Mid;
    uint8_t f0End;
    uint8_t voicedAtEnd;
    uint8_t eleFlag;
    uint8_t leftFlag;
    uint8_t rightFlag;
    int16_t phone;
    uint8_t side;  // 1 left half, 0 right half
    uint8_t cleared;
    // Synthesis targets: F0 at start and end (Hz, or per mille of the unit's own F0 when
    // negative), duration of the half-phone (samples).
    int32_t synF0Start;
    int32_t synF0End;
    int32_t synDuration;
    MIRTData::CommandRec* commands;  // left halves: a copy of the record's commands
};

// Registers "MIRTUSel", initialises the modules it uses and registers the stage.
void Init(InstanceContext* ctx);
// The stage's step; owns the item.
void USelStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// The stage's part of a new channel: its random seed starts at 0.
void NewUSelChannel(InstanceContext* ctx, ChannelRecord* channel);

// Applies SPEED, PITCH, VOLUME, PROSODYCONTEXT, IGNSIGSTART and IGNSIGEND to the channel
// being served; other commands are left alone.
void ApplySynthModifCommands(InstanceContext* ctx, const MIRTData::CommandRec* list);
// Treats one phrase: its phone list (the item's, changed in place), the explicit units
// and scope record of a ScUnits item (nullptr for a plain phone list); the phrase's
// signal-synthesis item goes to the output list.
void TreatPhonList(InstanceContext* ctx, MIRTData::UnitEntry* units, MIRTData::PhoneEle*& phones,
                   MIRTData::ScopeRecord* scope);
// Finds the path of a phrase (explicit units as nodes, two per record: nullptr for none);
// pathList := its half-phones.
void DoPreselectionAndOptimization(InstanceContext* ctx, MIRTUSelAux::FeatEle* featList, const UnitNode* units,
                                   PathEle*& pathList);
// Appends the phrase's signal-synthesis elements to the signal list.
void DoSynthesis(InstanceContext* ctx, const MIRTData::ScopeRecord* scope, MIRTUSelAux::FeatEle* featList,
                 PathEle* pathList);
// Frees the path and its command lists; pathList := nullptr.
void DisposePathList(InstanceContext* ctx, PathEle*& pathList);
// When the signal list holds elements, one SIGSYN item with them joins the output list.
void FlushSigItems(InstanceContext* ctx);
// 0 when a target boundary (type 0..3) and a unit's boundary are compatible, else 1.
int32_t BoundaryMismatch(InstanceContext* ctx, int32_t target, int32_t unit);

}  // namespace mirt::MIRTUSel
