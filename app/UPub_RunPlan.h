#pragma once

// What one run is to do, worked out once: each file of the list with the values it gets (its own
// values edited in the window over the command line's or the window's over its table row's, then
// trimmed) and the job's options.
// The preview, the run and their summary all read the same plan, so a preview shows what the
// run writes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "UPub_InfoEntries.h"
#include "UPub_Reasons.h"
#include "UPub_RorevUZE.h"
#include "UPub_VirtualStringTree.h"

namespace infobatch {

// One row as the run sees it, taken when the plan is made.
struct TRunItem {
    TRowId Id = 0;
    std::string Folder;
    std::string FileName;
    TCheckState Check = TCheckState::Checked;
    // What the file gets, trimmed; values may hold fields ({name}, {n}, {Title}...), filled in
    // for this file when it is previewed or run (FillFields).
    TInfoValues Values = {};
    // The file's place among the run's checked files, from 1: what {n} gives.
    std::size_t Position = 0;

    std::string Path() const { return Folder + FileName; }
};

// A file of the command that did not make it into the list (it could not be read, or its
// folder could not be searched): the run counts it as not opened.
struct TUnreadFile {
    std::string Path;
    TReasonId Why = TReasonId::None;
    std::string Detail;  // a free text when Why is None

    std::string Reason(int32_t language) const { return ReasonText(language, Why, Detail); }
};

// Values per file from a table, by the file's path as the list holds it.
using TValueTable = std::map<std::string, TInfoValues>;
// Values per file that win over everything else, by the list's row: what was edited for that
// one file in the window.
using TRowValues = std::map<TRowId, TInfoValues>;

struct TRunPlan {
    std::vector<TRunItem> Items;  // list order
    // How the job treats every file: one open password, one record of swept folders.
    TJobOptions Options;
    std::vector<TUnreadFile> Unread;
};

// The values a file gets: its own (`own`, may be null) over `given` over its table row's (`row`,
// may be null), then trimmed.
TInfoValues PlannedValues(const TInfoValues& given, const TInfoValues* row,
                          const TInfoValues* own = nullptr);

// The values of the window's boxes (in entry order): each box trimmed; an empty box clears its
// entry, or, with `keepEmpty`, leaves the entry as the file has it.
TInfoValues ValuesFromBoxes(const std::vector<std::string>& boxes, bool keepEmpty);

// The rows of `list` in order, each with its values; a checked row whose file (TFileKey) an
// earlier checked row names already is left out, so no two jobs replace one file. A row's
// values in `own` win over `given`, entry by entry.
TRunPlan PlanRun(const TFileList& list, const TInfoValues& given = {},
                 const TValueTable& table = {}, TJobOptions options = {},
                 const TRowValues& own = {});

// The first value of `values` whose fields cannot be filled in, as "Title: unknown field
// {x} ..."; empty when every value is fine.
std::string FieldProblem(const TInfoValues& values);
// The values' fields need the file read first ({pages}, {Title}...).
bool FieldsNeedFile(const TInfoValues& values);
// `values` with their fields filled in for `item` (from `info`, the file as read, where the
// fields need it; may be null when they do not), then trimmed. Values without fields stay as
// they are. None, with `error`, when a value is not a valid template.
std::optional<TInfoValues> FillFields(const TInfoValues& values, const TRunItem& item,
                                      const TFileInfo* info, std::string& error);

// How a run or a preview ended, every outcome counted once per file.
struct TRunSummary {
    std::size_t Total = 0;  // N: the plainly checked rows
    std::size_t Begun = 0;  // k at the end
    bool Stopped = false;

    // A run's outcomes.
    std::size_t Complete = 0;
    std::size_t Failed = 0;  // read, not rewritten
    // Not read: by the job or the preview, or never taken into the list (the plan's Unread).
    std::size_t OpenFailed = 0;
    // The plan positions of checked rows a stop left out.
    std::vector<std::size_t> NotProcessed;

    // A preview's outcomes besides OpenFailed.
    std::size_t WouldChange = 0;
    std::size_t Unchanged = 0;

    // Counts a job's status code: complete, failed or not opened.
    void CountJob(int32_t code);
    // Every file of the plan and the command was complete.
    bool AllComplete() const { return Complete == Total && OpenFailed == 0; }
    // "240 complete, 3 failed, 1 could not be opened".
    std::string RunText(int32_t language) const;
    // "9 would change, 1 unchanged, 1 could not be opened".
    std::string PreviewText(int32_t language) const;
};

// A summary with the plan's checked rows and its unread files counted.
TRunSummary SummaryOf(const TRunPlan& plan);

}  // namespace infobatch
