// What a run does in a folder before it writes there: it finishes the in-place changes that a
// run which died left unfinished, over the very file each belongs to and no other, and removes
// its own stale temporary files but never a live run's.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "UPub_FileOperations.h"

namespace infobatch {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void Backdate(const fs::path& path, int seconds) {
    const timespec times[2] = {{0, UTIME_NOW}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class FolderSweep : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "infobatch-sweep-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string Folder() const { return root_.string() + "/"; }
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Whether this file system keeps user attributes.
    bool UserAttributes() const {
        const fs::path probe = root_ / "probe";
        WriteBytes(probe, "");
        const bool kept = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
        fs::remove(probe);
        return kept;
    }
    // The name a run gives the pending new version of `target`.
    static std::string PendingName(const fs::path& target, const char* random = "Ab12Cd") {
        struct stat st {};
        EXPECT_EQ(::stat(target.c_str(), &st), 0);
        char ids[64];
        std::snprintf(ids, sizeof ids, "%" PRIx64 "-%" PRIx64 "-", static_cast<uint64_t>(st.st_dev),
                      static_cast<uint64_t>(st.st_ino));
        return std::string(InPlaceNamePrefix) + ids + random;
    }
    const fs::path& Root() const { return root_; }

private:
    fs::path root_;
};

TEST(InPlaceName, ReadsTheDeviceAndInodeOfItsOwnPatternOnly) {
    struct Case {
        const char* name;
        bool ours;
        dev_t device;
        ino_t inode;
    };
    const Case cases[] = {
        {".infobatch-inplace-803-1f2e-Ab12Cd", true, 0x803, 0x1f2e},
        {".infobatch-inplace-0-1-zzzzzz", true, 0, 1},
        {".infobatch-inplace-803-1f2e-Ab12C", false, 0, 0},
        {".infobatch-inplace-803-1F2E-Ab12Cd", false, 0, 0},
        {".infobatch-inplace-803--Ab12Cd", false, 0, 0},
        {".infobatch-inplace-8031f2e-Ab12Cd", false, 0, 0},
        {".infobatch-inplace-803-1f2e-Ab.2Cd", false, 0, 0},
        {".infobatch-Ab12Cd", false, 0, 0},
    };
    for (const Case& c : cases) {
        dev_t device = 0;
        ino_t inode = 0;
        EXPECT_EQ(ParseInPlaceName(c.name, device, inode), c.ours) << c.name;
        if (c.ours) {
            EXPECT_EQ(device, c.device) << c.name;
            EXPECT_EQ(inode, c.inode) << c.name;
        }
    }
}

// A pending version is copied over its file only when the file is the one it names; otherwise,
// or while a run holds it, or when it is another user's, it stays as it is.
TEST_F(FolderSweep, PendingInPlaceVersionsAreFinishedOnlyOverTheirOwnFile) {
    const bool attributes = UserAttributes();
    enum class TEnd { Finished, Kept, Untouched };
    struct Case {
        const char* what;
        std::string old;
        std::function<void(const fs::path& pending, const fs::path& target)> setUp;
        TEnd end;
        bool needsAttributes = false;
        bool needsRoot = false;
    };
    const std::string fresh = "%PDF-1.7 the new version\n";
    int holder = -1;
    const Case cases[] = {
        {"named by its attribute, over a longer file", std::string(100000, 'o'),
         [](const fs::path& pending, const fs::path&) {
             ASSERT_EQ(::setxattr(pending.c_str(), InPlaceTargetAttribute, "file.pdf", 8, 0), 0);
         },
         TEnd::Finished, true},
        {"found by its inode, over a shorter file", "old", nullptr, TEnd::Finished},
        {"its attribute names another file", "old",
         [&](const fs::path& pending, const fs::path&) {
             WriteBytes(Root() / "other.pdf", "other");
             ASSERT_EQ(::setxattr(pending.c_str(), InPlaceTargetAttribute, "other.pdf", 9, 0), 0);
         },
         TEnd::Finished, true},
        {"its file is gone", "old",
         [](const fs::path&, const fs::path& target) {
             // The file's number is kept alive by a second name elsewhere.
             fs::create_directories(target.parent_path() / "moved");
             fs::create_hard_link(target, target.parent_path() / "moved" / "file.pdf");
             fs::remove(target);
         },
         TEnd::Kept},
        {"a run still holds it", "old",
         [&](const fs::path& pending, const fs::path&) {
             holder = ::open(pending.c_str(), O_RDONLY | O_CLOEXEC);
             ASSERT_EQ(::flock(holder, LOCK_EX), 0);
         },
         TEnd::Untouched},
        {"another user's", "old",
         [](const fs::path& pending, const fs::path&) {
             ASSERT_EQ(::chown(pending.c_str(), 65534, 65534), 0);
         },
         TEnd::Untouched, false, true},
    };
    for (const Case& c : cases) {
        if ((c.needsAttributes && !attributes) || (c.needsRoot && ::geteuid() != 0)) continue;
        fs::remove_all(Root());
        fs::create_directories(Root());
        const fs::path target = Root() / "file.pdf";
        WriteBytes(target, c.old);
        const fs::path pending = Root() / PendingName(target);
        WriteBytes(pending, fresh);
        if (c.setUp) c.setUp(pending, target);
        const std::vector<std::string> before = Listing();

        const std::vector<TFolderNote> notes = SweepFolder(Folder(), {4096, nullptr});
        if (holder >= 0) ::close(holder);
        holder = -1;
        switch (c.end) {
            case TEnd::Finished:
                EXPECT_EQ(ReadBytes(target), fresh) << c.what;
                EXPECT_FALSE(fs::exists(pending)) << c.what;
                ASSERT_EQ(notes.size(), 1u) << c.what;
                EXPECT_EQ(notes[0].Why, TReasonId::InPlaceFinished) << c.what;
                EXPECT_EQ(notes[0].Detail, "file.pdf") << c.what;
                if (fs::exists(Root() / "other.pdf")) {
                    EXPECT_EQ(ReadBytes(Root() / "other.pdf"), "other") << c.what;
                }
                break;
            case TEnd::Kept:
                EXPECT_EQ(Listing(), before) << c.what;
                ASSERT_EQ(notes.size(), 1u) << c.what;
                EXPECT_EQ(notes[0].Why, TReasonId::InPlaceKept) << c.what;
                EXPECT_EQ(notes[0].Detail, pending.filename().string()) << c.what;
                EXPECT_EQ(ReadBytes(Root() / "moved" / "file.pdf"), c.old) << c.what;
                break;
            case TEnd::Untouched:
                EXPECT_EQ(Listing(), before) << c.what;
                EXPECT_EQ(ReadBytes(target), c.old) << c.what;
                EXPECT_TRUE(notes.empty()) << c.what;
                break;
        }
    }
}

// Leftovers of ours go; a live run's file (locked, or too young to be locked yet), another
// user's, and any name not of our pattern stay.
TEST_F(FolderSweep, StaleTemporaryFilesGoOthersStay) {
    const auto make = [&](const std::string& name, bool old) {
        const fs::path path = Root() / name;
        WriteBytes(path, "left over");
        if (old) Backdate(path, 3600);
        return path;
    };
    make(".infobatch-Ab12Cd", true);
    const fs::path held = make(".infobatch-Held01", true);
    make(".infobatch-Fresh1", false);
    make(".infobatch-toolong1", true);
    make(".infobatch-ab.cde", true);
    make("infobatch-Ab12Cd", true);
    std::vector<std::string> staying = {".infobatch-Fresh1", ".infobatch-Held01",
                                        ".infobatch-ab.cde", ".infobatch-toolong1",
                                        "infobatch-Ab12Cd"};
    if (::geteuid() == 0) {
        const fs::path theirs = make(".infobatch-Their1", true);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        staying.push_back(".infobatch-Their1");
    }
    std::sort(staying.begin(), staying.end());
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_TRUE(SweepFolder(Folder()).empty());
    ::close(holder);
    EXPECT_EQ(Listing(), staying);
}

// The new file is locked before it has a name: a run's file that a crash could leave between
// its two names is never taken for a leftover while the run lives, old times and all.
TEST_F(FolderSweep, ALiveUnnamedFileIsNeverSwept) {
    TReplacementFile file;
    ASSERT_EQ(file.Create(Folder()), 0);
    if (!file.Unnamed()) GTEST_SKIP() << "no unnamed files here";
    const fs::path named = Root() / ".infobatch-Live01";
    ASSERT_EQ(::linkat(AT_FDCWD, file.Path().c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW),
              0);
    Backdate(named, 3600);
    EXPECT_EQ(RemoveStaleTemporaryFiles(Folder()), 0);
    EXPECT_TRUE(fs::exists(named));
}

// One run sweeps a folder once: a leftover that appears later waits for the next run.
TEST_F(FolderSweep, ARunSweepsEachFolderOnce) {
    const fs::path other = Root() / "other";
    fs::create_directories(other);
    const auto leave = [](const fs::path& path) {
        WriteBytes(path, "left over");
        Backdate(path, 3600);
    };
    TFolderSweeps run;
    leave(Root() / ".infobatch-First1");
    run.Visit(Folder());
    EXPECT_FALSE(fs::exists(Root() / ".infobatch-First1"));
    leave(Root() / ".infobatch-Later1");
    leave(other / ".infobatch-Other1");
    run.Visit(Folder());
    run.Visit(other.string() + "/");
    EXPECT_TRUE(fs::exists(Root() / ".infobatch-Later1"));
    EXPECT_FALSE(fs::exists(other / ".infobatch-Other1"));
    TFolderSweeps next;
    next.Visit(Folder());
    EXPECT_FALSE(fs::exists(Root() / ".infobatch-Later1"));
}

}  // namespace
}  // namespace infobatch
