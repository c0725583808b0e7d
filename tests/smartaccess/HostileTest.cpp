// Files built to make the reader loop, recurse or allocate without end.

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

// Numbers no file of this size can hold are ignored instead of sizing the table.
TEST(Hostile, HugeObjectNumbersDoNotSizeTheTable) {
    PdfWriter w = SimpleDocument("2");
    auto rows = w.Rows();
    rows.emplace_back(2147483000, Row(w.At(1), 0, 'n'));
    rows.emplace_back(2147483001, Row(w.At(2), 0, 'n'));
    const int64_t first = w.Table(rows, "<< /Size 2147483002 /Root 1 0 R >>");
    std::string data = Pack({{1, 1}, {4, static_cast<uint64_t>(w.At(2))}, {1, 0}});
    data += data;
    w.XrefStream(4,
                 "/Size 2100000002 /Index [2100000000 2] /W [1 4 1] /Prev " + std::to_string(first),
                 data);
    TDerivAREReader reader(w.Text());
    ASSERT_EQ(reader.ReaderError(), 0);
    EXPECT_LE(reader.XrefTableSize(), size_t{1} << 20);
    EXPECT_EQ(Outcome(w.Text()), "2");
}

TEST(Hostile, LongPrevChainIsFollowedWithoutRecursion) {
    PdfWriter w = SimpleDocument("4");
    int64_t previous = w.Table(w.Rows(), "<< /Size 4 /Root 1 0 R >>");
    for (int i = 0; i < 20000; ++i) {
        const int64_t start = w.Size();
        w.Raw("xref\n0 1\n" + Row(0, 65535, 'f') + "trailer\n<< /Size 4 /Prev " +
              std::to_string(previous) + " >>\n");
        previous = start;
    }
    w.StartXref(previous);
    TDerivAREReader reader(w.Text());
    ASSERT_EQ(reader.ReaderError(), 0);
    EXPECT_EQ(reader.Trailers().size(), 20001u);
    EXPECT_EQ(Outcome(w.Text()), "4");
}

// Two containers that each hold the other: the root node in either cannot be reached.
TEST(Hostile, ContainersHoldingEachOther) {
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string data = Pack({{1, 0}, {2, 0}, {1, 0}});
    data += Pack({{1, 1}, {2, static_cast<uint64_t>(w.At(1))}, {1, 0}});
    data += Pack({{1, 2}, {2, 5}, {1, 0}});  // 2 in 5
    data += Pack({{1, 0}, {2, 0}, {1, 0}});
    data += Pack({{1, 1}, {2, static_cast<uint64_t>(w.Size())}, {1, 0}});
    data += Pack({{1, 2}, {2, 6}, {1, 0}});  // 5 in 6
    data += Pack({{1, 2}, {2, 5}, {1, 1}});  // 6 in 5
    w.XrefStream(4, "/Size 7 /W [1 2 1] /Root 1 0 R", data);
    TDerivAREReader reader(w.Text());
    ASSERT_EQ(reader.ReaderError(), 0);
    EXPECT_EQ(reader.FetchObject(2), nullptr);
    EXPECT_EQ(Outcome(w.Text()), "1");
}

// Streams whose lengths are streams whose lengths are streams... and references to
// references: each ends after a fixed number of steps.
TEST(Hostile, LongChainsEnd) {
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 10 0 R >>");
    for (int n = 10; n < 300; ++n)
        w.Object(n, std::to_string(n + 1) + " 0 R");
    w.Object(300, "<< /Type /Pages /Count 3 >>");
    for (int n = 400; n < 700; ++n) {
        w.Object(n, "<< /Length " + std::to_string(n + 1) + " 0 R >>\nstream\nabc\nendstream");
    }
    w.Table(w.Rows(), "<< /Size 701 /Root 1 0 R >>");
    TDerivAREReader reader(w.Text());
    ASSERT_EQ(reader.ReaderError(), 0);
    EXPECT_NE(reader.FetchObject(400), nullptr);
    EXPECT_EQ(Outcome(w.Text()), "1");
}

}  // namespace
