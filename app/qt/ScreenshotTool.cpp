// Writes the pictures of the user guides: the main window in both languages, with the
// getting-started panel and with a sample list, the processing panel in the middle of a run
// and the About window. Run by scripts/screenshots under a virtual X display.
//
//   infobatch-screenshots OUTPUT_FOLDER SAMPLE_FILE...

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "UnitFrmAbout.h"
#include "UnitFrmMetadata.h"

namespace {

using infobatch::qt::TFrmMetadata;

void Settle(int ms = 300) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Save(QWidget* widget, const QString& path) {
    const bool saved = widget->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

bool Shoot(const QString& language, const QString& output, const QStringList& samples) {
    // The language comes from the locale on a first start, as for a new user.
    qputenv("LC_ALL", language == QLatin1String("zh") ? "zh_CN.UTF-8" : "en_US.UTF-8");
    infobatch::TAppState state;
    state.ExeFolder = QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                          .filePath(QStringLiteral("shots-%1/").arg(language))
                          .toStdString();

    std::atomic<bool> release{false};
    infobatch::qt::TWindowHooks hooks;
    hooks.Ask = [](const QString&, int) { return infobatch::qt::AnswerYes; };
    hooks.Warn = [](const QString& text) { std::printf("warning: %s\n", qPrintable(text)); };
    hooks.ReportError = [](const QString& text) { std::printf("error: %s\n", qPrintable(text)); };
    hooks.OpenUrl = [](const QUrl&) {};
    // The job waits until the picture of the running window is taken, and changes nothing.
    hooks.Job = [&release](const std::string&, const std::string&, const infobatch::TInfoValues&) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return infobatch::TJobResult{infobatch::jsComplete, {}};
    };

    TFrmMetadata window(state, hooks);
    window.show();
    Settle();
    bool ok =
        Save(&window, QDir(output).filePath(QStringLiteral("main-%1-start.png").arg(language)));

    window.ShowHelpPanel(2);
    window.AddChosenFiles(samples);
    window.findChild<QLineEdit*>(QStringLiteral("EZZ"))->setText(QStringLiteral("Li Wei"));
    window.findChild<QLineEdit*>(QStringLiteral("EBT"))
        ->setText(language == QLatin1String("zh") ? QStringLiteral("年度报告")
                                                  : QStringLiteral("Annual report"));
    Settle();
    ok = Save(&window, QDir(output).filePath(QStringLiteral("main-%1.png").arg(language))) && ok;

    window.ActRunExecute();
    Settle(600);
    ok = Save(&window, QDir(output).filePath(QStringLiteral("running-%1.png").arg(language))) && ok;
    release = true;
    QEventLoop finished;
    QObject::connect(&window, &TFrmMetadata::RunFinished, &finished, &QEventLoop::quit);
    if (window.IsRunning()) finished.exec();
    Settle();
    ok = Save(&window, QDir(output).filePath(QStringLiteral("done-%1.png").arg(language))) && ok;

    QTimer::singleShot(400, &window, [&window, &ok, &output, &language] {
        ok = Save(&window.About(),
                  QDir(output).filePath(QStringLiteral("about-%1.png").arg(language))) &&
             ok;
        window.About().BTNCloseClick();
    });
    window.ActAboutExecute();
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    QApplication::setFont(font);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: infobatch-screenshots OUTPUT_FOLDER SAMPLE_FILE...\n");
        return 2;
    }
    const QString output = arguments[1];
    QDir().mkpath(output);
    QStringList samples;
    for (qsizetype i = 2; i < arguments.size(); ++i)
        samples << QFileInfo(arguments[i]).absoluteFilePath();
    bool ok = Shoot(QStringLiteral("zh"), output, samples);
    ok = Shoot(QStringLiteral("en"), output, samples) && ok;
    return ok ? 0 : 1;
}
