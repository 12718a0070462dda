// The fixed phone-to-viseme tables: phone names of the internal alphabet
// "x-MIRT-mirtpa" mapped to SAPI 5 American English phone ids, and those ids
// mapped to the 22 SAPI 5 visemes (0 to 21).
//
// A PhoneSapiTable belongs to whoever holds it (the engine record); the
// procedures only fill or read the table they are given, in the caller's thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

inline constexpr int32_t kMaxSapiPhones = 200;
inline constexpr int32_t kSapiNameLen = 10;
inline constexpr int32_t kSapiTableSize = 136;
// The SAPI phone id of a phone that is not in the table.
inline constexpr int16_t kDefaultSapiPhone = 7;

struct PhoneSapiEntry {
    char name[kSapiNameLen + 1];  // at most 10 characters, zero-terminated
    int16_t id;
};

struct PhoneSapiTable {
    PhoneSapiEntry entries[kMaxSapiPhones];
    int32_t count;
};

// Appends (name, id) to table; a full table or an over-long name is reported
// on the console (the name is then stored cut).
void AddMIRTPAToSapi5Ele(InstanceContext* ctx, PhoneSapiTable& table, std::string_view name, int16_t id);
// Empties table and adds the engine's 136 entries.
void InitPhoneSapiTable(InstanceContext* ctx, PhoneSapiTable& table);
// The SAPI 5 viseme of a SAPI 5 phone id; 0 for an id that has none.
int32_t SapiPhoneToViseme(int32_t id);
// The id of the first entry named name; kDefaultSapiPhone when none.
int16_t SapiPhoneOfName(const PhoneSapiTable& table, std::string_view name);

// sapiPhone := the SAPI 5 phone of the channel's current voice's phone (7 when it has none,
// and on every error), viseme := its viseme; -102 and -903 as every channel call.
int32_t MIRTPAToSAPI5PA(InstanceContext* ctx, ChannelRecord* channel, int32_t phone, int32_t& sapiPhone,
                        int32_t& viseme);

}  // namespace mirt::MIRTApplic
