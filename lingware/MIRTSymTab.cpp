/*
 * Looks up symbols and their properties in finished tables. A text is found by hashing it to a
 * chain and comparing it with the stored strings, while a symbol number leads through the entries
 * array to its text. Property queries first check the table and the number, then walk a single
 * chain with Scan, which combines the key test with a condition chosen by the caller. The First
 * functions return an entry that the matching Next functions continue from, so the entry itself is
 * the whole state of an iteration.
 */
#include "lingware/MIRTSymTab.h"

#include <algorithm>
#include <string>

#include "runtime/MIRTDynArr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTSymTab {
namespace {

using MIRTSymTabDef::kFeatVecCap;
using MIRTSymTabDef::kPropBuckets;
using MIRTSymTabDef::kSymBuckets;
using MIRTSymTabDef::kSymHashFactor;

// Ends in a dot because the procedure name follows directly, as in "*** MIRTSymTab.NrSyms:
// inexistent symbol table".
constexpr std::string_view kPrefix = "*** MIRTSymTab.";

void NoTable(InstanceContext* ctx, std::string_view proc, std::string_view what) {
    MIRTOS::Write3StrLn(ctx, kPrefix, proc, what);
}

void IllegalSym(InstanceContext* ctx, std::string_view proc, int32_t sym) {
    std::string line(kPrefix);
    line.append(proc).append(": illegal symbol number: ");
    MIRTOS::WriteStrIntStrLn(ctx, line, sym, "");
}

// FALSE (with the message of proc) when table is NIL or sym below 1.
bool CheckPropQuery(InstanceContext* ctx, const PropTable* table, int32_t sym, std::string_view proc) {
    if (table == nullptr) {
        NoTable(ctx, proc, ": inexistent property table");
        return false;
    }
    // A property table holds no symbol count, so only the lower bound can be tested here.
    // SymBucket keeps the index in range for larger numbers.
    if (sym < 1) {
        IllegalSym(ctx, proc, sym);
        return false;
    }
    return true;
}

// The symbol must be compared as well, since a chain mixes all symbols with the same remainder: 5
// and 1005 both lie in chain 5.
bool SameKey(const PropEntry* e, int16_t sym, int16_t prop) { return e->sym == sym && e->prop == prop; }

// The first entry from e on (e included) with sym and prop that passes accept.
template <class Accept>
const PropEntry* Scan(const PropEntry* e, int16_t sym, int16_t prop, Accept accept) {
    // Chain order decides which of several fitting entries wins. A null start gives nullptr at
    // once, so callers may pass the next pointer of the last entry.
    for (; e != nullptr; e = e->next) {
        if (SameKey(e, sym, prop) && accept(e)) return e;
    }
    return nullptr;
}

bool Unconditional(const PropEntry* e) { return e->cond == nullptr; }

// Does not test table; callers run CheckPropQuery first.
const PropEntry* Chain(const PropTable* table, int32_t sym) { return table->buckets[SymBucket(sym)]; }

// The entry of a legal symbol number, or nullptr (with the message of proc).
const SymEntry* EntryOf(InstanceContext* ctx, const SymTable* table, int32_t sym, std::string_view proc) {
    const SymEntry* e = nullptr;
    // The range test comes before the array access. With nrSyms 5, symbol 4 is looked up and 5 is
    // refused. A null element within the range is reported as illegal too. The table itself must
    // not be null, which both callers ensure.
    if (sym >= 1 && sym < table->nrSyms) e = static_cast<const SymEntry*>(MIRTDynArr::GetPointer(ctx, table->entries, sym));
    if (e == nullptr) IllegalSym(ctx, proc, sym);
    return e;
}

// A stored value equal to none can't be told from a missing entry by the number alone; callers
// that need the difference must look at the entry.
int32_t ValueOr(const PropEntry* e, int32_t none) { return e != nullptr ? e->value : none; }

}  // namespace

void Init(InstanceContext* ctx) {
    // When registration returns false, neither the imported modules nor the termination are set up
    // by this call.
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::MIRTSymTab)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTDynArr::Init(ctx);
    MIRTSymTabDef::Init(ctx);
    m2_defs::PrepTermination(ctx, "MIRTSymTab", &m2_defs::EmptyTermination);
}

int32_t TextBucket(std::string_view text) {
    uint32_t h = 0;
    for (char c : text) {
        if (c == '\0') break;
        // Reducing at each step keeps h below 1013, so the product can't overflow. "AB" gives 65,
        // then (65 * 113 + 66) mod 1013 = 320. The cast makes bytes above 127 count as positive
        // even where char is signed. The builder of a table must use the same formula, or lookups
        // would search the wrong chain.
        h = (h * kSymHashFactor + static_cast<unsigned char>(c)) % kSymBuckets;
    }
    return static_cast<int32_t>(h);
}

int32_t SymBucket(int32_t sym) {
    // The unsigned division gives an index from 0 to 999 for any input, even a negative one.
    return static_cast<int32_t>(static_cast<uint32_t>(sym) % static_cast<uint32_t>(kPropBuckets));
}

int32_t NrSyms(InstanceContext* ctx, const SymTable* table) {
    if (table == nullptr) {
        NoTable(ctx, "NrSyms", ": inexistent symbol table");
        return 0;
    }
    return table->nrSyms;
}

int32_t KnownSymId(InstanceContext* ctx, const SymTable* table, std::string_view text) {
    if (table == nullptr) {
        NoTable(ctx, "KnownSymId", ": inexistent symbol table");
        return -1;
    }
    // Different texts can share a chain, so each candidate's stored string is compared before its
    // id is returned.
    for (const SymEntry* e = table->buckets[TextBucket(text)]; e != nullptr; e = e->next) {
        if (MIRTDynArr::StringEqual(ctx, table->strings, e->textPos, text)) return e->id;
    }
    return -1;
}

void SymString(InstanceContext* ctx, const SymTable* table, int32_t sym, char* text, int32_t textCap) {
    if (table == nullptr) {
        m2_defs::AssignString("???", text, textCap);
        return;
    }
    // Emptied before the lookup, so an illegal number leaves an empty text. With a capacity of 0
    // nothing is written here.
    if (textCap > 0) text[0] = '\0';
    if (const SymEntry* e = EntryOf(ctx, table, sym, "SymString")) {
        MIRTDynArr::RecallString(ctx, table->strings, e->textPos, text, textCap);
    }
}

void WriteSym(InstanceContext* ctx, const SymTable* table, int32_t sym) {
    if (table == nullptr) {
        MIRTOS::WriteStr(ctx, "???");
        return;
    }
    if (const SymEntry* e = EntryOf(ctx, table, sym, "WriteSym")) {
        MIRTDynArr::WriteString(ctx, table->strings, e->textPos);
    }
}

bool FeatVecMatches(const FeatVec* cond, const FeatVec* given) {
    if (cond == nullptr) return true;
    const uint16_t givenCount = given != nullptr ? given->count : 0;
    // A null given vector passes this test only when cond has count 0; the loop then does not run
    // and given is never dereferenced.
    if (cond->count != givenCount) return false;
    // count may be larger than what the record holds: with count 12, only the first 9 values are
    // compared.
    const int32_t n = std::min<int32_t>(cond->count, kFeatVecCap);
    for (int32_t i = 0; i < n; ++i) {
        const int16_t c = cond->values[i];
        const int16_t g = given->values[i];
        // Only two negative values can conflict. A condition of -5, 3 matches -5, -7 because 3 is
        // unbound, but not -6, -7.
        if (c < 0 && g < 0 && c != g) return false;
    }
    return true;
}

bool HasProp(InstanceContext* ctx, const PropTable* table, int32_t sym) {
    if (!CheckPropQuery(ctx, table, sym, "HasProp")) return false;
    const auto s = static_cast<int16_t>(sym);
    for (const PropEntry* e = Chain(table, sym); e != nullptr; e = e->next) {
        // Any property will do, so neither prop nor the condition is looked at.
        if (e->sym == s) return true;
    }
    return false;
}

const PropEntry* FirstVal(InstanceContext* ctx, const PropTable* table, int32_t sym, int32_t prop) {
    if (!CheckPropQuery(ctx, table, sym, "FirstVal")) return nullptr;
    return Scan(Chain(table, sym), static_cast<int16_t>(sym), static_cast<int16_t>(prop), Unconditional);
}

const PropEntry* FirstFeatMatchedVal(InstanceContext* ctx, const PropTable* table, int32_t sym, int32_t prop,
                                     const FeatVec* fv) {
    if (!CheckPropQuery(ctx, table, sym, "FirstFeatMatchedVal")) return nullptr;
    // Unconditional entries pass as well, since FeatVecMatches accepts a null condition. If one
    // stands before a fitting conditional entry in the chain, it is the one returned.
    return Scan(Chain(table, sym), static_cast<int16_t>(sym), static_cast<int16_t>(prop),
                [fv](const PropEntry* e) { return FeatVecMatches(e->cond, fv); });
}

const PropEntry* NextFeatMatchedVal(InstanceContext*, const PropEntry* entry, const FeatVec* fv) {
    if (entry == nullptr) return nullptr;
    // Starts behind entry and takes the key from it, so no table is needed. The caller must pass
    // the same fv as before, as the entry does not remember it.
    return Scan(entry->next, entry->sym, entry->prop, [fv](const PropEntry* e) { return FeatVecMatches(e->cond, fv); });
}

int32_t IntPropVal(InstanceContext* ctx, const PropTable* table, int32_t sym, int32_t prop) {
    // A failed check also ends in -1, and its message names FirstVal, not this function.
    return ValueOr(FirstVal(ctx, table, sym, prop), -1);
}

bool HasIntPropValue(InstanceContext* ctx, const PropTable* table, int32_t sym, int32_t prop, int32_t value) {
    if (!CheckPropQuery(ctx, table, sym, "HasIntPropValue")) return false;
    return Scan(Chain(table, sym), static_cast<int16_t>(sym), static_cast<int16_t>(prop),
                [value](const PropEntry* e) { return e->value == value; }) != nullptr;
}

void FirstValEntry(InstanceContext* ctx, const PropTable* table, int32_t sym, int32_t prop, const PropEntry*& entry,
                   int32_t& value) {
    entry = FirstVal(ctx, table, sym, prop);
    value = ValueOr(entry, 0);
}

void NextValEntry(InstanceContext*, const PropEntry*& entry, int32_t& value) {
    // At the end entry becomes null and stays null, so a further call is harmless and gives 0
    // again.
    if (entry != nullptr) entry = Scan(entry->next, entry->sym, entry->prop, Unconditional);
    value = ValueOr(entry, 0);
}

void FirstIntVal(InstanceContext* ctx, const PropTable* table, int32_t sym, int32_t prop, const PropEntry*& entry,
                 int32_t& value) {
    entry = FirstVal(ctx, table, sym, prop);
    value = ValueOr(entry, -1);
}

void NextIntVal(InstanceContext* ctx, const PropEntry*& entry, int32_t& value) {
    NextValEntry(ctx, entry, value);
    // Replaces the 0 that NextValEntry gives at the end of the chain with -1.
    value = ValueOr(entry, -1);
}

void FirstFeatMatchedIntVal(InstanceContext* ctx, const PropTable* table, int32_t sym, int32_t prop,
                            const FeatVec* fv, const PropEntry*& entry, int32_t& value) {
    entry = FirstFeatMatchedVal(ctx, table, sym, prop, fv);
    value = ValueOr(entry, -1);
}

void NextFeatMatchedIntVal(InstanceContext* ctx, const FeatVec* fv, const PropEntry*& entry, int32_t& value) {
    entry = NextFeatMatchedVal(ctx, entry, fv);
    value = ValueOr(entry, -1);
}

}  // namespace mirt::MIRTSymTab
