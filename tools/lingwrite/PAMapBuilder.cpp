/*
 * Builds linked records for phonetic-alphabet maps, similarity functions and IPA properties from
 * plain vectors. The map and similarity builders share NewSeq for symbol sequences and Append for
 * lists, so records keep the caller's order within each list. Input symbols form a tree of
 * characters, hints go into hashed chains, and IPA symbols are first flattened into property
 * entries that BuildPropTable turns into a table.
 */
#include "tools/lingwrite/PAMapBuilder.h"

#include <algorithm>

#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt::lingwrite {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTMem::NewRecord;

// Copies the symbols into memory of the given kind; an empty sequence is a null pointer with
// length 0 and allocates nothing.
KD::SymSeq NewSeq(InstanceContext* ctx, const Syms& syms, MIRTMem::MemKind memKind) {
    if (syms.empty()) return KD::SymSeq{nullptr, 0};
    int16_t* p = nullptr;
    MIRTMem::Select(ctx, memKind);
    MIRTMem::Allocate(ctx, p, syms.size() * sizeof(int16_t));
    std::copy(syms.begin(), syms.end(), p);
    return KD::SymSeq{p, static_cast<int32_t>(syms.size())};
}

// Walks to the end on each call, which keeps insertion order. It follows the links themselves, so
// an empty list needs no case of its own, but head and the last next must be null.
template <class E>
void Append(E*& head, E* e) {
    E** link = &head;
    while (*link != nullptr) link = &(*link)->next;
    *link = e;
}

// The entry of ch in list, appended when there is none.
KD::PASymEntry* EntryOf(InstanceContext* ctx, KD::PASymEntry*& list, const std::string& ch,
                        MIRTMem::MemKind memKind) {
    for (KD::PASymEntry* e = list; e != nullptr; e = e->next) {
        // Compares only as many bytes as ch has. For whole UTF-8 characters that is enough, as the
        // first byte already fixes the length.
        if (std::string(e->text, std::min<std::size_t>(ch.size(), KD::kPASymTextLen)) == ch) return e;
    }
    auto* e = NewRecord<KD::PASymEntry>(ctx, memKind);
    std::copy_n(ch.begin(), std::min<std::size_t>(ch.size(), KD::kPASymTextLen), e->text);
    Append(list, e);
    return e;
}

// Pads with zeros and cuts text longer than cap; a text that fills cap exactly has no terminator.
void CopyText(const std::string& text, char* dst, std::size_t cap) {
    std::fill_n(dst, cap, '\0');
    std::copy_n(text.begin(), std::min(text.size(), cap), dst);
}

}  // namespace

std::vector<std::string> Utf8Chars(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        // The lead byte alone decides the length, and a stray continuation byte counts as one
        // character. The bytes 61 CB 90 split into 61 and CB 90.
        std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        n = std::min(n, text.size() - i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

KD::PAInpMap* BuildPAInpMap(InstanceContext* ctx, const std::string& alphabet, const std::vector<PASymDef>& symbols,
                            const std::optional<std::string>& separator, MIRTMem::MemKind memKind) {
    auto* rec = NewRecord<KD::PAInpMapRec>(ctx, memKind);
    CopyText(alphabet, rec->alphabet, KD::kPAAlphabetLen);
    // Kept apart from the text, so an empty separator that was given differs from none.
    rec->hasSeparator = separator.has_value() ? 1 : 0;
    CopyText(separator.value_or(""), rec->separator, KD::kPASeparatorLen);
    for (const PASymDef& s : symbols) {
        const std::vector<std::string> chars = Utf8Chars(s.text);
        if (chars.empty()) continue;
        // Bytes are summed unsigned: CB 90 gives 203 + 144 = 347, which is chain 3 of 43.
        uint32_t sum = 0;
        for (char c : chars[0]) sum += static_cast<uint8_t>(c);
        KD::PASymEntry* e = EntryOf(ctx, rec->symbols[sum % KD::kPASymChains], chars[0], memKind);
        // Descends one sub-list per further character, so symbols "ab" and "ac" share the entry of
        // "a" and have "b" and "c" in its sub-list.
        for (std::size_t k = 1; k < chars.size(); ++k) e = EntryOf(ctx, e->sub, chars[k], memKind);
        // Only the entry of the last character gets the sequence; if a text is defined twice, the
        // later one replaces it.
        e->seq = NewSeq(ctx, s.seq, memKind);
    }
    auto* map = NewRecord<KD::PAInpMap>(ctx, memKind);
    map->rec = rec;
    return map;
}

KD::PAOutMap* BuildPAOutMap(InstanceContext* ctx, const std::string& alphabet, const std::vector<PAOutDef>& entries,
                            MIRTMem::MemKind memKind) {
    auto* rec = NewRecord<KD::PAOutMapRec>(ctx, memKind);
    CopyText(alphabet, rec->alphabet, KD::kPAAlphabetLen);
    for (const PAOutDef& d : entries) {
        auto* e = NewRecord<KD::PAOutEntry>(ctx, memKind);
        e->value = d.value;
        e->seq = NewSeq(ctx, d.seq, memKind);
        // Pairs each optional item with the pointer it fills; a missing item leaves its pointer
        // untouched.
        for (auto [item, out] : {std::pair{&d.item1, &e->item1}, std::pair{&d.item2, &e->item2}}) {
            if (!item->has_value()) continue;
            *out = NewRecord<KD::PAOutItem>(ctx, memKind);
            **out = **item;
        }
        Append(rec->outEntries, e);
    }
    auto* map = NewRecord<KD::PAOutMap>(ctx, memKind);
    map->rec = rec;
    return map;
}

KD::PhonSimFunc* BuildPhonSimFunc(InstanceContext* ctx, const KD::PhonSimFunc& tables,
                                  const std::vector<HintDef>& hints,
                                  const std::vector<std::pair<Syms, int32_t>>& exceptions,
                                  MIRTMem::MemKind memKind) {
    auto* f = NewRecord<KD::PhonSimFunc>(ctx, memKind);
    *f = tables;
    // The assignment above also copied the list heads of tables; clearing them keeps the appends
    // below from extending the caller's lists.
    f->hints = nullptr;
    f->exceptions = nullptr;
    if (!hints.empty()) f->hints = NewRecord<KD::HintTable>(ctx, memKind);
    for (const HintDef& h : hints) {
        uint32_t chain = 0;
        // For symbols 5 and 7 the chain goes 5, then (5 * 137 + 7) % 29 = 25. The cast makes a
        // negative symbol count as its unsigned 16-bit value, and an empty sequence stays in chain
        // 0.
        for (int16_t c : h.seq) chain = (chain * 137u + static_cast<uint16_t>(c)) % KD::kHintLists;
        auto* e = NewRecord<KD::HintEntry>(ctx, memKind);
        e->seq = NewSeq(ctx, h.seq, memKind);
        for (const Syms& alt : h.alts) {
            auto* a = NewRecord<KD::HintAlt>(ctx, memKind);
            a->seq = NewSeq(ctx, alt, memKind);
            Append(e->alts, a);
        }
        Append(f->hints->lists[chain], e);
    }
    for (const auto& [seq, value] : exceptions) {
        auto* x = NewRecord<KD::SimException>(ctx, memKind);
        x->seq = NewSeq(ctx, seq, memKind);
        x->value = value;
        Append(f->exceptions, x);
    }
    return f;
}

// Slots 90 to 98 get ids 590 to 598, while slot 32 holds the tie symbol itself.
KD::ImplIds IPAImplIds(int16_t tieSym) {
    KD::ImplIds ids{};
    for (int32_t slot = 90; slot <= 98; ++slot) ids.slots[slot] = static_cast<int16_t>(500 + slot);
    ids.slots[32] = tieSym;
    return ids;
}

// Slots are turned into property ids through implIds. With the ids of IPAImplIds, kind 1 with a 3,
// b -1 and mods {2} gives 590 = 1, 593 = 3 and 595 = 2.
std::vector<PropSpec> IPAPropSpecs(const KD::ImplIds& implIds, const std::vector<IPASymDef>& syms) {
    std::vector<PropSpec> props;
    auto add = [&](int32_t sym, int32_t slot, int32_t value) {
        if (value != -1) props.push_back(PropSpec{sym, implIds.slots[slot], value});
    };
    for (const IPASymDef& s : syms) {
        add(s.sym, 90, s.kind);
        switch (s.kind) {
            case 0:
                add(s.sym, 92, s.a);
                add(s.sym, 91, s.b);
                break;
            case 1:
                add(s.sym, 93, s.a);
                add(s.sym, 94, s.b);
                break;
            // Also reached by kind -1: the kind entry is then left out, but a is still written
            // unless it is -1.
            default: add(s.sym, 98, s.a); break;
        }
        // Codes after the third are ignored. The slot follows the position, so a -1 leaves its own
        // slot out without shifting the next code.
        for (std::size_t k = 0; k < s.mods.size() && k < 3; ++k) add(s.sym, 95 + static_cast<int32_t>(k), s.mods[k]);
    }
    return props;
}

MIRTSymTabDef::PropTable* BuildIPAPropTable(InstanceContext* ctx, const KD::ImplIds& implIds,
                                            const std::vector<IPASymDef>& syms, MIRTMem::MemKind memKind) {
    return BuildPropTable(ctx, IPAPropSpecs(implIds, syms), false, memKind);
}

}  // namespace mirt::lingwrite
