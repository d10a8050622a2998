#pragma once

#include <QLabel>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>

namespace corvane {

// Bottom-of-window messages. Messages asked for in one frame are queued and shown one after the
// other, in the order asked, each for `displayTime` milliseconds.
class SnackMessenger : public QObject {
    Q_OBJECT
  public:
    // The toolkit's default display time of a message.
    static constexpr int kDefaultDisplayMs = 4000;

    // Shows messages in a bar at the bottom of `window`.
    explicit SnackMessenger(QWidget* window, QObject* parent = nullptr);
    // Schedules `text` for after the current frame; dropped when the window is gone by then.
    void showSnack(const QString& text);
    // The message on screen now, empty when none.
    QString currentText() const;
    // Messages waiting behind the current one.
    int pendingCount() const { return static_cast<int>(queue_.size()); }
    // Changes how long each message stays (tests shorten it).
    void setDisplayTime(int milliseconds) { displayMs_ = milliseconds; }

  signals:
    // A message has appeared on screen.
    void messageShown(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showNext();
    void placeBar();

    QPointer<QWidget> window_;
    QLabel* bar_ = nullptr;
    QQueue<QString> queue_;
    QTimer hideTimer_;
    int displayMs_ = kDefaultDisplayMs;
};

}  // namespace corvane
