// Costs and path search of unit selection: the target cost of a corpus element
// for one half-phone, the concatenation cost of two elements, the Viterbi step
// that connects a half-phone's candidates to their predecessors, and the choice
// of the best path end. Weights come from the parameter record in use (word k
// is W(params, k)); costs are summed in 64 bits and saturate at the 32-bit
// limits where they are stored, and the products and sums of the target cost
// saturate at the 64-bit limits, whatever weights a voice gives.
//
// Part of the unit-selection stage: per instance, in the thread of the call that
// feeds the channel. Candidate and path nodes live in working memory and belong
// to the search (MIRTUSelSearch.h).
#pragma once

#include <cstdint>
#include <string>

#include "acoustic/MIRTFastLib.h"
#include "acoustic/MIRTUSel.h"
#include "acoustic/MIRTUSelAux.h"
#include "lingware/MIRTKnowlDefVoice.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTUSel {

// Which half of a phone.
enum class Half : uint8_t { right = 0, left = 1 };

// The part of a partial path that survives its candidate: the element and the predecessor's node.
struct PathNode {
    PathNode* back;
    MIRTFastLib::EleShort unit;
};

// One candidate element of a half-phone (working memory, recycled through a free list).
struct CandEle {
    CandEle* next;  // the half-phone's list, ascending target cost
    CandEle* prev;
    int32_t index;  // the record's index in its corpus's element table or file, -1: still to be read
    MIRTFastLib::Ele ele;
    int16_t cloLev;  // relaxation run that found it (0 exact context ... 3 no context)
    int16_t oppLev;  // match of the element's other-side phone (0 same ... 3 none)
    int32_t target;  // -1 until computed
    int32_t acc;     // accumulated path cost
    CandEle* back;   // best predecessor
    int32_t concat;  // concatenation cost to it
    int32_t useCount;  // how often it became a best predecessor
    PathNode* node;
};

// The target half-phone as the target cost sees it (made once per half-phone).
struct ContextRec {
    int32_t nucleus;   // the phone, phL and phR are nuclei
    int32_t nucleusL;
    int32_t nucleusR;
    int32_t son;   // the phone is a sonorant
    int32_t naso;  // sonorant or nasal
    int32_t halfOlaLen;  // samples
    int32_t minLen;
    int32_t maxLen;
    bool glottAllowed;  // at a word or phrase boundary
};

// One joint between two half-phones (made once per connection).
struct JointRec {
    int32_t halfOla;  // samples
    int64_t base;
    bool prevSon;
    bool curSon;
    int32_t bBef;  // the current phone's bBef between phones, 0 inside a phone
};

inline constexpr int32_t kNoMaxLen = 100000000;

// Word k (0..57) of a parameter record; 0 outside.
int32_t W(const MIRTKnowlDef::USelParams& p, int32_t k);
// Byte n of a parameter record (28, 29, 36 to 39 are flags); 0 outside the words.
uint8_t ParamByte(const MIRTKnowlDef::USelParams& p, int32_t n);
// The 32-bit value of a 64-bit cost, saturated.
int32_t SaturateCost(int64_t cost);

// Writes the name of a phone of the voice's phone table.
void WritePhone(InstanceContext* ctx, int32_t phone);
// The name of a phone of the voice's phone table (cut to 63 bytes).
std::string PhoneName(InstanceContext* ctx, int32_t phone);

// minLen, maxLen := the length range of the phone for the target features, from the voice's
// length tables (0 and kNoMaxLen without an entry).
void GetMinMaxLen(InstanceContext* ctx, int32_t phone, const MIRTFastLib::Features& target, int32_t& minLen,
                  int32_t& maxLen);
// rec := the context record of one half-phone of the record.
void MakeContextRec(InstanceContext* ctx, const MIRTUSelAux::FeatEle& feat, ContextRec& rec);

// The target cost of candidate c for the half of the record.
int32_t TargetCost(InstanceContext* ctx, Half half, const MIRTUSelAux::FeatEle& feat, const ContextRec& rec,
                   const CandEle& c);
// TargetCost, writing the features and the running sum after each term.
int32_t TraceTargetCost(InstanceContext* ctx, Half half, const MIRTUSelAux::FeatEle& feat, const ContextRec& rec,
                        const CandEle& c);

// joint := the joint record; hasPred FALSE when there is no predecessor list. prev is the
// previous phone's record between phones, the same record inside a phone (nullptr: none).
void MakeJointRec(InstanceContext* ctx, bool inside, bool hasPred, const MIRTUSelAux::FeatEle* cur,
                  const MIRTUSelAux::FeatEle* prev, JointRec& joint);
// The concatenation cost of a (left) and b (right).
int32_t ConcatCost(InstanceContext* ctx, bool inside, const CandEle& a, const CandEle& b, const JointRec& joint);
// Gives every candidate of cands its best predecessor in preds, its accumulated cost and its
// path node's back link (the Viterbi step, with predecessors pruned by their own cost).
void ConnectCandidates(InstanceContext* ctx, bool inside, CandEle* preds, CandEle* cands,
                       const MIRTUSelAux::FeatEle* cur, const MIRTUSelAux::FeatEle* prev);
// The path node of the first candidate with the lowest accumulated cost; nullptr for an empty list.
PathNode* BestPathEnd(InstanceContext* ctx, const CandEle* list);

}  // namespace mirt::MIRTUSel
