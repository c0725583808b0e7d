#include "UPub_BatchRun.h"

#include <algorithm>
#include <deque>
#include <future>
#include <new>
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
    if (!job_) {
        job_ = [options = plan_.Options](const std::string& folder, const std::string& fileName,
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

TJobResult TRunCursor::Run(const TRunItem& item, TInfoValues values) const {
    TrimAll(values);
    try {
        // Fields are filled in as the file's job begins, from the file as it is then.
        std::optional<TFileInfo> info;
        if (FieldsNeedFile(values)) {
            info = ReadFileInfo(item.Path(), plan_.Options.Password);
            if (!info->Error.empty())
                return TJobResult::Because(
                    jsOpenFailed, info->Why,
                    info->Why == TReasonId::None ? info->Error : info->Detail);
        }
        std::string error;
        const std::optional<TInfoValues> filled =
            FillFields(values, item, info ? &*info : nullptr, error);
        if (!filled) return TJobResult::Because(jsFailed, TReasonId::InvalidField, error);
        return job_(item.Folder, item.FileName, *filled);
    } catch (...) {
        return ResultOfCurrentException();
    }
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

TRunSummary RunBatch(const TRunPlan& plan, const TRunCallbacks& callbacks, const TJobFunction& job,
                     const std::atomic<bool>* stop, unsigned jobs) {
    auto endStep = [&] {
        if (callbacks.Progress) callbacks.Progress(0);
        if (callbacks.CurrentFile) callbacks.CurrentFile(std::string());
        if (callbacks.Finished) callbacks.Finished();
    };

    TRunCursor cursor(plan, job);
    // Files under way, oldest first; each is reported when it and all before it have ended.
    std::deque<std::pair<TRunCursor::TStep, std::future<TJobResult>>> underWay;
    try {
        for (;;) {
            while (underWay.size() < std::max(jobs, 1u)) {
                if (stop && stop->load()) cursor.RequestStop();
                const std::optional<TRunCursor::TStep> step = cursor.Next();
                if (!step) break;
                if (callbacks.Progress) callbacks.Progress(step->Progress);
                if (callbacks.CurrentFile) callbacks.CurrentFile(step->Item->FileName);
                TInfoValues values = callbacks.Values ? callbacks.Values() : step->Item->Values;
                // One file at a time runs on this thread, as it always has.
                std::launch policy = jobs > 1 ? std::launch::async : std::launch::deferred;
                underWay.emplace_back(*step, std::async(policy, [&cursor, item = step->Item,
                                                                 values = std::move(values)] {
                    return cursor.Run(*item, values);
                }));
            }
            if (underWay.empty()) break;
            auto [step, result] = std::move(underWay.front());
            underWay.pop_front();
            const TJobResult ended = result.get();
            const int32_t language = callbacks.Language ? callbacks.Language() : LanguageEnglish;
            TRowStatus status = cursor.Finish(step, ended, language);
            if (callbacks.RowStatus) callbacks.RowStatus(status);
            if (callbacks.Progress) callbacks.Progress(cursor.ProgressAfter());
        }
    } catch (...) {
        // Files under way end before the end step; their futures wait when destroyed.
        underWay.clear();
        endStep();
        throw;
    }
    endStep();
    return cursor.Summary();
}

}  // namespace infobatch
