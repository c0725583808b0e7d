// infobatch-cli: rewrites, previews or shows the document information of PDF files from the
// command line, through the same file list, plan, run and job as the window.

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "CliArguments.h"
#include "CliGather.h"
#include "CliModes.h"
#include "UPub_Declare.h"
#include "UPub_RunPlan.h"

namespace {

using namespace infobatch;
using namespace infobatch::cli;

TJobOptions JobOptionsOf(const TOptions& options) {
    TJobOptions job;
    job.KeepModifiedTime = options.KeepModifiedTime;
    job.Password = options.Password;
    job.Incremental = options.Incremental;
    job.InPlace = options.InPlace;
    job.Sweeps = std::make_shared<TFolderSweeps>();
    return job;
}

int Run(int argc, char** argv) {
    TOptions options;
    if (const std::optional<int> status = ParseArguments(argc, argv, options)) return *status;

    TAppState state = TAppState::ForCurrentUser();
    (void)ReadSettings(state);
    ChooseStartLanguage(state);
    if (!options.Language.empty())
        state.LanguageIndex = options.Language == "zh" ? LanguageChinese : LanguageEnglish;
    const int32_t language = state.LanguageIndex;

    TWork work;
    if (!options.Csv.empty() && !options.Show) {
        if (const std::string error = ReadTable(options, language, work); !error.empty())
            return UsageError(error);
    }
    GatherPaths(options, language, state.ProductRow.Extensions, work);
    if (work.List.Empty() && work.Unread.empty() && !options.Json && !options.Quiet)
        std::fprintf(stderr, "infobatch-cli: no PDF files found.\n");

    if (options.Show) return ShowFiles(work, options, language);

    TRunPlan plan = PlanRun(work.List, options.Given, work.Table, JobOptionsOf(options));
    plan.Unread = std::move(work.Unread);
    if (options.DryRun) return PreviewFiles(plan, options, language);
    return WriteFiles(plan, options, language);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "infobatch-cli: %s\n", e.what());
        return ExitSomeFailed;
    }
}
