// User-lexicon entries one at a time: adding and deleting an entry of a user
// lexicon category (its phonetic string converted into the voice's own
// alphabet), adding a phonetic exception, and changing the user lexicons of
// one slot of a voice instance. The file loaders of MIRTData.h use the same
// procedures line by line.
//
// Runs in the thread that drives the engine. Lexicons made here live in
// dynamic memory and belong to whoever holds the lexicon variable (the voice
// instance for its slot 0, the resource manager for loaded files). Messages
// are written into the caller's buffer, cut to its capacity and terminated.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/MIRTDataVoice.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTLex.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTData {

// Alphabets of phonetic strings.
inline constexpr int32_t kAlphabetOwn = 0;    // "x-MIRT-mirtpa"
inline constexpr int32_t kAlphabetSampa = 1;  // "x-MIRT-sampa"

// Longest key, phone count and phonetic string of an entry.
inline constexpr int32_t kUserLexKeyLen = 100;
inline constexpr int32_t kUserLexPhones = 100;
inline constexpr int32_t kUserLexPhonLen = 100;

// Adds the entry (or with isDelete removes the key's entries of the category)
// in the user full-form or morpheme lexicon that the category names, making
// that lexicon when missing (its flag set). ok FALSE with the reason in message.
void AddUserLexEntry(InstanceContext* ctx, bool isDelete, const MIRTKnowlDef::VoiceKnowledge* voice,
                     bool& fullFormActive, MIRTLex::Lexicon*& fullFormLex, bool& morphemeActive,
                     MIRTLex::Lexicon*& morphemeLex, std::string_view category, std::string_view graph,
                     std::string_view phon, int32_t value, int32_t alphabet, bool& ok, char* message,
                     int32_t messageCap);
// Adds one phonetic exception (source string to target string) of the category "XX".
void AddPhonException(InstanceContext* ctx, bool& ok, bool& active, MIRTLex::Lexicon*& lexicon,
                      std::string_view category, std::string_view source, std::string_view target, char* message,
                      int32_t messageCap);
// AddUserLexEntry on the user lexicons of slot (0 to 10) of the voice instance.
void ChangeUserLexEntry(InstanceContext* ctx, bool isDelete, VoiceInstance* voice, std::string_view category,
                        std::string_view graph, std::string_view phon, int32_t value, int32_t slot,
                        int32_t alphabet, bool& ok, char* message, int32_t messageCap);

}  // namespace mirt::MIRTData
