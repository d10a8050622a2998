#pragma once

#include <QObject>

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

}  // namespace corvane
