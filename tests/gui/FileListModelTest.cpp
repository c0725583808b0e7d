// The file list model under a view and Qt's model tester: removing, moving, clearing and adding
// rows tell the view row by row, and the view's selection and current row stay on the same
// files as the list's selection marks and focused row.

#include <QAbstractItemModelTester>
#include <QtTest>
#include <optional>
#include <string>

#include "FileListModel.h"
#include "UPub_Declare.h"

using infobatch::qt::ColFileName;
using infobatch::qt::TFileListModel;

namespace {

// Every ".pdf" file has one page; none of the files has to exist.
infobatch::TPageProbe OnePage() {
    return [](const std::string&, const std::string&) { return infobatch::TProbeResult{1, {}}; };
}

// Rows "1.pdf" to "<count>.pdf" in a shown view that tracks the model, with a tester on it.
struct TListUnderView {
    explicit TListUnderView(int count) {
        view.setModel(&model);
        // setModel gives the view a fresh selection model, so the model is told to track it only
        // afterwards; the other order would follow a replaced one.
        model.TrackSelection(view.selectionModel());
        view.resize(400, 400);
        view.show();
        for (int i = 1; i <= count; ++i)
            Add(QString::number(i));
    }
    void Add(const QString& name) {
        const infobatch::TAddResult added = model.AddFileRow(
            "/nowhere/" + name.toStdString() + ".pdf", {}, infobatch::LanguageEnglish);
        QCOMPARE(added.Outcome, infobatch::TAddOutcome::Added);
    }
    QString Name(int row) const {
        // chopped(4) drops the ".pdf" that every row has, so "3.pdf" reads as "3", the spelling
        // the data tables use.
        return model.index(row, ColFileName).data().toString().chopped(4);
    }
    QStringList Names() const {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names << Name(row);
        return names;
    }
    QStringList SelectedNames() const {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            if (view.selectionModel()->isRowSelected(row)) names << Name(row);
        return names;
    }
    QString CurrentName() const {
        const QModelIndex current = view.currentIndex();
        return current.isValid() ? Name(current.row()) : QString();
    }
    // The list's marks and focus are the view's selection and current row, and the view lays
    // out every row where the model has it.
    void VerifyInStep() const {
        const infobatch::TFileList& list = model.List();
        QCOMPARE(static_cast<int>(list.Count()), model.rowCount());
        for (int row = 0; row < model.rowCount(); ++row) {
            QCOMPARE(list.Row(static_cast<std::size_t>(row)).Selected,
                     view.selectionModel()->isRowSelected(row));
            const QModelIndex index = model.index(row, ColFileName);
            // A row's own rectangle must hit that same index; a view holding an out-of-date layout
            // after a move or removal would hit another row.
            QCOMPARE(view.indexAt(view.visualRect(index).center()), index);
        }
        const QModelIndex current = view.currentIndex();
        // The list has no focused row exactly when the view has no valid current index; otherwise
        // both hold the same row number.
        QCOMPARE(list.FocusedIndex(),
                 current.isValid() ? std::optional<std::size_t>(current.row()) : std::nullopt);
    }

    // Declaration order matters: the model is built before the tester and the view that point at
    // it, and outlives both when the fixture is destroyed.
    TFileListModel model{OnePage()};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    // The window's view: whole rows, several at a time.
    infobatch::qt::TVTSView view;
};

}  // namespace

class FileListModelTest : public QObject {
    Q_OBJECT

private slots:
    void listCommands_data();
    void listCommands();
    void selectionByClicks();
};

void FileListModelTest::listCommands_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("command");
    // Only move reads target: the row, counted before the move, in front of which the selected
    // rows go.
    QTest::addColumn<int>("target");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("selectedAfter");
    QTest::addColumn<QString>("currentAfter");

    const auto list = [](const char* text) { return QString::fromLatin1(text).split(' '); };
    // Rows "2" and "4" go; "4" was current and "3" is the nearest row above it, leaving 1 3 5.
    QTest::newRow("remove two apart; the current row goes to the one above")
        << 5 << QList<int>{1, 3} << 3 << "remove" << 0 << list("1 3 5") << QStringList() << "3";
    // Rows "1" and "2" go with "1" current; nothing is left above, so the current row moves down
    // to "3".
    QTest::newRow("remove the first rows; the current row goes to the one below")
        << 4 << QList<int>{0, 1} << 0 << "remove" << 0 << list("3 4") << QStringList() << "3";
    QTest::newRow("remove every row")
        << 3 << QList<int>{0, 1, 2} << 1 << "remove" << 0 << QStringList() << QStringList() << "";
    QTest::newRow("remove with nothing selected")
        << 3 << QList<int>{} << 1 << "remove" << 0 << list("1 2 3") << QStringList() << "2";
    QTest::newRow("clear") << 4 << QList<int>{2} << 2 << "clear" << 0 << QStringList()
                           << QStringList() << "";
    // Rows "1" and "3" go before row 4, "5", giving 2 4 1 3 5 6, with both still selected and "1"
    // still current.
    QTest::newRow("move two apart down")
        << 6 << QList<int>{0, 2} << 0 << "move" << 4 << list("2 4 1 3 5 6") << list("1 3") << "1";
    QTest::newRow("move a block up")
        << 6 << QList<int>{4, 5} << 5 << "move" << 1 << list("1 5 6 2 3 4") << list("5 6") << "6";
    QTest::newRow("move rows from both sides")
        << 5 << QList<int>{0, 4} << 4 << "move" << 2 << list("2 1 5 3 4") << list("1 5") << "5";
    // Row 3, "4", is itself selected, so "2" joins it where it stands: 1 3 2 4 5.
    QTest::newRow("a selected target stays")
        << 5 << QList<int>{1, 3} << 1 << "move" << 3 << list("1 3 2 4 5") << list("2 4") << "2";
    // Rows "2" and "3" already sit before row 3, "4": the order does not change, yet the move
    // still reports true.
    QTest::newRow("a block already before the target")
        << 4 << QList<int>{1, 2} << 1 << "move" << 3 << list("1 2 3 4") << list("2 3") << "2";
}

void FileListModelTest::listCommands() {
    QFETCH(int, rows);
    QFETCH(QList<int>, selected);
    QFETCH(int, current);
    QFETCH(QString, command);
    QFETCH(int, target);
    QFETCH(QStringList, names);
    QFETCH(QStringList, selectedAfter);
    QFETCH(QString, currentAfter);

    TListUnderView f(rows);
    QItemSelectionModel* selection = f.view.selectionModel();
    // NoUpdate makes the row current without selecting it, so the current row may lie outside the
    // selection, as in "remove with nothing selected".
    selection->setCurrentIndex(f.model.index(current, ColFileName), QItemSelectionModel::NoUpdate);
    for (int row : selected) {
        selection->select(f.model.index(row, ColFileName),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    f.VerifyInStep();

    if (command == "remove") {
        // The returned count must match the rows gone, for example 5 rows minus 3 names left gives
        // 2.
        QCOMPARE(f.model.RemoveSelected(), static_cast<std::size_t>(rows - names.size()));
    } else if (command == "clear") {
        f.model.Clear();
    } else {
        QVERIFY(f.model.MoveSelectedBefore(target));
    }
    QCOMPARE(f.Names(), names);
    QCOMPARE(f.SelectedNames(), selectedAfter);
    QCOMPARE(f.CurrentName(), currentAfter);
    f.VerifyInStep();

    // A row added afterwards comes last and changes neither selection nor current row.
    f.Add("new");
    QCOMPARE(f.Names(), names + QStringList{"new"});
    QCOMPARE(f.SelectedNames(), selectedAfter);
    QCOMPARE(f.CurrentName(), currentAfter);
    f.VerifyInStep();
}

// Selection made the way a user makes it, with the mouse and Ctrl, reaches the list.
void FileListModelTest::selectionByClicks() {
    TListUnderView f(4);
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    const auto click = [&f](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, modifiers,
                          f.view.visualRect(f.model.index(row, ColFileName)).center());
    };
    // A plain click on row 0 and then a Ctrl click on row 2 leave two rows selected, with row 2
    // focused.
    click(0, Qt::NoModifier);
    click(2, Qt::ControlModifier);
    f.VerifyInStep();
    QCOMPARE(f.model.List().SelectedCount(), 2u);
    QCOMPARE(f.model.List().FocusedIndex(), std::optional<std::size_t>(2));
    // Row 3 is taken; row 2, the focused row, is refused, and with a false first argument row 3 is
    // refused as well.
    QVERIFY(f.model.CanDrop(true, 3));
    QVERIFY(!f.model.CanDrop(true, 2));
    QVERIFY(!f.model.CanDrop(false, 3));

    QVERIFY(f.model.MoveSelectedBefore(3));
    QCOMPARE(f.Names(), QString("2 1 3 4").split(' '));
    // The plain click selects and focuses "4" at row 3; Shift with row 1 then selects rows 1 to 3,
    // "1 3 4", and focuses row 1.
    click(3, Qt::NoModifier);
    click(1, Qt::ShiftModifier);
    QCOMPARE(f.SelectedNames(), QString("1 3 4").split(' '));
    QCOMPARE(f.model.List().FocusedIndex(), std::optional<std::size_t>(1));
    f.VerifyInStep();
}

QTEST_MAIN(FileListModelTest)
#include "FileListModelTest.moc"
