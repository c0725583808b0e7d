// Damaged files made from the healthy fixtures load through a rebuilt object table, count the
// pages qpdf counts, and save files that qpdf and poppler accept; healthy files are never
// taken for damaged ones.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>

#include "RorevUZE0725.h"
#include "RorevUZEDocument.h"
#include "RorevUZEPageTree.h"
#include "SmallPdf.h"
#include "ToolRun.h"

using namespace pdf;
using testtools::DataFile;
using testtools::HaveTool;
using testtools::Quoted;
using testtools::RunTool;
using testtools::TempDir;
using testtools::WriteFile;
namespace fs = std::filesystem;

namespace {

const std::string NewTitle = "Title after repair";

// ---------------------------------------------------------------------------------------
// Damage

// Everything after the last object goes: no table, no trailer, no startxref.
std::string CutAfterLastObject(const std::string& bytes) {
    return bytes.substr(0, bytes.rfind("endobj") + 6) + "\n";
}

// The number after the last "startxref" names a place inside the root node's dictionary.
std::string StartxrefIntoObject(const std::string& bytes) {
    const size_t keyword = bytes.rfind("startxref");
    const size_t number = bytes.find_first_of("0123456789", keyword);
    const size_t end = bytes.find_first_not_of("0123456789", number);
    const std::string inside = std::to_string(bytes.find("/Type /Pages") + 3);
    return bytes.substr(0, number) + inside + bytes.substr(end);
}

// Every in-use row of the classic table points `delta` bytes past its object.
std::string ShiftTableOffsets(const std::string& bytes, int delta = 7) {
    const size_t table = bytes.rfind("\nxref");
    const std::regex row(R"((\d{10}) (\d{5}) n)");
    std::string tail;
    const std::string rows = bytes.substr(table);
    auto last = rows.cbegin();
    for (std::sregex_iterator it(rows.cbegin(), rows.cend(), row), end; it != end; ++it) {
        tail.append(last, (*it)[0].first);
        char shifted[32];
        std::snprintf(shifted, sizeof shifted, "%010lld %s n", std::stoll((*it)[1].str()) + delta,
                      (*it)[2].str().c_str());
        tail += shifted;
        last = (*it)[0].second;
    }
    tail.append(last, rows.cend());
    return bytes.substr(0, table) + tail;
}

// The Flate data of the cross-reference stream, all but its two-byte zlib header, inverted.
std::string CorruptXrefStreamData(const std::string& bytes) {
    std::string damaged = bytes;
    const size_t dictionary = damaged.rfind("/Type /XRef");
    const size_t data = damaged.find("stream", dictionary) + 7;  // "stream\n"
    const size_t end = damaged.find("endstream", data);
    for (size_t i = data + 2; i + 1 < end; ++i)
        damaged[i] = static_cast<char>(~damaged[i]);
    return damaged;
}

// ---------------------------------------------------------------------------------------
// Other readers

int QpdfPageCount(const fs::path& file) {
    const testtools::ToolResult result = RunTool("qpdf --show-npages " + Quoted(file));
    return result.out.empty() ? -1 : std::atoi(result.out.c_str());
}

// qpdf's count; for a file it refuses to rebuild (it wants a trailer dictionary, which a file
// cut after its last object no longer has), MuPDF's when mutool is installed. -1 when neither
// counts.
int ReferencePageCount(const fs::path& file) {
    const int qpdf = QpdfPageCount(file);
    if (qpdf >= 0 || !HaveTool("mutool")) return qpdf;
    const testtools::ToolResult result = RunTool("mutool info " + Quoted(file));
    std::smatch match;
    static const std::regex pages(R"(\nPages: (\d+))");
    return std::regex_search(result.out, match, pages) ? std::stoi(match[1].str()) : -1;
}

// qpdf exits 0, or 3 for warnings only.
bool QpdfChecks(const fs::path& file, std::string& messages) {
    const testtools::ToolResult result = RunTool("qpdf --check " + Quoted(file));
    messages = result.out + result.err;
    return result.status == 0;
}

std::string PdfInfoTitle(const fs::path& file) {
    const testtools::ToolResult result = RunTool("pdfinfo " + Quoted(file));
    std::smatch match;
    static const std::regex title(R"(Title:\s*([^\n]*))");
    return std::regex_search(result.out, match, title) ? match[1].str() : std::string();
}

int32_t DocumentPageCount(ZUvuviZOR& facade) {
    TPDFPageTree* tree = PageTreeOf(*facade.CurrentDocument());
    return tree != nullptr ? tree->PageCount() : -1;
}

// ---------------------------------------------------------------------------------------
// The four kinds of damage

struct DamageCase {
    const char* Name;
    const char* File;
    std::string (*Damage)(const std::string&);
    int32_t Pages;
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.Name;
}

class DamagedFile : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, LoadsRepairedCountsAndSavesWhole) {
    const DamageCase& c = GetParam();
    const std::string healthy = DataFile(c.File);
    ASSERT_FALSE(healthy.empty()) << c.File;
    const std::string damaged = c.Damage(healthy);
    ASSERT_NE(damaged, healthy);

    ZUvuviZOR0725 facade;
    ASSERT_EQ(facade.LoadDocumentBytes(damaged), 1);
    EXPECT_TRUE(facade.DocumentRepaired());
    EXPECT_EQ(DocumentPageCount(facade), c.Pages);

    DOvuzuRIVEzid* link = facade.OpenDirectFromStream(damaged, "");
    ASSERT_NE(link, nullptr) << "LastError " << facade.LastError();
    EXPECT_TRUE(link->Reader()->Repaired());
    EXPECT_EQ(facade.DirectPageCount(link), c.Pages);

    ASSERT_EQ(facade.SetInfoEntry(2, NewTitle), 1);
    TempDir folder;
    const fs::path saved = folder / "saved.pdf";
    ASSERT_EQ(facade.SaveDocumentFile(saved.string()), 1);

    // What was saved is whole: it loads through its own table.
    ZUvuviZOR0725 again;
    ASSERT_EQ(again.LoadDocumentFile(saved.string()), 1);
    EXPECT_FALSE(again.DocumentRepaired());
    EXPECT_EQ(again.GetInfoEntry(2), NewTitle);
    EXPECT_EQ(DocumentPageCount(again), c.Pages);

    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const fs::path input = folder / "damaged.pdf";
    WriteFile(input, damaged);
    EXPECT_EQ(ReferencePageCount(input), c.Pages);
    std::string messages;
    EXPECT_TRUE(QpdfChecks(saved, messages)) << messages;
    if (HaveTool("pdfinfo")) {
        EXPECT_EQ(PdfInfoTitle(saved), NewTitle);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedFile,
    testing::Values(
        DamageCase{"CutAfterLastObject", "document-classic.pdf", CutAfterLastObject, 2},
        // The last object is the cross-reference stream, whose dictionary stays readable.
        DamageCase{"CutAfterLastObjectOfStreams", "document-objstm.pdf", CutAfterLastObject, 2},
        DamageCase{"StartxrefIntoObject", "smart-plain.pdf", StartxrefIntoObject, 5},
        DamageCase{"StartxrefIntoObjectOfStreams", "smart-objstm.pdf", StartxrefIntoObject, 5},
        DamageCase{"TableOffsetsShifted", "document-classic.pdf",
                   [](const std::string& bytes) { return ShiftTableOffsets(bytes); }, 2},
        DamageCase{"TableOffsetsShiftedFurther", "smart-plain.pdf",
                   [](const std::string& bytes) { return ShiftTableOffsets(bytes, 12); }, 5},
        DamageCase{"CrossReferenceStreamCorrupt", "document-objstm.pdf", CorruptXrefStreamData, 2},
        DamageCase{"CrossReferenceStreamCorruptOtherFile", "xref-objstm.pdf", CorruptXrefStreamData,
                   2}),
    [](const auto& info) { return info.param.Name; });

// A PDF the system's documentation ships, cut after its last object.
TEST(DamagedFile, RealFileCutAfterLastObject) {
    fs::path found;
    std::error_code error;
    const fs::path docs = "/usr/share/doc";
    for (fs::recursive_directory_iterator it(docs, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() == ".pdf" && it->is_regular_file(error)) {
            found = it->path();
            break;
        }
    }
    if (found.empty()) GTEST_SKIP() << "no PDF under " << docs;
    SCOPED_TRACE(found.string());
    const std::string healthy = testtools::ReadFile(found);
    const std::string damaged = CutAfterLastObject(healthy);

    ZUvuviZOR0725 whole;
    ASSERT_EQ(whole.LoadDocumentBytes(healthy), 1);
    ZUvuviZOR0725 facade;
    ASSERT_EQ(facade.LoadDocumentBytes(damaged), 1);
    EXPECT_TRUE(facade.DocumentRepaired());
    const int32_t pages = DocumentPageCount(whole);
    EXPECT_EQ(DocumentPageCount(facade), pages);
    EXPECT_EQ(facade.DirectPageCount(facade.OpenDirectFromStream(damaged, "")), pages);

    ASSERT_EQ(facade.SetInfoEntry(2, NewTitle), 1);
    TempDir folder;
    const fs::path saved = folder / "saved.pdf";
    ASSERT_EQ(facade.SaveDocumentFile(saved.string()), 1);
    ZUvuviZOR0725 again;
    ASSERT_EQ(again.LoadDocumentFile(saved.string()), 1);
    EXPECT_EQ(again.GetInfoEntry(2), NewTitle);
    EXPECT_EQ(DocumentPageCount(again), pages);

    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const fs::path input = folder / "damaged.pdf";
    WriteFile(input, damaged);
    EXPECT_EQ(ReferencePageCount(input), pages);
    std::string messages;
    EXPECT_TRUE(QpdfChecks(saved, messages)) << messages;
    if (HaveTool("pdfinfo")) {
        EXPECT_EQ(PdfInfoTitle(saved), NewTitle);
    }
}

// ---------------------------------------------------------------------------------------
// Encrypted files: the Encrypt entry is found with the rest, and the key opens what the
// healthy file opens.

struct EncryptedCase {
    const char* File;
    std::string (*Damage)(const std::string&);
    const char* Password;  // for the direct reader
};

class DamagedEncrypted : public testing::TestWithParam<EncryptedCase> {};

TEST_P(DamagedEncrypted, LoadsAsTheHealthyFileDoes) {
    const EncryptedCase& c = GetParam();
    SCOPED_TRACE(c.File);
    const std::string healthy = DataFile(c.File);
    const std::string damaged = c.Damage(healthy);

    ZUvuviZOR0725 whole;
    ZUvuviZOR0725 facade;
    const int32_t loaded = whole.LoadDocumentBytes(healthy);
    ASSERT_EQ(facade.LoadDocumentBytes(damaged), loaded);
    if (loaded == 1) {
        EXPECT_TRUE(facade.DocumentRepaired());
        EXPECT_EQ(facade.CurrentDocument()->EncryptionState(), 1);
        EXPECT_EQ(DocumentPageCount(facade), DocumentPageCount(whole));
        for (int32_t key = 1; key <= 6; ++key)
            EXPECT_EQ(facade.GetInfoEntry(key), whole.GetInfoEntry(key)) << key;
        // Saved with its encryption, then read back without a repair.
        testpdf::MemoryStream out;
        ASSERT_EQ(facade.SaveDocumentStream(out), 1);
        ZUvuviZOR0725 again;
        ASSERT_EQ(again.LoadDocumentBytes(out.Bytes), 1);
        EXPECT_FALSE(again.DocumentRepaired());
        EXPECT_EQ(again.GetInfoEntry(2), whole.GetInfoEntry(2));
    }

    const int32_t expected = whole.DirectPageCount(whole.OpenDirectFromStream(healthy, c.Password));
    ASSERT_GT(expected, 0);
    DOvuzuRIVEzid* link = facade.OpenDirectFromStream(damaged, c.Password);
    ASSERT_NE(link, nullptr) << "LastError " << facade.LastError();
    EXPECT_TRUE(link->Reader()->Repaired());
    EXPECT_EQ(facade.DirectPageCount(link), expected);
}

// A classic trailer holds the Encrypt entry and the ID the key depends on, so those files lose
// their startxref instead of their end; a cross-reference stream dictionary holds them itself.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedEncrypted,
    testing::Values(EncryptedCase{"security-aes-128-empty.pdf", StartxrefIntoObject, ""},
                    EncryptedCase{"security-rc4-40-empty.pdf", StartxrefIntoObject, ""},
                    EncryptedCase{"security-rc4-128.pdf", StartxrefIntoObject, "user"},
                    // Info, Pages and page in encrypted object streams.
                    EncryptedCase{"security-rc4-128-objstm-empty.pdf", CutAfterLastObject, ""},
                    EncryptedCase{"security-aes-128-objstm-empty.pdf", CorruptXrefStreamData, ""},
                    // The user password opens only the direct reader.
                    EncryptedCase{"security-aes-128-objstm.pdf", CutAfterLastObject, "user"},
                    EncryptedCase{"smart-aes.pdf", CorruptXrefStreamData, "user"},
                    EncryptedCase{"smart-rc4-128.pdf", CutAfterLastObject, "owner"}));

// ---------------------------------------------------------------------------------------
// Healthy files

// Every fixture but the two written without a usable table loads, saves and counts pages
// without a repair; those two are repaired.
TEST(HealthyFiles, AreNeverRepaired) {
    const fs::path folder(INFOBATCH_TEST_DATA);
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".pdf") continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const bool damaged = name == "security-source.pdf" || name == "xref-source.pdf";
        const std::string bytes = DataFile(name);
        TPDFDocument document;
        if (document.ReadDocumentBytes(bytes)) {
            EXPECT_EQ(document.Repaired, damaged);
            testpdf::MemoryStream out;
            document.WriteDocument(out);
            EXPECT_EQ(document.Repaired, damaged);
        }
        for (const char* password : {"", "user"}) {
            DOvuzuRIVEzid link(bytes, password);
            if (link.Okay()) {
                EXPECT_EQ(link.Reader()->Repaired(), damaged) << password;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Wrong offsets the load does not meet

// Two pages, whose content streams are objects 4 and 7, and an Info dictionary (5).
std::string TwoPages() {
    return testpdf::PdfText(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /Contents [4 0 R] >>",
         "<< /Length 17 >>\nstream\n0 0 m 612 792 l S\nendstream", "<< /Title (Old title) >>",
         "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
         "<< /Length 17 >>\nstream\n0 9 m 612 792 l S\nendstream"},
        1, "/Info 5 0 R ");
}

// The table row of `number` names `offset` instead.
std::string PointRow(const std::string& text, int number, size_t offset) {
    const size_t rows = text.find("0000000000 65535 f \n") + 20;
    char row[16];
    std::snprintf(row, sizeof row, "%010zu", offset);
    std::string out = text;
    out.replace(rows + 20 * static_cast<size_t>(number - 1), 10, row);
    return out;
}

struct PlaceCase {
    const char* Name;
    int Number;  // whose row points at `Into`, cutting short the object around it
    const char* Into;
    bool RepairedAtLoad;  // the load reads it or the object cut short; else only the save does
};

class WrongOffset : public testing::TestWithParam<PlaceCase> {};

TEST_P(WrongOffset, IsRepairedByLoadOrSaveAndNothingIsLost) {
    const PlaceCase& c = GetParam();
    const std::string healthy = TwoPages();
    const std::string damaged = PointRow(healthy, c.Number, healthy.find(c.Into));
    EXPECT_EQ(DOvuzuRIVEzid(damaged, "").PageCount(), 2);
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(damaged));
    EXPECT_EQ(document.Repaired, c.RepairedAtLoad);
    document.SetInfoText("Title", u"New title");

    testpdf::MemoryStream out;
    ASSERT_TRUE(document.WriteDocument(out));
    EXPECT_TRUE(document.Repaired);
    TPDFDocument saved;
    ASSERT_TRUE(saved.ReadDocumentBytes(out.Bytes));
    EXPECT_FALSE(saved.Repaired);
    EXPECT_EQ(saved.GetInfoText("Title"), u"New title");
    for (int32_t number : {4, 7}) {
        auto* contents = As<TPDFStream>(saved.FindObject(number)->ObjectValue());
        ASSERT_NE(contents, nullptr) << number;
        EXPECT_EQ(contents->DecodedData().substr(1, 2), number == 4 ? " 0" : " 9");
    }
    // The first page still draws its own content first.
    TPDFDictionary* page = PageTreeOf(saved)->FindPage(1);
    ASSERT_NE(page, nullptr);
    auto* drawn = As<TPDFArray>(page->GetValue("Contents", true));
    ASSERT_NE(drawn, nullptr);
    auto* first = As<TPDFIndRef>(drawn->ItemAt(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ObjectNumber, 4);
}

// Most rows point into the second page, which only the save reads.
constexpr const char* SecondPage = "/Contents 7 0 R";

INSTANTIATE_TEST_SUITE_P(Objects, WrongOffset,
                         testing::Values(PlaceCase{"Catalog", 1, SecondPage, true},
                                         PlaceCase{"RootNode", 2, SecondPage, true},
                                         PlaceCase{"FirstPage", 3, SecondPage, true},
                                         PlaceCase{"FirstPageContents", 4, SecondPage, true},
                                         PlaceCase{"Info", 5, SecondPage, true},
                                         PlaceCase{"SecondPageContents", 7, SecondPage, false},
                                         // The root node loses its Count to the cut.
                                         PlaceCase{"SecondPageCutsRootNode", 6, "/Kids", true}),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
