/*
 * Serves two journal modes: listing the recorded runs, and taking one run back. ListRuns reads the
 * run list once and prints it either as a single JSON document or as one line per run, with
 * indented notes for undo runs and unreadable entries. UndoRun reads the chosen run and begins its
 * own journal entry tied to that run's id. It then undoes each file in turn through UndoFile and
 * counts the results in a TRunSummary that decides the exit status. The journal is begun before
 * the first file and finished after the last.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "CliModes.h"
#include "CliOutput.h"
#include "CliTexts.h"
#include "UPub_Declare.h"
#include "UPub_Undo.h"

namespace infobatch::cli {

int ListRuns(const TOptions& options, int32_t language) {
    std::string error;
    const std::vector<TJournalRunInfo> runs = infobatch::ListRuns(error);
    // Any error text ends the mode with a failure exit, even when some runs were read.
    if (!error.empty()) {
        std::fprintf(stderr, "infobatch-cli: %s\n", error.c_str());
        return ExitSomeFailed;
    }
    if (options.Json) {
        json list = json::array();
        for (const TJournalRunInfo& run : runs) {
            json entry = {{"run", run.Id},
                          {"started", RunStartedText(run.Started)},
                          {"files", run.FileCount},
                          {"command", run.Command}};
            // undo_of and problem are always present, null when empty, so a reader of the JSON
            // never has to test for a missing key.
            entry["undo_of"] = run.UndoOf.empty() ? json(nullptr) : json(run.UndoOf);
            entry["problem"] = run.Unreadable.empty() ? json(nullptr) : json(run.Unreadable);
            list.push_back(entry);
        }
        std::printf("%s\n", Dump({{"mode", "runs"}, {"runs", list}}).c_str());
        return ExitAllComplete;
    }
    // With no runs, text mode only notes the journal's folder on stderr and still succeeds; stdout
    // stays empty.
    if (runs.empty()) {
        if (!options.Quiet)
            std::fprintf(
                stderr, "infobatch-cli: %s\n",
                CliText(language, TCliText::NoRunsIn, Shown(JournalFolder(error))).c_str());
        return ExitAllComplete;
    }
    for (const TJournalRunInfo& run : runs) {
        // Width 5 right-aligns the count so the command column lines up across rows, e.g. "    3
        // files" beside "  120 files".
        std::printf("%s  %s  %s  %s\n", run.Id.c_str(), RunStartedText(run.Started).c_str(),
                    FileCountText(language, run.FileCount, 5).c_str(),
                    Printable(run.Command).c_str());
        if (!run.UndoOf.empty())
            std::printf("    %s\n", CliText(language, TCliText::Undoes, run.UndoOf).c_str());
        if (!run.Unreadable.empty()) std::printf("    (%s)\n", Printable(run.Unreadable).c_str());
    }
    return ExitAllComplete;
}

int UndoRun(const TOptions& options, TJobOptions jobOptions, const std::string& command,
            int32_t language) {
    std::string error;
    const std::optional<TJournalRun> run = ReadRun(*options.Undo, error);
    // A missing run with no error text falls back to the generic no-run message; either way it
    // ends as a usage error, before anything is undone.
    if (!run) return UsageError(error.empty() ? CliText(language, TCliText::NoRunToUndo) : error);

    TJournalWriter journal;
    // The undo still goes ahead when its journal cannot begin; only the record of this undo is
    // lost, and JSON mode leaves the warning out.
    if (const std::string problem = journal.Begin(command, run->Id); !problem.empty()) {
        if (!options.Json)
            std::fprintf(stderr, "infobatch-cli: %s\n",
                         CliText(language, TCliText::UndoNotRecorded, problem).c_str());
    } else {
        // The no-op deleter leaves ownership with the local journal, which stays alive until after
        // Finish below.
        jobOptions.Journal = std::shared_ptr<TJournalWriter>(&journal, [](TJournalWriter*) {});
    }
    if (!options.Json && !options.Quiet)
        std::fprintf(stderr, "%s\n",
                     UndoingText(language, run->Id, RunStartedText(run->Started), run->Files.size(),
                                 Printable(run->Command))
                         .c_str());
    TRunSummary summary;
    summary.Total = run->Files.size();
    json files = json::array();
    for (const TJournalFile& file : run->Files) {
        const TJobResult result = UndoFile(file, jobOptions);
        summary.CountJob(result.Code);
        ++summary.Begun;
        const std::string reason = result.ReasonIn(language);
        if (options.Json)
            files.push_back(StatusJson(file.Path, result.Code, language, reason));
        else if (result.Code != jsComplete || !reason.empty() || !options.Quiet)
            PrintStatus(file.Path, result.Code, language, reason);
        // Flushing after each file makes results appear one by one even when stdout is a pipe.
        std::fflush(stdout);
    }
    journal.Finish();
    if (options.Json) {
        json document = {{"mode", "undo"}, {"run", run->Id}, {"files", files}};
        document["summary"] = {{"complete", summary.Complete},
                               {"failed", summary.Failed},
                               {"open_failed", summary.OpenFailed}};
        std::printf("%s\n", Dump(document).c_str());
    } else if (!options.Quiet) {
        std::fprintf(stderr, "%s\n", summary.RunText(language).c_str());
    }
    return summary.AllComplete() ? ExitAllComplete : ExitSomeFailed;
}

}  // namespace infobatch::cli
