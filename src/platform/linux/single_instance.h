#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace corvane {

// One running program per user. The first start listens on a local socket in a folder only its
// user can reach ("corvane" in the user's runtime folder); a later start hands its deep link, or
// nothing (which asks for the window), to the first one and exits.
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
    // Reads one message from a connection of the same user.
    void accept(QLocalSocket* socket);

    QString folder_;
    QString error_;
    QLocalServer* server_ = nullptr;
};

}  // namespace corvane
