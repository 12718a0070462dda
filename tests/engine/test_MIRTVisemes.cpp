/*
 * Checks the path from an engine phone name to a SAPI phone id and on to a viseme number. Two
 * literal tables hold the expected answers: the first groups names by id, the second groups ids by
 * viseme. Each step is tested alone over these tables, then both together through the channel
 * call. The last test fills a table of its own, to see how adding reports a full table and an
 * overlong name.
 */
#include <map>

#include "engine/MIRTVisemes.h"
#include "tests/engine/ChannelFixture.h"

namespace mirt {
namespace {

using namespace MIRTApplic;

// The engine's phone table grouped by SAPI 5 phone id.
const std::map<int16_t, std::vector<std::string>> kById = {
    {10, {"a", "a:", "a_a_6", "a_6", "A", "A:"}},
    {11, {"q", "q:"}},
    {12, {"6", "V"}},
    {13, {"O", "O:", "~a", "~a:", "Q"}},
    {14, {"a_u", "a_U"}},
    {15, {"@", "^6", "~9", "~9:", "%"}},
    {16, {"a_i", "a_I"}},
    {17, {"b", "b_b"}},
    {18, {"d_Z", "t_S", "d_d_Z", "t_t_S"}},
    {19, {"r_r", "d", "d_z", "d_d", "d_d_z"}},
    {20, {"D"}},
    {21, {"E", "E:", "e", "e:", "e_e_6", "E_E_6", "E_6", "~E", "~E:", "e_@"}},
    {22, {"9", "9:", "2_2_6", "9_6", "3:", "3"}},
    {23, {"e_I"}},
    {24, {"f", "f_f"}},
    {25, {"g", "R"}},
    {26, {"h", "x"}},
    {27, {"I", "I_6", "I_@"}},
    {28, {"i", "i:", "i_@", "C", "i_i_6"}},
    {30, {"g_g", "k", "k_h", "k_k"}},
    {31, {"=l", "l", "L", "L_L", "l_l"}},
    {32, {"=m", "m", "m_m"}},
    {33, {"=n", "n", "J", "J_J", "n_n"}},
    {34, {"N"}},
    {35, {"2", "2:", "o", "o:", "^o", "o_o_6", "~o", "~o:", "@_U", "o_U"}},
    {36, {"O_y", "O_6", "O_I"}},
    {37, {"p", "p_f", "p_h", "p_p"}},
    {38, {"r"}},
    {39, {"s", "s_s"}},
    {40, {"S", "S_S"}},
    {41, {"t", "t_h", "t_s", "t_t", "t_t_s"}},
    {42, {"T"}},
    {43, {"U", "Y", "U_6", "Y_6", "U_@"}},
    {44, {"u", "u:", "y", "y:", "u_@", "y_@", "^u", "^y", "u_u_6", "y_y_6"}},
    {45, {"v", "v_v"}},
    {46, {"w", "H"}},
    {47, {"^i", "j"}},
    {48, {"z"}},
    {49, {"Z"}},
};

// Each id from 10 to 49 stands here exactly once, including 29, which no name in kById yields, so
// only the viseme test reaches it.
const std::map<int32_t, std::vector<int32_t>> kVisemes = {
    {1, {11, 12, 15}}, {2, {10}},      {3, {13}},         {4, {21, 23, 43}}, {5, {22}},
    {6, {27, 28, 47}}, {7, {44, 46}},  {8, {35}},         {9, {14}},         {10, {36}},
    {11, {16}},        {12, {26}},     {13, {38}},        {14, {31}},        {15, {39, 48}},
    {16, {18, 29, 40, 49}}, {17, {20, 42}}, {18, {24, 45}}, {19, {19, 33, 41}}, {20, {25, 30, 34}},
    {21, {17, 32, 37}},
};

class VisemeTest : public ChannelTest {
public:
    void SetUp() override {
        ChannelTest::SetUp();
        InitPhoneSapiTable(ctx, table);
    }
    PhoneSapiTable table{};
};

TEST_F(VisemeTest, EveryNameGivesItsSapiPhone) {
    EXPECT_EQ(table.count, kSapiTableSize);
    size_t names = 0;
    for (const auto& [id, list] : kById) {
        for (const std::string& name : list) EXPECT_EQ(SapiPhoneOfName(table, name), id) << name;
        names += list.size();
    }
    // The lookups above can't notice an engine entry that kById lacks; comparing the totals does.
    EXPECT_EQ(names, static_cast<size_t>(kSapiTableSize));
    // A name must match as a whole: "a:x" and "t_S_" only begin with known names and still give 7,
    // the answer for unknown names.
    for (const char* unknown : {"", "#", "aa", "a:x", "t_S_"}) EXPECT_EQ(SapiPhoneOfName(table, unknown), 7);
}

TEST_F(VisemeTest, EverySapiPhoneGivesItsViseme) {
    std::map<int32_t, int32_t> expected;
    for (const auto& [viseme, ids] : kVisemes) {
        for (int32_t id : ids) expected[id] = viseme;
    }
    // The range runs past both ends of the known ids, so negative and too large ids are checked to
    // give 0.
    for (int32_t id = -2; id < 60; ++id) {
        EXPECT_EQ(SapiPhoneToViseme(id), expected.count(id) ? expected[id] : 0) << id;
    }
}

TEST_F(VisemeTest, ChannelPhonesThroughTheVoice) {
    ChannelRecord* ch = Open();
    struct Case {
        int32_t phone, sapi, viseme;
    };
    EXPECT_EQ(E().sapiPhones.count, kSapiTableSize);  // the engine's own table
    // Phone 4 gives id 10 and so viseme 2. A phone without a SAPI id, such as 99, is no error: the
    // call still returns 0, with 7 and 0.
    for (const Case c : {Case{4, 10, 2}, Case{5, 7, 0}, Case{kPause, 7, 0}, Case{6, 18, 16}, Case{99, 7, 0}}) {
        int32_t sapi = -1;
        int32_t viseme = -1;
        EXPECT_EQ(MIRTPAToSAPI5PA(ctx, ch, c.phone, sapi, viseme), 0);
        EXPECT_EQ(sapi, c.sapi) << c.phone;
        EXPECT_EQ(viseme, c.viseme) << c.phone;
    }
    CloseChannel(ctx, ch);
    int32_t sapi = -1;
    int32_t viseme = -1;
    // A closed channel is refused, yet both outputs are still set to the unknown pair.
    EXPECT_EQ(MIRTPAToSAPI5PA(ctx, ch, 0, sapi, viseme), -903);
    EXPECT_EQ(sapi, 7);
    EXPECT_EQ(viseme, 0);
}

TEST_F(VisemeTest, AddingReportsAFullTableAndLongNames) {
    PhoneSapiTable t{};
    std::string text = Console([&] { AddMIRTPAToSapi5Ele(ctx, t, "abcdefghijklm", 30); });
    EXPECT_EQ(text, "***** MIRTApplic.AddMIRTPAToSapi5Ele: phone name too long\n");
    // The 13-letter name was reported but still stored, cut to its first ten letters.
    EXPECT_EQ(SapiPhoneOfName(t, "abcdefghij"), 30);
    while (t.count < kMaxSapiPhones) AddMIRTPAToSapi5Ele(ctx, t, "p", 1);
    text = Console([&] { AddMIRTPAToSapi5Ele(ctx, t, "q", 2); });
    EXPECT_EQ(text, "***** MIRTApplic.AddMIRTPAToSapi5Ele: too many MIRTPA phones\n");
    // Repeating "p" took a new entry each time, which is how the table filled up; the refused "q"
    // leaves the count unchanged.
    EXPECT_EQ(t.count, kMaxSapiPhones);
    EXPECT_EQ(SapiPhoneOfName(t, "q"), 7);
}

}  // namespace
}  // namespace mirt
