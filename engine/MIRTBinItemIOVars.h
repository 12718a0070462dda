// Private parts of MIRTBinItemIO shared by its source files: the order of
// command fields and the prediction of unit elements.
#pragma once

#include <cstdint>

#include "engine/MIRTBinItemIO.h"
#include "engine/MIRTDataRecords.h"

namespace mirt::MIRTBinItemIO {

// The module keeps no state.
struct Vars {};

// Item kinds and element kinds of the encoding.
inline constexpr int32_t kSigSynItem = 7;
inline constexpr int32_t kCmdItem = 11;
inline constexpr int32_t kCmdElement = 7;
inline constexpr int32_t kEndOfList = -1;

// Visits the fields of a command in their order in the file, those of its
// field set only: val1, val2 to val6, the three reals, the three strings
// (with their capacities), then the optional val2 to val6.
template <class Command, class OnInt, class OnReal, class OnString>
void VisitCommandFields(MIRTData::CommandFieldSet set, Command& c, OnInt onInt, OnReal onReal, OnString onString) {
    using namespace MIRTData;
    auto has = [set](int32_t bit) { return (set & (1u << bit)) != 0; };
    decltype(&c.val1) vals[6] = {&c.val1, &c.val2, &c.val3, &c.val4, &c.val5, &c.val6};
    if (has(kFieldAudioEditOp) || has(kFieldVal1)) onInt(*vals[0]);
    for (int32_t k = 1; k <= 5; ++k) {
        if (has(kFieldVal1 + k)) onInt(*vals[k]);
    }
    if (has(kFieldReals)) {
        onReal(c.real1);
        onReal(c.real2);
        onReal(c.real3);
    }
    if (has(kFieldStr)) onString(c.str, kCmdStrLen);
    if (has(kFieldStr2)) onString(c.str2, kCmdStr2Len);
    if (has(kFieldStr3)) onString(c.str3, kCmdStr3Len);
    for (int32_t k = 1; k <= 5; ++k) {
        if (has(kFieldReals + k)) onInt(*vals[k]);
    }
}

// Number of predicted fields of a unit element, one bit each.
inline constexpr int32_t kPredictedFields = 12;

// What writer and reader of one signal-synthesis list predict of its next
// unit element. Words wrap through unsigned arithmetic on both sides.
struct Prediction {
    int32_t prevUnit = 1;
    int32_t prevPart = 2;
    int32_t p6 = 100;
    int32_t p8 = 100;
    int32_t p9 = 15, p10 = 15, p11 = 15, p12 = 15;
    int32_t p13 = 0;
    int32_t p14 = 1;

    static int32_t Add(int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    }
    static int32_t Sub(int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    }

    // The predicted unit and part of the next element.
    void UnitAndPart(int32_t& unit, int32_t& part) const {
        if (prevPart == 1) {
            unit = prevUnit;
            part = 2;
        } else {
            unit = Add(prevUnit, 1);
            part = prevPart == 2 ? 1 : prevPart;
        }
    }

    // The predictions of words 1 to 14 for bits 0 to 11, given word 1 (for the
    // neighbours); index k holds the prediction of the field of bit k.
    void Fields(int32_t unit1, int32_t (&predicted)[kPredictedFields]) const {
        int32_t part = 0;
        UnitAndPart(predicted[0], part);
        predicted[1] = Sub(unit1, 1);
        predicted[2] = Add(unit1, 1);
        predicted[3] = part;
        predicted[4] = p6;
        predicted[5] = p8;
        predicted[6] = p11;
        predicted[7] = p12;
        predicted[8] = p9;
        predicted[9] = p10;
        predicted[10] = p13;
        predicted[11] = p14;
    }

    // Takes in the words of an element just written or read.
    void Update(const int32_t (&w)[MIRTData::kSigSynthWords + 1]) {
        prevUnit = w[1] >= 0 ? w[1] : 1;
        prevPart = w[4];
        p6 = w[7];
        p8 = w[8];
        p9 = w[9];
        p10 = w[10];
        p11 = w[11];
        p12 = w[12];
        p13 = w[13];
        p14 = w[14];
    }
};

// The word of a unit element each predicted field (bit 0 to 11) holds.
inline constexpr int32_t kFieldWord[kPredictedFields] = {1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 13, 14};

}  // namespace mirt::MIRTBinItemIO
