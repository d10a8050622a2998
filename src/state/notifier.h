#pragma once

#include <QObject>
#include <functional>

namespace corvane {

// Base of the state container's notifiers: a QObject that owns one provider's value, replaces it
// as a whole and announces every replacement. Readers read the value and repaint on `changed`.
class Notifier : public QObject {
    Q_OBJECT
  public:
    // A notifier with no parent; the container owns it.
    explicit Notifier(QObject* parent = nullptr) : QObject(parent) {}

  signals:
    // The value was replaced.
    void changed();
};

// Runs `then` once `ready()` holds: at once when it holds now, otherwise at the first change of
// `notifier` after which it does. The wait belongs to `owner`: when the owner or the notifier goes
// first, `then` never runs and nothing of the wait is left behind.
void whenReady(Notifier* notifier, QObject* owner, std::function<bool()> ready,
               std::function<void()> then);

}  // namespace corvane
