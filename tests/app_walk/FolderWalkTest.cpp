// The folder walk of a run: which files it finds, in which order, and that every entry it
// cannot read comes back with its reason instead of being left out.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AsNobody.h"
#include "DeepTree.h"
#include "UPub_Declare.h"
#include "UPub_FolderWalk.h"

namespace infobatch {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> Pdf = {".pdf"};

class FolderWalk : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "infobatch-walk-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Open to the unprivileged user of the tests that need one.
        ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    }
    void TearDown() override { testfs::RemoveTree(root_); }

    void File(const std::string& relative) {
        fs::create_directories((fs::path(root_) / relative).parent_path());
        std::ofstream(fs::path(root_) / relative) << "%PDF-1.4\n";
    }
    void Folder(const std::string& relative) { fs::create_directories(fs::path(root_) / relative); }
    void Link(const std::string& target, const std::string& relative) {
        fs::create_symlink(target, fs::path(root_) / relative);
    }

    // Each entry as one line: its path below the root, and the reason for a problem.
    std::string Walk() const {
        std::string lines;
        WalkFolder(root_, Pdf, [&](const TWalkEntry& entry) {
            lines += entry.Path.substr(root_.size() + 1);
            if (entry.Why != TReasonId::None)
                lines += " [" + ReasonText(LanguageEnglish, entry.Why, entry.Detail) + "]";
            lines += "\n";
        });
        return lines;
    }

    std::string root_;
};

TEST_F(FolderWalk, FilesInNameOrderFolderByFolder) {
    File("b.pdf");
    File("a.PDF");
    File(".hidden.pdf");
    File("notes.txt");
    File("z/c.pdf");
    File("m/d.pdf");
    File("m/n/e.pdf");
    File("x.pdf/f.pdf");
    Link("b.pdf", "link.pdf");    // a link to a file counts as the file
    Link("m", "folderlink.pdf");  // links to folders are not followed
    Link("m", "dirlink");
    Folder("empty");
    EXPECT_EQ(Walk(),
              ".hidden.pdf\n"
              "a.PDF\n"
              "b.pdf\n"
              "link.pdf\n"
              "m/d.pdf\n"
              "m/n/e.pdf\n"
              "x.pdf/f.pdf\n"
              "z/c.pdf\n");
}

TEST_F(FolderWalk, EntriesThatCannotBeReadComeWithTheirReason) {
    File("a.pdf");
    Link("nowhere.pdf", "dangling.pdf");
    Link("loop.pdf", "loop.pdf");
    Link("nowhere", "dangling-other");  // not a PDF name: nothing to report
    // A file below a path longer than any path the system opens: found, and reported.
    const std::string name(200, 'd');
    const std::string deep = testfs::MakeDeepFolders(root_, name, 24, {"deep.pdf"}, "%PDF-1.4\n");
    ASSERT_FALSE(deep.empty());
    ASSERT_GT(deep.size(), 4096u);
    File("z.pdf");
    std::string expected =
        "a.pdf\n"
        "dangling.pdf [no such file]\n"
        "loop.pdf [its symbolic links form a loop]\n"
        "z.pdf\n";
    expected +=
        deep.substr(root_.size() + 1) + "deep.pdf [its path is longer than the system allows]\n";
    EXPECT_EQ(Walk(), expected);
}

TEST_F(FolderWalk, FoldersTheUserMayNotEnterOrSearch) {
    File("a.pdf");
    File("locked/b.pdf");
    File("listonly/c.pdf");
    File("listonly/inner/d.pdf");
    File("open/e.pdf");
    ASSERT_EQ(::chmod((root_ + "/locked").c_str(), 0000), 0);
    // Its names can be read, but nothing behind them.
    ASSERT_EQ(::chmod((root_ + "/listonly").c_str(), 0644), 0);
    const std::optional<std::string> walked = testfs::OutputAsNobody([&] { return Walk(); });
    if (!walked) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(*walked,
              "a.pdf\n"
              "listonly/c.pdf [permission denied]\n"
              "listonly/inner [permission denied]\n"
              "locked/ [the folder could not be searched: permission denied]\n"
              "open/e.pdf\n");
}

TEST_F(FolderWalk, FolderMountedInsideItselfIsWalkedOnce) {
    File("a.pdf");
    File("sub/b.pdf");
    Folder("sub/again");
    const std::string again = root_ + "/sub/again";
    if (::mount(root_.c_str(), again.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot make a bind mount here";
    const std::string walked = Walk();
    ::umount2(again.c_str(), MNT_DETACH);
    EXPECT_EQ(walked, "a.pdf\nsub/b.pdf\n");
}

TEST_F(FolderWalk, FolderThatCannotBeOpenedIsReported) {
    std::vector<std::string> lines;
    WalkFolder(root_ + "/missing", Pdf, [&](const TWalkEntry& entry) {
        lines.push_back(entry.Path + " " + ReasonText(LanguageEnglish, entry.Why, entry.Detail));
    });
    EXPECT_EQ(lines,
              std::vector<std::string>{root_ + "/missing/ the folder could not be searched: No "
                                               "such file or directory"});
}

}  // namespace
}  // namespace infobatch
