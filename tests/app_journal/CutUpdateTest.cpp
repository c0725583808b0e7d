// Cutting an appended update off: the file gets back its old bytes and time through a new file,
// and a file that is no longer what the run left, or a folder that takes no new file, is left
// exactly as it is.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "AsNobody.h"
#include "UPub_CutUpdate.h"
#include "UPub_FileDescriptor.h"
#include "UPub_FileOperations.h"

namespace infobatch {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so the NUL and 0xFF bytes in the test content come back unchanged and
// compare exactly with `original_`.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Chooses between append and truncate, so the fixture can add an update after the original bytes
// the way a run does, or replace a file whole.
void WriteWhole(const fs::path& path, const std::string& bytes, bool append = false) {
    std::ofstream(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc)) << bytes;
}

// Hashing from offset 0 covers the whole file. A failed hash shows up as a test failure, but the
// function still returns whatever `hex` holds.
std::string Sha256OfFile(const fs::path& path) {
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string hex;
    EXPECT_EQ(Sha256FromOffset(fd.Get(), 0, hex), 0);
    return hex;
}

// Uses lstat rather than stat, so a symbolic link put at the path is seen as the link itself. The
// "a link to the file in its place" case relies on this to compare stamps before and after the
// cut.
struct stat StatOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// AT_SYMLINK_NOFOLLOW sets the times of a link, not its target. Passing {0, UTIME_OMIT} in one
// slot leaves that time as it is, which lets the tests change only the access time or only the
// modification time.
void SetTimes(const fs::path& path, timespec accessed, timespec modified) {
    const timespec times[2] = {accessed, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Text lets a mismatch in EXPECT_EQ print a readable name. "?" covers any value outside the four
// listed cases.
std::string OutcomeName(TCutOutcome outcome) {
    switch (outcome) {
        case TCutOutcome::Restored:
            return "Restored";
        case TCutOutcome::ChangedSince:
            return "ChangedSince";
        case TCutOutcome::Missing:
            return "Missing";
        case TCutOutcome::Failed:
            return "Failed";
    }
    return "?";
}

// Both calls hash the same five bytes from different offsets. From offset 2 only the last three
// bytes count. An offset beyond the end still returns 0 rather than an error.
TEST(Sha256FromOffset, HashesTheRestOfTheFile) {
    FILE* file = ::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(::fwrite("xxabc", 1, 5, file), 5u);
    ::fflush(file);
    std::string hex;
    // The fflush above moves the buffered bytes into the file, so the descriptor read by
    // Sha256FromOffset sees all five of them.
    ASSERT_EQ(Sha256FromOffset(::fileno(file), 2, hex), 0);
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_EQ(Sha256FromOffset(::fileno(file), 99, hex), 0);
    EXPECT_EQ(hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    ::fclose(file);
}

// A file of `original` bytes with an old time, then an update appended as a run would, and the
// journal's line for it.
class CutUpdate : public ::testing::Test {
protected:
    // Each test gets its own mkdtemp folder, so a test can change modes, owners or files without
    // touching another test's.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "infobatch-cut-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ / "docs";
        fs::create_directory(folder_);
        // The name holds a lone high byte and a space, so the cut has to carry the path as raw
        // bytes.
        path_ = folder_ / "doc \xE9.pdf";

        // Grows the content past 200000 bytes, with a NUL and a 0xFF byte in every line, so only a
        // byte-exact binary copy passes.
        for (int i = 0; original_.size() < 200000; ++i)
            original_ += "%PDF-1.7 object " + std::to_string(i) + std::string(1, '\0') + "\xFF\n";
        WriteWhole(path_, original_);
        // Mode 0640 is set here so the restore test can check that the new file takes over the old
        // mode.
        ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
        // The modification time has a nonzero nanosecond part, so a restore that only kept whole
        // seconds would fail the checks.
        SetTimes(path_, {1500000000, 5}, oldTime_);
        // Before is the stamp taken ahead of the update: the state the cut should bring back.
        // Written, taken after the append, is what the file must still match for a cut to go
        // ahead.
        originalSha_ = Sha256OfFile(path_);
        file_.Path = path_.string();
        file_.Before = TFileStamp::Of(StatOf(path_));
        file_.Entries = {{"Title", "Old", "New"}};

        // After the append, the old size is exactly where the update starts. UpdateOffset and the
        // hash from that offset record the tail the cut must find unchanged before removing it.
        WriteWhole(path_, "\nupdate xref trailer startxref\n%%EOF\n", true);
        file_.Written = TFileStamp::Of(StatOf(path_));
        file_.Appended = true;
        file_.UpdateOffset = original_.size();
        TFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(Sha256FromOffset(fd.Get(), file_.UpdateOffset, file_.UpdateSha256), 0);
    }
    // A test may leave the folder at 0555. Making it writable again lets remove_all delete what it
    // holds.
    void TearDown() override {
        (void)::chmod(folder_.c_str(), 0755);
        fs::remove_all(root_);
    }
    // The folder holds the file and nothing else of ours.
    void ExpectNoTemporaryFiles() {
        // A name that starts with ".infobatch-" counts as a leftover temporary file. rfind with
        // position 0 matches only at the start of the name.
        for (const auto& entry : fs::directory_iterator(folder_))
            EXPECT_EQ(entry.path().filename().string().rfind(".infobatch-", 0), std::string::npos)
                << entry.path();
    }

    fs::path root_;
    fs::path folder_;
    fs::path path_;
    std::string original_;
    std::string originalSha_;
    // This is the modification time the file had before the update, and the one the cut must give
    // back.
    const timespec oldTime_{1600000000, 123456789};
    TJournalFile file_;
};

TEST_F(CutUpdate, GivesBackTheOriginalBytesTimeAndAttributes) {
    // Extended attributes are checked only if the file system accepted a user attribute here.
    // Otherwise that part is skipped.
    const bool attributes = ::setxattr(path_.c_str(), "user.note", "kept", 4, 0) == 0;
    // Only root can give the file another owner. The ids 1234 and 4321 then differ from the test's
    // own, so seeing them kept shows the new file takes the old owner.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path_.c_str(), 1234, 4321), 0);
    }
    const timespec accessed{1700000000, 42};
    SetTimes(path_, accessed, {0, UTIME_OMIT});
    // Written is taken again after the owner and access time change, so the file still matches
    // what the cut expects the run to have left.
    file_.Written = TFileStamp::Of(StatOf(path_));
    const struct stat before = StatOf(path_);

    const TCutResult result = CutAppendedUpdate(file_);
    ASSERT_EQ(result.Outcome, TCutOutcome::Restored) << result.Detail;

    // Looked at before reading, which sets the access time.
    const struct stat after = StatOf(path_);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    // A new inode shows the bytes were restored through a new file put in the path's place, not by
    // truncating the existing one.
    EXPECT_NE(after.st_ino, before.st_ino) << "the source is never cut in place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // The modification time goes back to `oldTime_`, the time from before the run. The access time
    // keeps the value set just before the cut, not the fixture's first one.
    EXPECT_EQ(after.st_mtim.tv_sec, oldTime_.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, oldTime_.tv_nsec);
    EXPECT_EQ(after.st_atim.tv_sec, accessed.tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, accessed.tv_nsec);
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(path_.c_str(), "user.note", value, sizeof value), 4);
        EXPECT_EQ(std::string(value), "kept");
    }
    // Comparing with == keeps a mismatch from printing 200000 bytes into the test log.
    EXPECT_TRUE(ReadWhole(path_) == original_) << "the bytes differ";
    EXPECT_EQ(Sha256OfFile(path_), originalSha_);
    ExpectNoTemporaryFiles();

    // Done once: the file is now what it was before the run, not what the run left.
    EXPECT_EQ(CutAppendedUpdate(file_).Outcome, TCutOutcome::ChangedSince);
    EXPECT_TRUE(ReadWhole(path_) == original_) << "the bytes differ";
}

TEST_F(CutUpdate, LeavesAFileChangedSinceTheRunAsItIs) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&, const TJournalFile&)> change;
    };
    // Puts back the times read before a change, so each case differs from Written only in the one
    // thing it names.
    const auto keepTime = [](const fs::path& path, const struct stat& st) {
        SetTimes(path, st.st_atim, st.st_mtim);
    };
    const Case cases[] = {
        {"byte appended",
         [&](const fs::path& path, const TJournalFile&) {
             const struct stat st = StatOf(path);
             WriteWhole(path, "x", true);
             keepTime(path, st);
         }},
        {"modification time touched",
         [](const fs::path& path, const TJournalFile&) {
             // Only the modification time moves. Size and inode stay as the run left them.
             SetTimes(path, {0, UTIME_OMIT}, {1700000000, 0});
         }},
        {"another inode with the same bytes and time",
         [&](const fs::path& path, const TJournalFile&) {
             // Copying and renaming over the path gives a new inode with the same bytes and times.
             // Only the inode tells the cut the file is not the one the run wrote.
             const struct stat st = StatOf(path);
             const fs::path copy = path.string() + ".copy";
             fs::copy_file(path, copy);
             fs::rename(copy, path);
             keepTime(path, st);
         }},
        {"shortened below the update",
         [&](const fs::path& path, const TJournalFile& file) {
             const struct stat st = StatOf(path);
             // UpdateOffset - 1 leaves the file one byte shorter than the original, so no update
             // can be left in it.
             ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(file.UpdateOffset - 1)), 0);
             keepTime(path, st);
         }},
        {"update bytes changed, size and time kept",
         [&](const fs::path& path, const TJournalFile& file) {
             const struct stat st = StatOf(path);
             TFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
             // Overwrites one byte three bytes into the update and then restores size and times.
             // Only the hash of the tail from UpdateOffset can catch this change.
             ASSERT_EQ(::pwrite(fd.Get(), "U", 1, static_cast<off_t>(file.UpdateOffset + 3)), 1);
             fd.Close();
             keepTime(path, st);
         }},
        {"a link to the file in its place",
         [](const fs::path& path, const TJournalFile&) {
             // The path becomes a symbolic link to the moved file. The cut must treat the link as
             // a changed file, not follow it.
             const fs::path moved = path.string() + ".moved";
             fs::rename(path, moved);
             fs::create_symlink(moved, path);
         }},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every change alters the file, so each case after the first tears the fixture down and
        // sets it up fresh, in that order.
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        c.change(path_, file_);
        // Bytes and stamp are taken after the change, so the checks below show that the cut left
        // the changed file exactly as it found it.
        const std::string changed = ReadWhole(path_);
        const struct stat st = StatOf(path_);
        const TCutResult result = CutAppendedUpdate(file_);
        EXPECT_EQ(OutcomeName(result.Outcome), "ChangedSince") << result.Detail;
        EXPECT_NE(result.Detail, "");
        EXPECT_TRUE(ReadWhole(path_) == changed) << "the bytes differ";
        EXPECT_EQ(TFileStamp::Of(StatOf(path_)), TFileStamp::Of(st));
        ExpectNoTemporaryFiles();
    }
}

TEST_F(CutUpdate, LooksAgainJustBeforeItReplaces) {
    TCutSeams seams;
    // The BeforeReplace seam appends four bytes at the last moment. The cut must notice this and
    // give up rather than replace the file.
    seams.BeforeReplace = [this] { WriteWhole(path_, "late", true); };
    const TCutResult result = CutAppendedUpdate(file_, seams);
    EXPECT_EQ(OutcomeName(result.Outcome), "ChangedSince") << result.Detail;
    // The size is Written.Size + 4: both the run's update and "late" are still there, so nothing
    // was cut.
    EXPECT_EQ(ReadWhole(path_).size(), file_.Written.Size + 4);
    ExpectNoTemporaryFiles();
}

TEST_F(CutUpdate, SaysWhenTheFileIsGoneOrTheJournalCannotBeRight) {
    // Three journal lines that cannot describe this file. The first is not appended. The second
    // has an offset past the written size, with Before.Size moved along so only the sizes
    // disagree. The third has an offset that is not the old size.
    TJournalFile notAppended = file_;
    notAppended.Appended = false;
    TJournalFile sizesDisagree = file_;
    sizesDisagree.UpdateOffset = file_.Written.Size + 1;
    sizesDisagree.Before.Size = sizesDisagree.UpdateOffset;
    TJournalFile offsetNotOldSize = file_;
    offsetNotOldSize.UpdateOffset = 10;
    for (const TJournalFile* file : {&notAppended, &sizesDisagree, &offsetNotOldSize}) {
        const TCutResult result = CutAppendedUpdate(*file);
        EXPECT_EQ(OutcomeName(result.Outcome), "Failed");
        EXPECT_NE(result.Detail, "");
    }
    // None of the three refusals touched the file.
    EXPECT_EQ(TFileStamp::Of(StatOf(path_)), file_.Written);

    // A removed file is Missing. So is a path whose parent is a regular file, where the path
    // cannot exist at all.
    fs::remove(path_);
    EXPECT_EQ(OutcomeName(CutAppendedUpdate(file_).Outcome), "Missing");
    TJournalFile underAFile = file_;
    WriteWhole(root_ / "plain", "x");
    underAFile.Path = (root_ / "plain" / "doc.pdf").string();
    EXPECT_EQ(OutcomeName(CutAppendedUpdate(underAFile).Outcome), "Missing");
}

TEST_F(CutUpdate, AFolderThatTakesNoNewFileFailsAndLeavesTheFile) {
    // Bytes are kept before anything changes, to show the failed cut left them as they were.
    const std::string written = ReadWhole(path_);
    // Root may write anywhere: the folder is then another user's, and the cut runs as that
    // user, who may not write there either.
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
        // Written is taken again after chown, so the file still matches what the cut expects and
        // the refusal can only come from the folder.
        file_.Written = TFileStamp::Of(StatOf(path_));
    }
    // A 0555 folder lets nobody but root create the temporary file beside the original.
    ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
    const auto cut = [this] {
        const TCutResult result = CutAppendedUpdate(file_);
        return OutcomeName(result.Outcome) + ": " + result.Detail;
    };
    // When OutputAsNobody gives no result, root skips the test, since root could still write into
    // the folder. Any other user runs the cut directly and is already unable to write there.
    std::optional<std::string> outcome = testfs::OutputAsNobody(cut);
    if (!outcome) {
        if (::geteuid() == 0) GTEST_SKIP() << "cannot run as another user";
        outcome = cut();
    }
    // The detail must be the text for EACCES, which shows the failure came from the folder
    // refusing a new file.
    EXPECT_EQ(*outcome, "Failed: " + ErrorText(EACCES));
    EXPECT_TRUE(ReadWhole(path_) == written) << "the bytes differ";
    EXPECT_EQ(TFileStamp::Of(StatOf(path_)), file_.Written);
}

}  // namespace
}  // namespace infobatch
