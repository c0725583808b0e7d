// Fonts and the current document and page as the facade keeps them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "FacadeFixtures.h"
#include "RorevUZE0725.h"
#include "RorevUZEPageTree.h"

using namespace pdf;
using facadetest::DataPath;
using facadetest::PdfText;

namespace {

// The font dictionary the current page names under `font`'s resource name, or none.
TPDFDictionary* PageFontEntry(ZUvuviZOR& facade, const TPDFFont& font) {
    // Walks Page, Resources, Font and then the font's resource name; a missing level at any step
    // ends the walk with null, so callers can assert that an entry is absent.
    TPDFDictionary* page = facade.CurrentPage();
    if (page == nullptr) return nullptr;
    auto* resources = As<TPDFDictionary>(page->GetValue("Resources", true));
    if (resources == nullptr) return nullptr;
    auto* fonts = As<TPDFDictionary>(resources->GetValue("Font", true));
    if (fonts == nullptr) return nullptr;
    return As<TPDFDictionary>(fonts->GetValue(font.ResourceName, true));
}

size_t FontCount(ZUvuviZOR& facade) {
    // Counts the fonts held by the current document's page tree, not by one page; it dereferences
    // CurrentDocument, which a fresh facade already fills with its blank document.
    return PageTreeOf(*facade.CurrentDocument())->Fonts().size();
}

TEST(FacadeFonts, EastAsianFontIdsOneToFour) {
    ZUvuviZOR0725 facade;
    // Ids outside 1..4 return null and leave both the current font and the font count unchanged.
    for (int id : {0, 5, -1}) {
        EXPECT_EQ(facade.AddEastAsianFont(id), nullptr) << id;
        EXPECT_EQ(facade.CurrentFont(), nullptr);
        EXPECT_EQ(FontCount(facade), 0u);
    }
    for (int id = 1; id <= 4; ++id) {
        TPDFFont* font = facade.AddEastAsianFont(id);
        ASSERT_NE(font, nullptr) << id;
        EXPECT_EQ(facade.CurrentFont(), font);
        TPDFDictionary* entry = PageFontEntry(facade, *font);
        ASSERT_NE(entry, nullptr) << id;
        // Each id 1..4 gives a font recorded in the page's Font resources with Subtype /Type0, and
        // it becomes current at size 12.
        EXPECT_EQ(entry->GetValue("Subtype")->WriteText(), "/Type0");
        EXPECT_DOUBLE_EQ(facade.CurrentFontSize(), 12.0);
    }
    EXPECT_EQ(FontCount(facade), 4u);
}

TEST(FacadeFonts, StandardFontsByIndex) {
    ZUvuviZOR0725 facade;
    // Indices 0..13 cover the fourteen StandardFontNames; the BaseFont written for each index must
    // be that table's name at the same index.
    for (int index = 0; index < 14; ++index) {
        TPDFFont* font = facade.AddStandardFontById(index);
        ASSERT_NE(font, nullptr) << index;
        EXPECT_EQ(facade.CurrentFont(), font);
        TPDFDictionary* entry = PageFontEntry(facade, *font);
        ASSERT_NE(entry, nullptr) << index;
        EXPECT_EQ(entry->GetValue("BaseFont")->WriteText(),
                  "/" + std::string(ZUvuviZOR::StandardFontNames[static_cast<size_t>(index)]));
    }
    TPDFFont* current = facade.CurrentFont();
    // Out-of-range indices on either side return null without moving the current font.
    EXPECT_EQ(facade.AddStandardFontById(-1), nullptr);
    EXPECT_EQ(facade.AddStandardFontById(14), nullptr);
    EXPECT_EQ(facade.CurrentFont(), current);
    EXPECT_EQ(FontCount(facade), 14u);
}

TEST(FacadeFonts, SelectOnlyFontsOfTheCurrentDocument) {
    ZUvuviZOR0725 facade;
    ZUvuviZOR0725 other;
    TPDFFont* foreign = other.AddStandardFontById(0);
    ASSERT_NE(foreign, nullptr);
    TPDFFont* own = facade.AddStandardFontById(9);
    TPDFFont* second = facade.AddStandardFontById(10);
    ASSERT_NE(own, nullptr);

    // A font from another facade and null are both refused with 0; the current font stays the last
    // one added, and no foreign entry reaches this page.
    EXPECT_EQ(facade.SelectDocFont(foreign), 0);
    EXPECT_EQ(facade.SelectDocFont(nullptr), 0);
    EXPECT_EQ(facade.CurrentFont(), second);
    EXPECT_EQ(PageFontEntry(facade, *foreign), nullptr);

    // Selecting a font resets the size to 12, even after it was set to 30.
    facade.SetCurrentFontSize(30);
    EXPECT_EQ(facade.SelectDocFont(own), 1);
    EXPECT_EQ(facade.CurrentFont(), own);
    EXPECT_DOUBLE_EQ(facade.CurrentFontSize(), 12.0);

    // A font of a document that is no longer current belongs to no current list.
    ASSERT_EQ(facade.LoadDocumentFile(DataPath("document-classic.pdf")), 1);
    // Loading makes the new document current with no current font.
    EXPECT_EQ(facade.CurrentFont(), nullptr);
    // own belongs to the blank document, which is no longer current, so selecting it fails and the
    // current font stays null.
    EXPECT_EQ(facade.SelectDocFont(own), 0);
    EXPECT_EQ(facade.CurrentFont(), nullptr);
}

TEST(FacadeFonts, SizeNeedsAFontAndAddsHelveticaOnce) {
    ZUvuviZOR0725 facade;
    // Without a font the size reads 0; setting a size first adds Helvetica and makes it current.
    EXPECT_DOUBLE_EQ(facade.CurrentFontSize(), 0.0);
    EXPECT_EQ(facade.SetCurrentFontSize(9.5), 1);
    ASSERT_NE(facade.CurrentFont(), nullptr);
    EXPECT_EQ(facade.CurrentFont()->BaseFontName, "Helvetica");
    EXPECT_DOUBLE_EQ(facade.CurrentFontSize(), 9.5);
    // A second size and EnsureCurrentFont reuse that font, so the page tree still holds just one.
    EXPECT_EQ(facade.SetCurrentFontSize(11), 1);
    facade.EnsureCurrentFont();
    EXPECT_EQ(FontCount(facade), 1u);
    // Sizes that are not above 0 (NaN included) become 1.
    EXPECT_EQ(facade.SetCurrentFontSize(-3), 1);
    EXPECT_DOUBLE_EQ(facade.CurrentFontSize(), 1.0);
    EXPECT_EQ(facade.SetCurrentFontSize(std::numeric_limits<double>::quiet_NaN()), 1);
    EXPECT_DOUBLE_EQ(facade.CurrentFontSize(), 1.0);
}

TEST(FacadeSelection, ActivateDocumentTakesOnlyOwnDocuments) {
    ZUvuviZOR0725 facade;
    ZUvuviZOR0725 other;
    TPDFDocument* blank = facade.CurrentDocument();
    TPDFFont* blankFont = facade.AddStandardFontById(4);
    facade.AddStandardFontById(5);
    ASSERT_EQ(facade.LoadDocumentFile(DataPath("document-classic.pdf")), 1);
    TPDFDocument* loaded = facade.CurrentDocument();

    // Null and another facade's document are refused, and the loaded document stays current.
    EXPECT_EQ(facade.ActivateDocument(nullptr), 0);
    EXPECT_EQ(facade.ActivateDocument(other.CurrentDocument()), 0);
    EXPECT_EQ(facade.CurrentDocument(), loaded);

    // Reactivating the blank document restores blankFont as its current font and its page tree's
    // current page.
    EXPECT_EQ(facade.ActivateDocument(blank), 1);
    EXPECT_EQ(facade.CurrentDocument(), blank);
    EXPECT_EQ(facade.CurrentFont(), blankFont);
    ASSERT_NE(facade.CurrentPage(), nullptr);
    EXPECT_EQ(facade.CurrentPage(), PageTreeOf(*blank)->CurrentPage());
}

TEST(FacadeSelection, ActivatePageMovesAndKeepsTheFontSize) {
    ZUvuviZOR0725 facade;
    ASSERT_EQ(facade.LoadDocumentFile(DataPath("document-classic.pdf")), 1);
    TPDFDictionary* first = facade.CurrentPage();
    ASSERT_NE(first, nullptr);
    TPDFFont* font = facade.AddStandardFontById(11);
    ASSERT_EQ(facade.SetCurrentFontSize(17), 1);

    // Moving to page 2 keeps the font and its size of 17 and registers the font in the new page's
    // resources.
    EXPECT_EQ(facade.ActivatePage(2), 1);
    EXPECT_NE(facade.CurrentPage(), first);
    EXPECT_EQ(facade.CurrentFont(), font);
    EXPECT_DOUBLE_EQ(facade.CurrentFontSize(), 17.0);
    // The font is registered with the new page too.
    EXPECT_NE(PageFontEntry(facade, *font), nullptr);

    TPDFDictionary* second = facade.CurrentPage();
    // This document has two pages, so 3, 0 and -1 return 0 and leave page 2 current.
    for (int n : {3, 0, -1}) {
        EXPECT_EQ(facade.ActivatePage(n), 0) << n;
        EXPECT_EQ(facade.CurrentPage(), second) << n;
    }
    // Page numbers start at 1; going back to the first page keeps the size.
    EXPECT_EQ(facade.ActivatePage(1), 1);
    EXPECT_EQ(facade.CurrentPage(), first);
    EXPECT_DOUBLE_EQ(facade.CurrentFontSize(), 17.0);
}

TEST(FacadeSelection, DocumentWithoutPagesLoadsNoneToSelect) {
    // "Count" 0 but a Pages dictionary: loads, has no page to make current.
    const std::string empty =
        PdfText({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 /Kids [] >>"});
    ZUvuviZOR0725 facade;
    std::istringstream stream(empty);
    // The load returns 1 even though no page becomes current, so ActivatePage(1) has nothing to
    // select.
    ASSERT_EQ(facade.LoadDocumentStream(stream), 1);
    EXPECT_EQ(facade.CurrentPage(), nullptr);
    EXPECT_EQ(facade.ActivatePage(1), 0);
    // A font can still be made; there is just no page to put it on.
    EXPECT_NE(facade.AddStandardFontById(4), nullptr);
    EXPECT_EQ(facade.SetInfoEntry(1, "still works"), 1);
}

}  // namespace

namespace {

// Pages of an encrypted document whose empty password verifies are decrypted as they are
// reached, and written back encrypted.
TEST(FacadeSelection, PagesOfAnEncryptedDocument) {
    ZUvuviZOR0725 facade;
    // The empty password verifies for this file, so it loads without SetOpenPassword and
    // EncryptionState reads 1.
    ASSERT_EQ(facade.LoadDocumentFile(DataPath("smart-rc4-40.pdf")), 1);
    ASSERT_EQ(facade.CurrentDocument()->EncryptionState(), 1);
    // Pages reached out of order are each decrypted when they are reached.
    for (int n : {5, 2, 4})
        EXPECT_EQ(facade.ActivatePage(n), 1) << n;
    facadetest::MemoryStream out;
    // The save writes those pages encrypted again; both a reload from a file and a direct link
    // over the saved bytes must still see all five pages.
    ASSERT_EQ(facade.SaveDocumentStream(out), 1);

    facadetest::TempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    const std::string path = folder.File("saved.pdf");
    facadetest::WriteFile(path, out.Bytes);
    ZUvuviZOR0725 reloaded;
    ASSERT_EQ(reloaded.LoadDocumentFile(path), 1);
    EXPECT_EQ(reloaded.ActivatePage(5), 1);
    DOvuzuRIVEzid* link = reloaded.OpenDirectFromStream(out.Bytes, "");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(reloaded.DirectPageCount(link), 5);
    // qpdf is optional; when it is installed, its check must pass on the saved file.
    if (std::system("qpdf --version >/dev/null 2>&1") == 0) {
        const std::string check = "qpdf --check '" + path + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(check.c_str()), 0) << "qpdf --check fails on the saved file";
    }
}

}  // namespace
