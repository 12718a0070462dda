// The working element list of template prosody and the steps that run over it,
// shared by the sources of MIRTTmplProso and its tests (not for other modules).
//
// Everything here lives in working memory for one call of ApplyTmplProso and is
// used from that call's thread only. The steps read the module state that
// TakeChannel sets.
#pragma once

#include <cstdint>
#include <string_view>

#include "acoustic/MIRTTmplProso.h"
#include "engine/MIRTDataVoice.h"
#include "lingware/MIRTKnowlDefVoice.h"

namespace mirt::MIRTTmplProso {

// A duration or F0 value that is not set.
inline constexpr int32_t kUnset = -1;
inline constexpr int32_t kSymbols = 7;

// One phone, boundary or transcription segment of a phrase.
struct TPEle {
    TPEle* prev;
    TPEle* next;
    MIRTUSelAux::FeatEle* feat;  // the record whose targets this element sets, or nullptr
    int32_t duration;            // ms, kUnset when not set
    int32_t f0[3];               // begin, mid, end on the FeatEle scale; kUnset when not set
    int16_t language;            // "{L:...}" symbol of the phone table
    int16_t set;                 // template-prosody context in force, 0 none
    int16_t symbols[kSymbols];   // alphabet 0: the phone, then 0; alphabet 1: IPA symbols, 0-terminated
    int32_t fwInd;               // syllable number from the phrase start
    int32_t bwInd;               // syllables after this one in the phrase
    int8_t alphabet;             // 0 phone table, 1 IPA
    uint8_t hasPrevPhr;
    uint8_t hasNextPhr;
    uint8_t syllLen;
    uint8_t tone, toneL, toneR;
    int32_t bndType;  // 0 phones and segments, 1..3 boundary elements
    int32_t nextBnd;
    uint8_t accCl;
    int32_t phrType;
};

// A syllable: its first element, its nucleus (nullptr when none is syllabic) and its last.
struct Syllable {
    TPEle* first = nullptr;
    TPEle* nucleus = nullptr;
    TPEle* last = nullptr;
};

// --- module state (MIRTTmplProso.cpp) ---------------------------------------------

// Takes the channel, its voice and tables for the steps; FALSE when the voice has none.
bool TakeChannel(InstanceContext* ctx, ChannelRecord* channel);
ChannelRecord* Channel(InstanceContext* ctx);
const MIRTKnowlDef::VoiceKnowledge* Knowledge(InstanceContext* ctx);
const MIRTData::VoiceInstance* Voice(InstanceContext* ctx);
// The template set of a context index, nullptr for 0 and for an index not in use.
const MIRTKnowlDef::ProsoTmplSet* SetOf(InstanceContext* ctx, int32_t index);
// The property number held in an implementation slot (0 when the voice has none).
int32_t Slot(InstanceContext* ctx, int32_t slot);
// The pause and syllable-boundary symbols of an alphabet: ImplIds slot 20 and 5 in the phone
// table; the same slot 20 (the lingware gives the pause one number in both tables) and "." in
// the IPA table.
int32_t PauseSym(InstanceContext* ctx, int32_t alphabet);
int32_t SyllableSym(InstanceContext* ctx, int32_t alphabet);
// The two context slots as the phrase leaves them.
int32_t& ContextSlot(InstanceContext* ctx, int32_t slot);
int32_t TraceLevel(InstanceContext* ctx);

// --- element list (MIRTTmplProsoEle.cpp) ---------------------------------------------

// A new element in working memory: no record, values unset, the rest 0.
TPEle* NewTPEle(InstanceContext* ctx);
bool IsBoundary(const TPEle* e);
bool IsEmpty(const TPEle* e);
bool IsPause(InstanceContext* ctx, const TPEle* e);
// Neither a boundary element, an empty element nor a pause.
bool IsPhone(InstanceContext* ctx, const TPEle* e);
// TRUE when the element's symbols make it the nucleus of a syllable.
bool IsNucleus(InstanceContext* ctx, const TPEle* e);
// The nearest element before / after e that is not empty (nullptr at the ends).
TPEle* PrevNonEmpty(TPEle* e);
TPEle* NextNonEmpty(TPEle* e);
// TRUE when the phone element e begins a syllable.
bool StartsSyllable(InstanceContext* ctx, TPEle* e);
// The syllable that begins at e or, fromAnywhere, that holds e; FALSE when e is no phone
// or (not fromAnywhere) does not begin a syllable.
bool FindUnit(InstanceContext* ctx, TPEle* e, bool fromAnywhere, Syllable& syllable);

// Appends the chain first..last to the list (head, tail).
void AppendChain(TPEle*& head, TPEle*& tail, TPEle* first, TPEle* last);
inline void Append(TPEle*& head, TPEle*& tail, TPEle* e) { AppendChain(head, tail, e, e); }
// Copies tones, boundary, accent and phrase values and the targets of the record into e.
void TakeRecordValues(TPEle* e, const MIRTUSelAux::FeatEle* r);
// Traces a change of the template set in force (trace level above 0).
void TraceContextChange(InstanceContext* ctx, int32_t oldSet, int32_t newSet);
// head := the element list of the featList, the records linked to their elements.
void BuildTPEleList(InstanceContext* ctx, MIRTUSelAux::FeatEle* featList, TPEle*& head);
// Carries the durations and F0 values that are set into the feature records.
void TransferTPEleList(InstanceContext* ctx, TPEle* head);
// Writes the list, one line per element, after the title.
void TraceTPEleList(InstanceContext* ctx, const TPEle* head, std::string_view title);
// Writes the symbols of an element.
void WriteSymbols(InstanceContext* ctx, const TPEle* e);

// --- phonetic alignment (MIRTTmplProsoAlign.cpp) ------------------------------------

// Entries of a transcription or of a stretch that the alignment takes at most.
inline constexpr int32_t kMaxAlignEntries = 1000;
// The distance of two phones that have nothing in common.
inline constexpr int32_t kFarDistance = 100000;

// At the PHONEMEXSAMPA command of record: the transcription's IPA segments aligned
// with the records up to the next PHONEMEEND, appended to (head, tail). TRUE when
// done: record and command then stand at the PHONEMEEND (record nullptr when the
// records ended); set is the set in force after the stretch. FALSE: nothing changed.
bool MapAndAlignPhones(InstanceContext* ctx, MIRTUSelAux::FeatEle*& record, const MIRTData::CommandRec*& command,
                       TPEle*& head, TPEle*& tail, int32_t& set);
// Links the segment list to the n records by banded dynamic programming (n = 0: nothing).
void AlignPhoneLists(InstanceContext* ctx, MIRTUSelAux::FeatEle* const* records, int32_t n, TPEle*& head,
                     TPEle*& tail);
// Distance (0..100000) of a phone of the voice and an IPA segment (up to 6 symbols, 0-terminated).
int32_t PhoneDistance(InstanceContext* ctx, int32_t phone, const int16_t* segment);
// Boundary elements for the bBef and bAft of the records of a segment list.
void InsertBoundaryElements(InstanceContext* ctx, TPEle*& head, TPEle*& tail);

// --- durations (MIRTTmplProsoDur.cpp) ------------------------------------------------

// h folded with a symbol: (h x 113 + symbol) modulo 1013, never negative.
int32_t HashSymbol(int32_t h, int32_t symbol);
void ApplyDurTemplate(InstanceContext* ctx, TPEle* head);

// --- F0 (MIRTTmplProsoF0.cpp) ---------------------------------------------------------

void ApplyF0PhrTemplate(InstanceContext* ctx, TPEle* head);
void ApplyF0SyllTemplate(InstanceContext* ctx, TPEle* head);
void SetF0InPauses(InstanceContext* ctx, TPEle* head);
void ApplyF0Scaling(InstanceContext* ctx, TPEle* head);
// A random deviation in percent: range x (1 - 2r) + 100, truncated, never below 0.
int32_t RandomPercent(int32_t range, float r);
// The F0 contour of the syllable template over first..last, from t0 to t1 percent.
void InterpolateSyllF0(InstanceContext* ctx, const MIRTKnowlDef::TmplRecA& tmpl, TPEle* first, TPEle* last,
                       int32_t t0, int32_t t1);

}  // namespace mirt::MIRTTmplProso
