/*
 * Builds small PDF page trees as text, loads each into a document with its page tree attached, and
 * checks how the tree counts, finds and selects pages. A table of cases drives one parameterized
 * test that looks up each page twice, first through PageReference and then through FindPage, and
 * checks that numbers outside the pages find nothing. Other tests cover the depth limit, a wide
 * flat tree looked up page by page, and the parent and last reference a search leaves behind.
 * Further tests cover out-of-range selection, mapping references to page numbers, per-page
 * annotations and resetting the document.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "PdfText.h"

using namespace pdf;
using pagetest::LoadedDocument;
using pagetest::PdfText;

namespace {

// Always object 1, and it names object 2 as the root, so every case's second body is the root
// Pages node.
const std::string Catalog = "<< /Type /Catalog /Pages 2 0 R >>";
// Cases repeat this body for every leaf, so a leaf's object number is its index in Bodies plus
// one.
const std::string Leaf = "<< /Type /Page /Parent 2 0 R >>";

// One tree to search: Bodies become objects 1, 2, ... in order, and Name labels the gtest
// instance.
struct SearchCase {
    const char* Name;
    std::vector<std::string> Bodies;
    // Expected PageCount. It is 0 when the count is missing, negative or not a number, and 10^12
    // is held to 2147483647, the int32_t maximum.
    int32_t Count;
    // Object numbers of pages 1, 2, ...; the page after the last one is not found.
    std::vector<int32_t> Pages;
};

// gtest calls this overload to print a failing parameter by its name rather than by its raw bytes.
void PrintTo(const SearchCase& c, std::ostream* out) {
    *out << c.Name;
}

// In "Nested" the root holds node 3 over pages 4 and 5 and node 6 over pages 7 and 8, so pages 1
// to 4 are objects 4, 5, 7 and 8. In the cycle cases a kid already on the path is passed over, so
// "KidsCycleToSelf" finds objects 3 and 4 although its root counts 5.
const SearchCase SearchCases[] = {
    {"Flat",
     {Catalog, "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R] >>", Leaf, Leaf, Leaf},
     3,
     {3, 4, 5}},
    {"Nested",
     {Catalog, "<< /Type /Pages /Count 4 /Kids [3 0 R 6 0 R] >>",
      "<< /Type /Pages /Count 2 /Kids [4 0 R 5 0 R] >>", Leaf, Leaf,
      "<< /Type /Pages /Count 2 /Kids [7 0 R 8 0 R] >>", Leaf, Leaf},
     4,
     {4, 5, 7, 8}},
    // Kids as many as pages, but the first kid is a node: the fast path must fall back.
    {"MixedKidsMatchingCount",
     {Catalog, "<< /Type /Pages /Count 2 /Kids [3 0 R 5 0 R] >>",
      "<< /Type /Pages /Count 1 /Kids [4 0 R] >>", Leaf, Leaf},
     2,
     {4, 5}},
    {"CountMissing", {Catalog, "<< /Type /Pages /Kids [3 0 R] >>", Leaf}, 0, {}},
    {"CountNegative", {Catalog, "<< /Type /Pages /Count -3 /Kids [3 0 R] >>", Leaf}, 0, {}},
    {"CountNotANumber", {Catalog, "<< /Type /Pages /Count /Two /Kids [3 0 R] >>", Leaf}, 0, {}},
    {"CountByReference",
     {Catalog, "<< /Type /Pages /Count 5 0 R /Kids [3 0 R 4 0 R] >>", Leaf, Leaf, "2"},
     2,
     {3, 4}},
    {"CountBelowKids",
     {Catalog, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R 5 0 R] >>", Leaf, Leaf, Leaf},
     2,
     {3, 4}},
    {"CountAboveKids",
     {Catalog, "<< /Type /Pages /Count 4 /Kids [3 0 R 4 0 R 5 0 R] >>", Leaf, Leaf, Leaf},
     4,
     {3, 4, 5}},
    {"CountHuge",
     {Catalog, "<< /Type /Pages /Count 1000000000000 /Kids [3 0 R 4 0 R] >>", Leaf, Leaf},
     2147483647,
     {3, 4}},
    {"KidsByReference",
     {Catalog, "<< /Type /Pages /Count 2 /Kids 5 0 R >>", Leaf, Leaf, "[3 0 R 4 0 R]"},
     2,
     {3, 4}},
    // A direct page, a non-page object, a missing object and a null are all passed over.
    {"OtherKidsPassedOver",
     {Catalog,
      "<< /Type /Pages /Count 2 /Kids [3 0 R << /Type /Page >> 5 0 R 99 0 R null 4 0 R] >>", Leaf,
      Leaf, "<< /Type /Annot >>"},
     2,
     {3, 4}},
    // A node whose count does not reach n is skipped whole, its pages counted.
    {"SkipsNodesByCount",
     {Catalog, "<< /Type /Pages /Count 3 /Kids [3 0 R 5 0 R] >>",
      "<< /Type /Pages /Count 1 /Kids [4 0 R] >>", Leaf,
      "<< /Type /Pages /Count 2 /Kids [6 0 R 7 0 R] >>", Leaf, Leaf},
     3,
     {4, 6, 7}},
    // A node counting fewer pages than it holds: the pages past its count are not its own.
    {"NodeCountBelowItsKids",
     {Catalog, "<< /Type /Pages /Count 3 /Kids [3 0 R 6 0 R] >>",
      "<< /Type /Pages /Count 1 /Kids [4 0 R 5 0 R] >>", Leaf, Leaf, Leaf},
     3,
     {4, 6}},
    {"EmptyNodeBetweenPages",
     {Catalog, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R 5 0 R 6 0 R] >>", Leaf,
      "<< /Type /Pages /Count 0 /Kids [] >>", Leaf, Leaf},
     2,
     {3, 5}},
    // Kids as many as pages: where the root's kid n - 1 is a page, it answers for page n.
    {"FastPathBeatsTheWalk",
     {Catalog, "<< /Type /Pages /Count 3 /Kids [3 0 R 5 0 R 6 0 R] >>",
      "<< /Type /Pages /Count 2 /Kids [4 0 R 7 0 R] >>", Leaf, Leaf, Leaf, Leaf},
     3,
     {4, 5, 6}},
    {"KidsCycleToSelf",
     {Catalog, "<< /Type /Pages /Count 5 /Kids [3 0 R 2 0 R 4 0 R] >>", Leaf, Leaf},
     5,
     {3, 4}},
    {"KidsCycleToAncestor",
     {Catalog, "<< /Type /Pages /Count 3 /Kids [5 0 R] >>", Leaf, Leaf,
      "<< /Type /Pages /Count 3 /Kids [3 0 R 2 0 R 6 0 R] >>",
      "<< /Type /Pages /Count 5 /Kids [5 0 R 2 0 R 4 0 R] >>"},
     3,
     {3, 4}},
};

// Empty fixture; each SearchCase runs FindsEveryPageAndNoMore once.
class PageSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(PageSearch, FindsEveryPageAndNoMore) {
    const SearchCase& c = GetParam();
    // Loaded tells whether the written file read back; ASSERT stops the case there, because every
    // step below uses the tree.
    LoadedDocument loaded(PdfText(c.Bodies));
    ASSERT_TRUE(loaded.Loaded);
    TPDFPageTree& tree = *loaded.Tree;
    EXPECT_EQ(tree.PageCount(), c.Count);
    // First by reference, which may answer from what the load's search cached...
    for (size_t i = 0; i < c.Pages.size(); ++i) {
        // Pages is indexed from 0 while page numbers start at 1, so index i is page i + 1.
        const int32_t n = static_cast<int32_t>(i) + 1;
        int32_t number = 0;
        // Starts from values the call must overwrite, -1 being no generation, so a true result
        // with untouched outputs fails the checks below.
        int32_t generation = -1;
        EXPECT_TRUE(tree.PageReference(n, number, generation)) << "page " << n;
        EXPECT_EQ(number, c.Pages[i]) << "page " << n;
        EXPECT_EQ(generation, 0);
    }
    // ...then by a fresh search each.
    for (size_t i = 0; i < c.Pages.size(); ++i) {
        const int32_t n = static_cast<int32_t>(i) + 1;
        // FindPage returns the page dictionary, whose IndirectNumber is the object it was read
        // from.
        TPDFDictionary* page = tree.FindPage(n);
        ASSERT_NE(page, nullptr) << "page " << n;
        EXPECT_EQ(page->IndirectNumber, c.Pages[i]) << "page " << n;
    }
    // The first number past the expected pages is checked only where the count claims it. For
    // example, "CountAboveKids" counts 4 but holds 3 pages, so page 4 must come back null.
    const int32_t after = static_cast<int32_t>(c.Pages.size()) + 1;
    if (after <= c.Count) {
        EXPECT_EQ(tree.FindPage(after), nullptr);
    }
    // Numbers below 1 never name a page.
    EXPECT_EQ(tree.FindPage(0), nullptr);
    EXPECT_EQ(tree.FindPage(-1), nullptr);
    // The load leaves page 1 current when there is any page and 0 otherwise, and the FindPage
    // calls above leave it there.
    EXPECT_EQ(tree.CurrentPageNumber(), c.Pages.empty() ? 0 : 1);
    // The document asks the tree page by page until a page is missing.
    if (!c.Pages.empty()) {
        // For "Nested", object 8 at generation 0 must give 4, its 1-based position among the
        // pages.
        EXPECT_EQ(loaded.Document->PageIndexOf(c.Pages.back(), 0),
                  static_cast<int32_t>(c.Pages.size()));
    }
    // Object 1 is the catalog and never a page, so its index is 0.
    EXPECT_EQ(loaded.Document->PageIndexOf(1, 0), 0);
}

// The name generator turns each case's Name into its test name, so names must be unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(Trees, PageSearch, testing::ValuesIn(SearchCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A chain of single-kid nodes `levels` deep above one page.
std::string ChainText(int levels) {
    // The catalog is object 1 and node i is object i + 2, whose first kid is object i + 3, the
    // next node. The second kid, 99999, is an object that does not exist.
    std::vector<std::string> bodies{Catalog};
    for (int i = 0; i < levels; ++i) {
        bodies.push_back("<< /Type /Pages /Count 1 /Kids [" + std::to_string(i + 3) +
                         " 0 R 99999 0 R] >>");
    }
    // The page ends the chain as object levels + 2, with no Parent.
    bodies.push_back("<< /Type /Page >>");
    return PdfText(bodies);
}

TEST(PageSearchDepth, DeepTreeWithinTheLimitIsFound) {
    // MaxPageTreeDepth nodes put the page at the deepest level the search still reaches.
    LoadedDocument loaded(ChainText(MaxPageTreeDepth));
    ASSERT_TRUE(loaded.Loaded);
    TPDFDictionary* page = loaded.Tree->FindPage(1);
    ASSERT_NE(page, nullptr);
    // The nodes take objects 2 through MaxPageTreeDepth + 1, so the page is the next number.
    EXPECT_EQ(page->IndirectNumber, MaxPageTreeDepth + 2);
    EXPECT_EQ(loaded.Tree->CurrentPageNumber(), 1);
}

TEST(PageSearchDepth, DeeperTreeEndsWithoutPage) {
    // At 5000 nodes the search returns no page, and the load leaves no current page either.
    LoadedDocument loaded(ChainText(5000));
    ASSERT_TRUE(loaded.Loaded);
    EXPECT_EQ(loaded.Tree->FindPage(1), nullptr);
    EXPECT_EQ(loaded.Tree->CurrentPageNumber(), 0);
    EXPECT_EQ(loaded.Tree->CurrentPage(), nullptr);
}

TEST(PageSearchScale, PageByPageOverAWideTreeStaysLinear) {
    // Count one above the kids, so every search walks; the page-by-page lookup of the last
    // page must not walk the whole array once per page.
    constexpr int32_t Pages = 20000;
    std::string kids;
    // Slot 1 holds a placeholder until the loop has listed every kid.
    std::vector<std::string> bodies{Catalog, ""};
    for (int32_t i = 0; i < Pages; ++i) {
        kids += std::to_string(i + 3) + " 0 R ";
        bodies.push_back(Leaf);
    }
    // The count is Pages + 1 against Pages kids, so the root never offers the
    // kids-as-many-as-pages shortcut and every lookup walks.
    bodies[1] = "<< /Type /Pages /Count " + std::to_string(Pages + 1) + " /Kids [" + kids + "] >>";
    LoadedDocument loaded(PdfText(bodies));
    ASSERT_TRUE(loaded.Loaded);
    // The catalog is 1 and the root 2, so page i is object i + 2, and the last, object Pages + 2,
    // has index Pages.
    EXPECT_EQ(loaded.Document->PageIndexOf(Pages + 2, 0), Pages);
    loaded.Tree->SelectPage(Pages);
    EXPECT_EQ(loaded.Tree->CurrentPage()->IndirectNumber, Pages + 2);
}

TEST(PageSearchState, ParentAndReferenceFollowTheSearch) {
    // Root 2 holds node 3 (pages 5 and 6) and then page 4, and it counts 4 while holding 3 pages.
    // So pages 1 to 3 are objects 5, 6 and 4, and page 4 does not exist.
    LoadedDocument loaded(
        PdfText({Catalog, "<< /Type /Pages /Count 4 /Kids [3 0 R 4 0 R] >>",
                 "<< /Type /Pages /Count 2 /Kids [5 0 R 6 0 R] >>", Leaf, Leaf, Leaf}));
    ASSERT_TRUE(loaded.Loaded);
    TPDFPageTree& tree = *loaded.Tree;
    int32_t number = 0;
    int32_t generation = 0;

    // Page 3 is object 4, a direct kid of the root, so the search leaves 2 as the parent.
    ASSERT_NE(tree.FindPage(3), nullptr);
    EXPECT_EQ(tree.Parent()->IndirectNumber, 2);
    ASSERT_TRUE(tree.LastReference(number, generation));
    EXPECT_EQ(number, 4);

    // Page 2 is object 6, found under node 3.
    ASSERT_NE(tree.FindPage(2), nullptr);
    EXPECT_EQ(tree.Parent()->IndirectNumber, 3);

    // Asking for another page's reference leaves the last search as it was.
    ASSERT_TRUE(tree.PageReference(3, number, generation));
    EXPECT_EQ(number, 4);
    ASSERT_TRUE(tree.LastReference(number, generation));
    EXPECT_EQ(number, 6);
    EXPECT_EQ(tree.Parent()->IndirectNumber, 3);

    // A search that finds nothing remembers no reference.
    EXPECT_EQ(tree.FindPage(4), nullptr);
    EXPECT_FALSE(tree.LastReference(number, generation));
}

TEST(PageSelection, OutOfRangeFallsBackToTheCurrentPage) {
    // Two flat pages, objects 3 and 4.
    LoadedDocument loaded(
        PdfText({Catalog, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>", Leaf, Leaf}));
    ASSERT_TRUE(loaded.Loaded);
    TPDFPageTree& tree = *loaded.Tree;
    tree.SelectPage(2);
    EXPECT_EQ(tree.CurrentPageNumber(), 2);
    EXPECT_EQ(tree.CurrentPage()->IndirectNumber, 4);
    // Each of these numbers leaves page 2 selected and loaded instead of clearing it.
    for (int32_t n : {0, 3, -7}) {
        tree.SelectPage(n);
        EXPECT_EQ(tree.CurrentPageNumber(), 2);
        EXPECT_TRUE(tree.PageLoaded());
    }
    int32_t number = 0;
    int32_t generation = 0;
    tree.SelectPage(1);
    ASSERT_TRUE(tree.LastReference(number, generation));
    EXPECT_EQ(number, 3);
    // From the cache, the selection still tells which reference it took.
    tree.SelectPage(2);
    ASSERT_TRUE(tree.LastReference(number, generation));
    EXPECT_EQ(number, 4);
}

// PageNumberOf gives a reference's 1-based page number, or 0 when it names no page. A wrong
// generation (4 1), the root (2), an inner node (3) and a missing object (9) all give 0.
TEST(PageSelection, PageNumberOfReferences) {
    LoadedDocument flat(
        PdfText({Catalog, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>", Leaf, Leaf}));
    LoadedDocument nested(PdfText({Catalog, "<< /Type /Pages /Count 2 /Kids [3 0 R] >>",
                                   "<< /Type /Pages /Count 2 /Kids [4 0 R 5 0 R] >>", Leaf, Leaf}));
    ASSERT_TRUE(flat.Loaded);
    ASSERT_TRUE(nested.Loaded);
    struct Case {
        LoadedDocument* Document;
        int32_t Number;
        int32_t Generation;
        int32_t Expected;
    };
    const Case cases[] = {
        {&flat, 3, 0, 1},   {&flat, 4, 0, 2},   {&flat, 4, 1, 0},   {&flat, 2, 0, 0},
        {&nested, 4, 0, 1}, {&nested, 5, 0, 2}, {&nested, 3, 0, 0}, {&nested, 9, 0, 0},
    };
    for (const Case& c : cases) {
        // NewIndRef makes the reference through the document's own structure.
        TPDFIndRef* ref = c.Document->Document->Structure.NewIndRef(c.Number, c.Generation);
        EXPECT_EQ(c.Document->Tree->PageNumberOf(*ref), c.Expected)
            << c.Number << " " << c.Generation;
    }
}

TEST(PageSelection, AnnotationsFollowThePage) {
    // Page 3's Annots points to array object 5, which lists annotation 6 twice; both entries
    // count, so page 1 has 2 and page 2, without Annots, has 0.
    LoadedDocument loaded(
        PdfText({Catalog, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>",
                 "<< /Type /Page /Annots 5 0 R >>", Leaf, "[6 0 R 6 0 R]", "<< /Type /Annot >>"}));
    ASSERT_TRUE(loaded.Loaded);
    EXPECT_EQ(loaded.Tree->Annotations().Count(), 2);
    loaded.Tree->SelectPage(2);
    EXPECT_EQ(loaded.Tree->Annotations().Count(), 0);
}

TEST(PageTreeLife, ResetEmptiesTreeAndFonts) {
    LoadedDocument loaded(PdfText({Catalog, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>", Leaf}));
    ASSERT_TRUE(loaded.Loaded);
    // The font is added to the tree's Fonts, which ResetDocument must then empty.
    ASSERT_NE(loaded.Tree->NewEastAsianFont(1), nullptr);
    EXPECT_EQ(loaded.Tree->Fonts().size(), 1u);
    loaded.Document->ResetDocument();
    EXPECT_EQ(loaded.Tree->Fonts().size(), 0u);
    EXPECT_EQ(loaded.Tree->PageCount(), 0);
    EXPECT_EQ(loaded.Tree->CurrentPage(), nullptr);
    EXPECT_EQ(loaded.Tree->PageResources(), nullptr);
    // The blank document gets its marked stream like any loaded one.
    loaded.Document->NewBlankDocument();
    // In the blank document object 2 carries the Contents array, which here holds only object 5.
    EXPECT_EQ(loaded.Tree->CurrentPageNumber(), 1);
    EXPECT_EQ(loaded.ObjectText(2).find("/Contents [ 5 0 R ]") != std::string::npos, true);
}

}  // namespace
