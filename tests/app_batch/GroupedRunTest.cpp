// A run of many real files keeps many new versions in flight and flushes them in groups: every
// file is still reported once, in plan order, with its own outcome, and a stop leaves each
// file old or new.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "JobFixtures.h"
#include "UPub_BatchRun.h"
#include "UPub_FileDescriptor.h"
#include "UPub_GroupFlush.h"
#include "UPub_RorevUZE.h"

namespace infobatch {
namespace {

using testing::JobFolder;
using testing::QpdfChecks;
using testing::ReadBytes;
namespace fs = std::filesystem;

// Files of several kinds in three folders, more than one group holds; a damaged one and a
// missing one fail on their own without holding up the rest.
class GroupedRun : public JobFolder {
protected:
    static constexpr int Files = 90;

    void SetUp() override {
        JobFolder::SetUp();
        const char* kinds[] = {"document-classic.pdf", "document-objstm.pdf",
                               "security-aes-128-empty.pdf"};
        for (int i = 0; i < Files; ++i) {
            const std::string name =
                "f" + std::to_string(i / 30) + "/" + std::to_string(i) + ".pdf";
            fs::path file;
            if (i == 41) {
                file = Root() / name;
                fs::create_directories(file.parent_path());
                std::ofstream(file) << "%PDF-1.4\nnot a document\n";
            } else if (i != 77) {
                file = Copy(kinds[i % 3], name);
            } else {
                file = Root() / name;  // never made: cannot be opened
            }
            plan_.Items.push_back({static_cast<TRowId>(i + 1), file.parent_path().string() + "/",
                                   file.filename().string(), TCheckState::Checked});
            before_.push_back(fs::exists(file) ? ReadBytes(file) : std::string());
        }
    }

    fs::path PathOf(std::size_t i) const {
        return fs::path(plan_.Items[i].Folder) / plan_.Items[i].FileName;
    }
    // Decrypted where the file is protected.
    std::string TitleOf(std::size_t i) const {
        return ReadFileInfo(PathOf(i).string(), {}).Entry("Title");
    }

    TRunPlan plan_;
    std::vector<std::string> before_;
};

TEST_F(GroupedRun, EveryFileReportedOnceInOrderWithItsOwnOutcome) {
    for (const unsigned jobs : {1u, 3u}) {
        SCOPED_TRACE(jobs);
        const std::string title = "Grouped " + std::to_string(jobs);
        TRunCallbacks c;
        c.Values = [&] {
            TInfoValues v;
            v.Title = title;
            return v;
        };
        std::vector<std::size_t> order;
        std::map<std::size_t, int32_t> codes;
        c.RowStatus = [&](const TRowStatus& s) {
            order.push_back(s.Position);
            codes[s.Position] = s.Code;
        };
        std::vector<int> progress;
        c.Progress = [&](int percent) { progress.push_back(percent); };
        const TRunSummary summary = RunBatch(plan_, c, {}, nullptr, jobs);

        ASSERT_EQ(order.size(), static_cast<std::size_t>(Files));
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], i);
        EXPECT_EQ(summary.Complete, static_cast<std::size_t>(Files - 2));
        EXPECT_EQ(codes[41], jsOpenFailed);
        EXPECT_EQ(codes[77], jsOpenFailed);
        // What is shown only grows, up to the end step's reset.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 0);
        for (std::size_t i = 1; i + 1 < progress.size(); ++i)
            EXPECT_LE(progress[i - 1], progress[i]) << i;
        for (int i = 0; i < Files; ++i) {
            if (i == 41 || i == 77) continue;
            EXPECT_EQ(TitleOf(i), title) << i;
        }
        EXPECT_EQ(ReadBytes(PathOf(41)), before_[41]);
    }
    for (const char* folder : {"f0", "f1", "f2"})
        EXPECT_EQ(Listing(Root() / folder).size(), folder == std::string("f2") ? 29u : 30u);
    for (int i : {0, 1, 2, 45, 89})
        EXPECT_TRUE(QpdfChecks(PathOf(i))) << i;
}

// A stop asked for mid-run: files already begun end and are reported; the others are not
// processed and stay byte for byte as they were.
TEST_F(GroupedRun, StopLeavesEachFileOldOrNew) {
    std::atomic<bool> stop{false};
    TRunCallbacks c;
    c.Values = [] {
        TInfoValues v;
        v.Title = "Before the stop";
        return v;
    };
    std::vector<std::size_t> reported;
    c.RowStatus = [&](const TRowStatus& s) {
        reported.push_back(s.Position);
        if (reported.size() == 5) stop = true;
    };
    const TRunSummary summary = RunBatch(plan_, c, {}, &stop, 2);

    EXPECT_TRUE(summary.Stopped);
    EXPECT_EQ(reported.size() + summary.NotProcessed.size(), static_cast<std::size_t>(Files));
    EXPECT_EQ(summary.Begun, reported.size());
    EXPECT_LT(reported.size(), static_cast<std::size_t>(Files));
    EXPECT_TRUE(std::is_sorted(summary.NotProcessed.begin(), summary.NotProcessed.end()));
    for (std::size_t i = 0; i < reported.size(); ++i)
        EXPECT_EQ(reported[i], i);
    for (const std::size_t i : summary.NotProcessed) {
        EXPECT_GE(i, reported.size());
        if (i != 77) {
            EXPECT_EQ(ReadBytes(PathOf(i)), before_[i]) << i;
        }
    }
    for (std::size_t i = 0; i < reported.size(); ++i) {
        if (i == 41 || i == 77) continue;
        EXPECT_EQ(TitleOf(i), "Before the stop") << i;
    }
    for (const char* folder : {"f0", "f1", "f2"})
        for (const std::string& name : Listing(Root() / folder))
            EXPECT_EQ(name.substr(name.size() - 4), ".pdf") << name;
}

// A flush failure belongs to its own file: the others of the group are flushed all the same.
TEST_F(GroupedRun, FlushErrorsStayWithTheirFiles) {
    TGroupFlush flushes;
    flushes.Watch(Folder());
    const TFd open[] = {TFd(::open(PathOf(0).c_str(), O_RDONLY | O_CLOEXEC)),
                        TFd(::open(PathOf(1).c_str(), O_RDONLY | O_CLOEXEC)),
                        TFd(::open(PathOf(2).c_str(), O_RDONLY | O_CLOEXEC))};
    struct Case {
        const char* what;
        std::vector<int> files;
        std::vector<int> errors;
    };
    const Case cases[] = {
        {"one file", {open[0].Get()}, {0}},
        {"a group", {open[0].Get(), open[1].Get(), open[2].Get()}, {0, 0, 0}},
        {"a bad descriptor among good ones", {open[0].Get(), -1, open[2].Get()}, {0, EBADF, 0}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flushes.Flush(c.files), c.errors) << c.what;
    // A folder never watched is flushed file by file, with the same results.
    TGroupFlush unwatched;
    EXPECT_EQ(unwatched.Flush({open[0].Get(), -1}), (std::vector<int>{0, EBADF}));
}

}  // namespace
}  // namespace infobatch
