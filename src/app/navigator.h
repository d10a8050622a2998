#pragma once

#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

namespace corvane {

// The root navigator: a stack of pages with the home route at the bottom. Only the top page is
// visible and takes input; popping deletes the page.
class Navigator : public QWidget {
    Q_OBJECT
  public:
    // Creates the navigator with `home` as its first route (the navigator takes ownership).
    explicit Navigator(QWidget* home, QWidget* parent = nullptr);
    // Pushes a page above the current one and shows it (the navigator takes ownership).
    void push(QWidget* page);
    // True when there is a page above the home route.
    bool canPop() const;
    // Removes and deletes the top page unless it is the home route.
    void pop();
    // Removes every page above the home route.
    void popToHome();
    // The page on top (the home route when nothing was pushed).
    QWidget* currentPage() const;
    // Number of routes, home included.
    int depth() const;
    // The navigator that holds `widget` (directly or through a parent), or nullptr.
    static Navigator* of(const QWidget* widget);

  signals:
    // The top page changed through push or pop.
    void routesChanged();

  private:
    QStackedLayout* stack_;
};

}  // namespace corvane
