/*
 * Tests that loading or selecting a page turns its Contents entry into an array whose last element
 * is a marked content stream, and that the painter holds that stream's decoded data. Each case
 * builds a small document text with PageWith, loads it through LoadedDocument, and compares the
 * page's Contents, object 7 and any objects added from 8 on. It checks once after the load and
 * again after selecting page 1 a second time, which shows the work is not repeated. Other tests
 * cover what counts as a marker, the size limit for reusing one, writing painter content back, and
 * a Contents array shared by two pages.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "PdfText.h"
#include "RorevUZEFlate.h"

using namespace pdf;
using pagetest::LoadedDocument;
using pagetest::PdfText;

namespace {

// The written texts of the empty streams a load creates: the marked one appended as the last
// stream, and the unmarked one that replaces an array element that is no stream.
const std::string MarkedEmpty = "<<\n/Length 0\n/LC /zIZE\n>>\nstream\n\nendstream";
const std::string UnmarkedEmpty = "<<\n/Length 0\n>>\nstream\n\nendstream";

// The Length comes from the data size and extra is spliced in after it, so StreamBody(" /LC
// /zIZE", "0 g") gives "<< /Length 3 /LC /zIZE >>\nstream\n0 g\nendstream".
std::string StreamBody(const std::string& extra, const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + extra + " >>\nstream\n" + data +
           "\nendstream";
}

// Objects 1 catalog, 2 Pages, 3 the page (with `contents` in its dictionary), 4 and 5 plain
// content streams, 6 a marked stream, 7 an array of 4 and 5; new objects start at 8.
std::string PageWith(const std::string& contents, const std::string& marked = "") {
    // A non-empty marked replaces object 6, so tests can try other marker forms or sizes;
    // otherwise object 6 is a marked stream holding "0 g".
    return PdfText({"<< /Type /Catalog /Pages 2 0 R >>",
                    "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                    "<< /Type /Page /Parent 2 0 R " + contents + " >>", StreamBody("", "BT ET"),
                    StreamBody("", "q Q"),
                    marked.empty() ? StreamBody(" /LC /zIZE", "0 g") : marked, "[4 0 R 5 0 R]"});
}

// One parametrised case; Name also becomes the gtest case name through the instantiation below.
struct ContentsCase {
    const char* Name;
    std::string Contents;
    // The page's Contents after the load, and object 7 (the shared array) after it.
    std::string PageContents;
    std::string Array7;
    // Texts of the objects the load added, from 8 on.
    std::vector<std::string> NewObjects;
    // What the painter holds: the decoded last content stream.
    std::string Painted;
};

// gtest finds this overload by argument-dependent lookup and prints the case name instead of a
// byte dump in failure messages.
void PrintTo(const ContentsCase& c, std::ostream* out) {
    *out << c.Name;
}

const std::string Array7 = "[ 4 0 R 5 0 R ]";

// In MissingElement the marker is added first as 8, then the unresolvable 99 0 R becomes new empty
// stream 9, giving "[ 4 0 R 9 0 R 8 0 R ]"; with a direct number nothing is added and
// LargestNumber stays 7.
const ContentsCase ContentsCases[] = {
    {"SingleStreamReference", "/Contents 4 0 R", "[ 4 0 R 8 0 R ]", Array7, {MarkedEmpty}, ""},
    {"DirectArray", "/Contents [4 0 R 5 0 R]", "[ 4 0 R 5 0 R 8 0 R ]", Array7, {MarkedEmpty}, ""},
    {"ReferenceToArray", "/Contents 7 0 R", "7 0 R", "[ 4 0 R 5 0 R 8 0 R ]", {MarkedEmpty}, ""},
    {"Missing", "", "[ 8 0 R ]", Array7, {MarkedEmpty}, ""},
    {"Null", "/Contents null", "[ 8 0 R ]", Array7, {MarkedEmpty}, ""},
    {"EmptyArray", "/Contents []", "[ 8 0 R ]", Array7, {MarkedEmpty}, ""},
    {"AlreadyMarked", "/Contents [4 0 R 6 0 R]", "[ 4 0 R 6 0 R ]", Array7, {}, "0 g"},
    {"AlreadyMarkedSingle", "/Contents 6 0 R", "[ 6 0 R ]", Array7, {}, "0 g"},
    // The marker must be the last stream, not just any.
    {"MarkedNotLast",
     "/Contents [6 0 R 4 0 R]",
     "[ 6 0 R 4 0 R 8 0 R ]",
     Array7,
     {MarkedEmpty},
     ""},
    // Elements that are no stream become new empty streams, after the marker was added.
    {"MissingElement",
     "/Contents [4 0 R 99 0 R]",
     "[ 4 0 R 9 0 R 8 0 R ]",
     Array7,
     {MarkedEmpty, UnmarkedEmpty},
     ""},
    {"DictionaryElement",
     "/Contents [1 0 R 5 0 R 2]",
     "[ 9 0 R 5 0 R 10 0 R 8 0 R ]",
     Array7,
     {MarkedEmpty, UnmarkedEmpty, UnmarkedEmpty},
     ""},
    {"ReferenceToNothing",
     "/Contents 99 0 R",
     "[ 9 0 R 8 0 R ]",
     Array7,
     {MarkedEmpty, UnmarkedEmpty},
     ""},
    // Only a direct array or a reference is normalised; other direct values stay.
    {"DirectNumber", "/Contents 12", "12", Array7, {}, ""},
};

class Contents : public testing::TestWithParam<ContentsCase> {};

TEST_P(Contents, NormalisedOnceWithMarkedStreamLast) {
    const ContentsCase& c = GetParam();
    LoadedDocument loaded(PageWith(c.Contents));
    ASSERT_TRUE(loaded.Loaded);
    TPDFPageTree& tree = *loaded.Tree;
    ASSERT_EQ(tree.CurrentPageNumber(), 1);
    EXPECT_TRUE(tree.PageLoaded());

    // Running the same checks before and after SelectPage(1) shows that a second selection neither
    // appends another marker nor rewrites Contents.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        TPDFObject* contents = tree.CurrentPage()->GetValue("Contents");
        ASSERT_NE(contents, nullptr);
        EXPECT_EQ(contents->WriteText(), c.PageContents);
        EXPECT_EQ(loaded.ObjectText(7), c.Array7);
        // Seven source objects plus the case's new ones, e.g. 10 for DictionaryElement.
        ASSERT_EQ(loaded.LargestNumber(), 7 + static_cast<int32_t>(c.NewObjects.size()));
        for (size_t i = 0; i < c.NewObjects.size(); ++i) {
            EXPECT_EQ(loaded.ObjectText(8 + static_cast<int32_t>(i)), c.NewObjects[i]);
        }
        EXPECT_EQ(tree.Painter().ContentText(), c.Painted);
        // Every element of a normalised array is one content stream.
        TPDFObject* target = contents;
        // ReferenceToArray keeps Contents as "7 0 R", so the array must be resolved before its
        // items are counted.
        if (auto* ref = As<TPDFIndRef>(contents)) target = ref->Resolve();
        if (auto* array = As<TPDFArray>(target)) {
            EXPECT_EQ(tree.ContentStreams().size(), array->Items.size());
        }
    };
    check("after the load");
    tree.SelectPage(1);
    check("after selecting again");
}

INSTANTIATE_TEST_SUITE_P(Forms, Contents, testing::ValuesIn(ContentsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Only the name object zIZE, spelled exactly that way, under the key /LC marks a stream; a string
// value, a lower-case name or a lower-case key each make the load append marker 8.
TEST(ContentsMarker, OnlyTheNameZIZEUnderLCMarks) {
    const std::string otherMarks[] = {StreamBody(" /LC (zIZE)", "0 g"),
                                      StreamBody(" /LC /zize", "0 g"),
                                      StreamBody(" /lc /zIZE", "0 g")};
    for (const std::string& marked : otherMarks) {
        LoadedDocument loaded(PageWith("/Contents 6 0 R", marked));
        ASSERT_TRUE(loaded.Loaded);
        EXPECT_EQ(loaded.ObjectText(3).find("/Contents [ 6 0 R 8 0 R ]") != std::string::npos, true)
            << marked;
    }
}

// A marked stream of exactly MaxMarkedStreamBytes is reused: no object is added and the painter
// holds all its bytes. One byte more makes the load append marker 8, and the painter then starts
// empty.
TEST(ContentsMarker, LargeMarkedStreamIsNotReused) {
    const struct {
        size_t Size;
        bool Appended;
    } cases[] = {{MaxMarkedStreamBytes, false}, {MaxMarkedStreamBytes + 1, true}};
    for (const auto& c : cases) {
        LoadedDocument loaded(
            PageWith("/Contents 6 0 R", StreamBody(" /LC /zIZE", std::string(c.Size, 'x'))));
        ASSERT_TRUE(loaded.Loaded);
        EXPECT_EQ(loaded.LargestNumber(), c.Appended ? 8 : 7) << c.Size;
        EXPECT_EQ(loaded.Tree->Painter().ContentText().size(), c.Appended ? 0 : c.Size);
    }
}

TEST(ContentsMarker, PainterHoldsTheDecodedLastStream) {
    // The marked stream is Flate-compressed here, so the painter text proves it was inflated;
    // ContentStreams lists stream 4 first and the marker second.
    const std::string packed = DeflateData("1 0 0 1 72 720 cm");
    LoadedDocument loaded(
        PageWith("/Contents [4 0 R 6 0 R]", StreamBody(" /Filter /FlateDecode /LC /zIZE", packed)));
    ASSERT_TRUE(loaded.Loaded);
    EXPECT_EQ(loaded.LargestNumber(), 7);
    EXPECT_EQ(loaded.Tree->Painter().ContentText(), "1 0 0 1 72 720 cm");
    ASSERT_EQ(loaded.Tree->ContentStreams().size(), 2u);
    EXPECT_EQ(loaded.Tree->ContentStreams()[0]->IndirectNumber, 4);
}

// Appending content writes the painter buffer back into marker stream 8; the expected Length 9
// covers the eight characters plus the newline shown before endstream. Stream 4 stays as it was.
TEST(ContentsMarker, DrawingWritesTheBufferBackToTheLastStream) {
    LoadedDocument loaded(PageWith("/Contents 4 0 R"));
    ASSERT_TRUE(loaded.Loaded);
    TPDFPainter& painter = loaded.Tree->Painter();
    painter.AppendContent("0 0 1 rg");
    EXPECT_EQ(loaded.ObjectText(8), "<<\n/Length 9\n/LC /zIZE\n>>\nstream\n0 0 1 rg\n\nendstream");
    EXPECT_EQ(loaded.ObjectText(4), "<<\n/Length 5\n>>\nstream\nBT ET\nendstream");
    // A reset detaches the page: nothing reaches the stream any more.
    painter.Reset();
    painter.AppendContent("1 g");
    EXPECT_EQ(loaded.ObjectText(8), "<<\n/Length 9\n/LC /zIZE\n>>\nstream\n0 0 1 rg\n\nendstream");
}

// The load adds marker 7 to shared array 5 for page 1, and selecting page 2 finds it already last,
// so LargestNumber stays 7.
TEST(ContentsMarker, SharedArrayIsMarkedForEveryPage) {
    // Two pages share one Contents array: the second selection finds the first one's marker.
    LoadedDocument loaded(PdfText(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>",
         "<< /Type /Page /Contents 5 0 R >>", "<< /Type /Page /Contents 5 0 R >>", "[6 0 R]",
         StreamBody("", "BT ET")}));
    ASSERT_TRUE(loaded.Loaded);
    loaded.Tree->SelectPage(2);
    EXPECT_EQ(loaded.ObjectText(5), "[ 6 0 R 7 0 R ]");
    EXPECT_EQ(loaded.LargestNumber(), 7);
}

}  // namespace
