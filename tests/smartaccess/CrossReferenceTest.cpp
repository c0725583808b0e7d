// Header test and cross-reference walk of the direct-access reader.

#include <gtest/gtest.h>

#include <string>

#include "SmartFixtures.h"

namespace {

using pdf::TDerivAREReader;
using smarttest::Outcome;
using smarttest::Pack;
using smarttest::PdfWriter;
using smarttest::Row;
using smarttest::SimpleDocument;
using smarttest::SimpleFile;

struct HeaderCase {
    const char* Name;
    std::string Prefix;  // replaces "%PDF-1.7\n"
    int ReaderError;
    const char* Version;
};

class Header : public testing::TestWithParam<HeaderCase> {};

TEST_P(Header, DecidesTheReaderError) {
    const HeaderCase& c = GetParam();
    PdfWriter w = SimpleDocument("1", c.Prefix);
    w.Table(w.Rows(), "<< /Size 4 /Root 1 0 R >>");
    TDerivAREReader reader(w.Text());
    EXPECT_EQ(reader.ReaderError(), c.ReaderError);
    if (c.ReaderError == 0) {
        EXPECT_EQ(reader.PdfVersion(), c.Version);
        // Offsets count from the first byte, junk included.
        EXPECT_EQ(Outcome(w.Text()), "1");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Header,
    testing::Values(HeaderCase{"Plain", "%PDF-1.7\n", 0, "1.7"},
                    HeaderCase{"JunkFirst", std::string(900, 'j') + "\n%PDF-1.4\n", 0, "1.4"},
                    HeaderCase{"TooLate", std::string(1030, 'j') + "\n%PDF-1.4\n", 1, ""},
                    HeaderCase{"LetterAfterDash", "%PDF-x\n", 0, ""},
                    HeaderCase{"TwoPoints", "%PDF-1.4.1\n", 1, ""},
                    HeaderCase{"PostScript", "%!PS-Adobe-3.0 PDF-1.3\n", 0, "1.3"},
                    HeaderCase{"PostScriptWithoutPdf", "%!PS-Adobe-3.0 EPSF-3.0\n", 1, ""},
                    HeaderCase{"None", "hello\n", 1, ""}),
    [](const auto& info) { return info.param.Name; });

// Table rows end with two bytes (" \n", "\r\n", " \r") or, in some writers, with one.
TEST(ClassicTable, ReadsTwentyAndNineteenByteRows) {
    for (std::string eol : {" \n", "\r\n", " \r", "\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(eol));
        PdfWriter w = SimpleDocument("4");
        w.Table(w.Rows(eol), "<< /Size 4 /Root 1 0 R >>");
        TDerivAREReader reader(w.Text());
        ASSERT_EQ(reader.ReaderError(), 0);
        for (int n = 1; n <= 3; ++n) {
            ASSERT_NE(reader.XrefEntry(n), nullptr);
            EXPECT_EQ(reader.XrefEntry(n)->Type, 'n');
            EXPECT_EQ(reader.XrefEntry(n)->Position, w.At(n));
        }
        EXPECT_EQ(Outcome(w.Text()), "4");
    }
}

// A last subsection of a single 19-byte row runs straight into "trailer"; the keyword
// must still be found.
TEST(ClassicTable, SingleNineteenByteRowBeforeTrailer) {
    PdfWriter w = SimpleDocument("3");
    std::string rows = Row(0, 65535, 'f', "\n");
    const int64_t start = w.Size();
    w.Raw("xref\n0 3\n" + rows + Row(w.At(1), 0, 'n', "\n") + Row(w.At(2), 0, 'n', "\n") + "3 1\n" +
          Row(w.At(3), 0, 'n', "\n") + "trailer\n<< /Size 4 /Root 1 0 R >>\n");
    w.StartXref(start);
    TDerivAREReader reader(w.Text());
    ASSERT_EQ(reader.ReaderError(), 0);
    EXPECT_EQ(reader.XrefEntry(3)->Position, w.At(3));
    EXPECT_EQ(Outcome(w.Text()), "3");
}

// An update whose table is empty ("0 0", CR LF) with its trailer's "<<" inside the
// 30-byte window is still a table, and its Prev is followed.
TEST(ClassicTable, EmptyUpdateTableIsATable) {
    PdfWriter w = SimpleDocument("6");
    const int64_t first = w.Table(w.Rows(), "<< /Size 4 /Root 1 0 R >>");
    const int64_t update = w.Size();
    w.Raw("xref\r\n0 0\r\ntrailer<< /Size 4 /Root 1 0 R /Prev " + std::to_string(first) +
          " >>\r\n");
    w.StartXref(update);
    EXPECT_EQ(Outcome(w.Text()), "6");
}

TEST(ClassicTable, StartxrefSlightlyOff) {
    PdfWriter w = SimpleDocument("2");
    const int64_t start = w.Size();
    w.Table(w.Rows(), "<< /Size 4 /Root 1 0 R >>");
    for (int delta : {-3, 2}) {
        std::string text = w.Text();
        const std::string right = "startxref\n" + std::to_string(start);
        text.replace(text.rfind(right), right.size(),
                     "startxref\n" + std::to_string(start + delta));
        EXPECT_EQ(Outcome(text), "2") << delta;
    }
}

// The newest section's rows win, and the newest catalog gives the count.
TEST(IncrementalUpdate, NewestDefinitionWins) {
    PdfWriter w = SimpleDocument("1");
    const int64_t first = w.Table(w.Rows(), "<< /Size 4 /Root 1 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
        .Object(4, "<< /Type /Page /Parent 2 0 R >>");
    const int64_t second = w.Table({{2, Row(w.At(2), 0, 'n')}, {4, Row(w.At(4), 0, 'n')}},
                                   "<< /Size 5 /Root 1 0 R /Prev " + std::to_string(first) + " >>");
    // The third update deletes page 3 and moves the count into a new root node 5.
    w.Object(5, "<< /Type /Pages /Kids [4 0 R] /Count 7 >>")
        .Object(1, "<< /Type /Catalog /Pages 5 0 R >>");
    // The free row's first field (the next free number) happens to be object 5's offset.
    w.Table({{1, Row(w.At(1), 0, 'n')}, {3, Row(w.At(5), 1, 'f')}, {5, Row(w.At(5), 0, 'n')}},
            "<< /Size 6 /Root 1 0 R /Prev " + std::to_string(second) + " >>");

    TDerivAREReader reader(w.Text());
    ASSERT_EQ(reader.ReaderError(), 0);
    EXPECT_EQ(reader.Trailers().size(), 3u);
    EXPECT_EQ(reader.XrefEntry(3)->Type, 'f');
    EXPECT_EQ(reader.XrefEntry(2)->Position, w.At(2));
    EXPECT_EQ(Outcome(w.Text()), "7");
    // A freed number has no object, whatever its offset field says.
    EXPECT_TRUE(reader.ObjectText(3).empty());
    EXPECT_EQ(reader.FetchObject(3), nullptr);
}

TEST(IncrementalUpdate, PrevLoopEndsAndCounts) {
    PdfWriter w = SimpleDocument("9");
    const int64_t first = w.Size();
    // The first section's Prev names the update, which names the first section again.
    const int64_t update = first + 200;
    w.Table(w.Rows(), "<< /Size 4 /Root 1 0 R /Prev " + std::to_string(update) + " >>");
    w.Raw(std::string(static_cast<size_t>(update - w.Size()), '\n'));
    ASSERT_EQ(w.Size(), update);
    w.Table({}, "<< /Size 4 /Root 1 0 R /Prev " + std::to_string(first) + " >>");
    EXPECT_EQ(Outcome(w.Text()), "9");
}

TEST(IncrementalUpdate, BrokenOlderSectionFailsTheWalkAndIsRepaired) {
    PdfWriter w = SimpleDocument("2");
    w.Table(w.Rows(), "<< /Size 4 /Root 1 0 R /Prev 5 >>");
    EXPECT_TRUE(TDerivAREReader(w.Text()).Repaired());
    EXPECT_EQ(Outcome(w.Text()), "2");
}

// Cross-reference streams: Index subsections, W widths, compressed entries.
TEST(XrefStream, IndexAndWidths) {
    PdfWriter w = SimpleDocument("5");
    w.ObjectStream(12, {{10, "<< /Type /Pages /Kids [3 0 R] /Count 11 >>"}});
    std::string data;
    for (int n = 0; n < 5; ++n) {
        if (n == 0) {
            data += Pack({{1, 0}, {2, 0}, {1, 255}});
        } else if (n == 4) {
            data += Pack({{1, 1}, {2, 0}, {1, 0}});  // object 4 is the stream itself
        } else {
            data += Pack({{1, 1}, {2, static_cast<uint64_t>(w.At(n))}, {1, 0}});
        }
    }
    data += Pack({{1, 2}, {2, 12}, {1, 0}});  // 10: member 0 of container 12
    data += Pack({{1, 7}, {2, 1}, {1, 1}});   // 11: unknown type, stores nothing
    data += Pack({{1, 1}, {2, static_cast<uint64_t>(w.At(12))}, {1, 0}});  // 12: container
    w.XrefStream(4, "/Size 13 /Index [0 5 10 3] /W [1 2 1] /Root 1 0 R", data);

    TDerivAREReader reader(w.Text());
    ASSERT_EQ(reader.ReaderError(), 0);
    EXPECT_EQ(reader.XrefEntry(0)->Type, 'f');
    EXPECT_EQ(reader.XrefEntry(2)->Position, w.At(2));
    EXPECT_EQ(reader.XrefEntry(5)->Type, 0);
    EXPECT_EQ(reader.XrefEntry(10)->Type, 'c');
    EXPECT_EQ(reader.XrefEntry(10)->Position, 12);
    EXPECT_EQ(reader.XrefEntry(11)->Type, 0);
    EXPECT_EQ(reader.XrefEntry(12)->Type, 'n');
    EXPECT_EQ(Outcome(w.Text()), "5");
    EXPECT_NE(reader.ObjectText(10).find("/Count 11"), std::string_view::npos);
}

TEST(XrefStream, WithoutIndexFillsZeroToSize) {
    PdfWriter w = SimpleDocument("3");
    std::string data = Pack({{1, 0}, {4, 0}, {2, 65535}});
    for (int n = 1; n <= 3; ++n)
        data += Pack({{1, 1}, {4, static_cast<uint64_t>(w.At(n))}, {2, 0}});
    data += Pack({{1, 1}, {4, static_cast<uint64_t>(w.Size())}, {2, 0}});
    w.XrefStream(4, "/Size 5 /W [1 4 2] /Root 1 0 R", data);
    TDerivAREReader reader(w.Text());
    ASSERT_EQ(reader.ReaderError(), 0);
    EXPECT_EQ(reader.XrefTableSize(), 5u);
    EXPECT_EQ(Outcome(w.Text()), "3");
}

// Fields wider than 4 bytes, up to 8 and beyond with leading zeros, keep their value and
// do not shift the fields after them.
TEST(XrefStream, WideFields) {
    for (int width : {5, 8, 9}) {
        SCOPED_TRACE(width);
        PdfWriter w = SimpleDocument("8");
        std::string data = Pack({{1, 0}, {width, 0}, {2, 0}});
        for (int n = 1; n <= 3; ++n)
            data += Pack({{1, 1}, {width, static_cast<uint64_t>(w.At(n))}, {2, 0}});
        w.XrefStream(4, "/Size 4 /W [1 " + std::to_string(width) + " 2] /Root 1 0 R", data);
        EXPECT_EQ(Outcome(w.Text()), "8");
    }
}

// An indirect Length gives no entries, but the older section is still read.
TEST(XrefStream, IndirectLengthStillFollowsPrev) {
    PdfWriter w = SimpleDocument("4");
    const int64_t first = w.Table(w.Rows(), "<< /Size 4 /Root 1 0 R >>");
    w.Object(5, "12");
    const int64_t second = w.Size();
    w.Raw("6 0 obj\n<< /Type /XRef /Size 7 /W [1 2 1] /Index [5 1] /Length 5 0 R /Prev " +
          std::to_string(first) + " /Root 1 0 R >>\nstream\n" +
          Pack({{1, 1}, {2, static_cast<uint64_t>(w.At(5))}, {1, 0}}) + "\nendstream\nendobj\n");
    w.StartXref(second);
    TDerivAREReader reader(w.Text());
    ASSERT_EQ(reader.ReaderError(), 0);
    EXPECT_EQ(reader.Trailers().size(), 2u);
    EXPECT_EQ(reader.XrefEntry(5), nullptr);
    EXPECT_EQ(Outcome(w.Text()), "4");
}

TEST(XrefStream, LongIndexDictionaryBeyondShortWindow) {
    PdfWriter w = SimpleDocument("6");
    std::string index = "/Index [0 4";
    for (int n = 100; n < 400; ++n)
        index += " " + std::to_string(n) + " 0";  // empty subsections
    index += "]";
    std::string data = Pack({{1, 0}, {2, 0}, {1, 0}});
    for (int n = 1; n <= 3; ++n)
        data += Pack({{1, 1}, {2, static_cast<uint64_t>(w.At(n))}, {1, 0}});
    w.XrefStream(4, "/Size 4 " + index + " /W [1 2 1] /Root 1 0 R", data);
    EXPECT_EQ(Outcome(w.Text()), "6");
}

TEST(XrefStream, NotAnXrefDictionaryFailsTheWalk) {
    PdfWriter w = SimpleDocument("2");
    const int64_t start = w.Size();
    w.Stream(4, "/Type /Metadata /Size 4 /W [1 2 1]", Pack({{1, 0}, {2, 0}, {1, 0}}));
    w.StartXref(start);
    // No trailer names a catalog: the scan finds the one object that says it is one.
    EXPECT_TRUE(TDerivAREReader(w.Text()).Repaired());
    EXPECT_EQ(Outcome(w.Text()), "2");
}

// A hybrid file's table marks the compressed objects free; its XRefStm stream says where
// they live.
TEST(HybridFile, ReadsTheStreamNamedByXRefStm) {
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .ObjectStream(4, {{2, "<< /Type /Pages /Kids [3 0 R] /Count 12 >>"}})
        .Object(3, "<< /Type /Page /Parent 2 0 R >>");
    const int64_t stream = w.Size();
    w.Stream(5, "/Type /XRef /Size 6 /Index [2 1] /W [1 2 1]", Pack({{1, 2}, {2, 4}, {1, 0}}));
    w.Table({{0, Row(0, 65535, 'f')},
             {1, Row(w.At(1), 0, 'n')},
             {2, Row(0, 0, 'f')},
             {3, Row(w.At(3), 0, 'n')},
             {4, Row(w.At(4), 0, 'n')},
             {5, Row(stream, 0, 'n')}},
            "<< /Size 6 /Root 1 0 R /XRefStm " + std::to_string(stream) + " >>");
    TDerivAREReader reader(w.Text());
    ASSERT_EQ(reader.ReaderError(), 0);
    EXPECT_EQ(reader.XrefEntry(2)->Type, 'c');
    EXPECT_EQ(Outcome(w.Text()), "12");
}

struct BrokenCase {
    const char* Name;
    std::string File;
};

class BrokenStructure : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenStructure, GivesBadStructure) {
    EXPECT_EQ(Outcome(GetParam().File), "BadStructure");
}

std::string Without(std::string text, std::string_view piece) {
    text.erase(text.rfind(piece), piece.size());
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenStructure,
    testing::Values(BrokenCase{"Empty", ""}, BrokenCase{"HeaderOnly", "%PDF-1.4\n"},
                    BrokenCase{"NoCatalog", "%PDF-1.4\n1 0 obj\n<< /Type /Pages >>\nendobj\n"}),
    [](const auto& info) { return info.param.Name; });

// A table that cannot be walked is rebuilt from the objects in the file.
class RepairedStructure : public testing::TestWithParam<BrokenCase> {};

TEST_P(RepairedStructure, CountsThroughTheScan) {
    EXPECT_TRUE(TDerivAREReader(GetParam().File).Repaired());
    EXPECT_EQ(Outcome(GetParam().File), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepairedStructure,
    testing::Values(BrokenCase{"NoStartxref", Without(SimpleFile(), "startxref")},
                    BrokenCase{"NoTrailerKeyword", Without(SimpleFile(), "trailer")},
                    BrokenCase{"UnclosedTrailer", Without(SimpleFile(), " >>")},
                    BrokenCase{"Truncated", SimpleFile().substr(0, 300)}),
    [](const auto& info) { return info.param.Name; });

}  // namespace
