// The English demo voice as the build writes it: it loads through the
// exports, and text runs through the stages that read its text analysis.
// A tap after the word analysis records, for every word, the category and the
// phones of its cheapest reading (the morphemes' phone strings in text order)
// and every punctuation command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTHooks.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTLex.h"
#include "linguistic/MIRTPhonConv.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/voice/DemoVoiceTest.h"

namespace mirt {

// The channel record of a channel handle, for the tap: the handle itself where
// the handle is the record. Where the interface looks handles up in its
// registry, its MIRTApiHandles::ChannelOf (made visible below) is the better match.
template <class Handle>
ChannelRecord* ChannelOf(Handle handle) {
    return reinterpret_cast<ChannelRecord*>(handle);
}

namespace {

using namespace MIRTApiHandles;  // NOLINT: its ChannelOf, where there is one
using MIRTData::Item;
using MIRTData::ItemKind;

constexpr StageId kPreprocessing = 3;
constexpr StageId kWordAnalysis = 5;
constexpr StageId kUnitSelection = 11;
constexpr StageId kPhoToPho = 10;

std::string SymName(InstanceContext* ctx, const MIRTSymTabDef::SymTable* table, int32_t sym) {
    char text[200] = {};
    MIRTSymTab::SymString(ctx, table, sym, text, sizeof text);
    return std::string(text, strnlen(text, sizeof text));
}

// What the tap saw: "N h@-'l@_U" per word, "PUNCT ." per punctuation command,
// "h 84" per phone boundary of the signal (its phone and planned milliseconds);
// and whether the engine has a preprocessing stage.
thread_local std::vector<std::string>* g_lines = nullptr;
thread_local bool g_preprocessing = false;

void Tap(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    g_preprocessing = MIRTHooks::GetStage(ctx, kPreprocessing).step != nullptr;
    const MIRTKnowlDef::VoiceKnowledge* voice = MIRTData::VoiceOf(channel->voice);
    if (item->kind == ItemKind::READ && item->data.read.readings != nullptr) {
        const MIRTData::ReadingNode* best = item->data.read.readings;
        for (const MIRTData::ReadingNode* r = best; r != nullptr; r = r->next) {
            if (r->cost < best->cost) best = r;
        }
        std::string phones;
        for (const MIRTData::ReadingEntry* e = best->entries; e != nullptr; e = e->next) {
            char phon[600] = {};
            MIRTLex::GetEntryPhonString(ctx, e->cursor, nullptr, phon, sizeof phon);
            phones.insert(0, std::string(phon, strnlen(phon, sizeof phon)));
        }
        g_lines->push_back(SymName(ctx, voice->tables->symTab3, best->category) + " " + phones);
    } else if (item->kind == ItemKind::SIGSYN) {
        for (const MIRTData::SigSynthEle* e = item->data.sigSynth; e != nullptr; e = e->next) {
            if (e->kind == MIRTData::SigSynthKind::SYNPPS) {
                g_lines->push_back(SymName(ctx, voice->tables->symTab2, MIRTData::PPSPhone(e->word[1])) + " " +
                                   std::to_string(MIRTData::PPSDuration(e->word[1])));
            }
        }
    } else if (item->kind == ItemKind::CMD) {
        for (const MIRTData::CommandRec* c = item->data.commands; c != nullptr; c = c->next) {
            if (c->kind == MIRTData::CommandKind::PUNCT) {
                g_lines->push_back("PUNCT " + SymName(ctx, voice->tables->symTab1, c->val1));
            }
        }
    }
    MIRTData::DisposeItem(ctx, item);
}

// What leaves the phonology-to-phonetics stage, one string per phone list:
// "|i TYPE" for a phrase boundary of index i and the type of the phrase that
// begins there, " " for a word boundary and "-" for a syllable boundary, each
// followed by the accent of the syllable it begins (1 the strongest; none for
// 0); phones as they stand; a boundary's PUNCT commands as their symbols
// after its index. Other items are left out.
thread_local std::vector<std::string>* g_phones = nullptr;

void PhonTap(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    const MIRTKnowlDef::VoiceKnowledge* voice = MIRTData::VoiceOf(channel->voice);
    if (item->kind == ItemKind::PHON) {
        std::string out;
        for (const MIRTData::PhoneEle* e = item->data.phones; e != nullptr; e = e->next) {
            std::string punct;
            for (const MIRTData::CommandRec* c = e->commands; c != nullptr; c = c->next) {
                if (c->kind != MIRTData::CommandKind::PUNCT) continue;
                punct += SymName(ctx, voice->tables->symTab1, c->val1) + " ";
            }
            if (e->isBoundary == 0) {
                out += SymName(ctx, voice->tables->symTab2, e->symbol);
                continue;
            }
            if (e->type == MIRTData::BoundaryType::BOUNDPHRASE) {
                if (!out.empty()) out += ' ';
                out += '|' + std::to_string(e->index) + ' ' + punct;
                out += MIRTItemIO::KeywordText(ctx, MIRTItemIO::kwPHRANIL + static_cast<int32_t>(e->phraseType));
                if (e->next != nullptr) out += ' ';
            } else {
                out += e->type == MIRTData::BoundaryType::BOUNDSYLL ? "-" : " ";
                out += punct;
            }
            if (e->accent > 0) out += std::to_string(e->accent);
        }
        g_phones->push_back(out);
    }
    MIRTData::DisposeItem(ctx, item);
}

class DemoVoice : public DemoVoiceTest {
protected:
    // What reaches the tap after stage when text is spoken.
    std::vector<std::string> Words(const std::string& text, StageId stage = kWordAnalysis) {
        std::vector<std::string> lines;
        g_lines = &lines;
        SpeakInto(text, stage, &Tap);
        g_lines = nullptr;
        return lines;
    }
    // The phone lists that leave the phonology-to-phonetics stage, as PhonTap writes them.
    std::vector<std::string> Phones(const std::string& text) {
        std::vector<std::string> lists;
        g_phones = &lists;
        SpeakInto(text, kPhoToPho, &PhonTap);
        g_phones = nullptr;
        return lists;
    }
};

using Lines = std::vector<std::string>;

TEST_F(DemoVoice, LoadsAsTheEnglishVoice) {
    char name[MIRT_TEXT_SIZE] = {};
    EXPECT_EQ(MIRT_TTS_GetCurVoice(api, channel, name), MIRT_OK);
    EXPECT_STREQ(name, "kal");
    EXPECT_EQ(rate, 16000);
    // Users may add nouns, verbs, adjectives, adverbs and interjections to their lexicons.
    const MIRTKnowlDef::VoiceKnowledge* voice = MIRTData::VoiceOf(ChannelOf(channel)->voice);
    ASSERT_EQ(voice->userLexCatCount, 5);
    // Durations and pitch as the corpus has them; no corpus settings without a corpus.
    EXPECT_EQ(voice->durFact, 1.0f);
    EXPECT_EQ(voice->f0Fact[0], 1.0f);
    EXPECT_EQ(voice->f0Fact[1], 0.0f);
    for (int32_t k = 0; k < MIRTKnowlDef::kVoiceCorpora; ++k) {
        EXPECT_EQ(voice->corpFlags[k], 0);
        EXPECT_EQ(voice->corpDecompr[k].enhancement, 0);
    }
    EXPECT_EQ(std::string(voice->userLexCatName[0], strnlen(voice->userLexCatName[0], 8)), "N");
}

TEST_F(DemoVoice, ContentWordsAreAccentableAndQuestionWordsMarked) {
    InstanceContext* ctx = m2_defs::NewInstance();
    const MIRTKnowlDef::VoiceKnowledge* voice = MIRTData::VoiceOf(ChannelOf(channel)->voice);
    const int16_t* slots = voice->tables->implIds->slots;
    auto prop = [&](const char* category, int32_t slot) {
        const int32_t sym = MIRTSymTab::KnownSymId(ctx, voice->tables->symTab3, category);
        return MIRTSymTab::IntPropVal(ctx, voice->consProp, sym, slots[slot]);
    };
    for (const char* c : {"N", "V", "ADJ", "ADV", "NUM", "WH"}) EXPECT_EQ(prop(c, 54), 1) << c;
    for (const char* c : {"DET", "PREP", "PRON", "CONJ", "AUX"}) EXPECT_LT(prop(c, 54), 1) << c;
    EXPECT_EQ(prop("WH", 58), 2);
    EXPECT_EQ(SymName(ctx, voice->tables->symTab1, slots[2]), "?");
    m2_defs::DisposeInstance(ctx);
}

TEST_F(DemoVoice, HoldsItsPreprocessingRulesCompiled) {
    const MIRTKnowlDef::PreprocKnowledge* k = MIRTData::VoiceOf(ChannelOf(channel)->voice)->preprocNet;
    ASSERT_NE(k, nullptr);
    auto text = [k](int32_t at) { return std::string(reinterpret_cast<const char*>(k->chars + at)); };
    std::vector<std::string> productions;
    for (int32_t i = 1; i < k->counts[MIRTKnowlDef::kPreprocProductions]; ++i) {
        productions.push_back(text(k->productions[i].nameIndex));
    }
    for (const char* p : {"Abbreviations", "Money", "ClockTime", "Date", "Ordinal", "RomanAfter"}) {
        EXPECT_NE(std::find(productions.begin(), productions.end(), p), productions.end()) << p;
    }
    bool defaultContext = false;
    for (int32_t i = 1; i < k->counts[MIRTKnowlDef::kPreprocContexts]; ++i) {
        defaultContext = defaultContext || text(k->contexts[i].contextName) == "DEFAULT";
    }
    EXPECT_TRUE(defaultContext);
}

TEST_F(DemoVoice, PhoneStringsWithStressAndSyllablesConvertToEveryAlphabet) {
    InstanceContext* ctx = m2_defs::NewInstance();
    ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTPhonConv::Init(c); }), 0);
    const MIRTKnowlDef::VoiceKnowledge* voice = MIRTData::VoiceOf(ChannelOf(channel)->voice);
    const struct {
        const char* target;
        const char* text;
    } cases[] = {
        {"x-MIRT-sampa_en-US", "h@-\"l@U"},
        {"x-MIRT-x-sampa_en-US", "h@.\"l@U"},
        {"ipa_en-US", "h\u0259.\u02C8l\u0259\u028A"},
    };
    for (const auto& c : cases) {
        char out[200] = {};
        bool ok = false;
        EXPECT_EQ(m2_defs::RunExport(ctx, "Convert",
                                     [&](InstanceContext* x) {
                                         MIRTPhonConv::ConvertPhonString(x, voice, nullptr, "x-MIRT-mirtpa_en-US",
                                                                         "h@-'l@_U", c.target, out, sizeof out, ok);
                                     }),
                  0);
        EXPECT_TRUE(ok) << c.target << " " << console.Take();
        EXPECT_STREQ(out, c.text) << c.target;
    }
    m2_defs::DisposeInstance(ctx);
}

TEST_F(DemoVoice, DictionaryWordsHaveTheirPronunciationAndStress) {
    EXPECT_EQ(Words("Hello world."), (Lines{"INTJ h@-'l@_U", "N 'w\u025Dld", "PUNCT ."}));
    // The category picks the pronunciation of homographs; capitals read as small letters.
    EXPECT_EQ(Words("The cat sat on the mat."),
              (Lines{"DET D@", "N 'k\u00E6t", "V 's\u00E6t", "PREP 'A:n", "DET D@", "N 'm\u00E6t", "PUNCT ."}));
}

TEST_F(DemoVoice, SentencesReachTheSentenceAnalysisAsWordsAndPunctuation) {
    // Each word's cheapest reading: the likeliest category with the dictionary's
    // pronunciation for it (checked against the dictionary by hand).
    const struct {
        const char* text;
        Lines words;
    } cases[] = {
        {"Where is the station?", {"WH 'wEr", "V 'Iz", "DET D@", "N 'ste_I-S@n", "PUNCT ?"}},
        {"She reads a book, and he writes.",
         {"PRON 'Si:", "V 'ri:dz", "DET @", "N 'bUk", "PUNCT ,", "CONJ '\u00E6nd", "PRON 'hi:", "V 'ra_Its", "PUNCT ."}},
        {"They will lead the team.", {"PRON 'De_I", "AUX 'wIl", "V 'li:d", "DET D@", "N 'ti:m", "PUNCT ."}},
        {"What time is it?", {"WH 'wVt", "N 'ta_Im", "V 'Iz", "PRON 'It", "PUNCT ?"}},
        {"I think so.", {"PRON 'a_I", "V 'TINk", "ADV 's@_U", "PUNCT ."}},
        {"A well-known \"word\"", {"DET @", "ADV 'wEl", "PUNCT -", "V 'n@_Un", "PUNCT \"", "N 'w\u025Dd", "PUNCT \""}},
        {"Ask Bob; he knows!", {"V '\u00E6sk", "N 'bA:b", "PUNCT ;", "PRON 'hi:", "V 'n@_Uz", "PUNCT !"}},
        {"We record the record.", {"PRON 'wi:", "N 'rE-k\u025Dd", "DET D@", "N 'rE-k\u025Dd", "PUNCT ."}},
    };
    for (const auto& c : cases) EXPECT_EQ(Words(c.text), c.words) << c.text;
}

TEST_F(DemoVoice, PreprocessingReadsAbbreviationsAmountsDatesTimesOrdinalsAndRomanNumerals) {
    const struct {
        const char* text;
        Lines words;
    } cases[] = {
        {"Dr. Smith paid $12.50 on 3 May 2024 at 10:30.",
         {"N 'dA:k-t\u025D", "N 'smIT", "V 'pe_Id", "NUM 'twElv", "N 'dA:-l\u025Dz", "NUM 'fIf-ti:", "N 'sEnts",
          "PREP 'A:n", "DET D@", "ADJ 'T\u025Dd", "PREP 'Vv", "AUX 'me_I", "NUM 'twEn-ti:", "NUM 'twEn-ti:-'fO:r",
          "PREP '\u00E6t", "NUM 'tEn", "NUM 'T\u025D-di:", "PUNCT ."}},
        {"The 21st century", {"DET D@", "NUM 'twEn-ti:-'f\u025Dst", "N 'sEn-t_S\u025D-i:"}},
        {"Chapter IV", {"N 't_S\u00E6p-t\u025D", "NUM 'fO:r"}},
        {"I think", {"PRON 'a_I", "V 'TINk"}},
    };
    for (const auto& c : cases) {
        const Lines words = Words(c.text);
        if (!g_preprocessing) GTEST_SKIP() << "the engine has no preprocessing stage yet";
        EXPECT_EQ(words, c.words) << c.text;
    }
}

TEST_F(DemoVoice, TranscribesTextWithTheDictionarysPronunciationAndStress) {
#ifdef MIRT_HAS_TRANSCRIPTION
    const struct {
        const char* text;
        const char* sampa;
    } cases[] = {
        {"Hello world.", "h @ - \" l @U | \" w 3` l d"},
        {"Dr. Smith paid $12.50 on 3 May 2024 at 10:30.",
         "\" d A: k - t 3` | \" s m I T | \" p eI d | \" t w E l v | \" d A: - l 3` z | \" f I f - t i: | "
         "\" s E n t s | \" A: n | D @ | \" T 3` d | \" V v | \" m eI | \" t w E n - t i: | "
         "\" t w E n - t i: - \" f O: r | \" { t | \" t E n | \" T 3` - d i:"},
        {"The 21st century", "D @ | \" t w E n - t i: - \" f 3` s t | \" s E n - tS 3` - i:"},
        {"Chapter IV", "\" tS { p - t 3` | \" f O: r"},
        {"I think", "\" aI | \" T I N k"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Transcription(c.text), c.sampa) << c.text;
    }
#else
    GTEST_SKIP() << "the interface has no transcription export yet";
#endif
}

TEST_F(DemoVoice, NumbersAreReadGroupByGroup) {
    const std::string one = "'wVn", hundred = "'hVn-dr@d", thousand = "'Ta_U-z@nd";
    struct Case {
        const char* digits;
        std::string phones;
    };
    const Case cases[] = {
        {"0", "'zI-r@_U"},
        {"7", "'sE-v@n"},
        {"12", "'twElv"},
        {"100", one + "-" + hundred},
        {"1000", one + "-" + thousand},
        {"1005", one + "-" + thousand + "-'fa_Iv"},
        {"123456", one + "-" + hundred + "-'twEn-ti:-'Tri:-" + thousand + "-'fO:r-" + hundred + "-'fIf-ti:-'sIks"},
        {"12000000", "'twElv-'mI-lj@n"},
        {"2024", "'tu:-" + thousand + "-'twEn-ti:-'fO:r"},
    };
    for (const Case& c : cases) EXPECT_EQ(Words(c.digits), Lines{"NUM " + c.phones}) << c.digits;
}

TEST_F(DemoVoice, UnknownWordsAreReadByTheLetterChunks) {
    // None of these words is in the dictionary; the readings were checked by hand.
    EXPECT_EQ(Words("blorptastic zumbleworth quizzaciously"),
              (Lines{"N bl\"O:rpt'\u00E6stIk", "N z'Vmblw\"\u025DT", "N kw'Iz\"e_IS@sli:"}));
}

TEST_F(DemoVoice, WordsTheChunksCannotReadAreSpelled) {
    // "é" is a letter of the voice that no chunk holds.
    EXPECT_EQ(Words("x\u00E9"), (Lines{"SPELL 'Eks'i:"}));
}

// The phones of the signal's phone boundaries.
Lines PhonesOf(const Lines& boundaries) {
    Lines phones;
    for (const std::string& b : boundaries) phones.push_back(b.substr(0, b.find(' ')));
    return phones;
}

TEST_F(DemoVoice, SpeaksTheDictionarysPhonesBetweenPausesWithItsTemplateDurations) {
    const Lines plain = Words("Hello world.", kUnitSelection);
    // The voice names its template-prosody context after itself (mirt-speak selects it so).
    ASSERT_EQ(MIRT_TTS_SetProsodyContext(api, channel, "kal"), MIRT_OK) << Message();
    const Lines templated = Words("Hello world.", kUnitSelection);
    // The dictionary has "hello" as hh ax l ow.
    const Lines phones{"_", "h", "@", "l", "@_U", "w", "\u025D", "l", "d", "_"};
    EXPECT_EQ(PhonesOf(plain), phones);
    EXPECT_EQ(PhonesOf(templated), phones);
    // The templates' phone durations replace the units' own lengths.
    EXPECT_NE(templated, plain);
    EXPECT_EQ(console.Take().find("not found"), std::string::npos);
}

TEST_F(DemoVoice, SentencesLeaveThePhonologyAsPhrasesWithAccentsAndPhraseTypes) {
    // Checked by hand: every word has the dictionary's phones for its category
    // and its primary stress on the syllable that bears it; content words carry
    // accents (1 the nucleus of each phrase, the last content word but where a
    // clash is shifted), function words none; punctuation inside the sentence
    // ends a phrase (index 1, the symbol on its boundary), the sentence's own
    // punctuation rides on the final boundary; every phrase but the last
    // continues (PHRAP), the last is a statement (PHRAT), a question with a
    // question word (PHRAW), a yes-no question (PHRAY) or an exclamation (PHRAE).
    const struct {
        const char* text;
        Lines phones;
    } cases[] = {
        {"Hello world.",
         {"|0 PHRAT h@-2l@_U 1w\u025Dld |0 . PHRANIL"}},
        {"The cat sat on the mat.",
         {"|0 PHRAT D@ 3k\u00E6t 2s\u00E6t A:n D@ 1m\u00E6t |0 . PHRANIL"}},
        {"She reads a book, and he writes.",
         {"|0 PHRAP Si: 2ri:dz @ 1bUk |1 , PHRAT \u00E6nd hi: 1ra_Its |0 . PHRANIL"}},
        {"Where is the station?",
         {"|0 PHRAW 2wEr 3Iz D@ 1ste_I-S@n |0 ? PHRANIL"}},
        {"Who called you?",
         {"|0 PHRAW 2hu: 1kO:ld ju: |0 ? PHRANIL"}},
        {"How old is your brother?",
         {"|0 PHRAP 1ha_U 2@_Uld |2 PHRAW 2Iz jO:r 1brV-D\u025D |0 ? PHRANIL"}},
        {"Why is the train late?",
         {"|0 PHRAW 2wa_I 3Iz D@ 3tre_In 1le_It |0 ? PHRANIL"}},
        {"Is it raining?",
         {"|0 PHRAY 2Iz It 1re_I-nIN |0 ? PHRANIL"}},
        {"Can you help me?",
         {"|0 PHRAY k\u00E6n ju: 1hElp mi: |0 ? PHRANIL"}},
        {"Are you ready?",
         {"|0 PHRAY 2A:r ju: 1rE-di: |0 ? PHRANIL"}},
        {"Stop!",
         {"|0 PHRAE 1stA:p |0 ! PHRANIL"}},
        {"What a lovely garden!",
         {"|0 PHRAE 2wVt @ 3lV-vli: 1gA:r-d@n |0 ! PHRANIL"}},
        {"Tom, come here!",
         {"|0 PHRAP 1tA:m |1 , PHRAE 2kVm 1hIr |0 ! PHRANIL"}},
        {"I think so.",
         {"|0 PHRAT a_I 2TINk 1s@_U |0 . PHRANIL"}},
        {"They will lead the team.",
         {"|0 PHRAT De_I wIl 2li:d D@ 1ti:m |0 . PHRANIL"}},
        {"My sister works in a small town near the river.",
         {"|0 PHRAP ma_I 2sI-st\u025D 1w\u025Dks "
          "|2 PHRAP In @ 2smO:l 1ta_Un |2 PHRAT nIr D@ 1rI-v\u025D |0 . PHRANIL"}},
        {"The old man walked slowly to the market.",
         {"|0 PHRAP D@ 2@_Uld 1m\u00E6n |2 PHRAP 2wO:kt 1sl@_U-li: |2 PHRAT tu: D@ 1mA:r-k@t |0 . PHRANIL"}},
        {"Ask Bob; he knows!",
         {"|0 PHRAP 2\u00E6sk 1bA:b |1 ; PHRAE hi: 1n@_Uz |0 ! PHRANIL"}},
        {"We came, we saw, we won.",
         {"|0 PHRAP wi: 1ke_Im |1 , PHRAP wi: 1sO: |1 , PHRAT wi: 1wVn |0 . PHRANIL"}},
        {"If it rains, we stay at home.",
         {"|0 PHRAP If It 1re_Inz |1 , PHRAT wi: 2ste_I \u00E6t 1h@_Um |0 . PHRANIL"}},
        {"Apples, oranges and pears are fruit.",
         {"|0 PHRAP 1\u00E6-p@lz |1 , PHRAP 1O:-r@n-d_Z@z |2 PHRAT \u00E6nd 2pErz 3A:r 1fru:t |0 . PHRANIL"}},
        {"Note this: the door is open.",
         {"|0 PHRAP 1n@_Ut DIs |1 : PHRAT D@ 2dO:r 3Iz 1@_U-p@n |0 . PHRANIL"}},
        {"We sang (loudly) all night.",
         {"|0 PHRAP wi: 1s\u00E6N |1 ( PHRAP 1la_Ud-li: |1 ) PHRAT O:l 1na_It |0 . PHRANIL"}},
        {"Dr. Smith paid $12.50 on 3 May 2024 at 10:30.",
         {"|0 PHRAP 2dA:k-t\u025D 1smIT |2 PHRAP 2pe_Id 3twElv 3dA:-l\u025Dz 3fIf-ti: 1sEnts "
          "|2 PHRAP A:n D@ 2T\u025Dd Vv 3me_I 3twEn-ti: 1twEn-ti:-1fO:r "
          "|2 PHRAT \u00E6t 2tEn 1T\u025D-di: |0 . PHRANIL"}},
        {"He was born in 1990.",
         {"|0 PHRAP hi: 1wA:z |2 PHRAT 2bO:rn In 3na_In-3ti:n 1na_In-ti: |0 . PHRANIL"}},
        {"The 21st century began in 2001.",
         {"|0 PHRAP D@ 2twEn-ti:-2f\u025Dst 3sEn-t_S\u025D-i: bI-1g\u00E6n "
          "|2 PHRAT In 1tu:-1Ta_U-z@nd-1wVn |0 . PHRANIL"}},
        {"Chapter IV is short.",
         {"|0 PHRAT 3t_S\u00E6p-t\u025D 2fO:r 3Iz 1SO:rt |0 . PHRANIL"}},
        {"John's car is red.",
         {"|0 PHRAT 3d_ZA:nz 2kA:r 3Iz 1rEd |0 . PHRANIL"}},
        {"A well-known word.",
         {"|0 PHRAT @ 2wEl 3n@_Un 1w\u025Dd |0 . PHRANIL"}},
        {"Yes. Maybe.",
         {"|0 PHRAT 1jEs |0 . PHRANIL",
          "|0 PHRAT 1me_I-bi: |0 . PHRANIL"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Phones(c.text), c.phones) << c.text;
}

// Every alphabet the voice lists names a transcription alphabet.
TEST(DemoVoiceAlphabets, EveryListedAlphabetWritesTranscriptions) {
    MIRT_System sys = nullptr;
    ASSERT_EQ(MIRT_Initialize(MIRT_VOICE_DIR "/", &sys), MIRT_OK);
    MIRT_Lingware lingware = nullptr;
    ASSERT_EQ(MIRT_LoadLingware(sys, MIRT_VOICE_DIR "/", nullptr, &lingware), MIRT_OK);
    MIRT_Engine engine = nullptr;
    ASSERT_EQ(MIRT_NewEngine(sys, MIRT_VOICE_DIR "/", &engine), MIRT_OK);
    MIRT_Channel channel = nullptr;
    ASSERT_EQ(MIRT_NewChannel(engine, nullptr, &channel, nullptr), MIRT_OK);
    int32_t count = 0;
    ASSERT_EQ(MIRT_GetNrOfPhonAlphabets(sys, 0, &count), MIRT_OK);
    EXPECT_EQ(count, 4);
    std::vector<std::string> results;
    for (int32_t i = 0; i < count; ++i) {
        char name[MIRT_TEXT_SIZE] = {};
        ASSERT_EQ(MIRT_GetPhonAlphabetInfo(sys, 0, i, name), MIRT_OK);
        int32_t solutions = 0;
        char out[MIRT_TRANSCRIPTION_SIZE] = {};
        EXPECT_EQ(MIRT_SetTranscriptionAlphabet(engine, channel, name), MIRT_OK);
        EXPECT_EQ(MIRT_Transcribe(engine, channel, "hello", 0, &solutions), MIRT_OK);
        EXPECT_EQ(MIRT_GetTranscription(engine, channel, 0, out), MIRT_OK) << name;
        results.push_back(std::string(name) + ": " + out);
    }
    EXPECT_EQ(results, (std::vector<std::string>{"x-MIRT-mirtpa_en-US: h@'-l@_U", "x-MIRT-sampa_en-US: h@\"-l@U",
                                                 "x-MIRT-x-sampa: h@\".l@U", "ipa: h\u0259\u02C8.l\u0259\u028A"}));
    MIRT_CloseChannel(engine, &channel);
    MIRT_CloseEngine(sys, &engine);
    MIRT_Terminate(&sys);
}

}  // namespace
}  // namespace mirt
