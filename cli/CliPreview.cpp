/*
 * Prints what a dry run would change, file by file, without writing anything. PreviewFiles reports
 * the plan's unread files first, then lets PreviewRun hand over each file's preview. Each preview
 * becomes an unread report, a block of old-to-new lines or a JSON entry, and the summary's counts
 * close the run.
 */
#include <cstdio>
#include <string>

#include "CliModes.h"
#include "CliOutput.h"
#include "CliTexts.h"
#include "UPub_Declare.h"
#include "UPub_RunPreview.h"

namespace infobatch::cli {

namespace {

void PrintPreview(const TFilePreview& file, int32_t language) {
    std::printf("%s\n", Shown(file.Path).c_str());
    // A refusal is shown before any changes; with no refusal and no changes, a single no-change
    // line stands instead.
    if (file.Refusal != TReasonId::None)
        std::printf("  (%s)\n", Printable(file.RefusalReason(language)).c_str());
    else if (file.Changes.empty())
        std::printf("  %s\n", CliText(language, TCliText::NoChange));
    for (const TEntryChange& change : file.Changes) {
        // Labels are padded to nine terminal columns so the old values line up in both languages.
        const std::string label = PaddedTo(Printable(EntryLabel(language, change.Key)), 9);
        if (change.Removed)
            std::printf("  %s \"%s\" \xE2\x86\x92 %s\n", label.c_str(),
                        Printable(change.Old).c_str(), CliText(language, TCliText::Removed));
        else
            std::printf("  %s \"%s\" \xE2\x86\x92 \"%s\"\n", label.c_str(),
                        Printable(change.Old).c_str(), Printable(change.New).c_str());
    }
}

json PreviewJson(const TFilePreview& file, int32_t language) {
    const std::string refusal =
        file.Refusal == TReasonId::None ? std::string() : file.RefusalReason(language);
    // Every read file counts as ready here; a refusal only shows as the reason.
    json entry = StatusJson(file.Path, jsReady, language, refusal);
    json list = json::array();
    for (const TEntryChange& change : file.Changes)
        list.push_back({{"entry", change.Key},
                        {"old", change.Old},
                        {"new", change.Removed ? json(nullptr) : json(change.New)}});
    entry["changes"] = list;
    return entry;
}

}  // namespace

int PreviewFiles(const TRunPlan& plan, const TOptions& options, int32_t language) {
    json files = json::array();
    for (const TUnreadFile& unread : plan.Unread)
        ReportUnread(unread.Path, unread.Reason(language), options, language, false, files);
    const TRunSummary summary = PreviewRun(plan, [&](TFilePreview&& file) {
        if (!file.Read)
            ReportUnread(file.Path, file.Reason(language), options, language, false, files);
        else if (options.Json)
            files.push_back(PreviewJson(file, language));
        else
            PrintPreview(file, language);
    });
    json document = {{"mode", "dry-run"}, {"files", files}};
    document["summary"] = {{"would_change", summary.WouldChange},
                           {"unchanged", summary.Unchanged},
                           {"open_failed", summary.OpenFailed}};
    if (options.Json)
        std::printf("%s\n", Dump(document).c_str());
    else if (!options.Quiet)
        std::fprintf(stderr, "%s\n", summary.PreviewText(language).c_str());
    // Exit status 1 as soon as the summary counts one file that failed to open.
    return summary.OpenFailed == 0 ? ExitAllComplete : ExitSomeFailed;
}

}  // namespace infobatch::cli
