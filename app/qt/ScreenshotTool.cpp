// Writes the pictures of the user guides from a real session in one language: the window at
// start, with sample files and a row's current values, the question before the run, the preview,
// the processing panel in the middle of the run, how the run ended, the reasons in the list and
// the About window. The run is the program's own job on the sample files, so every status shown
// is one the program gives. Run by scripts/screenshots under a virtual X display.
//
//   infobatch-screenshots OUTPUT_FOLDER zh|en SAMPLE_FILE...

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "FileListModel.h"
#include "UnitFrmAbout.h"
#include "UnitFrmMetadata.h"
#include "UnitFrmPreview.h"

namespace {

using infobatch::qt::TFrmMetadata;

void Settle(int ms = 300) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Report(bool saved, const QString& path) {
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// The widget as it draws itself.
bool Save(QWidget* widget, const QString& path) {
    return Report(widget->grab().save(path), path);
}

// What the screen shows where the window is: with the dialogs over it, and a tooltip that
// reaches past its edge.
bool SaveScreen(QWidget* window, const QString& path) {
    QRect area = window->frameGeometry();
    for (const QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->inherits("QTipLabel")) area |= top->frameGeometry();
    }
    const QPixmap shot =
        window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    return Report(shot.save(path), path);
}

// Calls `act` with the modal dialog once one of type T is shown (polling, as it is shown from
// inside the window's own commands).
template <typename T>
void WhenShown(const std::function<void(T*)>& act) {
    auto* timer = new QTimer;
    timer->setInterval(100);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        if (T* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            Settle(400);
            act(dialog);
        } else if (++*tries > 200) {
            std::printf("FAILED: no dialog was shown\n");
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Rests the pointer's tooltip on `column` of `row` of the list.
void ShowToolTip(TFrmMetadata& window, int row, int column) {
    auto* view = window.findChild<QTreeView*>(QStringLiteral("VTS"));
    const QModelIndex index = window.Model().index(row, column);
    view->scrollTo(index);
    const QRect cell = view->visualRect(index);
    const QPoint at = view->viewport()->mapToGlobal(QPoint(cell.left() + 12, cell.center().y()));
    QCursor::setPos(at);
    Settle(200);
    QToolTip::showText(at, index.data(Qt::ToolTipRole).toString(), view->viewport());
    Settle(500);
}

// The first row whose file has an author, to show its values.
int RowWithValues(TFrmMetadata& window) {
    const infobatch::TFileList& list = window.Model().List();
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const infobatch::qt::TCurrentValues* values = window.Model().CurrentValues(list.Row(i).Id);
        if (values != nullptr && values->Loaded && !values->Values.empty() &&
            !values->Values[0].empty())
            return static_cast<int>(i);
    }
    return 0;
}

// The first row whose run failed, to show why.
int FailedRow(TFrmMetadata& window) {
    for (int row = 0; row < window.Model().rowCount(); ++row)
        if (window.Model().StatusCode(row) == infobatch::jsFailed) return row;
    return 0;
}

bool Shoot(const QString& language, const QString& output, const QStringList& samples) {
    const bool chinese = language == QLatin1String("zh");
    const auto file = [&](const char* name) {
        return QDir(output).filePath(QString::fromLatin1(name).arg(language));
    };
    // The language comes from the locale on a first start, as for a new user.
    qputenv("LC_ALL", chinese ? "zh_CN.UTF-8" : "en_US.UTF-8");
    infobatch::TAppState state;
    state.ExeFolder = QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                          .filePath(QStringLiteral("shots-%1/").arg(language))
                          .toStdString();

    // The program's own job, held at its first file until the running window is pictured.
    std::atomic<bool> release{false};
    infobatch::qt::TWindowHooks hooks;
    hooks.Warn = [](const QString& text) { std::printf("warning: %s\n", qPrintable(text)); };
    hooks.ReportError = [](const QString& text) { std::printf("error: %s\n", qPrintable(text)); };
    hooks.OpenUrl = [](const QUrl&) {};
    hooks.Job = [&release](const std::string& folder, const std::string& name,
                           const infobatch::TInfoValues& values,
                           const infobatch::TJobOptions& options) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return infobatch::RewriteFileInfo(folder, name, values, options);
    };

    TFrmMetadata window(state, hooks);
    window.show();
    Settle(600);
    bool ok = Save(&window, file("main-%1-start.png"));

    // Wide enough that no name, status or reason in the pictures is cut short.
    window.resize(1240, 700);
    window.move(10, 10);
    const auto fitColumns = [&window] {
        auto* view = window.findChild<QTreeView*>(QStringLiteral("VTS"));
        for (int column = 0; column < infobatch::qt::ColumnCount; ++column)
            if (column != infobatch::qt::ColCheck) view->resizeColumnToContents(column);
    };
    window.ShowHelpPanel(2);
    window.AddChosenFiles(samples);
    window.findChild<QLineEdit*>(QStringLiteral("EZZ"))
        ->setText(chinese ? QStringLiteral("李伟") : QStringLiteral("Li Wei"));
    window.findChild<QLineEdit*>(QStringLiteral("EBT"))
        ->setText(chinese ? QStringLiteral("年度报告") : QStringLiteral("Annual report"));
    // The current values are read in the background.
    for (int i = 0; i < 100; ++i) {
        bool read = true;
        for (const infobatch::TFileRow& row : window.Model().List().Rows())
            read = read && window.Model().CurrentValues(row.Id) != nullptr;
        if (read) break;
        Settle(100);
    }
    fitColumns();
    ShowToolTip(window, RowWithValues(window), infobatch::qt::ColFileName);
    ok = SaveScreen(&window, file("main-%1.png")) && ok;
    QToolTip::hideText();

    // A file's own value, typed in its Title cell: it waits, in bold, for the run.
    {
        const int row = RowWithValues(window);
        const infobatch::TRowId id = window.Model().List().Row(static_cast<std::size_t>(row)).Id;
        window.Model().SetPending(
            id, 1,
            chinese ? std::string("服务合同（终稿）") : std::string("Service contract (final)"));
        Settle(300);
        fitColumns();
        ShowToolTip(window, row, infobatch::qt::ColFirstEntry + 1);
        ok = SaveScreen(&window, file("edit-%1.png")) && ok;
        QToolTip::hideText();
    }

    WhenShown<infobatch::qt::TFrmPreview>([&](infobatch::qt::TFrmPreview* dialog) {
        ok = SaveScreen(&window, file("preview-%1.png")) && ok;
        dialog->reject();
    });
    QEventLoop previewed;
    QObject::connect(&window, &TFrmMetadata::PreviewFinished, &previewed, &QEventLoop::quit);
    window.ActPreviewExecute();
    previewed.exec();

    WhenShown<QMessageBox>([&](QMessageBox* box) {
        ok = SaveScreen(&window, file("confirm-%1.png")) && ok;
        box->button(QMessageBox::Yes)->click();
    });
    window.ActRunExecute();
    Settle(800);
    ok = Save(&window, file("running-%1.png")) && ok;
    release = true;
    QEventLoop finished;
    QObject::connect(&window, &TFrmMetadata::RunFinished, &finished, &QEventLoop::quit);
    if (window.IsRunning()) finished.exec();
    Settle(800);
    fitColumns();
    ok = SaveScreen(&window, file("done-%1.png")) && ok;

    // The question before taking the run back; answered No.
    WhenShown<QMessageBox>([&](QMessageBox* box) {
        ok = SaveScreen(&window, file("undo-%1.png")) && ok;
        box->button(QMessageBox::No)->click();
    });
    window.ActUndoExecute();
    Settle(300);

    // The reasons in the list, once the summary is put away.
    window.ShowHelpPanel(1);
    window.ShowHelpPanel(2);
    Settle(300);
    ShowToolTip(window, FailedRow(window), infobatch::qt::ColStatus);
    ok = SaveScreen(&window, file("results-%1.png")) && ok;
    QToolTip::hideText();

    QTimer::singleShot(600, &window, [&] {
        ok = Save(&window.About(), file("about-%1.png")) && ok;
        window.About().BTNCloseClick();
    });
    window.ActAboutExecute();
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    QApplication::setFont(font);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 4 ||
        (arguments[2] != QLatin1String("zh") && arguments[2] != QLatin1String("en"))) {
        std::fprintf(stderr, "usage: infobatch-screenshots OUTPUT_FOLDER zh|en SAMPLE_FILE...\n");
        return 2;
    }
    const QString output = arguments[1];
    QDir().mkpath(output);
    QStringList samples;
    for (qsizetype i = 3; i < arguments.size(); ++i)
        samples << QFileInfo(arguments[i]).absoluteFilePath();
    return Shoot(arguments[2], output, samples) ? 0 : 1;
}
