// The page-count probe on the test PDFs, alone and behind AddFileRow.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "SmallPdf.h"
#include "UPub_Declare.h"
#include "UPub_RorevUZE.h"
#include "UPub_VirtualStringTree.h"

namespace infobatch {
namespace {

namespace fs = std::filesystem;

// Joins a shipped test file's name onto the folder that INFOBATCH_TEST_DATA names.
std::string Data(const char* name) {
    return (fs::path(INFOBATCH_TEST_DATA) / name).string();
}

// Each test gets a fresh folder under the system temporary folder. TearDown removes it with
// everything the test made in it: files, folders and the FIFO.
class Probe : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "infobatch-probe-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in pattern's own buffer, so after the call pattern holds the
        // created folder's name; a null return stops the test before root_ is set.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

// A locked file opened with no password or a wrong one counts 0 pages but still reports no Error,
// so a locked file is not treated as unreadable. The encrypted file gives 5 pages with either its
// user or its owner password.
TEST_F(Probe, PageCounts) {
    struct Case {
        const char* file;
        const char* password;
        int32_t pages;
    };
    const Case cases[] = {
        {"smart-plain.pdf", "", 5},      {"smart-objstm.pdf", "", 5},
        {"document-classic.pdf", "", 2}, {"smart-aes.pdf", "user", 5},
        {"smart-aes.pdf", "owner", 5},   {"smart-aes.pdf", "", 0},
        {"smart-aes.pdf", "wrong", 0},   {"smart-rc4-40.pdf", "", 5},
    };
    for (const Case& c : cases) {
        const TProbeResult r = ProbePageCount(Data(c.file), c.password);
        EXPECT_EQ(r.Pages, c.pages) << c.file << " / " << c.password;
        EXPECT_TRUE(r.Error.empty()) << c.file;
    }
}

// Only files that cannot be opened as files (missing, or a folder) give an Error. An empty file
// and a junk file open but are damaged, so they give 0 pages and no Error.
TEST_F(Probe, UnreadableFilesAreErrorsDamagedOnesZeroPages) {
    fs::create_directories(root_ / "folder.pdf");
    std::ofstream(root_ / "empty.pdf");
    std::ofstream(root_ / "junk.pdf") << "%PDF-1.4\nthis is not a document";

    // The probe that does not count (the command line's) refuses the same files.
    for (const auto probe : {ProbePageCount, ProbeReadable}) {
        // Each of the two probes must fail here by filling Error, not by returning a page count.
        EXPECT_FALSE(probe((root_ / "missing.pdf").string(), "").Error.empty());
        EXPECT_FALSE(probe((root_ / "folder.pdf").string(), "").Error.empty());
        for (const char* name : {"empty.pdf", "junk.pdf"}) {
            const TProbeResult r = probe((root_ / name).string(), "");
            EXPECT_EQ(r.Pages, 0) << name;
            EXPECT_TRUE(r.Error.empty()) << name;
        }
    }
    // Both probes must give the same reason for the folder, not only both fail.
    EXPECT_EQ(ProbeReadable((root_ / "folder.pdf").string(), "").Why,
              ProbePageCount((root_ / "folder.pdf").string(), "").Why);
}

// --show and the window's values read the count from the table they load; a file whose way to
// the count is odd must still give what the file list's probe gives.
TEST_F(Probe, ShownPageCountIsTheProbes) {
    // The cases differ in how the Pages node and its /Count are reached: an indirect count, no
    // count, a negative count, a name, a direct Pages dictionary, no Pages, or a reference to an
    // object that is never written.
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>";
    const struct {
        const char* name;
        std::vector<std::string> bodies;
    } built[] = {
        {"plain.pdf",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page}},
        {"count-ref.pdf",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 4 0 R >>",
          page, "7"}},
        {"count-missing.pdf",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>", page}},
        {"count-negative.pdf",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count -3 >>", page}},
        {"count-name.pdf",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count /Two >>",
          page}},
        {"pages-direct.pdf",
         {"<< /Type /Catalog /Pages << /Type /Pages /Kids [3 0 R] /Count 1 >> >>", "null", page}},
        {"no-pages.pdf", {"<< /Type /Catalog >>"}},
        {"pages-dangling.pdf", {"<< /Type /Catalog /Pages 9 0 R >>"}},
    };
    // Each entry is a path with a password, checked with both ProbePageCount and ReadFileInfo.
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& b : built) {
        std::ofstream(root_ / b.name, std::ios::binary) << testpdf::PdfText(b.bodies);
        files.emplace_back((root_ / b.name).string(), "");
    }
    // The same with its table pointing at the wrong places: a repaired load.
    std::string moved = testpdf::PdfText(built[0].bodies);
    // The inserted text is a PDF comment line, so the content stays valid while every later byte
    // offset moves past what the table records.
    moved.insert(9, "%% padding that moves every object\n");
    std::ofstream(root_ / "repaired.pdf", std::ios::binary) << moved;
    files.emplace_back((root_ / "repaired.pdf").string(), "");
    // Each shipped PDF is tried with no password, "user" and "owner", so locked files are covered
    // by both the 0-page and the counted cases.
    for (const auto& entry : fs::directory_iterator(INFOBATCH_TEST_DATA)) {
        if (entry.path().extension() != ".pdf") continue;
        for (const char* password : {"", "user", "owner"})
            files.emplace_back(entry.path().string(), password);
    }
    for (const auto& [path, password] : files) {
        const TProbeResult probe = ProbePageCount(path, password);
        // Only Pages must agree; Error is not compared.
        EXPECT_EQ(ReadFileInfo(path, password).Pages, probe.Pages) << path << " / " << password;
    }
}

// Open returns 0 or an errno value. After a move the source's view is empty. A failed Open leaves
// no view, even when the object held a mapping before.
TEST_F(Probe, MappedFileView) {
    std::ofstream(root_ / "three") << "abc";
    TMappedFile file;
    EXPECT_EQ(file.Open((root_ / "three").string()), 0);
    EXPECT_EQ(file.View(), "abc");
    TMappedFile moved = std::move(file);
    EXPECT_EQ(moved.View(), "abc");
    // Reading the moved-from object is deliberate: its view must be empty, not share the mapping.
    EXPECT_TRUE(file.View().empty());
    // Opening a folder on an object that already holds a mapping must drop that mapping as well as
    // report EISDIR.
    EXPECT_EQ(moved.Open(root_.string()), EISDIR);  // a folder
    EXPECT_TRUE(moved.View().empty());
}

TEST_F(Probe, AddedRowsWithTheOpenPassword) {
    const std::string locked = Data("smart-aes.pdf");
    TFileList right;
    right.AddFileRow(locked, "user", LanguageEnglish);
    ASSERT_EQ(right.Count(), 1u);
    EXPECT_EQ(right.Row(0).Data.PagesText, "5");
    EXPECT_EQ(right.Row(0).Data.StatusText, "Ready");

    TFileList wrong;
    wrong.AddFileRow(locked, "nope", LanguageEnglish);
    ASSERT_EQ(wrong.Count(), 1u);
    EXPECT_EQ(wrong.Row(0).Data.PagesText, "0");
    EXPECT_EQ(wrong.Row(0).Data.StatusText, "Open failed(password?)");
    // A wrong password still adds a checked row with its size and 0 pages; only its status tells
    // that the open failed.
    EXPECT_EQ(wrong.Row(0).Check, TCheckState::Checked);
    EXPECT_FALSE(wrong.Row(0).Data.SizeText.empty());

    // A folder named like a PDF file is refused and leaves no row.
    fs::create_directories(root_ / "dir.pdf");
    TFileList list;
    // A refused add returns Refused and adds no row.
    EXPECT_EQ(list.AddFileRow((root_ / "dir.pdf").string(), "", LanguageEnglish).Outcome,
              TAddOutcome::Refused);
    EXPECT_TRUE(list.Empty());
}

// A FIFO named like a PDF file (dropped, or met in a folder search) is refused at once
// instead of waiting for a writer.
TEST_F(Probe, FifoIsRefusedWithoutWaiting) {
    const std::string fifo = (root_ / "pipe.pdf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TFileList list;
    // AddFileRow runs on another thread, so a blocking open on the FIFO makes the test time out
    // instead of hanging.
    auto added =
        std::async(std::launch::async, [&] { return list.AddFileRow(fifo, "", LanguageEnglish); });
    if (added.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "adding a FIFO waits for a writer";
        // Opening the write end ends a read-open that waits for a writer, so get() below can
        // return.
        const int fd = ::open(fifo.c_str(), O_WRONLY);  // lets the waiting open return
        if (fd >= 0) ::close(fd);
    }
    // get() waits for the thread, so the list is not read while AddFileRow may still be running.
    EXPECT_EQ(added.get().Outcome, TAddOutcome::Refused);
    EXPECT_TRUE(list.Empty());
}

}  // namespace
}  // namespace infobatch
