#pragma once

// The three things the command line does with its files; each returns the exit status.

#include <cstdint>
#include <string>

#include "CliArguments.h"
#include "CliGather.h"
#include "UPub_RunPlan.h"

namespace infobatch::cli {

// --show: each file's entries, its XMP values and page count, as text, JSON or a CSV table.
int ShowFiles(const TWork& work, const TOptions& options, int32_t language);

// --dry-run: what the plan would change in each file.
int PreviewFiles(const TRunPlan& plan, const TOptions& options, int32_t language);

// The run itself.
int WriteFiles(const TRunPlan& plan, const TOptions& options, int32_t language);

// --runs: the journal's runs, newest first.
int ListRuns(const TOptions& options, int32_t language);
// --undo: one run taken back, itself recorded as a run started by `command`.
int UndoRun(const TOptions& options, TJobOptions jobOptions, const std::string& command,
            int32_t language);

}  // namespace infobatch::cli
