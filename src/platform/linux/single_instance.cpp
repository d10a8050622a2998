#include "platform/linux/single_instance.h"

#include <QByteArray>
#include <QDir>
#include <QSocketNotifier>
#include <memory>
#include <optional>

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

// The socket address of `path`, or none when the path is too long for one.
std::optional<sockaddr_un> socketAddress(const QByteArray& path) {
    sockaddr_un address{};
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        return std::nullopt;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return address;
}

// True when the peer of a connected local socket runs as this process's user.
bool peerIsThisUser(int descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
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

SingleInstance::~SingleInstance() {
    while (!connections_.empty()) {
        close(connections_.begin()->first);
    }
    if (listening_ >= 0) {
        incoming_.reset();
        ::close(listening_);
        ::unlink(QFile::encodeName(socketPath()).constData());
    }
}

QString SingleInstance::socketPath() const {
    return QDir(folder_).filePath(QString::fromLatin1(kSocketName));
}

bool SingleInstance::handOver(const QString& link) const {
    const std::optional<sockaddr_un> address = socketAddress(QFile::encodeName(socketPath()));
    if (!address) {
        return false;
    }
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0 ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) !=
            0 ||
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
    if (listening_ >= 0) {
        return true;
    }
    error_ = makePrivateFolder(folder_);
    if (!error_.isEmpty()) {
        return false;
    }
    const QByteArray path = QFile::encodeName(socketPath());
    const std::optional<sockaddr_un> address = socketAddress(path);
    if (!address) {
        error_ = QStringLiteral("The socket path %1 is too long").arg(socketPath());
        return false;
    }
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const auto bindTo = [&] {
        return ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address),
                      sizeof *address) == 0;
    };
    bool bound = socket.get() >= 0 && bindTo();
    if (!bound && errno == EADDRINUSE) {
        // A socket left by a program that ended without removing it: nobody answers on it (the
        // caller tried to hand over first), so it is replaced.
        ::unlink(path.constData());
        bound = bindTo();
    }
    // Only the user may connect (the folder already keeps everyone else out).
    if (!bound || ::chmod(path.constData(), 0600) != 0 || ::listen(socket.get(), 8) != 0) {
        error_ = QStringLiteral("Cannot listen on %1: %2")
                     .arg(socketPath(), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    listening_ = socket.release();
    incoming_ = std::make_unique<QSocketNotifier>(listening_, QSocketNotifier::Read);
    connect(incoming_.get(), &QSocketNotifier::activated, this, &SingleInstance::acceptWaiting);
    return true;
}

void SingleInstance::acceptWaiting() {
    for (;;) {
        const int socket = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;  // none waiting (EAGAIN), or out of descriptors until one closes
        }
        if (!peerIsThisUser(socket)) {
            ::close(socket);
            continue;
        }
        auto* readable = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        connections_[socket] = Connection{readable, {}};
        connect(readable, &QSocketNotifier::activated, this, [this, socket] { read(socket); });
    }
}

void SingleInstance::read(int socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end()) {
        return;
    }
    QByteArray& message = found->second.message;
    char buffer[1024];
    for (;;) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got > 0) {
            message.append(buffer, static_cast<qsizetype>(got));
            if (message.size() > kMaxMessageBytes) {
                close(socket);  // dropped unread
                return;
            }
        } else if (got == 0) {
            // The sender ends its message by closing its writing side; the answer is closing
            // this one.
            const QString link = QString::fromUtf8(message);
            close(socket);
            emit messageReceived(link);
            return;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;  // the rest comes later
        } else if (errno != EINTR) {
            close(socket);  // a broken connection delivers nothing
            return;
        }
    }
}

void SingleInstance::close(int socket) {
    const auto found = connections_.find(socket);
    if (found != connections_.end()) {
        // Called from the notifier's own signal too: it goes once that has returned.
        found->second.readable->setEnabled(false);
        found->second.readable->deleteLater();
        connections_.erase(found);
    }
    ::close(socket);
}

}  // namespace corvane
