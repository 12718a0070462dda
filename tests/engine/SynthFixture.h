// A channel layer for the synthesis input, modifier and abort tests: fake
// channels with a live set and a lock per engine, a chain of stages 2 to 14
// whose Input slot is stage 2, a probe that records what reaches it, and an output
// stream on the fake audio device when a test opens one.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/MIRTAbort.h"
#include "engine/MIRTSynthInput.h"
#include "engine/MIRTSynthModif.h"
#include "runtime/MIRTOS.h"
#include "runtime/SDInOut.h"
#include "runtime/m2_defs.h"
#include "tests/support/ErrorText.h"

namespace mirt::synthtest {

using MIRTData::CommandKind;
using MIRTData::Item;
using MIRTData::ItemKind;

// What the probe saw of one item.
struct Seen {
    ItemKind kind = ItemKind::CHAR;
    uint8_t ch = 0;
    CommandKind cmd = CommandKind::MARKER;
    int32_t val1 = 0, val2 = 0, val3 = 0;
    float real1 = 0, real2 = 0, real3 = 0;
    std::string str;
    int32_t echoDelay = 0;  // the channel's echo delay when the item arrived
};

struct FakeEngine;

struct FakeChannel {
    ChannelRecord rec;  // first, so that the record's address is the channel's
    FakeEngine* engine = nullptr;
    int32_t starts = 0;
    bool started = false;
    uint16_t pending = 0;
    bool ignoreSignal = true;
    MIRTApplic::SynthModifiers current{};
    bool hasVoice = true;
    std::string paths;
    MIRTItemIO::ItemChannel items{};
    SDInOut::SDStream* stream = nullptr;
    int32_t stops = 0;
    int32_t restarts = 0;
};

struct FakeEngine {
    std::atomic<bool> started{true};
    std::mutex lock;
    std::set<ChannelRecord*> live;
    std::atomic<int32_t> status{0};
    std::vector<Seen> seen;
    // The step of each stage 2 to 14; nullptr: the stage passes its items on.
    MIRTData::StepProc steps[15] = {};
};

inline FakeChannel* Fake(ChannelRecord* c) { return reinterpret_cast<FakeChannel*>(c); }

// Which fake engine an instance drives.
inline std::mutex& EnginesLock() {
    static std::mutex m;
    return m;
}
inline std::map<InstanceContext*, FakeEngine*>& Engines() {
    static std::map<InstanceContext*, FakeEngine*> m;
    return m;
}
inline FakeEngine* EngineOf(InstanceContext* ctx) {
    std::lock_guard<std::mutex> g(EnginesLock());
    return Engines()[ctx];
}

void PassOn(InstanceContext* ctx, ChannelRecord* channel, Item* item);

// The step that runs stage id of the channel's engine.
inline MIRTData::StepProc StepOf(ChannelRecord* channel, StageId id) {
    MIRTData::StepProc s = Fake(channel)->engine->steps[id];
    return s != nullptr ? s : &PassOn;
}

// A stage with no step of its own: hands the items to the next stage; after stage 14 they are freed.
inline void PassOn(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    const StageId current = channel->currentStage;
    if (current >= 2 && current < 14) {
        MIRTData::ForwardItems(ctx, channel, item, StepOf(channel, current + 1), current + 1);
        return;
    }
    while (item != nullptr) {
        Item* rest = item->next;
        MIRTData::DisposeItem(ctx, item);
        item = rest;
    }
}

inline bool IsLiveUnlocked(FakeEngine* e, ChannelRecord* c) { return c != nullptr && e->live.count(c) != 0; }

// The probe step of stage 2: records the item and frees it.
inline void Probe(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    Seen s;
    s.kind = item->kind;
    if (item->kind == ItemKind::CHAR) s.ch = item->data.ch;
    if (item->kind == ItemKind::CMD && item->data.commands != nullptr) {
        const MIRTData::CommandRec* c = item->data.commands;
        s.cmd = c->kind;
        s.val1 = c->val1;
        s.val2 = c->val2;
        s.val3 = c->val3;
        s.real1 = c->real1;
        s.real2 = c->real2;
        s.real3 = c->real3;
        s.str.assign(c->str, strnlen(c->str, sizeof c->str));
    }
    s.echoDelay = Fake(channel)->current.echoDelay;
    Fake(channel)->engine->seen.push_back(s);
    MIRTData::DisposeItem(ctx, item);
}

inline MIRTApplic::ChannelLayer FakeLayer() {
    MIRTApplic::ChannelLayer l{};
    l.engineStarted = [](InstanceContext* ctx) { return EngineOf(ctx)->started.load(); };
    l.isChannel = [](InstanceContext* ctx, ChannelRecord* c) {
        FakeEngine* e = EngineOf(ctx);
        std::lock_guard<std::mutex> g(e->lock);
        return IsLiveUnlocked(e, c);
    };
    l.hasTag = l.isChannel;
    l.withLiveChannel = [](InstanceContext* ctx, ChannelRecord* c, MIRTApplic::LockedProc proc, void* arg) {
        FakeEngine* e = EngineOf(ctx);
        std::lock_guard<std::mutex> g(e->lock);
        if (!e->started.load() || !IsLiveUnlocked(e, c)) return false;
        proc(ctx, c, arg);
        return true;
    };
    l.stopOutput = [](InstanceContext* ctx, ChannelRecord* c) {
        ++Fake(c)->stops;
        if (Fake(c)->stream != nullptr) SDInOut::StopOutput(ctx, Fake(c)->stream);
    };
    l.restartOutput = [](InstanceContext* ctx, ChannelRecord* c) {
        std::lock_guard<std::mutex> g(Fake(c)->engine->lock);
        ++Fake(c)->restarts;
        if (Fake(c)->stream != nullptr) SDInOut::RestartOutput(ctx, Fake(c)->stream);
    };
    l.status = [](InstanceContext* ctx) { return EngineOf(ctx)->status.load(); };
    l.startChannel = [](InstanceContext*, ChannelRecord* c) {
        if (!Fake(c)->started) ++Fake(c)->starts;
        Fake(c)->started = true;
    };
    l.inputSlot = [](InstanceContext*, ChannelRecord* c, MIRTData::StepProc& step, StageId& stage) {
        step = StepOf(c, 2);
        stage = 2;
    };
    l.pendingUnit = [](InstanceContext*, ChannelRecord* c) { return &Fake(c)->pending; };
    l.clearIgnoreSignal = [](InstanceContext*, ChannelRecord* c) { Fake(c)->ignoreSignal = false; };
    l.voiceDataPaths = [](InstanceContext*, ChannelRecord* c, std::string_view& paths) {
        paths = Fake(c)->paths;
        return Fake(c)->hasVoice;
    };
    l.itemChannel = [](InstanceContext*, ChannelRecord* c) { return &Fake(c)->items; };
    l.prosodySymbols = [](InstanceContext*, ChannelRecord*, int32_t& alphabet, int32_t& language) {
        alphabet = 17;
        language = 23;
    };
    l.readModifiers = [](InstanceContext*, ChannelRecord* c, MIRTApplic::SynthModifiers& m) { m = Fake(c)->current; };
    l.setEcho = [](InstanceContext*, ChannelRecord* c, int32_t delay, int32_t decay, int32_t portion) {
        Fake(c)->current.echoDelay = delay;
        Fake(c)->current.echoDecay = decay;
        Fake(c)->current.echoPortion = portion;
    };
    l.setResampling = [](InstanceContext*, ChannelRecord* c, int32_t factor, int32_t quality) {
        Fake(c)->current.resampFactor = factor;
        Fake(c)->current.resampQuality = quality;
    };
    return l;
}

// An instance driving one fake engine, with the probe on stage 2 unless the
// test registers other stages.
class SynthTest : public ::testing::Test {
protected:
    void SetUp() override { ctx = NewEngineInstance(engine, true); }
    void TearDown() override {
        for (FakeChannel* c : channels) {
            if (c->items.textInput != nullptr) MIRTItemIO::DisposeItemTextInput(ctx, &c->items);
            Close(engine, c);
        }
        DisposeEngineInstance(ctx);
    }

    static InstanceContext* NewEngineInstance(FakeEngine& e, bool probe) {
        InstanceContext* c = m2_defs::NewInstance();
        {
            std::lock_guard<std::mutex> g(EnginesLock());
            Engines()[c] = &e;
        }
        m2_defs::RunExport(c, "Init", [](InstanceContext* x) {
            MIRTApplic::InitSynthInput(x);
            MIRTApplic::SetChannelLayer(x, FakeLayer());
        });
        if (probe) e.steps[2] = &Probe;
        return c;
    }
    static void DisposeEngineInstance(InstanceContext* c) {
        m2_defs::DisposeInstance(c);
        std::lock_guard<std::mutex> g(EnginesLock());
        Engines().erase(c);
    }
    static FakeChannel* Open(FakeEngine& e) {
        auto* c = new FakeChannel;
        c->engine = &e;
        MIRTApplic::DefaultSynthModifiers(c->current);
        std::lock_guard<std::mutex> g(e.lock);
        e.live.insert(&c->rec);
        return c;
    }
    // Unregisters under the lock, then frees.
    static void Close(FakeEngine& e, FakeChannel* c) {
        {
            std::lock_guard<std::mutex> g(e.lock);
            e.live.erase(&c->rec);
        }
        delete c;
    }
    // A channel whose item reader feeds the probe, its data paths those given.
    FakeChannel* NewChannel(const std::string& paths = {}) {
        FakeChannel* c = Open(engine);
        c->paths = paths;
        c->items.channel = &c->rec;
        c->items.entryStep = &Probe;
        c->items.entryStage = 2;
        c->items.voice = c;
        c->items.dataPaths = c->paths.c_str();
        Run([&](InstanceContext* x) { MIRTItemIO::InitItemTextInput(x, &c->items); });
        channels.push_back(c);
        return c;
    }
    ChannelRecord* Rec(FakeChannel* c) { return &c->rec; }

    // The kinds the probe saw, as a string: C char, F finish, R reset markup, M command.
    std::string Kinds() const {
        std::string s;
        for (const Seen& x : engine.seen) {
            switch (x.kind) {
                case ItemKind::CHAR: s += 'C'; break;
                case ItemKind::FINISH: s += 'F'; break;
                case ItemKind::RESETMARKUP: s += 'R'; break;
                case ItemKind::CMD: s += 'M'; break;
                default: s += '?'; break;
            }
        }
        return s;
    }
    std::vector<int> Got() const {
        std::vector<int> b;
        for (const Seen& x : engine.seen) {
            if (x.kind == ItemKind::CHAR) b.push_back(x.ch);
        }
        return b;
    }
    std::vector<Seen> Commands() const {
        std::vector<Seen> v;
        for (const Seen& x : engine.seen) {
            if (x.kind == ItemKind::CMD) v.push_back(x);
        }
        return v;
    }
    std::string LastMessage() { return testsupport::ErrorMessage(ctx); }
    std::vector<std::pair<int32_t, std::string>> Warnings() {
        std::vector<std::pair<int32_t, std::string>> w;
        for (int32_t i = 0; i < MIRTOS::GetWarningCount(ctx); ++i) {
            int32_t code = 0;
            char msg[300];
            MIRTOS::GetWarning(ctx, i, code, msg, sizeof msg);
            w.emplace_back(code, msg);
        }
        return w;
    }
    // Runs body in an export frame and returns the status.
    template <class F>
    int32_t Run(F&& body) {
        return m2_defs::RunExport(ctx, "Test", [&](InstanceContext* x) { body(x); });
    }

    FakeEngine engine;
    InstanceContext* ctx = nullptr;
    std::vector<FakeChannel*> channels;
};

}  // namespace mirt::synthtest
