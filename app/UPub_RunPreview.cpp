#include "UPub_RunPreview.h"

#include <utility>

namespace infobatch {

TFilePreview PreviewItem(const TRunItem& item, const std::string& password) {
    TFilePreview file;
    file.Path = item.Path();
    const TFileInfo info = ReadFileInfo(file.Path, password);
    file.Read = info.Error.empty();
    if (!file.Read) {
        file.Why = info.Why;
        // A reason without an id is its own text.
        file.Detail = info.Why == TReasonId::None ? info.Error : info.Detail;
        return file;
    }
    file.Refusal = info.Refusal;
    file.RefusalDetail = info.RefusalDetail;
    if (file.Refusal == TReasonId::None && item.Values.Scrub && info.Signed)
        file.Refusal = TReasonId::SignedNotScrubbed;
    std::string error;
    const std::optional<TInfoValues> filled = FillFields(item.Values, item, &info, error);
    if (!filled) {
        file.Refusal = TReasonId::InvalidField;
        file.RefusalDetail = error;
    }
    // A file a run would leave as it is changes nothing here either.
    if (file.Refusal == TReasonId::None) file.Changes = PlannedChanges(info, *filled);
    // As the job saves: a scrub rewrites in full, and a signed file takes nothing else.
    file.Appended = info.Signed && !item.Values.Scrub;
    return file;
}

TRunSummary PreviewRun(const TRunPlan& plan, const std::function<void(TFilePreview&&)>& each,
                       const std::atomic<bool>* cancel) {
    TRunSummary summary = SummaryOf(plan);
    for (const TRunItem& item : plan.Items) {
        if (item.Check != TCheckState::Checked) continue;
        if (cancel != nullptr && cancel->load()) {
            summary.Stopped = true;
            break;
        }
        ++summary.Begun;
        TFilePreview file = PreviewItem(item, plan.Options.Password);
        if (file.Read && plan.Options.Incremental && !item.Values.Scrub) file.Appended = true;
        if (!file.Read)
            ++summary.OpenFailed;
        else
            ++(file.Changes.empty() ? summary.Unchanged : summary.WouldChange);
        if (each) each(std::move(file));
    }
    return summary;
}

}  // namespace infobatch
