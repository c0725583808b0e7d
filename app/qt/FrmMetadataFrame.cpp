// The window's frame: its size and place, the list's column widths and sorting, kept between
// starts in a file of their own beside the settings; the list's keys.

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>

#include <algorithm>

#include "UnitFrmMetadata.h"
#include "WindowTexts.h"

namespace infobatch::qt {

namespace {

// Anything larger was not written by the window and is not read.
constexpr qint64 MaxStateFileSize = 64 * 1024;
constexpr int MinColumnWidth = 16;
constexpr int MaxColumnWidth = 4000;

}  // namespace

QString TFrmMetadata::WindowStatePath() const {
    if (state_.ExeFolder.empty()) return {};
    return Q(state_.ExeFolder) + QStringLiteral("window.ini");
}

void TFrmMetadata::SaveWindowState() const {
    const QString path = WindowStatePath();
    // The settings folder is made at start; one removed since is not made again for this.
    if (path.isEmpty() || !QFileInfo(Q(state_.ExeFolder)).isDir()) return;
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QStringLiteral("Window/Geometry"), saveGeometry());
    QStringList widths;
    const QHeaderView* header = VTS->header();
    for (int column = 0; column < ColumnCount; ++column)
        widths << QString::number(header->isSectionHidden(column) ? 0
                                                                  : header->sectionSize(column));
    settings.setValue(QStringLiteral("List/ColumnWidths"), widths);
    settings.setValue(QStringLiteral("List/SortColumn"), model_->SortColumn());
    settings.setValue(QStringLiteral("List/SortOrder"), model_->SortOrder() == Qt::DescendingOrder
                                                            ? QStringLiteral("descending")
                                                            : QStringLiteral("ascending"));
    if (!lastDialogFolder_.isEmpty())
        settings.setValue(QStringLiteral("Dialogs/LastFolder"), lastDialogFolder_);
    settings.sync();
}

QString TFrmMetadata::LastDialogFolder() const {
    // A folder removed since it was used would make the dialog start somewhere odd.
    return QFileInfo(lastDialogFolder_).isDir() ? lastDialogFolder_ : QString();
}

void TFrmMetadata::RememberDialogFolder(const QString& path, bool isFolder) {
    const QFileInfo chosen(path);
    if (!chosen.isAbsolute()) return;
    lastDialogFolder_ = isFolder ? QDir::cleanPath(path) : chosen.absolutePath();
}

void TFrmMetadata::RestoreWindowState() {
    // The classic size is the default and the smallest.
    resize(minimumSizeHint());
    bool placed = false;
    const QString path = WindowStatePath();
    const QFileInfo file(path);
    if (!path.isEmpty() && file.isFile() && file.size() <= MaxStateFileSize) {
        QSettings settings(path, QSettings::IniFormat);
        const QByteArray geometry = settings.value(QStringLiteral("Window/Geometry")).toByteArray();
        placed = !geometry.isEmpty() && restoreGeometry(geometry);
        // A stored size below the smallest one was not the window's own.
        if (placed) resize(size().expandedTo(minimumSizeHint()));
        const QStringList widths =
            settings.value(QStringLiteral("List/ColumnWidths")).toStringList();
        QHeaderView* header = VTS->header();
        for (int column = ColFileName; column < ColumnCount && column < widths.size(); ++column) {
            bool ok = false;
            const int width = widths[column].toInt(&ok);
            if (!ok || width <= 0 || header->isSectionHidden(column)) continue;
            header->resizeSection(column, std::clamp(width, MinColumnWidth, MaxColumnWidth));
        }
        bool ok = false;
        const int column = settings.value(QStringLiteral("List/SortColumn")).toInt(&ok);
        if (ok && TFileListModel::IsSortable(column)) {
            const Qt::SortOrder order =
                settings.value(QStringLiteral("List/SortOrder")).toString() ==
                        QStringLiteral("descending")
                    ? Qt::DescendingOrder
                    : Qt::AscendingOrder;
            (void)model_->SortBy(column, order);
            const QSignalBlocker blocker(header);
            header->setSortIndicator(column, order);
        }
        // Only an absolute folder that still exists; anything else leaves the dialogs' default.
        const QString folder = settings.value(QStringLiteral("Dialogs/LastFolder")).toString();
        if (QFileInfo(folder).isAbsolute() && QFileInfo(folder).isDir()) lastDialogFolder_ = folder;
    }
    if (!placed) {
        if (const QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
}

void TFrmMetadata::ConnectSorting() {
    QHeaderView* header = VTS->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    {
        const QSignalBlocker blocker(header);
        header->setSortIndicator(-1, Qt::AscendingOrder);
    }
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) { SortIndicatorChanged(column, order); });
    // A drag puts rows where the user wants them: the list is no longer sorted.
    connect(model_, &TFileListModel::SortDropped, this, [this] {
        const QSignalBlocker blocker(VTS->header());
        VTS->header()->setSortIndicator(-1, Qt::AscendingOrder);
    });
}

void TFrmMetadata::SortIndicatorChanged(int column, Qt::SortOrder order) {
    if (running_ || !model_->SortBy(column, order)) {
        // The header shows the order the list is in, not the click.
        const QSignalBlocker blocker(VTS->header());
        VTS->header()->setSortIndicator(model_->SortColumn(), model_->SortOrder());
    }
}

void TFrmMetadata::ToggleCheckSelected() {
    if (running_ || model_->Locked()) return;
    const QModelIndexList rows = VTS->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const bool allChecked = std::all_of(rows.begin(), rows.end(), [this](const QModelIndex& row) {
        return model_->IsChecked(row.row());
    });
    for (const QModelIndex& row : rows)
        model_->SetChecked(row.row(), !allChecked);
    UpdateCheckAllImage();
}

void TFrmMetadata::SelectAllRows() {
    if (HelpPanelShown()) TimerHelpTimer();
    VTS->selectAll();
}

}  // namespace infobatch::qt
