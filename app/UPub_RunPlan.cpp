#include "UPub_RunPlan.h"

#include <optional>
#include <set>
#include <utility>

#include "UPub_Declare.h"

namespace infobatch {

TInfoValues PlannedValues(const TInfoValues& given, const TInfoValues* row) {
    TInfoValues values;
    if (row != nullptr) values = *row;
    for (const TInfoEntry& entry : InfoEntries())
        if (given.*entry.Value) values.*entry.Value = given.*entry.Value;
    // After the merge, so a table's value is trimmed as a typed one is.
    TrimAll(values);
    return values;
}

TInfoValues ValuesFromBoxes(const std::vector<std::string>& boxes, bool keepEmpty) {
    TInfoValues values;
    const std::vector<TInfoEntry>& entries = InfoEntries();
    for (std::size_t i = 0; i < entries.size() && i < boxes.size(); ++i) {
        std::string value = TrimValue(boxes[i]);
        if (value.empty() && keepEmpty) continue;
        values.*entries[i].Value = std::move(value);
    }
    return values;
}

TRunPlan PlanRun(const TFileList& list, const TInfoValues& given, const TValueTable& table,
                 TJobOptions options) {
    TRunPlan plan;
    plan.Options = std::move(options);
    plan.Items.reserve(list.Count());
    // Asked now, not when the rows were added: a row's file may have been replaced since.
    std::set<TFileKey> planned;
    for (const TFileRow& row : list.Rows()) {
        const std::string path = row.Data.Folder + row.Data.FileName;
        if (row.Check == TCheckState::Checked) {
            const std::optional<TFileKey> key = FileKeyOf(path);
            if (key && !planned.insert(*key).second) continue;
        }
        const auto tableRow = table.find(path);
        plan.Items.push_back(
            {row.Id, row.Data.Folder, row.Data.FileName, row.Check,
             PlannedValues(given, tableRow == table.end() ? nullptr : &tableRow->second)});
    }
    return plan;
}

void TRunSummary::CountJob(int32_t code) {
    if (code == jsComplete)
        ++Complete;
    else if (code == jsOpenFailed)
        ++OpenFailed;
    else
        ++Failed;
}

std::string TRunSummary::RunText(int32_t language) const {
    return RunSummaryText(language, Complete, Failed, OpenFailed, NotProcessed.size());
}

std::string TRunSummary::PreviewText(int32_t language) const {
    return PreviewSummaryText(language, WouldChange, Unchanged, OpenFailed);
}

TRunSummary SummaryOf(const TRunPlan& plan) {
    TRunSummary summary;
    for (const TRunItem& item : plan.Items)
        if (item.Check == TCheckState::Checked) ++summary.Total;
    summary.OpenFailed = plan.Unread.size();
    return summary;
}

}  // namespace infobatch
