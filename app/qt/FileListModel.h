#pragma once

// The file list as Qt sees it: a table model over the rows of the application core, and the
// view that shows it, with check boxes, type icons and reordering by dragging rows.

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ImageListEx.h"
#include "UPub_BatchRun.h"
#include "UPub_Declare.h"
#include "UPub_RorevUZE.h"
#include "UPub_RunPlan.h"
#include "UPub_VirtualStringTree.h"
#include "WindowTexts.h"

namespace infobatch::qt {

enum TListColumn : int {
    ColCheck = 0,
    ColFileName,
    ColSize,
    ColPages,
    ColStatus,
    ColPath,
    ColNote,
    ColSpare,
    // Shown right after the status: why a row failed or was left as it is.
    ColReason,
    // One per information entry, in table order: the file's value, which the user may edit.
    ColFirstEntry,
    ColumnCount = ColFirstEntry + 6
};

// The entry a column shows, as an index into InfoEntries(), or -1.
int EntryOfColumn(int column);

// Every change of the rows goes through this model, which tells the views row by row; the core
// list stays the one store of the rows, their check boxes, selection marks and focused row. The
// model adds what only the window shows: sizes in the user's locale, type icons, the reasons of
// statuses, and each file's current values, read off the user-interface thread.
class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TFileListModel(infobatch::TPageProbe probe = {}, QObject* parent = nullptr);
    ~TFileListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;

    const infobatch::TFileList& List() const { return list_; }
    // From now on the list's selection marks and focused row follow `selection` (the view's
    // selected rows and current row); null stops that.
    void TrackSelection(QItemSelectionModel* selection);

    // AddFileRow of the list; the size text follows the user's locale. The file's current values
    // are read in the background.
    infobatch::TAddResult AddFileRow(const std::string& path, const std::string& password,
                                     int32_t language);
    // The list commands; the number of rows removed.
    std::size_t RemoveSelected();
    void Clear();
    void ToggleAll();
    // Whether rows dragged from this list (`fromThisList`) or elsewhere may be dropped on `row`,
    // and the drop: the selected rows move before `row`.
    bool CanDrop(bool fromThisList, int row) const;
    bool MoveSelectedBefore(int row);

    int CheckedCount() const { return static_cast<int>(list_.CheckedCount()); }
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    // A row's status and reason after its job.
    void SetStatus(const infobatch::TRowStatus& status);
    // The status code of a row (jsOpenFailed ... jsFailed).
    int32_t StatusCode(int row) const;
    // Statuses, reasons and tooltips from now on in `language`.
    void SetLanguage(int32_t language);
    int32_t Language() const { return language_; }

    // A file's current values, or null while they are still being read.
    const TCurrentValues* CurrentValues(infobatch::TRowId id) const;
    // After a file was rewritten: its size is read again at once, its page count and values in
    // the background.
    void RefreshFile(infobatch::TRowId id, const std::string& password);
    // Values edited in the list for one file, pending until a run writes them or the user
    // reverts them. An edited value equal to the file's own is no edit at all.
    void SetPending(infobatch::TRowId id, std::size_t entry, const std::string& value);
    // Reverts one entry of the file, or every entry without `entry`.
    void RevertPending(infobatch::TRowId id, std::optional<std::size_t> entry = std::nullopt);
    const infobatch::TInfoValues* PendingValues(infobatch::TRowId id) const;
    bool IsPending(infobatch::TRowId id, std::size_t entry) const;
    // Every file's pending values, as a run plan takes them.
    const infobatch::TRowValues& Pending() const { return pending_; }
    // Replaces ReadFileInfo as the reader of current values.
    using TInfoRead =
        std::function<infobatch::TFileInfo(const std::string& path, const std::string& password)>;
    void SetInfoRead(TInfoRead read) { read_ = std::move(read); }
    // While locked (during a run) the user can change no check box and drag no row.
    void SetLocked(bool locked) { locked_ = locked; }
    bool Locked() const { return locked_; }

    // Sorting reorders the list itself, as dragging does, so runs go in the order shown. Rows
    // added later take their place in that order until a drag puts rows elsewhere. False for
    // a column that does not sort and while locked.
    bool SortBy(int column, Qt::SortOrder order);
    static bool IsSortable(int column);
    // -1 while the list keeps its own order.
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }
    // Why a row failed or is left as it is, in the language in use; empty when all is well.
    QString ReasonOf(int row) const;

signals:
    // The user changed a row's check box.
    void RowChecked(int row);
    // The current values of the row with this id were read.
    void CurrentValuesRead(quint64 id);
    // A drag gave up the sorted order.
    void SortDropped();

private:
    // Tells the views of each block the list removes or moves.
    infobatch::TRowChanges RowChanges();
    void ForgetRemovedRows();
    void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void CurrentChanged(const QModelIndex& current);
    void ReadCurrentValues(infobatch::TRowId id, const std::string& password);
    void CurrentValuesArrived(infobatch::TRowId id, TCurrentValues values, int32_t pages);
    void RowChanged(infobatch::TRowId id);
    void Resort();
    QVariant EntryData(infobatch::TRowId id, std::size_t entry, int role) const;

    struct TReason {
        std::string Text;
        infobatch::TReasonId Why = infobatch::TReasonId::None;
        std::string Detail;
    };

    infobatch::TFileList list_;
    // Rows the views know of: an added row is in the list before the views are told of it.
    int shownRows_ = 0;
    QPointer<QItemSelectionModel> selection_;
    QMetaObject::Connection selectionConnection_;
    QMetaObject::Connection currentConnection_;
    std::vector<QString> headers_;
    TImageListEx icons_;
    std::unordered_map<infobatch::TRowId, int> iconOfRow_;
    std::unordered_map<infobatch::TRowId, TReason> reasonOfRow_;
    std::unordered_map<infobatch::TRowId, int32_t> statusOfRow_;
    std::unordered_map<infobatch::TRowId, QString> sizeOfRow_;
    // Page counts read again after a run.
    std::unordered_map<infobatch::TRowId, QString> pagesOfRow_;
    std::unordered_map<infobatch::TRowId, TCurrentValues> valuesOfRow_;
    std::unordered_map<infobatch::TRowId, int64_t> bytesOfRow_;
    // Only rows with at least one pending value.
    infobatch::TRowValues pending_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    int32_t language_ = infobatch::LanguageEnglish;
    bool locked_ = false;
    TInfoRead read_;
    // One file at a time, so a long list never holds up the run's own worker threads.
    QThreadPool readers_;
};

// Drag data of rows dragged inside a list; carries the list it came from.
class TRowDragData : public QMimeData {
    Q_OBJECT
public:
    explicit TRowDragData(const QObject* source) : source_(source) {}
    const QObject* Source() const { return source_; }

private:
    QPointer<const QObject> source_;
};

class TVTSView : public QTreeView {
    Q_OBJECT
public:
    explicit TVTSView(QWidget* parent = nullptr);

    // Asked while rows are dragged over `row`, and told of the drop.
    std::function<bool(const QObject* source, int row)> CanDrop;
    std::function<void(int row)> Drop;
    // A context menu request over `row` (-1 below the last row).
    std::function<void(int row, const QPoint& globalPos)> PopupRequested;
    // Takes the value of a cell being edited, so a run begun now has it.
    void FinishEditing();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int RowAt(const QPoint& viewportPos) const;
};

// The editor of an entry cell: takes a value as long as the boxes do.
class TEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
};

}  // namespace infobatch::qt
