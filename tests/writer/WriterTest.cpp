// Load, change the information entries, save; then check the output with our own loader and
// with other readers (qpdf, pdfinfo).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "MappedSource.h"
#include "RorevUZEDocument.h"
#include "RorevUZEEncoding.h"
#include "ToolRun.h"

using namespace pdf;
namespace fs = std::filesystem;

namespace {

using namespace testtools;

// Counts pages with qpdf's page-count option by parsing the number at the start of its output; any
// failing run gives -1, so when both files fail the page counts still compare equal.
int QpdfPages(const fs::path& file) {
    int status = 0;
    std::string out = RunCommand("qpdf --show-npages '" + file.string() + "'", status);
    return status == 0 ? std::atoi(out.c_str()) : -1;
}

// One fixture from the test data and whether it is encrypted; encrypted fixtures get no new
// information entries, and their title is only compared with what the loaded document itself
// reads.
struct FixtureCase {
    const char* file;
    bool encrypted;
};

// How a test saves: from a mapped source into a new file, which copies the source and patches
// the copy; from bytes in memory, which writes the objects in order; or with object streams
// dissolved under a classic table.
enum class SaveWay { Patched, InOrder, Dissolved };

// Gives the suffix of each test's name, joined to the file name by the name generator of the suite
// below.
const char* SaveWayName(SaveWay way) {
    return way == SaveWay::Patched ? "Patched" : way == SaveWay::InOrder ? "InOrder" : "Dissolved";
}

// Only a dissolved save asks for object streams to be dissolved; patched and in-order saves both
// keep them.
TObjectStreams FormOf(SaveWay way) {
    return way == SaveWay::Dissolved ? TObjectStreams::Dissolve : TObjectStreams::Keep;
}

// Loads `bytes` as `way` saves: from a file `dir`/source.pdf for a patched save.
bool LoadFor(SaveWay way, TPDFDocument& document, const std::string& bytes, const TempDir& dir) {
    // In-order and dissolved saves load from the bytes in memory; only a patched save puts the
    // bytes on disk and maps them, so the writer has a source file to copy.
    if (way != SaveWay::Patched) return document.ReadDocumentBytes(bytes);
    WriteFile(dir / "source.pdf", bytes);
    return ReadMapped(document, dir / "source.pdf");
}

// True when any object of the loaded document lives inside an object stream.
bool HasObjectStreams(const TPDFDocument& document) {
    return std::any_of(document.ObjectList.begin(), document.ObjectList.end(),
                       [](const auto& entry) { return entry->Compressed; });
}

class SaveFixtureTest : public ::testing::TestWithParam<std::tuple<FixtureCase, SaveWay>> {};

TEST_P(SaveFixtureTest, RewriteIsValidAndKeepsPagesAndValues) {
    const auto& [c, way] = GetParam();
    TempDir dir;
    const std::string source = DataFile(c.file);
    ASSERT_FALSE(source.empty()) << c.file;
    TPDFDocument document;
    ASSERT_TRUE(LoadFor(way, document, source, dir)) << c.file;
    // Object streams are kept, under a cross-reference stream, unless dissolved.
    const bool streamTable = way != SaveWay::Dissolved && HasObjectStreams(document);

    const std::u16string title = u"\u6587\u6863 Caf\u00E9 \u20AC";  // Chinese, é, €
    if (!c.encrypted) {
        document.SetInfoText("Author", u"J\u00E9r\u00F4me");
        document.SetInfoText("Title", title);
    }
    const fs::path output = dir / "out.pdf";
    ASSERT_TRUE(document.SaveDocumentTo(Wide(output), {.ObjectStreams = FormOf(way)}));
    const std::string written = ReadFile(output);
    EXPECT_EQ(written.rfind("%PDF-", 0), 0u);
    // No classic "xref" line and an XRef-typed stream must appear together, and exactly when
    // streams are kept and the document has some; a hybrid XRefStm pointer must never appear.
    EXPECT_EQ(written.find("\nxref\n") == std::string::npos, streamTable);
    EXPECT_EQ(written.find("/Type /XRef") != std::string::npos, streamTable);
    EXPECT_EQ(written.find("XRefStm"), std::string::npos);

    // Saving again gives the same file.
    const fs::path second = dir / "second.pdf";
    ASSERT_TRUE(document.SaveDocumentTo(Wide(second), {.ObjectStreams = FormOf(way)}));
    // Only the size of the second save is compared with the first.
    EXPECT_EQ(ReadFile(second).size(), written.size());

    TPDFDocument reloaded;
    // The output is reloaded from bytes in memory, whichever way it was saved.
    ASSERT_TRUE(reloaded.ReadDocumentBytes(written));
    if (!c.encrypted) {
        EXPECT_EQ(reloaded.GetInfoText("Title"), title);
        EXPECT_EQ(reloaded.GetInfoText("Author"), u"J\u00E9r\u00F4me");
        // é is a PDFDocEncoding byte, so the author stays single-byte text.
        EXPECT_EQ(reloaded.GetInfoBytes("Author"), "J\xE9r\xF4me");
    } else {
        // An encrypted fixture's title was not changed, so the reloaded title must match what the
        // first load decrypted.
        EXPECT_EQ(reloaded.GetInfoText("Title"), document.GetInfoText("Title"));
    }

    // Skipping here leaves every check above in force; the qpdf and pdfinfo checks run only where
    // those tools are installed.
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    int status = 0;
    std::string check = RunCommand("qpdf --check '" + output.string() + "'", status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    const fs::path input = dir / "in.pdf";
    // The source bytes are written out so qpdf can count the source's pages too; in.pdf is written
    // for every save way, including a patched one, whose dir already holds source.pdf.
    std::ofstream(input, std::ios::binary) << source;
    EXPECT_EQ(QpdfPages(output), QpdfPages(input));

    // A missing pdfinfo ends the test quietly, not as a skip, since the qpdf checks have already
    // run.
    if (!HaveTool("pdfinfo")) return;
    std::string info = RunCommand("pdfinfo '" + output.string() + "'", status);
    EXPECT_EQ(status, 0) << info;
    if (!c.encrypted) {
        // pdfinfo prints text as UTF-8, so these are the UTF-8 bytes of the author and title set
        // above, each after a space and ending its line.
        EXPECT_NE(info.find(" J\xC3\xA9r\xC3\xB4me\n"), std::string::npos) << info;
        EXPECT_NE(info.find(" \xE6\x96\x87\xE6\xA1\xA3 Caf\xC3\xA9 \xE2\x82\xAC\n"),
                  std::string::npos)
            << info;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SaveFixtureTest,
    ::testing::Combine(::testing::Values(FixtureCase{"document-base.pdf", false},
                                         FixtureCase{"document-classic.pdf", false},
                                         FixtureCase{"document-objstm.pdf", false},
                                         FixtureCase{"document-linearized.pdf", false},
                                         FixtureCase{"xref-objstm.pdf", false},
                                         FixtureCase{"xref-linear.pdf", false},
                                         FixtureCase{"xref-linear-objstm.pdf", false},
                                         FixtureCase{"writer-update.pdf", false},
                                         FixtureCase{"writer-hybrid.pdf", false},
                                         FixtureCase{"security-rc4-40-empty.pdf", true},
                                         FixtureCase{"security-aes-128-empty.pdf", true},
                                         FixtureCase{"security-rc4-128-objstm-empty.pdf", true}),
                       ::testing::Values(SaveWay::Patched, SaveWay::InOrder, SaveWay::Dissolved)),
    [](const auto& info) {
        // Builds names such as document_base_pdf_Patched: every character that is not a letter or
        // digit becomes an underscore, since test names must be made of letters, digits and
        // underscores.
        std::string name = std::get<0>(info.param).file;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name + "_" + SaveWayName(std::get<1>(info.param));
    });

TEST(WriterTest, UnparsedObjectsAreCopiedByteForByte) {
    const std::string source = DataFile("document-classic.pdf");
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(source));
    std::vector<std::string> untouched;
    // Objects the loader never parsed and that stand in the file on their own have source text a
    // save must carry unchanged; compressed ones are left out, as their bytes lie inside an object
    // stream.
    for (const auto& entry : document.ObjectList) {
        if (!entry->Parsed && !entry->Compressed) untouched.emplace_back(entry->SourceView());
    }
    // The fixture must hold at least one such object, or the loop below would check nothing.
    ASSERT_FALSE(untouched.empty());
    TempDir dir;
    ASSERT_TRUE(document.SaveDocumentTo(Wide(dir / "out.pdf")));
    const std::string written = ReadFile(dir / "out.pdf");
    for (const std::string& bytes : untouched)
        EXPECT_NE(written.find(bytes), std::string::npos);
}

std::string MinimalPdf(const std::string& objects, const std::string& trailer) {
    // A table is not needed: the loader rebuilds nothing, so give one with correct offsets.
    std::string text = "%PDF-1.4\n";
    std::string table;
    int count = 0;
    size_t pos = 0;
    std::vector<std::pair<int, size_t>> offsets;
    // Each " 0 obj" marks an object: its number is the text from the start of that line up to the
    // match, and its offset is that line start plus the header's length; for "1 0 obj" at the very
    // start, rfind finds no newline, start is 0 and the offset is 9, the length of "%PDF-1.4\n".
    while ((pos = objects.find(" 0 obj", pos)) != std::string::npos) {
        size_t start = objects.rfind('\n', pos);
        start = start == std::string::npos ? 0 : start + 1;
        offsets.emplace_back(std::stoi(objects.substr(start, pos - start)), text.size() + start);
        pos += 6;
        ++count;
    }
    text += objects;
    size_t xref = text.size();
    int largest = 0;
    for (auto& [n, off] : offsets)
        largest = std::max(largest, n);
    // One section runs from 0 to the largest number seen; a number with no object gets a free row
    // at offset 0, and a repeated number keeps the last offset found; each row is 20 bytes,
    // written into a 24-byte buffer.
    text += "xref\n0 " + std::to_string(largest + 1) + "\n0000000000 65535 f \n";
    for (int n = 1; n <= largest; ++n) {
        char row[24];
        size_t off = 0;
        for (auto& [m, o] : offsets) {
            if (m == n) off = o;
        }
        std::snprintf(row, sizeof row, "%010zu 00000 %c \n", off, off ? 'n' : 'f');
        text += row;
    }
    // The trailer is written as given, so a wrong /Size in it reaches the loader unchanged.
    text += "trailer\n" + trailer + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return text;
}

// Objects whose source text is not one whole object are written as they were read. A copy of
// "4 0 obj" with no body, right before the table, made the table read as a stream section.
TEST(WriterTest, DamagedObjectsAreWrittenAsReadNotCopied) {
    const std::string tree =
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>\nendobj\n";
    const std::string page =
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] >>\nendobj\n";
    const std::string pages = tree + page;
    // In the first case stray "/A 1 >>\nendobj\n" sits between object 2 and object 4's header, and
    // that header is followed directly by object 3, so object 4 has no body and must come out as
    // null; in the second, junk after object 4's endobj runs up to the table.
    const struct {
        const char* name;
        std::string objects;
        std::string expected;  // how object 4 must come out
    } cases[] = {
        // Written last, object 4 lands right before the table.
        {"header only", tree + "/A 1 >>\nendobj\n4 0 obj\n" + page, "4 0 obj\nnull\nendobj\n"},
        // Copied up to its own end, without what follows it.
        {"trailing bytes of another object", pages + "4 0 obj\n<< /A 1 >>\nendobj\n<< /B 7 0 R",
         "4 0 obj\n<< /A 1 >>\nendobj\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPDFDocument document;
        // The trailer's /Size 5 covers objects 1 to 4; MinimalPdf gives object 4 the offset of its
        // "4 0 obj" line in both cases.
        ASSERT_TRUE(document.ReadDocumentBytes(MinimalPdf(c.objects, "<< /Size 5 /Root 1 0 R >>")));
        TempDir dir;
        ASSERT_TRUE(document.SaveDocumentTo(Wide(dir / "out.pdf")));
        const std::string written = ReadFile(dir / "out.pdf");
        EXPECT_NE(written.find(c.expected), std::string::npos) << written;
        // Neither the stray bytes before object 4's header nor the junk after its end may travel
        // with it into the output.
        EXPECT_EQ(written.find("/A 1 >>\nendobj\n4 0 obj"), std::string::npos) << written;
        EXPECT_EQ(written.find("<< /B 7 0 R"), std::string::npos) << written;
        TPDFDocument reloaded;
        // The output must load again and, where qpdf is installed, pass its check; a missing qpdf
        // ends only this case.
        EXPECT_TRUE(reloaded.ReadDocumentBytes(written)) << written;
        if (!HaveTool("qpdf")) continue;
        int status = 0;
        const std::string check = RunCommand("qpdf --check " + Quoted(dir / "out.pdf"), status);
        EXPECT_EQ(status, 0) << check;
    }
}

// Objects 1, 2 and 5 leave 3 and 4 unused while the source trailer claims /Size 3; the output must
// list 0 to 5 with two free rows for 3 and 4 and give /Size 6, one past the largest number.
TEST(WriterTest, GapsInNumberingAreFreeRowsAndSizeCountsRows) {
    const std::string source = MinimalPdf(
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [ 5 0 R ] /Count 1 >>\nendobj\n"
        "5 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] >>\nendobj\n",
        "<< /Size 3 /Root 1 0 R >>");
    TPDFDocument document;
    document.PageTree.reset();  // only the file's objects
    ASSERT_TRUE(document.ReadDocumentBytes(source));
    TempDir dir;
    ASSERT_TRUE(document.SaveDocumentTo(Wide(dir / "out.pdf")));
    const std::string written = ReadFile(dir / "out.pdf");
    EXPECT_NE(written.find("xref\n0 6\n0000000000 65535 f \n"), std::string::npos) << written;
    EXPECT_NE(written.find("0000000000 00000 f \n0000000000 00000 f \n"), std::string::npos);
    EXPECT_NE(written.find("/Size 6"), std::string::npos);
}

TEST(WriterTest, HugeObjectNumberDoesNotMakeAHugeTable) {
    const std::string source = MinimalPdf(
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [ ] /Count 0 >>\nendobj\n",
        "<< /Size 3 /Root 1 0 R >>");
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(source));
    // A null object added after loading is renumbered far past every other object.
    TPDFIndObj* far = document.AddObject(document.Structure.NewNull());
    far->ObjectNumber = 2000000000;
    TempDir dir;
    ASSERT_TRUE(document.SaveDocumentTo(Wide(dir / "out.pdf")));
    const std::string written = ReadFile(dir / "out.pdf");
    // A row for every number up to it would mean 2,000,000,001 rows of 20 bytes, about 40 GB; the
    // file must instead stay under 4 KiB, with a one-row section for the far object and /Size one
    // past its number.
    EXPECT_LT(written.size(), 4096u);
    EXPECT_NE(written.find("\n2000000000 1\n"), std::string::npos) << written;
    EXPECT_NE(written.find("/Size 2000000001"), std::string::npos);
    if (!HaveTool("qpdf")) return;
    int status = 0;
    std::string check = RunCommand("qpdf --check '" + (dir / "out.pdf").string() + "'", status);
    EXPECT_EQ(status, 0) << check;
}

TEST(WriterTest, UnreadableObjectStreamMemberRefusesTheSave) {
    // Object 3 is said to live in object stream 4, which is not an object stream.
    std::string source = MinimalPdf(
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [ ] /Count 0 >>\nendobj\n"
        "4 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream\nendobj\n",
        "<< /Size 5 /Root 1 0 R >>");
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(source));
    // The added entry is marked as unparsed, valueless, compressed into container 4 and read from
    // the file, so its bytes could only come from object 4.
    TPDFIndObj* member = document.AddObject(nullptr);
    member->Parsed = false;
    member->Value = nullptr;
    member->Compressed = true;
    member->ContainerNumber = 4;
    member->CreatedInMemory = false;
    TempDir dir;
    EXPECT_FALSE(document.SaveDocumentTo(Wide(dir / "out.pdf")));
    // A refused save leaves no output file behind.
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

// Concatenates `count` copies of `unit`, reserving the full length first; Repeated("[", 3) gives
// "[[[".
std::string Repeated(std::string_view unit, size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

// An object the parser refuses reads as null: the Info dictionary the job changes, or any
// object that cannot be copied as it is, makes the save refuse with a reason that names it;
// one that can be copied is copied byte for byte.
TEST(WriterTest, RefusedObjectsAreCopiedOrRefuseTheSave) {
    const std::string tree =
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [ ] /Count 0 >>\nendobj\n";
    // 501 nested arrays, one more than the 500 levels named in the refusals below; flat is one
    // array of 1,100,000 zeros.
    const std::string deep = Repeated("[", 501) + Repeated("]", 501);
    const std::string flat = "[" + Repeated("0 ", 1100000) + "]";  // past the 64 MiB budget
    // refusal is text the save's reason must contain; updateCompletes marks the case where the
    // incremental save succeeds even though the rewrite refuses.
    const struct {
        const char* name;
        std::string objects;
        std::string refusal;  // empty: the save completes
        // An update leaves an object it did not change where it is.
        bool updateCompletes = false;
    } cases[] = {
        {"Info nested too deep", "3 0 obj\n<< /Producer (P) /Deep " + deep + " >>\nendobj\n",
         "the Info dictionary (object 3) cannot be read: its arrays and dictionaries nest deeper "
         "than 500 levels"},
        {"Info holding too many values",
         "3 0 obj\n<< /Producer (P) /Flat " + flat + " >>\nendobj\n",
         "the Info dictionary (object 3) cannot be read: its values would take more than 64 MiB"},
        {"another object nested too deep, not copied whole",
         "3 0 obj\n<< /Producer (P) /Deep 4 0 R >>\nendobj\n4 0 obj\n" + deep + "\nendobj\n",
         "object 4 cannot be read: its arrays and dictionaries nest deeper than 500 levels", true},
        {"another object holding too many values, copied whole",
         "3 0 obj\n<< /Producer (P) /Flat 4 0 R >>\nendobj\n4 0 obj\n" + flat + "\nendobj\n", ""},
        {"Info at 500 levels",
         "3 0 obj\n<< /Producer (P) /Deep " + Repeated("[", 499) + Repeated("]", 499) +
             " >>\nendobj\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The trailer's /Size is 5 when the case adds object 4 and 4 otherwise.
        const bool four = c.objects.find("4 0 obj") != std::string::npos;
        const std::string source =
            MinimalPdf(tree + c.objects, std::string("<< /Size ") + (four ? "5" : "4") +
                                             " /Root 1 0 R /Info 3 0 R >>");
        // Each case is saved both as a full rewrite and as an incremental update, from a fresh
        // load each time.
        for (TSaveForm form : {TSaveForm::Rewrite, TSaveForm::Incremental}) {
            TPDFDocument document;
            ASSERT_TRUE(document.ReadDocumentBytes(source));
            const size_t objects = document.ObjectList.size();
            document.SetInfoText("Title", u"New");
            // A refused Info dictionary is not replaced by a new one.
            EXPECT_EQ(document.ObjectList.size(), objects);
            // Setting the title succeeds in memory even when the Info dictionary was refused; any
            // refusal shows only when saving.
            EXPECT_EQ(document.GetInfoText("Title"), u"New");
            TempDir dir;
            const bool saved = document.SaveDocumentTo(Wide(dir / "out.pdf"), {.Form = form});
            // A save must refuse unless the case expects no refusal or is an incremental save
            // marked updateCompletes; a refusal must leave no file and a reason containing the
            // expected text.
            if (!c.refusal.empty() && !(form == TSaveForm::Incremental && c.updateCompletes)) {
                EXPECT_FALSE(saved);
                EXPECT_FALSE(fs::exists(dir / "out.pdf"));
                EXPECT_NE(document.SaveRefusal.find(c.refusal), std::string::npos)
                    << document.SaveRefusal;
                continue;
            }
            ASSERT_TRUE(saved) << document.SaveRefusal;
            const std::string written = ReadFile(dir / "out.pdf");
            // When the parser refused object 4 but the save completed, the flat array must appear
            // in the output exactly as in the source.
            if (four && c.refusal.empty()) {
                EXPECT_NE(written.find("4 0 obj\n" + flat + "\nendobj"), std::string::npos);
            }
            // qpdf refuses an object nested too deep as we do, in the source and in an update.
            if (!HaveTool("qpdf") || !c.refusal.empty()) continue;
            int status = 0;
            const std::string check = RunCommand("qpdf --check " + Quoted(dir / "out.pdf"), status);
            EXPECT_EQ(status, 0) << check;
        }
    }
}

// Author is an indirect string object, Keywords a stream object, and the absent Title reads as
// empty text.
TEST(InfoTest, EntriesAreFoundOrCreated) {
    const std::string source = MinimalPdf(
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [ ] /Count 0 >>\nendobj\n"
        "3 0 obj\n<< /Author 4 0 R /Keywords 5 0 R >>\nendobj\n"
        "4 0 obj\n(Old author)\nendobj\n"
        "5 0 obj\n<< /Length 8 >>\nstream\nkw1, kw2\nendstream\nendobj\n",
        "<< /Size 6 /Root 1 0 R /Info 3 0 R >>");
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(source));
    EXPECT_EQ(document.GetInfoText("Author"), u"Old author");
    EXPECT_EQ(document.GetInfoBytes("Keywords"), "kw1, kw2");
    EXPECT_EQ(document.GetInfoText("Title"), u"");

    document.SetInfoText("Author", u"New");
    // The string object of its own changes in place; Info still refers to it.
    EXPECT_EQ(document.FindObject(4)->Value->WriteText(), "(New)");
    // Keywords referred to a stream; setting it puts a direct string into Info and empties the
    // stream's raw data.
    document.SetInfoText("Keywords", u"a;b");
    EXPECT_NE(As<TPDFString>(document.InfoDictionary()->GetValue("Keywords")), nullptr);
    EXPECT_EQ(As<TPDFStream>(document.FindObject(5)->Value)->RawData, "");
    // An empty value still adds the entry, written as an empty string; the expected text fixes the
    // exact layout WriteText produces.
    document.SetInfoText("Subject", u"");
    EXPECT_EQ(document.InfoDictionary()->WriteText(),
              "<<\n/Author 4 0 R\n/Keywords (a;b)\n/Subject ()\n>>\n");

    TPDFDocument bare;
    ASSERT_TRUE(bare.ReadDocumentBytes(
        MinimalPdf("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                   "2 0 obj\n<< /Type /Pages /Kids [ ] /Count 0 >>\nendobj\n",
                   "<< /Size 3 /Root 1 0 R >>")));
    // With no Info in the trailer, setting an entry makes a new Info object numbered one past the
    // last object in the list, referred to from the trailer.
    const int32_t next = bare.ObjectList.back()->ObjectNumber + 1;
    bare.SetInfoText("Title", u"\u4E2D");
    auto* ref = As<TPDFIndRef>(bare.Trailer->GetValue("Info"));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->ObjectNumber, next);
    // This title is stored as UTF-16BE after the FE FF byte-order mark, with the two bytes of
    // U+4E2D following, unlike the single-byte author in the fixture test.
    EXPECT_EQ(bare.GetInfoBytes("Title"), std::string("\xFE\xFF\x4E\x2D", 4));
}

// Entries of an encrypted document are read and changed as plain text (the save encrypts them),
// where the password that opened it permits changes.
TEST(InfoTest, EncryptedDocumentChangesWherePermittedAndReadsPlainText) {
    // Each case names a fixture, the password to open it with, and whether that opening permits
    // changes; the title must read back non-empty and then either take the new value or keep the
    // old one.
    const struct {
        const char* File;
        const char* Password;
        bool Changes;
    } cases[] = {
        {"security-aes-128-empty.pdf", "", true},
        {"protected-aes-256-r6-open-locked.pdf", "", false},
        {"protected-aes-256-r6-open-locked.pdf", "owner", true},
        {"protected-rc4-40-user-locked.pdf", "user", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " with '" + c.Password + "'");
        TPDFDocument document;
        // The password is set before loading, so the load opens the document with it.
        document.LoadPassword = c.Password;
        ASSERT_TRUE(document.ReadDocumentBytes(DataFile(c.File)));
        // Every fixture must report the same EncryptionState, 1, before its title is read.
        ASSERT_EQ(document.EncryptionState(), 1);
        const std::u16string before = document.GetInfoText("Title");
        EXPECT_FALSE(before.empty());
        document.SetInfoText("Title", u"changed");
        // Where changes are not permitted, SetInfoText leaves the title as it was instead of
        // failing the test.
        EXPECT_EQ(document.GetInfoText("Title"), c.Changes ? u"changed" : before);
    }
}

}  // namespace
