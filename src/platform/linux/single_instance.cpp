#include "platform/linux/single_instance.h"

#include <QByteArray>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "core/file_descriptor.h"

namespace corvane {
namespace {

constexpr const char* kSocketName = "instance";

// True when the peer of a connected local socket runs as this process's user.
bool peerIsThisUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) !=
        0) {
        return false;
    }
    return credentials.uid == getuid();
}

// Makes `folder` or checks the one there: a real folder (no link) of this user that nobody else
// may enter. Returns the reason when it is not.
QString makePrivateFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return QStringLiteral("Cannot create %1: %2")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat status {};
    if (lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != getuid() || (status.st_mode & 0077) != 0) {
        return QStringLiteral("%1 is not a folder only this user can reach").arg(folder);
    }
    return {};
}

}  // namespace

SingleInstance::SingleInstance(QString runtimeFolder, QObject* parent)
    : QObject(parent), folder_(QDir(runtimeFolder).filePath(QStringLiteral("corvane"))) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const {
    return QDir(folder_).filePath(QString::fromLatin1(kSocketName));
}

bool SingleInstance::handOver(const QString& link) const {
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0 ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !peerIsThisUser(socket.get())) {
        return false;
    }
    const QByteArray message = link.toUtf8();
    qsizetype sent = 0;
    while (sent < message.size()) {
        const ssize_t written =
            ::send(socket.get(), message.constData() + sent,
                   static_cast<std::size_t>(message.size() - sent), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        sent += written;
    }
    // The end of the stream ends the message; the running program answers by closing its side.
    ::shutdown(socket.get(), SHUT_WR);
    char answer = 0;
    while (::recv(socket.get(), &answer, 1, 0) < 0 && errno == EINTR) {
    }
    return true;
}

bool SingleInstance::listen() {
    error_ = makePrivateFolder(folder_);
    if (!error_.isEmpty()) {
        return false;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(8);
    if (!server_->listen(socketPath())) {
        // A socket left by a program that ended without removing it: nobody answers on it (the
        // caller tried to hand over first), so it is replaced.
        QLocalServer::removeServer(socketPath());
        if (!server_->listen(socketPath())) {
            error_ = server_->errorString();
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            accept(socket);
        }
    });
    return true;
}

void SingleInstance::accept(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(socket->socketDescriptor())) {
        socket->abort();
        return;
    }
    struct Message {
        QByteArray bytes;
        bool dropped = false;  // over the size limit: never delivered
    };
    auto message = std::make_shared<Message>();
    const auto read = [socket, message] {
        if (message->dropped) {
            return;
        }
        message->bytes.append(socket->readAll());
        if (message->bytes.size() > kMaxMessageBytes) {
            message->dropped = true;
            message->bytes.clear();
            socket->abort();
        }
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    // The sender ends its message by closing its writing side; the answer is closing this one.
    connect(socket, &QLocalSocket::readChannelFinished, this, [this, socket, message, read] {
        read();
        if (message->dropped) {
            return;
        }
        emit messageReceived(QString::fromUtf8(message->bytes));
        socket->disconnectFromServer();
    });
}

}  // namespace corvane
