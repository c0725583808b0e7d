// Files with an empty user password whose metadata is left in clear (EncryptMetadata false),
// as qpdf writes them and with the crypt filter's Length written in other forms: the job opens
// them without a password, changes them, and qpdf, poppler and MuPDF read the result, with the
// packet still in clear.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>

#include "ToolRun.h"
#include "UPub_InfoEntries.h"
#include "UPub_RorevUZE.h"

namespace {

using testtools::DataFile;
using testtools::HaveTool;
using testtools::Quoted;
using testtools::ReadFile;
using testtools::RunTool;
using testtools::TempDir;
using testtools::WriteFile;
namespace fs = std::filesystem;

const std::string NewTitle = "Title in clear metadata";

// `from` replaced by `to` padded with blanks to the same length, so every offset holds.
std::string Patched(std::string bytes, std::string_view from, std::string_view to) {
    const size_t at = bytes.find(from);
    if (at == std::string::npos || to.size() > from.size()) return {};
    std::string padded(to);
    padded.append(from.size() - to.size(), ' ');
    return bytes.replace(at, from.size(), padded);
}

struct ClearMetaCase {
    const char* Name;
    const char* File;
    const char* From;  // nothing: the file as qpdf wrote it
    const char* To;
};

void PrintTo(const ClearMetaCase& c, std::ostream* out) {
    *out << c.Name;
}

class OpenClearMetadata : public testing::TestWithParam<ClearMetaCase> {};

TEST_P(OpenClearMetadata, OpensWithoutPasswordAndOthersReadTheChange) {
    const ClearMetaCase& c = GetParam();
    std::string bytes = DataFile(c.File);
    ASSERT_FALSE(bytes.empty()) << c.File;
    if (c.From != nullptr) bytes = Patched(bytes, c.From, c.To);
    ASSERT_FALSE(bytes.empty()) << c.From;
    ASSERT_NE(bytes.find("/EncryptMetadata false"), std::string::npos);

    TempDir folder;
    const fs::path file = folder / "clearmeta.pdf";
    WriteFile(file, bytes);
    EXPECT_EQ(infobatch::ProbePageCount(file.string(), "").Pages, 1);
    if (HaveTool("qpdf")) {
        EXPECT_EQ(std::atoi(RunTool("qpdf --show-npages " + Quoted(file)).out.c_str()), 1);
    }

    infobatch::TInfoValues values;
    values.Title = NewTitle;
    const infobatch::TJobResult result =
        infobatch::RewriteFileInfo((folder / "").string(), file.filename().string(), values);
    ASSERT_EQ(result.Code, infobatch::jsComplete) << result.Reason;

    const std::string saved = ReadFile(file);
    EXPECT_NE(saved.find("/EncryptMetadata false"), std::string::npos);
    // Only the packet holds the title in clear; the Info string is encrypted.
    EXPECT_NE(saved.find(NewTitle), std::string::npos);
    const infobatch::TFileInfo info = infobatch::ReadFileInfo(file.string(), "");
    EXPECT_EQ(info.Error, "");
    EXPECT_EQ(info.Entry("Title"), NewTitle);
    EXPECT_EQ(info.Pages, 1);
    EXPECT_EQ(infobatch::ProbePageCount(file.string(), "").Pages, 1);

    if (HaveTool("qpdf")) {
        const testtools::ToolResult check = RunTool("qpdf --check " + Quoted(file));
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
    if (HaveTool("pdfinfo")) {
        const testtools::ToolResult poppler = RunTool("pdfinfo " + Quoted(file));
        std::smatch match;
        ASSERT_TRUE(std::regex_search(poppler.out, match, std::regex(R"(Title:\s*([^\n]*))")))
            << poppler.err;
        EXPECT_EQ(match[1].str(), NewTitle);
    }
    if (HaveTool("mutool")) {
        const testtools::ToolResult mupdf = RunTool("mutool info " + Quoted(file));
        EXPECT_NE(mupdf.out.find("Pages: 1"), std::string::npos) << mupdf.out << mupdf.err;
        EXPECT_NE(RunTool("mutool show " + Quoted(file) + " trailer/Info/Title").out.find(NewTitle),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenClearMetadata,
    testing::Values(
        ClearMetaCase{"Rc4", "protected-rc4-128-open-clearmeta.pdf", nullptr, nullptr},
        // The crypt filter gives no length: the dictionary's 128 bits hold.
        ClearMetaCase{"Rc4FilterWithoutLength", "protected-rc4-128-open-clearmeta.pdf",
                      "/CFM /V2 /Length 16", "/CFM /V2"},
        ClearMetaCase{"Rc4FilterLengthInBits", "protected-rc4-128-open-clearmeta.pdf",
                      "/AuthEvent /DocOpen /CFM /V2 /Length 16", "/CFM /V2 /Length 128"},
        ClearMetaCase{"Aes128", "protected-aes-128-open-clearmeta.pdf", nullptr, nullptr},
        ClearMetaCase{"Aes128FilterWithoutLength", "protected-aes-128-open-clearmeta.pdf",
                      "/CFM /AESV2 /Length 16", "/CFM /AESV2"},
        ClearMetaCase{"Aes256", "protected-aes-256-r6-open-clearmeta.pdf", nullptr, nullptr}),
    [](const auto& info) { return info.param.Name; });

}  // namespace
