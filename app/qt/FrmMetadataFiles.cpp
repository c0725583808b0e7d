// The window's file list: files and folders added by the dialogs, by dropping them and from the
// command line, and the list's own commands.

#include <sys/stat.h>
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMimeData>

#include "UPub_FileOperations.h"
#include "UPub_FolderWalk.h"
#include "UnitFrmMetadata.h"
#include "WindowParts.h"
#include "WindowTexts.h"

namespace infobatch::qt {

// The matching itself is done by the shared check, against the extensions listed in the product
// row of the window's state.
bool TFrmMetadata::IsAcceptedExtension(const std::string& path) const {
    return infobatch::IsAcceptedExtension(path, state_.ProductRow.Extensions);
}

// A cancelled dialog returns an empty list, and then nothing changes, not even the remembered
// dialog folder.
void TFrmMetadata::ActAddExecute() {
    ShowHelpPanel(2);
    HideRunSummary();
    if (ListLocked()) return;
    const QStringList paths =
        hooks_.ChooseFiles(openDialogTitle_, openDialogFilter_, LastDialogFolder());
    if (paths.isEmpty()) return;
    // Only the first chosen file counts: its parent folder is kept as the folder where the next
    // dialog opens.
    RememberDialogFolder(paths.front(), false);
    AddChosenFiles(paths);
}

void TFrmMetadata::BuildFolderCommand() {
    // The action borrows Add's icon and starts with no text; the retranslate step below fills the
    // text in.
    ActAddFolder = new QAction(ActAdd->icon(), QString(), this);
    ActAddFolder->setObjectName(QStringLiteral("ActAddFolder"));
    ActAddFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    connect(ActAddFolder, &QAction::triggered, this, [this] { ActAddFolderExecute(); });
    // Right after Add in the File menu.
    const QList<QAction*> items = M1->actions();
    const qsizetype add = items.indexOf(ActAdd);
    // If Add is not in the menu, or it is the last item, the target is nullptr and the action is
    // appended at the end of the menu.
    M1->insertAction(add >= 0 && add + 1 < items.size() ? items[add + 1] : nullptr, ActAddFolder);
    // No language file holds its texts: they follow the language whenever the menu opens.
    const auto retranslate = [this] {
        ActAddFolder->setText(LocalText("添加文件夹(&D)…", "Add fol&der…"));
        const QString hint = LocalText("添加文件夹及其子文件夹中的 PDF 文件",
                                       "Add the PDF files of a folder and its subfolders");
        ActAddFolder->setToolTip(hint);
        ActAddFolder->setStatusTip(hint);
    };
    retranslate();
    // Because the texts are set again each time the menu is about to open, a language change shows
    // the next time the menu is opened.
    connect(M1, &QMenu::aboutToShow, this, retranslate);
}

void TFrmMetadata::ActAddFolderExecute() {
    ShowHelpPanel(2);
    HideRunSummary();
    if (ListLocked()) return;
    const QString chosen = hooks_.ChooseFolder(LastDialogFolder());
    if (chosen.isEmpty()) return;
    RememberDialogFolder(chosen, true);
    QStringList refused;
    // As for files: the dialog gives the name as text, the walk needs its bytes.
    const std::string bytes = infobatch::FindPathShownAs(chosen.toStdString());
    if (bytes.empty()) {
        refused << QStringLiteral("%1: %2").arg(
            chosen, LocalText("文件夹名无法与另一个文件夹区分，请将该文件夹拖放到窗口中添加",
                              "its name cannot be told apart from another folder's; add it by "
                              "dropping it on the window"));
    } else {
        // The password is read once and used for every file the walk finds.
        AddFolder(bytes, OpenPassword(), refused);
    }
    UpdateCheckAllImage();
    ReportRefused(refused);
}

void TFrmMetadata::AddFolder(const std::string& root, const std::string& password,
                             QStringList& refused) {
    // The walk calls back once for each entry. An entry whose reason is None is an accepted file
    // and goes to AddOnePath. Any other entry is listed as refused, with its display path and the
    // reason text in the window's language.
    infobatch::WalkFolder(
        root, state_.ProductRow.Extensions, [&](const infobatch::TWalkEntry& entry) {
            if (entry.Why == infobatch::TReasonId::None) {
                AddOnePath(entry.Path, password, refused);
                return;
            }
            refused << QStringLiteral("%1: %2").arg(
                Q(infobatch::DisplayPath(entry.Path)),
                Q(infobatch::ReasonText(state_.LanguageIndex, entry.Why, entry.Detail)));
        });
}

namespace {

// Whether `path` names a folder (a link to one counts, as on the command line).
bool IsFolder(const std::string& path) {
    // The struct is zero-initialised. stat follows links, so a link that points to a folder passes
    // S_ISDIR.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Paths from the Add dialog. A path that no longer exists, or whose extension is not accepted, is
// skipped without a message. Only names that cannot be looked up, and refusals from the model, are
// reported.
void TFrmMetadata::AddChosenFiles(const QStringList& paths) {
    if (ListLocked()) return;
    const std::string password = OpenPassword();
    QStringList refused;
    for (const QString& path : paths) {
        // The dialog shows names as text; bytes that are not UTF-8 come back as U+FFFD, so the
        // file is looked up again by the bytes on disk.
        const std::string bytes = infobatch::FindPathShownAs(path.toStdString());
        if (bytes.empty()) {
            refused << QStringLiteral("%1: %2").arg(
                path, LocalText("文件名无法与另一个文件区分，请将该文件拖放到窗口中添加",
                                "its name cannot be told apart from another file's; add it by "
                                "dropping it on the window"));
            continue;
        }
        struct stat st {};
        if (::stat(bytes.c_str(), &st) != 0 || !IsAcceptedExtension(bytes)) continue;
        AddOnePath(bytes, password, refused);
    }
    ReportRefused(refused);
}

void TFrmMetadata::DropFiles(const QList<QUrl>& urls) {
    if (ListLocked()) return;
    ShowHelpPanel(2);
    HideRunSummary();
    QStringList refused;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        // The encoded form keeps every byte of the name, also those that are not UTF-8.
        const QByteArray bytes =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        const std::string path(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        // Dropped folders are walked. Dropped files with another extension are skipped silently,
        // unlike the same files given from outside the window.
        if (IsFolder(path)) {
            AddFolder(path, OpenPassword(), refused);
            continue;
        }
        if (!IsAcceptedExtension(path)) continue;
        AddOnePath(path, OpenPassword(), refused);
    }
    UpdateCheckAllImage();
    ReportRefused(refused);
}

// While the list is locked, paths from outside are queued in pendingFiles_ in their order.
// AskAndRun and EndRun hand the queue back here once the list is free again.
void TFrmMetadata::AddOutsideFiles(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    if (ListLocked()) {
        pendingFiles_.insert(pendingFiles_.end(), paths.begin(), paths.end());
        return;
    }
    ShowHelpPanel(2);
    HideRunSummary();
    QStringList refused;
    for (const std::string& path : paths) {
        if (IsFolder(path)) {
            AddFolder(path, OpenPassword(), refused);
            continue;
        }
        // A file named from outside is told why it was left out, whereas the dialog and drop paths
        // skip such a file silently.
        if (!IsAcceptedExtension(path)) {
            refused << QStringLiteral("%1: %2").arg(
                Q(infobatch::DisplayPath(path)),
                LocalText("文件名不以 .pdf 结尾", "its name does not end in .pdf"));
            continue;
        }
        AddOnePath(path, OpenPassword(), refused);
    }
    UpdateCheckAllImage();
    ReportRefused(refused);
}

void TFrmMetadata::AddOnePath(const std::string& path, const std::string& password,
                              QStringList& refused) {
    // The model decides whether the file becomes a row. Only the Refused outcome is reported. When
    // Why is None, the model's own Reason text is used; otherwise the text is built from the
    // reason id and its detail.
    const infobatch::TAddResult result = model_->AddFileRow(path, password, state_.LanguageIndex);
    if (result.Outcome == infobatch::TAddOutcome::Refused) {
        const std::string reason =
            result.Why == infobatch::TReasonId::None
                ? result.Reason
                : infobatch::ReasonText(state_.LanguageIndex, result.Why, result.Detail);
        refused << QStringLiteral("%1: %2").arg(Q(infobatch::DisplayPath(path)), Q(reason));
    }
    // The check-all picture is updated after every file, so it follows the list during a long
    // walk.
    UpdateCheckAllImage();
}

void TFrmMetadata::ReportRefused(const QStringList& refused) {
    // An empty list shows no message. With 45 refusals, the message lists the first 30 and ends
    // with "… and 15 more".
    if (refused.isEmpty()) return;
    // A folder can hold any number of them; the message stays readable.
    constexpr qsizetype MostShown = 30;
    QStringList shown = refused.mid(0, MostShown);
    if (refused.size() > MostShown)
        shown << LocalText("……以及另外 %1 项", "… and %1 more").arg(refused.size() - MostShown);
    ReportError(LocalText("以下文件无法添加：", "These files could not be added:") +
                QStringLiteral("\n\n") + shown.join(QLatin1Char('\n')));
}

void TFrmMetadata::ActDeleteExecute() {
    ShowHelpPanel(2);
    HideRunSummary();
    if (ListLocked()) return;
    model_->RemoveSelected();
    UpdateCheckAllImage();
}

void TFrmMetadata::ActClearExecute() {
    ShowHelpPanel(2);
    HideRunSummary();
    if (ListLocked()) return;
    model_->Clear();
    UpdateCheckAllImage();
}

void TFrmMetadata::Img0Click() {
    // On an empty list there is nothing to toggle, so the click is ignored.
    if (ListLocked() || model_->rowCount() == 0) return;
    model_->ToggleAll();
    UpdateCheckAllImage();
}

void TFrmMetadata::UpdateCheckAllImage() {
    // The check-all state is used as an index into checkPictures_, so every value it can take must
    // have a picture.
    checkAllState_ = static_cast<int>(model_->List().CheckAllState());
    Img0->setPixmap(checkPictures_[static_cast<std::size_t>(checkAllState_)].pixmap(13, 13));
}

bool TFrmMetadata::VTSDragOver(const QObject* source, int targetRow) const {
    // The comparison with VTS tells the model whether the drag comes from the list itself, which
    // is a move of its rows, or from somewhere else.
    return !ListLocked() && model_->CanDrop(source == VTS, targetRow);
}

void TFrmMetadata::VTSDragDrop(int targetRow) {
    // The moved rows stay selected and the current row stays on its file.
    if (!ListLocked()) model_->MoveSelectedBefore(targetRow);
}

void TFrmMetadata::VTSGetPopupMenu(int row, int column) {
    const bool rows = model_->rowCount() > 0;
    popupRow_ = row;
    popupColumn_ = column;
    const bool onRow = row >= 0 && row < model_->rowCount();
    // A click below the last row gives a default TRowId. The onRow checks then keep both revert
    // entries disabled.
    const infobatch::TRowId id =
        onRow ? model_->List().Row(static_cast<std::size_t>(row)).Id : infobatch::TRowId{};
    const int entry = EntryOfColumn(column);
    // EntryOfColumn is negative for a column with no entry box, so single-value revert is only
    // offered on an entry column whose value is pending.
    PNRevert->setEnabled(!ListLocked() && onRow && entry >= 0 &&
                         model_->IsPending(id, static_cast<std::size_t>(entry)));
    PNRevertAll->setEnabled(!ListLocked() && onRow && model_->PendingValues(id) != nullptr);
    PN1->setEnabled(!ListLocked());
    PN3->setEnabled(!ListLocked() && rows);
    PN5->setEnabled(!ListLocked() && VTS->selectionModel()->hasSelection());
    PN6->setEnabled(!ListLocked() && rows);
    // Opening and locating a file stay enabled even while the list is locked, since neither
    // changes the list. Both commands act on the current row.
    PN8->setEnabled(row >= 0);
    PN9->setEnabled(row >= 0);
}

void TFrmMetadata::PN8Click() {
    const QModelIndex current = VTS->currentIndex();
    if (!current.isValid()) return;
    const infobatch::TFileNodeData& row =
        model_->List().Row(static_cast<std::size_t>(current.row())).Data;
    // The full path is Folder followed directly by FileName, with nothing added between them.
    hooks_.OpenUrl(QUrl::fromLocalFile(Q(row.Folder + row.FileName)));
}

void TFrmMetadata::PN9Click() {
    const QModelIndex current = VTS->currentIndex();
    if (!current.isValid()) return;
    const infobatch::TFileNodeData& row =
        model_->List().Row(static_cast<std::size_t>(current.row())).Data;
    const QString path = Q(row.Folder + row.FileName);
    // A file removed since it was added is not located, and no message is shown.
    if (QFileInfo::exists(path)) hooks_.Locate(path);
}

// Files dropped from the file manager.

void TFrmMetadata::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag that carries URLs is accepted here. Whether a URL is local, a folder or an accepted
    // file is decided only at the drop.
    if (!ListLocked() && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TFrmMetadata::dragMoveEvent(QDragMoveEvent* event) {
    if (!ListLocked() && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TFrmMetadata::dropEvent(QDropEvent* event) {
    // The lock is checked again at the drop, because a run may have started while the drag was
    // under way.
    if (ListLocked() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    DropFiles(event->mimeData()->urls());
}

}  // namespace infobatch::qt
