// The phonetic-alphabet conversions the engine and the stages call: the
// conversion module of the linguistic folder installs them when it
// initialises; until then every call fails as a voice without alphabet maps
// does (warning 905, ok FALSE).
//
// Per instance; installed and called from the instance's thread only. The
// output text belongs to the caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTLex.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTHooks {

inline constexpr int32_t kPhonExceptionLexicons = 10;

// The phonetic-exceptions lexicons of a conversion, nullptr where a slot has none.
using PhonExceptions = MIRTLex::Lexicon* const (&)[kPhonExceptionLexicons];

// Text in one alphabet to another through IPA; out holds at most outCap bytes, terminated when shorter.
using ConvertPhonStringProc = void (*)(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice,
                                       PhonExceptions exceptions, std::string_view sourceAlphabet,
                                       std::string_view text, std::string_view targetAlphabet, char* out,
                                       int32_t outCap, bool& ok);
// Text in an alphabet to IPA symbol names with language switches.
using MapPhonTextProc = void (*)(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice,
                                 std::string_view alphabet, std::string_view text, char* out, int32_t outCap,
                                 bool& ok);

struct PhonConvCalls {
    ConvertPhonStringProc convertPhonString = nullptr;
    MapPhonTextProc mapPhonText = nullptr;
};

// Installs the conversions of this instance (a nullptr entry restores the failing default).
void SetPhonConvCalls(InstanceContext* ctx, const PhonConvCalls& calls);

// The installed conversion; without one: warning 905 "unknown phonetic alphabet '%s'"
// (the source alphabet), out empty, ok FALSE.
void ConvertPhonString(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, PhonExceptions exceptions,
                       std::string_view sourceAlphabet, std::string_view text, std::string_view targetAlphabet,
                       char* out, int32_t outCap, bool& ok);
// The installed mapping; without one as ConvertPhonString.
void MapPhonText(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, std::string_view alphabet,
                 std::string_view text, char* out, int32_t outCap, bool& ok);

}  // namespace mirt::MIRTHooks
