/*
 * Collects the characters of one simple token as grapheme symbols in a buffer kept with the
 * channel, and sends them on as a token item when the next item comes in. TokenStep leads the way:
 * it empties the buffer through EmitToken, then either spells a simple token through
 * AddSimpleToken, AddCharToToken and AddSymbol or appends the item to the output list, and at last
 * forwards that list. Because the buffer outlives the step, a token comes out ahead of the item
 * that pushes it out. NewTokenChannel must have run for a channel before tokens can be collected
 * there.
 */
#include "linguistic/MIRTToken.h"

#include <cstring>

#include "engine/MIRTChannels.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTHooks.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTToken {

using MIRTData::Item;
using MIRTData::ItemKind;

namespace {

// Implementation slots of the two expansion properties of a grapheme.
constexpr int32_t kSlotExpansion1 = 40;
constexpr int32_t kSlotExpansion2 = 41;
// Bytes of the longest UTF-8 character. A buffer of this size has no room for a closing 0, so its
// length is read with a bound.
constexpr int32_t kUtf8Max = 4;

// The channel being served and its token buffer, set at the start of every
// step. The output list stays on the stack: forwarding may come back into the
// step for another channel.
struct Vars {
    ChannelRecord* channel;
    TokenBuffer* buffer;
};

struct OutList {
    Item* head = nullptr;
    Item* tail = nullptr;
};

// What the step reads of the current voice; nullptr where the voice lacks it.
struct Knowledge {
    const MIRTSymTabDef::SymTable* graphemes = nullptr;
    const MIRTSymTabDef::PropTable* props = nullptr;
    int32_t expansion1 = -1;
    int32_t expansion2 = -1;
};

// Follows the voice's pointers one level at a time, so a voice without tables or without slot ids
// still yields what it has and the rest keeps its defaults.
Knowledge KnowledgeOf(const ChannelRecord* channel) {
    Knowledge k;
    const MIRTKnowlDef::VoiceKnowledge* v = MIRTData::VoiceOf(channel->voice);
    if (v == nullptr) return k;
    k.props = v->graphProp;
    k.graphemes = GraphemeTable(v);
    if (v->tables != nullptr) {
        if (v->tables->implIds != nullptr) {
            k.expansion1 = v->tables->implIds->slots[kSlotExpansion1];
            k.expansion2 = v->tables->implIds->slots[kSlotExpansion2];
        }
    }
    return k;
}

// Closes the buffered token and appends a copy of it to out. An empty buffer gives no item, which
// lets TokenStep call this on every step. The closing 0 fits because AddSymbol keeps count at or
// below kMaxTokenSymbols.
void EmitToken(InstanceContext* ctx, const Knowledge& k, TokenBuffer& buf, OutList& out) {
    if (buf.count == 0) return;
    buf.token.symbols[buf.count] = 0;
    if (MIRTData::Switches(ctx).traceLevel > 0) {
        MIRTOS::WriteStr(ctx, "token: ");
        MIRTData::TraceKnowledge tk;
        tk.graphemes = k.graphemes;
        MIRTData::WriteSymbolString(ctx, tk, buf.token.symbols, MIRTData::kTokenSymbols);
        MIRTOS::WriteLn(ctx);
    }
    Item item{};
    item.kind = ItemKind::TOK;
    item.data.tok = &buf.token;
    // The item on the stack points into the channel's buffer, which the next token overwrites, so
    // the list must get a copy.
    MIRTData::AppendItemCopy(ctx, out.head, out.tail, &item);
    buf.count = 0;
}

// Appends one symbol. A full buffer is emitted first, so an overlong token leaves as several
// tokens in a row and no symbol is dropped.
void AddSymbol(InstanceContext* ctx, const Knowledge& k, TokenBuffer& buf, OutList& out, int32_t sym) {
    if (buf.count >= kMaxTokenSymbols) {
        MIRTOS::WriteStrLn(ctx, "*** token too long; forced treatment");
        EmitToken(ctx, k, buf, out);
    }
    buf.token.symbols[buf.count] = static_cast<uint16_t>(sym);
    ++buf.count;
}

// Adds the values of a property of sym (unconditional entries, in table order,
// until one is not above 0); returns how many were added.
int32_t AddPropValues(InstanceContext* ctx, const Knowledge& k, TokenBuffer& buf, OutList& out, int32_t sym,
                      int32_t prop) {
    int32_t added = 0;
    const MIRTSymTabDef::PropEntry* entry = nullptr;
    int32_t value = -1;
    for (MIRTSymTab::FirstIntVal(ctx, k.props, sym, prop, entry, value); value > 0;
         MIRTSymTab::NextIntVal(ctx, entry, value)) {
        AddSymbol(ctx, k, buf, out, value);
        ++added;
    }
    return added;
}

// Adds one character. A character that is not in the grapheme table, or whose symbol has no
// properties, adds nothing. The values of the first expansion stand in place of the symbol, and
// the second is used only when the first gave something: with 12 and 7 from the first and 9 from
// the second, the token gets 12, 7, 9 and not the symbol itself.
void AddCharToToken(InstanceContext* ctx, const Knowledge& k, TokenBuffer& buf, OutList& out, const char* ch,
                    int32_t cap) {
    if (k.graphemes == nullptr || k.props == nullptr) return;
    const int32_t sym = MIRTSymTab::KnownSymId(ctx, k.graphemes, std::string_view(ch, strnlen(ch, cap)));
    if (sym <= 0 || !MIRTSymTab::HasProp(ctx, k.props, sym)) return;
    if (AddPropValues(ctx, k, buf, out, sym, k.expansion1) > 0) {
        AddPropValues(ctx, k, buf, out, sym, k.expansion2);
    } else {
        AddSymbol(ctx, k, buf, out, sym);
    }
}

// Splits the text into UTF-8 characters and adds them one by one; white space and a missing record
// add nothing.
void AddSimpleToken(InstanceContext* ctx, const Knowledge& k, TokenBuffer& buf, OutList& out,
                    const MIRTData::SimpleTokenRec* stok) {
    if (stok == nullptr || stok->type == MIRTData::SimpleTokenType::STSPACE) return;
    const int32_t length = static_cast<int32_t>(strnlen(stok->text, MIRTData::kTokenTextLen));
    for (int32_t i = 0; i < length;) {
        // The length is cut to the bytes left, so a text that ends inside a character is not read
        // past its end: a three-byte lead with two bytes left gives 2.
        const int32_t n = std::min(MIRTOS::DetUTF8Length(ctx, stok->text[i]), length - i);
        char ch[kUtf8Max] = {};
        std::memcpy(ch, stok->text + i, static_cast<size_t>(n));
        AddCharToToken(ctx, k, buf, out, ch, kUtf8Max);
        i += n;
    }
}

}  // namespace

const MIRTSymTabDef::SymTable* GraphemeTable(const MIRTKnowlDef::VoiceKnowledge* v) {
    return v != nullptr && v->tables != nullptr ? v->tables->symTab1 : nullptr;
}

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTToken)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTData::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTHooks::Init(ctx);
    MIRTHooks::RegisterStage(
        ctx, kStage,
        {[](InstanceContext* c, ChannelRecord* ch, void*&) { NewTokenChannel(c, ch); },
         [](InstanceContext* c, ChannelRecord* ch, void*&) { DisposeTokenChannel(c, ch); }, &TokenStep});
    m2_defs::PrepTermination(ctx, "MIRTToken", &m2_defs::EmptyTermination);
}

void TokenStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    MIRTData::WorkingMark mark(ctx);
    Vars& v = m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTToken);
    v.channel = channel;
    v.buffer = static_cast<TokenBuffer*>(channel->stageRecords[kStage]);
    OutList out;
    if (v.buffer == nullptr) {
        // A channel without a buffer cannot collect tokens: everything passes.
        MIRTData::AppendItem(ctx, out.head, out.tail, item);
    } else {
        const Knowledge k = KnowledgeOf(channel);
        // The waiting token goes out before the new item is looked at. This keeps the order of the
        // stream and leaves the buffer empty for the next token.
        EmitToken(ctx, k, *v.buffer, out);
        if (item->kind == ItemKind::STOK) {
            AddSimpleToken(ctx, k, *v.buffer, out, item->data.stok);
            // The buffer now holds the symbols themselves and nothing that points into the item,
            // so the item can go.
            MIRTData::DisposeItem(ctx, item);
        } else {
            MIRTData::AppendItem(ctx, out.head, out.tail, item);
        }
    }
    // The step's working memory is given back before the later stages run.
    mark.Release(MIRTData::Switches(ctx).peak[kPeakToken]);
    MIRTApplic::ForwardAfter(ctx, channel, kStage, out.head);
}

void NewTokenChannel(InstanceContext* ctx, ChannelRecord* channel) {
    auto* buf = MIRTMem::NewRecord<TokenBuffer>(ctx, MIRTMem::MemKind::dynamic);
    buf->count = 0;
    channel->stageRecords[kStage] = buf;
}

void DisposeTokenChannel(InstanceContext* ctx, ChannelRecord* channel) {
    auto* buf = static_cast<TokenBuffer*>(channel->stageRecords[kStage]);
    if (buf == nullptr) return;
    MIRTMem::FreeRecord(ctx, MIRTMem::MemKind::dynamic, buf);
    // With the slot cleared a second call does nothing, and TokenStep would treat the channel as
    // one without a buffer.
    channel->stageRecords[kStage] = nullptr;
}

}  // namespace mirt::MIRTToken
