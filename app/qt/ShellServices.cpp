/*
 * Finds data files shipped with the program and asks the desktop to show a file selected.
 * InstalledDataFile tries each folder from DataFolders in order and returns the first match as a
 * canonical path. ShowInFileManager sends an asynchronous D-Bus ShowItems call. When there is no
 * session bus, or the call fails or times out, it hands the file's folder to the caller's opener.
 */
#include "ShellServices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace infobatch::qt {

namespace {

// How long ShowItems may take before it counts as failed and the folder is opened instead.
constexpr int FileManagerTimeoutMs = 4000;

QStringList DataFolders() {
    QStringList folders;
    const QString fromEnvironment = qEnvironmentVariable("INFOBATCH_DATA_DIR");
    // The environment folder comes first, so a copy there wins over the installed one.
    if (!fromEnvironment.isEmpty()) folders << fromEnvironment;
    // Installed, bin/ and share/ share a parent; the build tree is laid out the same way.
    if (QCoreApplication::instance() != nullptr) {
        folders << QDir(QCoreApplication::applicationDirPath())
                       .filePath(QStringLiteral("../share/infobatch"));
    }
    return folders;
}

}  // namespace

QString InstalledDataFile(const QString& relativePath) {
    // An empty name would find nothing useful, and QDir::filePath returns an absolute name
    // unchanged, which would ignore every folder; both get an empty result.
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath)) return {};
    for (const QString& folder : DataFolders()) {
        const QFileInfo candidate(QDir(folder).filePath(relativePath));
        if (candidate.isFile()) return candidate.canonicalFilePath();
    }
    return {};
}

void ShowInFileManager(const QString& path, const TUrlOpener& openFolder) {
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id; an empty string is sent as the id.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, FileManagerTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, openFolder] {
                         if (watcher->isError()) openFolder(folder);
                         watcher->deleteLater();
                     });
}

}  // namespace infobatch::qt
