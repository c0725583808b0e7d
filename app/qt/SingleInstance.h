#pragma once

// One window takes the files of later starts: the first window listens on a local socket that
// only its user can reach; a start with files hands them over there and ends, or opens its own
// window when no window answers.

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace infobatch::qt {

// A socket in $XDG_RUNTIME_DIR, else one in the temporary folder named with the user's id.
QString DefaultInstanceName();

class TInstanceLink : public QObject {
    Q_OBJECT
public:
    explicit TInstanceLink(QString name, QObject* parent = nullptr);

    // Sends `paths` (bytes) to the window that listens; true once it has taken them.
    bool HandOver(const std::vector<std::string>& paths, int timeoutMs = 3000);
    // Listens for later starts, taking over a socket left by a window that died; false when
    // another window answers there or the socket cannot be made.
    bool Listen();

    // Told of each hand-over, on this object's thread, outside the socket's own signals.
    std::function<void(const std::vector<std::string>& paths)> FilesReceived;

    // The message's limits: anything larger is dropped.
    static constexpr qsizetype MaxMessageBytes = 16 * 1024 * 1024;
    static constexpr int ConnectionTimeoutMs = 5000;

private:
    void TakeConnection(QLocalSocket* socket);

    QString name_;
    QLocalServer* server_ = nullptr;
};

// The message of a hand-over, and its reading: a tag, the payload's size, and each path as a
// length and its bytes. Reading gives nothing until the message is complete, and fails on
// anything that is not one.
QByteArray HandOverMessage(const std::vector<std::string>& paths);
enum class TMessageRead { Incomplete, Complete, Invalid };
TMessageRead ReadHandOverMessage(const QByteArray& bytes, std::vector<std::string>& paths);

}  // namespace infobatch::qt
