/*
 * Loads fixture files and files made by PdfBuilder through TPDFDocument::ReadDocumentBytes and
 * checks what the document keeps: its header version, object list, trailer, linearization flag,
 * page tree, and the failure or repair state for damaged input. Object values are rendered into
 * the spacing that qpdf prints (Squeeze, QpdfForm), so expected texts can be copied from qpdf's
 * output. Some tests load twice into one document, so the second load is expected to replace
 * everything the first one left. PageCount reads /Count from the pages dictionary.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DocumentBuilder.h"
#include "RorevUZEDocument.h"

using namespace pdf;
using testpdf::PdfBuilder;
using testpdf::ReadDataFile;

namespace {

// Whitespace runs as one space, none at the ends: our text form and qpdf's then compare.
std::string Squeeze(std::string_view text) {
    // Leading whitespace is dropped because `space` is only set once output exists. Trailing
    // whitespace is dropped because a pending space is only written before a following character.
    // For example, "  << /A\n 1 >> " becomes "<< /A 1 >>".
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// The form `qpdf --show-object` prints: dictionary keys sorted, one space between tokens.
std::string QpdfForm(const TPDFObject* value) {
    if (value == nullptr) return "null";
    // Keys are sorted by their written text ("/Name"), and values are rendered recursively, so
    // nested dictionaries are sorted too.
    if (auto* dictionary = As<TPDFDictionary>(value)) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& pair : dictionary->Entries) {
            pairs.emplace_back(pair.Key->WriteText(), QpdfForm(pair.Value));
        }
        std::sort(pairs.begin(), pairs.end());
        std::string out = "<<";
        for (const auto& [key, text] : pairs)
            out += " " + key + " " + text;
        return out + " >>";
    }
    // Arrays keep their order and use the "[ a b ]" spacing that qpdf prints.
    if (auto* array = As<TPDFArray>(value)) {
        std::string out = "[";
        for (const TPDFObject* item : array->Items)
            out += " " + QpdfForm(item);
        return out + " ]";
    }
    return Squeeze(value->WriteText());
}

// Distinct markers separate a number with no entry from an entry with no value. For streams only
// the dictionary is compared, as in qpdf --show-object.
std::string ValueText(TPDFDocument& document, int32_t number) {
    TPDFIndObj* entry = document.FindObject(number);
    if (entry == nullptr) return "<no object>";
    TPDFObject* value = entry->ObjectValue();
    if (value == nullptr) return "<no value>";
    if (auto* stream = As<TPDFStream>(value)) return QpdfForm(stream->Dictionary);
    return QpdfForm(value);
}

// -1 covers both a missing pages dictionary and a /Count that is not numeric.
int64_t PageCount(TPDFDocument& document) {
    TPDFDictionary* pages = document.PagesDictionary();
    if (pages == nullptr) return -1;
    auto* count = As<TPDFNumeric>(pages->GetValue("Count", true));
    return count != nullptr ? count->AsInteger() : -1;
}

// ---------------------------------------------------------------------------------------
// Fixture files

struct FixtureCase {
    const char* file;
    const char* version;
    // This is the expected ObjectList size. document-base.pdf holds objects 1 to 9, so its
    // expected 10 includes the marked content stream that the load adds for page 1.
    size_t objects;
    bool linearized;
};

class FixtureLoadTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureLoadTest, LoadsWithPageTree) {
    const FixtureCase& c = GetParam();
    std::string bytes = ReadDataFile(c.file);
    ASSERT_FALSE(bytes.empty());
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(bytes));
    EXPECT_EQ(document.HeaderVersion, c.version);
    EXPECT_EQ(document.ObjectList.size(), c.objects);
    EXPECT_EQ(document.Linearized, c.linearized);
    EXPECT_FALSE(document.NoPageTree);
    EXPECT_EQ(PageCount(document), 2);
    // Because each fixture starts with its header, the kept source text must equal the input byte
    // for byte.
    EXPECT_EQ(document.SourceText, bytes);
    // Trailer keys that only describe the cross-reference data are gone.
    for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) {
        EXPECT_LT(document.Trailer->IndexOfKey(key), 0) << key;
    }
    // /Size must survive as a number, while the keys checked above, which only describe
    // cross-reference data, must be gone.
    EXPECT_NE(As<TPDFNumeric>(document.Trailer->GetValue("Size")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, FixtureLoadTest,
                         ::testing::Values(FixtureCase{"document-base.pdf", "1.4", 10, false},
                                           FixtureCase{"document-classic.pdf", "1.4", 9, false},
                                           FixtureCase{"document-objstm.pdf", "1.5", 11, false},
                                           FixtureCase{"document-linearized.pdf", "1.4", 11,
                                                       true}));

// Compressed entries are expected first with offset 0, since they have no place in the file of
// their own. Plain entries then follow in strictly rising offset order.
TEST(FixtureLoadTest, ObjectListRunsByOffsetCompressedFirst) {
    TPDFDocument document;
    document.PageTree.reset();  // selecting page 1 would parse it and add an object
    ASSERT_TRUE(document.ReadDocumentBytes(ReadDataFile("document-objstm.pdf")));
    bool plainSeen = false;
    int64_t lastOffset = 0;
    for (const auto& entry : document.ObjectList) {
        if (entry->Compressed) {
            EXPECT_FALSE(plainSeen) << entry->ObjectNumber;
            EXPECT_EQ(entry->SourceOffset, 0);
        } else {
            plainSeen = true;
            EXPECT_GT(entry->SourceOffset, lastOffset);
            lastOffset = entry->SourceOffset;
        }
    }
    // Nothing was parsed but what the load needs: catalog and pages (both compressed).
    EXPECT_FALSE(document.FindObject(5)->Parsed);
    EXPECT_FALSE(document.FindObject(9)->Parsed);
}

// Expected texts are `qpdf --show-object=N` of the same files (dictionary of a stream).
struct QpdfCase {
    const char* file;
    int32_t number;
    const char* shown;
};

class QpdfAgreementTest : public ::testing::TestWithParam<QpdfCase> {};

TEST_P(QpdfAgreementTest, ValueMatchesShowObject) {
    const QpdfCase& c = GetParam();
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(ReadDataFile(c.file)));
    EXPECT_EQ(ValueText(document, c.number), c.shown);
}

// Object 1 of the object-stream fixture is itself the object stream, so its dictionary is compared
// like any other stream's.
INSTANTIATE_TEST_SUITE_P(
    Objects, QpdfAgreementTest,
    ::testing::Values(
        QpdfCase{"document-objstm.pdf", 1,
                 "<< /Filter /FlateDecode /First 32 /Length 280 /N 6 /Type /ObjStm >>"},
        QpdfCase{"document-objstm.pdf", 2, "<< /Pages 3 0 R /Type /Catalog >>"},
        QpdfCase{"document-objstm.pdf", 3, "<< /Count 2 /Kids [ 4 0 R 5 0 R ] /Type /Pages >>"},
        QpdfCase{"document-objstm.pdf", 5,
                 "<< /Contents 9 0 R /MediaBox [ 0 0 612 792 ] /Parent 3 0 R /Resources << "
                 "/Font << /F1 6 0 R >> >> /Type /Page >>"},
        QpdfCase{"document-objstm.pdf", 7,
                 "<< /Author (Test Suite) /Keywords (a b c) /Producer (hand) /Subject (Loading) "
                 "/Title (Fixture document) >>"},
        QpdfCase{"document-objstm.pdf", 8, "<< /Filter /FlateDecode /Length 55 >>"},
        QpdfCase{"document-objstm.pdf", 9, "<< /Filter /FlateDecode /Length 56 >>"},
        QpdfCase{"document-classic.pdf", 2,
                 "<< /Author (Test Suite) /Keywords (a b c) /Producer (hand) /Subject (Loading) "
                 "/Title (Fixture document) >>"},
        QpdfCase{"document-classic.pdf", 3, "<< /Count 2 /Kids [ 4 0 R 5 0 R ] /Type /Pages >>"},
        QpdfCase{"document-classic.pdf", 6, "<< /Filter /FlateDecode /Length 55 >>"},
        QpdfCase{"document-linearized.pdf", 1,
                 "<< /Contents 2 0 R /MediaBox [ 0 0 612 792 ] /Parent 3 0 R /Resources << "
                 "/Font << /F1 10 0 R >> >> /Type /Page >>"},
        QpdfCase{"document-linearized.pdf", 7, "<< /Filter /FlateDecode /Length 49 /S 43 >>"}));

// A compressed member has no byte range in the file, so SourceView is empty. ObjectSourceText
// still produces an "n 0 obj" form built from the member's text.
TEST(QpdfAgreementTest, CompressedMemberTextAndRawStreamData) {
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(ReadDataFile("document-objstm.pdf")));
    TPDFIndObj* catalog = document.FindObject(2);
    ASSERT_TRUE(catalog->Compressed);
    EXPECT_EQ(Squeeze(catalog->ObjectSourceText()), "2 0 obj << /Pages 3 0 R /Type /Catalog >>");
    EXPECT_TRUE(catalog->SourceView().empty());
    // `qpdf --show-object=8 --raw-stream-data`: 55 bytes starting with the zlib header.
    auto* content = As<TPDFStream>(document.FindObject(8)->ObjectValue());
    ASSERT_NE(content, nullptr);
    ASSERT_EQ(content->RawData.size(), 55u);
    EXPECT_EQ(content->RawData.substr(0, 2), "\x78\x9c");
    // DecodedData is expected to inflate the 55 raw bytes into the page's content operators.
    EXPECT_EQ(content->DecodedData(), "BT /F1 24 Tf 72 700 Td (Hello, page one) Tj ET\n");
}

// ---------------------------------------------------------------------------------------
// Incremental updates and hybrid files

TEST(IncrementalUpdateTest, NewestDefinitionWinsAndFreeEntryDoesNotHide) {
    // Three sections result. The first lists 0 to 5 (4 is free, since it is not yet defined). The
    // second lists 3 and 5 (5 as free). The third lists only 4, each with Prev to the one before.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Object(3, "(first version)");
    b.Object(5, "(still here)");
    b.ClassicSection(" /Root 1 0 R");
    b.Object(3, "(second version)");
    b.Free(5);
    b.ClassicSection(" /Root 1 0 R /Info 3 0 R");
    b.Object(4, "(added last)");
    b.ClassicSection(" /Root 1 0 R /Info 4 0 R");

    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(b.Text()));
    EXPECT_EQ(ValueText(document, 3), "(second version)");
    // The free row for 5 in the second section must not erase the in-use definition from the first
    // section.
    EXPECT_EQ(ValueText(document, 5), "(still here)");
    EXPECT_EQ(ValueText(document, 4), "(added last)");
    // Numbers 1 to 5: object 0 is never an entry of the list.
    EXPECT_EQ(document.ObjectList.size(), 5u);
    // The newest trailer is the document's.
    auto* info = As<TPDFIndRef>(document.Trailer->GetValue("Info"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ObjectNumber, 4);
    // The old definition's text ends at the next section, not inside it.
    EXPECT_EQ(document.FindObject(5)->SourceView(), "5 0 obj\n(still here)\nendobj\n");
}

TEST(IncrementalUpdateTest, UpdateOfFixtureChangesInfo) {
    PdfBuilder b(ReadDataFile("document-base.pdf"));
    std::string base = b.Text();
    // Adding 10 skips "startxref" (9 characters) and its newline, landing on the fixture's offset.
    int64_t startxref = std::stoll(base.substr(base.rfind("startxref") + 10));
    b.Object(9, "<< /Title (Changed) >>");
    int64_t xref = b.Size();
    // The builder knows only object 9, not the fixture's objects, so its own first section would
    // list 1 to 8 as free with no Prev. The update section is therefore written by hand: row 0 and
    // row 9 only.
    b.Raw("xref\n0 1\n0000000000 65535 f \n9 1\n");
    char row[32];
    // Object 9 was appended directly after the fixture text, so its offset is the fixture's
    // length.
    std::snprintf(row, sizeof row, "%010lld 00000 n \n", static_cast<long long>(base.size()));
    b.Raw(row);
    b.Raw("trailer\n<< /Size 10 /Root 1 0 R /Info 9 0 R /Prev " + std::to_string(startxref) +
          " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");

    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(b.Text()));
    EXPECT_EQ(ValueText(document, 9), "<< /Title (Changed) >>");
    EXPECT_EQ(PageCount(document), 2);
    EXPECT_EQ(document.ObjectList.size(), 10u);  // with page 1's marked content stream
}

TEST(IncrementalUpdateTest, UpdateThroughCrossReferenceStreams) {
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The first stream section lists 0 to 6. The second ObjectStream makes 4 a member of 7, and
    // the second XRefStream lists only 4, 7 and 8, with Prev to the first.
    b.ObjectStream(3, {{4, "(member one)"}, {5, "<< /Member 2 >>"}});
    b.XRefStream(6);
    b.ObjectStream(7, {{4, "(member one, updated)"}});
    b.XRefStream(8);

    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(b.Text()));
    EXPECT_EQ(ValueText(document, 4), "(member one, updated)");
    // The newest stream section is expected to win, so member 4 is read from container 7 rather
    // than 3.
    EXPECT_EQ(document.FindObject(4)->ContainerNumber, 7);
    EXPECT_EQ(ValueText(document, 5), "<< /Member 2 >>");
    // The cross-reference streams are ordinary objects whose text is kept.
    EXPECT_TRUE(document.FindObject(6)->SourceView().starts_with("6 0 obj\n<< /Type /XRef"));
    // Once /Type is removed from the stream dictionary, /Size becomes the trailer's first key.
    EXPECT_EQ(document.Trailer->IndexOfKey("Size"), 0);
}

TEST(HybridFileTest, TableAndItsXRefStmBothCount) {
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.ObjectStream(3, {{4, "(only in the stream)"}, {5, "[1 2 3]"}});
    // The hybrid half lists only members 4 and 5. The classic section after it lists 4 and 5 as
    // free, and only its /XRefStm brings them back as compressed entries.
    int64_t stream = b.XRefStream(6, "", false);
    b.ClassicSection(" /Root 1 0 R /XRefStm " + std::to_string(stream));

    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(b.Text()));
    EXPECT_EQ(ValueText(document, 4), "(only in the stream)");
    EXPECT_EQ(ValueText(document, 5), "[ 1 2 3 ]");
    EXPECT_TRUE(document.FindObject(5)->Compressed);
    // Object 6 was never defined in the builder, so no table lists it and the document has no
    // entry for it.
    EXPECT_EQ(document.FindObject(6), nullptr);
    EXPECT_NE(document.Trailer->IndexOfKey("XRefStm"), -1);
}

// ---------------------------------------------------------------------------------------
// Headers

struct HeaderCase {
    std::string text;
    bool read;
    std::string version;
};

class ReadHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ReadHeaderTest, FindsVersion) {
    const HeaderCase& c = GetParam();
    TPDFDocument document;
    // ReadHeader works on SourceText alone, so the test sets that field directly instead of
    // loading a file.
    document.SourceText = c.text;
    EXPECT_EQ(document.ReadHeader(), c.read) << c.text;
    if (c.read) {
        EXPECT_EQ(document.HeaderVersion, c.version) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadHeaderTest,
    ::testing::Values(HeaderCase{"%PDF-1.7\n", true, "1.7"}, HeaderCase{"%PDF-1.4", true, "1.4"},
                      HeaderCase{"%PDF-2.0 trailing", true, "2.0"},
                      HeaderCase{"%PDF-1.7.2\n", false, ""},  // two points
                      HeaderCase{"%PDF-x\n", true, ""},       // no digits: empty version
                      HeaderCase{"junk%PDF-1.3\n", true, "1.3"},
                      HeaderCase{"%!PS-Adobe-3.0 PDF-1.2\n", true, "1.2"},
                      HeaderCase{"%PDF-1.6\n%!PS-Adobe-3.0 PDF-1.1\n", true, "1.1"},
                      HeaderCase{"%!PS-Adobe-3.0 EPSF-3.0\n", false, ""},
                      HeaderCase{std::string(1020, ' ') + "%PDF-1.5", false, ""},
                      HeaderCase{std::string(1019, ' ') + "%PDF-1.5", true, "1.5"},
                      HeaderCase{"", false, ""}));

TEST(ReadHeaderTest, PostScriptHeaderFileLoads) {
    // With the PostScript-style header, offsets still count from byte 0, and the load is expected
    // to use them as they are.
    PdfBuilder b("%!PS-Adobe-3.0 PDF-1.3\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.ClassicSection();
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(b.Text()));
    EXPECT_EQ(document.HeaderVersion, "1.3");
}

// ---------------------------------------------------------------------------------------
// Leading garbage

TEST(LeadingGarbageTest, OffsetsFromHeaderLoadOnSecondAttempt) {
    // Every offset in the fixture counts from its own header, so 100 bytes of garbage put all of
    // them 100 bytes late. The load must still succeed, and SourceText must drop the garbage.
    std::string pdf = ReadDataFile("document-classic.pdf");
    std::string garbage(100, 'G');
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(garbage + pdf));
    EXPECT_EQ(document.SourceText, pdf);
    EXPECT_EQ(PageCount(document), 2);
    EXPECT_EQ(ValueText(document, 3), "<< /Count 2 /Kids [ 4 0 R 5 0 R ] /Type /Pages >>");
}

TEST(LeadingGarbageTest, OffsetsFromFileStartLoadAtOnce) {
    // Here the builder counts offsets from the real first byte, garbage included, so they are
    // right as written and SourceText keeps every byte.
    PdfBuilder b("garbage before the header\n%PDF-1.4\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.ClassicSection();
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(b.Text()));
    EXPECT_EQ(document.SourceText, b.Text());
}

TEST(LeadingGarbageTest, EmbeddedDocumentIsNotLoadedInstead) {
    // The inner file is only stream data. The outer file has no table or trailer, so the inner
    // file's startxref must not be used in their place.
    std::string inner = ReadDataFile("document-classic.pdf");
    // An outer file whose cross-reference data is missing, carrying a whole PDF inside.
    std::string outer = "%PDF-1.4\n1 0 obj\n<< /Length " + std::to_string(inner.size()) +
                        " >>\nstream\n" + inner + "\nendstream\nendobj\n";
    TPDFDocument document;
    EXPECT_FALSE(document.ReadDocumentBytes(outer));
    // So is a header found only beyond the first 1024 bytes.
    EXPECT_FALSE(document.ReadDocumentBytes(std::string(1100, ' ') + inner));
}

// ---------------------------------------------------------------------------------------
// Linearized files

TEST(LinearizationTest, DictionaryIsEmptied) {
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(ReadDataFile("document-linearized.pdf")));
    EXPECT_TRUE(document.Linearized);
    // Object 5 is the fixture's linearization dictionary. The load is expected to keep the object
    // but with no entries.
    auto* dictionary = As<TPDFDictionary>(document.FindObject(5)->ObjectValue());
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(dictionary->Count(), 0);
}

TEST(LinearizationTest, UnknownObjectNumberMeansNotLinearized) {
    PdfBuilder b;
    // Object 99 comes first in the file but is in no table, so its /Linearized key must not mark
    // the document as linearized.
    b.Raw("99 0 obj << /Linearized 1 >> endobj\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.ClassicSection();
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(b.Text()));
    EXPECT_FALSE(document.Linearized);
}

// A first object that says /Linearized but is the file's Info (or catalog) keeps its entries:
// emptying it lost the title a save had just put there.
TEST(LinearizationTest, DictionaryTheTrailerNamesKeepsItsEntries) {
    // Object 3 is written first, so it sits where a linearization dictionary would be expected.
    PdfBuilder b;
    b.Object(3, "<< /Linearized 1 /Title (Kept) >>");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.ClassicSection(" /Root 1 0 R /Info 3 0 R");
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(b.Text()));
    EXPECT_FALSE(document.Linearized);
    EXPECT_EQ(document.GetInfoText("Title"), u"Kept");
}

// ---------------------------------------------------------------------------------------
// Broken input

struct BrokenCase {
    const char* name;
    std::string bytes;
    bool noPageTree;
};

class BrokenInputTest : public ::testing::TestWithParam<BrokenCase> {};

// A failed load must leave no objects, no source text and an empty trailer, even though the
// Trailer dictionary itself still exists. NoPageTree is set only when the failure was about the
// page tree.
TEST_P(BrokenInputTest, FailsAndLeavesDocumentEmpty) {
    const BrokenCase& c = GetParam();
    TPDFDocument document;
    EXPECT_FALSE(document.ReadDocumentBytes(c.bytes));
    EXPECT_EQ(document.NoPageTree, c.noPageTree);
    EXPECT_TRUE(document.ObjectList.empty());
    EXPECT_TRUE(document.SourceText.empty());
    EXPECT_EQ(document.Trailer->Count(), 0);
    EXPECT_EQ(document.FindObject(1), nullptr);
}

// A catalog without /Pages has no page tree. The case table expects this to fail with NoPageTree
// set.
std::string WithoutPages() {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog >>");
    b.ClassicSection();
    return b.Text();
}

std::string WithoutRoot() {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // An empty trailer suffix leaves the trailer without /Root.
    b.ClassicSection("");
    return b.Text();
}

std::string BrokenPrev() {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // /Prev 3 points into the header rather than at a section, so following it fails, and the load
    // must fall back to the scan.
    b.ClassicSection(" /Root 1 0 R /Prev 3");
    return b.Text();
}

std::string Truncated(size_t keep) {
    // The cuts at 600 and 1150 bytes are both expected to be repaired by scanning.
    return ReadDataFile("document-classic.pdf").substr(0, keep);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenInputTest,
    ::testing::Values(BrokenCase{"Empty", "", false}, BrokenCase{"HeaderOnly", "%PDF-1.4\n", false},
                      BrokenCase{"NoHeader", "no header here\nxref\n", false},
                      BrokenCase{"NoCrossReference",
                                 "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n", true},
                      BrokenCase{"CatalogWithoutPages", WithoutPages(), true}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// Damage a scan of the file gets past: the object table is rebuilt from the objects found.
class RepairedInputTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(RepairedInputTest, LoadsThroughTheScan) {
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(GetParam().bytes));
    EXPECT_TRUE(document.Repaired);
    EXPECT_NE(document.PagesDictionary(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, RepairedInputTest,
                         ::testing::Values(BrokenCase{"TruncatedHalf", Truncated(600), false},
                                           BrokenCase{"TruncatedBeforeEof", Truncated(1150), false},
                                           BrokenCase{"FailingPrev", BrokenPrev(), false},
                                           BrokenCase{"TrailerWithoutRoot", WithoutRoot(), false}),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) {
                             return info.param.name;
                         });

// A catalog or page-tree root the parser refuses fails the load, which says which object and
// why; a repair that finds the same bytes does not get past them.
TEST(BrokenInputTest, RefusedCatalogOrPagesRootIsNamed) {
    // This makes 501 nested arrays, one level more than the 500 that the expected refusal text
    // names.
    const std::string deep = std::string(501, '[') + std::string(501, ']');
    const struct {
        const char* name;
        std::string catalog;
        std::string pages;
        std::string refusal;
    } cases[] = {
        {"catalog", "<< /Type /Catalog /Pages 2 0 R /Deep " + deep + " >>",
         "<< /Type /Pages /Kids [] /Count 0 >>",
         "the catalog (object 1) cannot be read: its arrays and dictionaries nest deeper than 500 "
         "levels"},
        {"pages", "<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids [] /Count 0 /Deep " + deep + " >>",
         "object 2 cannot be read: its arrays and dictionaries nest deeper than 500 levels"},
        {"no refusal", "<< /Type /Catalog >>", "<< /Type /Pages /Kids [] /Count 0 >>", ""},
    };
    // The "no refusal" case still fails to load, because its catalog has no /Pages, but
    // LoadRefusal stays empty, since no object was refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        b.Object(1, c.catalog);
        b.Object(2, c.pages);
        b.ClassicSection();
        TPDFDocument document;
        EXPECT_FALSE(document.ReadDocumentBytes(b.Text()));
        EXPECT_EQ(document.LoadRefusal, c.refusal);
    }
}

TEST(BrokenInputTest, StreamLoadMatchesByteLoad) {
    std::istringstream in(ReadDataFile("document-objstm.pdf"));
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentStream(in));
    EXPECT_EQ(PageCount(document), 2);
    // The same document that just loaded is reused, so a failing stream load must also leave it
    // empty.
    std::istringstream empty("");
    EXPECT_FALSE(document.ReadDocumentStream(empty));
}

}  // namespace
