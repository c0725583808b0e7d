// What the job promises about the user's files whatever happens around it: names are bytes, a
// full disk or a killed run leaves the source whole and no file behind, and a file that changed
// since it was loaded is not replaced.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "GeneratedPdf.h"
#include "JobFixtures.h"
#include "RorevUZE0725.h"
#include "UPub_BatchRun.h"
#include "UPub_RorevUZE.h"

namespace infobatch {
namespace {

using testing::JobFolder;
using testing::QpdfChecks;
using testing::RawInfo;
using testing::ReadBytes;
using testing::ScopedEnv;
using testing::WriteBytes;
namespace fs = std::filesystem;

TInfoValues TitleOnly(std::string title) {
    TInfoValues values;
    values.Title = std::move(title);
    return values;
}

int32_t PageCount(const fs::path& file) {
    pdf::ZUvuviZOR0725 facade;
    auto* link = facade.OpenDirectFromStream(ReadBytes(file), "");
    return facade.DirectPageCount(link);
}

class JobSafety : public JobFolder {
protected:
    TJobResult Run(const fs::path& file, const TInfoValues& values, const TJobSeams& seams = {}) {
        return RewriteFileInfo(file.parent_path().string() + "/", file.filename().string(), values,
                               {}, seams);
    }
};

// A Latin-1 name and the name a lossy UTF-8 conversion makes of it are two files; each must be
// rewritten with its own content, through the job and through the run the window uses.
TEST_F(JobSafety, NamesThatAreNotUtf8AreUsedAsTheyAre) {
    const std::string latin1 = "caf\xE9.pdf";
    const std::string twin = "caf\xEF\xBF\xBD.pdf";
    const fs::path a = Copy("document-classic.pdf", latin1);
    const fs::path b = Copy("smart-plain.pdf", twin);
    const int32_t pagesA = PageCount(a);
    const int32_t pagesB = PageCount(b);
    ASSERT_NE(pagesA, pagesB);

    EXPECT_EQ(Run(a, TitleOnly("Latin-1")).Code, jsComplete);
    EXPECT_EQ(Run(b, TitleOnly("Twin")).Code, jsComplete);
    EXPECT_EQ(RawInfo(a, "Title"), "Latin-1");
    EXPECT_EQ(RawInfo(b, "Title"), "Twin");
    EXPECT_EQ(PageCount(a), pagesA);
    EXPECT_EQ(PageCount(b), pagesB);

    TFileList list;
    ASSERT_EQ(list.AddFileRow(a.string(), "", 1).Outcome, TAddOutcome::Added);
    ASSERT_EQ(list.AddFileRow(b.string(), "", 1).Outcome, TAddOutcome::Added);
    EXPECT_EQ(list.Row(0).Data.FileName, latin1);
    EXPECT_EQ(list.Row(0).Data.PagesText, std::to_string(pagesA));
    EXPECT_EQ(list.Row(1).Data.PagesText, std::to_string(pagesB));
    TRunCallbacks callbacks;
    int position = 0;
    callbacks.Values = [&] { return TitleOnly(position++ == 0 ? "Run A" : "Run B"); };
    const TRunSummary summary = RunBatch(PlanRun(list), callbacks);
    EXPECT_EQ(summary.Complete, 2u);
    EXPECT_EQ(RawInfo(a, "Title"), "Run A");
    EXPECT_EQ(RawInfo(b, "Title"), "Run B");
    EXPECT_EQ(PageCount(a), pagesA);
    EXPECT_EQ(PageCount(b), pagesB);
    EXPECT_EQ(Listing(Root()), (std::vector<std::string>{latin1, twin}));
}

// Another program changes the file between the load and the replace: the job must not put a
// version made from the old content over it.
TEST_F(JobSafety, FileChangedAfterLoadIsNotReplaced) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
    };
    const std::string other = ReadBytes(fs::path(INFOBATCH_TEST_DATA) / "smart-plain.pdf");
    const Case cases[] = {
        {"rewritten in place",
         [&](const fs::path& file) {
             std::ofstream(file, std::ios::binary | std::ios::trunc) << other;
         }},
        {"replaced by rename",
         [&](const fs::path& file) {
             WriteBytes(file.string() + ".new", other);
             fs::rename(file.string() + ".new", file);
         }},
        {"touched",
         [](const fs::path& file) {
             const timespec times[2] = {{0, UTIME_NOW}, {1234567, 0}};
             ::utimensat(AT_FDCWD, file.c_str(), times, 0);
         }},
        {"removed", [](const fs::path& file) { fs::remove(file); }},
    };
    for (const Case& c : cases) {
        const fs::path file = Copy("document-classic.pdf");
        TJobSeams seams;
        seams.AfterLoad = [&] { c.change(file); };
        const TJobResult r = Run(file, TitleOnly("Stale"), seams);
        EXPECT_EQ(r.Code, jsFailed) << c.what;
        EXPECT_NE(r.Reason.find("changed or replaced by another program"), std::string::npos)
            << c.what << ": " << r.Reason;
        if (fs::exists(file)) {
            EXPECT_NE(RawInfo(file, "Title"), "Stale") << c.what;
        }
        const std::vector<std::string> left = Listing(Root());
        EXPECT_LE(left.size(), 1u) << c.what;
        fs::remove(file);
    }
}

// A run that died between giving its new file our hidden name and renaming it, or that had
// only the named form, left a file of ours; the next run in that folder removes it, on either
// path, unless some run still holds it or it is too young to tell.
TEST_F(JobSafety, StaleTemporaryFilesAreRemovedOnlyWhenNobodyHoldsThem) {
    for (const bool named : {false, true}) {
        const std::string form = named ? "named" : "unnamed";
        fs::remove_all(Root());
        fs::create_directories(Root());
        const fs::path file = Copy("document-classic.pdf");
        const auto make = [&](const std::string& name, bool old) {
            const fs::path path = Root() / name;
            WriteBytes(path, "left over");
            if (old) {
                const timespec times[2] = {{0, UTIME_NOW}, {::time(nullptr) - 3600, 0}};
                ::utimensat(AT_FDCWD, path.c_str(), times, 0);
            }
            return path;
        };
        make(".infobatch-Ab12Cd", true);
        const fs::path held = make(".infobatch-Held01", true);
        make(".infobatch-Fresh1", false);
        // Named only after it was held: young and unheld, it is a dead run's at once.
        make(".infobatch-held-Fresh2", false);
        const fs::path heldFresh = make(".infobatch-held-Fresh3", false);
        make(".infobatch-toolong1", true);
        make(".infobatch-ab.cde", true);
        fs::create_directories(Root() / ".infobatch-Folder");
        const int holder = ::open(held.c_str(), O_RDONLY);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        const int holderFresh = ::open(heldFresh.c_str(), O_RDONLY);
        ASSERT_GE(holderFresh, 0);
        ASSERT_EQ(::flock(holderFresh, LOCK_EX), 0);

        TJobSeams seams;
        seams.NamedTemporaryFile = named;
        EXPECT_EQ(Run(file, TitleOnly("Swept"), seams).Code, jsComplete) << form;
        ::close(holder);
        ::close(holderFresh);
        EXPECT_EQ(RawInfo(file, "Title"), "Swept") << form;
        EXPECT_EQ(
            Listing(Root()),
            (std::vector<std::string>{".infobatch-Folder", ".infobatch-Fresh1", ".infobatch-Held01",
                                      ".infobatch-ab.cde", ".infobatch-held-Fresh3",
                                      ".infobatch-toolong1", "document-classic.pdf"}))
            << form;
    }
}

// A damaged file is rewritten whole, and its row says that its structure was repaired.
TEST_F(JobSafety, DamagedFilesAreRepairedAndSaidSo) {
    struct Case {
        const char* what;
        const char* source;
        std::function<std::string(const std::string&)> damage;
    };
    const Case cases[] = {
        {"cut after its last object", "document-classic.pdf",
         [](const std::string& bytes) {
             return bytes.substr(0, bytes.rfind("endobj") + 6) + "\n";
         }},
        {"cross-reference stream data corrupt", "document-objstm.pdf",
         [](const std::string& bytes) {
             std::string damaged = bytes;
             const size_t data = damaged.find("stream", damaged.rfind("/Type /XRef")) + 9;
             for (size_t i = data; i + 1 < damaged.find("endstream", data); ++i)
                 damaged[i] = static_cast<char>(~damaged[i]);
             return damaged;
         }},
    };
    for (const Case& c : cases) {
        const fs::path file = Root() / "damaged.pdf";
        WriteBytes(file, c.damage(ReadBytes(fs::path(INFOBATCH_TEST_DATA) / c.source)));
        // qpdf wants a trailer to rebuild from; without one, MuPDF counts.
        std::string pages =
            testing::Capture("qpdf --show-npages " + testing::Quoted(file) + " 2>/dev/null");
        if (pages.empty())
            pages = testing::Capture("mutool pages " + testing::Quoted(file) +
                                     " 2>/dev/null | grep -c '<page '");
        const TJobResult r = Run(file, TitleOnly("Repaired"));
        EXPECT_EQ(r.Code, jsComplete) << c.what << ": " << r.Reason;
        EXPECT_EQ(r.Why, TReasonId::Repaired) << c.what;
        EXPECT_TRUE(QpdfChecks(file)) << c.what;
        EXPECT_EQ(testing::PdfInfoField(file, "Title"), "Repaired") << c.what;
        EXPECT_EQ(std::to_string(PageCount(file)) + "\n", pages) << c.what;
        EXPECT_EQ(Listing(Root()), std::vector<std::string>{"damaged.pdf"}) << c.what;
        fs::remove(file);
    }
}

// A tmpfs of our own, mounted where the test runs as root.
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& where, std::size_t bytes, int inodes) : where_(where) {
        fs::create_directories(where);
        const std::string options =
            "size=" + std::to_string(bytes) + ",nr_inodes=" + std::to_string(inodes);
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return mounted_; }

private:
    fs::path where_;
    bool mounted_ = false;
};

// Fills the file system at `folder` with files until it refuses: blocks first when `blocks`,
// else inodes. Leaves `spare` bytes free of the last file's data.
void Fill(const fs::path& folder, bool blocks, std::size_t spare) {
    if (blocks) {
        const fs::path filler = folder / "filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string chunk(4096, 'f');
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::ftruncate(fd, std::max<off_t>(0, ::lseek(fd, 0, SEEK_CUR) - static_cast<off_t>(spare)));
        ::close(fd);
        return;
    }
    for (int i = 0;; ++i) {
        const fs::path name = folder / ("inode" + std::to_string(i));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0) break;
        ::close(fd);
    }
}

TEST_F(JobSafety, FullDiskLeavesTheSourceByteIdenticalAndNothingBehind) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    struct Case {
        const char* what;
        bool blocks;  // no room for the data, else no inode for a new file
        bool named;
        const char* reason;
        bool inPlace = false;
    };
    const Case cases[] = {
        {"no free inode", false, false, "the folder has no room for a new file"},
        {"no free inode, named", false, true, "the folder has no room for a new file"},
        {"no room for the data", true, false, "No space left on device"},
        {"no room for the data, named", true, true, "No space left on device"},
        {"no free inode, in place", false, false, "the folder has no room for a new file", true},
        {"no room for the data, in place", true, false, "No space left on device", true},
    };
    const std::string source = ReadBytes(fs::path(INFOBATCH_TEST_DATA) / "document-classic.pdf");
    for (const Case& c : cases) {
        const fs::path mount = Root() / "small";
        SmallFileSystem small(mount, 1 << 20, 16);
        if (!small.Mounted()) GTEST_SKIP() << "cannot mount tmpfs here";
        const fs::path file = mount / "full.pdf";
        WriteBytes(file, source);
        Fill(mount, c.blocks, source.size() / 2);
        std::vector<std::string> before = Listing(mount);
        TJobSeams seams;
        seams.NamedTemporaryFile = c.named;
        TJobOptions options;
        options.InPlace = c.inPlace;
        const TJobResult r = RewriteFileInfo(mount.string() + "/", "full.pdf",
                                             TitleOnly("Too big to fit"), options, seams);
        EXPECT_EQ(r.Code, jsFailed) << c.what;
        EXPECT_NE(r.Reason.find(c.reason), std::string::npos) << c.what << ": " << r.Reason;
        EXPECT_EQ(ReadBytes(file), source) << c.what;
        EXPECT_EQ(Listing(mount), before) << c.what;
    }
}

// A run killed at any moment leaves the old file or the new one, whole, and nothing else.
TEST_F(JobSafety, KilledRunLeavesNoFileBehind) {
    const fs::path file = Root() / "large.pdf";
    WriteBytes(file, GeneratedPdf(20000, 10, 200));
    const std::string original = ReadBytes(file);
    // One whole run first, to spread the kills over the time a run takes.
    const auto start = std::chrono::steady_clock::now();
    {
        const fs::path copy = Root() / "timing" / "large.pdf";
        fs::create_directories(copy.parent_path());
        WriteBytes(copy, original);
        ASSERT_EQ(Run(copy, TitleOnly("Timing")).Code, jsComplete);
        fs::remove_all(copy.parent_path());
    }
    const auto whole = std::chrono::steady_clock::now() - start;
    constexpr int Rounds = 10;
    for (int round = 0; round < Rounds; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const TJobResult r = Run(file, TitleOnly("Round " + std::to_string(round)));
            ::_exit(r.Code == jsComplete ? 0 : 1);
        }
        std::this_thread::sleep_for(whole * round / (Rounds - 2));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(Listing(Root()), std::vector<std::string>{"large.pdf"}) << "round " << round;
        const std::string now = ReadBytes(file);
        if (now != original) {
            const std::optional<std::string> title = RawInfo(file, "Title");
            ASSERT_TRUE(title.has_value()) << "round " << round << ": a file that does not load";
            EXPECT_EQ(title->rfind("Round ", 0), 0u) << *title;
        }
    }
    EXPECT_TRUE(QpdfChecks(file));
}

// A run killed while it copies the new version over the file in place leaves that version
// complete beside it; the next run in the folder, whatever file it is for, finishes the copy
// first. After it every file is its old or its new version, byte for byte, and nothing else is
// left.
TEST_F(JobSafety, KilledInPlaceCopyIsFinishedByTheNextRun) {
    const fs::path folder = Root() / "shared";
    const fs::path keep = Root() / "versions";
    fs::create_directories(folder);
    fs::create_directories(keep);
    const fs::path file = folder / "large.pdf";
    const fs::path other = folder / "other.pdf";
    WriteBytes(file, GeneratedPdf(3000, 10, 1000));
    fs::copy_file(fs::path(INFOBATCH_TEST_DATA) / "document-classic.pdf", other);
    ASSERT_GT(fs::file_size(file), 2u << 20);
    // The copy goes in small pieces with a pause after each, so kills land inside it too.
    TJobSeams seams;
    seams.CopyPace = {64 << 10, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }};
    const auto runInPlace = [&](const fs::path& target, const std::string& title,
                                const TJobSeams& with) {
        TJobOptions options;
        options.InPlace = true;
        return RewriteFileInfo(folder.string() + "/", target.filename().string(), TitleOnly(title),
                               options, with);
    };
    // The new version as it is before its copy starts, put aside whole (by rename) for the
    // comparison; a kill before that leaves no pending version either.
    const auto keeping = [&](int round) {
        TJobSeams with = seams;
        with.BeforeCopyOver = [&keep, round](const std::string& path) {
            const fs::path part = keep / ("part-" + std::to_string(round));
            fs::copy_file(path, part, fs::copy_options::overwrite_existing);
            fs::rename(part, keep / std::to_string(round));
        };
        return with;
    };
    // One whole run first, to aim the kills at the copy and the moments around it.
    const auto start = std::chrono::steady_clock::now();
    auto copyStarts = start;
    TJobSeams timing = seams;
    timing.BeforeCopyOver = [&](const std::string&) {
        copyStarts = std::chrono::steady_clock::now();
    };
    ASSERT_EQ(runInPlace(file, "Timing", timing).Code, jsComplete);
    const auto whole = std::chrono::steady_clock::now() - start;
    const auto copy = whole - (copyStarts - start);

    std::mt19937 random(20261213);
    constexpr int Rounds = 50;
    int finished = 0;
    for (int round = 0; round < Rounds; ++round) {
        const std::string before = ReadBytes(file);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const TJobResult r = runInPlace(file, "Round " + std::to_string(round), keeping(round));
            ::_exit(r.Code == jsComplete ? 0 : 1);
        }
        std::uniform_int_distribution<int64_t> delay((whole - copy * 5 / 4).count(),
                                                     (whole + copy / 4).count());
        std::this_thread::sleep_for(decltype(whole)(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        const TJobResult next = runInPlace(other, "Next " + std::to_string(round), seams);
        EXPECT_EQ(next.Code, jsComplete) << "round " << round << ": " << next.Reason;
        for (const TFolderNote& note : next.Notes) {
            EXPECT_EQ(note.Why, TReasonId::InPlaceFinished) << "round " << round;
            EXPECT_EQ(note.Detail, "large.pdf") << "round " << round;
            EXPECT_NE(next.Reason.find("large.pdf that an earlier run left unfinished was "
                                       "completed first"),
                      std::string::npos)
                << next.Reason;
            ++finished;
        }
        EXPECT_EQ(Listing(folder), (std::vector<std::string>{"large.pdf", "other.pdf"}))
            << "round " << round;
        const std::string now = ReadBytes(file);
        const fs::path version = keep / std::to_string(round);
        if (now != before) {
            ASSERT_TRUE(fs::exists(version)) << "round " << round << ": changed, by no version";
            ASSERT_EQ(now, ReadBytes(version)) << "round " << round << ": neither version";
        }
    }
    // Kills spread over the whole run land inside the copy now and then.
    EXPECT_GT(finished, 0);
    EXPECT_TRUE(QpdfChecks(file));
    std::printf(
        "%d of %d kills left a copy for the next run to finish (a run %lld ms, its copy "
        "%lld ms)\n",
        finished, Rounds,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(whole).count()),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(copy).count()));
}

}  // namespace
}  // namespace infobatch
