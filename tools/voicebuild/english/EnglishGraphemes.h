// The English voice's grapheme tables: the symbol table of the
// characters a voice's text is cut by, and their property table (simple-token
// type, sub-type and digit value), with the implementation slots that name the
// three properties. Every voice made with the lingware writers takes these
// unless it is given others.
//
// The tables live in the instance memory of the kind given (permanent by
// default) and go with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTSymTabDef.h"
#include "runtime/MIRTMem.h"

namespace mirt::lingwrite {

// Implementation slots of the three grapheme properties and the property ids the fixture puts there.
inline constexpr int32_t kTypePropSlot = 37;
inline constexpr int32_t kSubTypePropSlot = 38;
inline constexpr int32_t kDigitPropSlot = 45;
inline constexpr int32_t kTypeProp = 1;
inline constexpr int32_t kSubTypeProp = 2;
inline constexpr int32_t kDigitProp = 3;

// One grapheme: its UTF-8 text, simple-token type and sub-type (-1: none), digit value (-1: none).
struct GraphemeSpec {
    std::string text;
    int32_t type;
    int32_t subType = -1;
    int32_t digit = -1;
};

// The graphemes: the ASCII letters and "ä", "é", "ß" (type 2); the ASCII
// digits (type 3, their values); the fullwidth digits "０" to "９" (type 3, sub-type 1,
// their values); every printable ASCII character that is neither letter nor digit
// (type 5). Blank, tab and line feed are not graphemes.
std::vector<GraphemeSpec> EnglishGraphemes();

struct GraphemeTables {
    MIRTSymTabDef::SymTable* symbols;
    MIRTSymTabDef::PropTable* properties;
};

// Symbol i + 1 is the grapheme of entry i, with that entry's type, sub-type and digit value.
GraphemeTables BuildGraphemeTables(InstanceContext* ctx, const std::vector<GraphemeSpec>& specs,
                                   MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);

// Gives the voice the grapheme tables (the first symbol table of its language
// tables, which must exist, and its grapheme property table) and names the
// three properties in implIds.
void GiveGraphemes(const GraphemeTables& tables, MIRTKnowlDef::VoiceKnowledge& voice,
                   MIRTKnowlDef::ImplIds& implIds);

}  // namespace mirt::lingwrite
