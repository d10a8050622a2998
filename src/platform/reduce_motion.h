#pragma once

#include <QObject>

namespace corvane {

// The desktop's "reduce animations" setting, with a notice when it changes.
class ReduceMotion : public QObject {
    Q_OBJECT
  public:
    // True when the user asked the system to reduce or turn off animations.
    virtual bool reduceMotion() const = 0;

  signals:
    void changed(bool reduceMotion);

  protected:
    explicit ReduceMotion(QObject* parent = nullptr) : QObject(parent) {}
};

}  // namespace corvane
