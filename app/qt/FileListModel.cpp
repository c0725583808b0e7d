#include "FileListModel.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLocale>
#include <algorithm>
#include <utility>

#include "UPub_FileOperations.h"

namespace infobatch::qt {

namespace {

QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TFileListModel::TFileListModel(infobatch::TPageProbe probe, QObject* parent)
    : QAbstractTableModel(parent), list_(std::move(probe)), headers_(ColumnCount) {}

TFileListModel::~TFileListModel() = default;

int TFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownRows_;
}

int TFileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const infobatch::TFileRow& row = list_.Row(static_cast<std::size_t>(index.row()));
    const infobatch::TFileNodeData& texts = row.Data;
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case ColFileName:
                    return Q(infobatch::DisplayPath(texts.FileName));
                case ColSize: {
                    const auto local = sizeOfRow_.find(row.Id);
                    return local == sizeOfRow_.end() ? Q(texts.SizeText) : local->second;
                }
                case ColPages:
                    return Q(texts.PagesText);
                case ColStatus:
                    return Q(texts.StatusText);
                case ColPath:
                    return Q(infobatch::DisplayPath(texts.Folder));
                case ColNote:
                    return Q(texts.Note);
                default:
                    return {};
            }
        case Qt::CheckStateRole:
            if (index.column() != ColCheck) return {};
            switch (row.Check) {
                case infobatch::TCheckState::Checked:
                    return Qt::Checked;
                case infobatch::TCheckState::Mixed:
                    return Qt::PartiallyChecked;
                case infobatch::TCheckState::Unchecked:
                    return Qt::Unchecked;
            }
            return {};
        case Qt::DecorationRole:
            if (index.column() == ColFileName) {
                const auto icon = iconOfRow_.find(row.Id);
                return icon == iconOfRow_.end() ? QIcon() : icons_.Icon(icon->second);
            }
            return {};
        case Qt::ToolTipRole:
            if (index.column() == ColStatus) {
                const auto reason = reasonOfRow_.find(row.Id);
                return reason == reasonOfRow_.end() ? QVariant() : QVariant(Q(reason->second));
            }
            if (index.column() == ColFileName || index.column() == ColPath) {
                return Q(texts.Folder + texts.FileName);
            }
            return {};
        default:
            return {};
    }
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (locked_ || role != Qt::CheckStateRole || index.column() != ColCheck || !index.isValid() ||
        index.row() >= rowCount()) {
        return false;
    }
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    emit RowChecked(index.row());
    return true;
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!locked_) flags |= Qt::ItemIsDragEnabled;
    if (index.column() == ColCheck && !locked_) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount) {
        return {};
    }
    return headers_[static_cast<std::size_t>(section)];
}

bool TFileListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                   int role) {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount) {
        return false;
    }
    headers_[static_cast<std::size_t>(section)] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

void TFileListModel::RowsAppended() {
    const int count = static_cast<int>(list_.Count());
    if (count <= shownRows_) return;
    beginInsertRows({}, shownRows_, count - 1);
    shownRows_ = count;
    endInsertRows();
}

void TFileListModel::Refresh() {
    beginResetModel();
    shownRows_ = static_cast<int>(list_.Count());
    // Forget what belonged to rows that are gone.
    std::erase_if(iconOfRow_, [this](const auto& entry) { return !list_.IndexOf(entry.first); });
    std::erase_if(sizeOfRow_, [this](const auto& entry) { return !list_.IndexOf(entry.first); });
    std::erase_if(reasonOfRow_, [this](const auto& entry) { return !list_.IndexOf(entry.first); });
    endResetModel();
}

infobatch::TAddResult TFileListModel::AddFileRow(const std::string& path,
                                                 const std::string& password, int32_t language) {
    infobatch::TAddResult result = list_.AddFileRow(path, password, language);
    if (result.Outcome == infobatch::TAddOutcome::Added) {
        if (const auto index = list_.IndexOf(result.Id)) {
            const infobatch::TFileNodeData& texts = list_.Row(*index).Data;
            iconOfRow_[result.Id] = icons_.IconIndexForFile(Q(texts.FileName));
            // The list writes sizes with "," and "."; the window shows the user's separators.
            const QLocale locale;
            sizeOfRow_[result.Id] = Q(infobatch::FormatSizeText(
                infobatch::FileSizeOf(texts.Folder + texts.FileName),
                locale.groupSeparator().toStdString(), locale.decimalPoint().toStdString()));
        }
        RowsAppended();
    }
    return result;
}

bool TFileListModel::IsChecked(int row) const {
    return list_.Row(static_cast<std::size_t>(row)).Check == infobatch::TCheckState::Checked;
}

void TFileListModel::SetChecked(int row, bool checked) {
    list_.SetCheck(static_cast<std::size_t>(row),
                   checked ? infobatch::TCheckState::Checked : infobatch::TCheckState::Unchecked);
    const QModelIndex cell = index(row, ColCheck);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

void TFileListModel::ToggleAll() {
    if (list_.Empty()) return;
    list_.ToggleCheckAll();
    emit dataChanged(index(0, ColCheck), index(rowCount() - 1, ColCheck), {Qt::CheckStateRole});
}

void TFileListModel::SetStatus(infobatch::TRowId id, const std::string& text,
                               const std::string& reason) {
    const auto row = list_.IndexOf(id);
    if (!row) return;
    list_.SetStatusText(*row, text);
    if (reason.empty()) {
        reasonOfRow_.erase(id);
    } else {
        reasonOfRow_[id] = reason;
    }
    const int at = static_cast<int>(*row);
    if (at < shownRows_) emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
}

TVTSView::TVTSView(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setAllColumnsShowFocus(true);
    // Grid lines between rows and columns.
    setStyleSheet(QStringLiteral(
        "QTreeView::item { border-right: 1px solid #d4d4d4; border-bottom: 1px solid #d4d4d4; }"
        "QTreeView::item:selected { background: #c9c9ff; color: black; }"));
}

int TVTSView::RowAt(const QPoint& viewportPos) const {
    const QModelIndex index = indexAt(viewportPos);
    return index.isValid() ? index.row() : -1;
}

void TVTSView::startDrag(Qt::DropActions) {
    if (selectionModel() == nullptr || !selectionModel()->hasSelection()) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(new TRowDragData(this));
    drag->exec(Qt::MoveAction);
}

void TVTSView::dragEnterEvent(QDragEnterEvent* event) {
    if (qobject_cast<const TRowDragData*>(event->mimeData()) == nullptr) {
        // Not ours: the window takes files from the file manager.
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void TVTSView::dragMoveEvent(QDragMoveEvent* event) {
    const auto* rows = qobject_cast<const TRowDragData*>(event->mimeData());
    const int row = RowAt(event->position().toPoint());
    if (rows != nullptr && CanDrop && CanDrop(rows->Source(), row)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TVTSView::dropEvent(QDropEvent* event) {
    const auto* rows = qobject_cast<const TRowDragData*>(event->mimeData());
    const int row = RowAt(event->position().toPoint());
    if (rows == nullptr || !CanDrop || !CanDrop(rows->Source(), row)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    if (Drop) Drop(row);
}

void TVTSView::contextMenuEvent(QContextMenuEvent* event) {
    if (PopupRequested) PopupRequested(RowAt(event->pos()), event->globalPos());
}

}  // namespace infobatch::qt
