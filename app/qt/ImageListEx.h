#pragma once

// File-type icons for the file list: one icon per type, looked up by name only (the file is
// never opened) and kept once it has been found.

#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QString>
#include <vector>

namespace infobatch::qt {

class TImageListEx {
public:
    // The index of the icon for the type of `fileName`, or -1 when no icon can be had.
    int IconIndexForFile(const QString& fileName);
    QIcon Icon(int index) const;
    int Count() const { return static_cast<int>(icons_.size()); }

private:
    QMimeDatabase mimeTypes_;
    QHash<QString, int> indexOfType_;
    std::vector<QIcon> icons_;
};

}  // namespace infobatch::qt
