/*
 * Builds the items that pass between the stages, with their command, phone, tree and readings
 * lists, and prints them as text for comparison. The builders allocate in dynamic memory and
 * return the head of a list, null for an empty one; an item made around such a list holds that
 * very list, so it must not be given to a second item. SampleItem makes a filled example per kind;
 * DumpItem renders one item through a fresh Dumper, and ItemsEqual compares two renderings.
 * DisposeItems frees a whole linked list of items.
 */
#include "tests/support/ItemBuilders.h"

#include <cstring>
#include <map>
#include <sstream>

namespace mirt::testsupport {

using namespace MIRTData;

// Commands keep the order of cmds. The text goes through std::string so that AssignString gets a
// NUL-terminated source, and kCmdStrLen is passed as the length of the field.
CommandRec* MakeCommands(InstanceContext* ctx, std::initializer_list<Cmd> cmds) {
    CommandRec* head = nullptr;
    CommandRec* tail = nullptr;
    for (const Cmd& c : cmds) {
        AppendNewCommandRec(ctx, MemKind::dynamic, head, tail);
        tail->kind = c.kind;
        tail->val1 = c.val1;
        m2_defs::AssignString(std::string(c.str).c_str(), tail->str, kCmdStrLen);
    }
    return head;
}

namespace {

// A record of dynamic memory with every byte cleared.
template <class T>
T* ZeroRec(InstanceContext* ctx) {
    void* p = nullptr;
    MIRTMem::Select(ctx, MemKind::dynamic);
    MIRTMem::Allocate(ctx, p, sizeof(T));
    std::memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

// An initializer_list cannot be made from a vector at run time, so each command is built as a list
// of one and linked to the end.
CommandRec* MakeCommandsFrom(InstanceContext* ctx, const std::vector<Cmd>& cmds) {
    CommandRec* head = nullptr;
    CommandRec* tail = nullptr;
    for (const Cmd& c : cmds) {
        CommandRec* one = MakeCommands(ctx, {c});
        AppendItem(ctx, head, tail, one);
    }
    return head;
}

}  // namespace

PhoneListBuilder& PhoneListBuilder::Phone(uint16_t symbol) {
    NewPhoneEle(ctx_, MemKind::dynamic, head_, tail_, true, symbol);
    return *this;
}

PhoneListBuilder& PhoneListBuilder::Boundary(BoundaryType type, int16_t index, PhraseType phraseType,
                                             int16_t accent) {
    NewBoundaryEle(ctx_, MemKind::dynamic, head_, tail_, true, type, index, phraseType, accent);
    return *this;
}

PhoneListBuilder& PhoneListBuilder::Syll(int16_t accent) {
    return Boundary(BoundaryType::BOUNDSYLL, -1, PhraseType::PHRANIL, accent);
}

PhoneListBuilder& PhoneListBuilder::Word(int16_t accent) {
    return Boundary(BoundaryType::BOUNDWORD, -1, PhraseType::PHRANIL, accent);
}

PhoneListBuilder& PhoneListBuilder::Phrase(int16_t index, PhraseType type, int16_t accent) {
    return Boundary(BoundaryType::BOUNDPHRASE, index, type, accent);
}

// Attaches the commands to the element added last, so at least one Phone or boundary call must
// come first. They go behind commands already there: With(a) followed by With(b) leaves a, b.
PhoneListBuilder& PhoneListBuilder::With(std::initializer_list<Cmd> cmds) {
    CommandRec* list = MakeCommands(ctx_, cmds);
    CommandRec* last = LastListElement(ctx_, tail_->commands);
    AppendList(ctx_, tail_->commands, last, list, LastListElement(ctx_, list));
    return *this;
}

// Hands the list to the caller and clears both ends, so a further Phone call starts a new list
// instead of extending the one given away.
PhoneEle* PhoneListBuilder::Take() {
    PhoneEle* list = head_;
    head_ = tail_ = nullptr;
    return list;
}

// The specs of one vector become siblings in that order, and the recursion hangs each spec's
// children below its node. An empty vector yields null, which ends the recursion.
TreeNode* MakeTree(InstanceContext* ctx, const std::vector<NodeSpec>& chain) {
    TreeNode* head = nullptr;
    TreeNode* tail = nullptr;
    for (const NodeSpec& s : chain) {
        CatAttributes attrs{};
        attrs.count = 1;
        attrs.features[0] = static_cast<int16_t>(s.category + 100);
        AddNewTreeNode(ctx, MemKind::dynamic, head, tail, true, s.category, attrs);
        tail->number = s.number;
        tail->mark = s.mark;
        PhoneEle* ptail = nullptr;
        for (uint16_t p : s.phones) NewPhoneEle(ctx, MemKind::dynamic, tail->phones, ptail, true, p);
        tail->commands = MakeCommandsFrom(ctx, s.commands);
        tail->child = MakeTree(ctx, s.children);
    }
    return head;
}

// Readings may share entries: r.entries lists indices from 0 to nrEntries - 1, and all readings
// point into one pool. An entry has a single next link, so readings that share one must go on
// alike from there. With {0, 2, 3} and {1, 2, 3}, entries 0 and 1 both lead to 2, then 3. An entry
// no reading names stays unreachable from the result.
ReadingNode* MakeReadings(InstanceContext* ctx, int32_t nrEntries, const std::vector<ReadingSpec>& readings) {
    std::vector<ReadingEntry*> entries(static_cast<std::size_t>(nrEntries));
    for (int32_t i = 0; i < nrEntries; ++i) {
        ReadingEntry*& e = entries[static_cast<std::size_t>(i)];
        e = ZeroRec<ReadingEntry>(ctx);
        e->stretch = static_cast<int16_t>(i + 1);
        e->cursor.entryOffset = i;
    }
    ReadingNode* head = nullptr;
    ReadingNode* tail = nullptr;
    for (const ReadingSpec& r : readings) {
        auto* node = ZeroRec<ReadingNode>(ctx);
        node->category = r.category;
        node->cost = r.cost;
        for (std::size_t k = 0; k < r.entries.size(); ++k) {
            ReadingEntry* e = entries[static_cast<std::size_t>(r.entries[k])];
            if (k == 0) node->entries = e;
            // The last entry keeps the link it has, null from ZeroRec unless another reading
            // continues from it.
            if (k + 1 < r.entries.size()) e->next = entries[static_cast<std::size_t>(r.entries[k + 1])];
        }
        AppendItem(ctx, head, tail, node);
    }
    return head;
}

Item* MakeItem(InstanceContext* ctx, ItemKind kind) {
    Item* item = nullptr;
    NewItem(ctx, MemKind::dynamic, item);
    item->kind = kind;
    return item;
}

Item* CharItem(InstanceContext* ctx, uint8_t ch) {
    Item* item = MakeItem(ctx, ItemKind::CHAR);
    item->data.ch = ch;
    return item;
}

Item* CommandItem(InstanceContext* ctx, std::initializer_list<Cmd> cmds) {
    Item* item = MakeItem(ctx, ItemKind::CMD);
    item->data.commands = MakeCommands(ctx, cmds);
    return item;
}

// Stores the pointer without copying, so the phones belong to the item from here on.
Item* PhoneItem(InstanceContext* ctx, PhoneEle* list) {
    Item* item = MakeItem(ctx, ItemKind::PHON);
    item->data.phones = list;
    return item;
}

Item* TreeItem(InstanceContext* ctx, TreeNode* tree) {
    Item* item = MakeItem(ctx, ItemKind::TREE);
    item->data.tree = tree;
    return item;
}

Item* ReadingsItem(InstanceContext* ctx, int32_t firstPos, int32_t lastPos, ReadingNode* readings) {
    Item* item = MakeItem(ctx, ItemKind::READ);
    item->data.read = {firstPos, lastPos, readings};
    return item;
}

// Gives the same content for a kind on each call, which lets two separately built items be
// compared by their dumps. Kinds without a case below keep the data MakeItem left.
Item* SampleItem(InstanceContext* ctx, ItemKind kind) {
    Item* item = MakeItem(ctx, kind);
    Item::Data& d = item->data;
    switch (kind) {
        case ItemKind::CHAR: d.ch = 'a'; break;
        case ItemKind::PUNCT: d.punct = 7; break;
        case ItemKind::SIL: d.silence = 250; break;
        case ItemKind::STOK:
            NewSimpleTokenRec(ctx, MemKind::dynamic, d.stok);
            d.stok->type = SimpleTokenType::STDIGIT;
            d.stok->subType = 2;
            m2_defs::AssignString("42", d.stok->text, kTokenTextLen);
            d.stok->value = 42;
            break;
        case ItemKind::TOK: {
            // The cleared record supplies the 0 after 3 and 4 that ends the symbols.
            d.tok = ZeroRec<TokenRec>(ctx);
            d.tok->symbols[0] = 3;
            d.tok->symbols[1] = 4;
            break;
        }
        case ItemKind::READ:
            d.read = {0, 2, MakeReadings(ctx, 4, {{11, 5, {0, 2, 3}}, {12, 6, {1, 2, 3}}})};
            break;
        case ItemKind::TREE:
            d.tree = MakeTree(ctx, {{1, 0, 0, {}, {}, {{2, 7, 1, {5, 6}, {{CommandKind::SPEED, 120}}, {}},
                                                    {3, 8, 1, {7}, {}, {}}}}});
            break;
        case ItemKind::PHON:
            // Pitch is attached to phone 5 because With follows that call; the syllable boundary
            // separates it from phone 6.
            d.phones = PhoneListBuilder(ctx).Phone(5).With({{CommandKind::PITCH, 90}}).Syll(1).Phone(6).Take();
            break;
        case ItemKind::SIGSYN: {
            SigSynthEle* tail = nullptr;
            AddSynStartEle(ctx, d.sigSynth, tail, 16000, false);
            AddSynPPSEle(ctx, d.sigSynth, tail, 9, 80);
            CommandRec* cmds = MakeCommands(ctx, {{CommandKind::MARKER, 0, "m1"}});
            AddSynCommandsEle(ctx, d.sigSynth, tail, cmds);
            // The list is still this function's after AddSynCommandsEle, so it is freed here.
            DisposeCommandList(ctx, cmds);
            AddSynFinEle(ctx, d.sigSynth, tail);
            break;
        }
        case ItemKind::SCUNITS: {
            NewScUnits(ctx, d.scUnits);
            d.scUnits->phones = PhoneListBuilder(ctx).Phone(5).With({{CommandKind::VOLUME, 80}}).Take();
            UnitEntry* tail = nullptr;
            for (uint32_t id : {10000001u, 10000002u}) {
                UnitEntry* u = nullptr;
                NewUnitEntry(ctx, u);
                u->elementId = id;
                AppendItem(ctx, d.scUnits->units, tail, u);
            }
            d.scUnits->scope.count = 1;
            d.scUnits->scope.alternatives[0] = 2;
            break;
        }
        case ItemKind::DATA: {
            d.samples = ZeroRec<SampledData>(ctx);
            // Three samples count, -5, 0 and 9; the middle one is 0 from the clearing.
            d.samples->count = 3;
            d.samples->samples[0] = -5;
            d.samples->samples[2] = 9;
            break;
        }
        case ItemKind::CMD:
            d.commands = MakeCommands(ctx, {{CommandKind::SIL, 100}, {CommandKind::MARKER, 0, "here"}});
            break;
        default: break;
    }
    return item;
}

// --- dump --------------------------------------------------------------------------

namespace {

// Writes one item as text with numbers for enum values and no addresses, so that equal content
// gives equal text. out gathers the text; seen numbers the reading entries in the order they are
// met and must start empty for each item, or the numbers would depend on earlier ones.
struct Dumper {
    std::ostringstream out;
    std::map<const ReadingEntry*, int32_t> seen;

    void Commands(const CommandRec* c) {
        for (; c != nullptr; c = c->next) {
            out << "<" << static_cast<int32_t>(c->kind) << " " << c->val1 << "," << c->val2 << "," << c->val3 << ","
                << c->val4 << "," << c->val5 << "," << c->val6 << " " << c->real1 << "," << c->real2 << ","
                << c->real3 << " '" << View(c->str, kCmdStrLen) << "' '" << View(c->str2, kCmdStr2Len) << "' '"
                << View(c->str3, kCmdStr3Len) << "'>";
        }
    }
    void Phones(const PhoneEle* p) {
        out << "[";
        for (; p != nullptr; p = p->next) {
            // The flag picks the fields printed; differences in the others go unnoticed in a
            // comparison.
            if (p->isBoundary != 0) {
                out << " B" << static_cast<uint32_t>(p->type) << "/" << p->index << "/"
                    << static_cast<uint32_t>(p->phraseType) << "/" << p->accent;
            } else {
                out << " P" << p->symbol << "/" << p->secondSymbol << "/" << p->sourceAlphabet << "/"
                    << p->sourceLanguage;
            }
            Commands(p->commands);
        }
        out << " ]";
    }
    // Depth first, with two blanks of indentation per level, so a node at depth 2 is set in by
    // four. The children come after the node's own phones and commands.
    void Tree(const TreeNode* n, int32_t depth) {
        for (; n != nullptr; n = n->next) {
            out << "\n" << std::string(static_cast<std::size_t>(2 * depth), ' ') << "node " << n->category << " m"
                << n->mark << " #" << n->number << " x" << n->extra << " lex" << n->lex.entryOffset << "@" << n->lex.nodeOffset << " attr";
            for (int32_t i = 0; i < n->attributes.count && i < kMaxFeatures; ++i) out << " " << n->attributes.features[i];
            out << " ";
            Phones(n->phones);
            Commands(n->commands);
            Tree(n->child, depth + 1);
        }
    }
    // Prints a shared tail once. For the readings of SampleItem the first gives e0(1,0) e1(3,2)
    // e2(4,3), the second e3(2,1) =e1, and the rest of that chain is skipped as already written.
    void Readings(const ReadingNode* r) {
        for (; r != nullptr; r = r->next) {
            out << " {cat " << r->category << " cost " << r->cost << ":";
            for (const ReadingEntry* e = r->entries; e != nullptr; e = e->next) {
                auto it = seen.find(e);
                if (it != seen.end()) {
                    out << " =e" << it->second;
                    break;
                }
                const int32_t id = static_cast<int32_t>(seen.size());
                seen[e] = id;
                out << " e" << id << "(" << e->stretch << "," << e->cursor.entryOffset << ")";
                if (e->cursor.nodeOffset != 0) out << "@" << e->cursor.nodeOffset;
            }
            out << "}";
        }
    }
    void OneItem(const MIRTData::Item* item) {
        const Item::Data& d = item->data;
        out << "item " << static_cast<int32_t>(item->kind) << ":";
        switch (item->kind) {
            case ItemKind::CHAR: out << " " << static_cast<int32_t>(d.ch); break;
            case ItemKind::PUNCT: out << " " << d.punct; break;
            case ItemKind::SIL: out << " " << d.silence; break;
            case ItemKind::STOK:
                // A missing record prints nothing after the kind instead of being followed.
                if (d.stok != nullptr) {
                    out << " " << static_cast<int32_t>(d.stok->type) << " " << d.stok->subType << " '"
                        << View(d.stok->text, kTokenTextLen) << "' " << d.stok->value;
                }
                break;
            case ItemKind::TOK:
                if (d.tok != nullptr) {
                    for (int32_t i = 0; i < kTokenSymbols && d.tok->symbols[i] != 0; ++i) out << " " << d.tok->symbols[i];
                }
                break;
            case ItemKind::READ:
                out << " " << d.read.firstPos << ".." << d.read.lastPos;
                Readings(d.read.readings);
                break;
            case ItemKind::TREE: Tree(d.tree, 0); break;
            case ItemKind::PHON: Phones(d.phones); break;
            case ItemKind::SIGSYN:
                for (const SigSynthEle* e = d.sigSynth; e != nullptr; e = e->next) {
                    out << " (" << static_cast<int32_t>(e->kind);
                    // The words are counted from 1; index 0 is left out of the dump.
                    for (int32_t w = 1; w <= kSigSynthWords; ++w) out << " " << e->word[w];
                    Commands(e->commands);
                    out << ")";
                }
                break;
            case ItemKind::SCUNITS:
                if (d.scUnits != nullptr) {
                    Phones(d.scUnits->phones);
                    for (const UnitEntry* u = d.scUnits->units; u != nullptr; u = u->next) {
                        out << " u" << u->elementId << (u->scopeMark != 0 ? "*" : "");
                    }
                    out << " scope " << d.scUnits->scope.count;
                    // Prints the whole array, not just count entries, so values past count also
                    // matter in a comparison.
                    for (int32_t a : d.scUnits->scope.alternatives) out << " " << a;
                }
                break;
            case ItemKind::DATA:
                if (d.samples != nullptr) {
                    out << " cap " << d.samples->capacity << " n " << d.samples->count << ":";
                    // Both limits apply, so a count above kMaxSamples does not read past that
                    // many.
                    for (int32_t i = 0; i < d.samples->count && i < kMaxSamples; ++i) out << " " << d.samples->samples[i];
                }
                break;
            case ItemKind::CMD: Commands(d.commands); break;
            default: break;
        }
    }
};

}  // namespace

std::string DumpItem(const MIRTData::Item* item) {
    if (item == nullptr) return "nil";
    Dumper d;
    d.OneItem(item);
    return d.out.str();
}

// Compares what the dump prints and nothing else; next is not part of it, so position in a list
// does not matter. Two null pointers are equal.
bool ItemsEqual(const MIRTData::Item* a, const MIRTData::Item* b) { return DumpItem(a) == DumpItem(b); }

std::string DumpItems(const MIRTData::Item* list) {
    std::string s;
    for (; list != nullptr; list = list->next) s += DumpItem(list) + "\n";
    return s;
}

void DisposeItems(InstanceContext* ctx, MIRTData::Item*& list) {
    while (list != nullptr) {
        // Read before the disposal, after which the item's memory is gone.
        MIRTData::Item* rest = list->next;
        DisposeItem(ctx, list);
        list = rest;
    }
}

// Has the parameters of a stage step, so a channel can end in it. Only the local copy of the
// pointer is cleared; the caller's must not be used again.
void DropItems(InstanceContext* ctx, ChannelRecord*, MIRTData::Item* list) { DisposeItems(ctx, list); }

}  // namespace mirt::testsupport
