#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

namespace corvane {

class AppLock;
class AppWindow;
class Navigator;

// The window's keyboard paths, on whatever page is on top:
//   Ctrl+F, or typing on the home list   open and focus the search (typed text goes into it)
//   Escape                               close the search, else go back one page
//   Alt+Left                             go back one page
//   Enter in a form's text field         save, when the save button is enabled
//   Ctrl+C on an account card or login   copy its code or password, cleared as from the button
//   Ctrl+N                               add an account (home) or a login (passwords)
// Dialogs keep their own Escape. While the lock overlay is up no key reaches the pages below.
class KeyboardShortcuts : public QObject {
    Q_OBJECT
  public:
    // Watches the keys sent to `window`'s widgets; `lock` decides whether the pages are covered.
    KeyboardShortcuts(AppWindow* window, Navigator* navigator, AppLock* lock,
                      QObject* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Runs the key's action on the top page; true when the key was used.
    bool handle(QWidget* receiver, QKeyEvent* key);
    bool goBack(QWidget* page);
    bool copyFromFocus(QWidget* receiver);

    QPointer<AppWindow> window_;
    QPointer<Navigator> navigator_;
    QPointer<AppLock> lock_;
};

}  // namespace corvane
