/*
 * Maps a voice's phone number to a SAPI 5 phone id and a viseme in three steps: the voice's symbol
 * table gives the phone's name, the engine's PhoneSapiTable gives the id of that name, and a fixed
 * array gives the viseme of that id. InitPhoneSapiTable has to fill the table from the constant
 * rows before any lookup, since an empty table yields the default id for every name. A failed step
 * is not an error of its own: it ends in the default id, whose viseme is 0.
 */
#include "engine/MIRTVisemes.h"

#include <algorithm>
#include <cstring>

#include "engine/MIRTApplic.h"
#include "engine/MIRTChannels.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTApplic {

namespace {

// One constant row. Names are matched exactly, case and length mark included, and several may
// share an id: "2" and "2:" both give 35. The id indexes kVisemeOfId, so it has to lie between 0
// and 49 to get a viseme of its own.
struct Row {
    const char* name;
    int16_t id;
};

// Insertion order of the engine's table.
constexpr Row kPhones[] = {
    {"2", 35},      {"2:", 35},     {"6", 12},      {"9", 22},      {"9:", 22},     {"@", 15},
    {"E", 21},      {"E:", 21},     {"I", 27},      {"O", 13},      {"O:", 13},     {"U", 43},
    {"Y", 43},      {"a", 10},      {"a:", 10},     {"e", 21},      {"e:", 21},     {"i", 28},
    {"i:", 28},     {"o", 35},      {"o:", 35},     {"u", 44},      {"u:", 44},     {"y", 44},
    {"y:", 44},     {"O_y", 36},    {"u_@", 44},    {"a_i", 16},    {"a_u", 14},    {"e_I", 23},
    {"i_@", 28},    {"y_@", 44},    {"=l", 31},     {"=m", 32},     {"=n", 33},     {"C", 28},
    {"N", 34},      {"S", 40},      {"Z", 49},      {"^6", 15},     {"^i", 47},     {"^o", 35},
    {"^u", 44},     {"^y", 44},     {"f", 24},      {"h", 26},      {"j", 47},      {"l", 31},
    {"m", 32},      {"n", 33},      {"r", 38},      {"r_r", 19},    {"s", 39},      {"v", 45},
    {"x", 26},      {"z", 48},      {"b", 17},      {"d", 19},      {"d_Z", 18},    {"d_z", 19},
    {"g", 25},      {"g_g", 30},    {"k", 30},      {"k_h", 30},    {"p", 37},      {"p_f", 37},
    {"p_h", 37},    {"t", 41},      {"t_S", 18},    {"t_h", 41},    {"t_s", 41},    {"a_a_6", 10},
    {"e_e_6", 21},  {"i_i_6", 28},  {"o_o_6", 35},  {"u_u_6", 44},  {"E_E_6", 21},  {"2_2_6", 22},
    {"y_y_6", 44},  {"a_6", 10},    {"E_6", 21},    {"I_6", 27},    {"O_6", 36},    {"U_6", 43},
    {"9_6", 22},    {"Y_6", 43},    {"J", 33},      {"J_J", 33},    {"L", 31},      {"L_L", 31},
    {"S_S", 40},    {"f_f", 24},    {"l_l", 31},    {"m_m", 32},    {"n_n", 33},    {"s_s", 39},
    {"v_v", 45},    {"b_b", 17},    {"d_d", 19},    {"d_d_Z", 18},  {"d_d_z", 19},  {"k_k", 30},
    {"p_p", 37},    {"t_t", 41},    {"t_t_S", 18},  {"t_t_s", 41},  {"~E", 21},     {"~E:", 21},
    {"~a", 13},     {"~a:", 13},    {"~o", 35},     {"~o:", 35},    {"~9", 15},     {"~9:", 15},
    {"%", 15},      {"A", 10},      {"R", 25},      {"w", 46},      {"H", 46},      {"@_U", 35},
    {"a_I", 16},    {"a_U", 14},    {"O_I", 36},    {"e_@", 21},    {"I_@", 27},    {"U_@", 43},
    {"A:", 10},     {"3:", 22},     {"V", 12},      {"Q", 13},      {"D", 20},      {"T", 42},
    {"o_U", 35},    {"q", 11},      {"q:", 11},     {"3", 22},
};
// A new row needs a higher kSapiTableSize too, and the total must stay within kMaxSapiPhones, or
// the last rows would be dropped at run time.
static_assert(std::size(kPhones) == kSapiTableSize);

// Viseme of each SAPI 5 phone id 0 to 49.
constexpr int8_t kVisemeOfId[50] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0-9
    2,  1,  1,  3,  9,  1,  11, 21, 16, 19,  // 10-19
    17, 4,  5,  4,  18, 20, 12, 6,  6,  16,  // 20-29
    20, 14, 21, 19, 20, 8,  10, 21, 13, 15,  // 30-39
    16, 19, 17, 4,  7,  18, 7,  6,  15, 16,  // 40-49
};

}  // namespace

// Does not look for duplicates. Because lookups stop at the first match, a second entry of the
// same name would have no effect.
void AddMIRTPAToSapi5Ele(InstanceContext* ctx, PhoneSapiTable& table, std::string_view name, int16_t id) {
    // A full table drops the new entry and keeps the old ones.
    if (table.count >= kMaxSapiPhones) {
        MIRTOS::WriteStrLn(ctx, "***** MIRTApplic.AddMIRTPAToSapi5Ele: too many MIRTPA phones");
        return;
    }
    if (name.size() > static_cast<size_t>(kSapiNameLen)) {
        MIRTOS::WriteStrLn(ctx, "***** MIRTApplic.AddMIRTPAToSapi5Ele: phone name too long");
        // The entry is still added, but from then on only the cut name finds it.
        name = name.substr(0, kSapiNameLen);
    }
    PhoneSapiEntry& e = table.entries[table.count];
    // Clearing all 11 bytes supplies the terminator, since at most 10 are copied: "a_a_6" fills 5
    // and leaves 6 zeros.
    std::memset(e.name, 0, sizeof e.name);
    std::memcpy(e.name, name.data(), name.size());
    e.id = id;
    ++table.count;
}

void InitPhoneSapiTable(InstanceContext* ctx, PhoneSapiTable& table) {
    // Resetting the count is enough, as entries beyond it are not read; filling a table again
    // therefore makes no duplicates.
    table.count = 0;
    for (const Row& r : kPhones) AddMIRTPAToSapi5Ele(ctx, table, r.name, r.id);
}

int32_t SapiPhoneToViseme(int32_t id) {
    // Ids outside 0 to 49 give 0, and so do 0 to 9 by the array, the default id 7 among them.
    if (id < 0 || id >= static_cast<int32_t>(std::size(kVisemeOfId))) return 0;
    return kVisemeOfId[id];
}

int16_t SapiPhoneOfName(const PhoneSapiTable& table, std::string_view name) {
    // Keeps the scan inside the array even if the count is out of range.
    const int32_t n = std::clamp(table.count, 0, kMaxSapiPhones);
    for (int32_t i = 0; i < n; ++i) {
        if (name == std::string_view(table.entries[i].name)) return table.entries[i].id;
    }
    return kDefaultSapiPhone;
}

int32_t MIRTPAToSAPI5PA(InstanceContext* ctx, ChannelRecord* channel, int32_t phone, int32_t& sapiPhone,
                        int32_t& viseme) {
    // Both outputs are set before any test, so each early return leaves 7 and 0 in them.
    sapiPhone = kDefaultSapiPhone;
    viseme = SapiPhoneToViseme(sapiPhone);
    ApiCall call(ctx, "MIRTApplic.MIRTPAToSAPI5PA");
    if (!call.EngineAndChannel(channel)) return call.Status();
    const MIRTKnowlDef::VoiceKnowledge* v = MIRTData::VoiceOf(channel->voice);
    if (v == nullptr || v->tables == nullptr || v->tables->symTab2 == nullptr) return call.Status();
    // Starts out empty; no row has an empty name, so a name left empty ends in the default id.
    char name[101] = {};
    // The number only has meaning within this voice's symbol table, so the name is what links it
    // to the engine's table. A phone named "t_S", for example, gets id 18 and from that viseme 16.
    MIRTSymTab::SymString(ctx, v->tables->symTab2, phone, name, static_cast<int32_t>(sizeof name));
    sapiPhone = SapiPhoneOfName(Engine(ctx).sapiPhones, name);
    viseme = SapiPhoneToViseme(sapiPhone);
    return call.Status();
}

}  // namespace mirt::MIRTApplic
