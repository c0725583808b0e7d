// Files with an empty user password whose metadata is left in clear (EncryptMetadata false),
// as qpdf writes them, with the crypt filter's Length written in other forms and with the flag
// kept in an object of its own: the job opens them without a password, changes them, and qpdf,
// poppler and MuPDF read the result, with the packet still in clear.

#include <gtest/gtest.h>

#include <cstdio>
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

// An incremental update moves the flag into an object of its own and gives the Encrypt
// dictionary again with a reference to it.
std::string FlagInObject(std::string bytes) {
    std::smatch match;
    const std::string tail = bytes.substr(bytes.rfind("trailer"));
    if (!std::regex_search(tail, match, std::regex(R"(/Encrypt (\d+) 0 R)"))) return {};
    const std::string encrypt = match[1].str();
    if (!std::regex_search(tail, match, std::regex(R"(/Size (\d+))"))) return {};
    const int flag = std::stoi(match[1].str());
    const size_t body = bytes.find("\n" + encrypt + " 0 obj");
    const size_t end = bytes.find("endobj", body);
    std::string dictionary = bytes.substr(body + 1, end - body - 1);
    dictionary = std::regex_replace(dictionary, std::regex("/EncryptMetadata false"),
                                    "/EncryptMetadata " + std::to_string(flag) + " 0 R");
    const size_t previous = bytes.rfind("startxref");
    const std::string prev = std::to_string(std::stoll(bytes.substr(previous + 9)));
    std::string trailer = tail.substr(7, tail.find("startxref") - 7);
    trailer = std::regex_replace(trailer, std::regex(R"(/Size \d+)"),
                                 "/Size " + std::to_string(flag + 1));
    trailer.insert(trailer.rfind(">>"), " /Prev " + prev + " ");

    const size_t dictionaryAt = bytes.size();
    bytes += dictionary + "endobj\n";
    const size_t flagAt = bytes.size();
    bytes += std::to_string(flag) + " 0 obj\nfalse\nendobj\n";
    const size_t table = bytes.size();
    char rows[96];
    std::snprintf(rows, sizeof rows, "xref\n%s 1\n%010zu 00000 n \n%d 1\n%010zu 00000 n \n",
                  encrypt.c_str(), dictionaryAt, flag, flagAt);
    return bytes + rows + "trailer" + trailer + "startxref\n" + std::to_string(table) + "\n%%EOF\n";
}

struct ClearMetaCase {
    const char* Name;
    const char* File;
    // Makes the variant from the file as qpdf wrote it; none: that file.
    std::string (*Change)(std::string);
};

void PrintTo(const ClearMetaCase& c, std::ostream* out) {
    *out << c.Name;
}

class OpenClearMetadata : public testing::TestWithParam<ClearMetaCase> {};

TEST_P(OpenClearMetadata, OpensWithoutPasswordAndOthersReadTheChange) {
    const ClearMetaCase& c = GetParam();
    std::string bytes = DataFile(c.File);
    ASSERT_FALSE(bytes.empty()) << c.File;
    if (c.Change != nullptr) bytes = c.Change(bytes);
    ASSERT_FALSE(bytes.empty());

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
    EXPECT_NE(saved.find("/EncryptMetadata"), std::string::npos);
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
        EXPECT_EQ(testtools::PdfinfoTitle(file), NewTitle);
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
        ClearMetaCase{"Rc4", "protected-rc4-128-open-clearmeta.pdf", nullptr},
        // The crypt filter gives no length: the dictionary's 128 bits hold.
        ClearMetaCase{"Rc4FilterWithoutLength", "protected-rc4-128-open-clearmeta.pdf",
                      [](std::string b) { return Patched(b, "/CFM /V2 /Length 16", "/CFM /V2"); }},
        ClearMetaCase{"Rc4FilterLengthInBits", "protected-rc4-128-open-clearmeta.pdf",
                      [](std::string b) {
                          return Patched(b, "/AuthEvent /DocOpen /CFM /V2 /Length 16",
                                         "/CFM /V2 /Length 128");
                      }},
        ClearMetaCase{"Rc4FlagInObject", "protected-rc4-128-open-clearmeta.pdf", FlagInObject},
        ClearMetaCase{"Aes128", "protected-aes-128-open-clearmeta.pdf", nullptr},
        ClearMetaCase{
            "Aes128FilterWithoutLength", "protected-aes-128-open-clearmeta.pdf",
            [](std::string b) { return Patched(b, "/CFM /AESV2 /Length 16", "/CFM /AESV2"); }},
        ClearMetaCase{"Aes128FlagInObject", "protected-aes-128-open-clearmeta.pdf", FlagInObject},
        ClearMetaCase{"Aes256", "protected-aes-256-r6-open-clearmeta.pdf", nullptr},
        ClearMetaCase{"Aes256FlagInObject", "protected-aes-256-r6-open-clearmeta.pdf",
                      FlagInObject}),
    [](const auto& info) { return info.param.Name; });

}  // namespace
