#pragma once

#include <QString>

class QWidget;

namespace corvane {

// What a screen needs from the frame around it: pages opened above it and closed again, and
// bottom-of-window messages. The application frame implements it over its navigator and message
// area; tests and the screen gallery pass their own.
class ScreenHost {
  public:
    virtual ~ScreenHost() = default;
    // Shows `page` above the current one (the host takes ownership).
    virtual void push(QWidget* page) = 0;
    // Closes `page` (and deletes it later) when it is the top page; nothing otherwise.
    virtual void pop(QWidget* page) = 0;
    // Shows `text` as a bottom-of-window message for the toolkit's default time (4 seconds).
    virtual void showMessage(const QString& text) = 0;
};

}  // namespace corvane
