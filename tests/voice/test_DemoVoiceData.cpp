// The demo voice's phone data as the engine reads it, seen through the engine's
// own traces on a channel of the built voice: unit selection relaxes a context
// the diphones lack to its substitute, and template prosody puts the F0 peak of
// an accented syllable on its vowel.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTSymTab.h"
#include "tests/voice/DemoVoiceTest.h"

namespace mirt {

namespace {

constexpr StageId kPhoToPho = 10;

// Unit selection (the stage after phonology to phonetics) runs with this trace level.
thread_local MIRTData::StepProc g_unitSelection = nullptr;
thread_local int32_t g_traceLevel = 0;

void TracedUnitSelection(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item) {
    auto& level = MIRTData::Switches(ctx).traceLevel;
    const auto old = level;
    level = static_cast<std::remove_reference_t<decltype(level)>>(g_traceLevel);
    g_unitSelection(ctx, channel, item);
    level = old;
}

// The syllables of the words of the phone lists that leave phonology to phonetics: per word,
// per syllable the accent of its boundary and the number of its vowels.
struct SyllableSeen {
    int32_t accent = 0;
    int32_t vowels = 0;
};
thread_local std::vector<std::vector<SyllableSeen>>* g_words = nullptr;
bool IsVowel(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, int32_t symbol);

void SyllableTap(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item) {
    const MIRTKnowlDef::VoiceKnowledge* voice = MIRTData::VoiceOf(channel->voice);
    if (item->kind == MIRTData::ItemKind::PHON) {
        for (const MIRTData::PhoneEle* e = item->data.phones; e != nullptr; e = e->next) {
            if (e->isBoundary == 0) {
                if (!g_words->empty() && IsVowel(ctx, voice, e->symbol)) ++g_words->back().back().vowels;
                continue;
            }
            if (e->type != MIRTData::BoundaryType::BOUNDSYLL) g_words->emplace_back();
            g_words->back().push_back({e->accent, 0});
        }
    }
    MIRTData::DisposeItem(ctx, item);
}

// The own-alphabet vowels of the English phone set.
const std::set<std::string>& Vowels() {
    static const std::set<std::string> v = {"i:", "I",  "E",   "\u00E6", "A:",  "O:",  "U",  "u:",
                                            "V",  "@",  "\u025D", "e_I", "a_I", "O_I", "a_U", "@_U"};
    return v;
}

bool IsVowel(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, int32_t symbol) {
    char name[50] = {};
    MIRTSymTab::SymString(ctx, voice->tables->symTab2, symbol, name, sizeof name);
    return Vowels().count(name) != 0;
}

class DemoVoiceData : public DemoVoiceTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DemoVoiceTest::SetUp());
        // The voice's template prosody, as mirt-speak selects it.
        ASSERT_EQ(MIRT_TTS_SetProsodyContext(api, channel, "kal"), MIRT_OK);
        console.Take();
    }
    // Speaks text with step in place of unit selection.
    void SpeakInto(const std::string& text, MIRTData::StepProc step) {
        ChannelRecord* ch = MIRTApiHandles::ChannelOf(channel);
        const int32_t slot = MIRTApplic::SlotIndex(MIRTApplic::SlotAfter(kPhoToPho));
        g_unitSelection = ch->stageTable[slot];
        ch->stageTable[slot] = step;
        EXPECT_EQ(MIRT_TTS_SynthString(api, channel, text.c_str(), MIRT_TTS_STRING_UTF8), MIRT_OK);
        ch->stageTable[slot] = g_unitSelection;
    }
    // The trace lines unit selection writes for text at trace level.
    std::vector<std::string> Trace(const std::string& text, int32_t level) {
        g_traceLevel = level;
        console.Take();
        SpeakInto(text, &TracedUnitSelection);
        std::vector<std::string> lines;
        std::istringstream in(console.Take());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// The run counts (run, candidates) that preselection reports for each half-phone
// ("left half of w"), in the order of the half-phones.
using Runs = std::vector<std::pair<int32_t, int32_t>>;
std::vector<std::pair<std::string, Runs>> Preselections(const std::vector<std::string>& trace) {
    std::vector<std::pair<std::string, Runs>> out;
    for (const std::string& l : trace) {
        const std::string::size_type at = l.find("nr of elements after run ");
        if (l.rfind("preselection for ", 0) == 0) {
            out.emplace_back(l.substr(17), Runs{});
        } else if (at != std::string::npos && !out.empty()) {
            const std::string rest = l.substr(at + 25);
            out.back().second.emplace_back(std::stoi(rest), std::stoi(rest.substr(rest.find(':') + 1)));
        }
    }
    return out;
}

// The diphone w-er of "world" is not recorded: the right half of w takes the w of w-ax (the
// substitute of er on the right) and the left half of er the er of uw-er (the substitute of w
// on the left), both found in the first relaxation; no half of the word falls back to units
// of any context (only the pauses at the phrase's ends, which have no neighbour outside).
TEST_F(DemoVoiceData, WorldTakesTheHalvesOfSubstituteContexts) {
    const auto halves = Preselections(Trace("world", 3));
    ASSERT_EQ(halves.size(), 12u);
    for (const auto& [half, runs] : halves) {
        ASSERT_FALSE(runs.empty()) << half;
        if (half == "right half of w" || half == "left half of \u025D") {
            ASSERT_EQ(runs.size(), 2u) << half;
            EXPECT_EQ(runs[0], std::make_pair(0, 0)) << half;
            EXPECT_EQ(runs[1].first, 1) << half;
            EXPECT_GT(runs[1].second, 0) << half;
        } else if (half.back() != '_') {
            EXPECT_EQ(runs, (Runs{{0, 1}})) << half;
        }
    }
}

// No consonant is recorded before ng, and ng has no substitute: the right half of k before it
// takes the k of k-n or k-m, nasals of its substitution class, in the second relaxation.
TEST_F(DemoVoiceData, AConsonantBeforeNgTakesTheHalvesBeforeTheNasalsOfItsClass) {
    const auto halves = Preselections(Trace("<phoneme alphabet=\"mirtpa\" ph=\"'lVkN@\">look</phoneme>", 3));
    const auto k = std::find_if(halves.begin(), halves.end(), [](const auto& h) { return h.first == "right half of k"; });
    ASSERT_NE(k, halves.end());
    ASSERT_EQ(k->second.size(), 2u);
    EXPECT_EQ(k->second[0], std::make_pair(0, 0));
    EXPECT_EQ(k->second[1].first, 2);
    EXPECT_GT(k->second[1].second, 0);
}

// One element of the template-prosody trace: its phone, F0 (begin, mid, end) and accent class.
struct TPLine {
    std::string phone;
    int32_t f0[3] = {};
    int32_t boundary = 0;
    int32_t accent = 0;
};

int32_t Field(const std::string& l, const std::string& label) {
    const std::string::size_type at = l.find(label);
    return at == std::string::npos ? 0 : std::stoi(l.substr(at + label.size()));
}

// The elements of the traced element lists, each list closed by a pause.
std::vector<TPLine> Elements(const std::vector<std::string>& trace) {
    std::vector<TPLine> out;
    for (const std::string& l : trace) {
        if (l.rfind("TraceTPEleList: ", 0) == 0) {
            out.push_back(TPLine{"_"});
            continue;
        }
        if (l.rfind("  ", 0) != 0 || l.find(" f0:") == std::string::npos) continue;
        TPLine e;
        e.phone = l.substr(2, l.find(' ', 2) - 2);
        const std::string f0 = l.substr(l.find(" f0:") + 4);
        std::sscanf(f0.c_str(), "%d/%d/%d", &e.f0[0], &e.f0[1], &e.f0[2]);
        e.boundary = Field(l, " b:");
        e.accent = Field(l, " ac:");
        out.push_back(e);
    }
    return out;
}

// In every accented syllable of a statement the highest F0 target is the vowel's (its onset
// reaches it at most where the vowel begins).
TEST_F(DemoVoiceData, AccentPeaksLieInTheVowel) {
    const std::vector<TPLine> elements = Elements(Trace("Hello world. The cat sat on the mat.", 1));
    int32_t accented = 0;
    std::vector<TPLine> syllable;
    auto check = [&] {
        if (syllable.empty() || syllable.front().accent == 0) return;
        ++accented;
        int32_t vowel = -1, other = -1;
        std::string text;
        for (const TPLine& e : syllable) {
            int32_t& peak = Vowels().count(e.phone) != 0 ? vowel : other;
            peak = std::max({peak, e.f0[0], e.f0[1], e.f0[2]});
            text += e.phone + " ";
        }
        EXPECT_GE(vowel, other) << text;
    };
    for (const TPLine& e : elements) {
        if (e.boundary > 0 || e.phone == "_") {
            check();
            syllable.clear();
        } else {
            syllable.push_back(e);
        }
    }
    check();
    EXPECT_GE(accented, 5);
}

// A word that the letter chunks read takes one primary stress, on its strongest candidate, and
// secondary stress on the others, and its syllables by maximal onset, each stress mark at the
// start of its syllable as in the dictionary's words: every syllable holds one vowel, the
// primary one carries the word's accent and the secondary ones the weakest.
TEST_F(DemoVoiceData, LetterChunkWordsTakeOnePrimaryStressAndSyllables) {
    const struct {
        const char* word;
        const char* sampa;
    } cases[] = {
        {"blorptastic", "% b l O: r p - \" t { - s t I k"},
        {"sesquipedalian", "% s E - % s k w I - \" p E - d @ - l I - @ n"},
        {"zumbleworth", "\" z V m b l - % w 3` T"},
    };
    std::string text;
    for (const auto& c : cases) {
        EXPECT_EQ(Transcription(c.word), c.sampa);
        text += std::string(text.empty() ? "" : " ") + c.word;
    }
    std::vector<std::vector<SyllableSeen>> words;
    g_words = &words;
    console.Take();
    SpeakInto(text + ".", &SyllableTap);
    g_words = nullptr;
    EXPECT_EQ(console.Take().find("***"), std::string::npos);  // no transduction failed or was ambiguous
    // The sentence's final boundary begins no word.
    ASSERT_EQ(words.size(), std::size(cases) + 1);
    for (std::size_t w = 0; w < std::size(cases); ++w) {
        int32_t primary = 0;
        for (const SyllableSeen& s : words[w]) {
            EXPECT_EQ(s.vowels, 1) << cases[w].word;
            if (s.accent >= 1 && s.accent <= 3) ++primary;
            EXPECT_TRUE(s.accent == 0 || s.accent == 4 || (s.accent >= 1 && s.accent <= 3)) << cases[w].word;
        }
        EXPECT_EQ(primary, 1) << cases[w].word;
        EXPECT_GT(words[w].size(), 1u) << cases[w].word;
    }
}

}  // namespace
}  // namespace mirt
