// The main window on the offscreen platform: start-up in both languages, the language switch,
// the getting-started panel, adding and dropping files, the list commands and the run.

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>

#include "GuiFixture.h"
#include "RorevUZE0725.h"

using infobatch::qt::AnswerNo;
using infobatch::qt::AnswerYes;
using infobatch::qt::ColFileName;
using infobatch::qt::ColReason;
using infobatch::qt::ColSize;
using infobatch::qt::TFileListModel;
using infobatch::qt::TFrmMetadata;
using infobatch::qt::TRowDragData;
using infobatch::qt::TWindowHooks;
using infobatch::qt::testing::TWindowFixture;
using infobatch::qt::testing::U;

namespace {

// Sends a drag of `data` over `target` at `at` and drops it there; whether it was accepted.
bool DragAndDrop(QWidget* target, QMimeData* data, QPoint at) {
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    if (!move.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

}  // namespace

class FrmMetadataTest : public QObject {
    Q_OBJECT

private slots:
    void startUp_data();
    void startUp();
    void resizableWindow();
    void windowStateFromHostileFile();
    void dialogsStartInTheLastFolder();
    void languageSwitch();
    void languageSwitchRefusedKeepsTexts();
    void gettingStartedPanel();
    void addThroughDialogSeam();
    void addReportsUnreadableFiles();
    void dropFromFileManager();
    void namesThatAreNotUtf8();
    void checkAllCycle();
    void reorderByDragging();
    void removeAndClear();
    void popupMenuRules();
    void openAndLocate();
    void runRefusals();
    void runAnsweredNo();
    void runAnsweredYes();
    void runRewritesRealFile();
    void jobThrowingAnythingFailsOneFile();
    void slowFileKeepsWindowAnswering();
};

void FrmMetadataTest::startUp_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("addCaption");
    QTest::addColumn<QString>("firstColumn");
    QTest::addColumn<bool>("languageMenu");
    QTest::addColumn<bool>("languageFiles");
    QTest::addColumn<QString>("checkedItem");

    QTest::newRow("first start, Chinese locale")
        << QByteArray("zh_CN.UTF-8") << QString() << U("PDF文档信息批量修改器 2.0.1")
        << U("添加文件(&A)") << U("文件名") << true << true << U("SimplifiedChinese1");
    QTest::newRow("first start, English locale")
        << QByteArray("en_US.UTF-8") << QString() << U("PDF Info Batch Editor 2.0.1")
        << U("&Add Files") << U("File name") << true << true << U("English1");
    QTest::newRow("German locale is English")
        << QByteArray("de_DE.UTF-8") << QString() << U("PDF Info Batch Editor 2.0.1")
        << U("&Add Files") << U("File name") << true << true << U("English1");
    QTest::newRow("stored Chinese beats English locale")
        << QByteArray("en_US.UTF-8") << U("[set]\nY=0\n") << U("PDF文档信息批量修改器 2.0.1")
        << U("添加文件(&A)") << U("文件名") << true << true << U("SimplifiedChinese1");
}

void FrmMetadataTest::startUp() {
    QFETCH(QByteArray, locale);
    QFETCH(QString, settings);
    QFETCH(QString, caption);
    QFETCH(QString, addCaption);
    QFETCH(QString, firstColumn);
    QFETCH(bool, languageMenu);
    QFETCH(bool, languageFiles);
    QFETCH(QString, checkedItem);

    TWindowFixture f(locale.constData(), settings);
    QCOMPARE(f.Window->windowTitle(), caption);
    QCOMPARE(f.Find<QAction>("ActAdd")->text(), addCaption);
    QCOMPARE(f.Window->Model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             firstColumn);
    QCOMPARE(f.Window->LanguageMenuVisible(), languageMenu);
    QCOMPARE(QFileInfo::exists(f.LanguagePath() + "en-us.dyy"), languageFiles);
    QCOMPARE(QFileInfo::exists(f.LanguagePath() + "zh-cn.dyy"), languageFiles);
    if (!checkedItem.isEmpty()) QVERIFY(f.Find<QAction>(checkedItem.toUtf8())->isChecked());
    // The choice made at start is not stored, and a stored file is left as it was.
    QCOMPARE(f.SettingsText(), settings);
    QVERIFY(f.Record.Errors.isEmpty());
}

void FrmMetadataTest::resizableWindow() {
    TWindowFixture f("en_US.UTF-8");
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    // A third row of boxes (Creator, Producer) adds its height to the classic 688 x 534, which
    // is both the size a first start gets and the smallest one.
    const QSize classic(688, 534 + 30);
    QCOMPARE(f.Window->centralWidget()->size(), classic);
    QCOMPARE(f.Window->size(), f.Window->minimumSizeHint());
    QVERIFY(f.Window->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(f.Window->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(f.Find<QWidget>("PRzToolbar")->height(), 69);
    // The settings take the classic height or what their font needs, and nothing in them
    // overlaps: the options start below the value boxes.
    auto* options = f.Find<QWidget>("OptionGrpBox");
    const int optionsHeight = options->height();
    QVERIFY(optionsHeight >= 174 + 30);
    const QWidget* values = f.Find<QWidget>("Panel1");
    QVERIFY(values->geometry().bottom() <
            f.Find<QWidget>("CBKeepEmpty")->mapTo(options, QPoint(0, 0)).y());
    QCOMPARE(f.Find<QPushButton>("BTNRun")->size(), QSize(142, 50));
    QVERIFY(f.Find<QWidget>("LGuid")->isVisible());
    QVERIFY(!f.Find<QWidget>("GBOutPut")->isVisible());
    // The boxes cut nothing; a run refuses what is too long.
    QCOMPARE(f.Find<QLineEdit>("EZZ")->maxLength(), std::numeric_limits<int>::max());
    QCOMPARE(f.Find<QLineEdit>("EOldPPass")->maxLength(), std::numeric_limits<int>::max());
    QCOMPARE(f.Find<QLineEdit>("EOldPPass")->echoMode(), QLineEdit::Password);
    // The password panel starts closed and its bar opens it.
    QWidget* passPanel = f.Find<QWidget>("PassPanel");
    QCOMPARE(passPanel->width(), 10);
    QTest::mouseClick(f.Find<QWidget>("PassPanelHotSpot"), Qt::LeftButton);
    QCOMPARE(passPanel->width(), 170);
    QVERIFY(f.Find<QWidget>("EOldPPass")->isVisible());

    // Room added goes to the list and the value boxes; the bars keep their heights.
    const QSize grown(200, 150);
    const int listHeight = f.Find<QWidget>("FileGrpList")->height();
    const int boxWidth = f.Find<QWidget>("EZZ")->width();
    f.Window->resize(f.Window->size() + grown);
    QTRY_COMPARE(f.Window->centralWidget()->size(), classic + grown);
    QCOMPARE(f.Find<QWidget>("FileGrpList")->height(), listHeight + grown.height());
    QVERIFY(f.Find<QWidget>("EZZ")->width() > boxWidth);
    QCOMPARE(f.Find<QWidget>("PRzToolbar")->height(), 69);
    QCOMPARE(options->height(), optionsHeight);
    // Nothing smaller than the classic size.
    f.Window->resize(300, 200);
    QTRY_COMPARE(f.Window->centralWidget()->size(), classic);

    // Size, column widths and the sort are there again at the next start.
    f.Window->resize(f.Window->size() + grown);
    QTRY_COMPARE(f.Window->centralWidget()->size(), classic + grown);
    QHeaderView* header = f.Find<QTreeView>("VTS")->header();
    header->resizeSection(ColFileName, 260);
    header->resizeSection(ColReason, 90);
    header->setSortIndicator(ColSize, Qt::DescendingOrder);
    QCOMPARE(f.Window->Model().SortColumn(), int(ColSize));
    const QString statePath = f.Window->WindowStatePath();
    QCOMPARE(statePath, f.ConfigPath() + "window.ini");
    const QSize size = f.Window->size();
    f.Window.reset();
    QVERIFY(QFileInfo::exists(statePath));

    infobatch::TAppState state;
    state.ExeFolder = f.ConfigPath().toStdString();
    TWindowHooks hooks;
    hooks.Warn = [](const QString&) {};
    hooks.ReportError = [](const QString& text) { QFAIL(qPrintable(text)); };
    TFrmMetadata again(std::move(state), std::move(hooks));
    QCOMPARE(again.size(), size);
    const QHeaderView* restored = again.findChild<QTreeView*>("VTS")->header();
    QCOMPARE(restored->sectionSize(ColFileName), 260);
    QCOMPARE(restored->sectionSize(ColReason), 90);
    QCOMPARE(restored->sortIndicatorSection(), int(ColSize));
    QCOMPARE(restored->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(again.Model().SortColumn(), int(ColSize));
}

// A window.ini the window did not write leaves the defaults and nothing breaks.
// Add files, Add folder, Import and Export start where the last of them was used, also at the
// next start; a cancelled dialog moves nothing, and a folder removed since is not offered.
void FrmMetadataTest::dialogsStartInTheLastFolder() {
    TWindowFixture f("en_US.UTF-8");
    const QString one = QFileInfo(f.Sample("one/a.pdf")).absolutePath();
    const QString two = QFileInfo(f.Sample("two/b.pdf")).absolutePath();
    const QString three = f.FilesPath() + "three";
    QVERIFY(QDir().mkpath(three));
    const auto started = [&](const char* action) {
        f.Record.DialogStarts.clear();
        f.Find<QAction>(action)->trigger();
        return f.Record.DialogStarts.value(0, "(no dialog)");
    };

    f.Record.DialogAnswer = {one + "/a.pdf"};
    QCOMPARE(started("ActAdd"), QString());
    f.Record.DialogAnswer.clear();
    QCOMPARE(started("ActAdd"), one);
    QCOMPARE(started("ActAddFolder"), one);
    f.Record.FolderAnswer = two;
    QCOMPARE(started("ActAddFolder"), one);
    QTRY_VERIFY(f.Find<QAction>("ActImportValues")->isEnabled());
    QCOMPARE(started("ActImportValues"), two);
    f.Record.SaveFileAnswer = three + "/values.csv";
    QCOMPARE(started("ActExportValues"), two);
    QCOMPARE(started("ActAdd"), three);

    f.Window.reset();
    const auto restarted = [&] {
        infobatch::TAppState state;
        state.ExeFolder = f.ConfigPath().toStdString();
        TWindowHooks hooks;
        hooks.Warn = [](const QString&) {};
        hooks.ReportError = [](const QString& text) { QFAIL(qPrintable(text)); };
        hooks.ChooseFiles = [&](const QString&, const QString&, const QString& start) {
            f.Record.DialogStarts << start;
            return QStringList();
        };
        return std::make_unique<TFrmMetadata>(std::move(state), std::move(hooks));
    };
    f.Window = restarted();
    QCOMPARE(started("ActAdd"), three);
    f.Window.reset();
    QVERIFY(QDir(three).removeRecursively());
    f.Window = restarted();
    QCOMPARE(started("ActAdd"), QString());
}

void FrmMetadataTest::windowStateFromHostileFile() {
    const std::vector<QByteArray> files = {
        "[Window]\nGeometry=@ByteArray(\\x1\\xd9\\xd0\\xcb\\0\\x3garbage)\n"
        "[List]\nColumnWidths=-5, 99999999999, x, 0, 2147483647\nSortColumn=99\n"
        "SortOrder=sideways\n",
        "[List]\nSortColumn=0\nColumnWidths=\n",
        QByteArray(100 * 1024, 'x'),
    };
    for (const QByteArray& text : files) {
        TWindowFixture f("en_US.UTF-8");
        QFile file(f.ConfigPath() + "window.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        infobatch::TAppState state;
        state.ExeFolder = f.ConfigPath().toStdString();
        TWindowHooks hooks;
        hooks.ReportError = [](const QString& text) { QFAIL(qPrintable(text)); };
        TFrmMetadata window(std::move(state), std::move(hooks));
        QCOMPARE(window.size(), window.minimumSizeHint());
        QCOMPARE(window.Model().SortColumn(), -1);
        const QHeaderView* header = window.findChild<QTreeView*>("VTS")->header();
        QCOMPARE(header->sortIndicatorSection(), -1);
        for (int column = ColFileName; column < header->count(); ++column)
            QVERIFY(header->sectionSize(column) <= 4000);
    }
}

void FrmMetadataTest::languageSwitch() {
    TWindowFixture f("en_US.UTF-8");
    QAction* chinese = f.Find<QAction>("SimplifiedChinese1");
    QAction* english = f.Find<QAction>("English1");

    chinese->trigger();
    QCOMPARE(f.Window->windowTitle(), U("PDF文档信息批量修改器 2.0.1"));
    QCOMPARE(f.Find<QLabel>("LabSoftName")->text(), U("PDF文档信息批量修改器"));
    // The Chinese file's texts, which differ from the built-in ones.
    QCOMPARE(f.Find<QLabel>("RzLabel21")->text(), U("2.填写新信息。"));
    QCOMPARE(f.Find<QLabel>("RzLabel32")->text(), U("运行。"));
    QCOMPARE(f.Find<QGroupBox>("GBOutPut")->title(), U("输出（文件命名规则：kx_原文件名）"));
    QCOMPARE(f.Find<QAction>("ActDelete")->toolTip(), U("从列表中移除选中的文件"));
    QCOMPARE(f.Find<QPushButton>("BTNRun")->text(), U("运行(&R)"));
    QVERIFY(chinese->isChecked());
    QVERIFY(!english->isChecked());
    QVERIFY(f.SettingsText().contains("Y=0"));

    // Clicking the checked item again changes nothing and writes nothing.
    QVERIFY(QFile::remove(f.SettingsPath()));
    chinese->trigger();
    QVERIFY(chinese->isChecked());
    QVERIFY(!QFileInfo::exists(f.SettingsPath()));

    english->trigger();
    QCOMPARE(f.Window->windowTitle(), U("PDF Info Batch Editor 2.0.1"));
    QCOMPARE(f.Find<QPushButton>("BTNRun")->text(), U("&Run"));
    QCOMPARE(f.Find<QAction>("PN1")->text(), U("&Add Files"));
    QCOMPARE(f.Window->Model().headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(),
             U("Status"));
    QVERIFY(english->isChecked());
    QVERIFY(!chinese->isChecked());
    QVERIFY(f.SettingsText().contains("Y=1"));
    QVERIFY(f.Record.Errors.isEmpty());
}

void FrmMetadataTest::languageSwitchRefusedKeepsTexts() {
    TWindowFixture f("en_US.UTF-8");
    // A folder that can hold no language file: the switch is refused and said so.
    QDir(f.LanguagePath()).removeRecursively();
    QFile blocker(f.ConfigPath() + "Language4");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.Find<QAction>("SimplifiedChinese1")->trigger();
    QCOMPARE(f.Window->windowTitle(), U("PDF Info Batch Editor 2.0.1"));
    QVERIFY(f.Find<QAction>("English1")->isChecked());
    QVERIFY(!f.Find<QAction>("SimplifiedChinese1")->isChecked());
    QCOMPARE(f.Record.Errors.size(), 1);
    QVERIFY(!f.SettingsText().contains("Y="));
}

void FrmMetadataTest::gettingStartedPanel() {
    TWindowFixture f("zh_CN.UTF-8");
    QVERIFY(f.Window->HelpPanelShown());
    QVERIFY(f.Window->HelpTimerActive());
    QVERIFY(f.Window->HelpTimerRemainingMs() > 9000);
    QVERIFY(f.Find<QWidget>("VTS")->isHidden());

    // Help while the panel is shown does not give it another 10 seconds.
    QTest::qWait(300);
    const int before = f.Window->HelpTimerRemainingMs();
    f.Find<QAction>("ActHelp")->trigger();
    QVERIFY(f.Window->HelpTimerRemainingMs() <= before);

    // A click on the panel hides it at once.
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    QTest::mouseClick(f.Find<QWidget>("PanelHP"), Qt::LeftButton);
    QVERIFY(!f.Window->HelpPanelShown());
    QVERIFY(!f.Window->HelpTimerActive());
    QVERIFY(f.Find<QWidget>("VTS")->isVisible());
    QVERIFY(f.Find<QWidget>("Img0")->isVisible());

    // Help shows it again with a fresh timer; Add (even cancelled) hides it.
    f.Find<QAction>("ActHelp")->trigger();
    QVERIFY(f.Window->HelpPanelShown());
    QVERIFY(f.Window->HelpTimerActive());
    f.Find<QAction>("ActAdd")->trigger();
    QVERIFY(!f.Window->HelpPanelShown());
    QVERIFY(!f.Window->HelpTimerActive());
}

void FrmMetadataTest::addThroughDialogSeam() {
    TWindowFixture f("en_US.UTF-8");
    const QString plain = f.Sample("a.pdf");
    const QString upper = f.Sample("B.PDF", "xref-plain.pdf");
    const QString locked = f.Sample("locked.pdf", "smart-aes.pdf");
    const QString text = f.Sample("notes.txt");
    const QString other = f.Sample("sub/a.pdf");
    f.Record.DialogAnswer = {plain, upper, f.FilesPath() + "missing.pdf", text, plain,
                             other, locked};
    f.Find<QAction>("ActAdd")->trigger();
    QCOMPARE(f.Names(), QStringList({"a.pdf", "B.PDF", "a.pdf", "locked.pdf"}));
    const infobatch::TFileList& list = f.Window->Model().List();
    QCOMPARE(QString::fromStdString(list.Row(0).Data.PagesText), U("5"));
    QCOMPARE(f.Status(0), U("Ready"));
    QCOMPARE(QString::fromStdString(list.Row(0).Data.Folder), f.FilesPath());
    // No open password: the protected file has no page count but stays checked.
    QCOMPARE(QString::fromStdString(list.Row(3).Data.PagesText), U("0"));
    QCOMPARE(f.Status(3), U("Open failed(password?)"));
    QCOMPARE(list.CheckedCount(), 4u);
    QCOMPARE(f.Window->CheckAllState(), 1);
    QVERIFY(f.Record.Errors.isEmpty());
    // Before any run the Reason column says why a file did not open; a good one has none.
    TFileListModel& model = f.Window->Model();
    QTRY_VERIFY(model.CurrentValues(list.Row(0).Id) && model.CurrentValues(list.Row(3).Id));
    QVERIFY(model.ReasonOf(0).isEmpty());
    QVERIFY2(model.ReasonOf(3).contains(U("password"), Qt::CaseInsensitive),
             qPrintable(model.ReasonOf(3)));
    QCOMPARE(model.data(model.index(3, ColReason), Qt::DisplayRole).toString(), model.ReasonOf(3));

    // With the open password typed first, the page count is found.
    f.Window->Model().Clear();
    f.Find<QLineEdit>("EOldPPass")->setText(" user ");
    f.Window->AddChosenFiles({locked});
    QCOMPARE(QString::fromStdString(list.Row(0).Data.PagesText), U("5"));
    QCOMPARE(f.Status(0), U("Ready"));
}

void FrmMetadataTest::addReportsUnreadableFiles() {
    TWindowFixture f("en_US.UTF-8");
    const QString good = f.Sample("good.pdf");
    // A folder is searched, whatever its name; what it holds that cannot be read is named too.
    QVERIFY(QDir().mkpath(f.FilesPath() + "folder.pdf"));
    QVERIFY(QFile::link(f.FilesPath() + "nowhere.pdf", f.FilesPath() + "folder.pdf/lost.pdf"));
    f.Window->DropFiles({QUrl::fromLocalFile(f.FilesPath() + "folder.pdf"),
                         QUrl::fromLocalFile(f.FilesPath() + "gone.pdf"),
                         QUrl::fromLocalFile(good)});
    // The unreadable ones leave no row and are named in one message; the rest are added.
    QCOMPARE(f.Names(), QStringList({"good.pdf"}));
    QCOMPARE(f.Record.Errors.size(), 1);
    QVERIFY(f.Record.Errors[0].contains("folder.pdf/lost.pdf: no such file"));
    QVERIFY(f.Record.Errors[0].contains("gone.pdf"));
}

void FrmMetadataTest::dropFromFileManager() {
    TWindowFixture f("zh_CN.UTF-8");
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    QVERIFY(f.Window->HelpPanelShown());
    const QString report = f.Sample("Report.PDF");
    const QString notes = f.Sample("notes.txt");
    QVERIFY(QDir().mkpath(f.FilesPath() + "folder"));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(report), QUrl::fromLocalFile(notes),
                   QUrl::fromLocalFile(f.FilesPath() + "folder"),
                   QUrl("https://example.org/x.pdf")});
    QVERIFY(DragAndDrop(f.Window.get(), &files, QPoint(300, 200)));
    QVERIFY(!f.Window->HelpPanelShown());
    QCOMPARE(f.Names(), QStringList({"Report.PDF"}));
    QCOMPARE(f.Status(0), U("就绪"));
    // Over the list, files from outside are left to the window.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.Find<QTreeView>("VTS")->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QVERIFY(DragAndDrop(f.Window.get(), &files, QPoint(300, 200)));
    QCOMPARE(f.Names(), QStringList({"Report.PDF"}));
    QVERIFY(f.Record.Errors.isEmpty());
}

// A Latin-1 name and its replacement-character twin: a drop keeps every byte, the dialog's
// lossy text is looked up again and not guessed when two files read alike, and a run rewrites
// each file with its own content.
void FrmMetadataTest::namesThatAreNotUtf8() {
    TWindowFixture f("en_US.UTF-8");
    QVERIFY(QDir().mkpath(f.FilesPath()));
    const QByteArray folder = QFile::encodeName(f.FilesPath());
    const QByteArray latin1 = folder + "caf\xE9.pdf";
    const QByteArray twin = folder + "caf\xEF\xBF\xBD.pdf";
    const auto copy = [](const char* source, const QByteArray& to) {
        QFile in(QStringLiteral(INFOBATCH_TEST_DATA "/") + QString::fromLatin1(source));
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        FILE* out = std::fopen(to.constData(), "wb");
        QVERIFY(out != nullptr);
        QCOMPARE(std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out),
                 static_cast<std::size_t>(bytes.size()));
        std::fclose(out);
    };
    copy("document-classic.pdf", latin1);
    copy("smart-plain.pdf", twin);
    const auto url = [](const QByteArray& path) {
        return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"));
    };

    // What a dialog gives for either file: the same text.
    f.Record.DialogAnswer = {QFile::decodeName(latin1)};
    f.Find<QAction>("ActAdd")->trigger();
    QCOMPARE(f.Window->Model().rowCount(), 0);
    QCOMPARE(f.Record.Errors.size(), 1);
    QVERIFY(f.Record.Errors[0].contains("cannot be told apart"));

    f.Window->DropFiles({url(latin1), url(twin)});
    const infobatch::TFileList& list = f.Window->Model().List();
    QCOMPARE(list.Count(), 2u);
    QCOMPARE(QByteArray::fromStdString(list.Row(0).Data.FileName), QByteArray("caf\xE9.pdf"));
    QCOMPARE(QByteArray::fromStdString(list.Row(1).Data.FileName),
             QByteArray("caf\xEF\xBF\xBD.pdf"));
    // Shown with the byte that is not UTF-8 spelled out, so the two rows can be told apart.
    QCOMPARE(f.Window->Model().index(0, 1).data().toString(), U("caf\\xE9.pdf"));
    QCOMPARE(f.Window->Model().index(1, 1).data().toString(), U("caf\uFFFD.pdf"));
    QCOMPARE(QString::fromStdString(list.Row(0).Data.PagesText), U("2"));
    QCOMPARE(QString::fromStdString(list.Row(1).Data.PagesText), U("5"));

    f.Find<QLineEdit>("EBT")->setText("Own content");
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.Status(0), U("Complete"));
    QCOMPARE(f.Status(1), U("Complete"));
    for (const auto& [path, pages] : {std::pair{latin1, 2}, std::pair{twin, 5}}) {
        pdf::ZUvuviZOR0725 facade;
        std::ifstream in(path.constData(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        QCOMPARE(facade.LoadDocumentBytes(bytes), 1);
        QCOMPARE(QString::fromStdString(facade.GetInfoEntry(2)), U("Own content"));
        QCOMPARE(facade.DirectPageCount(facade.OpenDirectFromStream(bytes, "")), pages);
    }

    // With the twin gone, the dialog's text leads to the one file it can mean.
    QVERIFY(std::remove(twin.constData()) == 0);
    f.Window->Model().Clear();
    f.Find<QAction>("ActAdd")->trigger();
    QCOMPARE(list.Count(), 1u);
    QCOMPARE(QByteArray::fromStdString(list.Row(0).Data.FileName), QByteArray("caf\xE9.pdf"));
    // Qt removes the temporary folder by decoded names, which miss this one.
    QVERIFY(std::remove(latin1.constData()) == 0);
}

void FrmMetadataTest::checkAllCycle() {
    TWindowFixture f("en_US.UTF-8");
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    f.Window->ShowHelpPanel(2);
    QCOMPARE(f.Window->CheckAllState(), 0);
    f.Window->Img0Click();  // no rows: nothing to do
    QCOMPARE(f.Window->CheckAllState(), 0);

    f.Window->AddChosenFiles({f.Sample("1.pdf"), f.Sample("2.pdf"), f.Sample("3.pdf")});
    QCOMPARE(f.Window->CheckAllState(), 1);
    auto& model = f.Window->Model();
    QVERIFY(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(f.Window->CheckAllState(), 2);

    QLabel* picture = f.Find<QLabel>("Img0");
    QVERIFY(picture->isVisible());
    QTest::mouseClick(picture, Qt::LeftButton);
    QCOMPARE(model.CheckedCount(), 3);
    QCOMPARE(f.Window->CheckAllState(), 1);
    f.Find<QAction>("PN3")->trigger();
    QCOMPARE(model.CheckedCount(), 0);
    QCOMPARE(f.Window->CheckAllState(), 0);
    QCOMPARE(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
}

void FrmMetadataTest::reorderByDragging() {
    TWindowFixture f("en_US.UTF-8");
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    f.Window->ShowHelpPanel(2);
    QStringList paths;
    for (int i = 1; i <= 6; ++i)
        paths << f.Sample(QString::number(i) + ".pdf");
    f.Window->AddChosenFiles(paths);
    auto* view = f.Find<QTreeView>("VTS");
    auto& model = f.Window->Model();
    view->setCurrentIndex(model.index(0, 1));
    view->selectionModel()->select(model.index(2, 1),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // Refused: another source, no row, the focused row itself.
    QObject stranger;
    QVERIFY(!f.Window->VTSDragOver(&stranger, 4));
    QVERIFY(!f.Window->VTSDragOver(view, -1));
    QVERIFY(!f.Window->VTSDragOver(view, 0));
    QVERIFY(f.Window->VTSDragOver(view, 4));

    // Rows 1 and 3 dropped on row 5, through the view's own drop handling.
    TRowDragData rows(view);
    const QPoint at = view->visualRect(model.index(4, 1)).center();
    QVERIFY(DragAndDrop(view->viewport(), &rows, at));
    QCOMPARE(f.Names(), QStringList({"2.pdf", "4.pdf", "1.pdf", "3.pdf", "5.pdf", "6.pdf"}));
    // The moved rows stay selected, and the current row stays on its file.
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(view->selectionModel()->isRowSelected(row), row == 2 || row == 3);
    QCOMPARE(view->currentIndex().row(), 2);
    // Files dragged in from outside are not rows of the list.
    QMimeData outside;
    outside.setUrls({QUrl::fromLocalFile(paths[0])});
    QDragMoveEvent move(at, Qt::MoveAction, &outside, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    QVERIFY(!move.isAccepted());
}

void FrmMetadataTest::removeAndClear() {
    TWindowFixture f("en_US.UTF-8");
    f.Window->AddChosenFiles(
        {f.Sample("1.pdf"), f.Sample("2.pdf"), f.Sample("3.pdf"), f.Sample("4.pdf")});
    auto* view = f.Find<QTreeView>("VTS");
    auto& model = f.Window->Model();
    f.Find<QAction>("ActDelete")->trigger();  // nothing selected
    QCOMPARE(model.rowCount(), 4);
    for (int row : {1, 3}) {
        view->selectionModel()->select(model.index(row, 1),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QVERIFY(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    f.Find<QAction>("ActDelete")->trigger();
    QCOMPARE(f.Names(), QStringList({"1.pdf", "3.pdf"}));
    QCOMPARE(f.Window->CheckAllState(), 2);
    f.Find<QAction>("ActClear")->trigger();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(f.Window->CheckAllState(), 0);
}

void FrmMetadataTest::popupMenuRules() {
    TWindowFixture f("en_US.UTF-8");
    auto enabled = [&f](const char* name) { return f.Find<QAction>(name)->isEnabled(); };
    f.Window->VTSGetPopupMenu(-1);
    QVERIFY(enabled("PN1"));
    QVERIFY(!enabled("PN3") && !enabled("PN5") && !enabled("PN6"));
    QVERIFY(!enabled("PN8") && !enabled("PN9"));

    f.Window->AddChosenFiles({f.Sample("1.pdf"), f.Sample("2.pdf")});
    f.Window->VTSGetPopupMenu(-1);  // below the last row
    QVERIFY(enabled("PN3") && enabled("PN6"));
    QVERIFY(!enabled("PN5") && !enabled("PN8") && !enabled("PN9"));
    auto* view = f.Find<QTreeView>("VTS");
    view->selectionModel()->select(f.Window->Model().index(1, 1),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f.Window->VTSGetPopupMenu(1);
    QVERIFY(enabled("PN5") && enabled("PN8") && enabled("PN9"));
}

void FrmMetadataTest::openAndLocate() {
    TWindowFixture f("en_US.UTF-8");
    const QString path = f.Sample("doc.pdf");
    f.Window->AddChosenFiles({path});
    auto* view = f.Find<QTreeView>("VTS");
    f.Find<QAction>("PN8")->trigger();  // no focused row
    QVERIFY(f.Record.Opened.empty());
    view->setCurrentIndex(f.Window->Model().index(0, 1));
    f.Find<QAction>("PN8")->trigger();
    QCOMPARE(f.Record.Opened.size(), 1u);
    QCOMPARE(f.Record.Opened[0], QUrl::fromLocalFile(path));
    f.Find<QAction>("PN9")->trigger();
    QCOMPARE(f.Record.Located, QStringList({path}));
    // A file gone since it was added is not located.
    QVERIFY(QFile::remove(path));
    f.Find<QAction>("PN9")->trigger();
    QCOMPARE(f.Record.Located.size(), 1);

    // Without a web site, Home opens the bundled guide as the guide link does, and Update,
    // which has nowhere to go, is not offered.
    f.Find<QAction>("ActHome")->trigger();
    f.Find<QAction>("ActUpdate")->trigger();
    f.Window->LGuidClick();
    QVERIFY(!f.Find<QAction>("ActUpdate")->isVisible());
    QCOMPARE(f.Record.Opened.size(), 3u);
    QCOMPARE(f.Record.Opened[1], f.Record.Opened[2]);
    QVERIFY(f.Record.Opened[2].toLocalFile().endsWith("docs/guide-en.html"));
    QVERIFY(QFileInfo::exists(f.Record.Opened[2].toLocalFile()));
}

void FrmMetadataTest::runRefusals() {
    TWindowFixture f("en_US.UTF-8");
    f.Find<QAction>("ActRun")->trigger();
    QCOMPARE(f.Record.Warnings, QStringList({"Please add files!"}));
    f.Window->AddChosenFiles({f.Sample("1.pdf")});
    f.Find<QAction>("PN3")->trigger();
    f.Find<QPushButton>("BTNRun")->click();
    QCOMPARE(f.Record.Warnings.last(), U("Please check the files to change first!"));
    QVERIFY(f.Record.Questions.isEmpty());
}

void FrmMetadataTest::runAnsweredNo() {
    TWindowFixture f("zh_CN.UTF-8");
    std::atomic<int> jobs{0};
    f.Window->Hooks().Job = [&jobs](const std::string&, const std::string&,
                                    const infobatch::TInfoValues&, const infobatch::TJobOptions&) {
        ++jobs;
        return infobatch::TJobResult{infobatch::jsComplete, {}};
    };
    f.Window->AddChosenFiles({f.Sample("1.pdf", "document-base.pdf")});
    f.Record.Answer = AnswerNo;
    QVERIFY(f.TriggerRun());
    // Every box is empty: the question says what will be lost, and No is the default.
    QCOMPARE(f.Record.Questions,
             QStringList({U("将改写 1 个文件的文档信息，确定吗？\n\n"
                            "作者、标题、主题和关键字为空，将在 1 个文件中清空。")}));
    QCOMPARE(f.Record.QuestionDefaults, std::vector<int>({2}));
    QVERIFY(!f.Window->IsRunning());
    QTest::qWait(50);
    QCOMPARE(jobs.load(), 0);
    QCOMPARE(f.Status(0), U("就绪"));
}

void FrmMetadataTest::runAnsweredYes() {
    TWindowFixture f("en_US.UTF-8");
    std::mutex lock;
    std::vector<std::pair<std::string, infobatch::TInfoValues>> calls;
    // Held until the run's state was looked at.
    std::atomic<bool> release{false};
    f.Window->Hooks().Job = [&](const std::string&, const std::string& name,
                                const infobatch::TInfoValues& values,
                                const infobatch::TJobOptions&) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::lock_guard<std::mutex> guard(lock);
        calls.emplace_back(name, values);
        if (name == "2.pdf") return infobatch::TJobResult{infobatch::jsFailed, "Disk full."};
        if (name == "3.pdf") return infobatch::TJobResult{infobatch::jsOpenFailed, "Damaged."};
        return infobatch::TJobResult{infobatch::jsComplete, {}};
    };
    f.Window->AddChosenFiles({f.Sample("1.pdf"), f.Sample("2.pdf"), f.Sample("skip.pdf"),
                              f.Sample("3.pdf"), f.Sample("4.pdf")});
    auto& model = f.Window->Model();
    QVERIFY(model.setData(model.index(2, 0), Qt::Unchecked, Qt::CheckStateRole));
    f.Find<QLineEdit>("EZZ")->setText("  Li Wei \t");
    f.Find<QLineEdit>("EBT")->setText("Report");
    f.Find<QLineEdit>("EZT")->setText("   ");

    QSignalSpy progress(f.Find<QProgressBar>("PbrPreview"), &QProgressBar::valueChanged);
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    f.Find<QPushButton>("BTNRun")->click();
    QVERIFY(QTest::qWaitFor([&] { return !f.Window->IsPreviewing(); }, 20000));
    QVERIFY(f.Window->IsRunning());
    QVERIFY(!f.Find<QPushButton>("BTNRun")->isEnabled());
    QVERIFY(!f.Find<QAction>("ActAdd")->isEnabled());
    QVERIFY(!f.Find<QWidget>("PanelProcess")->isHidden());
    // Check boxes are held while the run goes on.
    QVERIFY(!model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    release = true;
    QVERIFY(finished.wait(10000));

    QList<int> values;
    for (const QList<QVariant>& signal : progress)
        values << signal[0].toInt();
    QCOMPARE(values, QList<int>({12, 25, 37, 50, 62, 75, 87, 100}));
    QCOMPARE(f.Status(0), U("Complete"));
    QCOMPARE(f.Status(1), U("Failed"));
    QCOMPARE(f.Status(2), U("Ready"));
    QCOMPARE(f.Status(3), U("Open failed(password?)"));
    QCOMPARE(f.Status(4), U("Complete"));
    QCOMPARE(model.data(model.index(1, infobatch::qt::ColStatus), Qt::ToolTipRole).toString(),
             U("Disk full."));
    QVERIFY(model.data(model.index(0, infobatch::qt::ColStatus), Qt::ToolTipRole).isNull());
    QCOMPARE(calls.size(), 4u);
    QCOMPARE(calls[0].first, "1.pdf");
    QCOMPARE(*calls[0].second.Author, "Li Wei");
    QCOMPARE(*calls[0].second.Title, "Report");
    QCOMPARE(*calls[0].second.Subject, "");
    QCOMPARE(*calls[0].second.Keywords, "");
    QVERIFY(f.Find<QPushButton>("BTNRun")->isEnabled());
    QVERIFY(f.Find<QAction>("ActAdd")->isEnabled());
    QVERIFY(f.Find<QLabel>("LabFName")->text().isEmpty());
    // The panel now says how the run ended, and so does the status line.
    QVERIFY(!f.Find<QWidget>("PanelProcess")->isHidden());
    QVERIFY(f.Window->RunSummaryShown());
    const QString summary = U("2 complete, 1 failed, 1 could not be opened");
    QCOMPARE(f.Find<QLabel>("LabRunSummary")->text(), summary);
    QCOMPARE(f.Window->StatusText(), summary);
}

void FrmMetadataTest::runRewritesRealFile() {
    TWindowFixture f("en_US.UTF-8");
    const QString path = f.Sample("real.pdf");
    f.Window->AddChosenFiles({path});
    f.Find<QLineEdit>("EZZ")->setText("Zhang San");
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.Status(0), U("Complete"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("/Author (Zhang San)"));
}

// The window steps the same run cursor as the command line: a job that throws something that
// is not a standard exception fails its file, and the run goes on to the end.
void FrmMetadataTest::jobThrowingAnythingFailsOneFile() {
    TWindowFixture f("en_US.UTF-8");
    int calls = 0;
    f.Window->Hooks().Job = [&](const std::string&, const std::string&,
                                const infobatch::TInfoValues&,
                                const infobatch::TJobOptions&) -> infobatch::TJobResult {
        if (++calls == 1) throw 42;
        return {infobatch::jsComplete, {}};
    };
    f.Window->AddChosenFiles({f.Sample("1.pdf"), f.Sample("2.pdf")});
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(finished.wait(20000));
    QCOMPARE(calls, 2);
    QCOMPARE(f.Status(0), U("Failed"));
    QCOMPARE(f.Status(1), U("Complete"));
    QVERIFY(!f.Window->IsRunning());
}

void FrmMetadataTest::slowFileKeepsWindowAnswering() {
    TWindowFixture f("en_US.UTF-8");
    std::atomic<bool> release{false};
    std::atomic<int> jobs{0};
    f.Window->Hooks().Job = [&](const std::string&, const std::string&,
                                const infobatch::TInfoValues&, const infobatch::TJobOptions&) {
        ++jobs;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return infobatch::TJobResult{infobatch::jsComplete, {}};
    };
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    f.Window->AddChosenFiles({f.Sample("slow.pdf"), f.Sample("next.pdf")});
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    f.Find<QAction>("ActRun")->trigger();

    // While the first job runs, timers fire and the window takes commands.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    QTest::qWait(300);
    QVERIFY(ticks >= 10);
    QVERIFY(f.Window->IsRunning());
    QCOMPARE(f.Find<QProgressBar>("PbrPreview")->value(), 25);
    QCOMPARE(f.Find<QLabel>("LabFName")->toolTip(), U("slow.pdf"));
    QVERIFY(f.Find<QWidget>("PanelProcess")->isVisible());
    f.Find<QAction>("ActHelp")->trigger();
    QVERIFY(f.Window->HelpPanelShown());
    f.Window->ShowHelpPanel(2);

    // The list is held back.
    f.Find<QAction>("ActClear")->trigger();
    f.Window->DropFiles({QUrl::fromLocalFile(f.Sample("late.pdf"))});
    QCOMPARE(f.Window->Model().rowCount(), 2);

    // Closing asks first, with No as the default; No keeps the run and the window.
    f.Record.Answer = AnswerNo;
    QVERIFY(!f.Window->close());
    QCOMPARE(f.Record.QuestionDefaults.back(), 2);
    QVERIFY(f.Window->isVisible());
    // Yes stops after the current file, then closes.
    f.Record.Answer = AnswerYes;
    QVERIFY(!f.Window->close());
    release = true;
    QVERIFY(finished.wait(10000));
    QCOMPARE(jobs.load(), 1);
    QCOMPARE(f.Status(0), U("Complete"));
    QCOMPARE(f.Status(1), U("Ready"));
    QTRY_VERIFY(!f.Window->isVisible());
}

QTEST_MAIN(FrmMetadataTest)
#include "FrmMetadataTest.moc"
