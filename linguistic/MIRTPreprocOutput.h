// Output of the preprocessing search's best path: the tokens it consumed are
// replaced by what its rules' output expressions build (new simple tokens,
// command items, FINISH and silence items) from the tokens bound to their
// labels; commands that stood between consumed tokens move ahead of them.
// Results are built in working memory; what reaches the stage's output list
// is copied into dynamic memory. Ignored stretches of play rules, missing
// sound files, phonetic input and the spell mode filter the way out.
//
// One channel, one thread; runs inside the stage step that set the module
// variables.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/MIRTDataRecords.h"
#include "lingware/MIRTKnowlDefPreproc.h"
#include "linguistic/MIRTPreprocChannel.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTPreproc {

struct ItemList {
    MIRTData::Item* head = nullptr;
    MIRTData::Item* tail = nullptr;
};

// The items bound to one label at one production level of the path.
struct Binding {
    ItemList items;
    int32_t var;
    Binding* next;
};

// Outputs the best path into the stage's output list, then frees the tokens it consumed.
void OutputBestPath(InstanceContext* ctx);
// Outputs one production level of the best path from the element after position into list;
// commands that stood before its tokens go into the first level's list. position := the level's
// last element.
void OutputPath(InstanceContext* ctx, int32_t& position, int32_t depth, ItemList& list);
// Appends what the expression chain from node first builds (working memory) to list.
void EvalExpr(InstanceContext* ctx, const MIRTKnowlDef::PreprocKnowledge& k, int32_t first,
              const Binding* bindings, ItemList& list);
// The command kinds (9 to 25) of node x.
void EvalCommandExpr(InstanceContext* ctx, const MIRTKnowlDef::PreprocKnowledge& k, int32_t x,
                     const Binding* bindings, ItemList& list);
// Puts one item (dynamic memory, owned from now on) into the stage's output list: applies
// SPELLSTART and SPELLEND and, in spell mode, splits a token into its characters.
void EmitOutputItem(InstanceContext* ctx, MIRTData::Item* item);

// Item makers; the items go to list in memKind.
void AddCommandItem(InstanceContext* ctx, MIRTMem::MemKind memKind, ItemList& list, MIRTData::CommandKind kind,
                    int32_t val1 = 0, int32_t val2 = 0, int32_t val3 = 0, std::string_view str = {},
                    std::string_view str2 = {}, std::string_view str3 = {});
void AddFinishItem(InstanceContext* ctx, MIRTMem::MemKind memKind, ItemList& list);
void AddSilItem(InstanceContext* ctx, MIRTMem::MemKind memKind, ItemList& list, int32_t ms);
// A pause of ms: above 10000 a FINISH and a SIL item, else a SIL command; nothing below 1 ms.
void AddBreak(InstanceContext* ctx, ItemList& list, int32_t ms);
// A simple token of type UNDEF with the text (working memory).
void AddWordToken(InstanceContext* ctx, ItemList& list, std::string_view text);
// The item-file level of a file by its ending; -1 for a sound file.
int32_t PlayFileLevel(InstanceContext* ctx, std::string_view fileName);
// TRUE when item is a command item whose first command has that kind.
bool IsFirstCommand(const MIRTData::Item* item, MIRTData::CommandKind kind);

}  // namespace mirt::MIRTPreproc
