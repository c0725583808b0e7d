#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AppVersion.h"
#include "SingleInstance.h"
#include "StartUp.h"
#include "UPub_Declare.h"
#include "UnitFrmMetadata.h"

namespace {

std::vector<std::string> ProgramFiles;
int32_t StartLanguage = infobatch::LanguageEnglish;

// While Qt starts, its messages wait here: when it finds no display it ends with a screenful;
// the user gets one line instead.
QtMessageHandler startMessages = nullptr;
std::vector<std::pair<QtMsgType, QString>> heldMessages;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        const QString display = qEnvironmentVariable(
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "DISPLAY" : "WAYLAND_DISPLAY");
        const std::string reason =
            infobatch::qt::DisplayNotOpened(display.toStdString(), StartLanguage);
        std::fprintf(stderr, "%s\n",
                     infobatch::qt::NoDisplayLine(ProgramFiles, reason, StartLanguage).c_str());
        std::_Exit(1);
    }
    if (type == QtFatalMsg) {
        // Anything else fatal is Qt's to report.
        for (const auto& [heldType, held] : heldMessages)
            std::fprintf(stderr, "%s\n", qPrintable(held));
        if (startMessages != nullptr) startMessages(type, context, text);
        std::fprintf(stderr, "%s\n", qPrintable(text));
        std::abort();
    }
    heldMessages.emplace_back(type, qFormatLogMessage(type, context, text));
}

std::string CurrentFolder() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

}  // namespace

std::vector<std::string> Arguments(int argc, char* argv[]) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

int main(int argc, char* argv[]) {
    // The names on the command line are bytes and stay bytes.
    const std::vector<std::string> given = Arguments(argc, argv);
    const infobatch::qt::TCommandLine first =
        infobatch::qt::ParseCommandLine(given, CurrentFolder());
    if (first.Help) {
        std::fputs(infobatch::qt::UsageText().c_str(), stdout);
        return 0;
    }
    if (first.Version) {
        std::printf("%s\n", infobatch::VersionLine().c_str());
        return 0;
    }
    ProgramFiles = first.Paths;
    {
        // The language the window would have, for the lines printed when it cannot open.
        infobatch::TAppState state = infobatch::TAppState::ForCurrentUser();
        (void)infobatch::ReadSettings(state);
        infobatch::ChooseStartLanguage(state);
        StartLanguage = state.LanguageIndex;
    }
    // "-platform" on the command line is Qt's to judge.
    const bool platformGiven = std::find(given.begin(), given.end(), "-platform") != given.end();
    if (!platformGiven && !infobatch::qt::DisplayExpected()) {
        std::fprintf(stderr, "%s\n",
                     infobatch::qt::NoDisplayLine(ProgramFiles, {}, StartLanguage).c_str());
        return 1;
    }

    startMessages = qInstallMessageHandler(HoldStartMessage);
    QApplication application(argc, argv);
    qInstallMessageHandler(startMessages);
    for (const auto& [type, held] : heldMessages)
        std::fprintf(stderr, "%s\n", qPrintable(held));
    heldMessages.clear();

    // Qt has taken its own options out of argv; what is left is ours.
    const infobatch::qt::TCommandLine line =
        infobatch::qt::ParseCommandLine(Arguments(argc, argv), CurrentFolder());
    if (!line.Error.empty()) {
        std::fprintf(stderr, "infobatch: %s\n%s", line.Error.c_str(),
                     infobatch::qt::UsageText().c_str());
        return 2;
    }

    QApplication::setApplicationName(QStringLiteral("infobatch"));
    QApplication::setDesktopFileName(QStringLiteral("infobatch"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/program.svg")));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    QApplication::setFont(font);

    // A window that is open already takes the files; this start then has nothing more to do.
    infobatch::qt::TInstanceLink link(infobatch::qt::DefaultInstanceName());
    if (link.HandOver(line.Paths)) return 0;

    infobatch::qt::TFrmMetadata window(infobatch::TAppState::ForCurrentUser());
    link.FilesReceived = [&window](const std::vector<std::string>& paths) {
        window.AddOutsideFiles(paths);
        window.showNormal();
        window.raise();
        window.activateWindow();
    };
    (void)link.Listen();
    window.show();
    window.AddOutsideFiles(line.Paths);
    return QApplication::exec();
}
