#pragma once

// What the window asks of the desktop: where the bundled guides are installed, and showing a
// file selected in the file manager.

#include <QString>
#include <QUrl>
#include <functional>

namespace infobatch::qt {

// The full path of a data file shipped with the program (such as "docs/guide-en.html"): looked
// for in $INFOBATCH_DATA_DIR, then in ../share/infobatch from the program's folder, where the
// install and the build tree both put it. Empty when it is nowhere.
QString InstalledDataFile(const QString& relativePath);

using TUrlOpener = std::function<void(const QUrl&)>;

// Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) to show `path`
// selected. Where no file manager answers, `openFolder` gets the file's folder instead. Never
// blocks: the answer is awaited asynchronously.
void ShowInFileManager(const QString& path, const TUrlOpener& openFolder);

}  // namespace infobatch::qt
