#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// Where deep links reach the program: the link it was started with, then each link handed over
// while it runs (on Linux by a later start, through the single-instance channel).
class DeepLinkSource : public QObject {
    Q_OBJECT
  public:
    explicit DeepLinkSource(std::optional<QString> initialLink = std::nullopt,
                            QObject* parent = nullptr);

    // The link the program was started with, if any.
    const std::optional<QString>& initialLink() const { return initialLink_; }
    // Hands a later link to the listeners; while nobody listens yet, it waits for the first
    // (the last kMaxWaiting links wait, older ones are dropped).
    void deliver(const QString& link);
    // The links delivered while nobody listened, oldest first; each is handed out once.
    QStringList takeWaiting();

    // How many links may wait for a listener.
    static constexpr qsizetype kMaxWaiting = 16;

  signals:
    // A link that arrived while the program runs.
    void linkReceived(const QString& link);

  private:
    std::optional<QString> initialLink_;
    QStringList waiting_;
};

// The deep link among the command-line arguments after the program path: the first one, when it
// is a "corvane:" link (that is how the desktop hands a link to the scheme's handler). Any other
// argument is ignored, never read as a file or an option.
std::optional<QString> deepLinkArgument(const QStringList& arguments);

}  // namespace corvane
