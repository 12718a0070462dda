// Text preprocessing: recursive transition networks over simple tokens (the
// stage is MIRTPreprocStage.h, the search MIRTPreprocSearch.h, the output
// MIRTPreprocOutput.h). This part tests one buffered simple token against one
// network term (class, length, value, literal text, affixes, case, Roman
// numerals, lexicon membership over one or several tokens) and offers the
// helpers the search and the output share. Terms are read in place from the
// compiled network.
//
// One channel, one thread; nothing here allocates. Texts written go into the
// caller's arrays.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/MIRTDataVoice.h"
#include "lingware/MIRTKnowlDefPreproc.h"
#include "linguistic/MIRTPreprocChannel.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTPreproc {

// Match results.
inline constexpr int32_t kNoMatch = 0;
inline constexpr int32_t kMatch = 1;
inline constexpr int32_t kLexPrefix = 2;    // a lexicon entry needs more tokens
inline constexpr int32_t kLexComplete = 3;  // a lexicon entry ends here; a further token may extend it

// Registers "MIRTPreproc", initialises the modules it uses and registers stage 3.
void Init(InstanceContext* ctx);

// Tests the token the top element of the current path points to against that element's
// term; comparison := the case-insensitive literal comparison (0 without a literal).
int32_t MatchSimpleToken(InstanceContext* ctx, PreprocChannel& pc, int32_t& comparison);
// TRUE when text is a Roman numeral (upper- or lower-case digits by its first character); value := its value.
bool IsRomanNumeral(InstanceContext* ctx, std::string_view text, int32_t& value);
// TRUE when the first character has no lower-case letter and the others no upper-case one (TRUE for "").
bool IsCapitalised(InstanceContext* ctx, std::string_view text);
// form := text with its first character lower-cased, cut at a character boundary to formCap bytes.
void LexiconForm(InstanceContext* ctx, std::string_view text, char* form, int32_t formCap);
// lower := text lower-cased, cut at a character boundary to lowerCap bytes.
void LowerText(InstanceContext* ctx, std::string_view text, char* lower, int32_t lowerCap);
// The production "network.production" among the voice's networks: its network and start term.
bool FindExportedProduction(InstanceContext* ctx, const MIRTData::VoiceInstance* voice, std::string_view name,
                            const MIRTKnowlDef::PreprocKnowledge*& network, uint16_t& startNode);
// fatal: halts with -9999 "%s %s %s"; otherwise prints "*** warning : %s %s %s\n".
void ReportProblem(InstanceContext* ctx, bool fatal, std::string_view s1, std::string_view s2, std::string_view s3);

// The string at a character-pool offset of the network; empty outside the pool.
std::string_view PoolString(const MIRTKnowlDef::PreprocKnowledge& k, int32_t offset);
// TRUE when the term carries a value for attribute bit.
inline bool HasAttr(const MIRTKnowlDef::PreprocTerm& t, int32_t bit) { return (t.attrMask >> bit & 1u) != 0; }
// TRUE when termFlags bit is set.
inline bool HasFlag(const MIRTKnowlDef::PreprocTerm& t, int32_t bit) { return (t.termFlags >> bit & 1u) != 0; }
// The value of attribute bit of the term (which must carry it).
inline int32_t AttrValue(const MIRTKnowlDef::PreprocKnowledge& k, const MIRTKnowlDef::PreprocTerm& t, int32_t bit) {
    return k.attrValues[MIRTKnowlDef::AttrValueIndex(t, bit)];
}
// TRUE when the term tests a token: a class bit or the lexicon attribute.
inline bool TestsToken(const MIRTKnowlDef::PreprocTerm& t) {
    return (t.termFlags & MIRTKnowlDef::kTermClassMask) != 0 || HasAttr(t, MIRTKnowlDef::kAttrLex);
}

}  // namespace mirt::MIRTPreproc
