/*
 * Checks how configuration text becomes a table of nested blocks and how parameters are looked up,
 * substituted, cut and compared in it. The tests mostly pass text to Load, which writes it to the
 * scratch directory and runs LoadConfigFile, and then query the result through Param,
 * ConfigParamEquals or ConfigBlockExists. They share one table pointer, which Load disposes of
 * before it fills it again. A load that ends in an error still leaves a table with what was built
 * before, so lookups after a failed load are part of what is tested.
 */
#include <string>

#include "runtime/MIRTMem.h"
#include "tests/resources/UserKnowlFixture.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {
namespace {

namespace UK = MIRTUserKnowl;

constexpr const char* kConfigName = "mirtconfig.txt";

class Config : public testsupport::UserKnowlTest {
protected:
    void TearDown() override {
        // The table goes before the base fixture is torn down, since disposing of it needs ctx.
        // The pointer may be null here, as after a load of a missing file.
        UK::DisposeConfig(ctx, config);
        UserKnowlTest::TearDown();
    }
    // Writes text as the configuration file and loads it along the scratch
    // directory; returns the status of the load.
    int32_t Load(const std::string& text) {
        // Lets a test load several texts in turn without losing the memory of the table before.
        UK::DisposeConfig(ctx, config);
        WriteFile(kConfigName, text);
        return m2_defs::RunExport(ctx, "Load", [&](InstanceContext* c) {
            UK::LoadConfigFile(c, tmp.Entry(), kConfigName, config);
        });
    }
    // The value of a parameter seen from a block; "<absent>" when not found.
    std::string Param(std::string_view block, std::string_view name, int32_t cap = 2048) {
        // The '?' filling makes bytes that were not written visible. A value may take up the whole
        // capacity without a terminator, so it is read through View with the same bound.
        std::string value(static_cast<std::size_t>(cap), '?');
        bool found = false;
        UK::GetConfigParam(ctx, config, block, name, value.data(), cap, found);
        return found ? std::string(View(value.data(), cap)) : "<absent>";
    }
    // The error message expected for a configuration error on a line.
    static std::string ConfigErrorText(int line, const std::string& text) {
        return "error in configuration file on line " + std::to_string(line) + ": " + text + "\n";
    }

    UK::ConfigTable* config = nullptr;
};

TEST_F(Config, LookupGoesThroughInclusionsParentsAndRoot) {
    ASSERT_EQ(Load("# lingware\n"
                   "VOICES 'all' (\n"
                   "  MIRTLINGWAREPATH = 'a', \"b\"\n"
                   "  lang \"en\" (\n"
                   "    <voices 'ALL'>\n"
                   "    MIRTMAINFILE = '${MIRTLINGWAREPATH}/en.pil'\n"
                   "    Speed = '1'\n"
                   "    speed = '2'\n"
                   "  )\n"
                   ")\n"
                   "other 'de' ( X = 'de' )\n"
                   "ROOTPARAM = 'r'\n"),
              0);
    EXPECT_EQ(console.Take(), "loading configuration file 'mirtconfig.txt'\nconfiguration path: '" + tmp.Entry() + "'\n");
    // The elements of a list value are joined by a newline, and the reference is replaced by the
    // joined text: 'a', "b" followed by "/en.pil" gives "a\nb/en.pil".
    EXPECT_EQ(Param("EN", "mirtmainfile"), "a\nb/en.pil");
    EXPECT_EQ(Param("en", "MIRTLINGWAREPATH"), "a\nb");
    EXPECT_EQ(Param("en", "SPEED"), "2");  // a later match wins
    EXPECT_EQ(Param("de", "rootparam"), "r");
    EXPECT_EQ(Param("de", "MIRTCONFIGPATH"), tmp.Entry());
    EXPECT_EQ(Param("***ROOT***", "MIRTCONFIGPATH"), tmp.Entry());
    EXPECT_EQ(Param("de", "MIRTMAINFILE"), "<absent>");
    // The root is reached from an existing block. There is no block 'fr', so not even a root
    // parameter is found.
    EXPECT_EQ(Param("fr", "ROOTPARAM"), "<absent>");
    EXPECT_EQ(Param("en", "MIRTMAINFILE", 4), "a\nb/");  // cut to the capacity
    EXPECT_TRUE(UK::ConfigBlockExists(ctx, config, "ALL"));
    EXPECT_TRUE(UK::ConfigBlockExists(ctx, config, "***ROOT***"));
    // Blocks are known by their quoted name; the identifier in front of it, here lang, is no name
    // to look up.
    EXPECT_FALSE(UK::ConfigBlockExists(ctx, config, "lang"));
    EXPECT_EQ(MIRTOS::GetWarningCount(ctx), 0);
}

TEST_F(Config, SubstitutionOfReferences) {
    // A '$' that opens no complete reference is dropped and the text after it stays, so "${B"
    // gives "{B". A complete reference with an empty or unknown name is replaced by nothing.
    const struct {
        std::string value;
        std::string expected;
    } cases[] = {
        {"costs $5", "costs 5"},
        {"${B", "{B"},
        {"$", ""},
        {"x${}y", "xy"},
        {"<${MISSING}>", "<>"},
        {"${one}-${ONE}", "1-1"},
        {"${TWO}", "1+1"},  // references inside substituted values are substituted too
        {"${PRICE}", "costs 5"},
    };
    std::string text = "ONE = '1'\nTWO = '${one}+${ONE}'\nPRICE = 'costs $5'\nb 'blk' (\n";
    // Case i becomes parameter P<i> of block 'blk'; its references to ONE, TWO and PRICE are
    // resolved at the root.
    for (std::size_t i = 0; i < std::size(cases); ++i) text += lingwrite::StrCat({"P", std::to_string(i), " = '", cases[i].value, "'\n"});
    ASSERT_EQ(Load(text + ")\n"), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Param("blk", lingwrite::StrCat({"P", std::to_string(i)})), cases[i].expected) << cases[i].value;
    }
    EXPECT_EQ(MIRTOS::GetWarningCount(ctx), 0);
}

TEST_F(Config, SelfReferenceStopsAfterTenRunsWithWarning) {
    ASSERT_EQ(Load("A = '${A}x'\n"), 0);
    // Each run replaces ${A} by '${A}x' and so adds one x: the stored value has one, ten runs make
    // eleven, and the reference itself is still there when substitution stops.
    EXPECT_EQ(Param("***ROOT***", "a"), "${A}" + std::string(11, 'x'));
    ASSERT_EQ(MIRTOS::GetWarningCount(ctx), 1);
    int32_t code = 0;
    char msg[200];
    MIRTOS::GetWarning(ctx, 0, code, msg, sizeof msg);
    EXPECT_EQ(code, 101);
    EXPECT_STREQ(msg, "too many variable substitution runs in parameter value '${A}x'");
}

TEST_F(Config, SubstitutionResultsAreCutOnEveryRun) {
    // The first run gives 2100 characters; the reference to D beyond 2048 is cut away.
    const std::string big(700, 'z');
    ASSERT_EQ(Load("A = '" + big + "'\nD = 'END'\nB = '${A}${A}${A}${D}'\n"), 0);
    // The capacity of 4096 shows that the cut comes from the substitution, not from the caller's
    // buffer. 3 * 700 = 2100 characters are cut to 2048, and ${D} is lost before a second run
    // could replace it.
    EXPECT_EQ(Param("***ROOT***", "B", 4096), std::string(2048, 'z'));
}

TEST_F(Config, SwitchesCompareExactly) {
    ASSERT_EQ(Load("LOW = 'off'\nUP = 'OFF'\nLONG = '" + std::string(41, 'O') + "'\n"), 0);
    // The value must match in case, while the parameter name need not: "up" finds UP.
    EXPECT_FALSE(UK::ConfigParamEquals(ctx, config, "***ROOT***", "LOW", "OFF"));
    EXPECT_TRUE(UK::ConfigParamEquals(ctx, config, "***ROOT***", "up", "OFF"));
    // An absent parameter is not equal to the empty string.
    EXPECT_FALSE(UK::ConfigParamEquals(ctx, config, "***ROOT***", "NONE", ""));
    // The comparison sees 40 characters of the value, so 41 letters match a text of 40.
    EXPECT_TRUE(UK::ConfigParamEquals(ctx, config, "***ROOT***", "LONG", std::string(40, 'O')));
}

TEST_F(Config, ErrorsReportLineAndKeepWhatWasBuilt) {
    // The line is that of the scanner, which has read one character past the symbol at hand.
    const struct {
        std::string text;
        // Errors in the structure or the names give -9999, a character the scanner cannot take
        // gives -302 and its own message format.
        int32_t code;
        std::string message;
    } cases[] = {
        {"a 'en' ( )\nb 'x' (\n c 'EN' ( P = '1' )\n)\n", -9999,
         ConfigErrorText(5, "block with name 'en' already exists in configuration")},
        {"A = '1'\nB = 2\nC = '3'\n", -9999, ConfigErrorText(3, "string expected")},
        {"A '1' ( B = '2' \n", -9999, ConfigErrorText(2, "symbol ) expected")},
        {"A = '1'\nB '2' C = '3'\n", -9999, ConfigErrorText(2, "symbol ( expected")},
        {"A = '1' B '2'\n", -9999, ConfigErrorText(2, "symbol ( expected")},
        {"< 'x' >\n", -9999, ConfigErrorText(1, "identifier expected")},
        {"A = '1'\n)\n", -9999, ConfigErrorText(3, "end of file expected")},
        {"A = '1'\nB = 'x' ~\n", -302, "\nconfig file scanning error in line 2 at pos 9:\nillegal character '~':\nB = 'x' ~"},
        {"b 'me' ( <T 'me'> )\n", -9999, ConfigErrorText(2, "cyclic inclusions found when trying to include block 'me'")},
        {"b '" + std::string(41, 'n') + "' ( )\n", -9999,
         ConfigErrorText(2, "block name '" + std::string(41, 'n') + "' too long; truncated")},
        {"P" + std::string(40, 'p') + " = 'v'\n", -9999,
         ConfigErrorText(2, "parameter name 'P" + std::string(40, 'p') + "' too long; truncated")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Load(c.text), c.code) << c.text;
        EXPECT_EQ(ErrorMessage(), c.message) << c.text;
        ASSERT_NE(config, nullptr);
    }
}

TEST_F(Config, ItemsBeforeTheFirstErrorRemain) {
    // Block names ignore case, so 'EN' collides with 'en'. The first block and the root parameter
    // A remain and can still be looked up.
    ASSERT_EQ(Load("A = '1'\nx 'en' ( P = 'p' )\ny 'EN' ( z 'inner' ( Q = 'q' ) )\nw 'sub' ( )\nB = '2'\n"),
              -9999);
    EXPECT_EQ(Param("en", "P"), "p");
    EXPECT_EQ(Param("en", "A"), "1");
    // The refused block goes with the blocks nested in it.
    EXPECT_FALSE(UK::ConfigBlockExists(ctx, config, "inner"));
    EXPECT_EQ(Param("inner", "Q"), "<absent>");
    // After the error nothing is built.
    EXPECT_FALSE(UK::ConfigBlockExists(ctx, config, "sub"));
    EXPECT_EQ(Param("en", "B"), "<absent>");
}

TEST_F(Config, CyclicInclusionsStillEndLookups) {
    ASSERT_EQ(Load("a 'one' ( <T 'two'> X = '1' )\n"
                   "a 'two' ( <T 'one'> <T 'two'> Y = '${X}${Z}' )\n"
                   "Z = 'z'\n"),
              -9999);
    // Testing 'two' enters 'one', whose inclusion leads back into 'two'.
    EXPECT_EQ(ErrorMessage(), ConfigErrorText(3, "cyclic inclusions found when trying to include block 'two'"));
    // Y is found in 'two' through the inclusion, but its references are resolved from 'one', where
    // the search began: X gives 1 and Z, from the root, gives z.
    EXPECT_EQ(Param("one", "Y"), "1z");
    EXPECT_EQ(Param("two", "X"), "1");
    // A name that exists nowhere is the hard case, as the search has to end by itself on the
    // cycle.
    EXPECT_EQ(Param("two", "NOTHING"), "<absent>");
}

TEST_F(Config, TruncatedNamesAreFoundByTheirFirstFortyCharacters) {
    const std::string longName(45, 'N');
    // The status is not checked because a name of 45 characters is itself reported as an error;
    // the block is kept under its first 40.
    Load("b '" + longName + "' ( V = 'v' )\n");
    EXPECT_EQ(Param(longName.substr(0, 40), "V"), "v");
    // The name asked for is cut to 40 characters as well, so 48 characters with another ending
    // still match.
    EXPECT_EQ(Param(longName + "xyz", "V"), "v");
}

TEST_F(Config, LongValuesAreCut) {
    const std::string part(600, 'v');
    EXPECT_EQ(Load("P = '" + part + "',\n'" + part + "'\n"), -9999);
    // Comparing 60 characters keeps the test independent of how much of the long string the
    // message carries.
    EXPECT_EQ(ErrorMessage().substr(0, 60), ConfigErrorText(3, "complex string '" + part).substr(0, 60));
    // The parts would make 600 + 1 + 600 = 1201 characters with the newline between them; 600 + 1
    // + 399 = 1000 are kept.
    EXPECT_EQ(Param("***ROOT***", "P"), part + "\n" + part.substr(0, 399));
}

TEST_F(Config, MissingFileLeavesNoConfiguration) {
    EXPECT_EQ(m2_defs::RunExport(ctx, "Load", [&](InstanceContext* c) {
                  // A missing file is no error: the status is 0, nothing is printed, and lookups
                  // in the null table simply find nothing.
                  UK::LoadConfigFile(c, tmp.Entry(), "absent.txt", config);
              }),
              0);
    EXPECT_EQ(config, nullptr);
    EXPECT_EQ(console.Take(), "");
    EXPECT_EQ(Param("***ROOT***", "MIRTCONFIGPATH"), "<absent>");
    EXPECT_FALSE(UK::ConfigBlockExists(ctx, config, "***ROOT***"));
}

TEST_F(Config, FileFoundUnderItsPlainNameHasAnEmptyPath) {
    const std::string name = WriteFile("plain.txt", "A = '1'\n");
    m2_defs::RunExport(ctx, "Load", [&](InstanceContext* c) { UK::LoadConfigFile(c, "", name, config); });
    EXPECT_EQ(console.Take(), "loading configuration file '" + name + "'\nconfiguration path: ''\n");
    // The parameter exists with an empty value, unlike the "<absent>" of a file that was not
    // found.
    EXPECT_EQ(Param("***ROOT***", "MIRTCONFIGPATH"), "");
}

TEST_F(Config, DeepNestingAndBranchingInclusions) {
    // Deep nesting needs no deep recursion.
    std::string nested;
    for (int i = 0; i < 20000; ++i) nested += "b 'n" + std::to_string(i) + "' (\n";
    nested += "LEAF = 'deep'";
    for (int i = 0; i < 20000; ++i) nested += ")\n";
    ASSERT_EQ(Load(nested + "\nTOP = 'top'\n"), 0);
    EXPECT_EQ(Param("n19999", "leaf"), "deep");
    // This lookup climbs from the innermost block through 20000 levels to the root.
    EXPECT_EQ(Param("n19999", "top"), "top");

    // Every level includes the level below twice: the searches branch 2^60 times over.
    std::string diamond = "d 'd0' ( BOTTOM = 'b' )\n";
    for (int i = 1; i <= 60; ++i) {
        const std::string below = "'d" + std::to_string(i - 1) + "'";
        // A search that followed each path from d60 would reach d0 2^60 times, so neither the load
        // nor the two lookups could finish unless blocks already searched are passed over.
        diamond += "d 'd" + std::to_string(i) + "' ( <d " + below + "> <d " + below + "> )\n";
    }
    ASSERT_EQ(Load(diamond), 0);
    EXPECT_EQ(Param("d60", "BOTTOM"), "b");
    EXPECT_EQ(Param("d60", "NOWHERE"), "<absent>");
}

TEST_F(Config, DisposeReturnsAllMemory) {
    const std::string text = "a 'x' ( <b 'y'> P = '1', '2' c 'y' ( Q = '${P}' ) )\nd 'x' ( c 'z' ( ) )\n";
    // The first load and disposal come before the measurement, so that memory set up once and kept
    // does not count as a leak. The second block 'x' is refused, which brings the disposal of a
    // refused block and its nested 'z' into the test.
    Load(text);
    UK::DisposeConfig(ctx, config);
    const int64_t before = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
    Load(text);
    // Shows that the table does take dynamic memory; without this the equality below would prove
    // little.
    EXPECT_GT(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), before);
    UK::DisposeConfig(ctx, config);
    EXPECT_EQ(config, nullptr);
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), before);
}

}  // namespace
}  // namespace mirt
