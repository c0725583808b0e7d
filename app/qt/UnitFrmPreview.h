#pragma once

// The preview of a run: for each checked file, the entries the run would change, old and new,
// read by the same core as the command line's dry run; nothing is written.

#include <QDialog>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "UPub_Reasons.h"
#include "UPub_RorevUZE.h"
#include "UPub_RunPlan.h"
#include "UPub_RunPreview.h"

class QLabel;
class QTreeWidget;

namespace infobatch::qt {

using TPreviewFile = infobatch::TFilePreview;

struct TPreview {
    std::vector<TPreviewFile> Files;  // list order
    infobatch::TRunSummary Counts;
    // "2 would change, 1 unchanged, 1 could not be opened" and that nothing was written.
    QString Summary(int32_t language) const;
};

// Reads each checked file of `plan` and works out what its values would change. Files not
// begun once `cancel` is set are left out.
TPreview MakePreview(const infobatch::TRunPlan& plan, const std::atomic<bool>* cancel = nullptr);

class TFrmPreview : public QDialog {
    Q_OBJECT
public:
    TFrmPreview(const TPreview& preview, int32_t language, QWidget* parent = nullptr);

private:
    QLabel* LabPreviewSummary;
    QTreeWidget* PreviewList;
};

}  // namespace infobatch::qt
