// The working records of accentuation by patterns, shared by its two source
// files: the accent tree, the phrase records and one run's view of the
// voice's knowledge. Everything lives in working memory of one step.
#pragma once

#include <cstdint>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTAccPhr::Work {

// Implementation slots read by the patterns.
inline constexpr int32_t kSlotExclamation = 1;
inline constexpr int32_t kSlotQuestion = 2;
inline constexpr int32_t kSlotAnyFirst = 25;   // a sequence of any length, shortest first
inline constexpr int32_t kSlotAnyLast = 26;    // a sequence of any length, longest first
inline constexpr int32_t kSlotAnyCons = 27;    // any constituent; carries switches and default patterns
inline constexpr int32_t kSlotContains = 28;   // a constituent with a match anywhere below
inline constexpr int32_t kSlotSeparator = 42;  // in the grapheme properties: 1 phrase end
inline constexpr int32_t kSlotAccentable = 54;
inline constexpr int32_t kSlotPatterns = 55;
inline constexpr int32_t kSlotNoShift = 56;
inline constexpr int32_t kSlotForced = 57;
inline constexpr int32_t kSlotQuestionWord = 58;
inline constexpr int32_t kSlotAlone = 74;       // match alone, weaken before normalising
inline constexpr int32_t kSlotNoDeletion = 75;  // no postcyclic deletion
inline constexpr int32_t kSlotFirstNucleus = 76;
inline constexpr int32_t kPhraseSeparator = 1;
inline constexpr int32_t kQuestionWord = 2;
inline constexpr int32_t kAlternative = 3;

// A node of the accent tree: a constituent (category, children) or a word's leaf.
struct AccNode {
    AccNode* next;
    AccNode* child;
    uint8_t leaf;
    uint16_t category;
    MIRTData::PhoneEle* phones;
    int16_t accent;
    MIRTData::CommandRec* commands;
};

// One phrase record per word, then the closing record.
struct Phrase {
    Phrase* next;
    int16_t index;      // boundary strength before the word; -1 deleted
    int32_t accented;   // accented words of the phrase starting here
    int32_t syllables;
    MIRTData::CommandRec* punct;  // commands up to a phrase-ending PUNCT
    uint16_t category;
    int16_t accent;
    MIRTData::PhoneEle* phones;
    MIRTData::CommandRec* other;
    MIRTData::PhraseType type;
    bool closing;
};

// One run: the voice's knowledge and the matcher's state.
struct Run {
    InstanceContext* ctx;
    const MIRTKnowlDef::VoiceKnowledge* voice;
    int16_t trace;
    AccNode* marked = nullptr;
    int32_t steps = 0;     // match calls left in the current try
    bool limitSaid = false;
    // Commands of constituents, waiting for the next word (or the closing record).
    MIRTData::CommandRec* carried = nullptr;
    MIRTData::CommandRec* carriedTail = nullptr;
};

// The implementation slot's value; 0 when the voice has none.
int32_t Slot(const Run& r, int32_t slot);
// The first unconditional value of a category's property (given by slot); -1 when none.
int32_t CatInt(const Run& r, int32_t category, int32_t slot);
// TRUE when the category has the value for the property of slot.
bool CatHas(const Run& r, int32_t category, int32_t slot, int32_t value);
// TRUE when the any-constituent symbol sets the switch of slot to 1.
bool Switch(const Run& r, int32_t slot);
// The category's name in the category table.
void WriteCat(const Run& r, int32_t category);
// Writes the accent tree on one line.
void WriteAccTree(const Run& r, const AccNode* tree);

// The accent tree of a reduced tree (working memory).
AccNode* BuildAccentTree(Run& r, const MIRTData::TreeNode* tree);
// Cyclic accentuation of a node and its subtree; returns its accented units.
int32_t ApplyAccentPatterns(Run& r, AccNode* node);

// The phrase records of the accent tree and the closing record with the sentence's commands.
Phrase* InitialPhrasing(Run& r, const AccNode* tree, const MIRTData::CommandRec* commands);
void MeltPhrases(Run& r, Phrase* records);
void PostcyclicDeletion(Run& r, Phrase* records);
void SetPhraseTypes(Run& r, Phrase* records);
void NormalizeAccents(Run& r, Phrase* records);
void ReducePitchAccents(Run& r, Phrase* records);
// The phone list of the records (working memory).
void TransferToPhoneList(Run& r, const Phrase* records, MIRTData::PhoneEle*& head, MIRTData::PhoneEle*& tail);
// Writes the records after a title (trace).
void WritePhrases(const Run& r, std::string_view title, const Phrase* records);

}  // namespace mirt::MIRTAccPhr::Work
