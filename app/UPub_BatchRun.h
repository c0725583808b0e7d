#pragma once

// The batch run without its widgets: walks a snapshot of the file list in list order, runs
// the job for every plainly checked row and reports through callbacks, so a window can run it
// on a worker thread and marshal the reports to its own thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UPub_RorevUZE.h"
#include "UPub_RunPlan.h"
#include "UPub_VirtualStringTree.h"

namespace infobatch {

// Why a run does not start: index of the message to show (T2 "Please add files!" for an empty
// list, T3 "Please check the files to change first!" when no row is checked), or 0 when it may
// start.
int RunRefusalMessage(const TFileList& list);

struct TRowStatus {
    TRowId Id = 0;
    std::size_t Position = 0;  // index in the plan
    int32_t Code = jsOpenFailed;
    std::string StatusText;  // in the language active when the row was processed
    std::string Reason;      // the same
    // What the reason says, to show it again in another language.
    TReasonId Why = TReasonId::None;
    std::string Detail;
};

// Every callback is called on the thread that runs RunBatch; any of them may be empty.
struct TRunCallbacks {
    std::function<void(int percent)> Progress;
    std::function<void(const std::string& fileName)> CurrentFile;
    std::function<void(const TRowStatus& status)> RowStatus;
    // The language of a row's status text, asked when its job has ended.
    std::function<int32_t()> Language;
    // Values in place of each file's planned ones, asked once per file as its job begins
    // (they are trimmed by the run); without it each file gets the plan's.
    std::function<TInfoValues()> Values;
    // The end step: after the last row, after a stop and when an error leaves the loop.
    std::function<void()> Finished;
};

// The progress shown when job k of n begins and when it has ended.
int ProgressBeforeJob(std::size_t k, std::size_t n);
int ProgressAfterJob(std::size_t k, std::size_t n);

// One file's job under way in a run: its new version waiting for the run's flush (Job), or
// ended (Result).
struct TFileWork {
    std::unique_ptr<TFileJob> Job;
    TJobResult Result;
    bool NotBegun = false;  // a stop came before it began
};

// One run, stepped file by file: the command line steps it in a loop (RunBatch), the window
// one job per worker task. It keeps the count N, the number begun k, the progress and the
// summary, so both report a run alike.
class TRunCursor {
public:
    struct TStep {
        std::size_t Position = 0;  // index in the plan
        const TRunItem* Item = nullptr;
        int Progress = 0;  // to show while its job runs
    };

    // `job` defaults to RewriteFileInfo with the plan's options.
    explicit TRunCursor(TRunPlan plan, TJobFunction job = {});

    // The next plainly checked item; none once the run is over or a stop was asked for.
    std::optional<TStep> Next();
    // Runs the job of `item` with the values trimmed. Callable on any thread; never throws:
    // whatever the job throws fails that one file.
    TJobResult Run(const TRunItem& item, TInfoValues values) const;
    // The same with the item's planned values.
    TJobResult Run(const TRunItem& item) const { return Run(item, item.Values); }
    // Begins the job of `item` with the values trimmed: the default job up to its new version
    // waiting for its flush, any other job whole. Callable on any thread; never throws.
    TFileWork Begin(const TRunItem& item, TInfoValues values) const;
    // Begin leaves new versions waiting for the run's flush (the default job does).
    bool Grouped() const { return defaultJob_; }
    // The run's flushes, shared by the jobs Begin starts.
    TGroupFlush& Flushes() const { return *flushes_; }
    // Records the result of `step` in the summary: the row's status in `language`.
    TRowStatus Finish(const TStep& step, TJobResult result, int32_t language);
    // The same for the step Next gave last.
    TRowStatus Finish(TJobResult result, int32_t language);
    // The progress once as many steps have ended as Finish recorded.
    int ProgressAfter() const;
    // The run ends before the next file.
    void RequestStop() { stopRequested_ = true; }
    // A step Next gave that never began, since a stop came first: it is not processed.
    void NotBegun(const TStep& step);

    const TRunPlan& Plan() const { return plan_; }
    const TRunSummary& Summary() const { return summary_; }

private:
    // The item's values with its fields filled in, or why its job ends.
    std::optional<TInfoValues> Filled(const TRunItem& item, TInfoValues values,
                                      TJobResult& ended) const;

    TRunPlan plan_;
    TJobFunction job_;
    bool defaultJob_ = false;
    std::shared_ptr<TGroupFlush> flushes_ = std::make_shared<TGroupFlush>();
    TJobOptions options_;  // the plan's, with the run's flushes
    TRunSummary summary_;
    std::size_t next_ = 0;
    std::size_t current_ = 0;
    std::size_t ended_ = 0;
    bool stopRequested_ = false;
};

// Steps a whole run through a cursor, with up to `jobs` files at once on worker threads; the
// callbacks are still called on this thread, and rows are reported in plan order. New versions
// are flushed in groups (see TGroupFlush): a file is reported once its group is in place. `job`
// defaults to RewriteFileInfo with the plan's options. With `stop` set (from any thread), no file
// is begun after it. An exception from a callback ends the run after the files under way and the
// end step, and reaches the caller; jobs themselves report only through their status.
TRunSummary RunBatch(const TRunPlan& plan, const TRunCallbacks& callbacks,
                     const TJobFunction& job = {}, const std::atomic<bool>* stop = nullptr,
                     unsigned jobs = 1);

}  // namespace infobatch
