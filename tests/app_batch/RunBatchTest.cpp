// The run loop with a recording job: order, counting, progress, values, languages, the end
// step and stopping.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "UPub_BatchRun.h"
#include "UPub_Declare.h"

namespace infobatch {
namespace {

// Builds one plan item per check state, with ids counted from 100, the folder "/f/" and one-based
// names, so the third entry is id 102 "file3.pdf"; unchecked entries stay in the plan for RunBatch
// to skip.
TRunPlan Plan(const std::vector<TCheckState>& checks) {
    TRunPlan plan;
    for (size_t i = 0; i < checks.size(); ++i)
        plan.Items.push_back({static_cast<TRowId>(100 + i), "/f/",
                              "file" + std::to_string(i + 1) + ".pdf", checks[i]});
    return plan;
}

// Records every callback and job call, and keeps them all in one events list so tests can check
// the order across callback kinds. The lambdas capture this, so a Recorder must outlive any run
// that uses its callbacks.
struct Recorder {
    std::vector<std::string> events;
    std::vector<int> progress;
    std::vector<TRowStatus> statuses;
    std::vector<std::string> jobs;  // file names
    std::vector<TInfoValues> jobValues;
    int finished = 0;

    TRunCallbacks Callbacks() {
        TRunCallbacks c;
        c.Progress = [this](int p) {
            progress.push_back(p);
            events.push_back("progress " + std::to_string(p));
        };
        c.CurrentFile = [this](const std::string& name) { events.push_back("file " + name); };
        c.RowStatus = [this](const TRowStatus& s) {
            statuses.push_back(s);
            events.push_back("status " + s.StatusText);
        };
        c.Finished = [this] {
            ++finished;
            events.push_back("finished");
        };
        return c;
    }
    // Returns a job that records each call and answers with the given code, with an empty reason
    // for jsComplete and "why" for any other code.
    TJobFunction Job(int32_t code = jsComplete) {
        return [this, code](const std::string& folder, const std::string& name,
                            const TInfoValues& values) {
            jobs.push_back(name);
            jobValues.push_back(values);
            events.push_back("job " + folder + name);
            return TJobResult{code, code == jsComplete ? "" : "why"};
        };
    }
};

TEST(RunProgress, SequencesForOneAndFourFiles) {
    struct Case {
        size_t n;
        std::vector<int> shown;
    };
    // Each file takes two steps, one before and one after its job, so n files give 2n steps shown
    // as 100*k/(2n) cut to a whole number: for four files the first step is 100/8 = 12.5, shown as
    // 12. The run then ends at 0.
    const Case cases[] = {
        {1, {50, 100, 0}},
        {4, {12, 25, 37, 50, 62, 75, 87, 100, 0}},
    };
    for (const Case& c : cases) {
        Recorder r;
        RunBatch(Plan(std::vector<TCheckState>(c.n, TCheckState::Checked)), r.Callbacks(), r.Job());
        EXPECT_EQ(r.progress, c.shown) << c.n;
    }
    // These zero arguments give 0 from both helpers.
    EXPECT_EQ(ProgressBeforeJob(0, 0), 0);
    EXPECT_EQ(ProgressAfterJob(1, 0), 0);
}

TEST(RunOrder, OnlyPlainCheckedRowsInListOrderCountedOnce) {
    Recorder r;
    // Only the two Checked rows run; Unchecked and Mixed are both skipped, so Total is 2 and the
    // progress moves in four steps of 25.
    const TRunPlan plan = Plan(
        {TCheckState::Checked, TCheckState::Unchecked, TCheckState::Mixed, TCheckState::Checked});
    const TRunSummary summary = RunBatch(plan, r.Callbacks(), r.Job());
    EXPECT_EQ(summary.Total, 2u);
    EXPECT_EQ(summary.Begun, 2u);
    EXPECT_EQ(summary.Complete, 2u);
    EXPECT_FALSE(summary.Stopped);
    EXPECT_EQ(r.jobs, (std::vector<std::string>{"file1.pdf", "file4.pdf"}));
    EXPECT_EQ(r.progress, (std::vector<int>{25, 50, 75, 100, 0}));
    ASSERT_EQ(r.statuses.size(), 2u);
    // The status carries the fourth row's id, 100 + 3, and its place in the whole list, 3, not its
    // place among the two rows that ran.
    EXPECT_EQ(r.statuses[1].Id, 103u);
    EXPECT_EQ(r.statuses[1].Position, 3u);

    // The steps of one row, and the end step last.
    const std::vector<std::string> first = {"progress 25", "file file1.pdf", "job /f/file1.pdf",
                                            "status Complete", "progress 50"};
    EXPECT_EQ(std::vector<std::string>(r.events.begin(), r.events.begin() + 5), first);
    // After the last row the progress returns to 0 and CurrentFile gets an empty name, then
    // Finished is called.
    EXPECT_EQ(std::vector<std::string>(r.events.end() - 3, r.events.end()),
              (std::vector<std::string>{"progress 0", "file ", "finished"}));
}

TEST(RunValues, ReadOncePerFileAndTrimmed) {
    Recorder r;
    int reads = 0;
    TRunCallbacks c = r.Callbacks();
    // The read count goes into Author, so the value each file gets shows how many times the
    // callback was called.
    c.Values = [&] {
        ++reads;
        TInfoValues v;
        v.Author = " \t Ann " + std::to_string(reads) + "\r\n";
        v.Title = "   ";
        // Nine bytes: a control byte before "subject" and a space after it; trimming removes both,
        // so control bytes count as blanks.
        v.Subject = std::string("\x01subject\x20", 9);
        return v;  // Keywords not given
    };
    RunBatch(Plan({TCheckState::Checked, TCheckState::Checked}), c, r.Job());
    EXPECT_EQ(reads, 2);
    ASSERT_EQ(r.jobValues.size(), 2u);
    EXPECT_EQ(r.jobValues[1].Author, std::optional<std::string>("Ann 2"));
    // A value of only blanks becomes an empty string, not an absent value.
    EXPECT_EQ(r.jobValues[0].Title, std::optional<std::string>(""));
    EXPECT_EQ(r.jobValues[0].Subject, std::optional<std::string>("subject"));
    EXPECT_FALSE(r.jobValues[0].Keywords);
    // Bytes above 0x7F are text, not blanks.
    EXPECT_EQ(TrimValue("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
}

TEST(RunStatus, LanguageActiveWhenEachRowEnds) {
    Recorder r;
    TRunCallbacks c = r.Callbacks();
    int32_t language = LanguageChinese;
    // The language comes through this callback, so changing the variable during a job shows in the
    // statuses that follow.
    c.Language = [&] { return language; };
    TJobFunction job = [&](const std::string&, const std::string& name, const TInfoValues&) {
        // The user switches the language while the second file is being rewritten.
        if (name == "file2.pdf") language = LanguageEnglish;
        return TJobResult{name == "file3.pdf" ? jsFailed : jsComplete, {}};
    };
    RunBatch(Plan({TCheckState::Checked, TCheckState::Checked, TCheckState::Checked}), c, job);
    ASSERT_EQ(r.statuses.size(), 3u);
    EXPECT_EQ(r.statuses[0].StatusText, "完成");
    EXPECT_EQ(r.statuses[1].StatusText, "Complete");
    EXPECT_EQ(r.statuses[2].StatusText, "Failed");
}

// Whatever a job throws fails that one file; the run goes on and finishes.
TEST(RunFailures, FailingRowDoesNotStopTheRun) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        const char* reason;
    };
    const Case cases[] = {
        {"standard", [] { throw std::runtime_error("job broke"); }, "job broke"},
        {"not standard", [] { throw 42; }, "unexpected error"},
        {"out of memory", [] { throw std::bad_alloc(); }, "out of memory"},
    };
    for (const Case& c : cases) {
        Recorder r;
        int calls = 0;
        TJobFunction job = [&](const std::string&, const std::string&, const TInfoValues&) {
            // Only the first call throws, and calls starts at zero for each case, so every case
            // fails file1 and completes file2.
            if (++calls == 1) c.fail();
            return TJobResult{jsComplete, {}};
        };
        const TRunSummary s =
            RunBatch(Plan({TCheckState::Checked, TCheckState::Checked}), r.Callbacks(), job);
        EXPECT_EQ(s.Complete, 1u) << c.what;
        ASSERT_EQ(r.statuses.size(), 2u) << c.what;
        EXPECT_EQ(r.statuses[0].Code, jsFailed) << c.what;
        // A standard exception's what() becomes the reason; any other thrown value gets a fixed
        // text, and std::bad_alloc its own.
        EXPECT_EQ(r.statuses[0].Reason, c.reason) << c.what;
        EXPECT_EQ(r.statuses[1].Code, jsComplete) << c.what;
        EXPECT_EQ(r.progress, (std::vector<int>{25, 50, 75, 100, 0})) << c.what;
        EXPECT_EQ(r.finished, 1) << c.what;
    }
}

TEST(RunFailures, EndStepRunsWhenACallbackThrows) {
    Recorder r;
    TRunCallbacks c = r.Callbacks();
    // The first row's status throws, so the exception leaves RunBatch before the second job, yet
    // Finished still runs once and the progress still ends at 0.
    c.RowStatus = [](const TRowStatus&) { throw std::runtime_error("window gone"); };
    EXPECT_THROW(RunBatch(Plan({TCheckState::Checked, TCheckState::Checked}), c, r.Job()),
                 std::runtime_error);
    EXPECT_EQ(r.jobs.size(), 1u);
    EXPECT_EQ(r.finished, 1);
    EXPECT_EQ(r.progress.back(), 0);
}

TEST(RunStop, StopsAfterTheCurrentFile) {
    Recorder r;
    std::atomic<bool> stop{false};
    TJobFunction job = [&](const std::string&, const std::string& name, const TInfoValues&) {
        r.jobs.push_back(name);
        // Setting stop during the job lets the first file finish and report its status; the flag
        // is seen before the second file begins, so Begun is 1 and Stopped is true.
        stop = true;  // asked while the first file is on
        return TJobResult{jsComplete, {}};
    };
    const TRunSummary s =
        RunBatch(Plan({TCheckState::Checked, TCheckState::Checked, TCheckState::Checked}),
                 r.Callbacks(), job, &stop);
    EXPECT_TRUE(s.Stopped);
    EXPECT_EQ(s.Begun, 1u);
    EXPECT_EQ(r.jobs.size(), 1u);
    EXPECT_EQ(r.statuses.size(), 1u);
    EXPECT_EQ(r.finished, 1);
}

TEST(RunEmpty, NothingCheckedRunsNoJobButTheEndStep) {
    Recorder r;
    const TRunSummary s = RunBatch(Plan({TCheckState::Unchecked}), r.Callbacks(), r.Job());
    EXPECT_EQ(s.Total, 0u);
    EXPECT_TRUE(r.jobs.empty());
    EXPECT_EQ(r.finished, 1);
}

TEST(RunPlanning, PlanAndRefusalsFromTheList) {
    TFileList list([](const std::string&, const std::string&) { return TProbeResult{1, {}}; });
    // The refusal is 2 for an empty list, 3 when rows exist but none is checked, and 0 once any
    // row is checked.
    EXPECT_EQ(RunRefusalMessage(list), 2);
    list.AddFileRow("/a/x.pdf", "", LanguageEnglish);
    list.AddFileRow("/b/y.pdf", "", LanguageEnglish);
    list.SetCheck(0, TCheckState::Unchecked);
    list.SetCheck(1, TCheckState::Unchecked);
    EXPECT_EQ(RunRefusalMessage(list), 3);
    list.SetCheck(1, TCheckState::Checked);
    EXPECT_EQ(RunRefusalMessage(list), 0);

    // PlanRun keeps unchecked rows in the plan and splits each path into a folder ending in "/"
    // and a file name.
    const TRunPlan plan = PlanRun(list);
    ASSERT_EQ(plan.Items.size(), 2u);
    EXPECT_EQ(plan.Items[1].Folder, "/b/");
    EXPECT_EQ(plan.Items[1].FileName, "y.pdf");
    EXPECT_EQ(plan.Items[1].Id, list.Row(1).Id);
    EXPECT_EQ(plan.Items[0].Check, TCheckState::Unchecked);
}

}  // namespace
}  // namespace infobatch
