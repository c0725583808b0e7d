/*
 * Tests TPDFXRefReader on files held in memory. ReadWindow is checked to clamp any offset and
 * count, including negative and extreme int64 values, to the bytes that exist. FindStartXref is
 * checked to return the number on the last positive line after a startxref that precedes an %%EOF
 * marker (even a cut one), and 0 when no such number exists. Padding builds filler of exact
 * lengths, which places keywords at chosen distances from each other and from the end of the file.
 */
#include <gtest/gtest.h>

#include <string>

#include "RorevUZEXRef.h"

namespace {

using pdf::TPDFXRefReader;

TEST(XRefReadWindow, CutsTheWindowToTheFile) {
    const std::string file = "0123456789";
    TPDFXRefReader reader(file);
    struct Case {
        int64_t offset, count;
        std::string expected;
    } cases[] = {
        {0, 4, "0123"},     {6, 100, "6789"},    {-5, 3, "012"},       {10, 5, ""},
        {50, 5, ""},        {3, 0, ""},          {3, -2, ""},          {0, INT64_MAX, file},
        {INT64_MAX, 1, ""}, {9, INT64_MAX, "9"}, {INT64_MIN, 2, "01"},
    };
    // Traced examples: {-5, 3} yields "012", so a negative offset acts as 0. {9, INT64_MAX} yields
    // "9", so the count is cut to the bytes left without overflowing. {10, 5} yields "", because
    // offset 10 is already the end.
    for (const auto& c : cases) {
        EXPECT_EQ(reader.ReadWindow(c.offset, c.count), c.expected)
            << "offset " << c.offset << " count " << c.count;
    }
}

// Repeats one fixed filler line and then truncates, so the result is exactly n bytes long; n = 0
// gives an empty string.
std::string Padding(size_t n) {
    std::string out;
    while (out.size() < n)
        out += "% filler line of the body\n";
    out.resize(n);
    return out;
}

TEST(XRefFindStartXref, ReadsTheNumberAfterTheLastStartxref) {
    const std::string body = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n";
    struct Case {
        const char* name;
        std::string file;
        int64_t expected;
    } cases[] = {
        {"plain", body + "startxref\n123\n%%EOF\n", 123},
        {"crlf", body + "startxref\r\n123\r\n%%EOF\r\n", 123},
        {"cr only", body + "startxref\r123\r%%EOF", 123},
        {"no final line end", body + "startxref\n123\n%%EOF", 123},
        {"nul ends lines", body + std::string("startxref\0 77\0%%EOF", 20), 77},
        {"garbage after %%EOF", body + "startxref\n123\n%%EOF\n\x01\x02 junk junk junk junk\n",
         123},
        {"a later startxref after %%EOF is not used",
         body + "startxref\n123\n%%EOF\nstartxref\n999\n", 123},
        {"file cut to %%E", body + "startxref\n123\n%%E", 123},
        {"file cut to %%EO", body + "startxref\n123\n%%EO\n", 123},
        {"number against a cut marker", body + "startxref\n123%%E", 123},
        {"incremental update: the last one",
         body + "startxref\n100\n%%EOF\n" + body + "startxref\n456\n%%EOF\n", 456},
        {"comment line before the number", body + "startxref\n% note\n456\n%%EOF\n", 456},
        {"comment after the number", body + "startxref\n  456 % note\n%%EOF\n", 456},
        {"the last positive line wins", body + "startxref\n12\n34\n0\n%%EOF\n", 34},
        {"a line 0 is no result", body + "startxref\n0\n%%EOF\n", 0},
        {"negative", body + "startxref\n-5\n%%EOF\n", 0},
        {"not a number", body + "startxref\n12a\n%%EOF\n", 0},
        {"beyond int64", body + "startxref\n99999999999999999999\n%%EOF\n", 0},
        {"64-bit offset", body + "startxref\n5000000000\n%%EOF\n", 5000000000},
        {"no %%EOF", body + "startxref\n123\n", 0},
        {"no startxref", body + "123\n%%EOF\n", 0},
        {"empty file", "", 0},
        {"only the marker", "%%EOF", 0},
        {"startxref far before %%EOF", body + "startxref\n321\n" + Padding(5000) + "%%EOF\n", 321},
        {"%%EOF far before the end", body + "startxref\n321\n%%EOF\n" + Padding(5000), 321},
    };
    for (const auto& c : cases) {
        TPDFXRefReader reader(c.file);
        EXPECT_EQ(reader.FindStartXref(), c.expected) << c.name;
    }
}

// The backward windows overlap so that a keyword cut by a window edge is still found.
TEST(XRefFindStartXref, FindsKeywordsAcrossWindowEdges) {
    // Sweeping 41 consecutive distances moves each keyword across whatever window edge lies in
    // this range, without depending on the window's exact size.
    for (size_t shift = 1000; shift <= 1040; ++shift) {
        // "startxref" ends `shift` bytes before "%%EOF".
        std::string numberLine = "\n42\n";
        // Distance check: numberLine is 4 bytes and the padding is shift - 4 bytes, so exactly
        // shift bytes separate the end of "startxref" from "%%EOF".
        std::string file =
            Padding(3000) + "startxref" + numberLine + Padding(shift - numberLine.size()) + "%%EOF";
        TPDFXRefReader reader(file);
        EXPECT_EQ(reader.FindStartXref(), 42) << "startxref shift " << shift;

        // "%%EOF" starts `shift` bytes before the end.
        std::string tail = Padding(shift - 5);
        // The tail is shift - 5 bytes and "%%EOF" is 5 bytes, so the marker starts exactly shift
        // bytes before the end of the file.
        std::string file2 = Padding(2000) + "startxref\n43\n%%EOF" + tail;
        TPDFXRefReader reader2(file2);
        EXPECT_EQ(reader2.FindStartXref(), 43) << "%%EOF shift " << shift;
    }
}

}  // namespace
