// A file's own values edited in the list: shown bold until a run writes them, winning over the
// boxes for that file alone, reverted from the popup, refused during a run, and taken from and
// written to a CSV table.

#include <QAction>
#include <QCheckBox>
#include <QFont>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTreeView>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "GuiFixture.h"
#include "UPub_CsvTable.h"
#include "UPub_FileOperations.h"
#include "WindowTexts.h"

using infobatch::qt::AnswerYes;
using infobatch::qt::ColFirstEntry;
using infobatch::qt::TFileListModel;
using infobatch::qt::testing::EntryOf;
using infobatch::qt::testing::FileBytes;
using infobatch::qt::testing::TWindowFixture;
using infobatch::qt::testing::U;

namespace {

// Entry columns in table order.
constexpr int ColAuthor = ColFirstEntry;
// Pending entries are indexed by the column less ColFirstEntry, so Author is entry 0, Title entry
// 1 and Keywords entry 3, as the IsPending calls below use them.
constexpr int ColTitle = ColFirstEntry + 1;
constexpr int ColKeywords = ColFirstEntry + 3;

// True once every listed row has values read from its file; CurrentValues stays null until the
// background read lands, so callers poll this with QTRY_VERIFY. An empty list counts as all read.
bool AllValuesRead(TWindowFixture& f) {
    for (const infobatch::TFileRow& row : f.Window->Model().List().Rows())
        if (f.Window->Model().CurrentValues(row.Id) == nullptr) return false;
    return true;
}

// Reads any role of a cell as text: EditRole gives the value as typed, ToolTipRole the hint, and
// DisplayRole what the list shows.
QString Cell(TWindowFixture& f, int row, int column, int role = Qt::DisplayRole) {
    auto& model = f.Window->Model();
    return model.data(model.index(row, column), role).toString();
}

// No font role at all counts as not bold; bold is how a pending edit is shown.
bool IsBold(TWindowFixture& f, int row, int column) {
    auto& model = f.Window->Model();
    const QVariant font = model.data(model.index(row, column), Qt::FontRole);
    return font.isValid() && font.value<QFont>().bold();
}

// Maps a view row to the row's id through the list's current order; pending values are kept by id,
// so sorting does not move them to another file.
infobatch::TRowId IdOf(TWindowFixture& f, int row) {
    return f.Window->Model().List().Row(static_cast<std::size_t>(row)).Id;
}

// Edits a cell as the user does: F2 on it, the text typed over, Return.
bool EditCell(TWindowFixture& f, int row, int column, const QString& text) {
    auto* view = f.Find<QTreeView>("VTS");
    const QModelIndex cell = f.Window->Model().index(row, column);
    view->setCurrentIndex(cell);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F2);
    // No editor appears when the cell is not editable, as during a run, and then the edit is
    // reported as failed.
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(cell));
    if (editor == nullptr) return false;
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate takes the value on its next turn.
    return QTest::qWaitFor([&] { return view->indexWidget(cell) == nullptr; }, 5000);
}

// A click toggles the box, so it is clicked only while unchecked, which makes repeated calls
// harmless.
void KeepEmptyBoxes(TWindowFixture& f) {
    auto* option = f.Find<QCheckBox>("CBKeepEmpty");
    if (!option->isChecked()) option->click();
}

// Returns an empty path when the file cannot be created, and an empty answer is what the fixture's
// dialogs take as cancelled.
QString WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(text);
    return path;
}

// The file's Author as pdfinfo reads it, or null without pdfinfo.
QString PdfinfoAuthor(const QString& path) {
    // A null result means pdfinfo is absent and the check is skipped; U("") means no Author line
    // was printed, which still fails the comparison.
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (pdfinfo.isEmpty()) return {};
    QProcess process;
    process.start(pdfinfo, {path});
    // A hung pdfinfo yields text that can never equal the expected author, so the test fails
    // instead of waiting.
    if (!process.waitForFinished(20000)) return U("(pdfinfo did not finish)");
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n'))
        if (line.startsWith(U("Author:"))) return line.mid(7).trimmed();
    return U("");
}

}  // namespace

// QtTest runs each private slot as a test, and a slot's _data twin supplies rows that QFETCH reads
// inside it.
class CellEditTest : public QObject {
    Q_OBJECT

private slots:
    void editedValueWinsOverTheBoxAndIsWritten();
    void revertFromThePopup_data();
    void revertFromThePopup();
    void editedValuesAloneAreSomethingToChange();
    void editingRefusedDuringARun();
    void sortByAnEntry();
    void importThenExportRoundTrip();
    void importRefusesBrokenTables_data();
    void importRefusesBrokenTables();
};

void CellEditTest::editedValueWinsOverTheBoxAndIsWritten() {
    TWindowFixture f("en_US.UTF-8");
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    f.Window->ShowHelpPanel(2);
    const QString own = f.Sample("own.pdf", "document-base.pdf");
    const QString boxed = f.Sample("boxed.pdf", "document-base.pdf");
    f.Window->AddChosenFiles({own, boxed});
    // Values are read in the background after files are added, so every check on cells waits for
    // that first.
    QTRY_VERIFY(AllValuesRead(f));
    auto& model = f.Window->Model();
    QCOMPARE(model.headerData(ColAuthor, Qt::Horizontal, Qt::DisplayRole).toString(), U("Author"));
    QCOMPARE(Cell(f, 0, ColAuthor), U("Test Suite"));
    QCOMPARE(Cell(f, 0, ColTitle), U("Fixture document"));
    QVERIFY(!IsBold(f, 0, ColAuthor));

    // A field is filled in per file, as in a box.
    QVERIFY(EditCell(f, 0, ColAuthor, U("  Cell {n}  ")));
    // Only row 0's Author is pending; the other file has no edits.
    QVERIFY(model.IsPending(IdOf(f, 0), 0));
    QVERIFY(!model.IsPending(IdOf(f, 1), 0));
    QVERIFY(IsBold(f, 0, ColAuthor));
    QVERIFY(!IsBold(f, 0, ColTitle));
    // The edit is kept as typed, with spaces and the {n} field, and is only filled in and trimmed
    // when a preview or run uses it.
    QCOMPARE(Cell(f, 0, ColAuthor, Qt::EditRole), U("  Cell {n}  "));
    const QString tip = Cell(f, 0, ColAuthor, Qt::ToolTipRole);
    // The tooltip shows both the edited value and the value the file holds now.
    QVERIFY2(tip.contains(U("Cell {n}")) && tip.contains(U("Test Suite")), qPrintable(tip));
    // The editor takes what a box takes.
    auto* view = f.Find<QTreeView>("VTS");
    view->setCurrentIndex(model.index(1, ColTitle));
    QTest::keyClick(view, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(model.index(1, ColTitle)));
    QVERIFY(editor != nullptr);
    // The cell editor has the same length limit as the entry boxes.
    QCOMPARE(editor->maxLength(), infobatch::MaxEntryLength);
    QTest::keyClick(editor, Qt::Key_Escape);
    // Escape leaves the editor without storing anything, so no edit becomes pending.
    QVERIFY(!model.IsPending(IdOf(f, 1), 1));

    // The boxes hold for every file; the edited entry is the file's own.
    KeepEmptyBoxes(f);
    f.Find<QLineEdit>("EZZ")->setText(U("Boxed author"));
    f.Find<QLineEdit>("EBT")->setText(U("Boxed title"));
    f.Find<QAction>("ActPreview")->trigger();
    // The preview is captured by the fixture's record rather than shown.
    QTRY_COMPARE(f.Record.Previews.size(), 1u);
    const auto changeOf = [](const infobatch::TFilePreview& file, const std::string& key) {
        for (const infobatch::TEntryChange& change : file.Changes)
            if (change.Key == key) return change.New;
        return std::string("(no change)");
    };
    const infobatch::qt::TPreview& preview = f.Record.Previews[0];
    // Row 0 is file number 1, so "  Cell {n}  " fills in as "Cell 1" once trimmed; it wins over
    // the Author box for this file only.
    QCOMPARE(changeOf(preview.Files[0], "Author"), "Cell 1");
    // The Title was not edited in the list, so the box value holds for the edited file as well.
    QCOMPARE(changeOf(preview.Files[0], "Title"), "Boxed title");
    QCOMPARE(changeOf(preview.Files[1], "Author"), "Boxed author");

    // The confirmation question is answered yes, and its text is kept in Record.Questions.
    f.Record.Answer = AnswerYes;
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    QVERIFY(f.TriggerRun());
    QVERIFY2(f.Record.Questions.last().contains(
                 U("1 file takes values edited in the list, which win over the boxes.")),
             qPrintable(f.Record.Questions.last()));
    QVERIFY(finished.wait(20000));
    QCOMPARE(EntryOf(own, "Author"), "Cell 1");
    QCOMPARE(EntryOf(own, "Title"), "Boxed title");
    QCOMPARE(EntryOf(boxed, "Author"), "Boxed author");
    // Where pdfinfo is installed, a second reader confirms what was written.
    if (const QString author = PdfinfoAuthor(own); !author.isNull()) QCOMPARE(author, U("Cell 1"));
    // Written: no longer pending, and the cell shows the file as read again.
    QVERIFY(model.PendingValues(IdOf(f, 0)) == nullptr);
    // The file is read again after the run, so the cell is polled until it shows the written
    // value.
    QTRY_COMPARE(Cell(f, 0, ColAuthor), U("Cell 1"));
    QVERIFY(!IsBold(f, 0, ColAuthor));
}

// Each row gives a locale and the two popup texts expected in it, with & marking the shortcut
// letter.
void CellEditTest::revertFromThePopup_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("revertOne");
    QTest::addColumn<QString>("revertAll");
    QTest::newRow("English") << U("en_US.UTF-8") << U("Re&vert value")
                             << U("Revert all values of the &file");
    QTest::newRow("Chinese") << U("zh_CN.UTF-8") << U("撤销修改的值(&V)")
                             << U("撤销该文件所有修改的值(&W)");
}

void CellEditTest::revertFromThePopup() {
    QFETCH(QString, language);
    QFETCH(QString, revertOne);
    QFETCH(QString, revertAll);
    // The fixture takes the locale as a C string.
    TWindowFixture f(language.toUtf8().constData());
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    f.Window->ShowHelpPanel(2);
    f.Window->AddChosenFiles({f.Sample("a.pdf", "document-base.pdf")});
    QTRY_VERIFY(AllValuesRead(f));
    auto& model = f.Window->Model();
    auto* one = f.Find<QAction>("PNRevert");
    auto* all = f.Find<QAction>("PNRevertAll");
    QCOMPARE(one->text(), revertOne);
    QCOMPARE(all->text(), revertAll);
    // Building the popup for a cell sets which revert actions are enabled; with no edits neither
    // is.
    f.Window->VTSGetPopupMenu(0, ColAuthor);
    QVERIFY(!one->isEnabled());
    QVERIFY(!all->isEnabled());

    // A value edited back to what the file holds, as a run would write it, is no edit.
    QVERIFY(EditCell(f, 0, ColAuthor, U("  Test Suite ")));
    QVERIFY(model.PendingValues(IdOf(f, 0)) == nullptr);
    QVERIFY(EditCell(f, 0, ColAuthor, U("New author")));
    // An empty value is still an edit when the file holds something, here Keywords "a b c", so it
    // is pending and bold.
    QVERIFY(EditCell(f, 0, ColKeywords, U("")));
    QCOMPARE(Cell(f, 0, ColKeywords, Qt::EditRole), U(""));
    QVERIFY(IsBold(f, 0, ColKeywords));

    // Over a cell left as it is only the whole file can be reverted.
    f.Window->VTSGetPopupMenu(0, ColTitle);
    QVERIFY(!one->isEnabled());
    QVERIFY(all->isEnabled());
    f.Window->VTSGetPopupMenu(0, ColAuthor);
    QVERIFY(one->isEnabled());
    // Reverting one value drops only Author; the Keywords edit, entry 3, stays pending.
    one->trigger();
    QVERIFY(!model.IsPending(IdOf(f, 0), 0));
    QCOMPARE(Cell(f, 0, ColAuthor), U("Test Suite"));
    QVERIFY(model.IsPending(IdOf(f, 0), 3));
    f.Window->VTSGetPopupMenu(0, ColKeywords);
    // Reverting all drops the file's pending set entirely, and the cell shows the file's Keywords
    // again.
    all->trigger();
    QVERIFY(model.PendingValues(IdOf(f, 0)) == nullptr);
    QCOMPARE(Cell(f, 0, ColKeywords), U("a b c"));
    QVERIFY(!IsBold(f, 0, ColKeywords));

    // A removed row takes its edits with it.
    QVERIFY(EditCell(f, 0, ColTitle, U("Gone")));
    // Deleting the selected rows also discards their pending edits.
    f.Find<QTreeView>("VTS")->selectAll();
    f.Find<QAction>("ActDelete")->trigger();
    QVERIFY(model.Pending().empty());
}

void CellEditTest::editedValuesAloneAreSomethingToChange() {
    TWindowFixture f("en_US.UTF-8");
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    f.Window->ShowHelpPanel(2);
    const QString edited = f.Sample("edited.pdf", "document-base.pdf");
    const QString left = f.Sample("left.pdf", "document-base.pdf");
    f.Window->AddChosenFiles({edited, left});
    QTRY_VERIFY(AllValuesRead(f));
    KeepEmptyBoxes(f);
    f.Find<QAction>("ActPreview")->trigger();
    // With no boxes filled and no edits, the preview finds nothing to change and warns instead of
    // showing a preview.
    QCOMPARE(f.Record.Warnings.size(), 1);

    QVERIFY(EditCell(f, 0, ColTitle, U("Only here")));
    // An unchecked file's edit is not a change of the run.
    auto& model = f.Window->Model();
    // Column 0 carries the check box; an unchecked file is left out of the run, so its edit no
    // longer counts and the preview warns again.
    QVERIFY(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    f.Find<QAction>("ActPreview")->trigger();
    QCOMPARE(f.Record.Warnings.size(), 2);
    QVERIFY(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));

    // A field that cannot be filled in is refused before anything is read.
    QVERIFY(EditCell(f, 0, ColAuthor, U("{nosuchfield}")));
    f.Find<QAction>("ActPreview")->trigger();
    QCOMPARE(f.Record.Warnings.size(), 3);
    QVERIFY2(f.Record.Warnings.last().contains(U("edited.pdf")),
             qPrintable(f.Record.Warnings.last()));
    QVERIFY(f.Record.Previews.empty());
    f.Window->VTSGetPopupMenu(0, ColAuthor);
    // Reverting the bad Author leaves only the Title edit, so the run can go ahead.
    f.Find<QAction>("PNRevert")->trigger();

    f.Record.Answer = AnswerYes;
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    QVERIFY(f.TriggerRun());
    QVERIFY(finished.wait(20000));
    // The run itself raises no further warning.
    QCOMPARE(f.Record.Warnings.size(), 3);
    QCOMPARE(EntryOf(edited, "Title"), "Only here");
    // The reverted Author keeps the file's value, and the other file is left as it was.
    QCOMPARE(EntryOf(edited, "Author"), "Test Suite");
    QCOMPARE(EntryOf(left, "Title"), "Fixture document");

    // The run is recorded like any other, and undone.
    f.Find<QAction>("ActUndo")->trigger();
    // Undo asks first, naming the run as one of edited values.
    QVERIFY2(f.Record.Questions.last().contains(U("own values of 1 file")),
             qPrintable(f.Record.Questions.last()));
    // The end of the undo is awaited through the next message it records as a warning.
    QTRY_VERIFY_WITH_TIMEOUT(f.Record.Warnings.size() > 3, 20000);
    QCOMPARE(EntryOf(edited, "Title"), "Fixture document");
}

void CellEditTest::editingRefusedDuringARun() {
    TWindowFixture f("en_US.UTF-8");
    std::atomic<bool> release{false};
    // The job hook blocks on the flag, keeping the run open while editing is tried; it polls
    // because the job runs on another thread.
    f.Window->Hooks().Job = [&release](const std::string&, const std::string&,
                                       const infobatch::TInfoValues&,
                                       const infobatch::TJobOptions&) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Once released, the job reports the file as complete.
        return infobatch::TJobResult{infobatch::jsComplete, {}};
    };
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    f.Window->ShowHelpPanel(2);
    f.Window->AddChosenFiles({f.Sample("a.pdf", "document-base.pdf")});
    QTRY_VERIFY(AllValuesRead(f));
    auto& model = f.Window->Model();
    const QModelIndex author = model.index(0, ColAuthor);
    QVERIFY(model.flags(author) & Qt::ItemIsEditable);

    // An edit still open when Run is chosen is the run's.
    auto* view = f.Find<QTreeView>("VTS");
    view->setCurrentIndex(author);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(author));
    QVERIFY(editor != nullptr);
    // Text is typed without Return, so the editor is still open when the run starts.
    editor->setText(U("Typed, not yet entered"));
    f.Record.Answer = AnswerYes;
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    QVERIFY(f.TriggerRun());
    QVERIFY(f.Window->IsRunning());
    // Starting the run closes the open editor and takes its text as a pending edit for this run.
    QVERIFY(view->indexWidget(author) == nullptr);
    QVERIFY(model.IsPending(IdOf(f, 0), 0));

    // While running, the cell is not editable, setData refuses the change, F2 opens no editor, and
    // import and both revert actions are disabled.
    QVERIFY(!(model.flags(author) & Qt::ItemIsEditable));
    QVERIFY(!model.setData(author, U("During the run"), Qt::EditRole));
    view->setCurrentIndex(author);
    QTest::keyClick(view, Qt::Key_F2);
    QVERIFY(view->indexWidget(author) == nullptr);
    QVERIFY(!f.Find<QAction>("ActImportValues")->isEnabled());
    f.Window->VTSGetPopupMenu(0, ColAuthor);
    QVERIFY(!f.Find<QAction>("PNRevert")->isEnabled());
    QVERIFY(!f.Find<QAction>("PNRevertAll")->isEnabled());
    // Triggering a disabled QAction does nothing, so the pending value is unchanged.
    f.Find<QAction>("PNRevertAll")->trigger();
    QCOMPARE(Cell(f, 0, ColAuthor, Qt::EditRole), U("Typed, not yet entered"));

    // Releasing the hook lets the job finish and the run end.
    release = true;
    QVERIFY(finished.wait(20000));
    QVERIFY(model.PendingValues(IdOf(f, 0)) == nullptr);
    // Editable again once the file was read again.
    QTRY_VERIFY(model.flags(author) & Qt::ItemIsEditable);
    QVERIFY(f.Find<QAction>("ActImportValues")->isEnabled());
}

void CellEditTest::sortByAnEntry() {
    TWindowFixture f("en_US.UTF-8");
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    f.Window->ShowHelpPanel(2);
    // 2.pdf is made from the default sample, and its Author sorts ahead of "Alpha".
    f.Window->AddChosenFiles({f.Sample("1.pdf", "document-base.pdf"), f.Sample("2.pdf"),
                              f.Sample("3.pdf", "document-base.pdf")});
    QTRY_VERIFY(AllValuesRead(f));
    // The edited value is the one sorted by.
    QVERIFY(EditCell(f, 2, ColAuthor, U("Alpha")));
    auto* header = f.Find<QTreeView>("VTS")->header();
    header->setSortIndicator(ColAuthor, Qt::AscendingOrder);
    QCOMPARE(f.Window->Model().SortColumn(), ColAuthor);
    QCOMPARE(f.Names(), QStringList({"2.pdf", "3.pdf", "1.pdf"}));
    header->setSortIndicator(ColAuthor, Qt::DescendingOrder);
    // Descending order is the exact reverse of the ascending one.
    QCOMPARE(f.Names(), QStringList({"1.pdf", "3.pdf", "2.pdf"}));
    // A file added later takes its place once its values are read.
    header->setSortIndicator(ColAuthor, Qt::AscendingOrder);
    f.Window->AddChosenFiles({f.Sample("0.pdf", "document-base.pdf")});
    QTRY_VERIFY(AllValuesRead(f));
    // The new file is placed only once its values are read; its "Test Suite" sorts after "Alpha".
    QTRY_COMPARE(f.Names(), QStringList({"2.pdf", "3.pdf", "0.pdf", "1.pdf"}));
}

void CellEditTest::importThenExportRoundTrip() {
    TWindowFixture f("en_US.UTF-8");
    const QString first = f.Sample("first.pdf", "document-base.pdf");
    // A name with a subfolder and a comma checks both folder-relative paths and CSV quoting.
    const QString second = f.Sample("sub/second, quoted.pdf", "document-base.pdf");
    const QString untouched = f.Sample("untouched.pdf", "document-base.pdf");
    f.Window->AddChosenFiles({first, second, untouched});
    QTRY_VERIFY(AllValuesRead(f));
    auto& model = f.Window->Model();

    // Relative paths are the table's folder's; a file not listed is named, not added.
    const QString table =
        WriteText(f.FilesPath() + "values.csv",
                  "\xEF\xBB\xBFSourceFile,Title,Keywords,Other\n" + first.toUtf8() +
                      ",\"Imported, first\",,ignored\n"
                      "\"sub/second, quoted.pdf\",Second {n},\"x \"\"y\"\"\",\n"
                      "elsewhere.pdf,Never,,\n");
    f.Record.OpenFileAnswer = table;
    f.Find<QAction>("ActImportValues")->trigger();
    // The unlisted file is only named in one warning; no row is added for it.
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(f.Record.Warnings.size(), 1);
    QVERIFY2(f.Record.Warnings[0].contains(U("elsewhere.pdf")), qPrintable(f.Record.Warnings[0]));
    QCOMPARE(Cell(f, 0, ColTitle), U("Imported, first"));
    QVERIFY(IsBold(f, 0, ColTitle));
    QVERIFY(IsBold(f, 0, ColKeywords));
    QCOMPARE(Cell(f, 1, ColTitle, Qt::EditRole), U("Second {n}"));
    QCOMPARE(Cell(f, 1, ColKeywords), U("x \"y\""));
    // Author is no column of the table, so it is not pending; the file the table leaves out gets
    // no pending values.
    QVERIFY(!model.IsPending(IdOf(f, 0), 0));
    QVERIFY(model.PendingValues(IdOf(f, 2)) == nullptr);

    f.Record.Answer = AnswerYes;
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    // The run is started with empty boxes kept, so only the imported values change.
    KeepEmptyBoxes(f);
    QVERIFY(f.TriggerRun());
    QVERIFY(finished.wait(20000));
    QCOMPARE(EntryOf(first, "Title"), "Imported, first");
    // The empty Keywords field in the table is written as an empty entry.
    QCOMPARE(EntryOf(first, "Keywords"), "");
    // Row 1 is file number 2, so "Second {n}" is written as "Second 2".
    QCOMPARE(EntryOf(second, "Title"), "Second 2");
    QVERIFY(model.Pending().empty());
    QTRY_VERIFY(AllValuesRead(f));
    QCOMPARE(Cell(f, 1, ColTitle), U("Second 2"));

    // The export is what --show --csv writes, the files' values as they are now.
    const QString exported = f.FilesPath() + "exported.csv";
    f.Record.SaveFileAnswer = exported;
    f.Find<QAction>("ActExportValues")->trigger();
    // A successful export adds no warning.
    QCOMPARE(f.Record.Warnings.size(), 1);
    std::string expected = infobatch::CsvHeader() + "\n";
    for (const QString& path : {first, second, untouched}) {
        const infobatch::TFileInfo info = infobatch::ReadFileInfo(path.toStdString(), {});
        expected += infobatch::CsvField(path.toStdString());
        for (const infobatch::TInfoEntry& entry : infobatch::InfoEntries())
            expected += "," + infobatch::CsvField(info.Entry(entry.Key));
        expected += "\n";
    }
    QCOMPARE(FileBytes(exported).toStdString(), expected);
    QVERIFY(FileBytes(exported).contains("\"Imported, first\""));

    // Taken back as it is, it asks for no change.
    f.Record.OpenFileAnswer = exported;
    f.Find<QAction>("ActImportValues")->trigger();
    QVERIFY(model.Pending().empty());
    QCOMPARE(f.Record.Warnings.size(), 1);
    // Cancelled dialogs do nothing.
    f.Record.OpenFileAnswer.clear();
    f.Record.SaveFileAnswer.clear();
    f.Find<QAction>("ActImportValues")->trigger();
    f.Find<QAction>("ActExportValues")->trigger();
    QCOMPARE(f.Record.Warnings.size(), 1);
    // Every dialog that is opened is recorded by title, including the cancelled ones.
    QCOMPARE(f.Record.FileDialogs,
             QStringList({U("Import values"), U("Export values"), U("Import values"),
                          U("Import values"), U("Export values")}));
}

// Each row gives table bytes and a fragment the warning must contain; an empty table means no file
// is written, so the import points at a missing path.
void CellEditTest::importRefusesBrokenTables_data() {
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("warning");
    QTest::newRow("no SourceFile column") << QByteArray("Title\nx\n") << U("SourceFile");
    QTest::newRow("unterminated quote") << QByteArray("SourceFile,Title\n\"a.pdf,x\n") << U("line");
    // The bytes 0xFF and 0xFE cannot occur in valid UTF-8.
    QTest::newRow("not UTF-8") << QByteArray("SourceFile,Title\na.pdf,\xff\xfe\n") << U("line");
    QTest::newRow("missing file") << QByteArray() << U("cannot be read");
}

void CellEditTest::importRefusesBrokenTables() {
    QFETCH(QByteArray, table);
    QFETCH(QString, warning);
    TWindowFixture f("en_US.UTF-8");
    f.Window->AddChosenFiles({f.Sample("a.pdf", "document-base.pdf")});
    QTRY_VERIFY(AllValuesRead(f));
    f.Record.OpenFileAnswer = table.isEmpty() ? f.FilesPath() + "nothing-here.csv"
                                              : WriteText(f.FilesPath() + "table.csv", table);
    f.Find<QAction>("ActImportValues")->trigger();
    // A broken table gives exactly one warning and stores none of its values.
    QCOMPARE(f.Record.Warnings.size(), 1);
    QVERIFY2(f.Record.Warnings[0].contains(warning), qPrintable(f.Record.Warnings[0]));
    QVERIFY(f.Window->Model().Pending().empty());
}

// QTEST_MAIN supplies main, which builds the application and runs every slot in order.
QTEST_MAIN(CellEditTest)
#include "CellEditTest.moc"
