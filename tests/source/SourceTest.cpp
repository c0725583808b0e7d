// The mapped source: a file another program truncates while it is mapped must not end the
// process; what was read from it is marked damaged, a save from it fails, and the job keeps
// the file. A bus error outside any source map still ends the process.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "MappedSource.h"
#include "RorevUZEDocument.h"
#include "RorevUZESource.h"
#include "SmallPdf.h"
#include "ToolRun.h"
#include "UPub_RorevUZE.h"

using namespace pdf;
using namespace testtools;
namespace fs = std::filesystem;

namespace {

constexpr size_t Page = 4096;

std::shared_ptr<const TPDFSource> Map(const fs::path& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    auto source = TPDFSource::MapFile(fd, error);
    ::close(fd);
    return source;
}

// A document with two large streams, the page's content and one that only a save reads: a
// file cut after the first pages loses objects the save still needs.
std::string LargeDocument() {
    const std::string data(64 * Page, 'x');
    return testpdf::PdfText(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] /Contents 4 0 R >>",
         "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream",
         "<< /Title (Before) >>",
         // Read by nothing before a save.
         "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"},
        1, "/Info 5 0 R ");
}

TEST(Source, MapsAFileAndHoldsBytes) {
    TempDir dir;
    const std::string bytes = LargeDocument();
    WriteFile(dir / "a.pdf", bytes);
    int error = -1;
    auto mapped = Map(dir / "a.pdf", error);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(mapped->Bytes(), bytes);
    EXPECT_GE(mapped->FileHandle(), 0);
    EXPECT_FALSE(mapped->Damaged());
    // Pages handed back are read again from the file.
    mapped->Release(0, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(mapped->Bytes(), bytes);

    auto held = TPDFSource::FromBytes(bytes);
    EXPECT_EQ(held->Bytes(), bytes);
    EXPECT_EQ(held->FileHandle(), -1);
    EXPECT_FALSE(held->Damaged());
}

TEST(Source, WhatCannotBeMapped) {
    TempDir dir;
    WriteFile(dir / "empty.pdf", "");
    fs::create_directory(dir / "folder");
    int error = -1;
    auto empty = Map(dir / "empty.pdf", error);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->Bytes().empty());
    EXPECT_EQ(Map(dir / "folder", error), nullptr);
    EXPECT_EQ(error, EISDIR);
}

TEST(Source, ATruncatedFileReadsAsZerosAndIsMarkedDamaged) {
    TempDir dir;
    const std::string bytes(16 * Page, 'a');
    WriteFile(dir / "cut.bin", bytes);
    WriteFile(dir / "whole.bin", bytes);
    int error = 0;
    auto cut = Map(dir / "cut.bin", error);
    auto whole = Map(dir / "whole.bin", error);
    ASSERT_NE(cut, nullptr);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(::truncate((dir / "cut.bin").c_str(), 2 * Page), 0);

    const std::string_view view = cut->Bytes();
    EXPECT_EQ(view[Page], 'a');
    EXPECT_FALSE(cut->Damaged());
    EXPECT_EQ(view[10 * Page + 7], '\0');
    EXPECT_EQ(view[view.size() - 1], '\0');
    EXPECT_TRUE(cut->Damaged());
    // Another map is not touched by it.
    EXPECT_EQ(whole->Bytes()[10 * Page], 'a');
    EXPECT_FALSE(whole->Damaged());
}

TEST(SourceDeathTest, ABusErrorOutsideTheSourcesEndsTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
    // The handler passed to is then AddressSanitizer's, which reports the fault as a finding.
    GTEST_SKIP() << "AddressSanitizer handles bus errors itself";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer handles bus errors itself";
#endif
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    WriteFile(dir / "other.bin", std::string(4 * Page, 'a'));
    // A source map puts the guard in place first.
    int error = 0;
    auto guarded = Map(dir / "other.bin", error);
    ASSERT_NE(guarded, nullptr);
    EXPECT_EXIT(
        {
            const int fd = ::open((dir / "other.bin").c_str(), O_RDONLY);
            auto* bytes = static_cast<volatile const char*>(
                ::mmap(nullptr, 4 * Page, PROT_READ, MAP_SHARED, fd, 0));
            (void)::ftruncate(::open((dir / "other.bin").c_str(), O_WRONLY), 0);
            std::_Exit(bytes[3 * Page] == 'a' ? 1 : 2);
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

// Saves from a map whose file lost its end after the load: into a file (the source copied by
// the kernel, then patched) and into a stream in memory (objects written one by one).
TEST(Source, ASaveFromATruncatedFileFailsAndSaysWhy) {
    for (const bool intoFile : {true, false}) {
        SCOPED_TRACE(intoFile ? "into a file" : "into memory");
        TempDir dir;
        WriteFile(dir / "in.pdf", LargeDocument());
        TPDFDocument document;
        ASSERT_TRUE(ReadMapped(document, dir / "in.pdf"));
        document.SetInfoText("Title", u"After");
        ASSERT_EQ(::truncate((dir / "in.pdf").c_str(), 2 * Page), 0);
        bool saved = true;
        if (intoFile) {
            saved = document.SaveDocumentTo(Wide(dir / "out.pdf"));
        } else {
            testpdf::MemoryStream out;
            saved = document.WriteDocument(out);
        }
        EXPECT_FALSE(saved);
        EXPECT_FALSE(document.SaveRefusal.empty());
    }
}

TEST(Source, TheJobKeepsAFileTruncatedDuringItsSave) {
    TempDir dir;
    const fs::path file = dir / "in.pdf";
    WriteFile(file, LargeDocument());
    infobatch::TInfoValues values;
    values.Title = "After";
    infobatch::TJobSeams seams;
    seams.AfterLoad = [&] { ASSERT_EQ(::truncate(file.c_str(), 2 * Page), 0); };
    const std::string cut = LargeDocument().substr(0, 2 * Page);
    const infobatch::TJobResult result =
        infobatch::RewriteFileInfo((dir / "").string(), "in.pdf", values, {}, seams);
    EXPECT_EQ(result.Code, infobatch::jsFailed);
    EXPECT_EQ(result.Why, infobatch::TReasonId::ChangedByOther);
    EXPECT_EQ(ReadFile(file), cut);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / ""), fs::directory_iterator()), 1);
}

}  // namespace
