// Runs the accentuation and phrasing stage over arbitrary reduced trees and
// commands with arbitrary accent patterns and category properties on the
// English fixture voice: no crash, no access outside the data, no hang.
// Input: the trace level; R; the switches (bits 0 to 2: slots 74 to 76 set
// to 1; bit 3: the special pattern symbols cleared; bit 4: a rule set with
// two domains); a property section (a count, then category, property and
// value); a pattern section (a count, then a category and a pattern tree,
// each node a symbol choice, a value and a child count); the rest is items:
// trees (a node a kind, a category, phones and commands, children), command
// items and FINISH.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/MIRTStageSlots.h"
#include "linguistic/MIRTAccPhr.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/BareChannel.h"
#include "tests/support/FixtureAccent.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tests/support/FuzzBytes.h"
#include "tests/support/ItemBuilders.h"

using namespace mirt;

namespace {

using MIRTData::CommandKind;
using MIRTData::Item;
using MIRTData::ItemKind;
using testsupport::FixtureAccent;
using testsupport::PatternNode;

constexpr std::array<const char*, 8> kPhones = {"-", "'", "\"", "d", "O:", "@", "_", "#"};
constexpr std::array<const char*, 6> kMarks = {".", ",", "?", "!", ";", "a"};
// Positions matter here: switch bits 0 to 2 pick entries 4 to 6, and the property section draws
// from every entry but the last, so a new entry must not shift these.
constexpr std::array<int32_t, 8> kProps = {FixtureAccent::kPropAccent,    FixtureAccent::kPropNoShift,
                                           FixtureAccent::kPropForced,    FixtureAccent::kPropQuestion,
                                           FixtureAccent::kPropAlone,     FixtureAccent::kPropNoDeletion,
                                           FixtureAccent::kPropFirstNucleus, FixtureAccent::kPropPatterns};

// Stands in for the stage that would follow. Whatever accentuation and phrasing puts out ends
// here, so this function owns the item it gets and has to give it back.
void Sink(InstanceContext* ctx, ChannelRecord*, Item* item) { MIRTData::DisposeItem(ctx, item); }

struct Gen {
    testsupport::FuzzBytes& in;
    const testsupport::FixtureWords& words;
    const FixtureAccent& accent;
    int32_t nCats;
    // Nodes that may still be made. Pattern and Tree both draw on it, so it must be set before
    // either starts: Sequence sets 40, the item loop sets 60. Left at 0, Tree would return
    // nullptr.
    int32_t budget = 0;

    // Gives 0 to nCats, both ends included. Values from 1 up count the entries of
    // words.Categories(); 0 lies outside them, so a caller that indexes that list has to handle
    // it.
    int32_t Category() { return in.U8() % (nCats + 1); }

    // The budget drops on entry and is checked before each call, so a sequence never exceeds 40
    // nodes however many children the bytes ask for. The depth limit of 6 bounds the recursion as
    // well.
    PatternNode Pattern(int32_t depth) {
        PatternNode n{0};
        --budget;
        const uint8_t choice = in.U8();
        switch (choice % 6) {
            case 0: n.symbol = 0; break;
            case 1: n.symbol = accent.Seq(); break;
            case 2: n.symbol = accent.SeqShort(); break;
            case 3: n.symbol = accent.Any(); break;
            case 4: n.symbol = accent.Contains(); break;
            default: n.symbol = Category(); break;
        }
        // The remainder keeps the sign, so values run from -3 to 3: byte 0xFE is -2 and stays -2,
        // byte 7 gives 3.
        n.value = static_cast<int8_t>(in.U8()) % 4;
        for (int32_t k = in.U8() % 4; k > 0 && depth < 6 && budget > 0; --k) n.children.push_back(Pattern(depth + 1));
        return n;
    }
    std::vector<PatternNode> Sequence() {
        std::vector<PatternNode> seq;
        budget = 40;
        for (int32_t k = in.U8() % 4 + 1; k > 0 && budget > 0; --k) seq.push_back(Pattern(0));
        return seq;
    }

    MIRTData::CommandRec* Commands(InstanceContext* c) {
        MIRTData::CommandRec* head = nullptr;
        MIRTData::CommandRec* tail = nullptr;
        // A count of 0 leaves the list empty and the result nullptr, which the command-item branch
        // below has to catch.
        for (int32_t k = in.U8() % 3; k > 0; --k) {
            MIRTData::AppendNewCommandRec(c, MIRTMem::MemKind::dynamic, head, tail);
            const uint8_t kind = in.U8();
            if (kind % 3 == 0) {
                tail->kind = CommandKind::PROSDOMAIN;
                tail->val1 = in.U8() % 4;
                // "calm" is the domain name that the optional rule set holds; "x" is a name that
                // set lacks.
                std::snprintf(tail->str, sizeof tail->str, "%s", in.U8() % 2 ? "calm" : "x");
            } else if (kind % 3 == 1) {
                tail->kind = CommandKind::PUNCT;
                const uint8_t mark = in.U8();
                // Bytes below 128 give the symbol of a kMarks entry. The rest give plain numbers
                // from -8 (byte 128) to 119 (byte 255), so the stage also meets negative values
                // and 0.
                tail->val1 = mark < 128 ? words.Sym(kMarks[mark % kMarks.size()]) : mark - 136;
            } else {
                tail->kind = CommandKind::MARKER;
            }
        }
        return head;
    }

    MIRTData::TreeNode* Tree(InstanceContext* c, int32_t depth) {
        MIRTData::TreeNode* head = nullptr;
        MIRTData::TreeNode* tail = nullptr;
        // The top level asks for 1 to 4 siblings and, with a fresh budget, is never empty. Deeper
        // levels ask for 0 to 3, so an inner node can end up without a child.
        for (int32_t k = in.U8() % 4 + (depth == 0 ? 1 : 0); k > 0 && budget > 0; --k) {
            --budget;
            MIRTData::AddNewTreeNode(c, MIRTMem::MemKind::dynamic, head, tail, true,
                                     static_cast<uint16_t>(Category()), {});
            const uint8_t kind = in.U8();
            // At depth 6 a node becomes a word whatever its kind byte says, which ends the
            // recursion. Only word nodes get the mark, phones and commands.
            if (kind % 2 == 0 || depth >= 6) {
                tail->mark = 1;
                MIRTData::PhoneEle* last = nullptr;
                for (int32_t p = in.U8() % 6; p > 0; --p) {
                    const uint8_t which = in.U8();
                    // Tested on the whole byte before the remainder is taken: 255 % 8 is 7, which
                    // would give the "#" phone that bytes such as 7 still reach.
                    if (which == 255) {
                        MIRTData::NewBoundaryEle(c, MIRTMem::MemKind::dynamic, tail->phones, last, true,
                                                 MIRTData::BoundaryType::BOUNDSYLL, -1, MIRTData::PhraseType::PHRANIL, 0);
                    } else {
                        MIRTData::NewPhoneEle(c, MIRTMem::MemKind::dynamic, tail->phones, last, true,
                                              static_cast<uint16_t>(lingwrite::EnglishPhoneSym(kPhones[which % kPhones.size()])));
                    }
                }
                tail->commands = Commands(c);
            } else {
                tail->child = Tree(c, depth + 1);
            }
        }
        return head;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testsupport::FuzzBytes in(data, size);
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    if (ctx == nullptr) return 0;
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        MIRTAccPhr::Init(c);
        MIRTOS::SetTraceSwitch(c, true);
        const int16_t traceLevel = static_cast<int16_t>(in.U8() % 3);
        const int32_t rhythm = static_cast<int8_t>(in.U8()) % 5;
        const uint8_t switches = in.U8();
        testsupport::FixtureWords words;
        testsupport::FixtureGrammar grammar(words);
        FixtureAccent accent(words, grammar);
        const int32_t nCats = static_cast<int32_t>(words.Categories().size());
        Gen gen{in, words, accent, nCats};
        for (int32_t k = 0; k < 3; ++k) {
            if ((switches & (1u << k)) != 0) {
                // Bit k picks kProps[4 + k]: switches of 5, for example, add kPropAlone and
                // kPropFirstNucleus, both for the Any symbol.
                grammar.consProps.push_back({accent.Any(), kProps[4 + k], 1});
            }
        }
        for (int32_t k = in.U8() % 16; k > 0; --k) {
            const int32_t cat = gen.Category();
            // The - 1 keeps kPropPatterns out of reach of this section; patterns come in through
            // AddPattern below.
            const int32_t prop = kProps[in.U8() % (kProps.size() - 1)];
            grammar.consProps.push_back({cat, prop, static_cast<int8_t>(in.U8()) % 5});
        }
        for (int32_t k = in.U8() % 5; k > 0; --k) {
            const int32_t cat = gen.Category();
            std::vector<PatternNode> pattern = gen.Sequence();
            // Category numbers start at 1 and the vector at 0, so 3 becomes index 2. A 0 also maps
            // to index 0, which keeps the index from wrapping to a huge size_t.
            accent.AddPattern(words.Categories()[static_cast<size_t>(cat > 0 ? cat - 1 : 0)], std::move(pattern));
        }
        MIRTKnowlDef::VoiceKnowledge v{};
        // Comes after the additions to grammar and accent, and before any use of v.tables, which
        // is null in the zeroed v until this call.
        accent.Install(c, v, false);
        v.phrParam = rhythm;
        if ((switches & 8u) != 0) {
            // The pattern nodes were built earlier from the accent's symbols, so they keep those
            // numbers while the slots now hold 0.
            for (int32_t slot = 25; slot <= 28; ++slot) v.tables->implIds->slots[slot] = 0;
        }
        if ((switches & 16u) != 0) {
            auto* rules = MIRTMem::NewRecord<MIRTKnowlDef::AccPhrRules>(c, MIRTMem::MemKind::permanent);
            auto* calm = MIRTMem::NewRecord<MIRTKnowlDef::NamedList>(c, MIRTMem::MemKind::permanent);
            std::snprintf(calm->name, sizeof calm->name, "calm");
            // The default domain set below is 0 to 2, so it can match this value or miss it.
            calm->value = 1;
            rules->namedList2 = calm;
            v.accPhrRules = rules;
            v.accPhrDefDomain = in.U8() % 3;
        }
        testsupport::BareChannel bare;
        bare.Attach(v);
        bare.Route(MIRTAccPhr::kStage, &Sink, MIRTApplic::kFinalStage);
        ChannelRecord& channel = bare.channel;
        MIRTAccPhr::NewAccPhrChannel(c, &channel);
        MIRTData::Switches(c).traceLevel = traceLevel;
        const auto push = [&](Item* item) { MIRTAccPhr::AccPhrStep(c, &channel, item); };
        // The cap of 32 items bounds the time one input can take, even when bytes are left over.
        for (int32_t items = 0; in.More() && items < 32; ++items) {
            const uint8_t op = in.U8();
            if (op % 4 <= 1) {
                // Patterns and earlier trees have used up part of the budget, so each tree gets a
                // fresh 60 nodes.
                gen.budget = 60;
                push(testsupport::TreeItem(c, gen.Tree(c, 0)));
            } else if (op % 4 == 2) {
                Item* item = testsupport::MakeItem(c, ItemKind::CMD);
                item->data.commands = gen.Commands(c);
                // A command item is never pushed with an empty list: when the count came out as 0,
                // one PUNCT command takes its place.
                if (item->data.commands == nullptr) {
                    item->data.commands = testsupport::MakeCommands(
                        c, {{CommandKind::PUNCT, words.Sym(kMarks[in.U8() % kMarks.size()])}});
                }
                push(item);
            } else {
                push(testsupport::MakeItem(c, ItemKind::FINISH));
            }
        }
        // Ends the run with a FINISH even when the bytes gave none. The channel is then disposed
        // of inside the same call, while its instance still exists.
        push(testsupport::MakeItem(c, ItemKind::FINISH));
        MIRTAccPhr::DisposeAccPhrChannel(c, &channel);
    });
    m2_defs::DisposeInstance(ctx);
    return 0;
}
