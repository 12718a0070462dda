// Builders of items and their records for tests, and a structural dump of
// items that serves as deep equality (two items are equal when their dumps
// are). Everything is made in the instance's dynamic memory, as forwarded
// items are; the caller disposes of it with MIRTData.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MIRTData.h"

namespace mirt::testsupport {

using MIRTData::BoundaryType;
using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTData::PhoneEle;
using MIRTData::PhraseType;
using MIRTData::ReadingNode;
using MIRTData::TreeNode;

// One command: kind, val1 and str (the other fields 0 or empty).
struct Cmd {
    CommandKind kind;
    int32_t val1 = 0;
    std::string_view str = {};
};

// A command list made of the commands given, in order.
CommandRec* MakeCommands(InstanceContext* ctx, std::initializer_list<Cmd> cmds);

// Builds a phone list element by element; commands go to the last element.
class PhoneListBuilder {
public:
    explicit PhoneListBuilder(InstanceContext* ctx) : ctx_(ctx) {}
    PhoneListBuilder& Phone(uint16_t symbol);
    PhoneListBuilder& Syll(int16_t accent = 0);
    PhoneListBuilder& Word(int16_t accent = 0);
    PhoneListBuilder& Phrase(int16_t index, PhraseType type, int16_t accent = 0);
    PhoneListBuilder& Boundary(BoundaryType type, int16_t index, PhraseType phraseType, int16_t accent);
    PhoneListBuilder& With(std::initializer_list<Cmd> cmds);
    // The list built; the builder is empty afterwards.
    PhoneEle* Take();

private:
    InstanceContext* ctx_;
    PhoneEle* head_ = nullptr;
    PhoneEle* tail_ = nullptr;
};

// A tree node description: category, number, mark, phones, commands and children.
struct NodeSpec {
    uint16_t category = 0;
    int32_t number = 0;
    int16_t mark = 0;
    std::vector<uint16_t> phones = {};
    std::vector<Cmd> commands = {};
    std::vector<NodeSpec> children = {};
};

// A sibling chain of trees built from the descriptions.
TreeNode* MakeTree(InstanceContext* ctx, const std::vector<NodeSpec>& chain);

// A reading: category, cost and the indices of its entries in the entry
// table of MakeReadings, from the first entry of its list to the last.
struct ReadingSpec {
    int32_t category;
    int32_t cost;
    std::vector<int32_t> entries;
};

// A reading list over nrEntries entry records (entry i has stretch i + 1 and
// entry offset i). A reading's entries are linked in the order given; two
// readings that name the same entry share it and must then share the rest.
ReadingNode* MakeReadings(InstanceContext* ctx, int32_t nrEntries, const std::vector<ReadingSpec>& readings);

// Items of every kind.
Item* MakeItem(InstanceContext* ctx, ItemKind kind);
Item* CharItem(InstanceContext* ctx, uint8_t ch);
Item* CommandItem(InstanceContext* ctx, std::initializer_list<Cmd> cmds);
Item* PhoneItem(InstanceContext* ctx, PhoneEle* list);
Item* TreeItem(InstanceContext* ctx, TreeNode* tree);
Item* ReadingsItem(InstanceContext* ctx, int32_t firstPos, int32_t lastPos, ReadingNode* readings);
// A sample item of the kind, with data in every record it holds.
Item* SampleItem(InstanceContext* ctx, ItemKind kind);

// A structural dump of an item and everything it holds; shared reading
// entries appear once and are referred to by their number afterwards.
std::string DumpItem(const Item* item);
// Deep equality: the items hold the same data and the same sharing.
bool ItemsEqual(const Item* a, const Item* b);
// The dumps of a list of items, one per line.
std::string DumpItems(const Item* list);

// Frees every item of a list.
void DisposeItems(InstanceContext* ctx, Item*& list);
// A stage step that frees every item it receives.
void DropItems(InstanceContext* ctx, ChannelRecord* channel, Item* list);

}  // namespace mirt::testsupport
