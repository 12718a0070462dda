// An instance with the item-file module, a channel view over small symbol
// tables, outputs that collect what they receive, and helpers that read
// written files and compare item text without its layout.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/MIRTItemIO.h"
#include "runtime/ModPAL.h"
#include "runtime/platform/Platform.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/ItemBuilders.h"
#include "tools/lingwrite/SymTabBuilder.h"
#include "tests/support/TempDir.h"

namespace mirt {

class ItemIOTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTItemIO::Init(c); }), 0);
        chan = MIRTItemIO::ItemChannel{};
        chan.inputStage = 2;
        chan.graphemes = lingwrite::BuildSymTable(ctx, {"a", "b", "c", "d", "'", "\\", "\xc3\xa9"});
        chan.phones = lingwrite::BuildSymTable(ctx, {"a", "e", "i", "o", "u", "t", "k", "s", "@"});
        chan.categories = lingwrite::BuildSymTable(ctx, {"S", "NP", "N"});
        chan.features = lingwrite::BuildSymTable(ctx, {"f1", "f2", "f3", "f4", "f5", "f6", "x"});
        MIRTItemIO::ChannelSettings& s = chan.settings;
        BoundedText(s.voiceName).Assign("anna");
        BoundedText(s.preprocContext).Assign("DEFAULT");
        BoundedText(s.prosody[0].name).Assign("calm");
        s.prosody[0].alphabet = 12;
        s.prosody[0].language = 13;
        s.sigSpeed = 100;
        s.pitchFactor = 110;
        s.pitchOffset = -5;
        s.jitterOn = 1;
        s.jitterFrequency = 8.0f;
        s.jitterVariance = 0.06f;
        s.jitterWeight = 0.03f;
    }
    void TearDown() override {
        MIRTItemIO::CloseItemOutput(ctx, &chan, out);
        EngineTest::TearDown();
    }

    // Pieces handed to the procedure output, and their capacities.
    struct Collected {
        std::vector<std::string> pieces;
        std::vector<int32_t> capacities;
        std::string Joined() const {
            std::string s;
            for (const std::string& p : pieces) s += p;
            return s;
        }
    };
    static void Collect(InstanceContext*, const char* text, int32_t capacity,
                        const uintptr_t (&words)[MIRTItemIO::kUserWords]) {
        auto* c = reinterpret_cast<Collected*>(words[2]);
        c->pieces.emplace_back(capacity == 0 ? std::string(text) : std::string(View(text, capacity)));
        c->capacities.push_back(capacity);
    }
    // Makes out a procedure output that collects into collected.
    void UseProc(bool follows = false) {
        const uintptr_t words[MIRTItemIO::kUserWords] = {1, 0, reinterpret_cast<uintptr_t>(&collected), 0, 0, 0};
        bool ok = false;
        MIRTItemIO::NewProcItemOutput(ctx, &chan, out, &Collect, words, follows, ok);
        ASSERT_TRUE(ok);
    }
    // The text of one item written to a fresh procedure output.
    std::string Written(const MIRTData::Item* item) {
        collected = {};
        UseProc();
        MIRTItemIO::WriteItem(ctx, &chan, out, item);
        return collected.Joined();
    }
    // Writes the item and frees it.
    std::string WrittenAndFreed(MIRTData::Item* item) {
        std::string s = Written(item);
        MIRTData::DisposeItem(ctx, item);
        return s;
    }

    static std::string ReadFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The text without the bytes 0 to 32 outside strings.
    static std::string Compact(const std::string& text) {
        std::string s;
        char quote = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (quote != 0) {
                s += c;
                if (c == '\\' && i + 1 < text.size()) {
                    s += text[++i];
                } else if (c == quote) {
                    quote = 0;
                }
            } else if (static_cast<unsigned char>(c) > 32) {
                s += c;
                if (c == '\'' || c == '"') quote = c;
            }
        }
        return s;
    }
    // TRUE when every parenthesis outside strings is closed and none closes too early.
    static bool Balanced(const std::string& text) {
        int32_t depth = 0;
        const std::string s = Compact(text);
        char quote = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (quote != 0) {
                if (c == '\\') {
                    ++i;
                } else if (c == quote) {
                    quote = 0;
                }
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth < 0) {
                return false;
            }
        }
        return depth == 0 && quote == 0;
    }

    // What was printed since the last call, pending output included.
    std::string Printed() {
        ModPAL::FlushConsole(ctx);
        return console.Take();
    }

    // The settings items of the channel above, without layout.
    static std::string SettingsText() {
        return "ITEM(CMD(VOICE('anna'),CONTEXT('DEFAULT'),PROSODYCONTEXT(0,12,13,'calm'),"
               "PROSODYCONTEXT(1,0,0,'NONE'),SIGSPEED(100),SIGPITCH(110,-5),"
               "FOJITTER(1,8.000000E+00,6.000000E-02,3.000000E-02)))ITEM(FINISH)";
    }

    MIRTItemIO::ItemChannel chan{};
    MIRTItemIO::ItemOutputDescr* out = nullptr;
    Collected collected;
    testsupport::TempDir tmp;
    platform::ConsoleCapture console;
};

}  // namespace mirt
