// The window's undo: the last recorded run taken back on a worker thread, file after file,
// after a question that names the files.

#include <QAction>
#include <QLabel>
#include <QtConcurrent/QtConcurrentRun>

#include "UPub_Declare.h"
#include "UPub_Undo.h"
#include "UnitFrmMetadata.h"
#include "WindowParts.h"
#include "WindowTexts.h"

namespace infobatch::qt {

// Undoes the run recorded last in the journal. It does nothing while a run, a preview or another
// undo is going on, and it asks first, naming every file the run recorded. The files are then
// handed to a worker thread, and UndoDone reads the result.
void TFrmMetadata::ActUndoExecute() {
    if (running_ || previewing_ || undoing_) return;
    const int32_t language = state_.LanguageIndex;
    std::string error;
    const std::optional<infobatch::TJournalRun> run = infobatch::ReadRun({}, error);
    // No run and a run without files both mean there is nothing to undo. A read error, when there
    // is one, replaces the default text.
    if (!run || run->Files.empty()) {
        ShowWarning(error.empty()
                        ? InLanguage(language, "没有可撤销的运行。", "There is no run to undo.")
                        : Q(error));
        return;
    }
    std::vector<std::string> paths;
    for (const infobatch::TJournalFile& file : run->Files)
        paths.push_back(file.Path);
    if (AskQuestion(UndoQuestion(language, RunStartedText(run->Started), run->Command, paths), 2) !=
        AnswerYes)
        return;

    // Files are opened with the current password and written in place as the check box says. A
    // single new sweep set is shared by every file of this undo.
    infobatch::TJobOptions options;
    options.Password = OpenPassword();
    options.InPlace = InPlace();
    options.Sweeps = std::make_shared<infobatch::TFolderSweeps>();
    // undoing_ is set before UpdateCommandStates so the commands are disabled while the worker
    // runs.
    undoing_ = true;
    UpdateCommandStates();
    LabStatus->setText(InLanguage(language, "正在撤销上次运行…", "Undoing the last run…"));
    const std::string command =
        InLanguage(language, "窗口撤销运行 ", "window undo of ").toStdString() + run->Id;
    // The lambda owns copies of the run, the options and the command and touches no widget, so the
    // window keeps working meanwhile.
    undoWatcher_.setFuture(QtConcurrent::run([run = *run, options, command]() mutable {
        TUndoOutcome outcome;
        outcome.RunId = run.Id;
        auto journal = std::make_shared<infobatch::TJournalWriter>();
        // The undo is journaled only if Begin returns no error. Otherwise the files are still
        // undone, without a record.
        if (journal->Begin(command, run.Id).empty()) options.Journal = journal;
        for (const infobatch::TJournalFile& file : run.Files)
            outcome.Files.emplace_back(file.Path, infobatch::UndoFile(file, options));
        journal->Finish();
        return outcome;
    }));
}

// Counts each file's result and lists, with its reason, every file that did not complete. It then
// re-reads each list row that shows an undone file, using the current open password.
void TFrmMetadata::UndoDone() {
    undoing_ = false;
    UpdateCommandStates();
    const TUndoOutcome outcome = undoWatcher_.result();
    const int32_t language = state_.LanguageIndex;
    infobatch::TRunSummary summary;
    QStringList problems;
    // A row matches when its folder and file name, joined, equal the recorded path. Every row is
    // checked for every file.
    for (const auto& [path, result] : outcome.Files) {
        summary.CountJob(result.Code);
        if (result.Code != infobatch::jsComplete)
            problems << QStringLiteral("%1: %2").arg(Q(infobatch::DisplayPath(path)),
                                                     Q(result.ReasonIn(language)));
        // Rows of the list that show a file the undo changed read it again.
        for (const infobatch::TFileRow& row : model_->List().Rows())
            if (row.Data.Folder + row.Data.FileName == path)
                model_->RefreshFile(row.Id, OpenPassword());
    }
    summary.Total = outcome.Files.size();
    const QString text = Q(summary.RunText(language));
    LabStatus->setText(text);
    constexpr qsizetype MostShown = 20;
    // At most twenty problems are listed. With 25, twenty lines are shown and a last line reads "…
    // and 5 more".
    if (problems.size() > MostShown) {
        const qsizetype more = problems.size() - MostShown;
        problems = problems.mid(0, MostShown);
        problems << InLanguage(language, "……以及另外 %1 个文件", "… and %1 more").arg(more);
    }
    // The warning appears even when every file completed, and then shows the summary alone.
    ShowWarning(problems.isEmpty()
                    ? text
                    : text + QStringLiteral("\n\n") + problems.join(QLatin1Char('\n')));
}

}  // namespace infobatch::qt
