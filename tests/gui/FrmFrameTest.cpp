// The window's frame on the offscreen platform: sorting by the list's headers, which reorders
// the list the runs follow, the keys and the menus with their mnemonics in both languages, and
// the Language menu from a first start in Chinese.

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <algorithm>

#include "GuiFixture.h"

using infobatch::qt::ColCheck;
using infobatch::qt::ColFileName;
using infobatch::qt::ColPath;
using infobatch::qt::ColSize;
using infobatch::qt::ColStatus;
using infobatch::qt::testing::TWindowFixture;
using infobatch::qt::testing::U;

namespace {

// Clicks the header of `column` as the user does.
void ClickHeader(QHeaderView* header, int column) {
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// The letter after "&" in a caption, lower case; empty without one.
QString Mnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] != QLatin1Char('&')) return text.mid(i + 1, 1).toLower();
        ++i;
    }
    return {};
}

// Every item of `menu` has a mnemonic, none used twice.
void CheckMnemonics(const QMenu* menu) {
    QStringList seen;
    for (const QAction* item : menu->actions()) {
        if (item->isSeparator() || !item->isVisible()) continue;
        const QString letter = Mnemonic(item->text());
        QVERIFY2(!letter.isEmpty(), qPrintable(menu->objectName() + ": " + item->text()));
        QVERIFY2(!seen.contains(letter), qPrintable(menu->objectName() + ": " + item->text()));
        seen << letter;
    }
}

}  // namespace

class FrmFrameTest : public QObject {
    Q_OBJECT

private slots:
    void sortByHeaders();
    void sortBySize();
    void keysTriggerCommands();
    void listKeysStayOutOfTextBoxes();
    void menusAndMnemonicsInBothLanguages();
};

void FrmFrameTest::sortByHeaders() {
    TWindowFixture f("en_US.UTF-8");
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    f.Window->ShowHelpPanel(2);
    f.Window->AddChosenFiles(
        {f.Sample("file10.pdf"), f.Sample("file2.pdf"), f.Sample("File1.pdf")});
    auto* view = f.Find<QTreeView>("VTS");
    QHeaderView* header = view->header();
    auto& model = f.Window->Model();
    // Until the user sorts, the list keeps the order files came in and no column claims one.
    QCOMPARE(header->sortIndicatorSection(), -1);
    QCOMPARE(f.Names(), QStringList({"file10.pdf", "file2.pdf", "File1.pdf"}));
    view->selectionModel()->select(model.index(1, ColFileName),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // Names sort as people read them; the list itself, which a run follows, is reordered, and
    // the selection stays on its file.
    ClickHeader(header, ColFileName);
    QCOMPARE(f.Names(), QStringList({"File1.pdf", "file2.pdf", "file10.pdf"}));
    QCOMPARE(header->sortIndicatorSection(), int(ColFileName));
    QVERIFY(view->selectionModel()->isRowSelected(1));
    QVERIFY(model.List().Row(1).Selected);
    QCOMPARE(model.data(model.index(1, ColFileName), Qt::DisplayRole).toString(), U("file2.pdf"));
    ClickHeader(header, ColFileName);
    QCOMPARE(f.Names(), QStringList({"file10.pdf", "file2.pdf", "File1.pdf"}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // A file added while sorted takes its place.
    f.Window->AddChosenFiles({f.Sample("file3.pdf")});
    QCOMPARE(f.Names(), QStringList({"file10.pdf", "file3.pdf", "file2.pdf", "File1.pdf"}));

    // Columns that do not sort leave both the list and the header as they are.
    for (int column : {int(ColCheck), int(ColPath)}) {
        ClickHeader(header, column);
        QCOMPARE(header->sortIndicatorSection(), int(ColFileName));
        QCOMPARE(f.Names(), QStringList({"file10.pdf", "file3.pdf", "file2.pdf", "File1.pdf"}));
    }
    // Nor does anything sort while the list is locked for a run.
    model.SetLocked(true);
    QVERIFY(!model.SortBy(ColStatus, Qt::AscendingOrder));
    model.SetLocked(false);

    // Dragging puts rows where the user wants them: the list is no longer sorted, and a file
    // added later goes to the end.
    view->selectionModel()->clearSelection();
    view->setCurrentIndex(model.index(3, ColFileName));
    QVERIFY(f.Window->VTSDragOver(view, 0));
    f.Window->VTSDragDrop(0);
    QCOMPARE(f.Names(), QStringList({"File1.pdf", "file10.pdf", "file3.pdf", "file2.pdf"}));
    QCOMPARE(header->sortIndicatorSection(), -1);
    QCOMPARE(model.SortColumn(), -1);
    f.Window->AddChosenFiles({f.Sample("file0.pdf")});
    QCOMPARE(f.Names().last(), U("file0.pdf"));

    // A long name is cut in the middle; the tooltip still has the whole path and the values.
    QCOMPARE(view->textElideMode(), Qt::ElideMiddle);
    QVERIFY(model.data(model.index(0, ColFileName), Qt::ToolTipRole)
                .toString()
                .contains(f.FilesPath().toHtmlEscaped() + "File1.pdf"));
}

void FrmFrameTest::sortBySize() {
    TWindowFixture f("en_US.UTF-8");
    const QStringList paths = {f.Sample("a.pdf", "document-base.pdf"),
                               f.Sample("b.pdf", "smart-plain.pdf"),
                               f.Sample("c.pdf", "xref-plain.pdf")};
    f.Window->AddChosenFiles(paths);
    QStringList bySize = {"a.pdf", "b.pdf", "c.pdf"};
    std::stable_sort(bySize.begin(), bySize.end(), [&f](const QString& a, const QString& b) {
        return QFileInfo(f.FilesPath() + a).size() < QFileInfo(f.FilesPath() + b).size();
    });
    QVERIFY(f.Window->Model().SortBy(ColSize, Qt::AscendingOrder));
    QCOMPARE(f.Names(), bySize);
    QVERIFY(f.Window->Model().SortBy(ColSize, Qt::DescendingOrder));
    std::reverse(bySize.begin(), bySize.end());
    QCOMPARE(f.Names(), bySize);
}

void FrmFrameTest::keysTriggerCommands() {
    TWindowFixture f("en_US.UTF-8");
    f.Window->show();
    f.Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.Window.get()));
    f.Window->ShowHelpPanel(2);
    auto* view = f.Find<QTreeView>("VTS");

    struct TKey {
        const char* Action;
        QKeySequence Keys;
    };
    const TKey windowKeys[] = {
        {"ActAdd", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"ActAddFolder", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {"ActPreview", QKeySequence(Qt::Key_F5)},
        {"ActRun", QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {"ActRun", QKeySequence(Qt::CTRL | Qt::Key_Enter)},
        {"ActUndo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {"ActHelp", QKeySequence(Qt::Key_F1)},
    };
    for (const TKey& key : windowKeys) {
        view->setFocus();
        QSignalSpy triggered(f.Find<QAction>(key.Action), &QAction::triggered);
        QTest::keySequence(f.Window.get(), key.Keys);
        QVERIFY2(triggered.count() == 1, key.Action);
    }
    // F1 brought the getting-started panel back.
    QVERIFY(f.Window->HelpPanelShown());
    f.Window->ShowHelpPanel(2);

    // The list's own keys, with the list focused.
    f.Window->AddChosenFiles({f.Sample("1.pdf"), f.Sample("2.pdf"), f.Sample("3.pdf")});
    auto& model = f.Window->Model();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view->selectionModel()->selectedRows().size(), 3);
    // Space checks the selected rows, or unchecks them when all are checked.
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(model.CheckedCount(), 0);
    QCOMPARE(f.Window->CheckAllState(), 0);
    view->selectionModel()->select(model.index(0, ColFileName),
                                   QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    model.SetChecked(1, true);
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(model.CheckedCount(), 2);
    QVERIFY(!model.IsChecked(0));
    QCOMPARE(f.Window->CheckAllState(), 2);
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(f.Names(), QStringList({"1.pdf"}));

    QSignalSpy quit(f.Find<QAction>("ActQuit"), &QAction::triggered);
    QTest::keySequence(f.Window.get(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QCOMPARE(quit.count(), 1);
    QVERIFY(!f.Window->isVisible());
}

void FrmFrameTest::listKeysStayOutOfTextBoxes() {
    TWindowFixture f("en_US.UTF-8");
    f.Window->show();
    f.Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.Window.get()));
    f.Window->ShowHelpPanel(2);
    f.Window->AddChosenFiles({f.Sample("1.pdf"), f.Sample("2.pdf")});
    auto* view = f.Find<QTreeView>("VTS");
    view->selectAll();
    auto* box = f.Find<QLineEdit>("EZZ");
    box->setFocus();
    QTest::keyClicks(box, "ab");
    QTest::keyClick(box, Qt::Key_Space);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->text(), QString());
    QCOMPARE(f.Names(), QStringList({"1.pdf", "2.pdf"}));
    QCOMPARE(f.Window->Model().CheckedCount(), 2);
}

// A first start in Chinese shows the Language menu too; every menu and button has a mnemonic,
// in either language, and the menus come in the usual order.
void FrmFrameTest::menusAndMnemonicsInBothLanguages() {
    TWindowFixture f("zh_CN.UTF-8");
    QVERIFY(f.Window->LanguageMenuVisible());
    const auto titles = [&f] {
        QStringList texts;
        for (const QAction* menu : f.Window->menuBar()->actions())
            if (menu->isVisible()) texts << menu->text();
        return texts;
    };
    const auto checkAll = [&f] {
        for (const QMenu* menu : f.Window->findChildren<QMenu*>())
            CheckMnemonics(menu);
        // The toolbar shows captions without them, as is usual there.
        for (const QToolButton* button :
             f.Find<QWidget>("PRzToolbar")->findChildren<QToolButton*>()) {
            QVERIFY2(!button->text().contains(QLatin1Char('&')) &&
                         !button->text().contains(QLatin1Char('(')),
                     qPrintable(button->text()));
        }
        QVERIFY(!Mnemonic(f.Find<QPushButton>("BTNRun")->text()).isEmpty());
    };
    QCOMPARE(titles(), QStringList({U("文件(&F)"), U("编辑(&E)"), U("语言(&L)"), U("帮助(&H)")}));
    checkAll();
    QCOMPARE(f.Find<QAction>("ActAdd")->text(), U("添加文件(&A)"));

    const QMenu* languages = f.Find<QMenu>("ML");
    QVERIFY(languages->actions().contains(f.Find<QAction>("English1")));
    QVERIFY(languages->actions().contains(f.Find<QAction>("SimplifiedChinese1")));
    f.Find<QAction>("English1")->trigger();
    QVERIFY(f.Record.Errors.isEmpty());
    QCOMPARE(titles(), QStringList({U("&File"), U("&Edit"), U("&Language"), U("&Help")}));
    checkAll();
    QCOMPARE(f.Find<QAction>("ActAdd")->text(), U("&Add Files"));
    QCOMPARE(f.Find<QAction>("ActToggleCheck")->text(), U("&Toggle the check of selected files"));

    f.Find<QAction>("SimplifiedChinese1")->trigger();
    QVERIFY(f.Record.Errors.isEmpty());
    QCOMPARE(titles(), QStringList({U("文件(&F)"), U("编辑(&E)"), U("语言(&L)"), U("帮助(&H)")}));
    QCOMPARE(f.Find<QAction>("ActAdd")->text(), U("添加文件(&A)"));
    QVERIFY(f.Find<QAction>("SimplifiedChinese1")->isChecked());
}

QTEST_MAIN(FrmFrameTest)
#include "FrmFrameTest.moc"
