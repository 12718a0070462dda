// Runs the sentence analysis and the morpho-phonology over arbitrary readings
// and commands with an arbitrary sentence grammar on the English fixture
// voice: no crash, no access outside the data, no hang.
// Input: the edge limit; a grammar section (a count, then per rule its mother,
// daughters, cost, transparent flag and three feature patterns of up to two
// values); the start category; a follow-pair section (a flag, a count and the
// pairs); a terminal-category section (a count, then reading category,
// category and one feature); the rest is items: readings with their token
// positions, token ends, punctuation, markers, PHON and phoneme commands,
// deletions from the user lexicon and FINISH.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTLex.h"
#include "linguistic/MIRTMoPhon.h"
#include "linguistic/MIRTSentAna.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/BareChannel.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tests/support/FixtureGrammar.h"
#include "tests/support/FuzzBytes.h"
#include "tests/support/ItemBuilders.h"
#include "tools/lingwrite/KnowlBuilders.h"
#include "tools/lingwrite/LexiconBuilder.h"

using namespace mirt;

namespace {

using MIRTData::CommandKind;
using MIRTData::Item;
using MIRTData::ItemKind;

// Words looked up for the readings. "dog" and "you" are also in the user lexicon built below, so
// either lexicon can supply them.
constexpr std::array<const char*, 6> kWords = {"the", "dog", "barks", "big", "in", "you"};
constexpr std::array<const char*, 4> kPhones = {"D@", "dO:g#bA:ks", "h@#l@_U#w", "{L:en-GB}k\u00E6t"};

// Zero to two feature values. Bytes with the top bit set stay negative (200 becomes -56), the
// others are reduced to 0 to 59 (100 becomes 40).
std::vector<int16_t> Pattern(testsupport::FuzzBytes& in) {
    std::vector<int16_t> values;
    for (int32_t n = in.U8() % 3; n > 0; --n) {
        const auto b = static_cast<int8_t>(in.U8());
        values.push_back(static_cast<int16_t>(b < 0 ? b : b % 60));
    }
    return values;
}

// A reading list of one to three readings with up to two entries each.
MIRTData::ReadingNode* Readings(InstanceContext* c, testsupport::FuzzBytes& in, int32_t nCats,
                                const MIRTLex::Lexicon* lexicons[2]) {
    MIRTData::ReadingNode* head = nullptr;
    MIRTData::ReadingNode* tail = nullptr;
    for (int32_t n = in.U8() % 3 + 1; n > 0; --n) {
        auto* r = MIRTMem::NewRecord<MIRTData::ReadingNode>(c, MIRTMem::MemKind::dynamic);
        // Categories run from 0 to nCats inclusive, so 0 occurs as well as every real category
        // number.
        r->category = in.U8() % (nCats + 1);
        r->cost = static_cast<int8_t>(in.U8());
        for (int32_t e = in.U8() % 3; e > 0; --e) {
            auto* entry = MIRTMem::NewRecord<MIRTData::ReadingEntry>(c, MIRTMem::MemKind::dynamic);
            bool found = false;
            // The result in found is not consulted: the entry is linked even when the chosen
            // lexicon lacks the word, with the cursor as the lookup left it.
            MIRTLex::LookupWord(c, lexicons[in.U8() % 2], kWords[in.U8() % kWords.size()], found, entry->cursor);
            entry->stretch = static_cast<int16_t>(in.U8() % 4);
            // Entries are pushed at the front, so they end up in reverse order of the input. The
            // readings go through AppendItem with head and tail instead.
            entry->next = r->entries;
            r->entries = entry;
        }
        MIRTData::AppendItem(c, head, tail, r);
    }
    return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testsupport::FuzzBytes in(data, size);
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    if (ctx == nullptr) return 0;
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        MIRTSentAna::Init(c);
        MIRTMoPhon::Init(c);
        MIRTOS::SetTraceSwitch(c, true);
        testsupport::FixtureWords words;
        testsupport::FixtureGrammar grammar(words);
        const int32_t nCats = static_cast<int32_t>(words.Categories().size());
        const uint8_t limit = in.U8();
        // Drops the fixture's own rules, so that the grammar holds just the rules read from the
        // input, possibly none.
        grammar.spec.rules.clear();
        for (int32_t i = in.U8() % 24; i > 0; --i) {
            testsupport::GrammarRuleSpec r{};
            r.lhs = static_cast<int16_t>(in.U8() % (nCats + 1));
            r.rhs1 = static_cast<int16_t>(in.U8() % (nCats + 1));
            r.rhs2 = static_cast<int16_t>(in.U8() % (nCats + 1));
            r.cost = static_cast<int8_t>(in.U8());
            r.transparent = in.U8() % 2 != 0;
            r.lhsFeat = Pattern(in);
            r.rhs1Feat = Pattern(in);
            r.rhs2Feat = Pattern(in);
            grammar.spec.rules.push_back(r);
        }
        grammar.spec.startCat = static_cast<int16_t>(in.U8() % (nCats + 1));
        // The flag is independent of the pair count, so pairs may be present with the flag off,
        // and the flag may be on with no pairs.
        grammar.spec.withFollowPairs = in.U8() % 2 != 0;
        for (int32_t i = in.U8() % 8; i > 0; --i) {
            grammar.spec.followPairs.emplace_back(static_cast<int16_t>(in.U8() % (nCats + 1)),
                                                  static_cast<int16_t>(in.U8() % (nCats + 1)));
        }
        grammar.AddBoundary("NP", true, "_");
        grammar.AddBoundary("VP", false, "-");

        MIRTKnowlDef::VoiceKnowledge v{};
        // Called once the rules, start category, follow pairs and boundaries are all in place. The
        // lines below dereference v.tables, which is still empty before this call.
        grammar.Install(c, v, false);
        // 0 becomes -1; other values are scaled by 4, so 1 gives 4 and 255 gives 1020.
        v.parseEdgeLimit = limit == 0 ? -1 : limit * 4;
        std::vector<int32_t> index(static_cast<size_t>(nCats) + 1, 0);
        // Position 0 holds a lone 0, and every index entry starts at 0, so a category that is not
        // picked below points to that 0.
        std::vector<int16_t> seqs = {0};
        for (int32_t i = in.U8() % 8; i > 0; --i) {
            // The index is stored before the insert because the current size is where the new
            // triple will start: the first is at 1, the second at 4. If a category is picked
            // twice, its index moves to the later triple and the earlier one stays in the array
            // unreferenced.
            index[in.U8() % index.size()] = static_cast<int32_t>(seqs.size());
            seqs.insert(seqs.end(), {static_cast<int16_t>(in.U8() % (nCats + 1)), 1,
                                     static_cast<int16_t>(static_cast<int8_t>(in.U8()) % 60)});
        }
        // Replaces the two sequence tables in v.tables with the ones made from the input, before
        // the voice is attached to a channel.
        v.tables->catSeq1 = lingwrite::BuildIntArr(c, index);
        v.tables->catSeq2 = lingwrite::BuildShortArr(c, seqs);

        testsupport::BareChannel bare;
        bare.Attach(v);
        // Holds words that the push loop may look up and op 5 changes, so it has to outlive both
        // channels.
        MIRTLex::Lexicon* user =
            lingwrite::BuildLexicon(c, {{"dog", words.Cat("N"), 0, "dO:g"}, {"you", words.Cat("PRON"), 0, "ju:"}});
        bare.voice.userFullForm[0] = {user, true};
        ChannelRecord& channel = bare.channel;
        // Chains the stages: what the sentence analysis sends out enters MoPhonStep, and what that
        // sends out ends in DropItems. Items are therefore pushed into the first stage only.
        bare.Route(MIRTSentAna::kStage, &MIRTMoPhon::MoPhonStep, MIRTMoPhon::kStage);
        bare.Route(MIRTMoPhon::kStage, &testsupport::DropItems, MIRTApplic::kFinalStage);
        MIRTSentAna::NewSentAnaChannel(c, &channel);
        MIRTMoPhon::NewMoPhonChannel(c, &channel);
        const MIRTLex::Lexicon* lexicons[2] = {words.fullForms, user};
        const auto push = [&](Item* item) { MIRTSentAna::SentAnaStep(c, &channel, item); };
        // At most 64 items bound the run time for long inputs. Each pass reads at least the op
        // byte, so the loop moves forward even when a case reads nothing more.
        for (int32_t items = 0; in.More() && items < 64; ++items) {
            const uint8_t op = in.U8();
            switch (op % 8) {
                case 0:
                case 1: {
                    Item* item = testsupport::MakeItem(c, ItemKind::READ);
                    // firstPos is -2 to 21 and lastPos lies between one before it and six after
                    // it. Two zero bytes give -2 and -3, a span that ends before it starts.
                    item->data.read.firstPos = in.U8() % 24 - 2;
                    item->data.read.lastPos = item->data.read.firstPos + in.U8() % 8 - 1;
                    item->data.read.readings = Readings(c, in, nCats, lexicons);
                    push(item);
                    break;
                }
                // A READ item without readings and with both positions at -1, in contrast to the
                // case above, which always attaches at least one reading.
                case 2: {
                    Item* item = testsupport::MakeItem(c, ItemKind::READ);
                    item->data.read.firstPos = -1;
                    item->data.read.lastPos = -1;
                    push(item);
                    break;
                }
                case 3: {
                    // "a" is no punctuation mark, so the PUNCT command also arrives with an
                    // unexpected symbol.
                    const char* marks[] = {".", ",", ";", "a"};
                    push(testsupport::CommandItem(c, {{CommandKind::PUNCT, words.Sym(marks[in.U8() % 4])}}));
                    break;
                }
                case 4: {
                    // The kind, the number and the string are drawn separately, so a MARKER may
                    // carry a phoneme string and a PHONEMEEND may come without its start.
                    const CommandKind kinds[] = {CommandKind::MARKER, CommandKind::PHON, CommandKind::PHONEMESTART,
                                                 CommandKind::PHONEMEEND};
                    Item* item = testsupport::CommandItem(
                        c, {{kinds[in.U8() % 4], in.U8() % 3, kPhones[in.U8() % kPhones.size()]}});
                    item->data.commands->val3 = lingwrite::EnglishPhoneSym(in.U8() % 2 ? "{L:en-US}" : "{L:de-DE}");
                    push(item);
                    break;
                }
                // Changes the user lexicon while the channels are running, when readings pushed
                // earlier may have taken cursors from it. The new "dog" has a different
                // transcription, and deleting first keeps repeated ops from piling up entries.
                case 5: {
                    int32_t count = 0;
                    MIRTLex::DeleteEntries(c, user, words.Cat("N"), "dog", count);
                    MIRTLex::InsertEntry(c, user, words.Cat("N"), 0, "dog", "dO:gz");
                    break;
                }
                // The remainder keeps the sign of the byte, so the limit is -2 to 2. It changes
                // between items and applies to whatever follows.
                case 6: channel.fstLimit[0] = static_cast<int8_t>(in.U8()) % 3; break;
                // FINISH may come at any point and more items may follow it, so the stages also
                // have to start again on the same channel.
                default: push(testsupport::MakeItem(c, ItemKind::FINISH)); break;
            }
        }
        // Ends the stream whatever the last op was, so the channels are disposed after a FINISH
        // and not in the middle of a sentence.
        push(testsupport::MakeItem(c, ItemKind::FINISH));
        MIRTSentAna::DisposeSentAnaChannel(c, &channel);
        MIRTMoPhon::DisposeMoPhonChannel(c, &channel);
        // Comes after both channels are disposed, because the voice they were using points to this
        // lexicon.
        MIRTLex::DisposeLexicon(c, user);
    });
    m2_defs::DisposeInstance(ctx);
    return 0;
}
