// Builds phonetic-alphabet maps, phonetic similarity functions and IPA
// property tables for tests, in the layout the lingware reader makes: every
// record in the given memory kind, lists in the order given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlDefVoice.h"
#include "runtime/MIRTMem.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt::lingwrite {

using Syms = std::vector<int16_t>;

// A PA symbol and its IPA symbols (empty: only a prefix of longer symbols).
struct PASymDef {
    std::string text;
    Syms seq;
};

// The UTF-8 characters of text (a character cut by the end stays as it is).
std::vector<std::string> Utf8Chars(const std::string& text);

// An input map: each symbol is split into its UTF-8 characters; the first goes into
// the chain of its byte sum mod 43, the others into the sub-lists. No separator when
// separator is nullopt.
MIRTKnowlDef::PAInpMap* BuildPAInpMap(InstanceContext* ctx, const std::string& alphabet,
                                      const std::vector<PASymDef>& symbols,
                                      const std::optional<std::string>& separator = std::nullopt,
                                      MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);

// An output entry; item2 makes it a two-part entry.
struct PAOutDef {
    int16_t value = 0;
    Syms seq;
    std::optional<MIRTKnowlDef::PAOutItem> item1;
    std::optional<MIRTKnowlDef::PAOutItem> item2;
};
MIRTKnowlDef::PAOutMap* BuildPAOutMap(InstanceContext* ctx, const std::string& alphabet,
                                      const std::vector<PAOutDef>& entries,
                                      MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);

// A hint: an IPA sequence and the PA hint sequences for it, in order.
struct HintDef {
    Syms seq;
    std::vector<Syms> alts;
};
// The weights and tables of tables; each hint in the chain of its sequence's hash
// ((h * 137 + symbol) mod 29); no hint table when hints is empty.
MIRTKnowlDef::PhonSimFunc* BuildPhonSimFunc(InstanceContext* ctx, const MIRTKnowlDef::PhonSimFunc& tables,
                                            const std::vector<HintDef>& hints = {},
                                            const std::vector<std::pair<Syms, int32_t>>& exceptions = {},
                                            MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);

// Implementation slots whose property ids are 500 + slot for slots 90 to 98, and the tie symbol.
MIRTKnowlDef::ImplIds IPAImplIds(int16_t tieSym);

// The IPA properties of one symbol: kind 0 a and b (slots 92, 91), kind 1 a and b
// (slots 93, 94), kind 2 a (slot 98), kind 3 the modifier code a (slot 98); up to
// three modifier codes of the phone itself (slots 95 to 97). -1 leaves a property out.
struct IPASymDef {
    int32_t sym = 0;
    int32_t kind = -1;
    int32_t a = -1;
    int32_t b = -1;
    std::vector<int32_t> mods;
};
// The property entries of BuildIPAPropTable, in its order.
std::vector<PropSpec> IPAPropSpecs(const MIRTKnowlDef::ImplIds& implIds, const std::vector<IPASymDef>& syms);
MIRTSymTabDef::PropTable* BuildIPAPropTable(InstanceContext* ctx, const MIRTKnowlDef::ImplIds& implIds,
                                            const std::vector<IPASymDef>& syms,
                                            MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);

}  // namespace mirt::lingwrite
