/*
 * Presents a TFileList as a Qt table model, and holds the tree view, its row drag handling and its
 * line-edit delegate. Row extras that the list does not hold (icon, locale-formatted size and byte
 * count, page count from a later read, run status code and reason, values read from the file, and
 * pending edits) live in maps keyed by row id and are dropped once the rows are gone. shownRows_
 * is the row count the view has been told of; it changes only between the begin and end
 * notifications. Current values are read on a one-thread pool and posted back to the model's
 * thread by row id. The view's selection and current index are copied into the list, so list
 * commands act on what the user has selected, and sorting reorders the list itself and remaps
 * persistent indexes.
 */
#include "FileListModel.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "UPub_FileOperations.h"
#include "WindowTexts.h"

namespace infobatch::qt {

namespace {

// Upper bound on characters of an edited value shown in a cell.
constexpr qsizetype MaxCellText = 1024;

}  // namespace

int EntryOfColumn(int column) {
    // Columns from ColFirstEntry on map to InfoEntries indexes; e.g. ColFirstEntry + 2 gives entry
    // 2 when there are at least three entries, and any other column gives -1.
    const int entry = column - ColFirstEntry;
    return entry >= 0 && entry < static_cast<int>(infobatch::InfoEntries().size()) ? entry : -1;
}

TFileListModel::TFileListModel(infobatch::TPageProbe probe, QObject* parent)
    : QAbstractTableModel(parent),
      list_(std::move(probe)),
      headers_(ColumnCount),
      read_(infobatch::ReadFileInfo) {
    // One thread runs the reads one at a time, in the order they were started.
    readers_.setMaxThreadCount(1);
}

TFileListModel::~TFileListModel() {
    // Reads not yet begun are dropped; one under way posts to a model that is going away, and
    // Qt discards that.
    readers_.clear();
    // The destructor blocks until a read already running has returned.
    readers_.waitForDone();
}

int TFileListModel::rowCount(const QModelIndex& parent) const {
    // Reports shownRows_ rather than the list's count, so the view sees only rows it has been told
    // of.
    return parent.isValid() ? 0 : shownRows_;
}

int TFileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
    // Rows past shownRows_ are not yet known to the view and give no data.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const infobatch::TFileRow& row = list_.Row(static_cast<std::size_t>(index.row()));
    const infobatch::TFileNodeData& texts = row.Data;
    // Entry columns take all their roles from EntryData.
    if (const int entry = EntryOfColumn(index.column()); entry >= 0)
        return EntryData(row.Id, static_cast<std::size_t>(entry), role);
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case ColFileName:
                    return Q(infobatch::DisplayPath(texts.FileName));
                case ColSize: {
                    const auto local = sizeOfRow_.find(row.Id);
                    // The locale-formatted size replaces the list's "," and "." text once one
                    // exists.
                    return local == sizeOfRow_.end() ? Q(texts.SizeText) : local->second;
                }
                case ColPages: {
                    const auto again = pagesOfRow_.find(row.Id);
                    // A page count from the file read replaces the probe's text.
                    return again == pagesOfRow_.end() ? Q(texts.PagesText) : again->second;
                }
                case ColStatus:
                    return Q(texts.StatusText);
                case ColPath:
                    return Q(infobatch::DisplayPath(texts.Folder));
                case ColNote:
                    return Q(texts.Note);
                case ColReason:
                    return ReasonOf(index.row());
                default:
                    return {};
            }
        case Qt::CheckStateRole:
            if (index.column() != ColCheck) return {};
            // A Mixed row shows as partially checked.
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
        case Qt::ToolTipRole: {
            if (index.column() == ColStatus) {
                const auto reason = reasonOfRow_.find(row.Id);
                return reason == reasonOfRow_.end() ? QVariant() : QVariant(Q(reason->second.Text));
            }
            if (index.column() == ColCheck) return {};
            // An elided reason is read whole here.
            if (index.column() == ColReason) {
                const QString reason = ReasonOf(index.row());
                return reason.isEmpty() ? QVariant() : QVariant(reason);
            }
            // Every other column's tooltip shows the full path and the values read from the file.
            return CurrentValuesToolTip(language_,
                                        Q(infobatch::DisplayPath(texts.Folder + texts.FileName)),
                                        CurrentValues(row.Id));
        }
        default:
            return {};
    }
}

QVariant TFileListModel::EntryData(infobatch::TRowId id, std::size_t entry, int role) const {
    const TCurrentValues* current = CurrentValues(id);
    const std::string* value =
        current != nullptr && entry < current->Whole.size() ? &current->Whole[entry] : nullptr;
    const infobatch::TInfoValues* pending = PendingValues(id);
    // The member pointer of this entry within a pending edit; it is non-null only when that member
    // holds a value.
    const std::optional<std::string>* edited =
        pending != nullptr && (pending->*infobatch::InfoEntries()[entry].Value)
            ? &(pending->*infobatch::InfoEntries()[entry].Value)
            : nullptr;
    switch (role) {
        case Qt::DisplayRole:
            // One line, no longer than a cell can show: the view elides it.
            if (edited != nullptr) return Q(**edited).left(MaxCellText).simplified();
            if (value != nullptr) return Q(current->Values[entry]).simplified();
            return {};
        case Qt::EditRole:
            if (edited != nullptr) return Q(**edited);
            // Editing starts from the whole value, not the one-line text the cell shows.
            return value != nullptr ? Q(*value) : QString();
        case Qt::FontRole:
            if (edited != nullptr) {
                QFont bold;
                bold.setBold(true);
                // Bold marks a pending edit that a run has not yet written.
                return bold;
            }
            return {};
        case Qt::ToolTipRole:
            if (value == nullptr && edited == nullptr) return {};
            return EntryCellToolTip(language_, value != nullptr ? *value : std::string(),
                                    edited != nullptr ? &**edited : nullptr);
        default:
            return {};
    }
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (const int entry = EntryOfColumn(index.column()); entry >= 0) {
        // flags() gives no flags to an invalid index and makes an entry editable only when
        // unlocked and once its values are loaded, so this one test refuses all other cases.
        if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
        SetPending(list_.Row(static_cast<std::size_t>(index.row())).Id,
                   static_cast<std::size_t>(entry), value.toString().toStdString());
        return true;
    }
    if (locked_ || role != Qt::CheckStateRole || index.column() != ColCheck || !index.isValid() ||
        index.row() >= rowCount()) {
        return false;
    }
    // Only Qt::Checked checks the row; PartiallyChecked or any other value unchecks it.
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    emit RowChecked(index.row());
    return true;
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // While locked_ is set rows can be selected but not dragged, checked or edited.
    if (!locked_) flags |= Qt::ItemIsDragEnabled;
    if (index.column() == ColCheck && !locked_) flags |= Qt::ItemIsUserCheckable;
    // A value is edited once the file's own was read, so an edit can be told from it.
    if (EntryOfColumn(index.column()) >= 0 && !locked_ && index.row() < rowCount()) {
        const TCurrentValues* values =
            CurrentValues(list_.Row(static_cast<std::size_t>(index.row())).Id);
        if (values != nullptr && values->Loaded) flags |= Qt::ItemIsEditable;
    }
    return flags;
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount) {
        return {};
    }
    // headers_ was sized to ColumnCount in the constructor, so the range test above keeps this in
    // bounds.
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

void TFileListModel::TrackSelection(QItemSelectionModel* selection) {
    // The old connections go first, so at most one selection model feeds the list.
    QObject::disconnect(selectionConnection_);
    QObject::disconnect(currentConnection_);
    // A selection model of another model is ignored and leaves nothing tracked.
    selection_ = selection != nullptr && selection->model() == this ? selection : nullptr;
    if (selection_ == nullptr) return;
    selectionConnection_ = connect(selection_, &QItemSelectionModel::selectionChanged, this,
                                   &TFileListModel::SelectionChanged);
    currentConnection_ = connect(selection_, &QItemSelectionModel::currentChanged, this,
                                 [this](const QModelIndex& current) { CurrentChanged(current); });
    // Copies the existing selection and current index into the list at once instead of waiting for
    // the next change.
    for (int row = 0; row < shownRows_; ++row)
        list_.SetSelected(static_cast<std::size_t>(row), selection_->isRowSelected(row));
    CurrentChanged(selection_->currentIndex());
}

void TFileListModel::SelectionChanged(const QItemSelection& selected,
                                      const QItemSelection& deselected) {
    // A row counts as selected while all of it is, as the view selects whole rows.
    for (const QItemSelection* ranges : {&deselected, &selected}) {
        for (const QItemSelectionRange& range : *ranges) {
            // Ranges are clamped to the shown rows before the list is touched.
            const int last = std::min(range.bottom(), shownRows_ - 1);
            // Each row is set from isRowSelected, so a row with only some cells selected counts as
            // unselected, whatever order the ranges come in.
            for (int row = std::max(range.top(), 0); row <= last; ++row)
                list_.SetSelected(static_cast<std::size_t>(row), selection_->isRowSelected(row));
        }
    }
}

void TFileListModel::CurrentChanged(const QModelIndex& current) {
    // A current index of another model, or one past the shown rows, clears the focus.
    const bool onRow = current.isValid() && current.model() == this && current.row() < shownRows_;
    list_.SetFocus(onRow ? std::optional<std::size_t>(current.row()) : std::nullopt);
}

infobatch::TRowChanges TFileListModel::RowChanges() {
    infobatch::TRowChanges changes;
    changes.AboutToRemove = [this](std::size_t first, std::size_t last) {
        beginRemoveRows({}, static_cast<int>(first), static_cast<int>(last));
    };
    changes.Removed = [this] {
        // shownRows_ is updated before endRemoveRows so rowCount matches the list when the view
        // asks again.
        shownRows_ = static_cast<int>(list_.Count());
        endRemoveRows();
    };
    // The list only reports moves that change the order, which are the ones Qt accepts.
    changes.AboutToMove = [this](std::size_t first, std::size_t last, std::size_t before) {
        const bool accepted = beginMoveRows({}, static_cast<int>(first), static_cast<int>(last), {},
                                            static_cast<int>(before));
        // beginMoveRows returns false for a move that would not change the order.
        Q_ASSERT(accepted);
    };
    changes.Moved = [this] { endMoveRows(); };
    return changes;
}

void TFileListModel::ForgetRemovedRows() {
    std::unordered_set<infobatch::TRowId> rows;
    rows.reserve(list_.Count());
    for (const infobatch::TFileRow& row : list_.Rows())
        rows.insert(row.Id);
    // Entries whose id no longer names a row are erased from every side map.
    const auto gone = [&rows](const auto& entry) { return !rows.contains(entry.first); };
    std::erase_if(iconOfRow_, gone);
    std::erase_if(sizeOfRow_, gone);
    std::erase_if(bytesOfRow_, gone);
    std::erase_if(pagesOfRow_, gone);
    std::erase_if(reasonOfRow_, gone);
    std::erase_if(statusOfRow_, gone);
    std::erase_if(valuesOfRow_, gone);
    std::erase_if(pending_, gone);
}

infobatch::TAddResult TFileListModel::AddFileRow(const std::string& path,
                                                 const std::string& password, int32_t language) {
    infobatch::TAddResult result = list_.AddFileRow(path, password, language);
    if (result.Outcome != infobatch::TAddOutcome::Added) return result;
    const infobatch::TFileNodeData& texts = list_.Rows().back().Data;
    // icons_ picks the icon from the file name.
    iconOfRow_[result.Id] = icons_.IconIndexForFile(Q(texts.FileName));
    // The list writes sizes with "," and "."; the window shows the user's separators.
    const QLocale locale;
    // The byte count is kept for sorting by size.
    bytesOfRow_[result.Id] = infobatch::FileSizeOf(texts.Folder + texts.FileName);
    sizeOfRow_[result.Id] =
        Q(infobatch::FormatSizeText(bytesOfRow_[result.Id], locale.groupSeparator().toStdString(),
                                    locale.decimalPoint().toStdString()));
    // The list gives a new row "open failed" when its pages could not be counted.
    statusOfRow_[result.Id] = texts.StatusText == infobatch::StatusText(language, 0)
                                  ? infobatch::jsOpenFailed
                                  : infobatch::jsReady;
    // The list appended the row, so it is inserted at the old end, shownRows_.
    beginInsertRows({}, shownRows_, shownRows_);
    shownRows_ = static_cast<int>(list_.Count());
    endInsertRows();
    if (sortColumn_ >= 0) Resort();
    // The read starts after the insert and any re-sort; its result finds the row by id wherever it
    // has moved.
    ReadCurrentValues(result.Id, password);
    return result;
}

void TFileListModel::ReadCurrentValues(infobatch::TRowId id, const std::string& password) {
    const auto row = list_.IndexOf(id);
    if (!row) return;
    const infobatch::TFileNodeData& texts = list_.Row(*row).Data;
    // The path, password and reader are captured by value, so the worker does not read the list.
    readers_.start([this, id, path = texts.Folder + texts.FileName, password, read = read_] {
        infobatch::TFileInfo info;
        try {
            info = read(path, password);
        } catch (...) {
            info.Error = "the file could not be read";
            info.Why = infobatch::TReasonId::Unexpected;
        }
        // Only a file that could be read at all has a page count to show.
        const int32_t pages = info.Error.empty() || info.Pages > 0 ? info.Pages : -1;
        // The result is posted to the model's thread; values are built on the worker first.
        QMetaObject::invokeMethod(
            this,
            [this, id, values = CurrentValuesOf(info), pages]() mutable {
                CurrentValuesArrived(id, std::move(values), pages);
            },
            Qt::QueuedConnection);
    });
}

void TFileListModel::CurrentValuesArrived(infobatch::TRowId id, TCurrentValues values,
                                          int32_t pages) {
    // A row removed meanwhile has nothing to show them.
    if (!list_.IndexOf(id)) return;
    // New values replace earlier ones for the same row.
    valuesOfRow_[id] = std::move(values);
    if (pages >= 0) pagesOfRow_[id] = QString::number(pages);
    RowChanged(id);
    // Rows sorted by their values take their place once the values are known.
    if (EntryOfColumn(sortColumn_) >= 0 && !locked_) Resort();
    emit CurrentValuesRead(id);
}

const TCurrentValues* TFileListModel::CurrentValues(infobatch::TRowId id) const {
    const auto values = valuesOfRow_.find(id);
    return values == valuesOfRow_.end() ? nullptr : &values->second;
}

void TFileListModel::SetPending(infobatch::TRowId id, std::size_t entry, const std::string& value) {
    if (entry >= infobatch::InfoEntries().size() || !list_.IndexOf(id)) return;
    const TCurrentValues* current = CurrentValues(id);
    // Compared as a run would write it.
    if (current != nullptr && entry < current->Whole.size() &&
        infobatch::TrimValue(current->Whole[entry]) == infobatch::TrimValue(value)) {
        RevertPending(id, entry);
        return;
    }
    pending_[id].*infobatch::InfoEntries()[entry].Value = value;
    RowChanged(id);
}

void TFileListModel::RevertPending(infobatch::TRowId id, std::optional<std::size_t> entry) {
    const auto row = pending_.find(id);
    if (row == pending_.end()) return;
    // A given entry clears that one edit; no entry clears all of the row's edits.
    if (entry) {
        if (*entry >= infobatch::InfoEntries().size()) return;
        row->second.*infobatch::InfoEntries()[*entry].Value = std::nullopt;
    }
    // The row's record goes once no edit is left, so PendingValues gives null for it.
    if (!entry || !row->second.Any()) pending_.erase(row);
    RowChanged(id);
}

const infobatch::TInfoValues* TFileListModel::PendingValues(infobatch::TRowId id) const {
    const auto row = pending_.find(id);
    return row == pending_.end() ? nullptr : &row->second;
}

bool TFileListModel::IsPending(infobatch::TRowId id, std::size_t entry) const {
    const infobatch::TInfoValues* values = PendingValues(id);
    return values != nullptr && entry < infobatch::InfoEntries().size() &&
           (values->*infobatch::InfoEntries()[entry].Value).has_value();
}

void TFileListModel::RefreshFile(infobatch::TRowId id, const std::string& password) {
    const auto row = list_.IndexOf(id);
    if (!row) return;
    // The run replaced the file, so its key, size and values are taken again.
    list_.RefreshKey(*row);
    const infobatch::TFileNodeData& texts = list_.Row(*row).Data;
    const QLocale locale;
    bytesOfRow_[id] = infobatch::FileSizeOf(texts.Folder + texts.FileName);
    sizeOfRow_[id] =
        Q(infobatch::FormatSizeText(bytesOfRow_[id], locale.groupSeparator().toStdString(),
                                    locale.decimalPoint().toStdString()));
    // Until read again the values are unknown: nothing exports or edits what the run replaced.
    valuesOfRow_.erase(id);
    RowChanged(id);
    ReadCurrentValues(id, password);
}

void TFileListModel::RowChanged(infobatch::TRowId id) {
    const auto row = list_.IndexOf(id);
    // Rows not yet shown send no change.
    if (!row || static_cast<int>(*row) >= shownRows_) return;
    const int at = static_cast<int>(*row);
    emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
}

std::size_t TFileListModel::RemoveSelected() {
    const std::size_t removed = list_.RemoveSelected(RowChanges());
    // The side maps are pruned only when a row actually went.
    if (removed > 0) ForgetRemovedRows();
    return removed;
}

void TFileListModel::Clear() {
    // Reads of files no longer listed need not wait their turn.
    readers_.clear();
    list_.Clear(RowChanges());
    iconOfRow_.clear();
    sizeOfRow_.clear();
    bytesOfRow_.clear();
    pagesOfRow_.clear();
    reasonOfRow_.clear();
    statusOfRow_.clear();
    valuesOfRow_.clear();
    pending_.clear();
}

bool TFileListModel::CanDrop(bool fromThisList, int row) const {
    // A drag from elsewhere passes a null source, which the list always refuses.
    return list_.CanDrop(fromThisList ? &list_ : nullptr,
                         row >= 0 ? std::optional<std::size_t>(row) : std::nullopt);
}

bool TFileListModel::MoveSelectedBefore(int row) {
    if (row < 0 || !list_.MoveSelectedBefore(static_cast<std::size_t>(row), RowChanges()))
        return false;
    // A manual move breaks the sort order, so the sort is dropped and listeners are told.
    if (sortColumn_ >= 0) {
        sortColumn_ = -1;
        emit SortDropped();
    }
    return true;
}

namespace {

// Names compare as people read them: "File1" before "file2" before "file10".
bool NaturalLess(const QString& a, const QString& b) {
    // E.g. "file2" before "file10": letters match when folded, then "2" and "10" compare by digit
    // count, 1 before 2.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype startA = i;
            const qsizetype startB = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            // Numbers of any length: without their leading zeros, the longer is the larger.
            QStringView numberA = QStringView(a).mid(startA, i - startA);
            QStringView numberB = QStringView(b).mid(startB, j - startB);
            // At least one digit is kept, so "000" becomes "0" and "007" equals "7".
            while (numberA.size() > 1 && numberA.front() == QLatin1Char('0'))
                numberA = numberA.mid(1);
            while (numberB.size() > 1 && numberB.front() == QLatin1Char('0'))
                numberB = numberB.mid(1);
            if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
            // Digit strings of the same length compare in numeric order.
            if (const int order = numberA.compare(numberB); order != 0) return order < 0;
            continue;
        }
        const QChar x = a[i].toCaseFolded();
        const QChar y = b[j].toCaseFolded();
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    // When one name runs out first, e.g. "file" against "file1", the shorter remainder sorts
    // first.
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    // Names equal but for case still have one order.
    return a < b;
}

}  // namespace

bool TFileListModel::IsSortable(int column) {
    return column == ColFileName || column == ColSize || column == ColPages ||
           column == ColStatus || EntryOfColumn(column) >= 0;
}

bool TFileListModel::SortBy(int column, Qt::SortOrder order) {
    // A locked list or a column outside IsSortable leaves the current sort unchanged.
    if (locked_ || !IsSortable(column)) return false;
    sortColumn_ = column;
    sortOrder_ = order;
    Resort();
    return true;
}

void TFileListModel::Resort() {
    const int count = shownRows_;
    // Nothing is sorted while the view's count and the list's differ.
    if (count < 2 || static_cast<std::size_t>(count) != list_.Count()) return;
    // Keys taken once.
    std::vector<QString> names(static_cast<std::size_t>(count));
    // -1 marks an unknown size or page count, so such rows come first in ascending order.
    std::vector<int64_t> numbers(static_cast<std::size_t>(count), -1);
    // An entry's value as shown, the edited one where there is one.
    const bool byEntry = EntryOfColumn(sortColumn_) >= 0;
    std::vector<QString> texts(byEntry ? static_cast<std::size_t>(count) : 0);
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const infobatch::TFileRow& row = list_.Row(at);
        names[at] = Q(infobatch::DisplayPath(row.Data.FileName));
        if (sortColumn_ == ColSize) {
            const auto bytes = bytesOfRow_.find(row.Id);
            if (bytes != bytesOfRow_.end()) numbers[at] = bytes->second;
        } else if (sortColumn_ == ColPages) {
            bool ok = false;
            // The page count is parsed from the shown text; text that is not a number leaves -1.
            const int pages = data(index(i, ColPages), Qt::DisplayRole).toString().toInt(&ok);
            if (ok) numbers[at] = pages;
        } else if (sortColumn_ == ColStatus) {
            // Status sorts by code, not by the translated text.
            numbers[at] = StatusCode(i);
        } else if (byEntry) {
            texts[at] = data(index(i, sortColumn_), Qt::EditRole).toString();
        }
    }
    std::vector<std::size_t> order(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Swapping the arguments reverses every key, name ties included; stable_sort keeps rows
        // that compare equal in their current order.
        if (descending) std::swap(a, b);
        if (byEntry && texts[a] != texts[b]) return NaturalLess(texts[a], texts[b]);
        // A file-name sort skips the numbers and compares names only.
        if (sortColumn_ != ColFileName && numbers[a] != numbers[b]) return numbers[a] < numbers[b];
        return NaturalLess(names[a], names[b]);
    });
    // An unchanged order sends no layout signals.
    if (std::is_sorted(order.begin(), order.end())) return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are recorded by row id before the reorder and mapped to the rows' new
    // places after it; order is a permutation of all rows, so Reorder succeeds and every id is
    // found.
    const QModelIndexList before = persistentIndexList();
    std::vector<infobatch::TRowId> ids;
    ids.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& cell : before)
        ids.push_back(list_.Row(static_cast<std::size_t>(cell.row())).Id);
    (void)list_.Reorder(order);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const auto row = list_.IndexOf(ids[static_cast<std::size_t>(i)]);
        after.push_back(index(static_cast<int>(*row), before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString TFileListModel::ReasonOf(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const infobatch::TRowId id = list_.Row(static_cast<std::size_t>(row)).Id;
    // A run's reason says most; before any run, why the file did not load or would be left.
    if (const auto reason = reasonOfRow_.find(id); reason != reasonOfRow_.end())
        return Q(reason->second.Text);
    const TCurrentValues* values = CurrentValues(id);
    if (values == nullptr) return {};
    // A failed read reports why it did not load; a loaded file reports why a run would leave it.
    if (!values->Loaded && (values->Why != infobatch::TReasonId::None || !values->Detail.empty()))
        return Q(infobatch::ReasonText(language_, values->Why, values->Detail));
    if (values->Loaded && values->Refusal != infobatch::TReasonId::None)
        return Q(infobatch::ReasonText(language_, values->Refusal, values->RefusalDetail));
    return {};
}

bool TFileListModel::IsChecked(int row) const {
    // Only the plain Checked state counts; the row must exist, as Row() throws otherwise.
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
    // The signal covers only the check column of every row.
    emit dataChanged(index(0, ColCheck), index(rowCount() - 1, ColCheck), {Qt::CheckStateRole});
}

void TFileListModel::SetStatus(const infobatch::TRowStatus& status) {
    const auto row = list_.IndexOf(status.Id);
    if (!row) return;
    list_.SetStatusText(*row, status.StatusText);
    // The code is kept so SetLanguage can rebuild the status text in another language.
    statusOfRow_[status.Id] = status.Code;
    // An empty reason clears any earlier one, and the row's tooltip and Reason column go blank.
    if (status.Reason.empty()) {
        reasonOfRow_.erase(status.Id);
    } else {
        reasonOfRow_[status.Id] = {status.Reason, status.Why, status.Detail};
    }
    RowChanged(status.Id);
}

int32_t TFileListModel::StatusCode(int row) const {
    const auto code = statusOfRow_.find(list_.Row(static_cast<std::size_t>(row)).Id);
    // Rows without a recorded code count as ready.
    return code == statusOfRow_.end() ? infobatch::jsReady : code->second;
}

void TFileListModel::SetLanguage(int32_t language) {
    language_ = language;
    for (std::size_t i = 0; i < list_.Count(); ++i) {
        const infobatch::TRowId id = list_.Row(i).Id;
        const auto code = statusOfRow_.find(id);
        if (code != statusOfRow_.end())
            list_.SetStatusText(i, std::string(infobatch::StatusText(language, code->second)));
        const auto reason = reasonOfRow_.find(id);
        // A reason without an id is a free text, which has only the one form.
        if (reason != reasonOfRow_.end() && reason->second.Why != infobatch::TReasonId::None)
            reason->second.Text =
                infobatch::ReasonText(language, reason->second.Why, reason->second.Detail);
    }
    if (shownRows_ > 0) emit dataChanged(index(0, 0), index(shownRows_ - 1, ColumnCount - 1));
}

// Rows are selected whole, several at a time, dragged within this view, and edited by double-click
// or the edit key.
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
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setItemDelegate(new TEntryDelegate(this));
    // Grid lines between rows and columns.
    setStyleSheet(QStringLiteral(
        "QTreeView::item { border-right: 1px solid #d4d4d4; border-bottom: 1px solid #d4d4d4; }"
        "QTreeView::item:selected { background: #c9c9ff; color: black; }"));
}

int TVTSView::RowAt(const QPoint& viewportPos) const {
    const QModelIndex index = indexAt(viewportPos);
    // Empty space below the rows gives -1, which CanDrop and PopupRequested receive as is.
    return index.isValid() ? index.row() : -1;
}

void TVTSView::startDrag(Qt::DropActions) {
    // The requested actions are ignored; the drag carries TRowDragData naming this view and runs
    // as a move.
    if (selectionModel() == nullptr || !selectionModel()->hasSelection()) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(new TRowDragData(this));
    drag->exec(Qt::MoveAction);
}

void TVTSView::dragEnterEvent(QDragEnterEvent* event) {
    // Only this model's row drags are handled here.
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
    // An unset CanDrop callback refuses every drop.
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
    // The drop is accepted before Drop reorders the rows.
    event->accept();
    if (Drop) Drop(row);
}

QWidget* TEntryDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                      const QModelIndex&) const {
    // A frameless line edit fills the cell, limited to MaxEntryLength characters.
    auto* editor = new QLineEdit(parent);
    // Qt's default would cut a longer value without a word.
    editor->setMaxLength(infobatch::MaxEntryLength);
    editor->setFrame(false);
    return editor;
}

void TVTSView::FinishEditing() {
    // Without an open editor nothing happens; otherwise its text reaches the model through
    // commitData before it closes.
    if (state() != QAbstractItemView::EditingState) return;
    if (QWidget* editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TVTSView::contextMenuEvent(QContextMenuEvent* event) {
    // The row is -1 over empty space; the global position places the menu.
    if (PopupRequested) PopupRequested(RowAt(event->pos()), event->globalPos());
}

}  // namespace infobatch::qt
