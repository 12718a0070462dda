// The phone-string calls the engine makes into the phonetic-alphabet module of
// the linguistic layer: phone strings to phone numbers, phone numbers to text,
// conversion between alphabets and the names of a voice's alphabets. The
// linguistic module installs them when it initialises; until then every call
// fails (ok FALSE, empty results).
//
// Per instance; installed and read from the instance's thread only. The
// calls write only into the buffers the caller passes.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTLex.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTPhoneSeam {

// Phonetic-exceptions lexicons a conversion may apply, in order (nullptr: none),
// with the phone-string file their entries use.
inline constexpr int32_t kExceptionLexica = 10;
struct ExceptionLexica {
    const MIRTLex::Lexicon* lexica[kExceptionLexica] = {};
    MIRTBinFiles::BinFile* phoneStringFile = nullptr;
};

// Alphabet kinds of PhoneStringToIds and GetPAName.
inline constexpr int32_t kKindOwn = 0;
inline constexpr int32_t kKindSampa = 1;

struct PhoneCalls {
    // Phone string of alphabet kind (0 own, 1 SAMPA) to phone numbers, 0-terminated when there is room.
    void (*phoneStringToIds)(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, std::string_view text,
                             int32_t kind, uint16_t* ids, int32_t idsCap, bool& ok, bool allowSpace) = nullptr;
    // Phone numbers (count, or up to the first 0) as text of the named alphabet.
    void (*phonesToString)(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const uint16_t* ids,
                           int32_t count, std::string_view alphabet, char phoneSep, char wordSep, char* text,
                           int32_t textCap, bool& ok) = nullptr;
    // Text of the source alphabet to text of the target alphabet, through IPA.
    void (*convertPhonString)(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice,
                              const ExceptionLexica* lexica, std::string_view source, std::string_view text,
                              std::string_view target, char* out, int32_t outCap, bool& ok) = nullptr;
    // The name of alphabet kind (0 own, 1 SAMPA) of the voice: the alphabet, "_" and its language.
    void (*getPAName)(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, int32_t kind, char* name,
                      int32_t nameCap, bool& ok) = nullptr;
};

// Installs the calls of this instance (the phonetic-alphabet module's Init does).
void SetPhoneCalls(InstanceContext* ctx, const PhoneCalls& calls);
// The installed calls; each is nullptr while none is installed.
PhoneCalls GetPhoneCalls(InstanceContext* ctx);

// The calls through the seam; without an installed module each fails: ok FALSE,
// ids[0] := 0 and texts empty (where there is room).
void PhoneStringToIds(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, std::string_view text,
                      int32_t kind, uint16_t* ids, int32_t idsCap, bool& ok, bool allowSpace);
void PhonesToString(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const uint16_t* ids,
                    int32_t count, std::string_view alphabet, char phoneSep, char wordSep, char* text,
                    int32_t textCap, bool& ok);
void ConvertPhonString(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const ExceptionLexica* lexica,
                       std::string_view source, std::string_view text, std::string_view target, char* out,
                       int32_t outCap, bool& ok);
void GetPAName(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, int32_t kind, char* name,
               int32_t nameCap, bool& ok);

}  // namespace mirt::MIRTPhoneSeam
