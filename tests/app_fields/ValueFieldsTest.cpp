// Values with fields filled in per file: what each field gives, what is left as it is, and what
// is refused with which words.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "UPub_ValueFields.h"

namespace infobatch {
namespace {

using namespace std::string_literals;

// U+FFFD encoded as UTF-8, which the path cases expect in place of each byte that is not UTF-8.
const std::string Fffd = "\xEF\xBF\xBD";

// The file most cases fill in: the seventh of a list, twelve pages, some entries set.
TFieldContext Report() {
    // Most cases use this context: position 7, 12 pages and a fixed Today string. Current answers
    // from a fixed map and returns an empty string for keys it lacks, such as Producer.
    TFieldContext context;
    context.Path = "/home/u/Docs/report.pdf";
    context.Position = 7;
    context.Pages = 12;
    context.Today = "2026-12-13";
    context.Current = [](std::string_view key) -> std::string {
        // std::less<> lets find take the string_view key directly, and the static map is built
        // only once across all calls.
        static const std::map<std::string, std::string, std::less<>> values = {
            {"Title", "Old {Title} 100%"}, {"Author", "Ann"},     {"Subject", ""},
            {"Keywords", "k1, k2"},        {"Creator", "Writer"},
        };
        const auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    };
    return context;
}

// A refused template is recorded as a test failure with its error. The helper then returns an
// empty string, so the caller's comparison fails too instead of dereferencing an empty optional.
std::string Expand(std::string_view value, const TFieldContext& context) {
    std::string error;
    const std::optional<TValueTemplate> parsed = TValueTemplate::Parse(value, error);
    EXPECT_TRUE(parsed) << value << ": " << error;
    return parsed ? parsed->Expand(context) : std::string();
}

// Expects refusal and hands back the error text so the caller can compare its exact words.
std::string ParseError(std::string_view value) {
    std::string error;
    EXPECT_FALSE(TValueTemplate::Parse(value, error)) << value;
    return error;
}

// The number after the colon is a minimum width: {n:01} gives "7" and {n:09} pads to nine digits.
// Doubled braces give one literal brace, so "{{{name}}}" reads as "{", the name, then "}".
TEST(ValueFields, FillsEachField) {
    struct Case {
        const char* value;
        std::string expected;
    };
    const Case cases[] = {
        {"{name}", "report"},
        {"{folder}", "Docs"},
        {"{n}", "7"},
        {"{n:01}", "7"},
        {"{n:03}", "007"},
        {"{n:09}", "000000007"},
        {"{pages}", "12"},
        {"{date}", "2026-12-13"},
        {"{Author}", "Ann"},
        {"{Subject}", ""},
        {"{Keywords}", "k1, k2"},
        {"{Creator}", "Writer"},
        {"{Producer}", ""},  // the file has none
        // A current value goes in as it is: its braces are not fields.
        {"{Title}", "Old {Title} 100%"},
        {"Report {name} ({n:03}/{pages} pages)", "Report report (007/12 pages)"},
        {"{n}{n}{name}{name}", "77reportreport"},
        {"{{name}}", "{name}"},
        {"{{{name}}}", "{report}"},
        {"}}{{", "}{"},
        {"a{{b}}c {n}", "a{b}c 7"},
        {"\xE6\x8A\xA5\xE5\x91\x8A{name}\xF0\x9F\x93\x84{n:02}\xE2\x9C\x93",
         "\xE6\x8A\xA5\xE5\x91\x8A"
         "report\xF0\x9F\x93\x84"
         "07\xE2\x9C\x93"},
        {"{Author} \xE2\x80\x94 {Title}", "Ann \xE2\x80\x94 Old {Title} 100%"},
    };
    const TFieldContext context = Report();
    for (const Case& c : cases)
        EXPECT_EQ(Expand(c.value, context), c.expected) << c.value;
}

// Padding only widens: 1234 under {n:03} stays "1234", while 1 becomes "001".
TEST(ValueFields, PositionsWiderThanThePaddingStayWhole) {
    TFieldContext context = Report();
    context.Position = 1234;
    EXPECT_EQ(Expand("{n:03}|{n}", context), "1234|1234");
    context.Position = 1;
    EXPECT_EQ(Expand("{n:03}|{n}", context), "001|1");
}

// These cases pin down how the name and folder are taken from a path. The name drops one final
// ".pdf" in any case, and only when something is left: "/a/.pdf" keeps ".pdf" and "report.pdf.pdf"
// keeps one. The folder is the last directory, with repeated slashes collapsed, "/" at the root
// and "." for a bare name. Each byte that is not UTF-8 becomes one U+FFFD, so the truncated
// sequence "\xE6\x8A" gives two.
TEST(ValueFields, NamesAndFoldersFromPathBytes) {
    struct Case {
        std::string path;
        std::string name, folder;
    };
    const Case cases[] = {
        {"/home/u/Docs/report.pdf", "report", "Docs"},
        {"/a/REPORT.PDF", "REPORT", "a"},
        {"/a/Report.Pdf", "Report", "a"},
        {"/a/report", "report", "a"},
        {"/a/report.pdf.bak", "report.pdf.bak", "a"},
        {"/a/report.pdf.pdf", "report.pdf", "a"},
        {"/a/notes.txt", "notes.txt", "a"},
        {"/a/.pdf", ".pdf", "a"},  // nothing would be left of the name
        {"/a/x.pdf", "x", "a"},
        {"/report.pdf", "report", "/"},
        {"//report.pdf", "report", "/"},
        {"/a//b//report.pdf", "report", "b"},
        {"rel/report.pdf", "report", "rel"},
        {"report.pdf", "report", "."},
        {"/d/caf\xC3\xA9 \xE6\x8A\xA5\xE5\x91\x8A.pdf", "caf\xC3\xA9 \xE6\x8A\xA5\xE5\x91\x8A",
         "d"},
        // Bytes that are not UTF-8 become one U+FFFD each.
        {"/caf\xE9/na\xEFve.pdf", "na" + Fffd + "ve", "caf" + Fffd},
        {"/d/\xFF\xFE.PDF", Fffd + Fffd, "d"},
        {"/d/cut\xE6\x8A.pdf", "cut" + Fffd + Fffd, "d"},
        {"/d/\xC0\xAF.pdf", Fffd + Fffd, "d"},             // overlong "/"
        {"/d/\xED\xA0\x80.pdf", Fffd + Fffd + Fffd, "d"},  // surrogate
    };
    for (const Case& c : cases) {
        TFieldContext context = Report();
        context.Path = c.path;
        EXPECT_EQ(Expand("{name}", context), c.name) << c.path;
        EXPECT_EQ(Expand("{folder}", context), c.folder) << c.path;
        // The free functions must agree with the {name} and {folder} fields for every path.
        EXPECT_EQ(FieldFileName(c.path), c.name) << c.path;
        EXPECT_EQ(FieldFolderName(c.path), c.folder) << c.path;
    }
}

TEST(ValueFields, ValuesWithoutBracesStayByteForByte) {
    const std::string values[] = {
        "",
        "Plain title",
        "  blanks at both ends  ",
        "100% done %s %n %%",
        "$HOME $name $(n) `date` $1",
        "C:\\Docs\\{\\n\\t",
        "tab\there\nnew line\r\0nul"s,
        "\xE6\xA0\x87\xE9\xA2\x98 \xF0\x9F\x98\x80 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",
        "name n pages date Title",
    };
    for (const std::string& value : values) {
        if (value.find('{') != std::string::npos) continue;  // the backslash case is below
        EXPECT_FALSE(HasFieldSyntax(value)) << value;
        // The error is preset so the test can check that a successful Parse leaves it empty.
        std::string error = "left over";
        const std::optional<TValueTemplate> parsed = TValueTemplate::Parse(value, error);
        ASSERT_TRUE(parsed) << value;
        EXPECT_TRUE(error.empty());
        EXPECT_FALSE(parsed->HasFields());
        EXPECT_EQ(parsed->Expand(Report()), value);
    }
    // A backslash escapes nothing: braces are doubled, never escaped.
    EXPECT_TRUE(HasFieldSyntax("C:\\Docs\\{\\n\\t"));
    EXPECT_EQ(ParseError("C:\\Docs\\{\\n\\t"), "unclosed { in \"C:\\Docs\\{\\n\\t\"");
    EXPECT_EQ(Expand("C:\\{{x}}\\", Report()), "C:\\{x}\\");
}

// Unknown names get the list of known fields. A name that matches a known field apart from case
// gets that field as a hint instead. The width must be one digit from 1 to 9 after a single 0, so
// "{n:3}", "{n:00}" and "{n:003}" are all refused. A 33-byte name is refused as too long.
TEST(ValueFields, RefusesWithWordsThatNameTheProblem) {
    struct Case {
        const char* value;
        std::string error;
    };
    // The hint lists {n:03} as the sample of a padded number.
    const std::string known =
        "(known: {name}, {folder}, {n}, {n:03}, {pages}, {date}, {Title}, {Author}, {Subject}, "
        "{Keywords}, {Creator}, {Producer}; write {{ and }} for braces)";
    const std::string nFormat =
        " is not a number format: write {n:0W} with a width W from 1 to 9, as {n:03} for 001";
    const std::string braces = " (write {{ and }} for braces)";
    const Case cases[] = {
        {"{nmae}", "unknown field {nmae} " + known},
        {"x {page} y", "unknown field {page} " + known},
        {"{ name }", "unknown field { name } " + known},
        {"{N}", "unknown field {N} (field names are case-sensitive: {n})"},
        {"{title}", "unknown field {title} (field names are case-sensitive: {Title})"},
        {"{Name}", "unknown field {Name} (field names are case-sensitive: {name})"},
        {"{PRODUCER}", "unknown field {PRODUCER} (field names are case-sensitive: {Producer})"},
        {"Report {name", "unclosed { in \"Report {name\""},
        {"{", "unclosed { in \"{\""},
        {"{name {n}", "unclosed { in \"{name {n}\""},
        {"{{{", "unclosed { in \"{{{\""},
        {"a}b", "lone } in \"a}b\"" + braces},
        {"}}}", "lone } in \"}}}\"" + braces},
        {"{name}}", "lone } in \"{name}}\"" + braces},
        {"x{}y", "empty field {} in \"x{}y\"" + braces},
        {"{}}", "empty field {} in \"{}}\"" + braces},
        {"{n:3}", "{n:3}" + nFormat},
        {"{n:00}", "{n:00}" + nFormat},
        {"{n:003}", "{n:003}" + nFormat},
        {"{n:}", "{n:}" + nFormat},
        {"{n:0x}", "{n:0x}" + nFormat},
        {"{n: 03}", "{n: 03}" + nFormat},
        {"{n:-3}", "{n:-3}" + nFormat},
        {"{abcdefghijabcdefghijabcdefghijabc}",
         "field name too long in \"{abcdefghijabcdefghijabcdefghijabc}\"" + braces},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseError(c.value), c.error) << c.value;
    // 32 bytes is still a name, only an unknown one.
    EXPECT_EQ(ParseError("{abcdefghijabcdefghijabcdefghijab}"),
              "unknown field {abcdefghijabcdefghijabcdefghijab} " + known);
}

TEST(ValueFields, LongValuesAreQuotedAroundTheProblem) {
    // A brace deep in a long text quotes the stretch around it, cut between characters.
    const std::string before(100, 'a'), after(200, 'b');
    // Three bytes that form one character, repeated 40 times (120 bytes) before "ab{name" and 200
    // 'b's. The quoted stretch must begin with a whole character after "...", end with "...", and
    // keep the message under 100 bytes.
    const std::string cjk = "\xE6\x8A\xA5";
    std::string value;
    for (int i = 0; i < 40; ++i)
        value += cjk;
    value += "ab{name" + after;
    const std::string error = ParseError(value);
    EXPECT_EQ(error.rfind("unclosed { in \"..." + cjk, 0), 0u) << error;
    EXPECT_NE(error.find(cjk + "ab{name"), std::string::npos) << error;
    EXPECT_EQ(error.substr(error.size() - 4), "...\"");
    EXPECT_LT(error.size(), 100u);

    // Bytes that are not UTF-8 are shown, not copied into the message.
    EXPECT_EQ(ParseError("caf\xE9 {x"), "unclosed { in \"caf\\xE9 {x\"");
    // Nor do stray continuation bytes move the cut further than a character can be long.
    const std::string stray(100, '\x80');
    // Builds the escaped text for a run of stray bytes. The expected message keeps 27 before the
    // brace and 36 after it.
    const auto shown = [](std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i)
            out += "\\x80";
        return out;
    };
    EXPECT_EQ(ParseError(stray + "}" + stray), "lone } in \"..." + shown(27) + "}" + shown(36) +
                                                   "...\" (write {{ and }} for braces)");
    // After 100 'a's and a final brace, 24 'a's are quoted. No trailing "..." appears because
    // nothing follows the brace.
    EXPECT_EQ(ParseError(before + "}"),
              "lone } in \"..." + std::string(24, 'a') + "}\"" + " (write {{ and }} for braces)");
}

// Needs reports Pages only for {pages}, and CurrentValues for any of the six value fields. Doubled
// braces are plain text, so "{{pages}} {{Title}}" has no fields and needs nothing.
TEST(ValueFields, NeedsOnlyWhatTheFieldsUse) {
    struct Case {
        const char* value;
        bool hasFields, pages, current;
    };
    const Case cases[] = {
        {"plain", false, false, false},
        {"{{pages}} {{Title}}", false, false, false},
        {"{name}", true, false, false},
        {"{folder}", true, false, false},
        {"{n}", true, false, false},
        {"{n:05}", true, false, false},
        {"{date}", true, false, false},
        {"{pages}", true, true, false},
        {"{Title}", true, false, true},
        {"{Author}", true, false, true},
        {"{Subject}", true, false, true},
        {"{Keywords}", true, false, true},
        {"{Creator}", true, false, true},
        {"{Producer}", true, false, true},
        {"{pages} {Title} {name}", true, true, true},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<TValueTemplate> parsed = TValueTemplate::Parse(c.value, error);
        ASSERT_TRUE(parsed) << c.value << ": " << error;
        EXPECT_EQ(parsed->HasFields(), c.hasFields) << c.value;
        const TFieldNeeds needs = parsed->Needs();
        EXPECT_EQ(needs.Pages, c.pages) << c.value;
        EXPECT_EQ(needs.CurrentValues, c.current) << c.value;
        // This checks only one direction: HasFieldSyntax must be true whenever there are fields,
        // but it may also be true for text that has none.
        EXPECT_TRUE(HasFieldSyntax(c.value) || !c.hasFields) << c.value;
    }
}

// Current is called once per distinct key, in first-use order, however often the key repeats. It
// is not called at all when no value field is used.
TEST(ValueFields, AsksForEachCurrentValueOnceAndOnlyWhenUsed) {
    std::vector<std::string> asked;
    TFieldContext context = Report();
    context.Current = [&](std::string_view key) {
        asked.emplace_back(key);
        return "<" + std::string(key) + ">";
    };
    EXPECT_EQ(Expand("{Title}{Author}{Title} {n} {Title}", context),
              "<Title><Author><Title> 7 <Title>");
    EXPECT_EQ(asked, (std::vector<std::string>{"Title", "Author"}));

    asked.clear();
    EXPECT_EQ(Expand("{name} {pages}", context), "report 12");
    EXPECT_TRUE(asked.empty());

    // Without a way to read them, current values are empty rather than a crash.
    context.Current = nullptr;
    EXPECT_EQ(Expand("[{Title}|{Producer}]", context), "[|]");
}

// An empty Today makes Expand use the local date. Accepting either the date read before or the one
// read after allows for midnight passing between the calls.
TEST(ValueFields, DateIsTheLocalDay) {
    const std::regex iso("[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])");
    const std::string before = TodayIso();
    EXPECT_TRUE(std::regex_match(before, iso)) << before;

    TFieldContext context = Report();
    context.Today.clear();
    const std::string expanded = Expand("{date}", context);
    const std::string after = TodayIso();
    EXPECT_TRUE(expanded == before || expanded == after) << expanded;
}

// Every short mix of braces and text either parses to the text with its doubled braces undone
// or is refused with a reason; nothing in between.
TEST(ValueFields, BraceMixesParseOrAreRefused) {
    // Builds every string of length 0 to 7 over "{", "}" and "n": 1 + 3 + 9 + ... + 2187, 3280
    // strings. Each round extends only the strings from the round before.
    const char alphabet[] = {'{', '}', 'n'};
    std::vector<std::string> values = {""};
    for (int length = 1; length <= 7; ++length) {
        std::vector<std::string> longer;
        for (const std::string& v : values)
            if (v.size() == static_cast<std::size_t>(length - 1))
                for (char c : alphabet)
                    longer.push_back(v + c);
        values.insert(values.end(), longer.begin(), longer.end());
    }
    TFieldContext context = Report();
    context.Position = 5;
    for (const std::string& value : values) {
        // The reference reading: "{{" and "}}" are braces, "{n}" is 5, nothing else is valid.
        std::string expected;
        bool valid = true;
        // The reference reading goes left to right and takes a pair before "{n}". So "{{n}" reads
        // "{" then "n" and then meets a lone "}", which makes it invalid. Parse must refuse such a
        // string as well.
        for (std::size_t i = 0; i < value.size() && valid;) {
            if (value.compare(i, 2, "{{") == 0 || value.compare(i, 2, "}}") == 0) {
                expected += value[i];
                i += 2;
            } else if (value.compare(i, 3, "{n}") == 0) {
                expected += "5";
                i += 3;
            } else if (value[i] == 'n') {
                expected += 'n';
                ++i;
            } else {
                valid = false;
            }
        }
        std::string error;
        const std::optional<TValueTemplate> parsed = TValueTemplate::Parse(value, error);
        EXPECT_EQ(parsed.has_value(), valid) << value << ": " << error;
        // The error must be empty exactly when parsing succeeds, whichever way it goes.
        EXPECT_EQ(parsed.has_value(), error.empty()) << value;
        if (parsed) {
            EXPECT_EQ(parsed->Expand(context), expected) << value;
        }
    }
}

// There are 100000 copies of "{{}}{n}", each expanding to "{}7", 3 bytes, for 300000 bytes in all.
TEST(ValueFields, LargeValuesStayLinear) {
    std::string value;
    for (int i = 0; i < 100000; ++i)
        value += "{{}}{n}";
    std::string error;
    const std::optional<TValueTemplate> parsed = TValueTemplate::Parse(value, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->Expand(Report()).size(), 100000u * 3);

    // An unclosed brace at the start of a long text is found without rescanning it per byte.
    const std::string open = "{" + std::string(1 << 20, 'x');
    EXPECT_EQ(ParseError(open).rfind("unclosed {", 0), 0u);
}

}  // namespace
}  // namespace infobatch
