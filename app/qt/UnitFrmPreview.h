#pragma once

// The preview of a run: for each checked file, the entries the run would change, old and new,
// read by the same core as the command line's dry run; nothing is written.

#include <QDialog>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "UPub_Reasons.h"
#include "UPub_RorevUZE.h"

class QLabel;
class QTreeWidget;

namespace infobatch::qt {

struct TPreviewFile {
    std::string Path;  // bytes, as the list has it
    bool Read = false;
    // Why the file could not be read.
    infobatch::TReasonId Why = infobatch::TReasonId::None;
    std::string Detail;
    // Why a run would leave the file as it is although it was read (its permissions need the
    // owner password, it is read-only); it then lists no changes.
    infobatch::TReasonId Refusal = infobatch::TReasonId::None;
    std::string RefusalDetail;
    std::vector<infobatch::TEntryChange> Changes;
};

struct TPreview {
    std::vector<TPreviewFile> Files;  // list order
    std::size_t Changing = 0;
    std::size_t Unchanged = 0;
    std::size_t OpenFailed = 0;
    // "2 would change, 1 unchanged, 1 could not be opened" and that nothing was written.
    QString Summary(int32_t language) const;
};

// Reads each file and works out what `values` would change in it. Files not begun once `cancel`
// is set are left out.
TPreview MakePreview(const std::vector<std::string>& paths, const infobatch::TInfoValues& values,
                     const std::string& password, const std::atomic<bool>* cancel = nullptr);

class TFrmPreview : public QDialog {
    Q_OBJECT
public:
    TFrmPreview(const TPreview& preview, int32_t language, QWidget* parent = nullptr);

private:
    QLabel* LabPreviewSummary;
    QTreeWidget* PreviewList;
};

}  // namespace infobatch::qt
