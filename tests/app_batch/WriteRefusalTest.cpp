// What a preview says a run will do with a file the file system does not let it replace, and
// what the run then does: the same refusal in the same words, and the file left as it was.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "AsNobody.h"
#include "JobFixtures.h"
#include "UPub_Declare.h"
#include "UPub_RorevUZE.h"

namespace infobatch {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;

// Each test gets its own folder under the temp directory, and every case builds its file inside
// it.
class WriteRefusal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "infobatch-refusal-XXXXXX").string();
        // mkdtemp fills in the X characters and creates the folder with mode 0700; the chmod to
        // 0755 lets another user enter it, which the cases run as that user need.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    }
    void TearDown() override {
        // The mount is detached before removal, since remove_all could not delete files on the
        // read-only file system while it is still mounted.
        if (mounted_) ::umount2((root_ / "mount").c_str(), MNT_DETACH);
        fs::remove_all(root_);
    }

    // Copies the same fixture into the named folder, creating the folder first; copy_file fails if
    // f.pdf already exists, so each case needs its own folder.
    fs::path Copy(const fs::path& folder) {
        fs::create_directories(folder);
        const fs::path file = folder / "f.pdf";
        fs::copy_file(fs::path(INFOBATCH_TEST_DATA) / "document-classic.pdf", file);
        return file;
    }

    fs::path root_;
    bool mounted_ = false;
};

// "preview: <reason>; run: <status> <reason>", and whether the file kept its bytes.
std::string PreviewAndRun(const fs::path& file) {
    // Returns one line holding the preview's refusal text, the run's code and reason, and ";
    // changed" only when the bytes differ afterwards, so a single string comparison checks all
    // three.
    const std::string before = ReadBytes(file);
    const TFileInfo info = ReadFileInfo(file.string(), "");
    TInfoValues values;
    values.Title = "New title";
    const TJobResult run =
        RewriteFileInfo(file.parent_path().string() + "/", file.filename().string(), values);
    std::string out = "preview: " + ReasonText(LanguageEnglish, info.Refusal, info.RefusalDetail) +
                      "; run: " + std::to_string(run.Code) + " " + run.Reason;
    if (ReadBytes(file) != before) out += "; changed";
    return out;
}

TEST_F(WriteRefusal, PreviewSaysWhatTheRunWillDo) {
    struct Case {
        const char* what;
        bool asNobody;
        // Prepares the file; empty when the machine does not allow the case.
        std::function<std::optional<fs::path>()> make;
        std::string expected;
    };
    // Expected when the preview reports no refusal and the run rewrites the file.
    const std::string changed = "preview: ; run: 3 ; changed";
    const Case cases[] = {
        {"a file that may be changed", false, [&] { return std::optional(Copy(root_ / "plain")); },
         changed},
        // Root may write it, but its write bits say read-only: the run keeps to that.
        {"a file without write bits", false,
         [&]() -> std::optional<fs::path> {
             const fs::path file = Copy(root_ / "bits");
             ::chmod(file.c_str(), 0444);
             return file;
         },
         "preview: the file is read-only; run: 4 the file is read-only"},
        {"a file on a read-only mount", false,
         [&]() -> std::optional<fs::path> {
             const fs::path mount = root_ / "mount";
             fs::create_directories(mount);
             // When mounting is not allowed, the case returns nothing and is skipped rather than
             // failed.
             if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=4m") != 0) return std::nullopt;
             // Set right after mounting, so TearDown unmounts even if the remount below fails.
             mounted_ = true;
             // The file is copied while the mount is still writable, and only then is the mount
             // made read-only.
             const fs::path file = Copy(mount);
             if (::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                 return std::nullopt;
             return file;
         },
         "preview: it is on a read-only file system; the file is left as it was; run: 4 it is "
         "on a read-only file system; the file is left as it was"},
        {"another user's file", true, [&] { return std::optional(Copy(root_ / "theirs")); },
         "preview: the file is read-only; run: 4 the file is read-only"},
        {"a writable file in another user's folder", true,
         [&]() -> std::optional<fs::path> {
             // The file is writable by anyone, but its folder is left as created, which the
             // expected text shows the other user cannot write.
             const fs::path file = Copy(root_ / "folder");
             ::chmod(file.c_str(), 0666);
             return file;
         },
         "preview: the folder is not writable (Permission denied); the file is left as it was; "
         "run: 4 the folder is not writable (Permission denied); the file is left as it was"},
        {"a file the user may change", true,
         [&]() -> std::optional<fs::path> {
             // The folder and the file both change owner to the same id, so the expected result is
             // the same as for the plain case.
             const fs::path file = Copy(root_ / "mine");
             ::chown((root_ / "mine").c_str(), 65534, 65534);
             ::chown(file.c_str(), 65534, 65534);
             return file;
         },
         changed},
    };
    for (const Case& c : cases) {
        const std::optional<fs::path> file = c.make();
        if (!file) {
            std::printf("skipped: %s (not possible here)\n", c.what);
            continue;
        }
        // Cases marked asNobody run PreviewAndRun through OutputAsNobody, which gives no value
        // when no unprivileged user is available; the other cases run directly.
        const std::optional<std::string> seen =
            c.asNobody ? testfs::OutputAsNobody([&] { return PreviewAndRun(*file); })
                       : std::optional(PreviewAndRun(*file));
        if (!seen) {
            std::printf("skipped: %s (no unprivileged user)\n", c.what);
            continue;
        }
        EXPECT_EQ(*seen, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace infobatch
