// Unit-selection parameters of the kal diphone voice (selection mode 0). The
// corpus elements carry no prosodic context, so only the context match, the
// quality and the joins are priced: an element found with the exact
// neighbour costs nothing, every relaxation of the context costs much more
// than any join, and a join between halves of two different diphones costs
// more than a cluster diphone's lower quality. So the exact diphone of every
// phone pair wins wherever the corpus has it.
#pragma once

#include <string>
#include <vector>

#include "lingware/MIRTKnowlDefVoice.h"

namespace mirt::voicebuild {

// W[k] of the parameter record, as unit selection numbers its words.
int32_t& USelWord(MIRTKnowlDef::USelParams& p, int32_t k);
// The record for the kal corpus.
MIRTKnowlDef::USelParams KalUSelParams();

// An entry of the voice's phone properties: phone has value at the property that
// implementation slot names (a phone name for the substitute slots, else a number).
struct USelPhoneProperty {
    std::string phone;
    int32_t slot = 0;
    std::string phoneValue;
    int32_t value = 0;
};
inline constexpr int32_t kNucleusSlot = 59;
inline constexpr int32_t kSonorantSlot = 78;
inline constexpr int32_t kLeftSubstituteSlot = 84;
inline constexpr int32_t kRightSubstituteSlot = 85;
inline constexpr int32_t kClassSlot = 86;
inline constexpr int32_t kClassMemberSlot = 89;
// The implementation slots the voice's phone properties fill, and the property id each
// names (one id per slot; the slots between 83 and 89 that no entry uses name ids too).
inline constexpr int32_t kPhonePropertySlots[] = {59, 78, 83, 84, 85, 86, 87, 88, 89};
constexpr int32_t PhonePropertyId(int32_t slot) { return 600 + slot; }

// Sonorants (vowels, liquids, glides, nasals), substitutes for the contexts the kal
// diphones lack: "er" on the right of a half takes "ax" (w-ax for the missing w-er), and
// "hh", "w" and "y" on the left of a half take "pau", "uw" and "iy", whose diphones with
// every phone exist; and substitution classes (vowels, stops and affricates, fricatives,
// nasals, liquids and glides), of which any member stands in for a context that neither
// the exact phone nor its substitute serves ("ng" after a consonant takes "n" or "m").
std::vector<USelPhoneProperty> KalUSelPhoneProperties();
// The vowels, each the nucleus of its syllable.
std::vector<USelPhoneProperty> KalNucleusProperties();

}  // namespace mirt::voicebuild
