// Runs the word analysis over arbitrary tokens with an arbitrary lexicon,
// word automaton and transducer on the fixture voice's graphemes and
// categories: no crash, no access outside the data, no hang.
// Input: the output mode; a lexicon section (a count, then per word its
// length, letters, category, cost and whether its phonetic string is empty);
// an automaton section (a count, then from, to, symbol and cost per
// transition); a transducer section (a count of pairs with input, output and
// class, the number of classes and states, then the next states); the rest
// is token symbols, 0 ending each token.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/MIRTStageSlots.h"
#include "linguistic/MIRTWordAna.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FixtureWords.h"
#include "tests/support/FuzzBytes.h"
#include "tests/support/ItemBuilders.h"

using namespace mirt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testsupport::FuzzBytes in(data, size);
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    if (ctx == nullptr) return 0;
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        MIRTWordAna::Init(c);
        testsupport::FixtureWords words;
        const int32_t nSyms = static_cast<int32_t>(words.Graphemes().size());
        const int32_t nCats = static_cast<int32_t>(words.Categories().size());
        testsupport::WordsVoice bare;
        bare.Install(c, words, in.U8() % 4);
        MIRTKnowlDef::VoiceKnowledge& v = bare.knowledge;

        std::vector<lingwrite::LexWord> lexWords;
        for (int32_t i = in.U8() % 32; i > 0; --i) {
            std::string word;
            for (int32_t k = in.U8() % 8; k > 0; --k) word += words.Graphemes()[in.U8() % nSyms];
            const int32_t category = in.U8() % (nCats + 1);
            const int32_t cost = static_cast<int8_t>(in.U8());
            lexWords.push_back({word, category, cost, in.U8() % 2 == 0 ? "" : "p"});
        }
        MIRTLex::Lexicon* lex = lingwrite::BuildLexicon(c, lexWords, MIRTMem::MemKind::permanent);
        v.fullformLex[0] = lex;
        v.morphemeLex[0] = lex;
        v.morphemeLexCount = 1;
        v.submorphLex = lex;

        std::vector<lingwrite::NfaSpec> transitions;
        for (int32_t i = in.U8() % 32; i > 0; --i) {
            const auto from = static_cast<int16_t>(in.U8() % (nCats + 1));
            const auto to = static_cast<int16_t>(in.U8() % (nCats + 1));
            const auto symbol = static_cast<int16_t>(in.U8() % (nCats + 1));
            transitions.push_back({from, to, symbol, static_cast<int8_t>(in.U8())});
        }
        v.nfa = lingwrite::BuildNfa(c, static_cast<int16_t>(words.Cat("START")),
                                      static_cast<int16_t>(words.Cat("END")), transitions);

        std::vector<MIRTKnowlDef::FstPair> pairs;
        for (int32_t i = in.U8() % 32; i > 0; --i) {
            const auto input = static_cast<int16_t>(in.U8() % (nSyms + 1));
            const auto output = static_cast<int16_t>(in.U8() % (nSyms + 1));
            pairs.push_back({nullptr, input, output, static_cast<int16_t>(in.U8() % 8)});
        }
        const int32_t classes = in.U8() % 8;
        const int32_t states = in.U8() % 4;
        std::vector<int16_t> next;
        for (int32_t i = 0; i < classes * states; ++i) next.push_back(static_cast<int16_t>(in.U8() % (states + 2) - 1));
        if (!pairs.empty()) v.graphemicFsts[0] = testsupport::BuildFst(c, pairs, classes, next);

        bare.voice.userFullForm[0] = {lex, in.U8() % 2 == 0};
        ChannelRecord& channel = bare.channel;
        bare.Route(MIRTWordAna::kStage, &testsupport::DropItems, MIRTApplic::kFinalStage);
        MIRTWordAna::NewWordAnaChannel(c, &channel);
        for (int32_t tokens = 0; in.More() && tokens < 16; ++tokens) {
            MIRTData::Item* item = nullptr;
            MIRTData::NewItem(c, MIRTMem::MemKind::dynamic, item);
            item->kind = MIRTData::ItemKind::TOK;
            item->data.tok = MIRTMem::NewRecord<MIRTData::TokenRec>(c, MIRTMem::MemKind::dynamic);
            for (int32_t i = 0; i < MIRTData::kTokenSymbols && in.More(); ++i) {
                const uint8_t b = in.U8();
                if (b == 0) break;
                item->data.tok->symbols[i] = static_cast<uint16_t>(b % nSyms + 1);
            }
            MIRTWordAna::WordAnaStep(c, &channel, item);
        }
        MIRTWordAna::DisposeWordAnaChannel(c, &channel);
    });
    m2_defs::DisposeInstance(ctx);
    return 0;
}
