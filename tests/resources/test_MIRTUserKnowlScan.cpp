/*
 * Runs the rule file scanner on small texts and compares the symbols, positions and messages it
 * yields. Each text is written to a real file, Start opens it and makes its first symbol current,
 * and GetSym then moves on one symbol at a time, while Current renders the symbol as a short
 * string so that whole sequences can be compared. The scan state and the open file belong to the
 * fixture, and whether an error has been reported is tracked per scanned file, so a new Start
 * begins without one. Calls that can fail fatally run inside RunExport, which turns the failure
 * into a status.
 */
#include <string>
#include <vector>

#include "tests/resources/UserKnowlFixture.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt {
namespace {

namespace UK = MIRTUserKnowl;
using UK::SymKind;

// Owns the open file: a test may call Start several times, each call closes the file before it,
// and TearDown closes the last.
class Scanner : public testsupport::UserKnowlTest {
protected:
    // Opens text as a file and starts scanning it (the first symbol is current).
    void Start(const std::string& text) {
        // Tests that loop over their cases come here with the file of the previous case still
        // open.
        if (file != nullptr) MIRTOS::CloseTextFile(ctx, file);
        MIRTOS::TextEncoding enc{};
        MIRTOS::OpenTextRead(ctx, file, WriteFile("in.txt", text), enc);
        // A failed ASSERT leaves only Start and not the test that called it.
        ASSERT_NE(file, nullptr);
        UK::StartScan(ctx, state, file);
    }
    void TearDown() override {
        // Scanning ends before its file is closed, and the base class comes last because both
        // calls still need ctx.
        UK::EndScan(ctx);
        if (file != nullptr) MIRTOS::CloseTextFile(ctx, file);
        UserKnowlTest::TearDown();
    }
    // The current symbol as "kind:text": I identifier, S string, N number,
    // P special, X illegal, E end of input.
    std::string Current() const {
        const std::string text(View(state.symText, UK::kScanTextLen));
        switch (state.sym) {
            case SymKind::SymIdent: return "I:" + text;
            case SymKind::SymString: return "S:" + text;
            case SymKind::SymNumber: return "N:" + text;
            case SymKind::SymSpecial: return "P:" + text;
            case SymKind::SymIllegal: return "X";
            case SymKind::SymEof: return "E";
        }
        // Reached only by a value outside the enumeration, which then shows up as a mismatch.
        return "?";
    }
    // Every symbol of text up to the first end of input, and the one after it.
    std::vector<std::string> Symbols(const std::string& text) {
        std::vector<std::string> out;
        m2_defs::RunExport(ctx, "Scan", [&](InstanceContext* c) {
            Start(text);
            // The bound keeps a scanner that never reports the end of input from looping forever;
            // the texts here need far fewer symbols.
            for (int i = 0; i < 5000 && state.sym != SymKind::SymEof; ++i) {
                out.push_back(Current());
                UK::GetSym(c, state);
            }
            out.push_back(Current());
            // Reading on past the end must yield the end again, which is why each expected list
            // closes with two E entries.
            UK::GetSym(c, state);
            out.push_back(Current());
        });
        return out;
    }
    using Syms = std::vector<std::string>;

    MIRTOS::TextFile* file = nullptr;
    UK::ScanState state;
};

TEST_F(Scanner, SymbolKinds) {
    // A doubled quote inside a string stands for one, so 'x''y' reads as x'y, and the other kind
    // of quote needs no doubling. An underscore may continue an identifier but not begin one. A
    // minus is a symbol of its own, and a number ends at the first letter. Control characters such
    // as 01 separate symbols like blanks.
    const struct {
        std::string text;
        Syms symbols;
    } cases[] = {
        {"abc_1 'x''y' 12 (", {"I:abc_1", "S:x'y", "N:12", "P:(", "E", "E"}},
        {"_a a_b", {"P:_", "I:a", "I:a_b", "E", "E"}},
        {"-5", {"P:-", "N:5", "E", "E"}},
        {"12ab", {"N:12", "I:ab", "E", "E"}},
        {"'say \"hi\"' \"it's\" \"\"\"\" ''", {"S:say \"hi\"", "S:it's", "S:\"", "S:", "E", "E"}},
        {"'caf\xC3\xA9'", {"S:caf\xC3\xA9", "E", "E"}},
        {"()[]{}<>=,.|", {"P:(", "P:)", "P:[", "P:]", "P:{", "P:}", "P:<", "P:>", "P:=", "P:,", "P:.", "P:|",
                          "E", "E"}},
        {"\t a\r\n\x01 b", {"I:a", "I:b", "E", "E"}},
        {"", {"E", "E"}},
        // A zero byte ends the input.
        {std::string("a\0b", 3), {"I:a", "E", "E"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Symbols(c.text), c.symbols) << c.text;
        EXPECT_EQ(ErrorCode(), 0) << c.text;
    }
}

TEST_F(Scanner, CommentsDependOnTheColumn) {
    // A line comment may follow a symbol without a blank, as in b#c. A block comment needs its
    // marks at the start of a line, so the closing mark at the end of "#- one line -#" has no
    // effect and the next line is still hidden. Reaching the end of the file inside a block
    // comment is not an error.
    const struct {
        std::string text;
        Syms symbols;
    } cases[] = {
        {"a # note\nb#c\nd", {"I:a", "I:b", "I:d", "E", "E"}},
        {"#-\nhidden\n-#\nshown", {"I:shown", "E", "E"}},
        {"#- one line -#\nstill hidden\n-#shown", {"I:shown", "E", "E"}},
        // '#' '-' in columns 3 and 4 only start a line comment.
        {"  #-\nshown", {"I:shown", "E", "E"}},
        // '-' '#' closes only in columns 1 and 2.
        {"#-\n -#\nhidden\n-#\nshown", {"I:shown", "E", "E"}},
        // Two openings need two closings.
        {"#-\n#-\n-#\nhidden\n-#\nshown", {"I:shown", "E", "E"}},
        // '#' in column 1 inside a block comment without '-' is a line comment.
        {"#-\n#x -#\n-#\nshown", {"I:shown", "E", "E"}},
        {"#-\nabc", {"E", "E"}},
        {"a #", {"I:a", "E", "E"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Symbols(c.text), c.symbols) << c.text;
        EXPECT_EQ(ErrorCode(), 0) << c.text;
    }
}

TEST_F(Scanner, ErrorsAreReportedOnceThenInputEnds) {
    const std::string letters(1200, 'q');
    // The line limit also applies inside a comment: of the 1000 x, 996 fit behind the three
    // characters "a #", and b on the next line is never reached.
    const std::string longLine = "a #" + std::string(1000, 'x') + "\nb";
    // The position is that of the last byte read. For the umlaut in columns 3 and 4 it is 4, the
    // message shows only the first byte, and the quoted line has both. A string broken by a line
    // end is reported at position 0 of the next line with no line text. After an error the rest of
    // the input is dropped, so the second '~' gives no symbol.
    const struct {
        std::string text;
        Syms symbols;
        std::string message;  // the message with line, position and line text
    } cases[] = {
        {"a ~ b ~", {"I:a", "X", "E", "E"}, "1 at pos 3:\nillegal character '~':\na ~"},
        {"x\n\n  \xC3\xA4 b", {"I:x", "X", "E", "E"}, "3 at pos 4:\nillegal character '\xC3':\n  \xC3\xA4"},
        {letters + " b", {"I:" + letters.substr(0, 999), "E", "E"},
         "1 at pos 999:\nline too long:\n" + letters.substr(0, 999)},
        {"'ab\ncd' e", {"S:ab", "E", "E"}, "2 at pos 0:\nstring continues beyond end of line:\n"},
        {"z 'ab", {"I:z", "S:ab", "E", "E"}, "1 at pos 5:\nunterminated string at end of file:\nz 'ab"},
        {"'" + letters + "'", {"S:" + letters.substr(0, 999), "E", "E"},
         "1 at pos 999:\nline too long:\n'" + letters.substr(0, 998)},
        {longLine, {"I:a", "E", "E"}, "1 at pos 999:\nline too long:\na #" + std::string(996, 'x')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Symbols(c.text), c.symbols) << c.text.substr(0, 20);
        EXPECT_EQ(ErrorCode(), -302);
        // The error record keeps 999 characters.
        EXPECT_EQ(ErrorMessage(), ("\nfatal preproc scanning error in line " + c.message).substr(0, 999))
            << c.text.substr(0, 20);
        const std::string printed = console.Take();
        // The first and the last place of the word coincide when it occurs no more than once.
        EXPECT_EQ(printed.find("ERROR"), printed.rfind("ERROR")) << "reported more than once";
        EXPECT_TRUE(UK::ErrorReported(ctx));
    }
}

TEST_F(Scanner, AcceptProceduresMoveOnByMode) {
    m2_defs::RunExport(ctx, "Accept", [&](InstanceContext* c) {
        // The two spellings of network show that keywords are compared with case. All calls pass
        // an empty message, so a mismatch is only returned as false and never reported.
        Start("NETWORK network 'str' 42 x y");
        EXPECT_FALSE(UK::AcceptKeyword(c, state, "network", "", 2));
        EXPECT_EQ(Current(), "I:NETWORK");  // mode 2 stays after a failure
        EXPECT_TRUE(UK::AcceptKeyword(c, state, "NETWORK", "", 0));
        EXPECT_EQ(Current(), "I:NETWORK");  // mode 0 never moves
        EXPECT_TRUE(UK::AcceptKeyword(c, state, "NETWORK", "", 2));
        EXPECT_FALSE(UK::AcceptKeyword(c, state, "NETWORK", "", 1));
        EXPECT_EQ(Current(), "S:str");  // mode 1 moves after a failure without text
        // The buffer has exactly the length of the string, which leaves no room for a closing
        // zero, so it is read below by length.
        char text[3] = {};
        EXPECT_FALSE(UK::AcceptIdent(c, state, text, 3, "", 0));
        EXPECT_TRUE(UK::AcceptString(c, state, text, 3, "", 1));
        EXPECT_EQ(std::string(text, 3), "str");  // cut to the capacity
        int32_t value = 0;
        EXPECT_TRUE(UK::ParseNumberValue(c, state, value, "", 1));
        EXPECT_EQ(value, 42);
        char ident[8] = {};
        EXPECT_TRUE(UK::AcceptIdent(c, state, ident, 8, "", 1));
        EXPECT_STREQ(ident, "x");
    });
    EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(Scanner, ParseErrorIsFatalInRuleFilesAndEndsTheInput) {
    // Stays false if the fatal error leaves the callback before its last line.
    bool returned = false;
    const int32_t status = m2_defs::RunExport(ctx, "Parse", [&](InstanceContext* c) {
        Start("a\n  b c");
        UK::GetSym(c, state);
        int32_t value = 0;
        // The current symbol is b and a message is given, so the mismatch is fatal here, while an
        // empty message would just return false.
        UK::ParseNumberValue(c, state, value, "number expected", 1);
        returned = true;
    });
    EXPECT_EQ(status, -9999);
    EXPECT_FALSE(returned);
    // b stands in column 3, but the scanner has read one character ahead to know where it ends, so
    // the position is 4 and the quoted line includes the blank.
    EXPECT_EQ(ErrorMessage(), "\nfatal preproc parsing error in line 2 at pos 4:\nnumber expected:\n  b ");
    // The file's input has ended; later reports of it are silent.
    EXPECT_EQ(Current(), "I:b");
    // c is still unread in the file, yet the next symbol is the end of input.
    UK::GetSym(ctx, state);
    EXPECT_EQ(Current(), "E");
}

TEST_F(Scanner, LinkErrorJoinsWithBlanksAndCountsForTheFile) {
    m2_defs::RunExport(ctx, "Link", [&](InstanceContext* c) {
        Start("a b");
        // Unlike a parse error this call returns, so the code behind it goes on.
        UK::ReportPreprocLinkError(c, "production/substitution", "digits", "not found");
        // The file already has its error, so this second report is dropped and the first message
        // stays in the record.
        UK::ScanError(c, "ignored", "", "");
    });
    EXPECT_EQ(ErrorCode(), -302);
    EXPECT_EQ(ErrorMessage(), "production/substitution digits not found");
    UK::GetSym(ctx, state);
    EXPECT_EQ(Current(), "E");
}

TEST_F(Scanner, CheckStokenTypesClassifiesEveryCharacter) {
    // Property numbers used only by the tables below, which name them as the type and the sub
    // type.
    constexpr int32_t kType = 7;
    constexpr int32_t kSub = 8;
    // Symbols 1 to 5: a, b, 1, a-umlaut, '?'; '?' has no type.
    UK::StokenTables tables;
    tables.graphemes = lingwrite::BuildSymTable(ctx, {"a", "b", "1", "\xC3\xA4", "?"});
    // Each triple is symbol, property and value. Symbol 2, the b, has type 1, and symbol 5 has a
    // sub type but no type.
    tables.properties = lingwrite::BuildPropTable(ctx, {{1, kType, 2}, {1, kSub, 1}, {2, kType, 1}, {2, kSub, 1},
                                                          {3, kType, 3}, {3, kSub, 0}, {4, kType, 2}, {4, kSub, 2},
                                                          {5, kSub, 4}});
    tables.typeProp = kType;
    tables.subTypeProp = kSub;
    // A wanted sub type of -1 switches that check off. In the failing sub type case both letters
    // have type 2, but a has sub type 1 and the umlaut 2, so the second one breaks the match. An
    // empty text has no character to object to and passes.
    const struct {
        std::string text;
        int32_t type;
        int32_t subType;
        std::string message;  // empty: accepted
    } cases[] = {
        {"ab\xC3\xA4", 2, -1, ""},  // type 1 counts as 2
        {"ab", 2, 1, ""},
        {"1", 3, 0, ""},
        {" \t", 0, -1, ""},  // no symbol, but a blank
        {"", 2, 1, ""},
        {"a\xC3\xA4", 2, 1, "string 'a\xC3\xA4' contains characters of the wrong stoken sub type"},
        {"a1", 2, -1, "string 'a1' contains characters of the wrong stoken type"},
        {"a ", 2, -1, "string 'a ' contains characters of the wrong stoken type"},
        {"ax", 2, -1, "character 'x' unknown"},
        {"?", 2, -1, "character '?' has no stoken property"},
        {"a\xC3", 2, -1, "malformed utf8 string 'a\xC3'"},
        {"\xC3(", 2, -1, "malformed utf8 string '\xC3('"},
    };
    for (const auto& c : cases) {
        const int32_t status = m2_defs::RunExport(ctx, "Check", [&](InstanceContext* cx) {
            // The check itself reads no input; the one-letter file supplies the line, position and
            // text that the message quotes.
            Start("x");
            UK::CheckStokenTypes(cx, tables, c.text, c.type, c.subType);
        });
        if (c.message.empty()) {
            EXPECT_EQ(status, 0) << c.text;
        } else {
            EXPECT_EQ(status, -9999) << c.text;
            EXPECT_EQ(ErrorMessage(), "\nfatal preproc parsing error in line 1 at pos 1:\n" + c.message + ":\nx")
                << c.text;
        }
    }
}

}  // namespace
}  // namespace mirt
