/*
 * Writes the planned changes to files and reports each result as it arrives, in a run that can be
 * interrupted. WriteFiles first reports unreadable files, then hands RunBatch a set of callbacks.
 * RowStatus prints or collects each file's status, and on a terminal a progress line is redrawn on
 * stderr and cleared before each status. RunStoppable installs SIGINT and SIGTERM handlers only
 * for the run, setting a flag that is passed to RunBatch. Positions the summary lists as not
 * processed are reported afterwards.
 */
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "CliModes.h"
#include "CliOutput.h"
#include "UPub_BatchRun.h"
#include "UPub_Declare.h"

namespace infobatch::cli {

namespace {

// Set only by the signal handler; atomic so the store made inside the handler is seen by the
// running batch.
std::atomic<bool> stopRequested{false};

extern "C" void RequestStop(int) {
    stopRequested.store(true);
}

// The run with SIGINT and SIGTERM asking it to stop after the files under way.
TRunSummary RunStoppable(const TRunPlan& plan, const TRunCallbacks& callbacks, unsigned jobs) {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    action.sa_flags = SA_RESETHAND;  // a second interrupt ends the program at once
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
    ::sigaction(SIGINT, &action, &oldInt);
    ::sigaction(SIGTERM, &action, &oldTerm);
    // The old handlers are restored right after the run, so an interrupt outside it keeps its
    // previous effect.
    const TRunSummary summary = RunBatch(plan, callbacks, {}, &stopRequested, jobs);
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    return summary;
}

}  // namespace

int WriteFiles(const TRunPlan& plan, const TOptions& options, int32_t language) {
    json files = json::array();
    for (const TUnreadFile& unread : plan.Unread)
        ReportUnread(unread.Path, unread.Reason(language), options, language, false, files);

    // Progress needs more than one file, a terminal on stderr, and neither --quiet nor --json; a
    // single file, or stderr redirected to a log, gets no progress line.
    const bool showProgress =
        !options.Quiet && !options.Json && plan.Items.size() > 1 && ::isatty(STDERR_FILENO);
    std::string current;
    TRunCallbacks callbacks;
    callbacks.Language = [&] { return language; };
    // current is written by CurrentFile and read by Progress, so each progress line names the
    // latest file reported.
    callbacks.CurrentFile = [&](const std::string& name) { current = name; };
    if (showProgress) {
        callbacks.Progress = [&](int percent) {
            // \r\033[K returns to the start of the line and clears it, so each update overwrites
            // the last.
            std::fprintf(stderr, "\r\033[K[%3d%%] %s", percent, Shown(current).c_str());
            std::fflush(stderr);
        };
        callbacks.Finished = [] {
            std::fprintf(stderr, "\r\033[K");
            std::fflush(stderr);
        };
    }
    callbacks.RowStatus = [&](const TRowStatus& status) {
        const std::string path = plan.Items[status.Position].Path();
        if (options.Json) {
            files.push_back(StatusJson(path, status.Code, language, status.Reason));
            return;
        }
        // The progress line is cleared first so the status starts on an empty line instead of
        // mixing with it.
        if (showProgress) std::fprintf(stderr, "\r\033[K");
        // A note is shown even with --quiet: the file changed, but not everywhere readers look.
        if (status.Code != jsComplete || !status.Reason.empty() || !options.Quiet)
            PrintStatus(path, status.Code, language, status.Reason);
        std::fflush(stdout);
    };
    const TRunSummary summary = RunStoppable(plan, callbacks, options.Jobs);

    // Files the run never reached are reported with the ready status and a not-processed reason,
    // after all real results.
    const std::string notProcessed = ReasonText(language, TReasonId::NotProcessed);
    for (const std::size_t position : summary.NotProcessed) {
        const std::string path = plan.Items[position].Path();
        if (options.Json)
            files.push_back(StatusJson(path, jsReady, language, notProcessed));
        else
            PrintStatus(path, jsReady, language, notProcessed);
    }
    // The JSON document is always built but printed only with --json.
    json document = {{"mode", "write"}, {"files", files}};
    document["summary"] = {{"complete", summary.Complete},
                           {"failed", summary.Failed},
                           {"open_failed", summary.OpenFailed},
                           {"not_processed", summary.NotProcessed.size()}};
    if (!options.Json && !options.Quiet)
        std::fprintf(stderr, "%s\n", summary.RunText(language).c_str());
    if (options.Json) std::printf("%s\n", Dump(document).c_str());
    // Any failed, unopened or unprocessed file gives the failure exit.
    return summary.AllComplete() ? ExitAllComplete : ExitSomeFailed;
}

}  // namespace infobatch::cli
