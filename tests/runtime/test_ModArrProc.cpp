/*
 * Checks the conversions between arrays of 32-bit integers and byte arrays that hold 16-bit or
 * 32-bit values in either byte order. A call names the source with its capacity, start and count,
 * then the destination with its capacity and start. Starts count values, whereas the capacity of a
 * byte array counts bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/ModArrProc.h"
#include "runtime/m2_defs.h"

namespace mirt {
namespace {

class ModArrProcTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ModArrProc::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }
    InstanceContext* ctx = nullptr;
};

TEST_F(ModArrProcTest, PacksAndUnpacksBothByteOrders) {
    using Bytes = std::vector<uint8_t>;
    uint8_t b[8] = {};
    // As 16-bit values these are FFFE and 0102 in hex, so a swapped byte order shows in both.
    const int32_t v16[2] = {-2, 258};
    ModArrProc::PackInt16LE(ctx, v16, 2, 0, 2, b, 8, 0);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{0xFE, 0xFF, 0x02, 0x01}));
    ModArrProc::PackInt16BE(ctx, v16, 2, 0, 2, b, 8, 0);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{0xFF, 0xFE, 0x01, 0x02}));

    int32_t out[2] = {};
    const uint8_t le[2] = {0xFE, 0xFF};
    ModArrProc::UnpackInt16LE(ctx, le, 2, 0, 1, out, 2, 0);
    EXPECT_EQ(out[0], -2);
    const uint8_t be[4] = {0xFF, 0xFF, 0xFF, 0xFE};
    // The 16-bit values must be sign-extended: FFFE becomes -2, not 65534.
    ModArrProc::UnpackInt16BE(ctx, be, 4, 0, 2, out, 2, 0);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], -2);
    // The same four bytes read as one 32-bit value, FFFFFFFE, which is again -2.
    ModArrProc::UnpackInt32BE(ctx, be, 4, 0, 1, out, 2, 0);
    EXPECT_EQ(out[0], -2);

    const int32_t v32[2] = {INT32_MIN, 0x01020304};
    ModArrProc::PackInt32LE(ctx, v32, 2, 0, 2, b, 8, 0);
    EXPECT_EQ(Bytes(b, b + 8), (Bytes{0x00, 0x00, 0x00, 0x80, 0x04, 0x03, 0x02, 0x01}));
    ModArrProc::UnpackInt32LE(ctx, b, 8, 0, 2, out, 2, 0);
    EXPECT_EQ(out[0], INT32_MIN);
    EXPECT_EQ(out[1], 0x01020304);
    // Source start 1 skips INT32_MIN.
    ModArrProc::PackInt32BE(ctx, v32, 2, 1, 1, b, 8, 0);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{0x01, 0x02, 0x03, 0x04}));
}

TEST_F(ModArrProcTest, StartsCountElementsAndCapacitiesBound) {
    uint8_t b[10];
    std::fill(b, b + 10, 0xAA);
    const int32_t v[3] = {1, 2, 3};
    ModArrProc::PackInt16LE(ctx, v, 3, 0, 1, b, 10, 3);  // destination start 3: byte 6 on
    EXPECT_EQ(b[5], 0xAA);
    EXPECT_EQ(b[6], 1);
    EXPECT_EQ(b[7], 0);
    EXPECT_EQ(b[8], 0xAA);

    // A count past either array converts only what fits; a count below 1 nothing.
    std::fill(b, b + 10, 0xAA);
    // Source start 1 selects the value 2. A second value would need bytes 10 and 11, past the
    // capacity.
    ModArrProc::PackInt16BE(ctx, v, 3, 1, 5, b, 10, 4);  // room for one value at bytes 8, 9
    EXPECT_EQ(b[8], 0);
    EXPECT_EQ(b[9], 2);
    EXPECT_EQ(b[7], 0xAA);
    int32_t out[2] = {7, 7};
    ModArrProc::UnpackInt32LE(ctx, b, 10, 0, 0, out, 2, 0);
    // Starting at out[1] leaves room for one value, taken from bytes 0 to 3, which still hold the
    // fill; out[0] keeps its 7.
    ModArrProc::UnpackInt32LE(ctx, b, 10, 0, 5, out, 2, 1);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], static_cast<int32_t>(0xAAAAAAAAu));
}

}  // namespace
}  // namespace mirt
