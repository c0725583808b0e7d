// Values edited in the list, file by file: reverting them, the check before a run, and values
// taken from and written to a CSV table.

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <map>
#include <optional>
#include <string>

#include "UPub_CsvTable.h"
#include "UPub_Declare.h"
#include "UPub_FileOperations.h"
#include "UnitFrmMetadata.h"
#include "WindowTexts.h"

namespace infobatch::qt {

namespace {

// A table larger than this is not one a person made for a list of files.
constexpr qint64 MaxTableSize = 64 * 1024 * 1024;
// Caps how many file names a warning lists; the rest are summed up in a single line.
constexpr qsizetype MostNamed = 5;

// Returns the names unchanged when there are five or fewer; otherwise keeps the first five and
// adds a counting line, so 8 names give 5 names plus "… and 3 more". The list is taken by value,
// so trimming it leaves the caller's list as it was.
QStringList Named(int32_t language, QStringList names) {
    if (names.size() > MostNamed) {
        const qsizetype more = names.size() - MostNamed;
        names = names.mid(0, MostNamed);
        names << InLanguage(language, "……以及另外 %1 个文件", "… and %1 more").arg(more);
    }
    return names;
}

}  // namespace

// Creates the import and export commands in M1 and the two revert commands in the popup menu,
// connects them, then gives them their texts. M1, ActPreview and popMenu_ are dereferenced here,
// so they must already exist.
void TFrmMetadata::BuildCellCommands() {
    ActImportValues = new QAction(this);
    ActImportValues->setObjectName(QStringLiteral("ActImportValues"));
    ActExportValues = new QAction(this);
    ActExportValues->setObjectName(QStringLiteral("ActExportValues"));
    connect(ActImportValues, &QAction::triggered, this, [this] { ActImportValuesExecute(); });
    connect(ActExportValues, &QAction::triggered, this, [this] { ActExportValuesExecute(); });
    // Before the run commands, after the ways to add files.
    M1->insertAction(ActPreview, ActImportValues);
    M1->insertAction(ActPreview, ActExportValues);
    // Each insertion goes before ActPreview, so the order becomes import, export, separator,
    // preview.
    M1->insertSeparator(ActPreview);

    // Parented to popMenu_, so these actions are deleted together with the popup menu.
    PNRevert = new QAction(popMenu_);
    PNRevert->setObjectName(QStringLiteral("PNRevert"));
    PNRevertAll = new QAction(popMenu_);
    PNRevertAll->setObjectName(QStringLiteral("PNRevertAll"));
    popMenu_->addSeparator();
    popMenu_->addAction(PNRevert);
    popMenu_->addAction(PNRevertAll);
    connect(PNRevert, &QAction::triggered, this, [this] { RevertValueClick(); });
    connect(PNRevertAll, &QAction::triggered, this, [this] { RevertFileValuesClick(); });
    // The actions have no text until this call.
    RetranslateCellCommands();
}

void TFrmMetadata::RetranslateCellCommands() {
    // The actions exist only after BuildCellCommands has run. All four are created together, so
    // checking one of them is enough.
    if (ActImportValues == nullptr) return;
    ActImportValues->setText(LocalText("导入值(&I)…", "&Import values…"));
    ActImportValues->setStatusTip(
        LocalText("从 CSV 表格读取列表中各文件的值，作为待写入的修改",
                  "Take the listed files' values from a CSV table, to be written by a run"));
    ActExportValues->setText(LocalText("导出值(&E)…", "&Export values…"));
    ActExportValues->setStatusTip(LocalText("将列表中各文件现在的值写入 CSV 表格",
                                            "Write the listed files' current values to a CSV "
                                            "table"));
    PNRevert->setText(LocalText("撤销修改的值(&V)", "Re&vert value"));
    PNRevertAll->setText(LocalText("撤销该文件所有修改的值(&W)", "Revert all values of the &file"));
}

// Reverts the single entry under the cell the context menu was opened on. EntryOfColumn gives -1
// for any column that is not an entry, such as the status column, and a row of -1 (below the last
// row) or out of range does nothing.
void TFrmMetadata::RevertValueClick() {
    const int entry = EntryOfColumn(popupColumn_);
    if (ListLocked() || entry < 0 || popupRow_ < 0 || popupRow_ >= model_->rowCount()) return;
    model_->RevertPending(model_->List().Row(static_cast<std::size_t>(popupRow_)).Id,
                          static_cast<std::size_t>(entry));
}

// Calls RevertPending without an entry, so every pending value of that row's file is reverted.
void TFrmMetadata::RevertFileValuesClick() {
    if (ListLocked() || popupRow_ < 0 || popupRow_ >= model_->rowCount()) return;
    model_->RevertPending(model_->List().Row(static_cast<std::size_t>(popupRow_)).Id);
}

// Counts checked rows whose file has at least one pending value. PendingValues is null for a row
// with none, so a checked row whose edits were all reverted is not counted.
std::size_t TFrmMetadata::CheckedPendingCount() const {
    std::size_t count = 0;
    for (const infobatch::TFileRow& row : model_->List().Rows())
        if (row.Check == infobatch::TCheckState::Checked &&
            model_->PendingValues(row.Id) != nullptr)
            ++count;
    return count;
}

// Gives the first problem found in list order, or an empty string. Only checked rows with pending
// values are examined. Within one file, lengths are checked entry by entry before FieldProblem
// runs on the file's values as a whole.
QString TFrmMetadata::PendingProblem() const {
    const int32_t language = state_.LanguageIndex;
    for (const infobatch::TFileRow& row : model_->List().Rows()) {
        const infobatch::TInfoValues* values = model_->PendingValues(row.Id);
        if (row.Check != infobatch::TCheckState::Checked || values == nullptr) continue;
        const QString file = Q(infobatch::DisplayPath(row.Data.Folder + row.Data.FileName));
        const std::vector<infobatch::TInfoEntry>& entries = infobatch::InfoEntries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Each entry names its optional member of TInfoValues through a member pointer; an
            // empty optional means the entry has no pending edit.
            const std::optional<std::string>& value = values->*entries[i].Value;
            // The length is measured in QString units (UTF-16), so a character outside the Basic
            // Multilingual Plane counts as two.
            if (value && Q(*value).size() > infobatch::MaxEntryLength)
                return InLanguage(language, "%1：%2的值超过 %3 个字符",
                                  "%1: the value of %2 holds more than %3 characters")
                    .arg(file, EntryName(language, i))
                    .arg(infobatch::MaxEntryLength);
        }
        if (const std::string problem = infobatch::FieldProblem(*values); !problem.empty())
            return InLanguage(language, "%1：无法填充修改的值：%2",
                              "%1: an edited value cannot be filled in: %2")
                .arg(file, Q(problem));
    }
    return {};
}

void TFrmMetadata::ActImportValuesExecute() {
    ShowHelpPanel(2);
    if (ListLocked()) return;
    const int32_t language = state_.LanguageIndex;
    const QString path = hooks_.ChooseOpenFile(
        LocalText("导入值", "Import values"),
        LocalText("CSV 表格 (*.csv);;所有文件 (*)", "CSV tables (*.csv);;All files (*)"),
        LastDialogFolder());
    if (path.isEmpty()) return;
    RememberDialogFolder(path, false);
    QFile file(path);
    // The size is checked before opening, so an oversized table is never read.
    if (QFileInfo(path).size() > MaxTableSize || !file.open(QIODevice::ReadOnly)) {
        ShowWarning(
            InLanguage(language, "无法读取表格 %1。", "The table %1 cannot be read.").arg(path));
        return;
    }
    // Reading at most one byte past the limit still catches a file that grew after the size check.
    const QByteArray bytes = file.read(MaxTableSize + 1);
    if (bytes.size() > MaxTableSize) {
        ShowWarning(
            InLanguage(language, "无法读取表格 %1。", "The table %1 cannot be read.").arg(path));
        return;
    }
    const std::string folder = infobatch::FolderOf(QFile::encodeName(path).toStdString());
    const infobatch::TCsvTable table =
        infobatch::ReadCsvTable(std::string_view(bytes.constData(), bytes.size()), folder);
    if (!table.Error.empty()) {
        ShowWarning(InLanguage(language, "无法读取表格 %1：%2", "The table %1 cannot be read: %2")
                        .arg(path, Q(table.Error)));
        return;
    }

    // A row names a listed file by its path, or by another path to the same file.
    std::map<std::string, infobatch::TRowId> byPath;
    // FileKeyOf can yield nothing, and such files can be matched only by path. On a duplicate path
    // or key, emplace keeps the first row.
    std::map<infobatch::TFileKey, infobatch::TRowId> byKey;
    for (const infobatch::TFileRow& row : model_->List().Rows()) {
        const std::string listed = row.Data.Folder + row.Data.FileName;
        byPath.emplace(listed, row.Id);
        if (const auto key = infobatch::FileKeyOf(listed)) byKey.emplace(*key, row.Id);
    }
    std::size_t taken = 0;
    QStringList unlisted;
    for (const infobatch::TCsvRow& row : table.Rows) {
        std::optional<infobatch::TRowId> id;
        // An exact path match is tried first; the file key is consulted only when no listed path
        // is equal.
        if (const auto found = byPath.find(row.SourceFile); found != byPath.end()) {
            id = found->second;
        } else if (const auto key = infobatch::FileKeyOf(row.SourceFile)) {
            if (const auto same = byKey.find(*key); same != byKey.end()) id = same->second;
        }
        if (!id) {
            unlisted << Q(infobatch::DisplayPath(row.SourceFile));
            continue;
        }
        const std::vector<infobatch::TInfoEntry>& entries = infobatch::InfoEntries();
        // Only the entries the table row sets become pending; the file's other pending values stay
        // as they were.
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (const std::optional<std::string>& value = row.Values.*entries[i].Value)
                model_->SetPending(*id, i, *value);
        // Counts matched rows of the table, so a file named by two rows counts twice.
        ++taken;
    }
    // This status is shown even when some rows were skipped, alongside the warning below.
    LabStatus->setText(
        InLanguage(language, "已导入 %1 个文件的值。", "Values of %1 files imported.").arg(taken));
    if (!unlisted.isEmpty()) {
        ShowWarning(InLanguage(language, "表格中以下文件不在列表中，未添加也未导入：",
                               "These files of the table are not in the list; they were neither "
                               "added nor imported:") +
                    QLatin1Char('\n') + Named(language, unlisted).join(QLatin1Char('\n')));
    }
}

// Unlike import, export is not refused while the list is locked, because it changes no row.
void TFrmMetadata::ActExportValuesExecute() {
    ShowHelpPanel(2);
    const int32_t language = state_.LanguageIndex;
    // An empty list returns before any dialog is shown.
    if (model_->rowCount() == 0) return;
    const QString path = hooks_.ChooseSaveFile(
        LocalText("导出值", "Export values"),
        LocalText("CSV 表格 (*.csv);;所有文件 (*)", "CSV tables (*.csv);;All files (*)"),
        LastDialogFolder());
    if (path.isEmpty()) return;
    RememberDialogFolder(path, false);
    // The text is the header line, then one line per read file: its path followed by each of its
    // Whole values, separated by commas.
    std::string text = infobatch::CsvHeader() + "\n";
    QStringList unread;
    std::size_t written = 0;
    for (const infobatch::TFileRow& row : model_->List().Rows()) {
        const std::string file = row.Data.Folder + row.Data.FileName;
        const TCurrentValues* values = model_->CurrentValues(row.Id);
        // A file not read (yet) has no values to write; a row of empty cells would clear its
        // entries when the table is taken back.
        if (values == nullptr || !values->Loaded) {
            unread << Q(infobatch::DisplayPath(file));
            continue;
        }
        text += infobatch::CsvField(file);
        for (const std::string& value : values->Whole)
            text += "," + infobatch::CsvField(value);
        text += "\n";
        ++written;
    }
    // QSaveFile replaces the target only on commit. A failed open, a short write or a failed
    // commit therefore leaves any existing table as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !out.commit()) {
        ShowWarning(
            InLanguage(language, "无法写入表格 %1：%2", "The table %1 cannot be written: %2")
                .arg(path, out.errorString()));
        return;
    }
    // Reached even when every row was unread, in which case the count is 0 and the table holds
    // only the header.
    LabStatus->setText(
        InLanguage(language, "已导出 %1 个文件的值。", "Values of %1 files exported.")
            .arg(written));
    if (!unread.isEmpty()) {
        ShowWarning(InLanguage(language, "以下文件的信息未能读取，未写入表格：",
                               "These files' information could not be read; they are not in the "
                               "table:") +
                    QLatin1Char('\n') + Named(language, unread).join(QLatin1Char('\n')));
    }
}

}  // namespace infobatch::qt
