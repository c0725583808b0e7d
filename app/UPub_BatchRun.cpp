#include "UPub_BatchRun.h"

#include "UPub_Declare.h"

namespace infobatch {

namespace {

void TrimAll(TInfoValues& values) {
    for (std::optional<std::string>* value :
         {&values.Author, &values.Title, &values.Subject, &values.Keywords})
        if (*value) **value = TrimValue(**value);
}

}  // namespace

TRunPlan PlanRun(const TFileList& list) {
    TRunPlan plan;
    plan.Items.reserve(list.Count());
    for (const TFileRow& row : list.Rows())
        plan.Items.push_back({row.Id, row.Data.Folder, row.Data.FileName, row.Check});
    return plan;
}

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

TRunSummary RunBatch(const TRunPlan& plan, const TRunCallbacks& callbacks, const TJobFunction& job,
                     const std::atomic<bool>* stop) {
    const TJobFunction& runJob =
        job ? job
            : TJobFunction([](const std::string& folder, const std::string& fileName,
                              const TInfoValues& values) {
                  return RewriteFileInfo(folder, fileName, values);
              });
    auto endStep = [&] {
        if (callbacks.Progress) callbacks.Progress(0);
        if (callbacks.CurrentFile) callbacks.CurrentFile(std::string());
        if (callbacks.Finished) callbacks.Finished();
    };

    TRunSummary summary;
    for (const TRunItem& item : plan.Items)
        if (item.Check == TCheckState::Checked) ++summary.Total;

    try {
        for (std::size_t position = 0; position < plan.Items.size(); ++position) {
            const TRunItem& item = plan.Items[position];
            if (item.Check != TCheckState::Checked) continue;
            if (stop && stop->load()) {
                summary.Stopped = true;
                break;
            }
            const std::size_t k = ++summary.Begun;
            if (callbacks.Progress) callbacks.Progress(ProgressBeforeJob(k, summary.Total));
            if (callbacks.CurrentFile) callbacks.CurrentFile(item.FileName);

            TInfoValues values = callbacks.Values ? callbacks.Values() : TInfoValues{};
            TrimAll(values);
            TJobResult result;
            try {
                result = runJob(item.Folder, item.FileName, values);
            } catch (const std::exception& e) {
                result = {jsFailed, e.what()};
            }
            if (result.Code == jsComplete) ++summary.Complete;

            if (callbacks.RowStatus) {
                const int32_t language =
                    callbacks.Language ? callbacks.Language() : LanguageEnglish;
                TRowStatus status;
                status.Id = item.Id;
                status.Position = position;
                status.Code = result.Code;
                status.StatusText = std::string(StatusText(language, result.Code));
                status.Reason = std::move(result.Reason);
                callbacks.RowStatus(status);
            }
            if (callbacks.Progress) callbacks.Progress(ProgressAfterJob(k, summary.Total));
        }
    } catch (...) {
        endStep();
        throw;
    }
    endStep();
    return summary;
}

}  // namespace infobatch
