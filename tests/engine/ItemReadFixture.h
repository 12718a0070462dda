// The item-file fixture with a reading channel: an input record, an entry
// step that collects the items it receives, two known voices and an element
// search that maps element number n to id n + 1000.
#pragma once

#include <string>
#include <vector>

#include "engine/MIRTItemIO.h"
#include "tests/engine/ItemIOFixture.h"

namespace mirt {

class ItemReadTest : public ItemIOTest {
public:
    // What the callbacks of a running test reach.
    static MIRTItemIO::ItemChannel& Chan() { return current->chan; }
    static ChannelRecord& Record() { return current->record; }
    static std::size_t VoicesSet() { return current->voicesSet.size(); }
    // The entry step: keeps every item; onItem, when set, runs first.
    static void Collect(InstanceContext* c, ChannelRecord*, MIRTData::Item* item) {
        if (current->onItem) current->onItem(c, item);
        MIRTData::Item* tail = MIRTData::LastListElement(c, current->got);
        if (tail == nullptr) {
            current->got = item;
        } else {
            tail->next = item;
        }
    }

protected:
    void SetUp() override {
        ItemIOTest::SetUp();
        current = this;
        chan.channel = &record;
        chan.entryStep = &Collect;
        chan.entryStage = 2;
        chan.voice = &record;
        dataPaths = tmp.Entry();
        chan.dataPaths = dataPaths.c_str();
        MIRTItemIO::InitItemTextInput(ctx, &chan);
        MIRTItemIO::SetVoiceHooks(ctx, {&FindVoice, &SetVoice});
        MIRTItemIO::SetElementSearch(ctx, &SearchElement);
    }
    void TearDown() override {
        testsupport::DisposeItems(ctx, got);
        MIRTItemIO::DisposeItemTextInput(ctx, &chan);
        current = nullptr;
        ItemIOTest::TearDown();
    }

    static bool FindVoice(InstanceContext*, MIRTItemIO::ItemChannel*, std::string_view name) {
        return name.empty() || name == "anna" || name == "bert";
    }
    static void SetVoice(InstanceContext*, MIRTItemIO::ItemChannel*, std::string_view name) {
        current->voicesSet.emplace_back(name);
    }
    static bool SearchElement(InstanceContext*, const void*, int64_t nr, int32_t& id) {
        if (nr <= 0 || nr > 100000) return false;
        id = static_cast<int32_t>(nr) + 1000;
        return true;
    }
    bool InputOk() const { return chan.textInput->ok; }
    void Feed(std::string_view text) { MIRTItemIO::FeedItemText(ctx, &chan, text); }
    // The collected items as the writer writes them, without layout; the list is emptied.
    std::string TakeText() {
        std::string s;
        for (const MIRTData::Item* i = got; i != nullptr; i = i->next) {
            MIRTData::Item* one = nullptr;
            MIRTData::CopyItem(ctx, MIRTMem::MemKind::dynamic, i, one);
            s += Compact(WrittenAndFreed(one));
        }
        testsupport::DisposeItems(ctx, got);
        return s;
    }
    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(tmp.Path() / name, std::ios::binary) << bytes;
    }
    bool PushFile(std::string_view name, ModFiles::NameOrigin origin = ModFiles::NameOrigin::Host) {
        bool ok = false;
        MIRTItemIO::SynthesizeItemFileItems(ctx, &chan, name, &Collect, 2, ok, origin);
        return ok;
    }

    static inline ItemReadTest* current = nullptr;
    ChannelRecord record;
    std::string dataPaths;
    MIRTData::Item* got = nullptr;
    std::vector<std::string> voicesSet;
    void (*onItem)(InstanceContext*, MIRTData::Item*) = nullptr;
};

}  // namespace mirt
