// The window's run: the plan taken when the user confirms, one job at a time on a worker
// thread, and the summary at its end.

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <utility>

#include "UPub_FileOperations.h"
#include "UnitFrmMetadata.h"
#include "WindowParts.h"
#include "WindowTexts.h"

namespace infobatch::qt {

void TFrmMetadata::UpdateCommandStates() {
    // While a run's files are read for its question, the list and the values are the plan's.
    const bool locked = ListLocked();
    // An edit begun before the run is taken, not left open on a locked list.
    if (locked) VTS->FinishEditing();
    for (QAction* action : {ActAdd, ActAddFolder, ActDelete, ActClear, ActImportValues}) {
        action->setEnabled(!locked);
    }
    const bool busy = running_ || previewing_ || undoing_;
    ActRun->setEnabled(!busy);
    ActPreview->setEnabled(!busy);
    ActUndo->setEnabled(!busy);
    BTNRun->setEnabled(!busy);
    // The values were confirmed for the whole run.
    for (QLineEdit* box : entryBoxes_)
        box->setReadOnly(locked);
    CBKeepEmpty->setEnabled(!locked);
    CBIncremental->setEnabled(!locked);
    CBInPlace->setEnabled(!locked);
    CBScrub->setEnabled(!locked);
    model_->SetLocked(locked);
    VTS->setDragEnabled(!locked);
}

std::vector<std::string> TFrmMetadata::BoxTexts() const {
    std::vector<std::string> boxes;
    for (const QLineEdit* box : entryBoxes_)
        boxes.push_back(box->text().toStdString());
    return boxes;
}

infobatch::TRunPlan TFrmMetadata::PlanFromWindow(const std::vector<std::string>& boxes) const {
    infobatch::TJobOptions options;
    // The open password typed now opens every file of the run.
    options.Password = OpenPassword();
    options.Incremental = IncrementalUpdate();
    options.InPlace = InPlace();
    options.Sweeps = std::make_shared<infobatch::TFolderSweeps>();
    infobatch::TInfoValues values = infobatch::ValuesFromBoxes(boxes, KeepEmptyEntries());
    values.Scrub = CBScrub->isChecked();
    // A file's own values win over the boxes.
    return infobatch::PlanRun(model_->List(), values, {}, std::move(options), model_->Pending());
}

bool TFrmMetadata::ReadyToBegin() {
    ShowHelpPanel(2);
    HideRunSummary();
    if (running_ || previewing_ || undoing_) return false;
    VTS->FinishEditing();
    if (const int refusal = infobatch::RunRefusalMessage(model_->List()); refusal != 0) {
        ShowWarning(Message(static_cast<std::size_t>(refusal)));
        return false;
    }
    // The boxes cut nothing, so a value longer than a run takes is refused here, whole.
    QStringList tooLong;
    if (EOldPPass->text().size() > infobatch::MaxEntryLength)
        tooLong << InLanguage(state_.LanguageIndex, "打开密码", "Open password");
    for (std::size_t i = 0; i < entryBoxes_.size(); ++i)
        if (entryBoxes_[i]->text().size() > infobatch::MaxEntryLength)
            tooLong << EntryName(state_.LanguageIndex, i);
    if (!tooLong.isEmpty()) {
        ShowWarning(InLanguage(state_.LanguageIndex, "以下输入框的内容超过 %1 个字符：%2",
                               "A box holds more than %1 characters: %2")
                        .arg(infobatch::MaxEntryLength)
                        .arg(JoinNames(state_.LanguageIndex, tooLong)));
        return false;
    }
    // A box whose fields cannot be filled in would fail every file alike.
    if (const std::string problem =
            infobatch::FieldProblem(infobatch::ValuesFromBoxes(BoxTexts(), false));
        !problem.empty()) {
        ShowWarning(InLanguage(state_.LanguageIndex, "无法填充输入框中的值：",
                               "A box's value cannot be filled in: ") +
                    Q(problem));
        return false;
    }
    if (const QString problem = PendingProblem(); !problem.isEmpty()) {
        ShowWarning(problem);
        return false;
    }
    return true;
}

void TFrmMetadata::ActRunExecute() {
    if (!ReadyToBegin()) return;
    const std::vector<std::string> boxes = BoxTexts();
    if (NothingToChange(boxes, KeepEmptyEntries(), CBScrub->isChecked()) &&
        CheckedPendingCount() == 0) {
        ShowWarning(NothingToChangeText(state_.LanguageIndex));
        return;
    }
    // The question tells what the preview of this very plan shows, so the files are read
    // first, off the user-interface thread.
    TRunAsk ask{PlanFromWindow(boxes), boxes};
    const std::size_t files = infobatch::SummaryOf(ask.Plan).Total;
    previewWatcher_.setFuture(QtConcurrent::run(
        [plan = ask.Plan, cancel = previewCancel_] { return MakePreview(plan, cancel.get()); }));
    runAsk_ = std::move(ask);
    previewing_ = true;
    UpdateCommandStates();
    LabStatus->setText(state_.LanguageIndex == infobatch::LanguageChinese
                           ? QStringLiteral("正在读取 %1 个文件…").arg(files)
                           : (files == 1 ? QStringLiteral("Reading 1 file…")
                                         : QStringLiteral("Reading %1 files…").arg(files)));
}

void TFrmMetadata::AskAndRun(TRunAsk ask, const TPreview& preview) {
    LabStatus->clear();
    const TRunQuestion question =
        RunQuestion(state_.LanguageIndex, preview.Files, ask.Boxes, KeepEmptyEntries(),
                    CBScrub->isChecked(), CheckedPendingCount());
    const bool go = !question.NothingToWrite &&
                    AskQuestion(question.Text, question.SafeDefault ? 2 : 1) == AnswerYes;
    if (question.NothingToWrite) ShowWarning(question.Text);
    runAsk_.reset();
    UpdateCommandStates();
    if (!go) {
        // Files handed over while the files were read wait no longer.
        if (!pendingFiles_.empty()) AddOutsideFiles(std::exchange(pendingFiles_, {}));
        return;
    }

    // The values confirmed now hold for the whole run.
    infobatch::TRunPlan plan = std::move(ask.Plan);
    const std::vector<std::string>& boxes = ask.Boxes;
    // Recorded so that it can be undone; a run that cannot be recorded still runs.
    auto journal = std::make_shared<infobatch::TJournalWriter>();
    const std::string command =
        WindowRunCommand(state_.LanguageIndex, boxes, CBScrub->isChecked(), CheckedPendingCount());
    if (journal->Begin(command, {}).empty()) plan.Options.Journal = journal;
    running_ = true;
    ++runSerial_;
    stopAfterCurrent_ = false;
    closeAfterRun_ = false;
    UpdateCommandStates();
    const std::size_t files = model_->List().CheckedCount();
    LabStatus->setText(state_.LanguageIndex == infobatch::LanguageChinese
                           ? QStringLiteral("正在改写 %1 个文件…").arg(files)
                           : (files == 1 ? QStringLiteral("Rewriting 1 file…")
                                         : QStringLiteral("Rewriting %1 files…").arg(files)));
    GBResult->hide();
    GBProcess->show();
    PanelProcess->show();
    PanelProcess->raise();
    const infobatch::TJobOptions options = plan.Options;
    cursor_.emplace(std::move(plan), [job = hooks_.Job, options](
                                         const std::string& folder, const std::string& fileName,
                                         const infobatch::TInfoValues& values) {
        return job(folder, fileName, values, options);
    });
    StartNextJob();
}

void TFrmMetadata::StartNextJob() {
    if (stopAfterCurrent_) cursor_->RequestStop();
    const std::optional<infobatch::TRunCursor::TStep> step = cursor_->Next();
    if (!step) {
        EndRun();
        return;
    }
    PbrPreview->setValue(step->Progress);
    const QString name = Q(infobatch::DisplayPath(step->Item->FileName));
    LabFName->setToolTip(name);
    LabFName->setText(LabFName->fontMetrics().elidedText(name, Qt::ElideMiddle,
                                                         std::max(LabFName->width(), 200)));

    // The cursor's Run touches nothing the window changes while it runs.
    jobWatcher_.setFuture(
        QtConcurrent::run([cursor = &*cursor_, item = *step->Item] { return cursor->Run(item); }));
}

void TFrmMetadata::JobDone() {
    if (!running_) return;
    const infobatch::TRowStatus status =
        cursor_->Finish(jobWatcher_.result(), state_.LanguageIndex);
    model_->SetStatus(status);
    // Its edited values are now the file's own.
    if (status.Code == infobatch::jsComplete) model_->RevertPending(status.Id);
    // A rewritten file has a new size, and its values are read again for the list.
    model_->RefreshFile(status.Id, cursor_->Plan().Options.Password);
    PbrPreview->setValue(cursor_->ProgressAfter());
    emit JobFinished(PbrPreview->value());
    StartNextJob();
}

void TFrmMetadata::EndRun() {
    lastRun_ = cursor_->Summary();
    if (cursor_->Plan().Options.Journal) cursor_->Plan().Options.Journal->Finish();
    running_ = false;
    UpdateCommandStates();
    LabFName->clear();
    LabFName->setToolTip(QString());
    cursor_.reset();
    UpdateRunSummaryTexts();
    ShowRunSummary();
    emit RunFinished();
    // A request to close belongs to the run it was made in.
    const bool close = closeAfterRun_;
    closeAfterRun_ = false;
    stopAfterCurrent_ = false;
    if (close) {
        this->close();
        return;
    }
    if (!pendingFiles_.empty()) AddOutsideFiles(std::exchange(pendingFiles_, {}));
}

void TFrmMetadata::ShowRunSummary() {
    GBProcess->hide();
    GBResult->show();
    PanelProcess->show();
    PanelProcess->raise();
    summaryShown_ = true;
}

void TFrmMetadata::HideRunSummary() {
    if (!summaryShown_) return;
    summaryShown_ = false;
    PanelProcess->hide();
    GBResult->hide();
    GBProcess->show();
    PbrPreview->setValue(0);
}

void TFrmMetadata::closeEvent(QCloseEvent* event) {
    if (running_) {
        event->ignore();
        if (stopAfterCurrent_) return;
        const int run = runSerial_;
        if (AskQuestion(LocalText("正在处理文件。要在当前文件完成后停止并关闭窗口吗？",
                                  "Files are being processed. Stop after the current file and "
                                  "close the window?"),
                        2) != AnswerYes) {
            return;
        }
        if (running_ && run == runSerial_) {
            stopAfterCurrent_ = true;
            closeAfterRun_ = true;
        } else if (!running_) {
            // The run ended while the question was open: the window closes as asked, now, and
            // nothing stays armed for a later run.
            QTimer::singleShot(0, this, [this] { close(); });
        }
        return;
    }
    // FormClose: no more dropped files.
    setAcceptDrops(false);
    QMainWindow::closeEvent(event);
}

}  // namespace infobatch::qt
