#include "UPub_BatchRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "UPub_Declare.h"

namespace infobatch {

int RunRefusalMessage(const TFileList& list) {
    if (list.Empty()) return 2;
    if (list.CheckedCount() == 0) return 3;
    return 0;
}

int ProgressBeforeJob(std::size_t k, std::size_t n) {
    if (n == 0 || k == 0) return 0;
    const double total = static_cast<double>(n);
    return static_cast<int>((static_cast<double>(k - 1) / total + 0.5 / total) * 100.0);
}

int ProgressAfterJob(std::size_t k, std::size_t n) {
    if (n == 0) return 0;
    return static_cast<int>(static_cast<double>(k) / static_cast<double>(n) * 100.0);
}

TRunCursor::TRunCursor(TRunPlan plan, TJobFunction job)
    : plan_(std::move(plan)), job_(std::move(job)), summary_(SummaryOf(plan_)) {
    options_ = plan_.Options;
    options_.Flushes = flushes_;
    if (!job_) {
        defaultJob_ = true;
        job_ = [options = options_](const std::string& folder, const std::string& fileName,
                                    const TInfoValues& values) {
            return RewriteFileInfo(folder, fileName, values, options);
        };
    }
}

std::optional<TRunCursor::TStep> TRunCursor::Next() {
    while (next_ < plan_.Items.size() && plan_.Items[next_].Check != TCheckState::Checked)
        ++next_;
    if (next_ >= plan_.Items.size()) return std::nullopt;
    if (stopRequested_) {
        if (!summary_.Stopped) {
            summary_.Stopped = true;
            for (std::size_t i = next_; i < plan_.Items.size(); ++i)
                if (plan_.Items[i].Check == TCheckState::Checked)
                    summary_.NotProcessed.push_back(i);
        }
        return std::nullopt;
    }
    current_ = next_++;
    const std::size_t k = ++summary_.Begun;
    return TStep{current_, &plan_.Items[current_], ProgressBeforeJob(k, summary_.Total)};
}

void TRunCursor::NotBegun(const TStep& step) {
    summary_.Stopped = true;
    if (summary_.Begun > 0) --summary_.Begun;
    auto& left = summary_.NotProcessed;
    left.insert(std::lower_bound(left.begin(), left.end(), step.Position), step.Position);
}

std::optional<TInfoValues> TRunCursor::Filled(const TRunItem& item, TInfoValues values,
                                              TJobResult& ended) const {
    TrimAll(values);
    // Fields are filled in as the file's job begins, from the file as it is then.
    std::optional<TFileInfo> info;
    if (FieldsNeedFile(values)) {
        info = ReadFileInfo(item.Path(), plan_.Options.Password);
        if (!info->Error.empty()) {
            ended = TJobResult::Because(jsOpenFailed, info->Why,
                                        info->Why == TReasonId::None ? info->Error : info->Detail);
            return std::nullopt;
        }
    }
    std::string error;
    std::optional<TInfoValues> filled = FillFields(values, item, info ? &*info : nullptr, error);
    if (!filled) ended = TJobResult::Because(jsFailed, TReasonId::InvalidField, error);
    return filled;
}

TJobResult TRunCursor::Run(const TRunItem& item, TInfoValues values) const {
    try {
        TJobResult ended;
        const std::optional<TInfoValues> filled = Filled(item, std::move(values), ended);
        if (!filled) return ended;
        return job_(item.Folder, item.FileName, *filled);
    } catch (...) {
        return ResultOfCurrentException();
    }
}

TFileWork TRunCursor::Begin(const TRunItem& item, TInfoValues values) const {
    TFileWork work;
    if (!defaultJob_) {
        work.Result = Run(item, std::move(values));
        return work;
    }
    try {
        std::optional<TInfoValues> filled = Filled(item, std::move(values), work.Result);
        if (!filled) return work;
        auto job =
            std::make_unique<TFileJob>(item.Folder, item.FileName, std::move(*filled), options_);
        if (job->Prepare())
            work.Job = std::move(job);
        else
            work.Result = job->Finish();
    } catch (...) {
        work.Job.reset();
        work.Result = ResultOfCurrentException();
    }
    return work;
}

TRowStatus TRunCursor::Finish(const TStep& step, TJobResult result, int32_t language) {
    if (result.Code != jsOpenFailed && result.Code != jsComplete) result.Code = jsFailed;
    summary_.CountJob(result.Code);
    ++ended_;
    TRowStatus status;
    status.Id = step.Item->Id;
    status.Position = step.Position;
    status.Code = result.Code;
    status.StatusText = std::string(StatusText(language, result.Code));
    status.Reason = result.ReasonIn(language);
    status.Why = result.Why;
    status.Detail = std::move(result.Detail);
    return status;
}

TRowStatus TRunCursor::Finish(TJobResult result, int32_t language) {
    return Finish(TStep{current_, &plan_.Items[current_], 0}, std::move(result), language);
}

int TRunCursor::ProgressAfter() const {
    return ProgressAfterJob(ended_, summary_.Total);
}

namespace {

// A group is flushed once it holds this many new versions or this many bytes; twice as many
// files are begun ahead, so the workers go on while a group is flushed and put in place. A
// file under way holds two descriptors.
constexpr std::size_t GroupFiles = 32;
constexpr std::size_t FilesAhead = 2 * GroupFiles;
constexpr uint64_t GroupBytes = uint64_t{64} << 20;

// The run's worker threads, started once; with none, a file's job runs on the caller's thread
// when its result is asked for.
class TWorkers {
public:
    explicit TWorkers(unsigned count) {
        try {
            for (unsigned i = 0; i < count; ++i)
                threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads, or the caller's alone.
        }
    }
    ~TWorkers() { Close(); }
    TWorkers(const TWorkers&) = delete;
    TWorkers& operator=(const TWorkers&) = delete;

    std::future<TFileWork> Submit(std::function<TFileWork()> task) {
        if (threads_.empty()) return std::async(std::launch::deferred, std::move(task));
        std::packaged_task<TFileWork()> packaged(std::move(task));
        std::future<TFileWork> result = packaged.get_future();
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(packaged));
        }
        wake_.notify_one();
        return result;
    }

    // Drops what has not begun (its future then reports a broken promise) and waits for what
    // has.
    void Close() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
    }

private:
    void Work() {
        for (;;) {
            std::packaged_task<TFileWork()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
                if (queue_.empty()) return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<TFileWork()>> queue_;
    bool closing_ = false;
};

// Puts a group's new versions in place: their data flushed together, then the renames, then
// one flush per folder. Every work of the group has its Result afterwards.
void PutInPlace(std::vector<TFileWork*>& group, TGroupFlush& flushes) {
    std::vector<int> files;
    std::vector<TFileWork*> waiting;
    for (TFileWork* work : group) {
        if (!work->Job) continue;
        files.push_back(work->Job->NewVersion());
        waiting.push_back(work);
    }
    if (waiting.empty()) return;
    const std::vector<int> errors = flushes.Flush(files);
    std::set<std::string> folders;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        waiting[i]->Job->Replace(errors[i]);
        if (std::string folder = waiting[i]->Job->FolderToFlush(); !folder.empty())
            folders.insert(std::move(folder));
    }
    SyncFolders(folders);
    for (TFileWork* work : waiting) {
        work->Result = work->Job->Finish();
        work->Job.reset();
    }
}

}  // namespace

TRunSummary RunBatch(const TRunPlan& plan, const TRunCallbacks& callbacks, const TJobFunction& job,
                     const std::atomic<bool>* stop, unsigned jobs) {
    auto endStep = [&] {
        if (callbacks.Progress) callbacks.Progress(0);
        if (callbacks.CurrentFile) callbacks.CurrentFile(std::string());
        if (callbacks.Finished) callbacks.Finished();
    };

    TRunCursor cursor(plan, job);
    // Files under way, in plan order.
    struct TUnderWay {
        TRunCursor::TStep Step;
        std::future<TFileWork> Work;
    };
    std::deque<TUnderWay> underWay;
    // Set once a stop is seen: files queued but not begun stay as they are.
    std::atomic<bool> halted{false};
    TWorkers workers(jobs > 1 ? jobs : 0);
    // Only the default job leaves its new version to the run's flush; any other is begun and
    // reported file by file, one step after the other.
    const bool grouped = cursor.Grouped();
    const std::size_t ahead = grouped ? FilesAhead : std::max(jobs, 1u);
    const std::size_t groupFiles = grouped ? GroupFiles : 1;
    const auto beginMore = [&] {
        while (underWay.size() < ahead) {
            if (stop && stop->load()) {
                cursor.RequestStop();
                halted = true;
            }
            const std::optional<TRunCursor::TStep> step = cursor.Next();
            if (!step) break;
            if (!grouped) {
                if (callbacks.Progress) callbacks.Progress(step->Progress);
                if (callbacks.CurrentFile) callbacks.CurrentFile(step->Item->FileName);
            }
            TInfoValues values = callbacks.Values ? callbacks.Values() : step->Item->Values;
            underWay.push_back({*step, workers.Submit([&cursor, &halted, item = step->Item,
                                                       values = std::move(values)]() mutable {
                                    if (halted.load()) {
                                        TFileWork work;
                                        work.NotBegun = true;
                                        return work;
                                    }
                                    return cursor.Begin(*item, std::move(values));
                                })});
        }
    };
    // The group being put in place while the next one is prepared, and that work.
    using TGroup = std::vector<std::pair<TRunCursor::TStep, TFileWork>>;
    TGroup placing;
    std::future<void> placed;
    const auto report = [&](TGroup& group) {
        for (auto& [step, work] : group) {
            if (work.NotBegun) {
                cursor.NotBegun(step);
                continue;
            }
            const int32_t language = callbacks.Language ? callbacks.Language() : LanguageEnglish;
            TRowStatus status = cursor.Finish(step, std::move(work.Result), language);
            if (callbacks.RowStatus) callbacks.RowStatus(status);
            if (callbacks.Progress) callbacks.Progress(cursor.ProgressAfter());
        }
        group.clear();
    };
    const auto putInPlace = [&cursor](TGroup& group) {
        std::vector<TFileWork*> works;
        for (auto& [step, work] : group)
            works.push_back(&work);
        PutInPlace(works, cursor.Flushes());
    };
    try {
        for (;;) {
            beginMore();
            // The next group, in plan order.
            TGroup group;
            uint64_t bytes = 0;
            while (!underWay.empty() && group.size() < groupFiles && bytes < GroupBytes) {
                TUnderWay next = std::move(underWay.front());
                underWay.pop_front();
                // Files are begun well ahead of their results: the progress shown stays what
                // has ended, so it only ever grows.
                if (grouped) {
                    if (callbacks.CurrentFile) callbacks.CurrentFile(next.Step.Item->FileName);
                    if (callbacks.Progress) callbacks.Progress(cursor.ProgressAfter());
                }
                TFileWork work = next.Work.get();
                if (work.Job) {
                    struct stat st {};
                    if (::fstat(work.Job->NewVersion(), &st) == 0)
                        bytes += static_cast<uint64_t>(st.st_size);
                }
                group.emplace_back(next.Step, std::move(work));
                if (grouped) beginMore();
            }
            // The group before was flushed and put in place while this one was prepared.
            if (placed.valid()) {
                placed.get();
                report(placing);
            }
            if (group.empty()) break;
            placing = std::move(group);
            if (grouped) {
                try {
                    placed = std::async(std::launch::async, putInPlace, std::ref(placing));
                    continue;
                } catch (const std::system_error&) {
                    // No thread for it: the group is put in place here.
                }
            }
            putInPlace(placing);
            report(placing);
        }
    } catch (...) {
        // Files under way end before the end step; none of them replaces its file unless its
        // group is already being put in place.
        halted = true;
        workers.Close();
        if (placed.valid()) placed.wait();
        underWay.clear();
        endStep();
        throw;
    }
    endStep();
    return cursor.Summary();
}

}  // namespace infobatch
