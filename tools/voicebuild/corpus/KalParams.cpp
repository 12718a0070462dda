#include "tools/voicebuild/corpus/KalParams.h"

#include <cstdlib>
#include <iterator>

namespace mirt::voicebuild {

namespace KD = MIRTKnowlDef;

int32_t& USelWord(KD::USelParams& p, int32_t k) {
    switch (k) {
        case 0: return p.u0;
        case 1: return p.u1;
        case 2: return p.u2;
        case 3: return p.u3;
        case 4: return p.u4;
        case 5: return p.u5;
        case 6: return p.u6;
        case 8: return p.u7;
        case 10: return p.x0;
        case 11: return p.x1;
        case 12: return p.x2;
        case 13: return p.x3;
        default:
            // Words 7 and 9 hold flag bytes; words 14 .. 57 are the weights.
            if (k < 14 || k >= 14 + KD::kUSelWeights) std::abort();
            return p.w[k - 14];
    }
}

KD::USelParams KalUSelParams() {
    KD::USelParams p{};
    USelWord(p, 0) = 1;   // one exact-context candidate ends preselection
    USelWord(p, 1) = 10;  // at most ten candidates per half-phone
    USelWord(p, 6) = 50;  // joins and targets weigh the same
    USelWord(p, 8) = 10;  // half overlap-add length (ms): one period of lead-in or tail
    p.b0 = 1;             // smooth the F0 contour of a phrase (least squares, byte 37 clear)
    p.b1 = 1;             // phrase type 4 keeps its class
    p.b2 = 1;             // voiced parts take absolute F0 targets
    USelWord(p, 34) = 50;    // quality -1 (cluster diphones), x1000 for -2
    USelWord(p, 36) = 2000;  // each relaxation step of the near context
    USelWord(p, 38) = 10;    // every join of two elements that do not follow each other
    USelWord(p, 42) = 500;   // ... and more between phones: the halves of two different diphones
    USelWord(p, 43) = 200;   // F0 step at a voiced join, relative
    USelWord(p, 44) = 100;
    USelWord(p, 45) = 20;    // energy step (3 per dB)
    return p;
}

namespace {

const char* const kVowels[] = {"aa", "ae", "ah", "ao", "aw", "ax", "ay", "eh", "er",
                               "ey", "ih", "iy", "ow", "oy", "uh", "uw"};

}  // namespace

std::vector<USelPhoneProperty> KalUSelPhoneProperties() {
    std::vector<USelPhoneProperty> p;
    for (const char* s : kVowels) p.push_back({s, kSonorantSlot, "", 1});
    for (const char* s : {"l", "r", "w", "y", "m", "n", "ng"}) p.push_back({s, kSonorantSlot, "", 1});
    p.push_back({"er", kRightSubstituteSlot, "ax", 0});
    p.push_back({"hh", kLeftSubstituteSlot, "pau", 0});
    p.push_back({"w", kLeftSubstituteSlot, "uw", 0});
    p.push_back({"y", kLeftSubstituteSlot, "iy", 0});
    const std::vector<std::vector<const char*>> classes = {
        std::vector<const char*>(std::begin(kVowels), std::end(kVowels)),
        {"p", "b", "t", "d", "k", "g", "ch", "jh"},
        {"f", "v", "th", "dh", "s", "z", "sh", "zh", "hh"},
        {"m", "n", "ng"},
        {"l", "r", "w", "y"},
    };
    for (std::size_t c = 0; c < classes.size(); ++c) {
        for (const char* s : classes[c]) {
            const auto value = static_cast<int32_t>(c + 1);
            p.push_back({s, kClassSlot, "", value});
            p.push_back({s, kClassMemberSlot, "", value});
        }
    }
    return p;
}

std::vector<USelPhoneProperty> KalNucleusProperties() {
    std::vector<USelPhoneProperty> p;
    for (const char* s : kVowels) p.push_back({s, kNucleusSlot, "", 1});
    return p;
}

}  // namespace mirt::voicebuild
