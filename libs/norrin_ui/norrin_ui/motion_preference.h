#pragma once

#include <QObject>

namespace norrin {

// Whether the kit's animations run: the application feeds it the desktop's reduce-motion setting
// and every animated widget of the kit follows it when it changes.
class MotionPreference : public QObject {
    Q_OBJECT
  public:
    // The one preference of the program.
    static MotionPreference& instance();
    // True when the user asked the system to reduce animations.
    bool reduceMotion() const { return reduceMotion_; }
    // Records the desktop's setting; emits `changed` when it differs from the current one.
    void setReduceMotion(bool reduce);

  signals:
    void changed(bool reduceMotion);

  private:
    MotionPreference() = default;
    bool reduceMotion_ = false;
};

}  // namespace norrin
