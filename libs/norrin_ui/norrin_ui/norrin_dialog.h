#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace norrin {

// The kit's dialog: a white rounded card (radius 28, violet shadow) over a dimmed window, with
// a bold title, muted text and action buttons at the bottom right. It lives inside the window
// (no nested event loop): open it, then wait for `finished`. Tapping outside the card or
// pressing Escape dismisses it with `kDismissed`.
class NorrinDialog : public QWidget {
    Q_OBJECT
  public:
    // The result of a dismissed dialog.
    static constexpr int kDismissed = -1;

    // A dialog over `host`'s window with `title` and `text` (either may be empty).
    NorrinDialog(QWidget* host, const QString& title, const QString& text);
    // Adds an action button that closes the dialog with `result`; `primary` makes it filled.
    QPushButton* addAction(const QString& text, int result, bool primary = false);
    // Puts `content` (owned) below the text, for dialogs with fields.
    void setContent(QWidget* content);
    // Puts `icon` (owned) above the title, at the left.
    void setIcon(QWidget* icon);
    // Shows the dialog above everything in the window and focuses its last action.
    void open();
    // Closes the dialog with `result`, emits `finished` and deletes it later.
    void done(int result);
    QWidget* card() const { return card_; }

  signals:
    void finished(int result);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void placeCard();

    QPointer<QWidget> window_;
    QWidget* card_;
    QVBoxLayout* cardLayout_;
    QVBoxLayout* textLayout_ = nullptr;
    QHBoxLayout* actions_;
    QList<QPushButton*> buttons_;
    bool finished_ = false;
};

}  // namespace norrin
