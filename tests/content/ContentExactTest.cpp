// A save keeps what the pages show. One-page files whose content stream or startxref is
// damaged the ways real files are, rewritten in full and by an incremental update: a completed
// save draws the same page and gives the same text as the source did in other readers; a save
// that cannot keep the content is refused and leaves the file as it was.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "RorevUZE0725.h"
#include "ToolRun.h"
#include "UPub_Reasons.h"
#include "UPub_RorevUZE.h"

using testtools::HaveTool;
using testtools::Quoted;
using testtools::ReadFile;
using testtools::RunTool;
using testtools::TempDir;
using testtools::WriteFile;
namespace fs = std::filesystem;

namespace {

const std::string Content = "BT /F1 24 Tf 40 60 Td (Hello, World!) Tj ET";

// How the content stream (object 4) is written, and how far startxref is off.
struct TDamage {
    const char* Name;
    std::string Stream;
    int StartxrefOff = 0;
};

std::string StreamObject(const std::string& dictionary, const std::string& afterKeyword,
                         const std::string& ending) {
    return "4 0 obj\n" + dictionary + "\nstream" + afterKeyword + Content + ending;
}

std::string Length(int delta) {
    return "<< /Length " + std::to_string(static_cast<int>(Content.size()) + delta) + " >>";
}

std::vector<TDamage> Damages() {
    const std::string exact = Length(0);
    std::vector<TDamage> cases = {
        {"intact", StreamObject(exact, "\n", "\nendstream\nendobj\n")},
        {"endstream_misspelt", StreamObject(exact, "\n", "\nENDSTREAM\nendobj\n")},
        {"endstream_cut", StreamObject(exact, "\n", "\nendstre\nendobj\n")},
        {"endstream_missing", StreamObject(exact, "\n", "\nendobj\n")},
        {"cr_line_ends", StreamObject(exact, "\r", "\rendstream\rendobj\r")},
        {"no_line_end_before_endstream", StreamObject(exact, "\n", "endstream\nendobj\n")},
        {"crlf_line_ends", StreamObject(exact, "\r\n", "\r\nendstream\r\nendobj\r\n")},
        {"length_too_large", StreamObject(Length(30), "\n", "\nendstream\nendobj\n")},
        {"length_too_small", StreamObject(Length(-12), "\n", "\nendstream\nendobj\n")},
        {"length_missing", StreamObject("<< >>", "\n", "\nendstream\nendobj\n")},
        {"length_too_small_and_endstream_misspelt",
         StreamObject(Length(-12), "\n", "\nENDSTREAM\nendobj\n")},
        {"length_too_large_and_endstream_misspelt",
         StreamObject(Length(30), "\n", "\nENDSTREAM\nendobj\n")},
    };
    for (int off = -7; off <= 7; ++off) {
        if (off == 0) continue;
        cases.push_back({off < 0 ? "startxref_minus" : "startxref_plus",
                         StreamObject(exact, "\n", "\nendstream\nendobj\n"), off});
    }
    return cases;
}

// The one-page file with object 4 as given and a table that places every object right.
std::string OnePageFile(const TDamage& damage) {
    const std::vector<std::string> objects = {
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n",
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 144] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>\nendobj\n",
        damage.Stream,
        "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n",
        "6 0 obj\n<< /Title (Old title) /Producer (handmade) >>\nendobj\n",
    };
    std::string file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(file.size());
        file += object;
    }
    const size_t table = file.size();
    file += "xref\n0 7\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char row[32];
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
        file += row;
    }
    file += "trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R >>\nstartxref\n" +
            std::to_string(static_cast<long long>(table) + damage.StartxrefOff) + "\n%%EOF\n";
    return file;
}

// What other readers show of page 1: its text, and its picture.
struct TPageSeen {
    std::string Text;
    std::string Picture;
};

TPageSeen Seen(const fs::path& file, const fs::path& picture) {
    TPageSeen seen;
    seen.Text = RunTool("pdftotext -q -l 1 " + Quoted(file) + " -").out;
    fs::remove(picture);
    RunTool("mutool draw -q -F pgm -r 36 -o " + Quoted(picture) + " " + Quoted(file) + " 1");
    seen.Picture = ReadFile(picture);
    return seen;
}

class ContentExact : public ::testing::TestWithParam<bool> {};

TEST_P(ContentExact, DamagedStreamsAndTablesKeepThePageOrAreRefused) {
    if (!HaveTool("pdftotext") || !HaveTool("mutool") || !HaveTool("pdfinfo"))
        GTEST_SKIP() << "needs poppler-utils and mupdf-tools";
    const bool incremental = GetParam();
    TempDir dir;
    for (const TDamage& damage : Damages()) {
        const std::string name =
            std::string(damage.Name) +
            (damage.StartxrefOff ? std::to_string(std::abs(damage.StartxrefOff)) : std::string()) +
            ".pdf";
        SCOPED_TRACE(name);
        const fs::path file = dir / name;
        const std::string before = OnePageFile(damage);
        WriteFile(file, before);
        const TPageSeen source = Seen(file, dir / "source.pgm");
        // The damage is one other readers get past: the page shows its text.
        ASSERT_NE(source.Text.find("Hello, World!"), std::string::npos);
        ASSERT_FALSE(source.Picture.empty());

        infobatch::TInfoValues values;
        values.Title = "New title";
        infobatch::TJobOptions options;
        options.Incremental = incremental;
        const infobatch::TJobResult result =
            infobatch::RewriteFileInfo(dir / "", name, values, options);
        if (result.Code != infobatch::jsComplete) {
            EXPECT_FALSE(result.Reason.empty());
            EXPECT_EQ(ReadFile(file), before) << "a refused file is left as it was";
            continue;
        }
        const TPageSeen saved = Seen(file, dir / "saved.pgm");
        EXPECT_EQ(saved.Text, source.Text);
        EXPECT_TRUE(saved.Picture == source.Picture) << "page 1 draws differently";
        const testtools::ToolResult info = RunTool("pdfinfo " + Quoted(file));
        EXPECT_NE(info.out.find("Title:           New title"), std::string::npos)
            << info.out << info.err;
        if (damage.StartxrefOff != 0 || std::string(damage.Name) == "intact") {
            // Only the damage to the table is mended by the save: the rest stays the source's
            // business, which readers already get past.
            const testtools::ToolResult check = RunTool("qpdf --check " + Quoted(file));
            EXPECT_EQ(check.status, 0) << check.out << check.err;
        }
    }
}

// The check after the save reads back every stream the save wrote from its value: a writer
// fault that alters one is caught before the file is replaced.
TEST(SaveAudit, StreamWrittenWithOtherDataFailsTheJob) {
    TempDir dir;
    // Its misspelt end makes the content stream one that is written from its value.
    const std::string before =
        OnePageFile({"", StreamObject(Length(0), "\n", "\nENDSTREAM\nendobj\n")});
    WriteFile(dir / "f.pdf", before);
    infobatch::TJobSeams seams;
    seams.Save = [](pdf::ZUvuviZOR0725& facade, const std::string& path) {
        if (facade.SaveDocumentFile(path) != 1) return 0;
        std::string written = ReadFile(path);
        const size_t at = written.find("(Hello");
        if (at == std::string::npos) return 0;
        written[at + 1] = 'J';
        WriteFile(path, written);
        return 1;
    };
    infobatch::TInfoValues values;
    values.Title = "New title";
    const infobatch::TJobResult result =
        infobatch::RewriteFileInfo(dir / "", "f.pdf", values, {}, seams);
    EXPECT_EQ(result.Code, infobatch::jsFailed);
    EXPECT_EQ(result.Why, infobatch::TReasonId::StreamNotKept) << result.Reason;
    EXPECT_EQ(ReadFile(dir / "f.pdf"), before);
}

INSTANTIATE_TEST_SUITE_P(SaveForms, ContentExact, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Incremental" : "Rewrite"; });

}  // namespace
