#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <map>
#include <memory>

class QSocketNotifier;

namespace corvane {

// One running program per user. The first start listens on a local socket in a folder only its
// user can reach ("corvane" in the user's runtime folder); a later start hands its deep link, or
// nothing (which asks for the window), to the first one and exits. Plain POSIX sockets watched
// by the event loop: the program's start does not wait for Qt's network library to load.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // Longest message taken from a later start; a longer one is dropped unread.
    static constexpr qint64 kMaxMessageBytes = 4096;

    // The channel's folder is "corvane" inside `runtimeFolder` (the user's XDG_RUNTIME_DIR).
    explicit SingleInstance(QString runtimeFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `link` (empty: only show the window) to a running program; true when one took it.
    bool handOver(const QString& link) const;
    // Starts taking later starts' messages; false, with the reason in `error()`, when the folder
    // is not the user's own or the socket cannot be made.
    bool listen();
    // Why `listen` failed.
    const QString& error() const { return error_; }
    // The socket's path.
    QString socketPath() const;

  signals:
    // A later start asked for the window (`link` empty) or handed over a link.
    void messageReceived(const QString& link);

  private:
    // A later start's connection, read until it closes its side.
    struct Connection {
        QSocketNotifier* readable;  // a child of this object
        QByteArray message;
    };

    // Takes the waiting connections of the same user.
    void acceptWaiting();
    // Reads what connection `socket` sent; at its end hands the message on and closes it.
    void read(int socket);
    // Closes connection `socket`, which answers the sender.
    void close(int socket);

    QString folder_;
    QString error_;
    int listening_ = -1;  // the listening socket once `listen` succeeded
    std::unique_ptr<QSocketNotifier> incoming_;
    std::map<int, Connection> connections_;  // by socket
};

}  // namespace corvane
