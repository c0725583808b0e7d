/*
 * Turns the file list into a run plan in which each row gets merged values (its window edits over
 * the given values over its table row, then trimmed), and a checked row naming a file that an
 * earlier checked row already names is dropped. Field templates in the values are checked for
 * errors, tested for whether they need the file read first, and expanded per item by FillFields
 * from the item's path, position, page count, today's date and the file's current entries.
 * TRunSummary counts job codes, and SummaryOf seeds Total and OpenFailed from the plan.
 */
#include "UPub_RunPlan.h"

#include <optional>
#include <set>
#include <utility>

#include "UPub_Declare.h"
#include "UPub_ValueFields.h"

namespace infobatch {

TInfoValues PlannedValues(const TInfoValues& given, const TInfoValues* row,
                          const TInfoValues* own) {
    TInfoValues values;
    if (row != nullptr) values = *row;
    // Entry by entry, a value set in `own` wins, then one set in `given`; otherwise the table
    // row's value stays.
    for (const TInfoEntry& entry : InfoEntries()) {
        if (own != nullptr && own->*entry.Value)
            values.*entry.Value = own->*entry.Value;
        else if (given.*entry.Value)
            values.*entry.Value = given.*entry.Value;
    }
    for (const auto& [key, value] : given.Other)
        values.Other[key] = value;
    // Scrub is on when either the table row or `given` turns it on.
    values.Scrub = values.Scrub || given.Scrub;
    if (given.XmpPacket) values.XmpPacket = given.XmpPacket;
    // After the merge, so a table's value is trimmed as a typed one is.
    TrimAll(values);
    return values;
}

TInfoValues ValuesFromBoxes(const std::vector<std::string>& boxes, bool keepEmpty) {
    TInfoValues values;
    const std::vector<TInfoEntry>& entries = InfoEntries();
    for (std::size_t i = 0; i < entries.size() && i < boxes.size(); ++i) {
        std::string value = TrimValue(boxes[i]);
        // An empty box is skipped (the file keeps its entry) when keepEmpty is set or the entry is
        // not cleared when empty; otherwise the empty string is stored, which clears the entry.
        if (value.empty() && (keepEmpty || !entries[i].ClearedWhenEmpty)) continue;
        values.*entries[i].Value = std::move(value);
    }
    return values;
}

TRunPlan PlanRun(const TFileList& list, const TInfoValues& given, const TValueTable& table,
                 TJobOptions options, const TRowValues& own) {
    TRunPlan plan;
    plan.Options = std::move(options);
    plan.Items.reserve(list.Count());
    // Asked now, not when the rows were added: a row's file may have been replaced since.
    std::set<TFileKey> planned;
    std::size_t position = 0;
    for (const TFileRow& row : list.Rows()) {
        const std::string path = row.Data.Folder + row.Data.FileName;
        if (row.Check == TCheckState::Checked) {
            // A row whose key cannot be found is never treated as a duplicate, and unchecked rows
            // are not deduplicated at all.
            const std::optional<TFileKey> key = FileKeyOf(path);
            if (key && !planned.insert(*key).second) continue;
        }
        const auto tableRow = table.find(path);
        const auto ownRow = own.find(row.Id);
        // Position counts only the checked rows kept in the plan: rows that are checked, checked,
        // unchecked and checked get 1, 2, 0 and 3.
        plan.Items.push_back(
            {row.Id, row.Data.Folder, row.Data.FileName, row.Check,
             PlannedValues(given, tableRow == table.end() ? nullptr : &tableRow->second,
                           ownRow == own.end() ? nullptr : &ownRow->second),
             row.Check == TCheckState::Checked ? ++position : 0});
    }
    return plan;
}

namespace {

// Each value of `values` that holds field syntax, with its name.
template <typename Each>
void ForEachTemplate(const TInfoValues& values, Each&& each) {
    for (const TInfoEntry& entry : InfoEntries())
        if (const auto& value = values.*entry.Value; value && HasFieldSyntax(*value))
            each(std::string(entry.Key), *value);
    for (const auto& [key, value] : values.Other)
        if (value && HasFieldSyntax(*value)) each(key, *value);
}

}  // namespace

std::string FieldProblem(const TInfoValues& values) {
    std::string problem;
    ForEachTemplate(values, [&](const std::string& key, const std::string& value) {
        std::string error;
        // Only the first invalid template is reported; the later values are still visited but
        // cannot replace it.
        if (problem.empty() && !TValueTemplate::Parse(value, error)) problem = key + ": " + error;
    });
    return problem;
}

bool FieldsNeedFile(const TInfoValues& values) {
    bool needs = false;
    ForEachTemplate(values, [&](const std::string&, const std::string& value) {
        std::string error;
        if (const auto parsed = TValueTemplate::Parse(value, error)) {
            const TFieldNeeds what = parsed->Needs();
            // A template that does not parse is passed over here; FieldProblem is what reports it.
            needs = needs || what.Pages || what.CurrentValues;
        }
    });
    return needs;
}

std::optional<TInfoValues> FillFields(const TInfoValues& values, const TRunItem& item,
                                      const TFileInfo* info, std::string& error) {
    TInfoValues filled = values;
    TFieldContext context;
    context.Path = item.Path();
    context.Position = item.Position;
    context.Pages = info != nullptr ? info->Pages : 0;
    context.Today = TodayIso();
    // With a null `info`, {pages} gives 0 and every current entry gives empty text.
    context.Current = [info](std::string_view key) {
        return info != nullptr ? info->Entry(key) : std::string();
    };
    const auto fill = [&](const std::string& key, std::optional<std::string>& value) {
        // Once one value fails, the rest are left unexpanded and the whole result is dropped.
        if (!error.empty() || !value || !HasFieldSyntax(*value)) return;
        std::string problem;
        const auto parsed = TValueTemplate::Parse(*value, problem);
        if (!parsed) {
            error = key + ": " + problem;
            return;
        }
        value = parsed->Expand(context);
    };
    for (const TInfoEntry& entry : InfoEntries())
        fill(std::string(entry.Key), filled.*entry.Value);
    for (auto& [key, value] : filled.Other)
        fill(key, value);
    if (!error.empty()) return std::nullopt;
    TrimAll(filled);
    return filled;
}

void TRunSummary::CountJob(int32_t code) {
    // Any code other than complete or open-failed is counted as failed.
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
    // Files that never made it into the list are counted as not opened before any job runs.
    summary.OpenFailed = plan.Unread.size();
    return summary;
}

}  // namespace infobatch
