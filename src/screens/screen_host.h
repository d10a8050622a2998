#pragma once

#include <QString>

class QWidget;

namespace corvane {

class AppLifecycleSource;

// What a screen needs from the frame around it: pages opened above it and closed again,
// bottom-of-window messages and the frame's lifecycle notices. The application frame implements
// it over its navigator, message area and window; tests and the screen gallery pass their own.
class ScreenHost {
  public:
    virtual ~ScreenHost() = default;
    // Shows `page` above the current one (the host takes ownership).
    virtual void push(QWidget* page) = 0;
    // Closes `page` (and deletes it later) when it is the top page; nothing otherwise.
    virtual void pop(QWidget* page) = 0;
    // Shows `text` as a bottom-of-window message for the toolkit's default time (4 seconds).
    virtual void showMessage(const QString& text) = 0;
    // The frame's lifecycle notices, or nullptr when the frame sends none (the default).
    virtual AppLifecycleSource* lifecycle() const { return nullptr; }
};

}  // namespace corvane
