/*
 * Loads a one-page PDF, writes it to memory and reads the bytes back to check what saving adds: a
 * marked content stream appended to the page's Contents as a new object. Each run that adds an
 * East Asian font also adds a font pair under its own resource name. Saving the reloaded file
 * again shows the stream is found and not added a second time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "PdfText.h"
#include "RorevUZEFiles.h"

using namespace pdf;
using pagetest::LoadedDocument;
using pagetest::PdfText;

namespace {

// A failed write is only a non-fatal expectation, so callers carry on with whatever bytes were
// written.
std::string Saved(LoadedDocument& loaded) {
    testpdf::MemoryStream out;
    EXPECT_TRUE(loaded.Document->WriteDocument(out));
    return out.Bytes;
}

// One load of the file that adds the East Asian font and saves.
std::string RunWithFont(const std::string& file, std::string& resourceName) {
    LoadedDocument loaded(file);
    EXPECT_TRUE(loaded.Loaded);
    TPDFFont* font = loaded.Tree->NewEastAsianFont(1);
    EXPECT_NE(font, nullptr);
    // Returns an empty string when no font is made, leaving resourceName unset.
    if (font == nullptr) return {};
    EXPECT_TRUE(loaded.Tree->SelectFont(font));
    resourceName = font->ResourceName;
    return Saved(loaded);
}

const std::string Original =
    PdfText({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
             "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
             "<< /Length 5 >>\nstream\nBT ET\nendstream"});

TEST(SaveReload, MarkedStreamIsWrittenAndFoundAgain) {
    LoadedDocument first(Original);
    ASSERT_TRUE(first.Loaded);
    const std::string saved = Saved(first);

    LoadedDocument second(saved);
    ASSERT_TRUE(second.Loaded);
    // Original has objects 1 to 4, so 5 is the marked stream added by the save, appended after
    // object 4 in the page's Contents.
    EXPECT_EQ(second.LargestNumber(), 5);
    EXPECT_EQ(second.Tree->CurrentPage()->GetValue("Contents")->WriteText(), "[ 4 0 R 5 0 R ]");
    EXPECT_EQ(second.ObjectText(5), "<<\n/Length 0\n/LC /zIZE\n>>\nstream\n\nendstream");
    // Saved again unchanged, the file keeps its objects.
    LoadedDocument third(Saved(second));
    ASSERT_TRUE(third.Loaded);
    EXPECT_EQ(third.LargestNumber(), 5);
}

TEST(SaveReload, EveryRunAddsItsOwnFontPair) {
    std::string firstName;
    std::string secondName;
    const std::string once = RunWithFont(Original, firstName);
    const std::string twice = RunWithFont(once, secondName);
    // The second run loads the first run's output, and both names must stay distinct in the page's
    // resources.
    EXPECT_NE(firstName, secondName);

    LoadedDocument loaded(twice);
    ASSERT_TRUE(loaded.Loaded);
    // 5 the marked stream, 6 and 7 the first pair, 8 and 9 the second.
    EXPECT_EQ(loaded.LargestNumber(), 9);
    const std::string page = loaded.ObjectText(3);
    EXPECT_NE(page.find("/" + firstName + " 6 0 R"), std::string::npos) << page;
    EXPECT_NE(page.find("/" + secondName + " 8 0 R"), std::string::npos) << page;
    EXPECT_NE(loaded.ObjectText(6).find("/DescendantFonts [ 7 0 R ]"), std::string::npos);
    EXPECT_NE(loaded.ObjectText(8).find("/DescendantFonts [ 9 0 R ]"), std::string::npos);
    // The second run finds the marked stream and adds none, so Contents still ends with object 5.
    EXPECT_EQ(page.find("/Contents [ 4 0 R 5 0 R ]") != std::string::npos, true) << page;
}

}  // namespace
