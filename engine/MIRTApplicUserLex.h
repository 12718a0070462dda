// User-lexicon entries of an engine's voices added and deleted at run time:
// they go into slot 0 of the voice instance, which word analysis consults
// before the lexicons loaded from files.
//
// Runs in the thread that drives the engine; the lexicons belong to the voice
// instance and live until the engine shuts down.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

// Adds the entry (phon in alphabet 0 own or 1 SAMPA) to the named voice (warning
// 901 and the first voice when unknown); a graph that is not UTF-8 is Windows-1252.
int32_t AddUserLexEntry(InstanceContext* ctx, std::string_view voiceName, std::string_view category,
                        std::string_view graph, std::string_view phon, bool isUTF8, int32_t alphabet);
// Removes the graph's entries of the category from the named voice.
int32_t DeleteUserLexEntry(InstanceContext* ctx, std::string_view voiceName, std::string_view category,
                           std::string_view graph, bool isUTF8, int32_t alphabet);

}  // namespace mirt::MIRTApplic
