/*
 * Turns a file name into an icon index by matching its extension to a MIME type, caching one index
 * per type name; found icons are appended to a vector that Icon reads back by index.
 */
#include "ImageListEx.h"

#include <QFileIconProvider>

namespace infobatch::qt {

int TImageListEx::IconIndexForFile(const QString& fileName) {
    const QMimeType type = mimeTypes_.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    const QString key = type.isValid() ? type.name() : QString();
    if (const auto known = indexOfType_.constFind(key); known != indexOfType_.constEnd()) {
        return known.value();
    }
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull()) icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    const int index = icon.isNull() ? -1 : static_cast<int>(icons_.size());
    if (index >= 0) icons_.push_back(icon);
    // A type with no icon is cached as -1 as well, so it is not looked up again.
    indexOfType_.insert(key, index);
    return index;
}

QIcon TImageListEx::Icon(int index) const {
    if (index < 0 || index >= Count()) return {};
    return icons_[static_cast<std::size_t>(index)];
}

}  // namespace infobatch::qt
