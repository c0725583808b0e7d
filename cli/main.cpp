// infobatch-cli: rewrites, previews or shows the document information of PDF files from the
// command line, through the same file list, plan, run and job as the window.

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "CliArguments.h"
#include "CliGather.h"
#include "CliModes.h"
#include "CliOutput.h"
#include "CliTexts.h"
#include "UPub_Declare.h"
#include "UPub_RunJournal.h"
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

// How the run was started, for the journal's listing; a password given on the command line
// stays out of it.
std::string CommandText(int argc, char** argv) {
    std::string text = "infobatch-cli";
    bool hideNext = false;
    // A shell's glob can name thousands of files: the listing keeps the start.
    constexpr std::size_t MostShown = 1000;
    for (int i = 1; i < argc && text.size() < MostShown; ++i) {
        std::string argument = argv[i];
        if (hideNext) {
            argument = "***";
            hideNext = false;
        } else if (argument == "-p" || argument == "--password") {
            hideNext = true;
        } else if (argument.starts_with("--password=")) {
            argument = "--password=***";
        } else if (argument.starts_with("-p") && argument.size() > 2) {
            argument = "-p***";
        }
        const bool plain =
            !argument.empty() &&
            argument.find_first_of(" \t\n'\"\\$`*?[]{}()<>|&;#~") == std::string::npos;
        text += ' ';
        if (plain) {
            text += argument;
            continue;
        }
        text += '\'';
        for (const char c : argument)
            text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        text += '\'';
    }
    if (text.size() >= MostShown) text = text.substr(0, MostShown) + " …";
    return text;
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
    if (options.Runs) return ListRuns(options, language);
    if (options.Undo)
        return UndoRun(options, JobOptionsOf(options), CommandText(argc, argv), language);

    TWork work;
    if (!options.Csv.empty() && !options.Show) {
        if (const std::string error = ReadTable(options, language, work); !error.empty())
            return UsageError(error);
    }
    // A value that cannot be filled in stops the command before any file is touched.
    if (const std::string problem = FieldProblem(options.Given); !problem.empty())
        return UsageError("the value of " + problem);
    for (const auto& [path, values] : work.Table)
        if (const std::string problem = FieldProblem(values); !problem.empty())
            return UsageError("the table's row for " + Shown(path) + ": " + problem);
    GatherPaths(options, language, state.ProductRow.Extensions, work);
    if (work.List.Empty() && work.Unread.empty() && !options.Json && !options.Quiet)
        std::fprintf(stderr, "infobatch-cli: %s\n", CliText(language, TCliText::NoPdfFound));

    if (options.Show) return ShowFiles(work, options, language);

    TRunPlan plan = PlanRun(work.List, options.Given, work.Table, JobOptionsOf(options));
    plan.Unread = std::move(work.Unread);
    if (options.DryRun) return PreviewFiles(plan, options, language);
    TJournalWriter journal;
    if (const std::string problem = journal.Begin(CommandText(argc, argv), {}); !problem.empty()) {
        // Worth saying, not worth refusing the run for: only the undo is lost.
        if (!options.Json)
            std::fprintf(stderr, "infobatch-cli: %s\n",
                         CliText(language, TCliText::NotRecorded, problem).c_str());
    } else {
        plan.Options.Journal = std::shared_ptr<TJournalWriter>(&journal, [](TJournalWriter*) {});
    }
    const int status = WriteFiles(plan, options, language);
    journal.Finish();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A run makes and frees the same buffers for every file (a megabyte of output, decoded
    // streams); kept in the heap, they are not mapped, zeroed and unmapped again each time.
    // Only buffers larger than a file's usual share are mapped, and the heap gives memory back
    // once much of it lies free.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "infobatch-cli: %s\n", e.what());
        return ExitSomeFailed;
    }
}
