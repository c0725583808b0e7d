// The window's preview: the plan a run would take, read off the user-interface thread.

#include <QCheckBox>
#include <QLabel>
#include <QtConcurrent/QtConcurrentRun>

#include "UnitFrmMetadata.h"
#include "WindowTexts.h"

namespace infobatch::qt {

// This runs the same checks as a run. The plan is built on the user-interface thread and then
// moved into the worker, which reads the files through MakePreview with the shared cancel flag.
void TFrmMetadata::ActPreviewExecute() {
    if (!ReadyToBegin()) return;
    const std::vector<std::string> boxes = BoxTexts();
    if (NothingToChange(boxes, KeepEmptyEntries(), CBScrub->isChecked()) &&
        CheckedPendingCount() == 0) {
        ShowWarning(NothingToChangeText(state_.LanguageIndex));
        return;
    }
    // The files and values a run would take, in its order.
    infobatch::TRunPlan plan = PlanFromWindow(boxes);
    const std::size_t files = infobatch::SummaryOf(plan).Total;
    // While previewing_ is set, UpdateCommandStates keeps run, preview and undo disabled until
    // PreviewDone clears it.
    previewing_ = true;
    UpdateCommandStates();
    LabStatus->setText(state_.LanguageIndex == infobatch::LanguageChinese
                           ? QStringLiteral("正在读取 %1 个文件以预览…").arg(files)
                           : QStringLiteral("Reading %1 files for the preview…").arg(files));
    previewWatcher_.setFuture(QtConcurrent::run([plan = std::move(plan), cancel = previewCancel_] {
        return MakePreview(plan, cancel.get());
    }));
}

void TFrmMetadata::PreviewDone() {
    previewing_ = false;
    const TPreview preview = previewWatcher_.result();
    // When a run started the read, runAsk_ is set. The preview then feeds the run's question and
    // is not shown on its own.
    if (runAsk_) {
        AskAndRun(std::move(*runAsk_), preview);
        return;
    }
    UpdateCommandStates();
    LabStatus->setText(preview.Summary(state_.LanguageIndex));
    hooks_.ShowPreview(preview);
    emit PreviewFinished();
}

}  // namespace infobatch::qt
