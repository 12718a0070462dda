/*
 * Checks the preprocessing stage as a whole: items go in one by one, and their readable forms are
 * compared with what leaves the stage. `Start` sets up the rules, `Token`, `Command` and `Finish`
 * feed the stage, and `Take` returns what has come out since the last call, so an empty result
 * means that tokens are still buffered. The tests cover when a reading is decided, what output
 * expressions produce, and how commands, contexts, spelling, played files and voice changes act on
 * the tokens around them. Others hold the buffer, the search steps and the output to their limits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "linguistic/MIRTPreprocSearch.h"
#include "linguistic/MIRTPreprocStage.h"
#include "tests/linguistic/PreprocStageFixture.h"
#include "tests/support/PreprocNetBuilder.h"

namespace mirt {
namespace {

using MIRTData::CommandKind;
using Items = std::vector<std::string>;

TEST_F(PreprocStageTest, VoiceWithoutNetworksPassesEveryItemAtOnce) {
    // The rules are empty and the voice is changed to one without networks, so there is nothing to
    // wait for and each item is out before the next goes in.
    Start({});
    MIRTData::SetVoice(ctx, ch, "plain", false);
    Token(Type::STLETTER, "ab");
    EXPECT_EQ(Take(), Items{"STLETTER 'ab'"});
    Command(CommandKind::MARKER, 0, "m");
    EXPECT_EQ(Take(), Items{"CMD MARKER 0 'm'"});
    Token(Type::STDIGIT, "12", 12);
    EXPECT_EQ(Take(), Items{"STDIGIT '12' 12"});
    Finish();
    EXPECT_EQ(Take(), Items{"FINISH"});
}

TEST_F(PreprocStageTest, WordListReadingsLeaveAsSoonAsTheyAreDecided) {
    Start({"WORDCI \"dr\" \"doctor\"", Network("Pa = L<\"new\"> [ W L<\"york\"> ] Out<\"NY\"> .")});
    MIRTData::Switches(ctx).traceLevel = 1;
    console.Take();
    Token(Type::STLETTER, "Dr");
    // No entry or rule can read on after "Dr", so the result leaves without waiting for a further
    // token or FINISH.
    EXPECT_EQ(Take(), Items{"UNDEF 'doctor'"});
    // The base of 100000 less 20 for a word list entry and 10 for the one token.
    EXPECT_NE(console.Take().find("pp cost: 99970 words\n"), std::string::npos);
    MIRTData::Switches(ctx).traceLevel = 0;
    Token(Type::STLETTER, "x");  // no rule reads it
    EXPECT_EQ(Take(), Items{"STLETTER 'x'"});
    Token(Type::STLETTER, "new");  // could be read further
    // The rule could already end here, but the optional part might still read " york", so the word
    // is held back. FINISH settles it for the short reading.
    EXPECT_EQ(Take(), Items{});
    Finish();
    EXPECT_EQ(Take(), (Items{"UNDEF 'NY'", "FINISH"}));
    Token(Type::STLETTER, "new");
    Token(Type::STSPACE, " ");
    // The blank keeps the longer reading open; only "york" completes it, and then no FINISH is
    // needed.
    EXPECT_EQ(Take(), Items{});
    Token(Type::STLETTER, "york");
    EXPECT_EQ(Take(), Items{"UNDEF 'NY'"});
}

TEST_F(PreprocStageTest, OutputExpressions) {
    struct Case {
        std::string productions;
        std::vector<std::pair<Type, std::string>> tokens;
        Items out;
    };
    // spell puts a comma or a pause after each character, the last one included. romantocard gives
    // 14 for XIV but an empty text for XIIII, which is no valid numeral. left and right count
    // characters, so left<9> of a two-letter text is the whole of it. An item number beyond the
    // list yields empty text inside concat and nothing at all on its own. A break inside concat
    // splits the text around it, and a very long break leaves as a SIL item after a FINISH instead
    // of a command.
    const Case cases[] = {
        {"Pa = L<x> Out<spell<x, pb>> .", {{Type::STLETTER, "ab"}}, {"STLETTER 'a'", "STCHAR ','", "STLETTER 'b'", "STCHAR ','"}},
        {"Pa = L<x> Out<spell<x, 300>> .", {{Type::STLETTER, "ab"}}, {"STLETTER 'a'", "CMD SIL 300", "STLETTER 'b'", "CMD SIL 300"}},
        {"Pa = D<x> Out<spell<x>> .", {{Type::STDIGIT, "42"}}, {"STDIGIT '4\\/' 0", "STDIGIT '2\\/' 0"}},
        {"Pa = L<x> Out<romantocard<x>> .", {{Type::STLETTER, "XIV"}}, {"STLETTER '14' =14"}},
        {"Pa = L<x> Out<romantocard<x>> .", {{Type::STLETTER, "XIIII"}}, {"STLETTER ''"}},
        {"Pa = L<x> Out<left<2, x>, right<2, x>> .", {{Type::STLETTER, "abcdef"}}, {"STLETTER 'ab'", "STLETTER 'ef'"}},
        {"Pa = L<x> Out<left<9, x>, right<0, x>> .", {{Type::STLETTER, "\xc3\xa4\xc3\xa9"}}, {"STLETTER '\xc3\xa4\xc3\xa9'", "STLETTER ''"}},
        {"Pa = D<x> Out<rlz<x>> .", {{Type::STDIGIT, "0070"}}, {"STDIGIT '70' 70"}},
        {"Pa = L Out<concat<item<3, \"a\">>> .", {{Type::STLETTER, "a"}}, {"UNDEF ''"}},
        {"Pa = L W L Out<concat<\"New\", break<200>, \"York\">> .",
         {{Type::STLETTER, "new"}, {Type::STSPACE, " "}, {Type::STLETTER, "york"}},
         {"UNDEF 'New'", "CMD SIL 200", "UNDEF 'York'"}},
        {"Pa = L<x> L<y> Out<concat<x, y>, item<1, x>, item<2, x>> .", {{Type::STLETTER, "a"}, {Type::STLETTER, "b"}},
         {"UNDEF 'ab'", "STLETTER 'a'"}},
        // A bound token that is not output is dropped.
        {"Pa = D<n> Out<\"n\"> .", {{Type::STDIGIT, "12"}}, {"UNDEF 'n'"}},
        {"Pa = L Out<sentence, paragraph<end>, break<20000>> .", {{Type::STLETTER, "a"}},
         {"FINISH", "FINISH", "SIL 500", "FINISH", "SIL 20000"}},
        {"Pa = L<x> Out<mark<x>, sampa<\"a:\", \"ah\">> .", {{Type::STLETTER, "m1"}},
         {"CMD MARKER 0 'm1'", "CMD PHON 1 'a:'", "UNDEF 'ah'"}},
        // Values from rules are clamped as the markup clamps them.
        {"Pa = L Out<pitch<500>, speed<reset>, volume<\"-4000\">> .", {{Type::STLETTER, "a"}},
         {"CMD PITCH 200", "CMD SPEED 100", "CMD VOLUME -2000"}},
        {"Pa = L Out<genfile<\"copy.wav\">, genfile<\"copy.it1\">, genfile<end>, voice<end>, prosodycontext<end>> .",
         {{Type::STLETTER, "a"}},
         {"CMD OUTFILESTART -1 'copy.wav'", "CMD OUTFILESTART 1 'copy.it1'", "CMD OUTFILEEND 0", "CMD VOICE 1",
          "CMD PROSODYCONTEXT 0 'NONE'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productions);
        Restart();
        Start({Network(c.productions)});
        // Digit tokens also need their number: "0070" is passed with the value 70.
        for (const auto& [type, text] : c.tokens) Token(type, text, type == Type::STDIGIT ? std::stoi(text) : 0);
        Finish();
        // Each case is closed with one FINISH of its own, so it is added here instead of being
        // repeated in the table.
        Items expected = c.out;
        expected.push_back("FINISH");
        EXPECT_EQ(Take(), expected);
    }
}

TEST_F(PreprocStageTest, ALexiconMatchOverSeveralTokensBindsOneToken) {
    // The underscore in the entry stands for the blank token between the two words.
    lexicon = {{"new_york", 5}};
    Start({Network("Pa = M<c, lex<city>> Out<c, \"!\"> .")});
    Token(Type::STLETTER, "New");
    Token(Type::STSPACE, " ");
    Token(Type::STLETTER, "York");
    Finish();
    // Three tokens were read, but c is a single token whose text joins them with an underscore and
    // keeps their original case.
    EXPECT_EQ(Take(), (Items{"UNDEF 'New_York'", "UNDEF '!'", "FINISH"}));
}

TEST_F(PreprocStageTest, SpellModeSplitsTokensIntoCharacters) {
    // The rule matches none of the tokens used here. It is there so that the voice has a network,
    // unlike the plain voice above, which passes items straight through.
    Start({Network("Pa = L<\"zz\"> .")});
    // With -2 each character is followed by a FINISH, and further down a positive value gives a
    // pause of that length instead. The blank is not split and gets no FINISH. The spelling
    // commands themselves do not leave the stage.
    Command(CommandKind::SPELLSTART, -2);
    Token(Type::STLETTER, "ok");
    Token(Type::STSPACE, " ");
    Command(CommandKind::SPELLEND);
    Token(Type::STLETTER, "ok");
    EXPECT_EQ(Take(), (Items{"STLETTER 'o'", "FINISH", "STLETTER 'k'", "FINISH", "STSPACE ' '", "STLETTER 'ok'"}));
    Command(CommandKind::SPELLSTART, 300);
    Token(Type::STLETTER, "ab");
    EXPECT_EQ(Take(), (Items{"STLETTER 'a'", "CMD SIL 300", "STLETTER 'b'", "CMD SIL 300"}));
    // RESETMARKUP ends spelling and phonetic input.
    Command(CommandKind::PHONEMESTART);
    ToStage3(NewItemOf(MIRTData::ItemKind::RESETMARKUP));
    Token(Type::STLETTER, "ab");
    Command(CommandKind::PLAY, -1, "snd.wav");
    EXPECT_EQ(Take(), (Items{"CMD PHONEMESTART 0", "RESETMARKUP", "STLETTER 'ab'", "CMD PLAY -1 'snd.wav'"}));
}

TEST_F(PreprocStageTest, CommandsMoveAheadOfTheTokensTheyPreceded) {
    const std::string callee = "Pb = L Out<\"b\"> .\n";
    struct Case {
        std::string pa;
        Items out;
    };
    // Pa reads "x" and calls Pb for "y", with the marker between them. What Pb produces appears
    // only where Pa outputs v: not at all without it, twice for "v, v". The marker comes out once,
    // ahead of everything the reading yields, so it is neither lost nor repeated.
    const Case cases[] = {
        {"Pa = L Pb Out<\"a\"> .", {"CMD MARKER 0 'm'", "UNDEF 'a'"}},
        {"Pa = L Pb<v> Out<v, \"a\"> .", {"CMD MARKER 0 'm'", "UNDEF 'b'", "UNDEF 'a'"}},
        {"Pa = L Pb<v> Out<\"a\"> .", {"CMD MARKER 0 'm'", "UNDEF 'a'"}},
        {"Pa = L Pb<v> Out<v, v> .", {"CMD MARKER 0 'm'", "UNDEF 'b'", "UNDEF 'b'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pa);
        Restart();
        Start({Network(callee + c.pa)});
        Token(Type::STLETTER, "x");
        Command(CommandKind::MARKER, 0, "m");
        Token(Type::STLETTER, "y");
        EXPECT_EQ(Take(), c.out);
    }
}

TEST_F(PreprocStageTest, ContextChangesInTheStreamAndFromRules) {
    // "a" is read as A1 in the default context, which uses Pa, and as A2 in OTHER, which uses Pb.
    // The text of each "a" therefore shows which context was active.
    Start({Network("Pa = L<\"a\"> Out<\"A1\"> | L<\"z\"> Out<context<\"OTHER\">> "
                   "| L<\"q\"> Out<ignore, context<\"OTHER\">, ignore<end>> .\n"
                   "Pb = L<\"a\"> Out<\"A2\"> | L<\"d\"> Out<context<end>> .",
                   "CONTEXT OTHER = ENABLE net Pb .\n")});
    Token(Type::STLETTER, "a");
    // The command switches the context for the tokens after it and is used up; it does not appear
    // in the output.
    Command(CommandKind::PREPROCCONTEXT, 0, "OTHER");
    Token(Type::STLETTER, "a");
    Token(Type::STLETTER, "d");  // back to DEFAULT
    Token(Type::STLETTER, "q");  // inside an ignored stretch: no change
    Token(Type::STLETTER, "a");
    Token(Type::STLETTER, "z");
    Token(Type::STLETTER, "a");
    // Four results for four "a" tokens. The words that merely switch the context leave nothing
    // behind.
    EXPECT_EQ(Take(), (Items{"UNDEF 'A1'", "UNDEF 'A2'", "UNDEF 'A1'", "UNDEF 'A2'"}));
}

TEST_F(PreprocStageTest, PlayRulesAndIgnoredStretches) {
    // The file has to exist before the rules run, since whether it is found decides between
    // playing it and speaking the enclosed text.
    WriteDataFile("snd.wav");
    Start({Network("Pa = L<\"p\"> Out<play<\"missing.wav\">> | L<\"s\"> Out<play<\"snd.wav\", 120, 80, \"a\", \"b\">> "
                   "| L<\"r\"> Out<play<\"" + dir.File("snd.wav") + "\">> "
                   "| L<\"e\"> Out<play<end>> | L<\"f\"> Out<sentence> .")});
    // Two stretches, p to e and r to e, whose files are not played. Each leaves a warning, and the
    // x between its ends is spoken as ordinary text.
    for (const char* t : {"p", "x", "e", "r", "x", "e"}) Token(Type::STLETTER, t);
    EXPECT_EQ(Take(), (Items{"STLETTER 'x'", "STLETTER 'x'"}));
    ASSERT_EQ(m2_defs::GetWarningCount(ctx), 2);
    EXPECT_EQ(WarningText(0), "903 file 'missing.wav' not found; synthesizing enclosed text instead");
    // A name from rule output may not be absolute, even when it names the file itself.
    EXPECT_EQ(WarningText(1), "903 file '" + dir.File("snd.wav") +
                                  "' refused (absolute, '..' or special name); synthesizing enclosed text instead");
    // Empties the list, which the count above needed to be exact.
    m2_defs::ClearWarnings(ctx);
    // With the file, what it encloses is dropped, commands too, but FINISH passes.
    for (const char* t : {"s", "x"}) Token(Type::STLETTER, t);
    Command(CommandKind::MARKER, 0, "m");
    // This word yields a sentence end, and the call after it sends another FINISH. Both get
    // through the ignored stretch, hence the two in the expected list, while x and the marker are
    // dropped.
    Token(Type::STLETTER, "f");
    Finish();
    for (const char* t : {"e", "y"}) Token(Type::STLETTER, t);
    EXPECT_EQ(Take(), (Items{"CMD PLAY -1 120 80 0 0 'snd.wav'", "FINISH", "FINISH", "STLETTER 'y'"}));
    // RESETMARKUP ends the stretch.
    Token(Type::STLETTER, "s");
    ToStage3(NewItemOf(MIRTData::ItemKind::RESETMARKUP));
    Token(Type::STLETTER, "y");
    EXPECT_EQ(Take(), (Items{"CMD PLAY -1 120 80 0 0 'snd.wav'", "RESETMARKUP", "STLETTER 'y'"}));
}

TEST_F(PreprocStageTest, SignalCommandsInsidePhoneticInputAreDropped) {
    Start({Network("Pa = L<\"zz\"> .")});
    Command(CommandKind::PHONEMESTART, 0, "a");
    Command(CommandKind::PLAY, -1, "snd.wav");
    Command(CommandKind::IGNSIGSTART);
    // The end of phonetic input lifts the block: the same PLAY that was dropped before now passes.
    // PLAY and IGNSIGSTART are dropped without a trace in the output.
    Command(CommandKind::PHONEMEEND);
    Command(CommandKind::PLAY, -1, "snd.wav");
    EXPECT_EQ(Take(), (Items{"CMD PHONEMESTART 0 'a'", "CMD PHONEMEEND 0", "CMD PLAY -1 'snd.wav'"}));
}

TEST_F(PreprocStageTest, AReadingOfNoTokenReadsNothing) {
    // The rule needs no token, so taking its reading would use up nothing and could go on without
    // end. It is not taken: the 200 tokens leave as they came, no "x" appears, and FINISH makes
    // 201 items.
    Start({Network("Pa = Out<\"x\"> .")});
    for (int32_t i = 0; i < 200; ++i) Token(Type::STLETTER, "a");
    Finish();
    const Items out = Take();
    ASSERT_EQ(out.size(), 201u);
    EXPECT_EQ(out.front(), "STLETTER 'a'");
    EXPECT_EQ(out.back(), "FINISH");
}

TEST_F(PreprocStageTest, ABufferOfEveryEntryDecidesAtOnce) {
    // The repetition accepts each token while the end token it needs does not come, so the search
    // would like to go on waiting for it.
    Start({Network("Pa = { L | W } E Out<\"e\"> .")});
    for (int32_t i = 0; i < 300; ++i) {
        Token(Type::STLETTER, "a");
        // Once the buffer is full the stage must decide with what it has, so the count stays
        // within the maximum even though 300 tokens are sent.
        ASSERT_LE(Record().tokenCount, MIRTPreproc::kMaxTokens);
    }
    Finish();
    const Items out = Take();
    // 300 tokens and FINISH: those the rule gave up on come out unread, with none lost or doubled.
    ASSERT_EQ(out.size(), 301u);
    EXPECT_EQ(out[299], "STLETTER 'a'");
}

TEST_F(PreprocStageTest, ARuleThatNeverCompletesCostsBoundedStepsPerToken) {
    // Every word and blank reads in two ways and the comma never comes: searches reach their
    // step limit one after the other, each over nearly the same buffered tokens.
    Start({Network("Pa = { L | L | W | W } C<\",\"> Out<\"x\"> .")});
    int64_t steps = 0;
    for (int32_t i = 1; i <= 300; ++i) {
        Token(i % 2 != 0 ? Type::STLETTER : Type::STSPACE, i % 2 != 0 ? "a" : " ");
        // The steps of every search that has ended (a waiting one goes on at the next token).
        if (Record().searchState != MIRTPreproc::kSearchWaiting) steps += Record().steps;
        // The bound grows with the tokens sent so far, at twice the allowance per token. Checking
        // it in each round catches a single burst that a total at the end could hide.
        ASSERT_LE(steps, 2 * MIRTPreproc::kStepsPerToken * i) << "token " << i;
    }
    Finish();
    const Items out = Take();
    ASSERT_EQ(out.size(), 301u);
    // Odd tokens are letters, so index 298 holds token 299, an "a"; the blank and FINISH follow
    // it.
    EXPECT_EQ(out[298], "STLETTER 'a'");
}

TEST_F(PreprocStageTest, AVoiceChangeReadsWhatWasBufferedFirst) {
    Start({Network("Pa = L<\"new\"> [ W L<\"york\"> ] Out<\"NY\"> .")});
    // Held back because " york" might follow; nothing has been decided when the voice changes.
    Token(Type::STLETTER, "new");
    EXPECT_EQ(Take(), Items{});
    MIRTData::SetVoice(ctx, ch, "plain", false);
    Token(Type::STLETTER, "new");
    // The first word is still read by the rules of the old voice and stays ahead of the second,
    // which passes through the new voice untouched.
    EXPECT_EQ(Take(), (Items{"UNDEF 'NY'", "STLETTER 'new'"}));
}

TEST_F(PreprocStageTest, LevelOneTraces) {
    Start({Network("Pa = L<x> Out<x, \"!\"> .")});
    MIRTData::Switches(ctx).traceLevel = 1;
    console.Take();
    // No token is waiting, so the command goes straight through and its in and out lines come
    // directly one after the other.
    Command(CommandKind::PITCH, -1200);
    Token(Type::STLETTER, "hi");
    // The order shows the course of a reading: the cost when a complete path is found, then the
    // path with the token it read between its brackets, and last the output items. The cost is
    // 100000 less 10 for one token.
    EXPECT_EQ(console.Take(),
              "pp in  (0) : item type commands        : Pitch: 120%\n"
              "pp out (0) : item type commands        : Pitch: 120%\n"
              "pp cost: 99990 Pa\n"
              "pp path: Pa(\n"
              "pp in  (5) : item type simple token    :  -1 'hi'\n"
              "pp path: )\n"
              "pp out (1) : item type simple token    :  -1 'hi'\n"
              "pp out (1) : item type simple token    :  -1 '!'\n");
}

TEST_F(PreprocStageTest, ExpressionsOfALoopingNetworkEndAtTheirLimit) {
    namespace KD = MIRTKnowlDef;
    // Built by hand so that the output nodes can refer to themselves.
    testsupport::PreprocNetBuilder b("loop");
    const int32_t name = b.AddText("Pa");
    KD::PreprocTerm letter{};
    letter.termFlags = 1u << 4 | 1u << KD::kTermNextValid;
    letter.next = 2;
    b.AddTerm(letter, {});
    KD::PreprocTerm output{};
    output.attrMask = 1u << KD::kAttrOutput;
    output.termFlags = 1u << KD::kTermNextValid;
    output.next = 3;
    // The value 1 selects the output node added below, the one that loops.
    b.AddTerm(output, {1});
    KD::PreprocTerm end{};
    end.termFlags = 1u << KD::kTermEnd;
    b.AddTerm(end, {});
    // A concat whose argument is itself and whose chain goes on to itself.
    b.AddOutNode({1, 26, 1});
    b.AddProduction({0, name, 1, 3});
    b.AddContext({b.AddText("DEFAULT"), b.AddText("loop"), name});
    // The finished network is handed over directly, with no rule text to compile.
    Start({}, {b.Build(ctx, MIRTMem::MemKind::permanent)});
    console.Take();
    Token(Type::STLETTER, "a");
    Finish();
    // How much is produced before the limit stops it is left open. What matters is that the loop
    // ends and FINISH still arrives after it.
    const Items out = Take();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "FINISH");
    EXPECT_NE(console.Take().find("*** preproc output limit reached"), std::string::npos);
}

TEST_F(PreprocStageTest, TraceLinesOfItemsAndCommands) {
    Start({});
    struct Case {
        MIRTData::Item* item;
        const char* line;
    };
    // Fills the further values and the second string of each command with fixed marks, so a line
    // shows which fields its kind prints: Echo shows the 7 and Play also 'x2', while Marker shows
    // neither.
    auto command = [&](CommandKind kind, int32_t val1, int32_t val2, const char* str) {
        MIRTData::Item* item = engine->NewCommand(kind, val1, str);
        item->data.commands->val2 = val2;
        item->data.commands->val3 = 7;
        BoundedText(item->data.commands->str2).Assign("x2");
        return item;
    };
    MIRTData::Item* jitter = command(CommandKind::SIGF0JITTER, 1, 0, "");
    jitter->data.commands->real1 = 8.0f;
    MIRTData::Item* begin = engine->NewToken(Type::STBEGIN, "");
    MIRTData::Item* ch1 = NewItemOf(MIRTData::ItemKind::CHAR);
    ch1->data.ch = 'q';
    MIRTData::Item* sil = NewItemOf(MIRTData::ItemKind::SIL);
    // Volume is printed as a percentage: -500 becomes 50%, just as the pitch of -1200 became 120%
    // above. A kind the trace has no wording for is printed as question marks.
    Case cases[] = {
        {command(CommandKind::MARKER, 0, 0, "m"), "p: item type commands        : Marker: 'm'"},
        {command(CommandKind::VOLUME, -500, 0, ""), "p: item type commands        : Volume: 50%"},
        {command(CommandKind::SPEED, 150, 0, ""), "p: item type commands        : Speed: 150"},
        {command(CommandKind::SIGPITCH, 90, 20, ""), "p: item type commands        : SigPitch: 90 20"},
        {command(CommandKind::ECHO, 1, 2, ""), "p: item type commands        : Echo: 1 2 7"},
        {command(CommandKind::PROSODYCONTEXT, 1, 0, "c"), "p: item type commands        : Prosody Context: 1 'c' 'x2' ''"},
        {command(CommandKind::OUTFILESTART, -1, 0, "o.wav"), "p: item type commands        : OutFileStart: -1 'o.wav'"},
        {command(CommandKind::MARKUPMODE, 2, 0, ""), "p: item type commands        : MarkupMode: '"},
        {command(CommandKind::PHON, 1, 0, "a:"), "p: item type commands        : Phon: 'a:' 1"},
        {command(CommandKind::PLAY, -1, 100, "a.wav"), "p: item type commands        : Play: -1 100 7 'a.wav' 'x2' ''"},
        {command(CommandKind::IGNSIGEND, 0, 0, ""), "p: item type commands        : IgnsigEnd: "},
        {command(CommandKind::PHNSTARTPOS, 3, 4, ""), "p: item type commands        : ???;"},
        {jitter, "p: item type commands        : SigF0Jitter: 1 8.000000E+00 0.000000E+00 0.000000E+00"},
        {begin, "p: item type simple token    : BEGIN"},
        {ch1, "p: item type char            : 'q'"},
        {sil, "p: item type sil "},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.line);
        console.Take();
        MIRTPreproc::TraceItem(ctx, "p: ", c.item);
        EXPECT_EQ(console.Take(), lingwrite::StrCat({c.line, "\n"}));
        // Tracing only looks at an item. These never enter the stream, so the test has to dispose
        // of them itself.
        MIRTData::DisposeItem(ctx, c.item);
    }
}

TEST_F(PreprocStageTest, TextThroughBothStages) {
    Start({"WORDCI \"dr\" \"doctor\""});
    // Real text with markup, so the tokens come from the stage before and bring their own begin
    // and end tokens. The marker follows the blank in the text but leaves ahead of it, while "Dr"
    // is still read as a word of its own.
    Text("Dr <mark name=\"m\"/>Who");
    EXPECT_EQ(Take(), (Items{"STBEGIN", "UNDEF 'doctor'", "CMD MARKER 0 'm'", "STSPACE '  '", "STLETTER 'Who'", "STEND",
                             "FINISH"}));
}

}  // namespace
}  // namespace mirt
