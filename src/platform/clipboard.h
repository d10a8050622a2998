#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>

class QTimer;

namespace corvane {

// The system clipboard for secrets (codes, passwords): text is put there marked as secret for
// clipboard managers and cleared after a while — but only if the clipboard still holds exactly
// what this object put there, so text the user copied in between is never lost.
class Clipboard : public QObject {
    Q_OBJECT
  public:
    ~Clipboard() override;

    // Puts `text` on the clipboard marked secret and clears it after `clearAfter` (0 clears on
    // the next turn of the event loop; negative durations count as 0).
    void copySecret(const QString& text, std::chrono::milliseconds clearAfter);
    // Puts `text` on the clipboard as ordinary text that stays (a digest, say).
    void copyText(const QString& text) { writePlainText(text); }
    // The clipboard's current text.
    virtual QString text() const = 0;
    // Clears at once every pending text that is still on the clipboard (used at quit).
    void clearPendingNow();
    // Number of copies whose clear is still to come.
    int pendingClears() const { return static_cast<int>(pending_.size()); }

  signals:
    // A copied text was cleared from the clipboard.
    void cleared();

  protected:
    explicit Clipboard(QObject* parent = nullptr);
    // Writes `text` marked as secret.
    virtual void writeSecretText(const QString& text) = 0;
    // Replaces the clipboard's content by an empty text.
    virtual void writeEmptyText() = 0;
    // Writes `text` unmarked.
    virtual void writePlainText(const QString& text) = 0;

  private:
    struct Pending {
        QString text;   // what we put there
        QTimer* timer;  // when to clear it
    };
    // Clears `text` if the clipboard still holds exactly it.
    void clearIfStillHolding(const QString& text);

    QList<Pending> pending_;
};

}  // namespace corvane
