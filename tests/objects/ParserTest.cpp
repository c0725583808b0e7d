/*
 * Checks the value parser of TPDFStructure: each case feeds text to ParseObject and compares the
 * written text of the result, the bytes reported consumed, the decoded bytes of strings and names,
 * or the refusal that LastRefusal reports. Parameterised suites hold the table cases. Single tests
 * cover presizing of reference arrays, the per-object budget, the pool-wide allowance, truncated
 * input and duplicate keys. Each test makes its own pool, so values and refusals never carry
 * between tests. Within a test, ParseObject lists its results in that pool, and limits set on the
 * pool (ObjectParseBudget, SetParseAllowance) apply to the parses that follow.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "RorevUZELimits.h"
#include "RorevUZEStructure.h"

using namespace pdf;
using namespace std::string_literals;

namespace {

// One table row: the text given to ParseObject, the WriteText form expected of the returned value,
// and the byte count the parse must report as consumed.
struct ParseCase {
    std::string input;
    std::string text;  // WriteText of the result
    // Counted from the start of input, including skipped whitespace and comments: "% comment\n42"
    // reports all 12 bytes.
    size_t consumed;
};

class ParseTextTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTextTest, ReadsValueAndConsumed) {
    const ParseCase& c = GetParam();
    TPDFStructure pool;
    // Starts at 99 so that a case expecting 0 proves ParseObject writes the count even when it
    // returns a null.
    size_t consumed = 99;
    TPDFObject* value = pool.ParseObject(c.input, consumed);
    // Unreadable input still yields an object; the table expects the text "null" for those, never
    // a missing value.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->WriteText(), c.text) << "input: " << c.input;
    EXPECT_EQ(consumed, c.consumed) << "input: " << c.input;
}

// Worked cases: a reference needs all three tokens, so "12 0" and "12 0 obj" keep only "12" with 2
// consumed; "3 1.5 R" rounds the generation to 2; a 21-digit integer reads as 0 yet consumes all
// 21 bytes; "0.1234567891" is written with four decimals as 0.1235; a later duplicate key replaces
// the earlier value; "+" is not a number start, so "[1 +2]" ends after "[1 " with 3 consumed.
INSTANTIATE_TEST_SUITE_P(
    Values, ParseTextTest,
    ::testing::Values(
        // dictionaries
        ParseCase{"<< /Type /Page /Count 3 >>", "<<\n/Type /Page\n/Count 3\n>>\n", 26},
        ParseCase{"<</A 1/A 2>>", "<<\n/A 2\n>>\n", 12}, ParseCase{"<< /A >>", "<<\n>>\n", 8},
        ParseCase{"<< 1 2 >>", "<<\n>>\n", 6},
        ParseCase{"<< /A << /B [1 2] >> >>", "<<\n/A <<\n/B [ 1 2 ]\n>>\n>>\n", 23},
        ParseCase{"<< /A 1", "<<\n/A 1\n>>\n", 7}, ParseCase{"<<>>", "<<\n>>\n", 4},
        ParseCase{"<<", "<>", 2},  // too short for a dictionary: read as a hex string
        // arrays
        ParseCase{"[ 1 0 R 2 0 R ]", "[ 1 0 R 2 0 R ]", 15}, ParseCase{"[1 2 3]", "[ 1 2 3 ]", 7},
        ParseCase{"[]", "[ ]", 2}, ParseCase{"[1 2", "[ 1 2 ]", 4}, ParseCase{"[", "null", 0},
        ParseCase{"[1 +2]", "[ 1 ]", 3}, ParseCase{"[/a/b(c)<64>]", "[ /a /b (c) <64> ]", 13},
        // keywords
        ParseCase{"true", "true", 4}, ParseCase{"true ", "true", 4}, ParseCase{"true]", "true", 4},
        ParseCase{"trueX", "null", 0}, ParseCase{"false/", "false", 5},
        ParseCase{"null", "null", 4}, ParseCase{"nullable", "null", 0},
        ParseCase{"True", "null", 0},
        // numbers and references
        ParseCase{"12 0 R", "12 0 R", 6}, ParseCase{"12 0", "12", 2},
        ParseCase{"12 0 obj", "12", 2}, ParseCase{"12.5 0 R", "12.5", 4},
        ParseCase{"1 0 RG", "1 0 R", 5}, ParseCase{"3 1.5 R", "3 2 R", 7},
        ParseCase{"-.5", "-0.5", 3}, ParseCase{"5.", "5", 2}, ParseCase{".", "0", 1},
        ParseCase{"-", "0", 1}, ParseCase{"+5", "null", 0}, ParseCase{"1.2.3", "1.2", 3},
        ParseCase{"123456789012345678901", "0", 21}, ParseCase{"12345678901", "12345678901", 11},
        ParseCase{"0.1234567891", "0.1235", 12}, ParseCase{"-3.25", "-3.25", 5},
        ParseCase{"007", "7", 3},
        // skipping
        ParseCase{"% comment\n42", "42", 12}, ParseCase{"  \r\n\t\f 7", "7", 8},
        ParseCase{" ", "null", 0}, ParseCase{"", "null", 0}, ParseCase{"%", "null", 0},
        ParseCase{"  %x", "null", 3}, ParseCase{")", "null", 0}, ParseCase{"{1}", "null", 0},
        // strings and names
        ParseCase{"(abc", "null", 0}, ParseCase{"(a(b)c)", "(a\\(b\\)c)", 7},
        ParseCase{"<48 65 6c6C 6f>", "<48656C6C6F>", 15}, ParseCase{"<ABC>", "<ABC0>", 5},
        ParseCase{"<>", "<>", 2}, ParseCase{"<4142", "<4140>", 5},
        ParseCase{"/Type/Page", "/Type", 5}, ParseCase{"/", "null", 0}, ParseCase{"/ x", "/", 1}));

// Expected decoded bytes are held in std::string so embedded zero bytes count toward the
// comparison.
struct BytesCase {
    std::string input;
    std::string bytes;
};

class LiteralStringTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(LiteralStringTest, Unescapes) {
    TPDFStructure pool;
    // As gives nullptr when the parsed value is not a TPDFString, so the assertion below catches a
    // null or any other type.
    auto* s = As<TPDFString>(pool.ParseObject(GetParam().input));
    ASSERT_NE(s, nullptr) << GetParam().input;
    EXPECT_EQ(s->Value, GetParam().bytes) << GetParam().input;
    EXPECT_EQ(s->Mode, TPDFString::Literal);
}

// Octal escapes take at most three digits, so "\1011" is A followed by "1", and "\777" keeps only
// the low byte 0xFF. An unknown escape such as "\q" keeps its backslash. A backslash before \n,
// \r\n or \r joins the lines. A bare \r or \r\n inside the string becomes \n, so "\r\r\n" gives
// two line ends.
INSTANTIATE_TEST_SUITE_P(
    Escapes, LiteralStringTest,
    ::testing::Values(
        BytesCase{"(a(b)c)", "a(b)c"}, BytesCase{"(a\\)b)", "a)b"}, BytesCase{"(\\101\\102)", "AB"},
        BytesCase{"(\\1a2)",
                  "\x01"
                  "a2"},
        BytesCase{"(\\0)", "\0"s}, BytesCase{"(\\7)", "\x07"}, BytesCase{"(\\1011)", "A1"},
        BytesCase{"(\\777)", "\xFF"}, BytesCase{"(\\9)", "\x09"}, BytesCase{"(\\18)", "\x10"},
        BytesCase{"(a\\q)", "a\\q"}, BytesCase{"(line\\\nnext)", "linenext"},
        BytesCase{"(line\\\r\nnext)", "linenext"}, BytesCase{"(line\\\rnext)", "linenext"},
        BytesCase{"(a\r\nb)", "a\nb"}, BytesCase{"(a\rb)", "a\nb"},
        BytesCase{"(a\r\r\nb)", "a\n\nb"}, BytesCase{"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
        BytesCase{"(\\(\\)\\\\)", "()\\"}, BytesCase{"()", ""}));

TEST(LiteralStringTest, BackslashBeforeClosingParenthesisNearEnd) {
    // Fewer than two bytes follow the backslash, so the ")" closes the string.
    TPDFStructure pool;
    auto* s = As<TPDFString>(pool.ParseObject("(a\\)"));
    ASSERT_NE(s, nullptr);
    // The backslash is kept as an ordinary byte, not dropped, so the value is two bytes long.
    EXPECT_EQ(s->Value, "a\\");
}

struct NameCase {
    std::string input;
    std::string value;
};

class NameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTest, DecodesHashEscapes) {
    TPDFStructure pool;
    auto* name = As<TPDFName>(pool.ParseObject(GetParam().input));
    ASSERT_NE(name, nullptr) << GetParam().input;
    EXPECT_EQ(name->Value, GetParam().value);
    // ParseObject alone never marks a name Shared, even for text as common as "Type".
    EXPECT_FALSE(name->Shared);
}

// "#" followed by two hex digits decodes one byte, in either case ("#20" is a space, "#ff" is
// 0xFF). With fewer than two hex digits the "#" stays literal ("/A#2", "/A#2g"). "{" ends a name
// but "}" does not, and "/" starts the next one.
INSTANTIATE_TEST_SUITE_P(Names, NameTest,
                         ::testing::Values(NameCase{"/A#20B", "A B"}, NameCase{"/A#2", "A#2"},
                                           NameCase{"/A#2g", "A#2g"}, NameCase{"/#41#62", "Ab"},
                                           NameCase{"/a}b", "a}b"}, NameCase{"/a{b", "a"},
                                           NameCase{"/Type/Page", "Type"},
                                           NameCase{"/#ff", "\xFF"}));

TEST(ParserTest, ParsedNamesAreNewValuesEachTime) {
    TPDFStructure pool;
    auto* a = pool.ParseObject("/Type");
    auto* b = pool.ParseObject("/Type");
    // Each parse makes a new TPDFName, so two parses of the same text give distinct pointers.
    EXPECT_NE(a, b);
}

TEST(ParserTest, ReferenceArrayIsPresized) {
    TPDFStructure pool;
    auto* array = As<TPDFArray>(pool.ParseObject("[ 1 0 R 2 0 R 3 0 R 4 0 R ]"));
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->Count(), 4);
    // Room for all four references is reserved up front;
    // ReferenceArrayIsPresizedOnlyWithinTheBudget checks the limit on that reservation.
    EXPECT_GE(array->Items.capacity(), 4u);
    auto* ref = As<TPDFIndRef>(array->ItemAt(3));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->ObjectNumber, 4);
}

TEST(ParserTest, HugeReferenceNumbersDoNotWrap) {
    TPDFStructure pool;
    auto* ref = As<TPDFIndRef>(pool.ParseObject("4294967297 0 R"));
    ASSERT_NE(ref, nullptr);
    // 4294967297 is 2^32 + 1; cutting it to 32 bits would give 1, but the parser clamps it to
    // 2147483647.
    EXPECT_EQ(ref->ObjectNumber, 2147483647);
}

// Builds count copies of unit with a single reservation; the bound tests use it for inputs of
// hundreds of thousands of bytes.
std::string Repeated(std::string_view unit, size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

// `levels` arrays inside each other, closed.
std::string NestedArrays(size_t levels) {
    return Repeated("[", levels) + Repeated("]", levels);
}

// name becomes the test-name suffix through the lambda closing the instantiation. budget defaults
// to MaxObjectParseCost, so only the rows that need a smaller bound set it.
struct BoundCase {
    const char* name;
    std::string text;
    TParseRefusal refusal;
    int64_t budget = MaxObjectParseCost;
};

// Text past a parse bound reads as a null, consumed 0, with nothing of it left in the pool; the
// work stops at the bound, so unclosed nesting of any length costs nothing more.
class ParseBoundTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ParseBoundTest, RefusesWholeAndTakesBackWhatItMade) {
    const BoundCase& c = GetParam();
    TPDFStructure pool;
    // Made before the budget is lowered, so a refused parse must leave it in place; index 0 is
    // checked below.
    pool.NewName("Kept");  // made before the parse: stays
    pool.ObjectParseBudget = c.budget;
    size_t consumed = 0;
    TPDFObject* value = pool.ParseObject(c.text, consumed);
    EXPECT_EQ(pool.LastRefusal(), c.refusal);
    if (c.refusal == TParseRefusal::None) {
        EXPECT_EQ(As<TPDFNull>(value), nullptr);
        EXPECT_GT(consumed, 0u);
        return;
    }
    EXPECT_NE(As<TPDFNull>(value), nullptr);
    EXPECT_EQ(consumed, 0u);
    // Exactly two values remain, so every array, number or name that the refused parse built
    // before hitting the bound has been taken back.
    ASSERT_EQ(pool.UsedCount(), 2u);  // the name and the null
    EXPECT_EQ(As<TPDFName>(pool.ValueAt(0))->Value, "Kept");
    // The next parse is not refused for what this one spent.
    EXPECT_NE(As<TPDFArray>(pool.ParseObject("[1 2]")), nullptr);
    EXPECT_EQ(pool.LastRefusal(), TParseRefusal::None);
}

// The cost of one parsed value; budgets below are written as multiples of it, so 100 * V pays for
// 100 values.
const int64_t V = ParsedValueCost;

// The array plus 99 zeros costs 100 values, exactly 100 * V; 100 zeros costs 101. ManyKeys holds
// only 81 values (the dictionary, 40 keys, 40 numbers), so it is refused only because each entry
// costs as well. Strings and names are charged for their bytes. Unclosed input is refused at the
// bound instead of being read to its end.
INSTANTIATE_TEST_SUITE_P(
    Bounds, ParseBoundTest,
    ::testing::Values(
        // As qpdf: 500 levels are read, the 501st makes the whole object unreadable.
        BoundCase{"FiveHundredLevels", NestedArrays(500), TParseRefusal::None},
        BoundCase{"FiveHundredOneLevels", NestedArrays(501), TParseRefusal::TooDeep},
        BoundCase{"FiveHundredOneDictionaries",
                  Repeated("<< /A ", 501) + "1" + Repeated(" >>", 501), TParseRefusal::TooDeep},
        BoundCase{"DeepValueInsideADictionary",
                  "<< /Title (T) /Deep " + NestedArrays(600) + " /Producer (P) >>",
                  TParseRefusal::TooDeep},
        BoundCase{"UnclosedArrays", std::string(200000, '['), TParseRefusal::TooDeep},
        BoundCase{"UnclosedDictionaries", Repeated("<</A ", 100000), TParseRefusal::TooDeep},
        BoundCase{"UnclosedDoubleAngles", std::string(200000, '<'), TParseRefusal::TooDeep},
        // The array and its 99 numbers fit a budget of 100 values; one more does not.
        BoundCase{"FlatArrayAtTheBudget", "[" + Repeated("0 ", 99) + "]", TParseRefusal::None,
                  100 * V},
        BoundCase{"FlatArrayPastTheBudget", "[" + Repeated("0 ", 100) + "]",
                  TParseRefusal::TooLarge, 100 * V},
        BoundCase{"UnclosedFlatArray", "[" + Repeated("0 ", 100000), TParseRefusal::TooLarge,
                  100 * V},
        // A dictionary pays for its entries as well as its keys and values.
        BoundCase{"ManyKeys", "<<" + Repeated("/K 1 ", 40) + ">>", TParseRefusal::TooLarge,
                  100 * V},
        BoundCase{"LongString", "(" + std::string(10000, 'a') + ")", TParseRefusal::TooLarge,
                  100 * V},
        BoundCase{"LongHexString", "<" + std::string(20000, 'a') + ">", TParseRefusal::TooLarge,
                  100 * V},
        BoundCase{"LongName", "/" + std::string(10000, 'a'), TParseRefusal::TooLarge, 100 * V},
        // Real objects at their real size pass the default bound: the Kids of a flat tree of
        // 300,000 pages, a widths array of 65,536 glyphs.
        BoundCase{"KidsOfAFlatTree", "[" + Repeated("12345 0 R ", 300000) + "]",
                  TParseRefusal::None},
        BoundCase{"WidthsOfALargeFont", "[1 [" + Repeated("500 ", 65536) + "]]",
                  TParseRefusal::None}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

TEST(ParserTest, PoolAllowanceRunsOutAcrossParses) {
    TPDFStructure pool;
    // [1 2 3] costs four values, leaving 6 * V; the eight-value array then runs out partway. Even
    // "1" is refused after that, until Clear lets parses through again.
    pool.SetParseAllowance(10 * V);
    EXPECT_NE(As<TPDFArray>(pool.ParseObject("[1 2 3]")), nullptr);  // four values
    EXPECT_EQ(pool.ParseAllowance(), 6 * V);
    EXPECT_NE(As<TPDFNull>(pool.ParseObject("[1 2 3 4 5 6 7]")), nullptr);
    EXPECT_EQ(pool.LastRefusal(), TParseRefusal::AllowanceSpent);
    // A refused parse spent what it made before the bound.
    EXPECT_EQ(pool.ParseAllowance(), 0);
    EXPECT_NE(As<TPDFNull>(pool.ParseObject("1")), nullptr);
    EXPECT_EQ(pool.LastRefusal(), TParseRefusal::AllowanceSpent);
    pool.Clear();
    EXPECT_NE(As<TPDFNumeric>(pool.ParseObject("1")), nullptr);
}

TEST(ParserTest, ReferenceArrayIsPresizedOnlyWithinTheBudget) {
    // Counting "R" bytes would reserve room for a million items the budget never pays for.
    TPDFStructure pool;
    pool.ObjectParseBudget = 100 * V;
    // Two references followed by a run of 2^20 "R" bytes. The reserved room must stay within what
    // a budget of 100 values could pay for, so capacity is at most 100.
    auto* array = As<TPDFArray>(pool.ParseObject("[1 0 R 2 0 R " + std::string(1 << 20, 'R')));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->Count(), 2);  // the first "R" after the second reference ends it
    EXPECT_LE(array->Items.capacity(), 100u);
}

TEST(ParserTest, NestedReferenceArraysStayLinear) {
    // Each nested array starts with a reference; presizing must not rescan the tail.
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "[1 0 R ";
    // 400 levels stays under the 500-level depth limit, so the parse must succeed. Rescanning the
    // 2^20-byte tail at each level would cost about 400 times its length.
    text += std::string(1 << 20, 'R');
    TPDFStructure pool;
    EXPECT_NE(As<TPDFArray>(pool.ParseObject(text)), nullptr);
}

TEST(ParserTest, TruncatedInputNeverReadsPastTheEnd) {
    const std::string full =
        "<< /Type /Page /Kids [ 1 0 R 2 0 R ] /S (a\\(b\\)\\101) /H <41 42> /N#20x -1.5 /T true "
        "/F false /Z null >>";
    // Every prefix, from empty to the whole text, is parsed, so cuts fall inside escapes, hex
    // strings, names and numbers. Each must give a non-null value and consume no more than its
    // length.
    for (size_t length = 0; length <= full.size(); ++length) {
        // A heap copy of exactly `length` bytes lets the sanitizers see any overread.
        std::vector<char> bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        TPDFStructure pool;
        size_t consumed = 0;
        TPDFObject* value = pool.ParseObject(std::string_view(bytes.data(), length), consumed);
        ASSERT_NE(value, nullptr);
        EXPECT_LE(consumed, length);
    }
}

}  // namespace

namespace {

TEST(ParserTest, LargeDictionaryKeepsFirstPositionOfDuplicateKeys) {
    std::string text = "<<";
    for (int i = 0; i < 100; ++i)
        text.append(" /K").append(std::to_string(i)).append(" 1");
    // 102 key/value pairs in all. The duplicates K3 and K70 keep their first positions (3 and 70)
    // but take the later values, so the count stays 100.
    text += " /K3 333 /K70 700 >>";
    TPDFStructure pool;
    auto* dict = As<TPDFDictionary>(pool.ParseObject(text));
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->Count(), 100);
    EXPECT_EQ(dict->IndexOfKey("K3"), 3);
    EXPECT_EQ(dict->GetInteger("K3", 0), 333);
    EXPECT_EQ(dict->IndexOfKey("K70"), 70);
    EXPECT_EQ(dict->GetInteger("K70", 0), 700);
    EXPECT_EQ(dict->GetInteger("K99", 0), 1);
}

}  // namespace
