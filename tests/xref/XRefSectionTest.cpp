/*
 * Tests TPDFXRefReader on single sections: classic xref tables, sections that fail, and
 * cross-reference streams. Each test builds a small file with Layout, reads it through
 * ReadSection, either from FindStartXref or from a chosen offset, and compares the Recorder's
 * event log. In that log, "S offset" opens a section, "E ..." reports an entry, "T tag" reports
 * the trailer, and "S -offset" closes a failed section. ReadAt and ReadFile bundle the reader's
 * result with that log, and Deflate supplies zlib data for the FlateDecode stream.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "XRefFiles.h"

namespace {

using pdf::TPDFXRefReader;
using xreftest::Layout;
using xreftest::Pack;
using xreftest::Recorder;
using xreftest::Row;
using xreftest::XRefStreamObject;
using Events = std::vector<std::string>;

const std::string Head = "%PDF-1.4\n% a comment line that keeps objects out of the probe\n";

// Result is ReadSection's return value; Log is every Recorder event in the order the reader raised
// it.
struct Outcome {
    bool Result;
    Events Log;
};

// Reads from a chosen offset, so the test controls where the probe starts instead of going through
// startxref.
Outcome ReadAt(const std::string& file, int64_t offset) {
    TPDFXRefReader reader(file);
    Recorder recorder(reader);
    bool result = reader.ReadSection(offset);
    return {result, recorder.Events};
}

// Starts from the offset FindStartXref returns, so the file itself must end with a startxref line
// naming the section.
Outcome ReadFile(const std::string& file) {
    TPDFXRefReader reader(file);
    Recorder recorder(reader);
    bool result = reader.ReadSection(reader.FindStartXref());
    return {result, recorder.Events};
}

std::string Deflate(const std::string& data) {
    // compressBound gives the worst-case output size; compress2 overwrites size with the bytes it
    // really wrote, and the resize below trims the buffer to that.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                       Z_BEST_COMPRESSION);
    // A zlib failure is only recorded, so the caller still gets whatever bytes are in the buffer.
    EXPECT_EQ(rc, Z_OK);
    out.resize(size);
    return out;
}

// ---------------------------------------------------------------------------------------
// Classic tables

// Two subsections (0 1, 7 2) in every row form the standard allows and the 19-byte one.
TEST(XRefTable, RowsOfNineteenAndTwentyBytesReadAlike) {
    // " \n", " \r" and "\r\n" make 20-byte rows (10 + 1 + 5 + 1 + 1 + 2); "\n" makes the 19-byte
    // form.
    for (std::string eol : {" \n", " \r", "\r\n", "\n"}) {
        Layout layout;
        layout << Head;
        // The second subsection starts at 7, so its rows become objects 7 and 8, and each
        // generation comes from its row's middle column.
        layout.Mark("x") << "xref\n0 1\n" + Row(0, 65535, 'f', eol) + "7 2\r\n" +
                                Row(15, 0, 'n', eol) + Row(60, 2, 'n', eol) +
                                "trailer\n<</Size 9/Tag/A>>\nstartxref\n{x}\n%%EOF\n";
        std::string file = layout.Build();
        Outcome out = ReadFile(file);
        // Decimal text of the section offset, which is the form the "S" event uses.
        std::string x = std::to_string(layout.At("x"));
        EXPECT_TRUE(out.Result);
        EXPECT_EQ(out.Log, (Events{"S " + x, "E 0 0 f 65535", "E 7 15 n 0", "E 8 60 n 2", "T A"}))
            << "row end " << testing::PrintToString(eol);
    }
}

TEST(XRefTable, HeaderAndRowVariants) {
    struct Case {
        const char* name;
        std::string table;  // from "xref" to before "trailer"
        Events entries;
    } cases[] = {
        {"0 0 ends the subsections", "xref\n0 0\n3 1\n" + Row(15, 0, 'n'), {}},
        {"no subsections", "xref\n", {}},
        {"% ends the subsections", "xref\n%0 1\n" + Row(15, 0, 'n'), {}},
        {"header with extra blanks",
         "xref\n  3   2 \n" + Row(15, 0, 'n') + Row(30, 1, 'n'),
         {"E 3 15 n 0", "E 4 30 n 1"}},
        {"row type byte passed on",
         "xref\n1 2\n" + Row(15, 0, 'x') + Row(30, 0, 'n'),
         {"E 1 15 x 0", "E 2 30 n 0"}},
        {"unreadable fields give 0", "xref\n1 1\n00000a0015 0000b n \n", {"E 1 0 n 0"}},
        {"last number above int32",
         "xref\n2147483646 3\n" + Row(1, 0, 'n') + Row(2, 0, 'n') + Row(3, 0, 'n'),
         {"E 2147483646 1 n 0", "E 2147483647 2 n 0"}},
        {"first number above int32", "xref\n4294967296 1\n" + Row(1, 0, 'n'), {}},
        {"64-bit offset", "xref\n1 1\n9000000000 00000 n \n", {"E 1 9000000000 n 0"}},
    };
    // Every case gets the same trailer with /Tag/A, so the expected log is always "S x", the
    // case's entries, then "T A".
    for (const auto& c : cases) {
        Layout layout;
        layout << Head;
        layout.Mark("x") << c.table + "trailer\n<</Size 3/Tag/A>>\nstartxref\n{x}\n%%EOF\n";
        Outcome out = ReadFile(layout.Build());
        // Each variant, even one that yields no entries, must still read as a successful section.
        EXPECT_TRUE(out.Result) << c.name;
        Events expected = {"S " + std::to_string(layout.At("x"))};
        expected.insert(expected.end(), c.entries.begin(), c.entries.end());
        expected.push_back("T A");
        EXPECT_EQ(out.Log, expected) << c.name;
    }
}

// The probe accepts "xref" from 10 bytes before the given offset to 26 bytes after it.
TEST(XRefTable, SlightlyWrongOffsetsStillFindTheTable) {
    Layout layout;
    // Together the head and the padding put more than 30 bytes before the table, so every offset
    // the loop below tries lies inside the file.
    layout << Head << "% padding padding padding padding padding\n";
    layout.Mark("x") << "xref\n0 2\n" + Row(0, 65535, 'f') + Row(15, 0, 'n') +
                            "trailer\n<</Size 2/Tag/A>>\n";
    std::string file = layout.Build();
    const int64_t x = layout.At("x");
    // Tries offsets from 30 bytes before the keyword to 14 after it, a few bytes past each end of
    // the accepted window.
    for (int64_t delta = -30; delta <= 14; ++delta) {
        Outcome out = ReadAt(file, x + delta);
        // delta -26 starts the probe 26 bytes before "xref", and delta 10 starts it 10 bytes
        // after, matching the window named above.
        bool inside = delta >= -26 && delta <= 10;
        EXPECT_EQ(out.Result, inside) << "delta " << delta;
        if (inside) {
            // Inside the window the log is "S", two entries and "T A".
            EXPECT_EQ(out.Log.size(), 4u) << "delta " << delta;
        } else {
            std::string o = std::to_string(x + delta);
            // Outside the window nothing is read: the section opens and then closes at once with
            // its negated offset.
            EXPECT_EQ(out.Log, (Events{"S " + o, "S -" + o})) << "delta " << delta;
        }
    }
}

// A row count beyond the rows present never reads past the file; the rows that are there
// come first.
TEST(XRefTable, HugeRowCountIsBoundedByTheFile) {
    Layout layout;
    layout << Head;
    // The header claims about 10^15 rows, but only two real rows follow before the trailer text.
    layout.Mark("x") << "xref\n0 999999999999999\n" + Row(0, 65535, 'f') + Row(15, 0, 'n') +
                            "trailer\n<</Size 2>>\n";
    std::string file = layout.Build();
    Outcome out = ReadAt(file, layout.At("x"));
    // Checked before indexing, so a short log stops the test instead of reading past the vector.
    ASSERT_GE(out.Log.size(), 3u);
    EXPECT_EQ(out.Log[1], "E 0 0 f 65535");
    EXPECT_EQ(out.Log[2], "E 1 15 n 0");
    // The rows then run over the trailer, so no trailer is left to read.
    EXPECT_FALSE(out.Result);
}

// ---------------------------------------------------------------------------------------
// Sections that fail

TEST(XRefSection, FailuresAreReportedWithTheNegatedOffset) {
    // One stream entry of widths 1, 2, 1: type 1, offset 15, generation 0, matching /Length 4 in
    // the cases that use it.
    const std::string stream = Pack({{1, 1}, {2, 15}, {1, 0}});
    struct Case {
        const char* name;
        std::string section;  // placed at the mark the section is read from
        Events reported = {};
    } cases[] = {
        {"no keyword in the probe", "% nothing here that names a section\n"},
        {"object header before xref", "1 0 obj\nxref\n0 0\ntrailer\n<<>>\n"},
        {"no trailer: rows read stay reported",
         "xref\n0 1\n" + Row(0, 65535, 'f'),
         {"E 0 0 f 65535"}},
        {"trailer without a dictionary", "xref\n0 0\ntrailer\n[1 2]\n"},
        {"trailer whose first object is no dictionary", "xref\n0 0\ntrailer 5 <</Size 1>>\n"},
        {"header window without digits",
         "xref\n" + std::string(24, ' ') + "0 1\n" + Row(0, 65535, 'f') + "trailer\n<<>>\n"},
        {"header count cut by the window",
         "xref\n0 " + std::string(16, ' ') + "1\n" + Row(0, 65535, 'f') + "trailer\n<<>>\n"},
        {"no row digit in the header window",
         "xref\n0 1" + std::string(20, ' ') + Row(0, 65535, 'f') + "trailer\n<<>>\n"},
        {"stream object of another type",
         "5 0 obj\n<</Type/ObjStm/Size 1/W[1 2 1]/Length 4>>\nstream\n" + stream + "\n"},
        {"stream without Size", "5 0 obj\n<</Type/XRef/W[1 2 1]/Length 4>>\nstream\n" + stream},
        {"stream Size by reference",
         "5 0 obj\n<</Type/XRef/Size 3 0 R/W[1 2 1]/Length 4>>\nstream\n" + stream},
        {"object that is no dictionary", "5 0 obj\n[/Type/XRef]\nendobj\n"},
    };
    // Each section sits alone at mark x, so a failure cannot be hidden by a later section in the
    // chain.
    for (const auto& c : cases) {
        Layout layout;
        layout << Head;
        layout.Mark("x") << c.section;
        std::string file = layout.Build();
        std::string x = std::to_string(layout.At("x"));
        Outcome out = ReadAt(file, layout.At("x"));
        EXPECT_FALSE(out.Result) << c.name;
        Events expected = {"S " + x};
        expected.insert(expected.end(), c.reported.begin(), c.reported.end());
        // A failed section ends with its negated offset after any entries it did read; those
        // entries are not taken back.
        expected.push_back("S -" + x);
        EXPECT_EQ(out.Log, expected) << c.name;
    }
}

TEST(XRefSection, OffsetsOutsideTheFile) {
    // The table starts at byte 0, with no header before it.
    const std::string file = "xref\n0 0\ntrailer\n<</Tag/A>>\n";
    // Offset 0 probes the first bytes, as a missing startxref does.
    EXPECT_EQ(ReadAt(file, 0).Log, (Events{"S 0", "T A"}));
    // An offset past the end still opens and then fails a section, unlike the negative offset
    // below.
    EXPECT_EQ(ReadAt(file, 5000).Log, (Events{"S 5000", "S -5000"}));
    // Only the result is checked at the largest offset.
    EXPECT_FALSE(ReadAt(file, INT64_MAX).Result);
    // A negative offset names no section and is not reported: its negation would look
    // like a valid offset.
    Outcome negative = ReadAt(file, -3);
    EXPECT_FALSE(negative.Result);
    EXPECT_TRUE(negative.Log.empty());
}

// ---------------------------------------------------------------------------------------
// Cross-reference streams

std::string StreamFile(std::string_view keys, const std::string& data, Layout& layout) {
    // Builds into the caller's Layout so the caller can look up mark x after the build, and the
    // startxref line points the reader at the stream object.
    layout << Head;
    layout.Mark("x") << XRefStreamObject(9, keys, data) + "startxref\n{x}\n%%EOF\n";
    return layout.Build();
}

TEST(XRefStream, EntriesFromTheFieldWidths) {
    struct Case {
        const char* name;
        std::string keys;
        std::string data;
        Events entries;
    } cases[] = {
        {"W [1 2 1], no Index",
         "/Size 3/W[1 2 1]",
         Pack({{1, 0}, {2, 0}, {1, 255}, {1, 1}, {2, 300}, {1, 0}, {1, 2}, {2, 9}, {1, 4}}),
         {"E 0 0 f 255", "E 1 300 n 0", "E 2 9 c 4"}},
        {"W [0 3 0]: all in use, generation 0",
         "/Size 2/W[0 3 0]",
         Pack({{3, 70000}, {3, 15}}),
         {"E 0 70000 n 0", "E 1 15 n 0"}},
        {"W [1 2 0]: generation 0",
         "/Size 2/W[1 2 0]",
         Pack({{1, 0}, {2, 0}, {1, 1}, {2, 15}}),
         {"E 0 0 f 0", "E 1 15 n 0"}},
        {"Index with two subsections",
         "/Size 11/Index[3 2 10 1]/W[1 2 1]",
         Pack({{1, 1}, {2, 15}, {1, 0}, {1, 1}, {2, 30}, {1, 1}, {1, 2}, {2, 3}, {1, 0}}),
         {"E 3 15 n 0", "E 4 30 n 1", "E 10 3 c 0"}},
        {"type 3 passes over its fields",
         "/Size 3/W[1 2 1]",
         Pack({{1, 1}, {2, 15}, {1, 0}, {1, 3}, {2, 77}, {1, 7}, {1, 1}, {2, 30}, {1, 0}}),
         {"E 0 15 n 0", "E 1 0   0", "E 2 30 n 0"}},
        {"eight-byte offsets",
         "/Size 1/W[1 8 2]",
         Pack({{1, 1}, {8, 5000000000}, {2, 3}}),
         {"E 0 5000000000 n 3"}},
        {"values beyond int64 saturate",
         "/Size 1/W[1 8 1]",
         Pack({{1, 1}, {8, UINT64_MAX}, {1, 0}}),
         {"E 0 9223372036854775807 n 0"}},
        {"data ends in an entry: no partial entry",
         "/Size 3/W[1 2 1]",
         Pack({{1, 1}, {2, 15}, {1, 0}, {1, 1}, {2, 30}}),
         {"E 0 15 n 0"}},
        {"huge Size, data for two entries",
         "/Size 99999999999999/W[1 2 1]",
         Pack({{1, 1}, {2, 15}, {1, 0}, {1, 1}, {2, 30}, {1, 0}}),
         {"E 0 15 n 0", "E 1 30 n 0"}},
        {"odd Index: the last element is dropped",
         "/Size 9/Index[5 1 8]/W[1 2 1]",
         Pack({{1, 1}, {2, 15}, {1, 0}, {1, 1}, {2, 30}, {1, 0}}),
         {"E 5 15 n 0"}},
        {"Index element that is no number counts as 0",
         "/Size 9/Index[/A 1]/W[1 2 1]",
         Pack({{1, 1}, {2, 15}, {1, 0}}),
         {"E 0 15 n 0"}},
        {"numbers outside int32 are skipped",
         "/Size 9/Index[-1 2 2147483647 2]/W[1 2 1]",
         Pack({{1, 1},
               {2, 1},
               {1, 0},
               {1, 1},
               {2, 2},
               {1, 0},
               {1, 1},
               {2, 3},
               {1, 0},
               {1, 1},
               {2, 4},
               {1, 0}}),
         {"E 0 2 n 0", "E 2147483647 3 n 0"}},
        {"W element that is no number counts as 0",
         "/Size 1/W[/X 2 1]",
         Pack({{2, 15}, {1, 4}}),
         {"E 0 15 n 4"}},
        {"a name holding \"stream\" inside the dictionary",
         "/Size 1/W[1 2 1]/Tag/streamy",
         Pack({{1, 1}, {2, 15}, {1, 0}}),
         {"E 0 15 n 0"}},
    };
    // Every case reads from startxref and must succeed.
    for (const auto& c : cases) {
        Layout layout;
        std::string file = StreamFile(c.keys, c.data, layout);
        Outcome out = ReadFile(file);
        EXPECT_TRUE(out.Result) << c.name;
        Events expected = {"S " + std::to_string(layout.At("x"))};
        expected.insert(expected.end(), c.entries.begin(), c.entries.end());
        ASSERT_FALSE(out.Log.empty()) << c.name;
        // Only the prefix of the trailer event is compared, because one case carries /Tag/streamy
        // and the others report "T ?".
        EXPECT_EQ(out.Log.back().substr(0, 2), "T ") << c.name;
        // With the trailer event removed, the rest must be exactly the section's "S" event and the
        // expected entries.
        out.Log.pop_back();
        EXPECT_EQ(out.Log, expected) << c.name;
    }
}

// Streams whose entries cannot be read still report their dictionary and do not fail.
TEST(XRefStream, UnreadableEntriesStillReportTheDictionary) {
    // Two entries of 4 bytes each, which is why the cases declare /Length 8.
    const std::string rows =
        Pack({{1, 1}, {2, 15}, {1, 0}, {1, 1}, {2, 30}, {1, 0}}) + "\nendstream\nendobj\n";
    struct Case {
        const char* name;
        std::string object;
    } cases[] = {
        {"no W", "9 0 obj\n<</Type/XRef/Size 2/Length 8>>\nstream\n" + rows},
        {"W of two widths", "9 0 obj\n<</Type/XRef/Size 2/W[1 2]/Length 8>>\nstream\n" + rows},
        {"negative width", "9 0 obj\n<</Type/XRef/Size 2/W[1 -2 1]/Length 8>>\nstream\n" + rows},
        {"width above 8", "9 0 obj\n<</Type/XRef/Size 2/W[1 9 1]/Length 8>>\nstream\n" + rows},
        {"huge width",
         "9 0 obj\n<</Type/XRef/Size 2/W[1 4294967296 1]/Length 8>>\nstream\n" + rows},
        {"zero widths",
         "9 0 obj\n<</Type/XRef/Size 999999999999/W[0 0 0]/Length 8>>\nstream\n" + rows},
        {"Length by reference",
         "9 0 obj\n<</Type/XRef/Size 2/W[1 2 1]/Length 3 0 R>>\nstream\n" + rows},
        {"no Length", "9 0 obj\n<</Type/XRef/Size 2/W[1 2 1]>>\nstream\n" + rows},
        {"no stream keyword", "9 0 obj\n<</Type/XRef/Size 2/W[1 2 1]/Length 8>>\nendobj\n"},
        {"stream keyword without a line end",
         "9 0 obj\n<</Type/XRef/Size 2/W[1 2 1]/Length 8>>\nstream" + rows},
        {"Index that is an empty array",
         "9 0 obj\n<</Type/XRef/Size 2/Index[]/W[1 2 1]/Length 8>>\nstream\n" + rows},
    };
    // Every malformed stream below must still return true.
    for (const auto& c : cases) {
        Layout layout;
        layout << Head;
        layout.Mark("x") << c.object;
        const std::string file = layout.Build();
        Outcome out = ReadAt(file, layout.At("x"));
        EXPECT_TRUE(out.Result) << c.name;
        // No entries come through, and "T ?" shows the dictionary was passed on without a /Tag
        // key.
        EXPECT_EQ(out.Log, (Events{"S " + std::to_string(layout.At("x")), "T ?"})) << c.name;
    }
}

TEST(XRefStream, DataStartsAfterTheLineEndOfTheKeyword) {
    const std::string rows = Pack({{1, 1}, {2, 15}, {1, 0}});
    // The three-character string is built with an explicit length because a plain literal would
    // end at its NUL byte.
    for (std::string gap : {std::string("\n"), std::string("\r\n"), std::string("\r"),
                            std::string(" \t\n"), std::string("\0\r\n", 3)}) {
        Layout layout;
        layout << Head;
        // Whatever bytes stand between "stream" and the data, the single entry must still read as
        // offset 15.
        layout.Mark("x") << "9 0 obj\n<</Type/XRef/Size 1/W[1 2 1]/Length 4>>\nstream" + gap +
                                rows + "\nendstream\nendobj\n";
        const std::string file = layout.Build();
        Outcome out = ReadAt(file, layout.At("x"));
        EXPECT_EQ(out.Log, (Events{"S " + std::to_string(layout.At("x")), "E 0 15 n 0", "T ?"}))
            << testing::PrintToString(gap);
    }
}

TEST(XRefStream, FlateCompressedData) {
    std::string rows;
    Events expected;
    for (int i = 0; i < 200; ++i) {
        // 200 type-1 entries in 5-byte rows, with offsets stepping by 40 from 1000.
        rows += Pack({{1, 1}, {3, uint64_t(1000 + 40 * i)}, {1, 0}});
    }
    Layout layout;
    // The dictionary's /Length is taken from the compressed bytes, and the reader must inflate
    // them before splitting the data into rows.
    std::string file = StreamFile("/Size 200/W[1 3 1]/Filter/FlateDecode", Deflate(rows), layout);
    TPDFXRefReader reader(file);
    Recorder recorder(reader);
    ASSERT_TRUE(reader.ReadSection(reader.FindStartXref()));
    Events entries = recorder.Only('E');
    ASSERT_EQ(entries.size(), 200u);
    EXPECT_EQ(entries[0], "E 0 1000 n 0");
    // The last entry is i = 199, so its offset is 1000 + 40 × 199 = 8960.
    EXPECT_EQ(entries[199], "E 199 8960 n 0");
    // The dictionary is passed on as the file has it, filter included.
    ASSERT_EQ(recorder.Texts.size(), 1u);
    // The raw trailer text still names the filter and the field widths rather than a rewritten
    // dictionary.
    EXPECT_NE(recorder.Texts[0].find("/FlateDecode"), std::string::npos);
    EXPECT_NE(recorder.Texts[0].find("/W"), std::string::npos);
}

}  // namespace
