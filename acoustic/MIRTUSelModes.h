// The variants of the unit-selection search: the second pass of two-pass voices
// (the prosody of the first path becomes the target, priced by the voice's second
// parameter record), static selection (the chosen units replaced by units of a
// table keyed by phone context), and explicit units (the units of a ScUnits item
// fix some halves; a scope makes several alternative renderings of parts of the
// phrase, one path after another).
//
// Part of the unit-selection stage: per instance, in the thread of the call that
// feeds the channel. Explicit-unit nodes live in working memory of the item; the
// pathLists made are dynamic memory and belong to the caller.
#pragma once

#include <cstdint>

#include "acoustic/MIRTCorpChains.h"
#include "acoustic/MIRTUSel.h"
#include "acoustic/MIRTUSelSearch.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTUSel {

// Alternatives one scope part makes at most, whatever the scope record asks for.
inline constexpr int32_t kMaxAlternatives = 1000;
// A window phone that is not set.
inline constexpr int32_t kNoWindowPhone = INT32_MIN;

// The phones of static selection: x the phone whose unit is looked up, a and b the keys after it.
struct StaticWindow {
    int32_t x;
    int32_t a;
    int32_t b;
};

// The borders of a scope, as node indices (two nodes per record; -1: none).
enum ScopeBorder : int32_t {
    kScopeStart,
    kOnsetEnd,
    kSonStart,
    kNucleus,
    kSonEnd,
    kCodaStart,
    kCodaEnd,
    kLeftContext,
    kRightContext,
    kScopeBorders
};

// pathList := the path of a phrase: the search with the explicit-unit nodes (nullptr: none), the
// prosody transfer and, when twoPass, the second pass.
void SelectPath(InstanceContext* ctx, MIRTUSelAux::FeatEle* featList, const UnitNode* nodes, bool twoPass,
                PathEle*& pathList);
// The second pass: the prosody of pathList becomes the featList's target, the search runs again
// with the second parameter record (or the extension procedure's) and pathList is the new path.
// The featList's own targets are back when it returns.
void DoSecondPass(InstanceContext* ctx, MIRTUSelAux::FeatEle* featList, const UnitNode* nodes, PathEle*& pathList);

// pathList := the path(s) of a phrase with explicit units: the entries are checked against the
// featList (two per record), the scope's parts get their alternatives, and scope's counts become
// the alternatives made.
void DoExplicitUnits(InstanceContext* ctx, MIRTUSelAux::FeatEle* featList, const MIRTData::UnitEntry* units,
                     MIRTData::ScopeRecord* scope, PathEle*& pathList);
// borders := the borders of the scope from node start to node end (indices; nodes holds
// nodeCount nodes, two per record of featList). FALSE, with the console line, when the scope
// does not lie on syllable boundaries or its ends are not in the list.
bool SetScopes(InstanceContext* ctx, const MIRTUSelAux::FeatEle* featList, int32_t nodeCount, int32_t start,
               int32_t end, int32_t (&borders)[kScopeBorders]);

// Replaces the units of the path by the static units of the corpora's tables.
void DoStaticSelection(InstanceContext* ctx, PathEle* pathList);
// unit, corpus := the static unit of phone for the keys of window (pair (a, b), else a alone), in
// the phone's row and then the silence phone's, corpora in slot order. With fallback, a search
// that fails while a is set is traced and takes the first element of the first usable one-phone
// entry of the phone (else of the silence phone). FALSE when there is none.
bool SearchStaticTable(InstanceContext* ctx, const StaticWindow& window, int32_t& corpus, int32_t phone,
                       bool fallback, MIRTCorp::StaticUnit& unit);
// The aspirated allophone ("X_h") of a plosive X before an accented syllable boundary, or a value
// below 1 when there is none.
int32_t CheckAspPlos(InstanceContext* ctx, int32_t phone, MIRTFastLib::FeatWord context);

// Copies the path's F0 (Hz to 2-Hz units) and durations (the sum of the two halves, in samples)
// into the featList, two halves per record (records with fixed F0 keep it).
void prosoPathToFeat(InstanceContext* ctx, PathEle* pathList, MIRTUSelAux::FeatEle* featList);
// Copies the featList's F0 and durations (samples, halved) into the path, except the F0 when byte
// 39 of the record in use is set and the durations when byte 38 is.
void prosoFeatToPath(InstanceContext* ctx, PathEle* pathList, MIRTUSelAux::FeatEle* featList);

}  // namespace mirt::MIRTUSel
