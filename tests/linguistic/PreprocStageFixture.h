// A started engine for the preprocessing stage (PreprocEngine): voice "anna"
// whose user networks are the rule texts a test gives (compiled against the
// standard test graphemes), with the user lexicon a test sets and a data path
// holding the files it writes, and voice "plain" without networks. The simple
// tokeniser runs as stage 2; a tap after stage 3 writes every item it receives
// as one line (Describe).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/MIRTApplic.h"
#include "engine/MIRTData.h"
#include "linguistic/MIRTPreproc.h"
#include "linguistic/MIRTPreprocChannel.h"
#include "linguistic/MIRTSimpleToken.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/LexiconBuilder.h"
#include "tests/support/PreprocEngine.h"
#include "tests/support/PreprocRig.h"
#include "tools/lingwrite/StrCat.h"
#include "tests/support/TempDir.h"

namespace mirt {

class PreprocStageTest : public ::testing::Test {
public:
    using Type = MIRTData::SimpleTokenType;

    void SetUp() override {
        current = this;
        ctx = m2_defs::NewInstance();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init",
                                     [](InstanceContext* c) {
                                         MIRTApplic::Init(c);
                                         MIRTSimpleToken::Init(c);
                                         MIRTPreproc::Init(c);
                                     }),
                  0);
        MIRTMem::StartupMemory(ctx, memoryToken);
        rig = std::make_unique<testsupport::PreprocRig>(ctx);
        rig->AddCategory("city", 5);
    }
    void TearDown() override {
        engine.reset();
        MIRTLex::DisposeLexicon(ctx, userLex);
        rig.reset();
        m2_defs::DisposeInstance(ctx);
        current = nullptr;
    }
    // A fresh instance, for tables of cases that each need their own voice.
    void Restart() {
        TearDown();
        lexicon.clear();
        SetUp();
    }

    // A network file "net" with these productions and a DEFAULT context enabling Pa.
    static std::string Network(const std::string& productions, const std::string& contexts = "") {
        return "NETWORK net PRODUCTIONS\n" + productions + "\nCONTEXTS CONTEXT DEFAULT = ENABLE net Pa .\n" + contexts;
    }
    // Starts the engine with voice "anna" reading the user rule files and the networks built.
    void Start(const std::vector<std::string>& userRules,
               const std::vector<MIRTKnowlDef::PreprocKnowledge*>& built = {}) {
        testsupport::PreprocVoiceSpec spec;
        spec.userNetworks = built;
        spec.dataPath = dir.Entry() + "\n";
        for (const std::string& rules : userRules) {
            MIRTKnowlDef::PreprocKnowledge* k = rig->Compile(rules);
            ASSERT_NE(k, nullptr) << rules;
            spec.userNetworks.push_back(k);
        }
        if (!lexicon.empty()) {
            std::vector<lingwrite::LexWord> words;
            for (const auto& [word, category] : lexicon) words.push_back({word, category, 1, ""});
            userLex = lingwrite::BuildLexicon(ctx, words);
            spec.userLexicon = userLex;
        }
        engine = std::make_unique<testsupport::PreprocEngine>(ctx, spec, &Tap);
        ASSERT_TRUE(engine->Started());
        ch = engine->Channel();
        m2_defs::ClearWarnings(ctx);
        seen.clear();
    }

    // "STLETTER 'ab'", "STDIGIT '12' 12", "UNDEF '14' =14", "CMD SIL 300", "CMD PLAY -1 120 80 0 0 'a.wav'", "SIL 500" ...
    static std::string Describe(const MIRTData::Item* item) {
        using lingwrite::StrCat;
        using MIRTData::ItemKind;
        switch (item->kind) {
            case ItemKind::STOK: {
                const MIRTData::SimpleTokenRec& t = *item->data.stok;
                static constexpr const char* kTypes[] = {"STSPACE", "STLETTERV", "STLETTER", "STDIGIT", "STSEQ",
                                                         "STCHAR",  "STBEGIN",   "STEND",    "UNDEF"};
                const bool digit = t.type == MIRTData::SimpleTokenType::STDIGIT;
                if (t.type == MIRTData::SimpleTokenType::STBEGIN || t.type == MIRTData::SimpleTokenType::STEND) {
                    return kTypes[static_cast<int32_t>(t.type)];
                }
                return StrCat({kTypes[static_cast<int32_t>(t.type)], " '", View(t.text, MIRTData::kTokenTextLen), "'",
                               t.subType != -1 ? StrCat({" /", std::to_string(t.subType)}) : "",
                               digit ? StrCat({" ", std::to_string(t.value)}) : "",
                               !digit && t.value != 0 ? StrCat({" =", std::to_string(t.value)}) : ""});
            }
            case ItemKind::CMD: {
                const MIRTData::CommandRec& c = *item->data.commands;
                std::string s = StrCat({"CMD ", MIRTData::CommandKindName(static_cast<int32_t>(c.kind)), " ",
                                        std::to_string(c.val1)});
                if (c.val2 != 0 || c.val3 != 0 || c.val4 != 0 || c.val5 != 0) {
                    for (int32_t v : {c.val2, c.val3, c.val4, c.val5}) s += StrCat({" ", std::to_string(v)});
                }
                const std::string_view str = View(c.str, MIRTData::kCmdStrLen);
                if (!str.empty()) s += StrCat({" '", str, "'"});
                return s;
            }
            case ItemKind::SIL: return StrCat({"SIL ", std::to_string(item->data.silence)});
            case ItemKind::FINISH: return "FINISH";
            case ItemKind::RESETMARKUP: return "RESETMARKUP";
            default: return StrCat({"ITEM ", std::to_string(static_cast<int32_t>(item->kind))});
        }
    }
    static void Tap(InstanceContext* c, ChannelRecord*, MIRTData::Item* item) {
        while (item != nullptr) {
            MIRTData::Item* rest = item->next;
            current->seen.push_back(Describe(item));
            MIRTData::DisposeItem(c, item);
            item = rest;
        }
    }

    MIRTData::Item* NewItemOf(MIRTData::ItemKind kind) { return engine->NewItemOf(kind); }
    void ToStage3(MIRTData::Item* item) { engine->ToStage3(item); }
    void Token(Type type, const std::string& text, int32_t value = 0) {
        engine->ToStage3(engine->NewToken(type, text, value));
    }
    void Command(MIRTData::CommandKind kind, int32_t val1 = 0, const std::string& str = "") {
        engine->ToStage3(engine->NewCommand(kind, val1, str));
    }
    void Finish() { ToStage3(NewItemOf(MIRTData::ItemKind::FINISH)); }
    // Hands text to stage 2 as the host's bytes, then a FINISH.
    void Text(const std::string& text) {
        for (char c : text) {
            MIRTData::Item* item = NewItemOf(MIRTData::ItemKind::CHAR);
            item->data.ch = static_cast<uint8_t>(c);
            engine->ToInput(item);
        }
        engine->ToInput(NewItemOf(MIRTData::ItemKind::FINISH));
    }
    // The items the tap saw since the last call.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(seen);
        return out;
    }
    std::string WarningText(int32_t i) {
        int32_t code = 0;
        const char* func = nullptr;
        const char* msg = nullptr;
        m2_defs::GetWarning(ctx, i, code, func, msg);
        return std::to_string(code) + " " + (msg != nullptr ? msg : "");
    }
    void WriteDataFile(const std::string& leaf) { std::ofstream(dir.File(leaf)) << "x"; }
    MIRTPreproc::PreprocChannel& Record() { return *MIRTPreproc::GetPreprocChannel(ch); }

    static inline PreprocStageTest* current = nullptr;
    platform::ConsoleCapture console;
    testsupport::TempDir dir;
    InstanceContext* ctx = nullptr;
    int32_t memoryToken = 0;
    std::unique_ptr<testsupport::PreprocRig> rig;
    std::unique_ptr<testsupport::PreprocEngine> engine;
    ChannelRecord* ch = nullptr;
    // The user lexicon of "anna" (category "city" is 5), set before Start.
    std::vector<std::pair<std::string, int32_t>> lexicon;
    MIRTLex::Lexicon* userLex = nullptr;
    std::vector<std::string> seen;
};

}  // namespace mirt
