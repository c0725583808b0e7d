/*
 * Carries file paths from a later start of the program to a window that is already running, over a
 * local socket. HandOverMessage frames the paths as four tag bytes, a big-endian payload size, and
 * each path as a big-endian length followed by its bytes. ReadHandOverMessage checks such a frame
 * as the bytes arrive. Listen makes the server, and each connection gathers bytes until it holds a
 * whole message. The server then answers with one Taken byte and reports the paths through
 * FilesReceived on a later event-loop turn. HandOver is the sending side and blocks until that
 * byte arrives or the timeout ends.
 */
#include "SingleInstance.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>
#include <memory>

namespace infobatch::qt {

namespace {

// The bytes every message starts with; a peer whose first bytes differ is refused at once.
constexpr char Tag[4] = {'I', 'B', 'W', '1'};
// The four tag bytes plus the four-byte payload size.
constexpr qsizetype HeaderBytes = 8;
// The window's answer once it has the files.
constexpr char Taken = '1';

// Big-endian, so both ends read the same number whatever the host's byte order.
void AppendNumber(QByteArray& bytes, quint32 number) {
    char big[4];
    qToBigEndian(number, big);
    bytes.append(big, 4);
}

// The caller must make sure four bytes exist at `at`.
quint32 NumberAt(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

// A socket path only its owner may use: one that another user made is never talked to.
bool OwnedByOthers(const QString& name) {
    // A relative name is not a path whose owner can be read here, so it is never refused on this
    // ground.
    if (!QDir::isAbsolutePath(name)) return false;
    const QFileInfo socket(name);
    return socket.exists() && socket.ownerId() != ::getuid();
}

}  // namespace

QString DefaultInstanceName() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The temporary folder is shared, so the fallback name carries the uid to keep users apart.
    // For example, uid 1000 gives "<temp>/infobatch-window-1000".
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("infobatch-window"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("infobatch-window-%1").arg(::getuid()));
}

QByteArray HandOverMessage(const std::vector<std::string>& paths) {
    QByteArray payload;
    for (const std::string& path : paths) {
        AppendNumber(payload, static_cast<quint32>(path.size()));
        payload.append(path.data(), static_cast<qsizetype>(path.size()));
    }
    QByteArray message(Tag, 4);
    AppendNumber(message, static_cast<quint32>(payload.size()));
    return message + payload;
}

TMessageRead ReadHandOverMessage(const QByteArray& bytes, std::vector<std::string>& paths) {
    paths.clear();
    // Compares only as many tag bytes as have arrived. Empty input or a correct prefix falls
    // through to Incomplete, while a wrong byte is Invalid without waiting for more.
    if (QByteArray::fromRawData(Tag, 4).left(bytes.size()) != bytes.left(4))
        return TMessageRead::Invalid;
    if (bytes.size() < HeaderBytes) return TMessageRead::Incomplete;
    const quint32 size = NumberAt(bytes, 4);
    // A size above the limit is refused before its bytes arrive, so the buffer never has to grow
    // past MaxMessageBytes plus the header.
    if (size > static_cast<quint32>(TInstanceLink::MaxMessageBytes)) return TMessageRead::Invalid;
    const qsizetype total = HeaderBytes + static_cast<qsizetype>(size);
    if (bytes.size() < total) return TMessageRead::Incomplete;
    // Bytes after the payload mean the peer sent something other than one message.
    if (bytes.size() > total) return TMessageRead::Invalid;
    // For example, one path "/a" gives the payload 00 00 00 02 '/' 'a', so size is 6 and total is
    // 14. The loop reads length 2 at offset 8, takes offsets 12 and 13, and stops at 14.
    for (qsizetype at = HeaderBytes; at < total;) {
        if (total - at < 4) return TMessageRead::Invalid;
        const quint32 length = NumberAt(bytes, at);
        at += 4;
        // A zero length, or one running past the payload, is refused; this also ends the loop on
        // stray trailing bytes.
        if (length == 0 || length > static_cast<quint32>(total - at)) return TMessageRead::Invalid;
        std::string path(bytes.constData() + at, length);
        // A path holding NUL could not be passed on as a C string intact.
        if (path.find('\0') != std::string::npos) return TMessageRead::Invalid;
        paths.push_back(std::move(path));
        at += static_cast<qsizetype>(length);
    }
    return TMessageRead::Complete;
}

TInstanceLink::TInstanceLink(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

bool TInstanceLink::HandOver(const std::vector<std::string>& paths, int timeoutMs) {
    // Nothing is sent without paths, nor to a socket file that another user owns.
    if (paths.empty() || OwnedByOthers(name_)) return false;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(HandOverMessage(paths));
    // One deadline covers every wait, so repeated wake-ups without data cannot stretch the total
    // time past timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    while (socket.bytesAvailable() == 0) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !socket.waitForReadyRead(static_cast<int>(left))) break;
    }
    // Only the Taken byte counts; a timeout or a closed socket reads empty and gives false.
    return socket.read(1) == QByteArray(1, Taken);
}

bool TInstanceLink::Listen() {
    // A second call reports on the existing server instead of making another.
    if (server_ != nullptr) return server_->isListening();
    if (OwnedByOthers(name_)) return false;
    // A window that answers keeps its socket (Qt would put a new one in its place); one that
    // died left it behind, and it is replaced.
    {
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(500)) return false;
    }
    // Removes the dead window's socket file, so listen does not fail on the name being in use.
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    // Limits the socket to this user, matching the owner check that HandOver makes.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // One signal may cover several connections; nextPendingConnection returns null once they
        // are drained.
        while (QLocalSocket* socket = server_->nextPendingConnection())
            TakeConnection(socket);
    });
    return server_->listen(name_);
}

void TInstanceLink::TakeConnection(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A start that never finishes its message does not hold the socket.
    QTimer::singleShot(ConnectionTimeoutMs, socket, [socket] {
        // The socket is this timer's context, so a socket already deleted after disconnecting
        // cancels the timer.
        socket->abort();
        socket->deleteLater();
    });
    // Shared so the buffer lives as long as the readyRead lambda, across separate signals.
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
        // Each signal may bring only part of a message; the whole buffer is read again every time.
        received->append(socket->readAll());
        std::vector<std::string> paths;
        switch (ReadHandOverMessage(*received, paths)) {
            case TMessageRead::Incomplete:
                return;
            case TMessageRead::Invalid:
                socket->abort();
                return;
            case TMessageRead::Complete:
                break;
        }
        // The answer is sent only for a whole, valid message; flush pushes it out before the
        // disconnect.
        socket->write(QByteArray(1, Taken));
        socket->flush();
        socket->disconnectFromServer();
        // The files are added outside the socket's signal: adding may ask or report.
        QTimer::singleShot(0, this, [this, paths = std::move(paths)] {
            if (FilesReceived) FilesReceived(paths);
        });
    });
}

}  // namespace infobatch::qt
