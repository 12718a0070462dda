// Reading the best path for output: bindings per production level, the
// consumed tokens taken off the input list with the commands before them,
// and the filters on the way into the stage's output list.
#include <algorithm>
#include <string>

#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "linguistic/MIRTPreproc.h"
#include "linguistic/MIRTPreprocOutput.h"
#include "linguistic/MIRTPreprocStage.h"
#include "linguistic/MIRTPreprocVars.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTPreproc {
namespace {

namespace KD = MIRTKnowlDef;
using detail::ModVars;
using MIRTData::CommandKind;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTData::SimpleTokenType;
using MIRTMem::MemKind;

bool Tracing(InstanceContext* ctx) { return MIRTData::Switches(ctx).traceLevel > 0; }

// Clamped to the bounds of the indent buffer, so a depth below zero gives an empty indent and a
// very deep level the longest one.
std::string_view Indent(InstanceContext* ctx, int32_t n) {
    return std::string_view(ModVars(ctx).indent, static_cast<std::size_t>(std::clamp(n, 0, detail::kIndentLen)));
}

void TracePath(InstanceContext* ctx, int32_t indent, std::string_view name, std::string_view bracket) {
    if (!Tracing(ctx)) return;
    MIRTOS::WriteLongStr(ctx, "pp path: ");
    MIRTOS::WriteLongStr(ctx, Indent(ctx, indent));
    MIRTOS::WriteLongStr(ctx, name);
    MIRTOS::WriteLongStrLn(ctx, bracket);
}

void TraceIf(InstanceContext* ctx, std::string_view prefix, const Item* item) {
    if (Tracing(ctx)) TraceItem(ctx, prefix, item);
}

// Takes the token of entry index off the input list; the commands before it go, copied into
// working memory, to commands. The token stays referenced by its entry.
void TakeToken(InstanceContext* ctx, int32_t index, ItemList& commands) {
    // Indexes count from 0 while pc.tokens starts at 1, hence index + 1. An element that read no
    // token carries -1 and is turned away here, as is a token already taken.
    detail::Vars& v = ModVars(ctx);
    PreprocChannel& pc = *v.rec;
    if (index < 0 || index >= pc.tokenCount || v.taken[index]) return;
    Item* token = pc.tokens[index + 1].item;
    Item* prev = nullptr;
    Item* item = pc.inHead;
    while (item != nullptr && item != token) {
        Item* next = item->next;
        // Simple tokens in front of the wanted one stay in the list and become prev, the link
        // point for what follows; everything else is unlinked and moved to commands in its old
        // order.
        if (item->kind == ItemKind::STOK) {
            prev = item;
        } else {
            (prev != nullptr ? prev->next : pc.inHead) = next;
            // The tail must follow when the last item goes, or a later append would link to a
            // disposed item.
            if (pc.inTail == item) pc.inTail = prev;
            TraceIf(ctx, "pp in  (4) : ", item);
            Item* copy = nullptr;
            MIRTData::CopyItem(ctx, MemKind::working, item, copy);
            MIRTData::AppendItem(ctx, commands.head, commands.tail, copy);
            MIRTData::DisposeItem(ctx, item);
        }
        item = next;
    }
    if (item == nullptr) return;
    TraceIf(ctx, "pp in  (5) : ", item);
    (prev != nullptr ? prev->next : pc.inHead) = item->next;
    if (pc.inTail == item) pc.inTail = prev;
    // The token is now off the list but still alive: BindToken reads it through pc.tokens
    // afterwards, and OutputBestPath disposes it at the end.
    item->next = nullptr;
    // The flag makes a second call for the same index do nothing and tells OutputBestPath which
    // tokens to dispose.
    v.taken[index] = true;
}

// Finds the binding of var or puts a new, empty one at the head of the chain. The records do not
// move, so the returned reference stays good while further labels are bound.
Binding& BindingOf(InstanceContext* ctx, Binding*& bindings, int32_t var) {
    for (Binding* b = bindings; b != nullptr; b = b->next) {
        if (b->var == var) return *b;
    }
    auto* b = MIRTMem::NewRecord<Binding>(ctx, MemKind::working);
    *b = Binding{{}, var, bindings};
    bindings = b;
    return *b;
}

// A lexicon term that reads one entry over several tokens.
bool IsMultiTokenLexicon(const KD::PreprocTerm& t) { return HasAttr(t, KD::kAttrLex) && !HasFlag(t, 4); }

// Binds the token that element e consumed to var: the token itself, or for a lexicon match
// over several tokens one token whose text grows by each further token ('_' for white space).
void BindToken(InstanceContext* ctx, Binding*& bindings, const PathElement& e, int32_t var) {
    const PreprocChannel& pc = *ModVars(ctx).rec;
    const Item* token = pc.tokens[e.token + 1].item;
    Binding& b = BindingOf(ctx, bindings, var);
    const KD::PreprocTerm& t = e.network->terms[e.node];
    if (!IsMultiTokenLexicon(t)) {
        // A label read again replaces its earlier token, unlike a labelled production, whose
        // output is appended to what the label already holds.
        b.items = {};
        Item* copy = nullptr;
        MIRTData::CopyItem(ctx, MemKind::working, token, copy);
        MIRTData::AppendItem(ctx, b.items.head, b.items.tail, copy);
        return;
    }
    const MIRTData::SimpleTokenRec& tok = *token->data.stok;
    const std::string_view text =
        tok.type == SimpleTokenType::STSPACE ? std::string_view("_") : View(tok.text, MIRTData::kTokenTextLen);
    // The first token of a match starts a new binding; so does a continuation that finds no token
    // to extend. Tokens "New", white space and "York" give "New", then "New_", then "New_York".
    if (e.continuation == 0 || b.items.head == nullptr || b.items.head->kind != ItemKind::STOK) {
        b.items = {};
        Item* copy = nullptr;
        MIRTData::CopyItem(ctx, MemKind::working, token, copy);
        BoundedText(copy->data.stok->text).Assign(text);
        MIRTData::AppendItem(ctx, b.items.head, b.items.tail, copy);
        return;
    }
    MIRTData::SimpleTokenRec& joined = *b.items.head->data.stok;
    bool ok = false;
    MIRTOS::AppendVal(ctx, joined.text, MIRTData::kTokenTextLen, text, ok);
    // The copied type, subtype and value described the first token alone and no longer fit the
    // joined text, so they are reset.
    joined.type = SimpleTokenType::UNDEF;
    joined.subType = -1;
    joined.value = 0;
}

// These kinds go out even inside an ignored stretch.
bool AlwaysPasses(const Item* item) { return item->kind == ItemKind::FINISH || item->kind == ItemKind::RESETMARKUP; }

}  // namespace

void OutputPath(InstanceContext* ctx, int32_t& position, int32_t depth, ItemList& list) {
    PreprocChannel& pc = *ModVars(ctx).rec;
    const Path& best = *pc.best;
    // On entry position stands on the calling element, or on 0 for the outermost call, so the
    // level begins one further on.
    ++position;
    Binding* bindings = nullptr;
    while (position <= best.length) {
        const PathElement& e = best.elements[position];
        const KD::PreprocKnowledge& k = *e.network;
        const KD::PreprocTerm& t = k.terms[e.node];
        if (e.productionName != 0) {
            TracePath(ctx, position == 1 ? 0 : e.depth, PoolString(k, e.productionName), "(");
        }
        const bool consumed = e.token >= 0 && e.token < pc.tokenCount;
        // Commands go to the first level whatever level reads their token, so none is dropped or doubled.
        if (consumed) TakeToken(ctx, e.token, ModVars(ctx).levelOne);
        if (HasAttr(t, KD::kAttrProduction)) {
            if (HasAttr(t, KD::kAttrLabel)) {
                // The nested level writes straight into the binding's list, so an output term
                // later in this level can use the result through its label.
                Binding& b = BindingOf(ctx, bindings, AttrValue(k, t, KD::kAttrLabel));
                OutputPath(ctx, position, depth + 1, b.items);
            } else {
                // Without a label nothing can refer to the result, so it is dropped. The recursion
                // is still needed: it takes the level's tokens and moves position past its
                // elements.
                ItemList dropped;
                OutputPath(ctx, position, depth + 1, dropped);
            }
            ++position;
        } else if (HasAttr(t, KD::kAttrLabel) && consumed) {
            BindToken(ctx, bindings, e, AttrValue(k, t, KD::kAttrLabel));
            ++position;
        } else if (HasAttr(t, KD::kAttrOutput)) {
            // Sees just the bindings made by earlier elements of this same level; each level has
            // its own chain.
            EvalExpr(ctx, k, AttrValue(k, t, KD::kAttrOutput), bindings, list);
            // A change of depth in the next element ends the level. With depths 1, 2, 2, 1 the
            // inner level returns at position 3, and the caller's increment goes on to 4.
            ++position;
        } else if (position < best.length && best.elements[position + 1].depth != depth) {
            if (best.elements[position + 1].depth == depth - 1) TracePath(ctx, depth - 1, "", ")");
            return;
        } else {
            ++position;
        }
    }
    TracePath(ctx, best.length > 0 ? best.elements[best.length].depth - 1 : 0, "", ")");
}

void OutputBestPath(InstanceContext* ctx) {
    detail::Vars& v = ModVars(ctx);
    PreprocChannel& pc = *v.rec;
    MIRTData::WorkingMark mark(ctx);
    v.budget = detail::kEvalBudget;
    std::fill(std::begin(v.taken), std::end(v.taken), false);
    ItemList result;
    v.levelOne = {};
    int32_t position = 0;
    // The first level's output and the moved commands share one list, so a command lands ahead of
    // whatever is built after its token was read.
    OutputPath(ctx, position, 1, v.levelOne);
    // Every token the path read leaves the input list, whatever the levels made of it.
    for (int32_t i = 1; i <= pc.best->length; ++i) TakeToken(ctx, pc.best->elements[i].token, v.levelOne);
    result = v.levelOne;
    v.levelOne = {};
    // Holds the outcome of the latest PLAY in this result. If its file is missing, the ignore
    // commands after it are not counted, so the text they enclose is spoken instead of suppressed.
    bool fileFound = true;
    for (Item* item = result.head; item != nullptr; item = item->next) {
        if (IsFirstCommand(item, CommandKind::PLAY)) {
            const std::string_view file = View(item->data.commands->str, MIRTData::kCmdStrLen);
            fileFound = MIRTData::FindPlayedFile(ctx, pc.voice, file, true);
            if (!fileFound) continue;
        }
        // The flag and the ignore depth live in the channel and carry over to the next best path.
        // The flag is updated even inside an ignored stretch.
        if (IsFirstCommand(item, CommandKind::PHONEMESTART)) pc.phonemeFlag = true;
        if (IsFirstCommand(item, CommandKind::PHONEMEEND)) pc.phonemeFlag = false;
        if (IsFirstCommand(item, CommandKind::IGNORESTART)) {
            if (fileFound) ++pc.ignoreDepth;
            continue;
        }
        if (IsFirstCommand(item, CommandKind::IGNOREEND)) {
            // An unmatched end must not take the depth below zero, or the next start would only
            // bring it back to 0 and its stretch would not be ignored.
            if (fileFound && pc.ignoreDepth > 0) --pc.ignoreDepth;
            continue;
        }
        const bool signal = IsFirstCommand(item, CommandKind::PLAY) || IsFirstCommand(item, CommandKind::IGNSIGSTART) ||
                            IsFirstCommand(item, CommandKind::IGNSIGEND);
        if (!fileFound && signal) continue;
        if (IsFirstCommand(item, CommandKind::PREPROCCONTEXT)) {
            if (pc.ignoreDepth < 1) {
                // Applied here to the channel and not passed on to the output list; inside an
                // ignored stretch it has no effect.
                MIRTData::SetPreprocContext(ctx, v.channel, View(item->data.commands->str, MIRTData::kCmdStrLen));
            }
            continue;
        }
        if (IsFirstCommand(item, CommandKind::VOICE)) {
            // Appended directly, so a voice change bypasses EmitOutputItem and its spell mode
            // handling.
            if (pc.ignoreDepth < 1) MIRTData::AppendItemCopy(ctx, pc.outHead, pc.outTail, item);
            continue;
        }
        // While phonetic input is on, PLAY and the IGNSIG commands are held back; other items
        // still pass.
        if ((pc.ignoreDepth < 1 && !(pc.phonemeFlag && signal)) || AlwaysPasses(item)) {
            TraceIf(ctx, "pp out (1) : ", item);
            Item* copy = nullptr;
            // The result lies in working memory that the release below gives up, so the output
            // list needs its own dynamic copy.
            MIRTData::CopyItem(ctx, MemKind::dynamic, item, copy);
            EmitOutputItem(ctx, copy);
        }
    }
    // Tokens are disposed only now because the bindings were copied from them while the path was
    // read.
    for (int32_t i = 0; i < kMaxTokens; ++i) {
        if (!v.taken[i]) continue;
        MIRTData::DisposeItem(ctx, pc.tokens[i + 1].item);
        v.taken[i] = false;
    }
    // From here the result list, the bindings and the moved commands are gone; nothing may keep a
    // pointer to them.
    mark.Release(MIRTData::Switches(ctx).peak[kPeakPreproc]);
}

}  // namespace mirt::MIRTPreproc
