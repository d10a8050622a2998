#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QLayout;
class QToolButton;
class QHBoxLayout;

namespace norrin {

class SettingsAmbientBackground;

// The frame of every settings-like page: the ambient background behind everything, an app bar
// 56 high (back button, title, optional actions, ink foreground) and the body filling the page
// below it. The back button asks the page's owner to pop it.
class SettingsPageScaffold : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kAppBarHeight = 56;

    // A page titled `title` showing `body` (owned) with `actions` (owned) at the app bar's end.
    SettingsPageScaffold(const QString& title, QWidget* body, const QList<QWidget*>& actions = {},
                         QWidget* parent = nullptr);
    // Runs `onBack` when the back button is pressed (in addition to `backRequested`).
    void setOnBack(std::function<void()> onBack) { onBack_ = std::move(onBack); }
    QWidget* body() const { return body_; }
    QToolButton* backButton() const { return back_; }
    QLabel* titleLabel() const { return title_; }

  signals:
    // The back button was pressed: the owner pops the page if it can.
    void backRequested();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    SettingsAmbientBackground* background_;
    QWidget* appBar_;
    QToolButton* back_;
    QLabel* title_;
    QWidget* body_;
    std::function<void()> onBack_;
};

// Fills `page` edge to edge with a scaffold titled `title` over a frameless scroll area holding
// `content`, whose `column` keeps the kit's content width; the back button runs `onBack`.
SettingsPageScaffold* fillWithScrollingPage(QWidget* page, const QString& title, QWidget* content,
                                            QLayout* column, std::function<void()> onBack);

}  // namespace norrin
