// The per-file job on copies of the test PDFs, read back with pdfinfo, qpdf and the engine.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "JobFixtures.h"
#include "RorevUZE0725.h"
#include "UPub_BatchRun.h"
#include "UPub_Declare.h"
#include "UPub_RorevUZE.h"

namespace infobatch {
namespace {

using testing::Fonts;
using testing::JobFolder;
using testing::PdfInfoField;
using testing::QpdfChecks;
using testing::RawInfo;
using testing::ReadBytes;
using testing::ScopedEnv;
namespace fs = std::filesystem;

// Sets all four entries. Any field of TInfoValues that is not assigned stays unset, and the job
// then keeps that entry's old value, as the object-stream test checks.
TInfoValues AllFour(std::string author, std::string title, std::string subject,
                    std::string keywords) {
    TInfoValues v;
    v.Author = std::move(author);
    v.Title = std::move(title);
    v.Subject = std::move(subject);
    v.Keywords = std::move(keywords);
    return v;
}

class Job : public JobFolder {
protected:
    // Passes the folder with a trailing slash, the file name, default options, and the seams that
    // let a test swap the save or force an error.
    TJobResult Run(const fs::path& file, const TInfoValues& values, const TJobSeams& seams = {}) {
        return RewriteFileInfo(file.parent_path().string() + "/", file.filename().string(), values,
                               {}, seams);
    }
};

TEST_F(Job, PlainSuccessReadBackByPdfinfo) {
    const fs::path file = Copy("document-classic.pdf");
    const std::string before = ReadBytes(file);
    const TJobResult r = Run(file, AllFour("Ann Author", "A Title", "Sub", "k1, k2"));
    EXPECT_EQ(r.Code, jsComplete) << r.Reason;
    // A success with nothing to report leaves Reason empty.
    EXPECT_TRUE(r.Reason.empty());
    EXPECT_EQ(PdfInfoField(file, "Author"), "Ann Author");
    EXPECT_EQ(PdfInfoField(file, "Title"), "A Title");
    EXPECT_EQ(PdfInfoField(file, "Subject"), "Sub");
    EXPECT_EQ(PdfInfoField(file, "Keywords"), "k1, k2");
    // The page count is still the source's 2: only the info entries changed.
    EXPECT_EQ(PdfInfoField(file, "Pages"), "2");
    // RawInfo returns an optional, so this checks only that a ModDate entry is present after the
    // rewrite.
    EXPECT_TRUE(RawInfo(file, "ModDate"));
    EXPECT_TRUE(QpdfChecks(file));
    // The bytes differ, so the file really was written again and not left as it was.
    EXPECT_NE(ReadBytes(file), before);
    EXPECT_EQ(Fonts(file).Type0Fonts, 0);
    // Only the source remains: no temporary file outlives a successful run.
    EXPECT_EQ(Listing(Root()), std::vector<std::string>{"document-classic.pdf"});
}

TEST_F(Job, ObjectStreamFileAndEntriesNotGivenKeepTheirValues) {
    const fs::path file = Copy("document-objstm.pdf");
    TInfoValues v;
    v.Title = "Only the title";
    EXPECT_EQ(Run(file, v).Code, jsComplete);
    EXPECT_EQ(PdfInfoField(file, "Title"), "Only the title");
    // Author and Subject were not given, so they keep the values stored in the source.
    EXPECT_EQ(PdfInfoField(file, "Author"), "Test Suite");
    EXPECT_EQ(PdfInfoField(file, "Subject"), "Loading");
    EXPECT_TRUE(QpdfChecks(file));
}

TEST_F(Job, BlanksOnlyValueThroughTheRunIsStoredEmpty) {
    const fs::path file = Copy("document-classic.pdf");
    TRunPlan plan;
    plan.Items.push_back({1, Folder(), file.filename().string(), TCheckState::Checked});
    TRunCallbacks c;
    // The values are supplied at run time through the callback: an author of only blanks, a title
    // with padding, an empty subject, and keywords of a single newline.
    c.Values = [] { return AllFour(" \t ", "  T  ", "", "\n"); };
    int code = -1;
    // RowStatus reports the row's result code. The initial -1 reveals a row that was never
    // reported.
    c.RowStatus = [&](const TRowStatus& s) { code = s.Code; };
    RunBatch(plan, c);
    EXPECT_EQ(code, jsComplete);
    // A value made only of blanks is trimmed to empty, and the entry is still written, present and
    // empty, rather than left unchanged.
    EXPECT_EQ(RawInfo(file, "Author"), std::string());  // present and empty
    EXPECT_EQ(RawInfo(file, "Keywords"), std::string());
    // The spaces around "T" are trimmed away.
    EXPECT_EQ(RawInfo(file, "Title"), "T");
    EXPECT_EQ(Fonts(file).Type0Fonts, 0);
}

// The stored form follows from the value alone: PDFDocEncoding where every character has a
// form there, else UTF-16BE. The pages gain nothing, whatever the value.
TEST_F(Job, StoredFormsOfValues) {
    struct Case {
        const char* what;
        std::string author;
        std::string stored;
    };
    const Case cases[] = {
        {"Chinese", "张三", std::string("\xFE\xFF\x5F\x20\x4E\x09", 6)},
        {"accents", "Müller Café", "M\xFCller Caf\xE9"},
        {"plain ASCII", "Ann", "Ann"},
        {"degree sign", "25°C",
         "25\xB0"
         "C"},
        {"Japanese", "日本", std::string("\xFE\xFF\x65\xE5\x67\x2C", 6)},
        // Not UTF-8, so not UTF-16 either: two U+FFFD (PDFDocEncoding 0x7F) and the letter.
        {"a value that starts like UTF-16",
         std::string("\xFE\xFF"
                     "A",
                     3),
         "\x7F\x7F"
         "A"},
    };
    for (const Case& c : cases) {
        const fs::path file = Copy("document-classic.pdf");
        TInfoValues v;
        v.Author = c.author;
        const TJobResult r = Run(file, v);
        EXPECT_EQ(r.Code, jsComplete) << c.what << ": " << r.Reason;
        EXPECT_EQ(RawInfo(file, "Author"), c.stored) << c.what;
        // Skipped for a value that starts with the bytes FE FF. Its stored form holds replacement
        // characters, so pdfinfo cannot give back the value as it was written.
        if (c.author.rfind("\xFE\xFF", 0) != 0) {
            EXPECT_EQ(PdfInfoField(file, "Author"), c.author) << c.what;
        }
        // The value is stored only in the info dictionary: no Type0 or CID font appears, and page
        // 1 gains no Type0 entry.
        const testing::FontFacts fonts = Fonts(file);
        EXPECT_EQ(fonts.Type0Fonts, 0) << c.what;
        EXPECT_EQ(fonts.CIDFonts, 0) << c.what;
        EXPECT_EQ(fonts.Page1Type0Entries, 0) << c.what;
        EXPECT_TRUE(QpdfChecks(file)) << c.what;
    }
}

TEST_F(Job, FilesThatDoNotOpenAreLeftAlone) {
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;  // written when not empty
        int32_t code;
    };
    const std::string classic = ReadBytes(fs::path(INFOBATCH_TEST_DATA) / "document-classic.pdf");
    const Case cases[] = {
        {"missing", "missing.pdf", "", jsOpenFailed},
        {"not a PDF", "text.pdf", "hello, world\n", jsOpenFailed},
        // Cut inside its first object: no catalog left for a repair to find.
        {"cut short", "cut.pdf", classic.substr(0, 30), jsOpenFailed},
    };
    for (const Case& c : cases) {
        const fs::path file = Root() / c.name;
        // The missing case writes nothing, so the job meets a path that does not exist.
        if (!c.bytes.empty()) testing::WriteBytes(file, c.bytes);
        const TJobResult r = Run(file, AllFour("a", "b", "c", "d"));
        EXPECT_EQ(r.Code, c.code) << c.what;
        EXPECT_FALSE(r.Reason.empty()) << c.what;
        if (!c.bytes.empty()) {
            // A failed open leaves each case's bytes exactly as they were written.
            EXPECT_EQ(ReadBytes(file), c.bytes) << c.what;
        }
    }
    // A directory with a PDF name must fail to open like a bad file.
    fs::create_directories(Root() / "folder.pdf");
    EXPECT_EQ(Run(Root() / "folder.pdf", AllFour("a", "b", "c", "d")).Code, jsOpenFailed);
    // An empty file name points at the folder itself and fails to open the same way.
    EXPECT_EQ(RewriteFileInfo(Folder(), "", AllFour("a", "b", "c", "d")).Code, jsOpenFailed);
    // missing.pdf is absent, so a failed job does not create the file it was asked to change.
    EXPECT_EQ(Listing(Root()), (std::vector<std::string>{"cut.pdf", "folder.pdf", "text.pdf"}));
}

// Protected files open with the empty password or the one given, are changed where that
// password may change them, and keep their protection; otherwise they are left byte for byte.
TEST_F(Job, ProtectedFilesOpenWithTheirPasswordAndKeepTheirPermissions) {
    struct Case {
        const char* File;
        const char* Password;
        int32_t Code;
        TReasonId Why;
    };
    const Case cases[] = {
        {"security-rc4-40.pdf", "", jsOpenFailed, TReasonId::NeedsPassword},
        {"security-rc4-40.pdf", "wrong", jsOpenFailed, TReasonId::NeedsPassword},
        {"security-rc4-40.pdf", "user", jsComplete, TReasonId::None},
        {"security-aes-128-objstm.pdf", "", jsOpenFailed, TReasonId::NeedsPassword},
        {"security-aes-128-objstm.pdf", "owner", jsComplete, TReasonId::None},
        {"protected-aes-256-r6-open.pdf", "wrong", jsComplete, TReasonId::None},
        {"protected-aes-256-r6-open-locked.pdf", "", jsFailed, TReasonId::NotPermitted},
        {"protected-aes-256-r6-open-locked.pdf", "owner", jsComplete, TReasonId::None},
        {"protected-aes-256-r5-user-locked.pdf", "user", jsFailed, TReasonId::NotPermitted},
        {"protected-aes-256-r6-no-owner.pdf", "", jsComplete, TReasonId::None},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " with '" + c.Password + "'");
        // Each case gets its own numbered copy, so the count check after the loop expects exactly
        // one file per case.
        const fs::path file = Copy(c.File, std::to_string(++n) + ".pdf");
        const std::string before = ReadBytes(file);
        TJobOptions options;
        options.Password = c.Password;
        const TJobResult r = RewriteFileInfo(Folder(), file.filename().string(),
                                             AllFour("a", "b", "c", "d"), options);
        EXPECT_EQ(r.Code, c.Code) << r.Reason;
        EXPECT_EQ(r.Why, c.Why) << r.Reason;
        // A failed case must leave the file's bytes untouched. Nothing more is read from it.
        if (c.Code != jsComplete) {
            EXPECT_EQ(ReadBytes(file), before);
            continue;
        }
        // The file is read back with the same password that allowed the change.
        const TFileInfo info = ReadFileInfo(file.string(), c.Password);
        EXPECT_EQ(info.Error, "");
        EXPECT_EQ(info.Entry("Author"), "a");
        EXPECT_EQ(info.Entry("Title"), "b");
        EXPECT_EQ(info.Pages, 1);
        // Still protected: what needed a password before needs it now.
        const fs::path source = fs::path(INFOBATCH_TEST_DATA) / c.File;
        // The read with the empty password must fail for the same reason as on the source, which
        // shows the protection was kept.
        EXPECT_EQ(ReadFileInfo(file.string(), "").Why, ReadFileInfo(source.string(), "").Why);
    }
    EXPECT_EQ(Listing(Root()).size(), std::size(cases));

    // A handler of another kind loads, but nothing in it can be changed.
    std::string bytes = ReadBytes(fs::path(INFOBATCH_TEST_DATA) / "security-rc4-40-empty.pdf");
    // "/Filter /Standard" and "/Filter /Sandards" both have 17 characters, so the replacement
    // moves no byte offset in the file.
    bytes.replace(bytes.find("/Filter /Standard"), 17, "/Filter /Sandards");
    const fs::path other = Root() / "other.pdf";
    testing::WriteBytes(other, bytes);
    const TJobResult r = Run(other, AllFour("a", "b", "c", "d"));
    EXPECT_EQ(r.Code, jsFailed);
    // The file loads, but the job stops with Encrypted and keeps its bytes.
    EXPECT_EQ(r.Why, TReasonId::Encrypted);
    EXPECT_EQ(ReadBytes(other), bytes);
}

// Root passes every permission check, so "not writable" must be made real: a file without
// write bits (which the job honours even for root) and an immutable file (which the kernel
// refuses to root too).
TEST_F(Job, ReadOnlySourceKeepsItsBytes) {
    const fs::path file = Copy("document-classic.pdf");
    const std::string before = ReadBytes(file);
    // With no write bits set, the job reports the file as read-only even when the test runs as
    // root.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    const TJobResult r = Run(file, AllFour("a", "b", "c", "d"));
    EXPECT_EQ(r.Code, jsFailed);
    EXPECT_EQ(r.Reason, "the file is read-only");
    EXPECT_EQ(ReadBytes(file), before);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // A failed job also leaves the mode at 0444.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(Listing(Root()), std::vector<std::string>{"document-classic.pdf"});
}

TEST_F(Job, ImmutableSourceKeepsItsBytes) {
    const fs::path file = Copy("document-classic.pdf");
    const std::string before = ReadBytes(file);
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    // File systems without inode flags skip the test instead of failing it.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "the file system has no file flags";
    }
    // Keeps the existing flags and adds only the immutable one, so restoring flags afterwards
    // undoes just this change.
    const int immutable = flags | FS_IMMUTABLE_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &immutable) != 0) {
        ::close(fd);
        GTEST_SKIP() << "cannot mark a file immutable here";
    }
    const TJobResult r = Run(file, AllFour("a", "b", "c", "d"));
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    // The flags were restored right after the run and before any check, so the file can be removed
    // afterwards whatever the result.
    EXPECT_EQ(r.Code, jsFailed);
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(Listing(Root()), std::vector<std::string>{"document-classic.pdf"});
}

TEST_F(Job, SaveFailingMidwayLeavesSourceAndNoTemporaryFile) {
    using Save = std::function<int32_t(pdf::ZUvuviZOR0725&, const std::string&)>;
    // Runs the real save, then cuts the file to half its size and reports failure.
    const Save halfWritten = [](pdf::ZUvuviZOR0725& facade, const std::string& path) {
        // If the real save fails, failure is reported without touching the file.
        if (facade.SaveDocumentFile(path) != 1) return 0;
        struct stat st {};
        ::stat(path.c_str(), &st);
        (void)::truncate(path.c_str(), st.st_size / 2);
        return 0;
    };
    // The save claims success but leaves a file that does not open (a writer fault).
    const Save unreadable = [](pdf::ZUvuviZOR0725& facade, const std::string& path) {
        if (facade.SaveDocumentFile(path) != 1) return 0;
        testing::WriteBytes(path, "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n");
        return 1;
    };
    // Leaves a partial file and then throws. The jsFailed check below shows that the exception
    // does not escape Run.
    const Save throwing = [](pdf::ZUvuviZOR0725&, const std::string& path) -> int32_t {
        testing::WriteBytes(path, "%PDF-1.4\npartial");
        throw std::runtime_error("disk gone");
    };
    // The real save's result is passed on, so the job sees success while the file at that path is
    // no longer the one it saved.
    const Save swapped = [](pdf::ZUvuviZOR0725& facade, const std::string& path) {
        // Someone replaced the temporary file by another one after the save.
        const int32_t r = facade.SaveDocumentFile(path);
        ::unlink(path.c_str());
        testing::WriteBytes(path, "other");
        return r;
    };
    // Four faulty saves times two forms of temporary file make eight runs, each on a fresh copy.
    for (const auto& [what, save] :
         {std::pair{"half written", halfWritten}, std::pair{"throws", throwing},
          std::pair{"replaced", swapped}, std::pair{"saved but unreadable", unreadable}}) {
        // Both forms of the temporary file: unnamed until it replaces the source, and the
        // named one of file systems without unnamed files.
        for (bool named : {false, true}) {
            const fs::path file = Copy("document-classic.pdf");
            const std::string before = ReadBytes(file);
            TJobSeams seams;
            seams.Save = save;
            seams.NamedTemporaryFile = named;
            const TJobResult r = Run(file, AllFour("a", "b", "c", "d"), seams);
            EXPECT_EQ(r.Code, jsFailed) << what << (named ? ", named" : "");
            EXPECT_FALSE(r.Reason.empty()) << what;
            EXPECT_EQ(ReadBytes(file), before) << what;
            // Whatever the fault, the partial or replaced temporary file is gone afterwards.
            EXPECT_EQ(Listing(Root()), std::vector<std::string>{"document-classic.pdf"}) << what;
        }
    }
}

// Writing the new file over the source in place could be cut off halfway, so a folder that
// takes no new file fails the job with its reason and the source keeps every byte.
TEST_F(Job, FolderThatTakesNoNewFileLeavesTheSourceAlone) {
    struct Case {
        int err;
        const char* reason;
    };
    // Five errno values map to three reasons: ENOSPC and EDQUOT mean no room, while EACCES and
    // EROFS mean not writable.
    for (const Case& c :
         {Case{ENOSPC, "the folder has no room for a new file"},
          Case{EDQUOT, "the folder has no room for a new file"},
          Case{EACCES, "the folder is not writable"}, Case{EROFS, "the folder is not writable"},
          Case{EMFILE, "no new file could be made in the folder"}}) {
        const fs::path file = Copy("document-classic.pdf");
        const std::string before = ReadBytes(file);
        TJobSeams seams;
        // Making the temporary file fails with this errno, before anything is written over the
        // source.
        seams.TemporaryFileError = c.err;
        const TJobResult r = Run(file, AllFour("a", "b", "c", "d"), seams);
        EXPECT_EQ(r.Code, jsFailed) << c.reason;
        // rfind from position 0 returning 0 means the reason starts with the expected text.
        EXPECT_EQ(r.Reason.rfind(c.reason, 0), 0u) << r.Reason;
        // The system's own message for the errno is included in the reason.
        EXPECT_NE(r.Reason.find(std::strerror(c.err)), std::string::npos) << r.Reason;
        EXPECT_EQ(ReadBytes(file), before);
        EXPECT_EQ(Listing(Root()), std::vector<std::string>{"document-classic.pdf"});
    }
}

TEST_F(Job, PermissionBitsKeptAndLinksFollowed) {
    const fs::path file = Copy("document-classic.pdf", "real/target.pdf");
    ASSERT_EQ(::chmod(file.c_str(), 02640), 0);
    const fs::path link = Root() / "link.pdf";
    // The job is given the symlink's path, and the change must reach the target.
    fs::create_symlink(file, link);
    EXPECT_EQ(Run(link, AllFour("Linked", "b", "c", "d")).Code, jsComplete);
    // The link stays a symlink and is not replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(PdfInfoField(file, "Author"), "Linked");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
    // No temporary file is left in the target's folder either.
    EXPECT_EQ(Listing(Root() / "real"), std::vector<std::string>{"target.pdf"});
}

TEST_F(Job, TwoJobsAtOnceLeaveOneWholeFile) {
    const fs::path file = Copy("document-classic.pdf");
    TJobResult first;
    TJobResult second;
    std::thread a([&] { first = Run(file, AllFour("First", "b", "c", "d")); });
    std::thread b([&] { second = Run(file, AllFour("Second", "b", "c", "d")); });
    a.join();
    b.join();
    // Either one finished before the other loaded, or the later one sees that the file
    // changed under it and leaves the other one's values in place.
    EXPECT_TRUE(first.Code == jsComplete || second.Code == jsComplete);
    EXPECT_TRUE(QpdfChecks(file));
    const std::optional<std::string> author = PdfInfoField(file, "Author");
    // Each job that did not complete must have failed by detecting the change, and its own author
    // must not be in the file.
    for (const auto& [r, name] : {std::pair{&first, "First"}, std::pair{&second, "Second"}}) {
        if (r->Code == jsComplete) continue;
        EXPECT_EQ(r->Code, jsFailed);
        EXPECT_NE(r->Reason.find("changed or replaced by another program"), std::string::npos)
            << r->Reason;
        EXPECT_NE(author, name);
    }
    // The file holds exactly one of the two values, never a mix or neither.
    EXPECT_TRUE(author == "First" || author == "Second");
    EXPECT_EQ(Listing(Root()), std::vector<std::string>{"document-classic.pdf"});
}

// The modification time is kept to the nanosecond on request, and is the time of the rewrite
// otherwise.
TEST_F(Job, ModificationTimeKeptOnRequest) {
    // utimensat takes the access time first and the modification time second, both with
    // nanoseconds.
    const timespec stamp[2] = {{1000000000, 987654321}, {1234567890, 123456789}};
    for (bool keep : {true, false}) {
        const fs::path file = Copy("document-classic.pdf");
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), stamp, 0), 0);
        TJobOptions options;
        options.KeepModifiedTime = keep;
        const TJobResult r =
            RewriteFileInfo(Folder(), "document-classic.pdf", AllFour("a", "b", "c", "d"), options);
        ASSERT_EQ(r.Code, jsComplete) << r.Reason;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The modification time equals the stamp exactly when it was kept, and differs from it
        // otherwise.
        EXPECT_EQ(st.st_mtim.tv_sec == stamp[1].tv_sec && st.st_mtim.tv_nsec == stamp[1].tv_nsec,
                  keep);
        if (keep) {
            // When the time is kept, the access time is restored to the nanosecond too.
            EXPECT_EQ(st.st_atim.tv_sec, stamp[0].tv_sec);
            EXPECT_EQ(st.st_atim.tv_nsec, stamp[0].tv_nsec);
        }
        EXPECT_EQ(PdfInfoField(file, "Author"), "a");
    }
}

}  // namespace
}  // namespace infobatch
