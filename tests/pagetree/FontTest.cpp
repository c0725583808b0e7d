/*
 * Tests font creation and font resources in the page tree. NewEastAsianFont and NewStandardFont
 * register font objects in the loaded document's pool and give each font its own resource name.
 * AddFontToPage and SelectFont place a font entry in the resource dictionary the current page
 * uses, which is the page's own, its immediate parent's, a referenced one, or a new one. The
 * painter records the selected font and a pending Tf operator without writing anything to the
 * content. Documents come from PdfText and are loaded by LoadedDocument, which may append a marked
 * content stream before the fonts are made.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "PdfText.h"

using namespace pdf;
using pagetest::LoadedDocument;
using pagetest::PdfText;

namespace {

// The page's only content is already a marked empty stream, so the load adds no object and new
// fonts start right after object 4.
const std::string OnePage =
    PdfText({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
             "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
             "<< /Length 0 /LC /zIZE >>\nstream\n\nendstream"});

// The expected Type0 dictionary in its written key order; cidReference points at the descendant
// CIDFont and suffix is the style added to the base font name.
std::string Type0Text(const std::string& cidReference, const std::string& suffix) {
    return "<<\n/Type /Font\n/DescendantFonts [ " + cidReference +
           " ]\n/BaseFont /HeiseiKakuGo-W5-UniJIS-UCS2-H" + suffix +
           "\n/Subtype /Type0\n/Encoding /UniJIS-UCS2-H\n>>\n";
}

// The expected CIDFont text, where only the style suffix, StemV and the W array change. The caller
// passes the object's own written W array, so this comparison checks the other entries and their
// order, while WidthsArrayIsWellFormed checks the array itself.
std::string CidFontText(const std::string& suffix, int stemV, const std::string& widths) {
    return "<<\n/Type /Font\n/DW 1000\n"
           "/CIDSystemInfo <<\n/Supplement 4\n/Ordering (Japan1)\n/Registry (Adobe)\n>>\n"
           "/FontDescriptor <<\n/Type /FontDescriptor\n/Ascent 752\n/CapHeight 737\n"
           "/Descent -221\n/Flags 4\n/FontBBox [ -92 -250 1010 922 ]\n"
           "/FontName /HeiseiKakuGo-W5" +
           suffix + "\n/ItalicAngle 0\n/StemV " + std::to_string(stemV) +
           "\n/XHeight 553\n/Style <<\n/Panose <0801020B0600000000000000>\n>>\n>>\n"
           "/BaseFont /HeiseiKakuGo-W5" +
           suffix + "\n/Subtype /CIDFontType0\n/W " + widths + "\n>>\n";
}

TEST(EastAsianFont, ObjectsHoldEveryEntryInOrder) {
    const struct {
        int32_t Id;
        const char* Suffix;
        int StemV;
    } cases[] = {{1, "", 80}, {2, ",Bold", 140}, {3, ",BoldItalic", 140}, {4, ",Italic", 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Id);
        LoadedDocument loaded(OnePage);
        ASSERT_TRUE(loaded.Loaded);
        const int32_t before = loaded.LargestNumber();
        TPDFFont* font = loaded.Tree->NewEastAsianFont(c.Id);
        ASSERT_NE(font, nullptr);
        // The Type0 font is registered first, its CIDFont right after.
        ASSERT_EQ(loaded.LargestNumber(), before + 2);
        EXPECT_EQ(font->ReferenceNumber, before + 1);
        EXPECT_EQ(font->ReferenceGeneration, 0);
        EXPECT_EQ(font->Kind, TPDFFont::EastAsianKind);
        EXPECT_EQ(font->BaseFontName, "HeiseiKakuGo-W5");
        EXPECT_EQ(font->FontDictionary->IndirectNumber, before + 1);

        // The W array is read from the registered CIDFont so its written text can be placed into
        // the expected dictionary.
        TPDFObject* cid = loaded.Document->FindObject(before + 2)->ObjectValue();
        TPDFObject* widths = As<TPDFDictionary>(cid)->GetValue("W");
        ASSERT_NE(As<TPDFArray>(widths), nullptr);
        EXPECT_EQ(loaded.ObjectText(before + 1),
                  Type0Text(std::to_string(before + 2) + " 0 R", c.Suffix));
        EXPECT_EQ(loaded.ObjectText(before + 2),
                  CidFontText(c.Suffix, c.StemV, widths->WriteText()));
    }
}

// The widths array in the CIDFont form: "c [w ...]" or "first last w", CIDs rising.
TEST(EastAsianFont, WidthsArrayIsWellFormed) {
    TPDFStructure pool;
    // The widths text is parsed on its own in a bare pool, wrapped in brackets to form one array.
    auto* widths = As<TPDFArray>(pool.ParseObject("[" + std::string(EastAsianWidthsText()) + "]"));
    ASSERT_NE(widths, nullptr);
    // A missing or non-numeric item yields -1, which the ASSERT_GE(..., 1) check below rejects.
    auto number = [&](int32_t i) {
        auto* value = As<TPDFNumeric>(widths->ItemAt(i));
        return value != nullptr ? value->AsInteger() : -1;
    };
    struct Entry {
        int64_t First;
        int64_t Last;
        std::vector<int64_t> Widths;
    };
    std::vector<Entry> entries;
    int32_t i = 0;
    // If an array follows the start CID, the entry is "c [w ...]" covering c to c + n - 1 and the
    // walk moves 2 items on. Otherwise it is "first last w" and the walk moves 3, so "127 137 333"
    // becomes CIDs 127 to 137 at width 333.
    while (i < widths->Count()) {
        ASSERT_GE(number(i), 1) << "at " << i;
        if (auto* list = As<TPDFArray>(widths->ItemAt(i + 1))) {
            // The first entry starts at 1 with 125 widths and so covers CIDs 1 to 125, which is
            // why "126 [ 611 ]" comes next.
            Entry entry{number(i), number(i) + list->Count() - 1, {}};
            for (TPDFObject* item : list->Items) {
                ASSERT_NE(As<TPDFNumeric>(item), nullptr);
                entry.Widths.push_back(As<TPDFNumeric>(item)->AsInteger());
            }
            entries.push_back(entry);
            i += 2;
        } else {
            ASSERT_GE(number(i + 1), number(i)) << "at " << i;
            ASSERT_GT(number(i + 2), 0) << "at " << i;
            entries.push_back({number(i), number(i + 1), {number(i + 2)}});
            i += 3;
        }
    }
    ASSERT_FALSE(entries.empty());
    // Each range must start after the previous one ends, so CIDs rise with no overlap.
    for (size_t k = 1; k < entries.size(); ++k) {
        EXPECT_GT(entries[k].First, entries[k - 1].Last) << "entry " << k;
    }
    for (const Entry& entry : entries) {
        for (int64_t w : entry.Widths) {
            EXPECT_GT(w, 0);
            // Every width must lie in 1..1100.
            EXPECT_LE(w, 1100);
        }
    }
    const Entry& first = entries.front();
    EXPECT_EQ(first.First, 1);
    ASSERT_EQ(first.Widths.size(), 125u);
    EXPECT_EQ(std::vector<int64_t>(first.Widths.begin(), first.Widths.begin() + 8),
              (std::vector<int64_t>{278, 278, 355, 556, 556, 889, 667, 191}));
    const std::string text = widths->WriteText();
    // Spot checks on the written text cover both entry forms and ranges up to 632.
    for (const char* quoted : {"126 [ 611 ]", "127 137 333", "164 169 667", "231 632 500"}) {
        EXPECT_NE(text.find(quoted), std::string::npos) << quoted;
    }
    // The last entry covers the single CID 8718 with width 500.
    EXPECT_EQ(entries.back().First, 8718);
    EXPECT_EQ(entries.back().Widths, std::vector<int64_t>{500});
    EXPECT_EQ(entries.back().Last, 8718);
}

TEST(EastAsianFont, UnknownIdsMakeNothing) {
    LoadedDocument loaded(OnePage);
    ASSERT_TRUE(loaded.Loaded);
    const int32_t before = loaded.LargestNumber();
    // Ids outside 1..4 return null, register no object and leave the tree's font list empty.
    for (int32_t id : {0, 5, -1}) {
        EXPECT_EQ(loaded.Tree->NewEastAsianFont(id), nullptr) << id;
    }
    EXPECT_EQ(loaded.LargestNumber(), before);
    EXPECT_TRUE(loaded.Tree->Fonts().empty());
}

TEST(EastAsianFont, PoolWithoutRegistrationBuildsNothing) {
    // On a bare TPDFStructure both builders return false, the font gets no reference and the
    // pool's used count does not change.
    TPDFStructure pool;
    const size_t used = pool.UsedCount();
    TPDFFont font(pool, "RorevUZEF00000000");
    EXPECT_FALSE(font.BuildEastAsianFont(1));
    EXPECT_FALSE(font.BuildStandardFont("Helvetica"));
    EXPECT_FALSE(font.HasReference());
    EXPECT_EQ(pool.UsedCount(), used);
}

// Indices 0 to 13 are accepted, for example 0 Courier, 4 Helvetica and 11 Times-BoldItalic.
// Indices 12 and 13 (Symbol, ZapfDingbats) get no Encoding entry, and 14 or -1 return null without
// adding objects.
TEST(StandardFont, OneDictionaryWithEncodingExceptSymbolFonts) {
    const struct {
        int32_t Index;
        const char* Text;
    } cases[] = {
        {0,
         "<<\n/Type /Font\n/Subtype /Type1\n/BaseFont /Courier\n/Encoding /WinAnsiEncoding\n>>\n"},
        {4,
         "<<\n/Type /Font\n/Subtype /Type1\n/BaseFont /Helvetica\n/Encoding "
         "/WinAnsiEncoding\n>>\n"},
        {11,
         "<<\n/Type /Font\n/Subtype /Type1\n/BaseFont /Times-BoldItalic\n"
         "/Encoding /WinAnsiEncoding\n>>\n"},
        {12, "<<\n/Type /Font\n/Subtype /Type1\n/BaseFont /Symbol\n>>\n"},
        {13, "<<\n/Type /Font\n/Subtype /Type1\n/BaseFont /ZapfDingbats\n>>\n"},
    };
    for (const auto& c : cases) {
        LoadedDocument loaded(OnePage);
        ASSERT_TRUE(loaded.Loaded);
        TPDFFont* font = loaded.Tree->NewStandardFont(c.Index);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->Kind, TPDFFont::StandardKind);
        // A standard font is one dictionary, so its reference is the newest object number.
        EXPECT_EQ(font->ReferenceNumber, loaded.LargestNumber());
        EXPECT_EQ(loaded.ObjectText(font->ReferenceNumber), c.Text);
    }
    LoadedDocument loaded(OnePage);
    const int32_t before = loaded.LargestNumber();
    EXPECT_EQ(loaded.Tree->NewStandardFont(14), nullptr);
    EXPECT_EQ(loaded.Tree->NewStandardFont(-1), nullptr);
    EXPECT_EQ(loaded.LargestNumber(), before);
}

// A resource name is the prefix plus eight lower-case hex digits. Two fonts built from the same id
// still get different names, and all three are kept in Fonts.
TEST(FontNames, EveryFontGetsItsOwnResourceName) {
    LoadedDocument loaded(OnePage);
    ASSERT_TRUE(loaded.Loaded);
    TPDFFont* a = loaded.Tree->NewEastAsianFont(1);
    TPDFFont* b = loaded.Tree->NewEastAsianFont(1);
    TPDFFont* c = loaded.Tree->NewStandardFont(4);
    const std::regex form("RorevUZEF[0-9a-f]{8}");
    for (TPDFFont* font : {a, b, c}) {
        ASSERT_NE(font, nullptr);
        EXPECT_TRUE(std::regex_match(font->ResourceName, form)) << font->ResourceName;
    }
    EXPECT_NE(a->ResourceName, b->ResourceName);
    EXPECT_NE(a->ResourceName, c->ResourceName);
    EXPECT_EQ(loaded.Tree->Fonts().size(), 3u);
}

// ---------------------------------------------------------------------------------------
// Font resources of the current page

struct ResourceCase {
    // Pages holds extra entries for Pages node 2, Page extra entries for page 3, and Object4 and
    // Object5 the texts of objects 4 and 5.
    const char* Name;
    // Objects 3 on: 3 the page (its dictionary's extra entries), 4 and 5 for the case's use.
    std::string Pages;
    std::string Page;
    std::string Object4;
    std::string Object5;
    // Where the font entry must land, as an object number and the text expected there.
    int32_t Holder;
    std::string HolderText;
};

// Lets gtest print the case name in failure messages.
void PrintTo(const ResourceCase& c, std::ostream* out) {
    *out << c.Name;
}

// The font under test is a standard font named RorevUZEF00000000, built as object 7 (the
// load adds the marked stream as 6).
const std::string Entry = "/RorevUZEF00000000 7 0 R";

// InheritedFromParent puts the entry in parent resources 4 after F1 and leaves page 3 alone.
// FontDictionaryByReference puts it in object 5. Resources or Font values that are not
// dictionaries make the page get a new direct Resources with a Font dictionary. An existing
// reference under the same name is replaced by 7 0 R, while a value of another kind is kept.
const ResourceCase ResourceCases[] = {
    {"PageWithoutFonts", "", "/Resources << /ProcSet [/PDF] >>", "null", "null", 3,
     "/Resources <<\n/ProcSet [ /PDF ]\n/Font <<\n" + Entry + "\n>>\n>>"},
    {"PageWithoutResources", "", "", "null", "null", 3,
     "/Resources <<\n/Font <<\n" + Entry + "\n>>\n>>"},
    {"InheritedFromParent", "/Resources 4 0 R", "", "<< /Font << /F1 5 0 R >> >>", "null", 4,
     "<<\n/Font <<\n/F1 5 0 R\n" + Entry + "\n>>\n>>\n"},
    {"SharedByReference", "", "/Resources 4 0 R", "<< >>", "null", 4,
     "<<\n/Font <<\n" + Entry + "\n>>\n>>\n"},
    {"FontDictionaryByReference", "", "/Resources << /Font 5 0 R >>", "null", "<< /F1 4 0 R >>", 5,
     "<<\n/F1 4 0 R\n" + Entry + "\n>>\n"},
    {"ResourcesNotADictionary", "", "/Resources 42", "null", "null", 3,
     "/Resources <<\n/Font <<\n" + Entry + "\n>>\n>>"},
    {"ResourcesReferToANumber", "", "/Resources 4 0 R", "42", "null", 3,
     "/Resources <<\n/Font <<\n" + Entry + "\n>>\n>>"},
    {"FontNotADictionary", "", "/Resources << /Font [1 2] >>", "null", "null", 3,
     "/Resources <<\n/Font <<\n" + Entry + "\n>>\n>>"},
    {"StaleEntryReplaced", "", "/Resources << /Font << /RorevUZEF00000000 4 0 R >> >>", "null",
     "null", 3, "/Resources <<\n/Font <<\n" + Entry + "\n>>\n>>"},
    {"OtherKindOfEntryKept", "", "/Resources << /Font << /RorevUZEF00000000 /Mine >> >>", "null",
     "null", 3, "/Resources <<\n/Font <<\n/RorevUZEF00000000 /Mine\n>>\n>>"},
};

class FontResources : public testing::TestWithParam<ResourceCase> {};

// AddFontToPage runs twice; each expected text closes with ">>" right after the entry, so a
// duplicated entry would fail the match.
TEST_P(FontResources, FontLandsInTheResourcesThePageUses) {
    const ResourceCase& c = GetParam();
    LoadedDocument loaded(
        PdfText({"<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Count 1 /Kids [3 0 R] " + c.Pages + " >>",
                 "<< /Type /Page /Parent 2 0 R " + c.Page + " >>", c.Object4, c.Object5}));
    ASSERT_TRUE(loaded.Loaded);
    // Five source objects plus the marked stream the load appends as 6.
    ASSERT_EQ(loaded.LargestNumber(), 6);
    // The font is built straight on the document's structure with a fixed name, so the expected
    // texts can quote it as object 7.
    TPDFFont font(loaded.Document->Structure, "RorevUZEF00000000");
    ASSERT_TRUE(font.BuildStandardFont("Helvetica"));
    ASSERT_EQ(font.ReferenceNumber, 7);
    loaded.Tree->AddFontToPage(font);
    loaded.Tree->AddFontToPage(font);
    EXPECT_NE(loaded.ObjectText(c.Holder).find(c.HolderText), std::string::npos)
        << loaded.ObjectText(c.Holder);
    // When the entry belongs in another object, the page itself must not get one.
    if (c.Holder != 3) {
        EXPECT_EQ(loaded.ObjectText(3).find("RorevUZEF"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FontResources, testing::ValuesIn(ResourceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Page 4's immediate parent 3 has no Resources, so the font goes into the page itself, and the
// grandparent's resources 5 stay empty.
TEST(FontResourcesInheritance, OnlyTheImmediateParentIsAsked) {
    LoadedDocument loaded(PdfText({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Count 1 /Kids [3 0 R] /Resources 5 0 R >>",
                                   "<< /Type /Pages /Count 1 /Kids [4 0 R] /Parent 2 0 R >>",
                                   "<< /Type /Page /Parent 3 0 R >>", "<< >>"}));
    ASSERT_TRUE(loaded.Loaded);
    TPDFFont* font = loaded.Tree->NewEastAsianFont(1);
    ASSERT_TRUE(loaded.Tree->SelectFont(font));
    EXPECT_EQ(loaded.ObjectText(5), "<<\n>>\n");
    EXPECT_NE(loaded.ObjectText(4).find("/" + font->ResourceName), std::string::npos);
}

TEST(FontSelection, OnlyFontsOfTheDocumentAreSelected) {
    LoadedDocument loaded(OnePage);
    LoadedDocument other(OnePage);
    ASSERT_TRUE(loaded.Loaded);
    ASSERT_TRUE(other.Loaded);
    TPDFFont* foreign = other.Tree->NewEastAsianFont(1);
    const std::string pageBefore = loaded.ObjectText(3);
    // A font from another document and null are both rejected, with the page, the painter's font
    // and the pending operator left unchanged.
    EXPECT_FALSE(loaded.Tree->SelectFont(foreign));
    EXPECT_FALSE(loaded.Tree->SelectFont(nullptr));
    EXPECT_EQ(loaded.ObjectText(3), pageBefore);
    EXPECT_EQ(loaded.Tree->Painter().CurrentFont(), nullptr);
    EXPECT_EQ(loaded.Tree->Painter().PendingFontOperator(), "");

    TPDFFont* own = loaded.Tree->NewEastAsianFont(1);
    // For an own font the painter records it, queues Tf at the default size 12, sets
    // TextStateChanged and adds the entry to page 3's resources.
    ASSERT_TRUE(loaded.Tree->SelectFont(own));
    EXPECT_EQ(loaded.Tree->Painter().CurrentFont(), own);
    EXPECT_EQ(loaded.Tree->Painter().PendingFontOperator(), "/" + own->ResourceName + " 12 Tf");
    EXPECT_NE(loaded.Tree->Painter().StateFlags() & TPDFPainter::TextStateChanged, 0u);
    EXPECT_NE(loaded.ObjectText(3).find("/" + own->ResourceName + " " +
                                        std::to_string(own->ReferenceNumber) + " 0 R"),
              std::string::npos);
}

TEST(FontSelection, WithoutPagesTheFontReachesNoPage) {
    // Without /Count there is no current page, so the load appends no marker. SelectFont still
    // returns true, the page and Pages objects stay as written, and only the two font objects are
    // added (3 to 5).
    LoadedDocument loaded(
        PdfText({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
                 "<< /Type /Page /Parent 2 0 R >>"}));
    ASSERT_TRUE(loaded.Loaded);
    EXPECT_EQ(loaded.Tree->CurrentPage(), nullptr);
    EXPECT_EQ(loaded.LargestNumber(), 3);
    TPDFFont* font = loaded.Tree->NewEastAsianFont(1);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(loaded.Tree->SelectFont(font));
    EXPECT_EQ(loaded.ObjectText(3), "<<\n/Type /Page\n/Parent 2 0 R\n>>\n");
    EXPECT_EQ(loaded.ObjectText(2), "<<\n/Type /Pages\n/Kids [ 3 0 R ]\n>>\n");
    EXPECT_EQ(loaded.LargestNumber(), 5);
}

TEST(PainterFont, SizeAndOperator) {
    TPDFStructure pool;
    TPDFFont font(pool, "RorevUZEF0123abcd");
    const struct {
        double Size;
        double Kept;
        const char* Operator;
    } cases[] = {
        {12, 12, "/RorevUZEF0123abcd 12 Tf"},
        {10.5, 10.5, "/RorevUZEF0123abcd 10.5 Tf"},
        {1.0 / 3, 1.0 / 3, "/RorevUZEF0123abcd 0.3333 Tf"},
        {0, 1, "/RorevUZEF0123abcd 1 Tf"},
        {-4, 1, "/RorevUZEF0123abcd 1 Tf"},
    };
    TPDFPainter painter;
    painter.LoadContent("q Q");
    for (const auto& c : cases) {
        painter.SetFont(&font, c.Size);
        EXPECT_DOUBLE_EQ(painter.FontSize(), c.Kept);
        EXPECT_EQ(painter.PendingFontOperator(), c.Operator);
    }
    // Choosing a font writes nothing into the content.
    EXPECT_EQ(painter.ContentText(), "q Q");
    // Reset clears the font, the pending operator and the content buffer.
    painter.Reset();
    EXPECT_EQ(painter.CurrentFont(), nullptr);
    EXPECT_EQ(painter.PendingFontOperator(), "");
    EXPECT_EQ(painter.ContentText(), "");
}

}  // namespace
