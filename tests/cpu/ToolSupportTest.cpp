// What the tools share: their command-line reading, the path beside the executable, and the
// pass-time line that the plugin writes and quarn-bench reads back.
#include "gl/FieldPassTimes.h"
#include "gl/PassTimeLine.h"
#include "tools/support/Arguments.h"
#include "tools/support/ExecutablePath.h"
#include "tools/support/TestPattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fx {
namespace {

// Exercises the helpers that read and write text for the tools, plus their test image. The parsers
// return an empty optional on bad input instead of a partial result. ArgumentCursor builds on the
// same reading but keeps a position: next() moves to an option, is() asks whether it matches with
// enough values, and the value calls then consume words, so the tests must call them in that
// order. Pass times are checked as a round trip from formatLine to readLine.
TEST(ToolSupportTest, NumbersAreReadWholeAndInRange) {
    // Each text goes through both parsers with different ranges. "30" is a good number refused by
    // the decimal range, "0" lies below the whole range, and "1" fits both. Blanks at either end,
    // trailing letters, hexadecimal and overflow are refused by both.
    const struct {
        const char* text;
        bool whole;   // read as a whole number in 1..3000
        bool decimal; // read as a number in -1..1
    } rows[] = {
        {"30", true, false},     {"1", true, true},       {"0", false, true},
        {"3000", true, false},   {"3001", false, false},  {"-1", false, true},
        {"0.5", false, true},    {"+0.25", false, true},  {"1e-3", false, true},
        {"", false, false},      {" 5", false, false},    {"5 ", false, false},
        {"12abc", false, false}, {"0x10", false, false},  {"nan", false, false},
        {"inf", false, false},   {"1e999", false, false}, {"99999999999999999999999", false, false},
        {".", false, false},     {"1-2", false, false},
    };
    for (const auto& row : rows) {
        // The quotes make empty texts and outer blanks visible in a failure message.
        SCOPED_TRACE(std::string("\"") + row.text + "\"");
        EXPECT_EQ(support::parseWholeNumber(row.text, 1, 3000).has_value(), row.whole);
        EXPECT_EQ(support::parseNumber(row.text, -1.0, 1.0).has_value(), row.decimal);
    }
    // A leading zero does not mean octal, which would give 173.
    EXPECT_EQ(support::parseWholeNumber("0255", 0, 255), 255ul);
    EXPECT_EQ(support::parseNumber("-0.75", -1.0, 1.0), -0.75);
}

TEST(ToolSupportTest, NameValuePairsNeedAName) {
    EXPECT_EQ(support::parseNameValue("Scope=1"),
              std::make_pair(std::string("Scope"), std::string("1")));
    // The split is at the first equals sign; later ones belong to the value.
    EXPECT_EQ(support::parseNameValue("A=b=c"),
              std::make_pair(std::string("A"), std::string("b=c")));
    EXPECT_EQ(support::parseNameValue("EMPTY="),
              std::make_pair(std::string("EMPTY"), std::string()));
    // An empty name is refused, although an empty value is accepted above.
    EXPECT_FALSE(support::parseNameValue("=1"));
    EXPECT_FALSE(support::parseNameValue("Scope"));
}

// Builds the argc and argv of a main function from strings. The pointers lead into words_, so they
// are taken once the strings are in their final place, and a copied Argv would still point into
// the original. There is no null pointer after the last word, so a reader has to stop at argc.
struct Argv {
    explicit Argv(std::vector<std::string> words) : words_(std::move(words)) {
        for (std::string& w : words_)
            pointers_.push_back(w.data());
    }
    int argc() { return static_cast<int>(pointers_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// The cursor walks options and their values, and words what went wrong the way the tools do.
TEST(ToolSupportTest, ArgumentCursorTakesOptionsWithTheirValues) {
    Argv line({"tool", "--frames", "60", "--compare", "a", "b", "-q", "--size", "x", "--wat",
               "--plugin"});
    support::ArgumentCursor args(line.argc(), line.argv());
    // The first next() steps over the program name and lands on --frames.
    ASSERT_TRUE(args.next());
    // A failed is() leaves the cursor where it is, so a chain of such tests can try one option
    // after another.
    EXPECT_FALSE(args.is("--plugin", 1));
    ASSERT_TRUE(args.is("--frames", 1));
    EXPECT_EQ(args.wholeNumber(1, 100), 60ul);

    ASSERT_TRUE(args.next());
    ASSERT_TRUE(args.is("--compare", 2));
    EXPECT_EQ(args.value(), "a");
    EXPECT_EQ(args.value(), "b");

    ASSERT_TRUE(args.next());
    EXPECT_TRUE(args.is("-q"));

    ASSERT_TRUE(args.next());
    ASSERT_TRUE(args.is("--size", 1));
    EXPECT_FALSE(args.wholeNumber(1, 100)); // "x" is taken as the value all the same
    EXPECT_EQ(args.takes("WxH"), "--size takes WxH");

    // Lands on --wat and not on "x", because the failed number was consumed.
    ASSERT_TRUE(args.next());
    EXPECT_EQ(args.current(), "--wat");
    EXPECT_EQ(args.unknown("--frames, -q"), "unknown argument '--wat' (--frames, -q)");

    // The last option lacks its value: the message says so rather than calling it unknown.
    ASSERT_TRUE(args.next());
    // The name matches, but no word follows it. The cursor remembers this, and unknown() then
    // reports the missing value.
    EXPECT_FALSE(args.is("--plugin", 1));
    EXPECT_EQ(args.unknown("--plugin"), "--plugin needs a value");
    EXPECT_FALSE(args.next());
}

TEST(ToolSupportTest, ArgumentCursorCountsTheValuesAnOptionLacks) {
    Argv line({"tool", "--compare", "only-one"});
    support::ArgumentCursor args(line.argc(), line.argv());
    ASSERT_TRUE(args.next());
    // This option has another name and would find its one value, so it must not affect the
    // message. The 2 reported below is the number --compare requires, not the number still
    // missing.
    EXPECT_FALSE(args.is("--out", 1));
    EXPECT_FALSE(args.is("--compare", 2));
    EXPECT_EQ(args.unknown("--compare A B"), "--compare needs 2 values");
}

TEST(ToolSupportTest, BesideExecutableUsesTheExecutablesFolder) {
    EXPECT_EQ(support::besideExecutable("build/quarn-soak", "lib.so"), "build/lib.so");
    EXPECT_EQ(support::besideExecutable("/opt/x/quarn-soak", "lib.so"), "/opt/x/lib.so");
    EXPECT_EQ(support::besideExecutable("/quarn-soak", "lib.so"), "/lib.so");
    // Without a separator the folder is the current one, written out as "./".
    EXPECT_EQ(support::besideExecutable("quarn-soak", "lib.so"), "./lib.so");
#ifdef _WIN32
    // A backslash also ends the folder on Windows, while the name is still joined with a forward
    // slash.
    EXPECT_EQ(support::besideExecutable("C:\\b\\quarn-hostcheck.exe", "Q.dll"), "C:\\b/Q.dll");
#endif
}

// With partial alpha the pattern stays premultiplied: no channel above its alpha.
TEST(ToolSupportTest, TranslucentTestPatternIsPremultiplied) {
    const std::vector<std::uint8_t> px = support::testPattern(37, 11, 5, true);
    // Four bytes per pixel with alpha last; the loop below reads up to px[i + 3] and relies on
    // this size.
    ASSERT_EQ(px.size(), 37u * 11u * 4u);
    int translucent = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        translucent += px[i + 3] < 255 ? 1 : 0;
        for (int c = 0; c < 3; ++c)
            ASSERT_LE(px[i + c], px[i + 3]) << "pixel " << i / 4;
    }
    // More than 50 of the 407 pixels must be translucent. At alpha 255 the check above holds for
    // any colour, so an opaque image would pass it without proving anything.
    EXPECT_GT(translucent, 37 * 11 / 8);
    const std::vector<std::uint8_t> opaque = support::testPattern(37, 11, 5, false);
    for (std::size_t i = 3; i < opaque.size(); i += 4)
        ASSERT_EQ(opaque[i], 255);
    EXPECT_NE(support::testPattern(37, 11, 6, false), opaque) << "the pattern moves";
}

// The plugin prints the lines with formatLine and quarn-bench reads them with readLine.
TEST(ToolSupportTest, PassTimeLinesReadBackAsWritten) {
    // Each value is exact in binary and has at most three decimals, so printing loses nothing and
    // the values read back can be compared for equality.
    const double stages[passTimes::kStageCount] = {0.5, 1.25, 0.0, 2.0, 0.125, 12.5, 0.75, 3.0};
    const std::string line = passTimes::formatLine(
        passTimes::kStageLinePrefix, passTimes::kStageNames, stages, passTimes::kStageCount);
    EXPECT_EQ(line, "passes ms: stab 0.500 fields 1.250 hist 0.000 pre 2.000 state 0.125 main "
                    "12.500 blit 0.750 debris 3.000");
    double read[passTimes::kStageCount] = {};
    // A line end after the last value is accepted, whereas further words are refused below.
    ASSERT_TRUE(passTimes::readLine((line + "\n").c_str(), passTimes::kStageLinePrefix,
                                    passTimes::kStageNames, read, passTimes::kStageCount));
    for (int k = 0; k < passTimes::kStageCount; ++k)
        EXPECT_EQ(read[k], stages[k]) << passTimes::kStageNames[k];

    const double passes[passTimes::kFieldPassCount] = {};
    // This line contains "passes ms:" too, but not at its start, so it must not be read as a stage
    // line.
    const std::string fieldLine =
        passTimes::formatLine(passTimes::kFieldPassLinePrefix, passTimes::kFieldPassNames, passes,
                              passTimes::kFieldPassCount);
    EXPECT_EQ(fieldLine.rfind("field passes ms: input 0.000 history 0.000", 0), 0u);
    // Other lines on standard error are not stage lines: the breakdown line, a cut or stray one.
    for (const std::string& other :
         {fieldLine, line.substr(0, line.size() - 12), line + " extra", std::string("passes ms:"),
          std::string("quarn: passes ms: stab 1"), std::string("warning: something")}) {
        // Cutting 12 characters removes "debris 3.000" and leaves seven complete stages: readLine
        // has to refuse a line that lacks even one.
        SCOPED_TRACE(other);
        EXPECT_FALSE(passTimes::readLine(other.c_str(), passTimes::kStageLinePrefix,
                                         passTimes::kStageNames, read, passTimes::kStageCount));
    }
}

} // namespace
} // namespace fx
