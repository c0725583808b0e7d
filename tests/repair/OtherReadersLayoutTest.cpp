// Layouts that qpdf, poppler or MuPDF read although they bend the rules: no header line, a
// catalog written straight into the trailer, object streams inside or around other object
// streams under a table that must be rebuilt, and members of an object stream that a later
// revision defines again. The job changes each, the file list counts its pages as the other
// readers do, and all three readers read the file written.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "ToolRun.h"
#include "UPub_InfoEntries.h"
#include "UPub_Reasons.h"
#include "UPub_RorevUZE.h"

using testtools::DataFile;
using testtools::HaveTool;
using testtools::Quoted;
using testtools::RunTool;
using testtools::TempDir;
using testtools::WriteFile;
namespace fs = std::filesystem;

namespace {

const std::string NewTitle = "Title of an odd layout";

// ---------------------------------------------------------------------------------------
// Files

struct TLayout {
    std::string Header = "%PDF-1.4\n";
    std::vector<std::string> Bodies;  // objects 1, 2, ...
    std::string Root = "1 0 R";
    std::string TrailerExtra;
    bool StreamTable = false;  // a cross-reference stream instead of a classic table
};

// The objects, then a table whose rows hold their true offsets, then the trailer.
std::string Write(const TLayout& layout) {
    std::string text = layout.Header;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < layout.Bodies.size(); ++i) {
        offsets.push_back(text.size());
        text += std::to_string(i + 1) + " 0 obj\n" + layout.Bodies[i] + "\nendobj\n";
    }
    const size_t table = text.size();
    const size_t size = layout.Bodies.size() + 1;
    const std::string trailer = "/Root " + layout.Root + " " + layout.TrailerExtra;
    if (layout.StreamTable) {
        // Rows of /W [1 4 0]: the free head, the objects, then this stream itself.
        offsets.push_back(table);
        std::string rows(5, '\0');
        for (size_t offset : offsets) {
            rows += '\x01';
            for (int shift = 24; shift >= 0; shift -= 8)
                rows += static_cast<char>((offset >> shift) & 0xFF);
        }
        text += std::to_string(size) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size + 1) +
                " /W [1 4 0] " + trailer + " /Length " + std::to_string(rows.size()) +
                " >>\nstream\n" + rows + "\nendstream\nendobj\n";
    } else {
        text += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
        for (size_t offset : offsets) {
            char row[32];
            std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
            text += row;
        }
        text += "trailer\n<< /Size " + std::to_string(size) + " " + trailer + " >>\n";
    }
    return text + "startxref\n" + std::to_string(table) + "\n%%EOF\n";
}

// One page, with the catalog as object 1, the root node 2, the page 3, its contents 4 and the
// Info dictionary 5.
TLayout OnePage() {
    TLayout layout;
    layout.Bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                     "<< /Length 17 >>\nstream\n0 0 m 612 792 l S\nendstream",
                     "<< /Title (Old title) /Author (Someone) >>"};
    layout.TrailerExtra = "/Info 5 0 R";
    return layout;
}

// The same page with its catalog in the trailer: object 1 is a leftover the catalog does not
// use.
TLayout DirectCatalog() {
    TLayout layout = OnePage();
    layout.Bodies[0] = "<< /Kind /Unused >>";
    layout.Root = "<< /Type /Catalog /Pages 2 0 R >>";
    return layout;
}

// The number after the last "startxref" names a place inside the first object.
std::string StartxrefIntoFirstObject(const std::string& bytes) {
    const size_t keyword = bytes.rfind("startxref");
    const size_t number = bytes.find_first_of("0123456789", keyword);
    const size_t end = bytes.find_first_not_of("0123456789", number);
    const size_t first = bytes.find(" obj");
    return bytes.substr(0, number) + std::to_string(first + 8) + bytes.substr(end);
}

std::string NoHeaderCatalogFirst() {
    TLayout layout = OnePage();
    layout.Header.clear();
    return Write(layout);
}

// Info first, as a file whose first object is not needed to find the pages.
std::string NoHeaderInfoFirst() {
    TLayout layout;
    layout.Header.clear();
    layout.Bodies = {"<< /Title (Old title) >>", "<< /Type /Catalog /Pages 3 0 R >>",
                     "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] >>"};
    layout.Root = "2 0 R";
    layout.TrailerExtra = "/Info 1 0 R";
    return Write(layout);
}

// The header line was cut off a whole file: every row points nine bytes too far.
std::string HeaderLineCut() {
    const std::string whole = Write(OnePage());
    return whole.substr(whole.find('\n') + 1);
}

std::string NoHeaderAfterComment() {
    TLayout layout = OnePage();
    layout.Header = "% written by hand\n";
    return Write(layout);
}

std::string DirectRoot() {
    return Write(DirectCatalog());
}

std::string DirectRootInStreamTable() {
    TLayout layout = DirectCatalog();
    layout.Header = "%PDF-1.5\n";
    layout.StreamTable = true;
    return Write(layout);
}

std::string DirectRootDamaged() {
    return StartxrefIntoFirstObject(Write(DirectCatalog()));
}

// ---------------------------------------------------------------------------------------
// Other readers

int ReaderPageCount(const fs::path& file) {
    const testtools::ToolResult qpdf = RunTool("qpdf --show-npages " + Quoted(file));
    if (!qpdf.out.empty()) return std::atoi(qpdf.out.c_str());
    // qpdf takes no object at offset 0, where a file without header has its first one.
    if (!HaveTool("mutool")) return -1;
    const testtools::ToolResult mupdf = RunTool("mutool info " + Quoted(file));
    std::smatch match;
    static const std::regex pages(R"(\nPages: (\d+))");
    return std::regex_search(mupdf.out, match, pages) ? std::stoi(match[1].str()) : -1;
}

struct LayoutCase {
    const char* Name;
    std::string (*Make)();
    int32_t Pages;
    bool Repaired;
    // Texts the written file holds, as qpdf shows it with every object on its own.
    std::vector<std::string> Holds;
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.Name;
}

class OtherReadersLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(OtherReadersLayout, JobChangesItAndEveryReaderReadsTheResult) {
    const LayoutCase& c = GetParam();
    const std::string bytes = c.Make();
    ASSERT_FALSE(bytes.empty());
    TempDir folder;
    const fs::path input = folder / "input.pdf";
    const fs::path file = folder / "layout.pdf";
    WriteFile(input, bytes);
    WriteFile(file, bytes);

    EXPECT_EQ(infobatch::ProbePageCount(file.string(), "").Pages, c.Pages);
    // Where another reader counts the pages (a few of these files none reads), it agrees.
    if (HaveTool("qpdf")) {
        const int reference = ReaderPageCount(input);
        if (reference >= 0) {
            EXPECT_EQ(reference, c.Pages);
        }
    }

    infobatch::TInfoValues values;
    values.Title = NewTitle;
    const infobatch::TJobResult result =
        infobatch::RewriteFileInfo((folder / "").string(), "layout.pdf", values);
    ASSERT_EQ(result.Code, infobatch::jsComplete) << result.Reason;
    EXPECT_EQ(result.Why == infobatch::TReasonId::Repaired, c.Repaired) << result.Reason;

    EXPECT_TRUE(testtools::ReadFile(file).starts_with("%PDF-1."));
    const infobatch::TFileInfo info = infobatch::ReadFileInfo(file.string(), "");
    EXPECT_EQ(info.Error, "");
    EXPECT_EQ(info.Entry("Title"), NewTitle);
    EXPECT_EQ(info.Pages, c.Pages);
    EXPECT_EQ(infobatch::ProbePageCount(file.string(), "").Pages, c.Pages);

    if (HaveTool("qpdf")) {
        const testtools::ToolResult check = RunTool("qpdf --check " + Quoted(file));
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_EQ(ReaderPageCount(file), c.Pages);
        // The catalog is an object of its own, which poppler needs.
        const std::string trailer = RunTool("qpdf --show-object=trailer " + Quoted(file)).out;
        EXPECT_TRUE(std::regex_search(trailer, std::regex(R"(/Root \d+ \d+ R)"))) << trailer;
        const std::string objects =
            RunTool("qpdf --qdf --object-streams=disable " + Quoted(file) + " -").out;
        for (const std::string& text : c.Holds)
            EXPECT_NE(objects.find(text), std::string::npos) << text;
    }
    if (HaveTool("pdfinfo")) {
        EXPECT_EQ(testtools::PdfinfoTitle(file), NewTitle);
    }
    if (HaveTool("mutool")) {
        const testtools::ToolResult mupdf = RunTool("mutool info " + Quoted(file));
        EXPECT_NE(mupdf.out.find("Pages: " + std::to_string(c.Pages)), std::string::npos)
            << mupdf.out << mupdf.err;
        EXPECT_NE(RunTool("mutool show " + Quoted(file) + " trailer/Info/Title").out.find(NewTitle),
                  std::string::npos);
    }
}

// The fixtures with object streams are document-objstm.pdf with one update each (see
// tests/data/README.md); its font and page 1 live in object stream 1.
template <const char* Name, bool Damaged>
std::string Fixture() {
    const std::string bytes = DataFile(Name);
    return Damaged ? StartxrefIntoFirstObject(bytes) : bytes;
}

constexpr char Override[] = "layout-override.pdf";
constexpr char OverrideObjstm[] = "layout-override-objstm.pdf";
constexpr char NestedMember[] = "layout-nested-member.pdf";
constexpr char NestedBytes[] = "layout-nested-bytes.pdf";
constexpr char NestedContainer[] = "layout-nested-container.pdf";

const std::vector<std::string> KeptMembers = {"/BaseFont /Helvetica", "/Title (" + NewTitle};
const std::vector<std::string> NewestPage = {"/Marker /Newest", "/BaseFont /Helvetica"};

INSTANTIATE_TEST_SUITE_P(
    Layouts, OtherReadersLayout,
    testing::Values(
        LayoutCase{"NoHeaderCatalogFirst", NoHeaderCatalogFirst, 1, true, {}},
        LayoutCase{"NoHeaderInfoFirst", NoHeaderInfoFirst, 1, true, {}},
        LayoutCase{"HeaderLineCut", HeaderLineCut, 1, true, {}},
        LayoutCase{"NoHeaderAfterComment", NoHeaderAfterComment, 1, true, {}},
        LayoutCase{"DirectRoot", DirectRoot, 1, false, {}},
        LayoutCase{"DirectRootInStreamTable", DirectRootInStreamTable, 1, false, {}},
        LayoutCase{"DirectRootDamaged", DirectRootDamaged, 1, true, {}},
        LayoutCase{"NestedMemberDamaged", Fixture<NestedMember, true>, 2, true, KeptMembers},
        LayoutCase{"NestedBytesDamaged", Fixture<NestedBytes, true>, 2, true, KeptMembers},
        LayoutCase{"NestedContainerDamaged", Fixture<NestedContainer, true>, 2, true, KeptMembers},
        LayoutCase{"NestedContainer", Fixture<NestedContainer, false>, 2, false, KeptMembers},
        LayoutCase{"MemberOverridden", Fixture<Override, false>, 2, false, NewestPage},
        LayoutCase{"MemberOverriddenDamaged", Fixture<Override, true>, 2, true, NewestPage},
        LayoutCase{"MemberOverriddenInObjectStream", Fixture<OverrideObjstm, false>, 2, false,
                   NewestPage},
        LayoutCase{"MemberOverriddenInObjectStreamDamaged", Fixture<OverrideObjstm, true>, 2, true,
                   NewestPage}),
    [](const auto& info) { return info.param.Name; });

}  // namespace
