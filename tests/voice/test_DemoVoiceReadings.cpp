// How the English demo voice reads what ordinary text writes in short forms:
// contractions, "St.", ordinals after months, amounts of money, initialisms,
// decades, signs and symbols, capitals the lexicon lacks, accented letters.
// Each case goes through the whole text analysis of the built voice: the
// transcription export gives its phones, word by word, and a tap after the
// phonology counts the sentences it was spoken as.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/MIRTApplicTranscr.h"
#include "engine/MIRTData.h"
#include "tests/voice/DemoVoiceTest.h"

namespace mirt {
namespace {

constexpr StageId kPhoToPho = 10;

// The number of phone lists (one per sentence) that leave the phonology.
thread_local int32_t g_sentences = 0;

void CountSentences(InstanceContext* ctx, ChannelRecord*, MIRTData::Item* item) {
    if (item->kind == MIRTData::ItemKind::PHON) ++g_sentences;
    MIRTData::DisposeItem(ctx, item);
}

class DemoVoiceReadings : public DemoVoiceTest {
public:
    using DemoVoiceTest::Transcription;
    // The number of sentences text is spoken as.
    int32_t Sentences(const std::string& text) {
        g_sentences = 0;
        {
            MIRTApplic::StageSlotGuard guard(MIRTApiHandles::ChannelOf(channel), kPhoToPho, &CountSentences, -1);
            EXPECT_EQ(MIRT_TTS_SynthString(api, channel, text.c_str(), MIRT_TTS_STRING_UTF8), MIRT_OK) << text;
        }
        return g_sentences;
    }
};

// Each case: the text and its transcription (checked against the dictionary by hand).
struct Case {
    const char* text;
    const char* sampa;
};

// With oneSentence, each text must also be spoken as one sentence.
void ExpectTranscriptions(DemoVoiceReadings& voice, std::initializer_list<Case> cases, bool oneSentence = false) {
    for (const Case& c : cases) {
        EXPECT_EQ(voice.Transcription(c.text), c.sampa) << c.text;
        if (oneSentence) {
            EXPECT_EQ(voice.Sentences(c.text), 1) << c.text;
        }
    }
}

TEST_F(DemoVoiceReadings, ContractionsAreReadAsTheirOwnWords) {
    // Not the dictionary's "im", "well", "shell", "id", nor letter-to-sound guesses at "hes", "theyre".
    ExpectTranscriptions(*this, {
        {"I'm here.", "\" aI m | \" h I r"},
        {"we'll go", "\" w i: l | \" g @U"},
        {"she'll", "\" S i: l"},
        {"I'd", "\" aI d"},
        {"he's", "\" h i: z"},
        {"they're", "\" D E r"},
        {"We\u2019re sure it\u2019s John\u2019s.", "\" w i: r | \" S U r | \" I t s | \" dZ A: n z"},
        {"I'll be there at 8 o'clock.", "\" aI l | \" b i: | \" D E r | \" { t | \" eI t | @ - \" k l A: k"},
        {"He won't go, and she didn't either.",
         "\" h i: | \" w @U n t | \" g @U | \" { n d | \" S i: | \" d I - d @ n t | \" i: - D 3`"},
        {"Who's there? What's up?", "\" h u: z | \" D E r | \" w V t s | \" V p"},
        // Other apostrophes read as before: without it, as the dictionary writes them.
        {"John's car", "\" dZ A: n z | \" k A: r"},
        {"I can't believe it's not butter.",
         "\" aI | \" k { n t | b I - \" l i: v | \" I t s | \" n A: t | \" b V - t 3`"},
    });
}

TEST_F(DemoVoiceReadings, StIsSaintBeforeANameAndStreetAfterOne) {
    ExpectTranscriptions(*this, {
        {"St. Louis", "\" s eI n t | \" l u: - I s"},
        {"Visit St. Louis", "\" v I - z @ t | \" s eI n t | \" l u: - I s"},
        {"St. Mary's", "\" s eI n t | \" m A: r z"},
        {"Baker St.", "\" b eI - k 3` | \" s t r i: t"},
        {"Dr. Smith lives on Elm St. near the park.",
         "\" d A: k - t 3` | \" s m I T | \" l aI v z | \" A: n | \" E l m | \" s t r i: t | \" n I r | D @ | "
         "\" p A: r k"},
        {"the st. road", "D @ | \" s t r i: t | \" r @U d"},
    });
}

TEST_F(DemoVoiceReadings, ADaysOrdinalSuffixSaysNothingMore) {
    ExpectTranscriptions(*this, {
        {"March 4th", "\" m A: r tS | D @ | \" f O: r T"},
        {"May 1st", "\" m eI | D @ | \" f 3` s t"},
        {"January 22nd, 2020",
         "\" dZ { - n j u: - \" E - r i: | D @ | \" t w E n - t i: | \" s E - k @ n d | \" t w E n - t i: | "
         "\" t w E n - t i:"},
        {"Sept. 3rd", "s E p - \" t E m - b 3` | D @ | \" T 3` d"},
        {"the 4th March", "D @ | \" f O: r T | \" V v | \" m A: r tS"},
        {"4th of July", "D @ | \" f O: r T | \" V v | \" dZ u: - \" l aI"},
    });
}

TEST_F(DemoVoiceReadings, AmountsOfMoneyInOneSentence) {
    ExpectTranscriptions(*this, {
        {"$3.2 million", "\" T r i: | \" p OI n t | \" t u: | \" m I - l j @ n | \" d A: - l 3` z"},
        {"$1.5 billion", "\" w V n | \" p OI n t | \" f aI v | \" b I - l j @ n | \" d A: - l 3` z"},
        {"$5 million", "\" f aI v | \" m I - l j @ n | \" d A: - l 3` z"},
        {"$1.00", "\" w V n | \" d A: - l 3`"},
        {"$1.01", "\" w V n | \" d A: - l 3` | \" w V n | \" s E n t"},
        {"$12.50", "\" t w E l v | \" d A: - l 3` z | \" f I f - t i: | \" s E n t s"},
    }, true);
}

TEST_F(DemoVoiceReadings, InitialismsAreSpelledAndEndNoSentence) {
    ExpectTranscriptions(*this, {
        {"10:15 p.m. on Fridays", "\" t E n | f I f - \" t i: n | \" p i: | \" E m | \" A: n | \" f r aI - d i: z"},
        {"The U.S. Army", "D @ | \" j u: | \" E s | \" A: r - m i:"},
        {"at 9 a.m. today", "\" { t | \" n aI n | \" eI | \" E m | t @ - \" d eI"},
        {"The U.K. and the E.U.", "D @ | \" j u: | \" k eI | \" { n d | D @ | \" i: | \" j u:"},
        // Abbreviations written with full stops keep their words.
        {"e.g. this", "\" f O: r | I g - \" z { m - p @ l | \" D I s"},
    }, true);
    // A full stop after a word still ends its sentence.
    EXPECT_EQ(Sentences("Yes. Maybe."), 2);
}

TEST_F(DemoVoiceReadings, DecadesSignsSymbolsCapitalsAndAccentedLetters) {
    ExpectTranscriptions(*this, {
        {"the 1990s", "D @ | \" n aI n - \" t i: n | \" n aI n - t i: z"},
        {"the 1900s", "D @ | \" n aI n - \" t i: n | \" h V n - d r @ d z"},
        {"in the 90s", "I n | D @ | \" n aI n - t i: z"},
        {"-5 degrees", "\" m aI - n @ s | \" f aI v | d I - \" g r i: z"},
        {"20\u00B0C", "\" t w E n - t i: | d I - \" g r i: z | \" s E l - s i: - @ s"},
        {"No. 5", "\" n V m - b 3` | \" f aI v"},
        {"555-0123", "\" f aI v | \" f aI v | \" f aI v | \" z I - r @U | \" w V n | \" t u: | \" T r i:"},
        {"1-800-555-0123",
         "\" w V n | \" eI t | \" z I - r @U | \" z I - r @U | \" f aI v | \" f aI v | \" f aI v | \" z I - r @U | "
         "\" w V n | \" t u: | \" T r i:"},
        {"10-20", "\" t E n | \" t u: | \" t w E n - t i:"},
        {"an F-16", "\" { n | \" E f | s I k - \" s t i: n"},
        {"3 < 4 and 5 > 2",
         "\" T r i: | \" l E s | \" D { n | \" f O: r | \" { n d | \" f aI v | \" g r eI - t 3` | \" D { n | \" t u:"},
        // Capitals the lexicon lacks are spelled; those it has are words.
        {"The CEO of IBM spoke.",
         "D @ | \" s i: | \" i: | \" @U | \" V v | \" aI | \" b i: | \" E m | \" s p @U k"},
        {"FBI", "\" E f | \" b i: | \" aI"},
        {"NASA", "\" n { - s @"},
        // Accented letters are their base letters to the dictionary.
        {"Caf\u00E9", "k @ - \" f eI"},
        {"CAF\u00C9", "k @ - \" f eI"},
        {"na\u00EFve", "\" n aI - \" i: v"},
    });
    EXPECT_EQ(Sentences("No. 5 is here."), 1);
}

}  // namespace
}  // namespace mirt
