/*
 * Checks how a phone list is prepared for unit selection: level commands become ordinary values,
 * commands that bring or replace signal get pauses or context phones, and the phones become
 * feature records with neighbours, boundaries, accents and tones. Resolved and Treated each run
 * one of the first two steps, write the list as text and dispose of it; Feats, from the base
 * fixture, gives the records. In the texts of treated lists phones appear by symbol number: 1 is
 * the pause, 3 a, 4 e, 5 t, 6 n and 7 s.
 */
#include <cstring>

#include "tests/acoustic/USelFixture.h"

namespace mirt {
namespace {

using testsupport::Cmd;
using testsupport::CommandText;
using testsupport::CommandKind;
using testsupport::Feat;
using testsupport::PhoneListBuilder;
using testsupport::PhraseType;
using V = testsupport::USelVoice;
namespace UA = MIRTUSelAux;

class FeatureList : public testsupport::USelTest {
protected:
    // The list after ResolveLevelCommands, as "<kind>:<val1>" texts.
    std::string Resolved(std::initializer_list<Cmd> cmds) {
        std::string text;
        // The list is made, resolved and disposed of within one call, so the text has to be taken
        // before the last step.
        Call([&] {
            MIRTData::CommandRec* list = testsupport::MakeCommands(ctx, cmds);
            UA::ResolveLevelCommands(ctx, list);
            text = CommandText(list);
            MIRTData::DisposeCommandList(ctx, list);
        });
        return text;
    }
    int32_t Level(int32_t level, bool isEnd) {
        int32_t v = 0;
        MIRTData::EncodeLevelValue(ctx, level, isEnd, v);
        return v;
    }
    // The phone list after TreatPhonListCommands, one "<symbol>[commands]" per element.
    std::string Treated(MIRTData::PhoneEle* list) {
        std::string text;
        Call([&] {
            UA::TreatPhonListCommands(ctx, list);
            for (const MIRTData::PhoneEle* e = list; e != nullptr; e = e->next) {
                if (!text.empty()) text += ' ';
                // A boundary is written as a bare bar without its strength or type, since the
                // tests need only its place among the phones.
                text += e->isBoundary != 0 ? "|" : std::to_string(e->symbol);
                if (e->commands != nullptr) text += "[" + CommandText(e->commands) + "]";
            }
            MIRTData::DisposePhoneList(ctx, list);
        });
        return text;
    }
    // Sets every PLAY command of the list: F0 at start and end, context strings.
    static void Prompt(MIRTData::PhoneEle* list, int32_t f0Start, int32_t f0End, const char* left,
                       const char* right) {
        // Changes PLAY commands in place, so it has to run after the list is built and before it
        // is treated or turned into records. Other commands keep their values.
        for (MIRTData::PhoneEle* e = list; e != nullptr; e = e->next) {
            for (MIRTData::CommandRec* c = e->commands; c != nullptr; c = c->next) {
                if (c->kind != CommandKind::PLAY) continue;
                c->val2 = f0Start;
                c->val3 = f0End;
                // Copies the characters without a terminator; the strings must fit the fields of
                // the command.
                std::memcpy(c->str2, left, std::strlen(left));
                std::memcpy(c->str3, right, std::strlen(right));
            }
        }
    }
};

TEST_F(FeatureList, LevelMarksTakeTheTableValuesOnAVoiceWithoutLevelProperties) {
    // The columns are levels 0 to 6, and column 1 holds the defaults: 300 for a break and 100 for
    // the others. Breaks are lengths of silence, the rest percentages of the current setting.
    constexpr int32_t kTable[4][7] = {
        {0, 300, 50, 100, 200, 300, 600},  // break
        {1, 100, 60, 80, 100, 120, 150},   // speed
        {1, 100, 80, 90, 100, 112, 125},   // pitch
        {0, 100, 37, 60, 100, 165, 270},   // volume
    };
    constexpr CommandKind kKinds[4] = {CommandKind::SYMBOLICSIL, CommandKind::SPEED, CommandKind::PITCH,
                                       CommandKind::VOLUME};
    for (int32_t g = 0; g < 4; ++g) {
        for (int32_t level = 0; level <= 6; ++level) {
            // A break has no end mark, so its level is the plain value of the command, while the
            // other kinds need the encoded form.
            const int32_t value = g == 0 ? level : Level(level, false);
            // Percentages come out as negative thousandths: speed level 3 is 80 and gives -800. A
            // break stays positive and changes its kind to SIL: level 2 gives a silence of 50.
            const int32_t expected = g == 0 ? kTable[0][level] : -(kTable[g][level] * 10);
            const int32_t kind = g == 0 ? static_cast<int32_t>(CommandKind::SIL) : static_cast<int32_t>(kKinds[g]);
            EXPECT_EQ(Resolved({{kKinds[g], value}}), std::to_string(kind) + ":" + std::to_string(expected))
                << "group " << g << " level " << level;
        }
    }
}

TEST_F(FeatureList, LevelEndsUndoTheirStartsAndStrayLevelsTakeTheDefaults) {
    const std::string speed = std::to_string(static_cast<int32_t>(CommandKind::SPEED));
    const std::string pitch = std::to_string(static_cast<int32_t>(CommandKind::PITCH));
    const std::string sil = std::to_string(static_cast<int32_t>(CommandKind::SIL));
    // The end is the inverse of the start in thousandths, 1000000 / 600 = 1666.7, rounded to 1667,
    // so that both together leave the speed as it was.
    EXPECT_EQ(Resolved({{CommandKind::SPEED, Level(2, false)}, {CommandKind::SPEED, Level(2, true)}}),
              speed + ":-600 " + speed + ":-1667");
    // Levels outside 0..6 are level 1; a symbolic silence outside them is the default break.
    EXPECT_EQ(Resolved({{CommandKind::PITCH, Level(9, false)}}), pitch + ":-1000");
    EXPECT_EQ(Resolved({{CommandKind::SYMBOLICSIL, 9}}), sil + ":300");
    // Ordinary values stay.
    EXPECT_EQ(Resolved({{CommandKind::SPEED, -1500}, {CommandKind::SPEED, 90}}), speed + ":-1500 " + speed + ":90");
    // A level of value 0 sets 0 outright; its end returns to the default.
    const std::string volume = std::to_string(static_cast<int32_t>(CommandKind::VOLUME));
    // A factor of 0 has no inverse, so the end cannot restore what was there before and sets 100
    // instead.
    EXPECT_EQ(Resolved({{CommandKind::VOLUME, Level(0, false)}, {CommandKind::VOLUME, Level(0, true)}}),
              volume + ":0 " + volume + ":100");
}

TEST_F(FeatureList, LevelPropertiesOfTheVoiceReplaceTheTable) {
    // Each entry gives a level, a property and its value. Levels without an entry are not
    // affected, and a speed property says nothing about breaks.
    voice->SetLevelProperties({{2, V::kSpeedProp, 70}, {3, V::kBreakProp, 444}, {4, V::kSpeedProp, -5}});
    const std::string speed = std::to_string(static_cast<int32_t>(CommandKind::SPEED));
    // The end follows the property too: 70 percent opens as -700 and closes as 1000000 / 700 =
    // 1428.6, rounded to 1429.
    EXPECT_EQ(Resolved({{CommandKind::SPEED, Level(2, false)}, {CommandKind::SPEED, Level(2, true)}}),
              speed + ":-700 " + speed + ":-1429");
    EXPECT_EQ(Resolved({{CommandKind::SYMBOLICSIL, 3}}), std::to_string(static_cast<int32_t>(CommandKind::SIL)) + ":444");
    // A negative property value counts as none.
    EXPECT_EQ(Resolved({{CommandKind::SPEED, Level(4, false)}}), speed + ":-1000");
    int32_t value = 0;
    Call([&] { UA::GetDefaultLevelValue(ctx, value); });
    // The default is the break of level 1 in the table; the property set for level 3 does not
    // change it.
    EXPECT_EQ(value, 300);
}

TEST_F(FeatureList, ASymbolicSilenceRightAfterASilenceIsDropped) {
    const std::string sil = std::to_string(static_cast<int32_t>(CommandKind::SIL));
    const std::string play = std::to_string(static_cast<int32_t>(CommandKind::PLAY));
    const std::string marker = std::to_string(static_cast<int32_t>(CommandKind::MARKER));
    // The explicit length wins over the symbolic one, so the pause is not made twice.
    EXPECT_EQ(Resolved({{CommandKind::SIL, 500}, {CommandKind::SYMBOLICSIL, 2}}), sil + ":500");
    // A marker makes no sound, so the two silences still count as adjacent and the symbolic one
    // goes.
    EXPECT_EQ(Resolved({{CommandKind::SIL, 500}, {CommandKind::MARKER}, {CommandKind::SYMBOLICSIL, 2}}),
              sil + ":500 " + marker + ":0");
    // A prompt between them is audible, so the second silence stands on its own and takes the 50
    // of break level 2.
    EXPECT_EQ(Resolved({{CommandKind::SIL, 500}, {CommandKind::PLAY}, {CommandKind::SYMBOLICSIL, 2}}),
              sil + ":500 " + play + ":0 " + sil + ":50");
}

TEST_F(FeatureList, TwoPhonesSeeTheListEndsAsPhraseBoundaries) {
    const std::vector<Feat> f = Feats(PhoneListBuilder(ctx).Phone(V::kT).Phone(V::kA).Take());
    ASSERT_EQ(f.size(), 2u);
    // 3 is the strength of a phrase boundary and 0 means none, so both outer sides are phrase
    // boundaries although the list holds no boundary element.
    EXPECT_EQ(f[0].f.bBef, 3);
    EXPECT_EQ(f[1].f.bBef, 0);
    EXPECT_EQ(f[0].f.bAft, 0);
    EXPECT_EQ(f[1].f.bAft, 3);
    // At the ends of the list the neighbour is the "no phone" symbol, not a pause.
    EXPECT_EQ(f[0].phL, V::kNoPhone);
    EXPECT_EQ(f[0].phR, V::kA);
    EXPECT_EQ(f[1].phL, V::kT);
    EXPECT_EQ(f[1].phR, V::kNoPhone);
    EXPECT_EQ(f[0].f.nextBnd, 3);
    EXPECT_EQ(f[0].f.nextBInd, 0);
    EXPECT_EQ(f[0].f0Beg, UA::kNotSet);
}

TEST_F(FeatureList, PhraseTypesGiveTheirClasses) {
    // The index is the phrase type and the value its class, as seen with the first parameter
    // record.
    constexpr int32_t kClass[10] = {0, 1, 2, 2, 4, 2, 1, 1, 2, 2};
    for (int32_t t = 0; t < 10; ++t) {
        for (int32_t record = 0; record < 2; ++record) {
            // The record has to be set before the features are built, since they read it. It
            // matters for type 4 alone, which is class 4 with the first record and 2 with the
            // second.
            MIRTUSelAux::SetUSelParams(ctx, &voice->params[record]);  // [1] has byte 29 clear
            const std::vector<Feat> f =
                Feats(PhoneListBuilder(ctx).Phrase(3, static_cast<PhraseType>(t)).Phone(V::kA).Take());
            ASSERT_EQ(f.size(), 1u);
            EXPECT_EQ(f[0].f.phrType, t == 4 && record == 1 ? 2 : kClass[t]) << "phrase type " << t;
        }
    }
}

TEST_F(FeatureList, BoundariesSetTheNextBoundaryAndWeakPhraseBoundariesBecomePauses) {
    const std::vector<Feat> f = Feats(PhoneListBuilder(ctx)
                                          .Phone(V::kT)
                                          .Phrase(2, PhraseType::PHRAP)
                                          .Phone(V::kA)
                                          .Phrase(1, PhraseType::PHRAT)
                                          .Phone(V::kN)
                                          .Take());
    // Three phones give four records, because the weak boundary before n becomes a record of its
    // own.
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].f.nextBnd, 2);
    // An inner boundary is counted by its negative strength: -2 here, and -1 for the syllable
    // boundary in the next test. At the end of the list the value is 0.
    EXPECT_EQ(f[0].f.nextBInd, -2);
    // The strength 2 shows up in nextBnd, but on both sides of a phrase boundary bAft and bBef are
    // 3.
    EXPECT_EQ(f[0].f.bAft, 3);
    EXPECT_EQ(f[1].phone, V::kA);
    EXPECT_EQ(f[1].f.bBef, 3);
    EXPECT_EQ(f[1].f.nextBnd, 3);
    EXPECT_EQ(f[1].f.nextBInd, 1);
    EXPECT_EQ(f[2].phone, V::kPause);  // the strength-1 phrase boundary
    // The boundary falls behind the pause and not before it: the pause has 0 on its left, and n
    // after it has 3.
    EXPECT_EQ(f[2].f.bBef, 0);
    // The pause does not yet have the class of the phrase that follows; that class, 2, begins with
    // n.
    EXPECT_EQ(f[2].f.phrType, 1);
    EXPECT_EQ(f[3].f.bBef, 3);
    EXPECT_EQ(f[3].f.phrType, 2);
    EXPECT_EQ(f[3].f.nextBnd, 3);
    EXPECT_EQ(f[3].f.nextBInd, 0);
    EXPECT_EQ(f[3].phL, V::kPause);
}

TEST_F(FeatureList, SyllablesGiveAccentsNucleiAndTheMainAccentsRange) {
    const std::vector<Feat> f = Feats(PhoneListBuilder(ctx)
                                          .Phrase(3, PhraseType::PHRAP)
                                          .Phone(V::kS)
                                          .Phone(V::kE)
                                          .Syll(1)
                                          .Phone(V::kT)
                                          .Phone(V::kA)
                                          .Phone(V::kN)
                                          .Word(2)
                                          .Phone(V::kE)
                                          .Phrase(3, PhraseType::PHRAT)
                                          .Phone(V::kA)
                                          .Take());
    ASSERT_EQ(f.size(), 7u);
    // Marks the consonants before the nucleus of their syllable. The s and the t are such onsets;
    // the n follows its nucleus and gets 0.
    const int32_t preNuc[7] = {1, 0, 1, 0, 0, 0, 0};
    // The code holds for a whole syllable, onset included. The accent 1 given to the second
    // syllable becomes 4, the accent 2 of the next word 3, and syllables without an accent have 0.
    const int32_t accCode[7] = {0, 0, 4, 4, 4, 3, 0};
    // Starts at the nucleus of the syllable with code 4, not at its onset, and runs across the
    // word boundary to the end of the phrase. The next phrase starts again at 0.
    const int32_t aftMain[7] = {0, 0, 0, 1, 1, 1, 0};
    // Set throughout the first of the two phrases. A list with a single phrase has 0, as the trace
    // at the end of these tests shows.
    const int32_t fstPhr[7] = {1, 1, 1, 1, 1, 1, 0};
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(f[i].f.preNuc, preNuc[i]) << i;
        EXPECT_EQ(f[i].f.accCode, accCode[i]) << i;
        EXPECT_EQ(f[i].f.aftMain, aftMain[i]) << i;
        EXPECT_EQ(f[i].f.fstPhr, fstPhr[i]) << i;
    }
    EXPECT_EQ(f[3].f.accCl, 2);
    // Syllable and word boundaries keep their own strengths, 1 and 2, in bBef, unlike the phrase
    // boundaries above.
    EXPECT_EQ(f[2].f.bBef, 1);
    EXPECT_EQ(f[5].f.bBef, 2);
    EXPECT_EQ(f[1].f.nextBnd, 1);
    EXPECT_EQ(f[1].f.nextBInd, -1);
}

TEST_F(FeatureList, TonesSpreadFromNucleiToTheirNeighboursAndSyllables) {
    const std::vector<Feat> f =
        Feats(PhoneListBuilder(ctx).Phone(V::kT).Phone(V::kA3).Phone(V::kN).Phone(V::kS).Phone(V::kE).Take());
    ASSERT_EQ(f.size(), 5u);
    // The tone is split off: selection and the neighbours see the plain a, and the 3 goes into the
    // tone fields.
    EXPECT_EQ(f[1].phone, V::kA);  // selected through its mapping
    EXPECT_EQ(f[2].phL, V::kA);
    // tone, toneL, toneR of each record: the onset takes its nucleus's, the codas the last nucleus's.
    const int32_t expected[5][3] = {{3, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0}, {0, 3, 0}};
    // The last row is the e, which has no tone of its own but finds the 3 of the a to its left.
    // With no syllable boundary in the list, the s counts as a coda of the a and not as the onset
    // of the e.
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(f[i].f.tone, expected[i][0]) << i;
        EXPECT_EQ(f[i].f.toneL, expected[i][1]) << i;
        EXPECT_EQ(f[i].f.toneR, expected[i][2]) << i;
    }
    // Without any tone nothing is copied.
    const std::vector<Feat> plain = Feats(PhoneListBuilder(ctx).Phone(V::kT).Phone(V::kA).Phone(V::kE).Take());
    for (const Feat& r : plain) EXPECT_EQ(r.f.tone + r.f.toneL + r.f.toneR, 0);
}

TEST_F(FeatureList, CommandsOfBoundariesTravelWithTheNextRecordOrTheLast) {
    const std::string marker = std::to_string(static_cast<int32_t>(CommandKind::MARKER));
    const std::vector<Feat> f = Feats(PhoneListBuilder(ctx)
                                          .Phrase(3, PhraseType::PHRAP)
                                          .With({{CommandKind::MARKER, 1}})
                                          .Phone(V::kT)
                                          .With({{CommandKind::MARKER, 2}})
                                          .Phone(V::kA)
                                          .Phrase(3, PhraseType::PHRAP)
                                          .With({{CommandKind::MARKER, 3}})
                                          .Take());
    ASSERT_EQ(f.size(), 2u);
    // The boundary's commands come before the phone's own, which keeps the order of the list.
    EXPECT_EQ(f[0].commands, marker + ":1 " + marker + ":2");
    // No record follows the last boundary, so its commands go back to the a before it; otherwise
    // they would be lost.
    EXPECT_EQ(f[1].commands, marker + ":3");
    // A list of boundaries alone still carries its commands, on a pause.
    const std::vector<Feat> only =
        Feats(PhoneListBuilder(ctx).Phrase(3, PhraseType::PHRAP).With({{CommandKind::MARKER, 4}}).Take());
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].phone, V::kPause);
    EXPECT_EQ(only[0].commands, marker + ":4");
    // An empty list gives no record at all; a pause is made just when there are commands to carry.
    EXPECT_TRUE(Feats(nullptr).empty());
}

TEST_F(FeatureList, APromptsPitchFixesTheRecordsUpToTheNearestNuclei) {
    MIRTData::PhoneEle* list =
        PhoneListBuilder(ctx).Phone(V::kT).Phone(V::kA).Phone(V::kN).Phone(V::kS).With({{CommandKind::PLAY}}).Take();
    Prompt(list, 240, 180, "", "");
    MIRTData::PhoneEle* tail = list;
    while (tail->next != nullptr) tail = tail->next;
    // The two phones after the prompt are added by hand at the tail, which the loop above has
    // found.
    MIRTData::NewPhoneEle(ctx, MIRTMem::MemKind::dynamic, list, tail, true, V::kE);
    MIRTData::NewPhoneEle(ctx, MIRTMem::MemKind::dynamic, list, tail, true, V::kT);
    const std::vector<Feat> f = Feats(list);
    ASSERT_EQ(f.size(), 6u);
    // t a n | s e t: after the prompt F0 90 up to e, before it 120 back to a.
    const uint16_t expected[6] = {UA::kNotSet, 120, 120, 90, 90, UA::kNotSet};
    // The records hold half the pitch of the prompt: the 240 at its start gives 120 for the n and
    // the a before it, and the 180 at its end gives 90 for the s and the e after it. The outer t's
    // lie beyond the nuclei and stay unset.
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(f[i].f0Beg, expected[i]) << i;
        EXPECT_EQ(f[i].f0End, expected[i]) << i;
        EXPECT_EQ(f[i].f0Given, expected[i] != UA::kNotSet) << i;
    }
}

TEST_F(FeatureList, SignalCommandsGetAPauseUnlessAWeakPhraseBoundaryIsBeside) {
    const std::string play = std::to_string(static_cast<int32_t>(CommandKind::PLAY));
    const std::string sil = std::to_string(static_cast<int32_t>(CommandKind::SIL));
    const std::string marker = std::to_string(static_cast<int32_t>(CommandKind::MARKER));
    // A PLAY without context strings: a pause carries it and what came with it.
    EXPECT_EQ(Treated(PhoneListBuilder(ctx)
                          .Phone(V::kT)
                          .Phone(V::kA)
                          .With({{CommandKind::MARKER, 1}, {CommandKind::PLAY}})
                          .Phone(V::kN)
                          .Take()),
              "5 1[" + marker + ":1 " + play + ":0] 3 6");
    EXPECT_EQ(Treated(PhoneListBuilder(ctx)
                          .Phone(V::kT)
                          .Phrase(1, PhraseType::PHRAP)
                          .Phone(V::kA)
                          .With({{CommandKind::SIL, 200}})
                          .Phone(V::kN)
                          .Take()),
              "5 | 3[" + sil + ":200] 6");
    // The last element has no next: no pause.
    EXPECT_EQ(Treated(PhoneListBuilder(ctx).Phone(V::kT).Phone(V::kA).With({{CommandKind::SIL, 200}}).Take()),
              "5 3[" + sil + ":200]");
    // No signal command: nothing changes.
    EXPECT_EQ(Treated(PhoneListBuilder(ctx).Phone(V::kT).With({{CommandKind::MARKER, 1}}).Phone(V::kA).Take()),
              "5[" + marker + ":1] 3");
}

TEST_F(FeatureList, APromptsContextStringsBecomePhonesWithoutSignal) {
    const std::string play = std::to_string(static_cast<int32_t>(CommandKind::PLAY));
    const std::string start = std::to_string(static_cast<int32_t>(CommandKind::IGNSIGSTART));
    const std::string end = std::to_string(static_cast<int32_t>(CommandKind::IGNSIGEND));
    MIRTData::PhoneEle* list =
        PhoneListBuilder(ctx).Phone(V::kT).Phone(V::kA).With({{CommandKind::PLAY}}).Phone(V::kN).Take();
    Prompt(list, 0, 0, "ta", "ne");
    // The inserted phones are t and a, a pause in place of the prompt, then n and e. PLAY and the
    // start mark sit on the first of them and the end mark on the original a, so the voice's own
    // phones keep their signal while the context phones only guide the selection.
    EXPECT_EQ(Treated(list), "5 5[" + play + ":0 " + start + ":0] 3 1 6 4 3[" + end + ":0] 6");
    // Strings of phones the voice does not have give none, but the pause between them stays.
    list = PhoneListBuilder(ctx).Phone(V::kT).Phone(V::kA).With({{CommandKind::PLAY}}).Take();
    Prompt(list, 0, 0, "qx", "yz");
    // The pause is now the first inserted element, so it takes PLAY and the start mark; the end
    // mark still goes to the a.
    EXPECT_EQ(Treated(list), "5 1[" + play + ":0 " + start + ":0] 3[" + end + ":0]");
    EXPECT_NE(console.Take().find("*** unknown MIRTPA phone 'q'"), std::string::npos);
}

TEST_F(FeatureList, ABracketedPromptGetsFourPhonesWithItsContext) {
    const std::string play = std::to_string(static_cast<int32_t>(CommandKind::PLAY));
    const std::string start = std::to_string(static_cast<int32_t>(CommandKind::IGNSIGSTART));
    const std::string end = std::to_string(static_cast<int32_t>(CommandKind::IGNSIGEND));
    MIRTData::PhoneEle* list = PhoneListBuilder(ctx)
                                   .Phone(V::kS)
                                   .With({{CommandKind::PLAY}, {CommandKind::IGNSIGSTART}})
                                   .Phone(V::kN)
                                   .With({{CommandKind::IGNSIGEND}})
                                   .Take();
    Prompt(list, 0, 0, "ta", "e");
    // s and three pauses; the right string's one phone goes to the last place.
    EXPECT_EQ(Treated(list), "5[" + play + ":0 " + start + ":0] 3 1 4 6[" + end + ":0]");
    // Here five phones already stand between the marks, so nothing is inserted. The t replaces the
    // first, n and e the last two, and the s in the second and third place stay.
    list = PhoneListBuilder(ctx)
               .Phone(V::kS)
               .With({{CommandKind::PLAY}, {CommandKind::IGNSIGSTART}})
               .Phone(V::kS)
               .Phone(V::kS)
               .Phone(V::kS)
               .Phone(V::kS)
               .Phone(V::kN)
               .With({{CommandKind::IGNSIGEND}})
               .Take();
    Prompt(list, 0, 0, "t", "ne");
    EXPECT_EQ(Treated(list), "5[" + play + ":0 " + start + ":0] 7 7 6 4 6[" + end + ":0]");
}

TEST_F(FeatureList, TheTraceWritesEveryRecord) {
    MIRTData::Switches(ctx).traceLevel = 1;
    // Drops what the console has collected so far, so that the comparison sees only the trace of
    // this one list.
    console.Take();
    // The lone t still counts as standing before a nucleus although none follows, and both
    // neighbours are written as # because there is no phone on either side.
    Feats(PhoneListBuilder(ctx).Phone(V::kT).With({{CommandKind::MARKER, 0, "m"}}).Take());
    EXPECT_EQ(console.Take(),
              "feature list: \n<MARKER;0;m>t bBef BOUNDPHRASE bAft BOUNDPHRASE phL # phR # accCode 0 accCl 0 "
              "phrType PHRANIL nextBnd BOUNDPHRASE nextBInd 0 preNuc 1 fstPhr 0 aftMain 0\n");
}

}  // namespace
}  // namespace mirt
