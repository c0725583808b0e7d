// The page count: the root node's "Count", and the objects the reader fetches for it.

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

// One RootCount row; Expected is the text Outcome gives, the page count or the problem when the
// file does not open.
struct CountCase {
    const char* Name;
    std::string Count;  // the root node's "Count" text
    std::string Extra;  // object 4's body, when given
    const char* Expected;
};

class RootCount : public testing::TestWithParam<CountCase> {};

// Rows() lists object 0 and each object written, so object 4 appears in the table only when Extra
// supplied it, while /Size stays 5 either way.
TEST_P(RootCount, GivesPageCount) {
    const CountCase& c = GetParam();
    PdfWriter w = SimpleDocument(c.Count);
    if (!c.Extra.empty()) w.Object(4, c.Extra);
    w.Table(w.Rows(), "<< /Size 5 /Root 1 0 R >>");
    EXPECT_EQ(Outcome(w.Text()), c.Expected);
}

// Expected counts: 12.6 is rounded to 13, a reference is followed to an integer object (23), a
// name, a missing entry, a reference to a name or to itself give 1, a negative count gives 0, and
// 99999999999999 is held to 2147483647, the largest 32-bit signed int.
INSTANTIATE_TEST_SUITE_P(
    Cases, RootCount,
    testing::Values(CountCase{"Plain", "17", "", "17"}, CountCase{"Rounded", "12.6", "", "13"},
                    CountCase{"Reference", "4 0 R", "23", "23"},
                    CountCase{"ReferenceToName", "4 0 R", "/Six", "1"},
                    CountCase{"Name", "/Many", "", "1"}, CountCase{"Missing", "", "", "1"},
                    CountCase{"Zero", "0", "", "0"}, CountCase{"Negative", "-3", "", "0"},
                    CountCase{"Huge", "99999999999999", "", "2147483647"},
                    CountCase{"ReferenceCycle", "4 0 R", "4 0 R", "1"}),
    [](const auto& info) { return info.param.Name; });

struct CatalogCase {
    const char* Name;
    std::string Catalog;
    std::string Extra;  // object 4
    const char* Expected;
};

class Catalog : public testing::TestWithParam<CatalogCase> {};

TEST_P(Catalog, FindsTheRootNode) {
    const CatalogCase& c = GetParam();
    PdfWriter w;
    // Object 4 is written as "null" when Extra is empty, so it always exists; node 2's count of 5
    // shows up only when the catalog's /Pages reaches object 2.
    w.Object(1, c.Catalog)
        .Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 5 >>")
        .Object(3, "<< /Type /Page /Parent 2 0 R >>")
        .Object(4, c.Extra.empty() ? "null" : c.Extra);
    w.Table(w.Rows(), "<< /Size 5 /Root 1 0 R >>");
    EXPECT_EQ(Outcome(w.Text()), c.Expected);
}

// Only a /Pages that ends at dictionary object 2, directly or through object 4 holding "2 0 R",
// yields 5; a direct dictionary, missing object 8, number 0, a stream, a loop or a string catalog
// all give 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Catalog,
    testing::Values(
        CatalogCase{"Indirect", "<< /Type /Catalog /Pages 2 0 R >>", "", "5"},
        CatalogCase{"DirectPages", "<< /Type /Catalog /Pages << /Count 9 >> >>", "", "1"},
        CatalogCase{"PagesMissingObject", "<< /Type /Catalog /Pages 8 0 R >>", "", "1"},
        CatalogCase{"PagesFreeNumber", "<< /Type /Catalog /Pages 0 0 R >>", "", "1"},
        CatalogCase{"PagesIsAStream", "<< /Type /Catalog /Pages 4 0 R >>",
                    "<< /Count 3 /Length 2 >>\nstream\nab\nendstream", "1"},
        // A reference stored as an object is followed; a loop of them ends.
        CatalogCase{"PagesThroughReference", "<< /Type /Catalog /Pages 4 0 R >>", "2 0 R", "5"},
        CatalogCase{"PagesReferenceLoop", "<< /Type /Catalog /Pages 4 0 R >>", "4 0 R", "1"},
        CatalogCase{"NoCatalog", "(not a dictionary)", "", "1"}),
    [](const auto& info) { return info.param.Name; });

// The newest trailer without "Root" defers to an older one.
TEST(Trailers, RootFromAnOlderTrailer) {
    // The first section lists objects 0 to 3 and carries Root; its offset is kept for the update's
    // /Prev.
    PdfWriter w = SimpleDocument("6");
    const int64_t first = w.Table(w.Rows(), "<< /Size 4 /Root 1 0 R >>");
    w.Object(4, "(new)");
    // The update's table is the single subsection "4 1" and its trailer has no Root, so the
    // catalog is found only by walking /Prev; neither trailer has Info.
    w.Table({{4, Row(w.At(4), 0, 'n')}}, "<< /Size 5 /Prev " + std::to_string(first) + " >>");
    TDerivAREReader reader(w.Text());
    ASSERT_EQ(reader.ReaderError(), 0);
    EXPECT_NE(reader.TrailerDictionary("Root"), nullptr);
    EXPECT_NE(reader.TrailerReference("Root"), nullptr);
    EXPECT_EQ(reader.TrailerDictionary("Info"), nullptr);
    EXPECT_EQ(Outcome(w.Text()), "6");
}

// A container's data: "Length" exact, short, past the object, indirect or missing; the
// data then runs up to "endstream". Without "endstream" there is no stream.
TEST(StreamData, LengthRules) {
    // The header "2 0 " puts member 2 at offset 0 after a 4-byte header, matching /First 4; the
    // whole data is 19 bytes, the exact Length.
    const std::string data = "2 0 << /Count 21 >>";
    struct Case {
        std::string Length;
        std::string Tail;  // after the data
        const char* Expected;
    };
    const std::string exact = std::to_string(data.size());
    // Length 19 passes with LF, CRLF or a space before "endstream"; 5, 5000, 9 0 R (object 9 holds
    // "19") and /X still give 21 because the data runs to "endstream"; "\nend" alone leaves member
    // 2 unreachable, so 1.
    for (const Case& c : {Case{exact, "\nendstream", "21"}, Case{exact, "\r\nendstream", "21"},
                          Case{exact, " endstream", "21"}, Case{"5", "\nendstream", "21"},
                          Case{"5000", "\nendstream", "21"}, Case{"9 0 R", "\nendstream", "21"},
                          Case{"/X", "\nendstream", "21"}, Case{exact, "\nend", "1"}}) {
        SCOPED_TRACE(c.Length + c.Tail);
        PdfWriter w;
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .Object(5, "<< /Type /ObjStm /N 1 /First 4 /Length " + c.Length + " >>\nstream\n" +
                           data + c.Tail)
            .Object(9, exact);
        // Entries follow /W [1 2 1] (type, two-byte offset or container, one-byte index) in the
        // order /Index [0 3 5 1 9 2] names: 0, 1, 2, then 5, then 9 and 10; offsets must stay
        // below 65536.
        std::string entries = Pack({{1, 0}, {2, 0}, {1, 0}});
        entries += Pack({{1, 1}, {2, static_cast<uint64_t>(w.At(1))}, {1, 0}});
        entries += Pack({{1, 2}, {2, 5}, {1, 0}});
        entries += Pack({{1, 1}, {2, static_cast<uint64_t>(w.At(5))}, {1, 0}});
        entries += Pack({{1, 1}, {2, static_cast<uint64_t>(w.At(9))}, {1, 0}});
        // w.Size() is where XrefStream will write object 10, the cross-reference stream itself.
        entries += Pack({{1, 1}, {2, static_cast<uint64_t>(w.Size())}, {1, 0}});
        w.XrefStream(10, "/Size 11 /Index [0 3 5 1 9 2] /W [1 2 1] /Root 1 0 R", entries);
        EXPECT_EQ(Outcome(w.Text()), c.Expected);
    }
}

// Root and the root node inside object streams, compressed or not, with the member offsets
// measured from "First".
TEST(ObjectStreams, MembersByIndex) {
    // With no /Index, /Size 6 covers objects 0 to 5: 0 free, 1 to 3 in container 5 at indexes 0 to
    // 2, 4 the cross-reference stream at the current end, 5 the container.
    for (bool flate : {true, false}) {
        SCOPED_TRACE(flate);
        PdfWriter w;
        w.ObjectStream(5,
                       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                        {2, "<< /Type /Pages /Kids [3 0 R] /Count 14 >>"},
                        {3, "<< /Type /Page /Parent 2 0 R >>"}},
                       flate);
        std::string data = Pack({{1, 0}, {2, 0}, {1, 0}});
        for (int n = 1; n <= 3; ++n)
            data += Pack({{1, 2}, {2, 5}, {1, static_cast<uint64_t>(n - 1)}});
        data += Pack({{1, 1}, {2, static_cast<uint64_t>(w.Size())}, {1, 0}});
        data += Pack({{1, 1}, {2, static_cast<uint64_t>(w.At(5))}, {1, 0}});
        w.XrefStream(4, "/Size 6 /W [1 2 1] /Root 1 0 R", data);
        TDerivAREReader reader(w.Text());
        ASSERT_EQ(reader.ReaderError(), 0);
        // The member's text keeps the "\n" that ObjectStream adds after each body.
        EXPECT_EQ(std::string(reader.ObjectText(3)), "<< /Type /Page /Parent 2 0 R >>\n");
        EXPECT_EQ(Outcome(w.Text()), "14");
    }
}

// Container and Index fill object 2's type-2 row; Dictionary goes into container 5, to which
// Stream adds a correct Length.
struct MemberCase {
    const char* Name;
    uint64_t Container;
    uint64_t Index;
    std::string Dictionary;  // the container's dictionary entries
    std::string Data;
};

class BrokenMember : public testing::TestWithParam<MemberCase> {};

// Root node 2 lives in container 5; every broken form leaves the count at 1.
TEST_P(BrokenMember, GivesNoObject) {
    const MemberCase& c = GetParam();
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Stream(5, c.Dictionary, c.Data);
    // Rows for 0 to 5: 0 and 3 free, 1 plain, 2 in c.Container at c.Index, 4 the cross-reference
    // stream written next, 5 the container.
    std::string data = Pack({{1, 0}, {2, 0}, {1, 0}});
    data += Pack({{1, 1}, {2, static_cast<uint64_t>(w.At(1))}, {1, 0}});
    data += Pack({{1, 2}, {2, c.Container}, {1, c.Index}});
    data += Pack({{1, 0}, {2, 0}, {1, 0}});
    data += Pack({{1, 1}, {2, static_cast<uint64_t>(w.Size())}, {1, 0}});
    data += Pack({{1, 1}, {2, static_cast<uint64_t>(w.At(5))}, {1, 0}});
    w.XrefStream(4, "/Size 6 /W [1 2 1] /Root 1 0 R", data);
    TDerivAREReader reader(w.Text());
    ASSERT_EQ(reader.ReaderError(), 0);
    EXPECT_EQ(reader.FetchObject(2), nullptr);
    EXPECT_EQ(Outcome(w.Text()), "1");
}

// The header "2 0 " is four bytes, hence /First 4 below.
const std::string Member = "2 0 << /Count 4 >>";

// Each case breaks one link: header names 7, index 1 with /N 1, a non-ObjStm type, no /First, /N 2
// with one header pair, container 1 the catalog, container 2 the member itself, or FlateDecode
// over uncompressed data.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenMember,
    testing::Values(
        MemberCase{"WrongNumber", 5, 0, "/Type /ObjStm /N 1 /First 4", "7 0 << /Count 4 >>"},
        MemberCase{"IndexPastN", 5, 1, "/Type /ObjStm /N 1 /First 4", Member},
        MemberCase{"NotObjStm", 5, 0, "/Type /XObject /N 1 /First 4", Member},
        MemberCase{"NoFirst", 5, 0, "/Type /ObjStm /N 1", Member},
        MemberCase{"HeaderTooShort", 5, 0, "/Type /ObjStm /N 2 /First 4", Member},
        MemberCase{"ContainerIsNotAStream", 1, 0, "/Type /ObjStm /N 1 /First 4", Member},
        // Member 2 is its own container: the fetch must end.
        MemberCase{"ContainerIsTheMember", 2, 0, "/Type /ObjStm /N 1 /First 4", Member},
        MemberCase{"UndecodableData", 5, 0, "/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode",
                   Member}),
    [](const auto& info) { return info.param.Name; });

// Fetching 4 to 103 fills a hundred entries; fetching 104 drops object 4 even though 4 was fetched
// again just before, so the oldest is the first fetched rather than the least recently used, and 4
// then comes back as a new object.
TEST(ObjectCache, KeepsAHundredAndDropsTheOldest) {
    PdfWriter w = SimpleDocument("1");
    for (int n = 4; n < 110; ++n)
        w.Object(n, std::to_string(n));
    w.Table(w.Rows(), "<< /Size 110 /Root 1 0 R >>");
    TDerivAREReader reader(w.Text());
    ASSERT_EQ(reader.ReaderError(), 0);
    pdf::TPDFObject* first = reader.FetchObject(4);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reader.FetchObject(4), first);
    for (int n = 5; n < 104; ++n)
        reader.FetchObject(n);
    EXPECT_EQ(reader.FetchObject(4), first);  // a hundred held, object 4 among them
    reader.FetchObject(104);
    pdf::TPDFObject* again = reader.FetchObject(4);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
}

// Unparsable text yields "BadStructure", null reader, info and document, and a count of 0; a
// SimpleFile with Count 3 opens with an empty Problem.
TEST(Link, FailedLinkHoldsNothing) {
    pdf::DOvuzuRIVEzid link("not a pdf", "");
    EXPECT_FALSE(link.Okay());
    EXPECT_EQ(link.Problem(), "BadStructure");
    EXPECT_EQ(link.Reader(), nullptr);
    EXPECT_EQ(link.Info(), nullptr);
    EXPECT_EQ(link.Document(), nullptr);
    EXPECT_EQ(link.PageCount(), 0);

    const std::string file = SimpleFile("3");
    pdf::DOvuzuRIVEzid good(file, "");
    EXPECT_TRUE(good.Okay());
    EXPECT_EQ(good.Problem(), "");
    EXPECT_EQ(good.PageCount(), 3);
}

}  // namespace
