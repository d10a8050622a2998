#pragma once

#include "platform/reduce_motion.h"

namespace corvane {

// The reduce-motion setting for tests: set it and watch the widgets follow.
class FakeReduceMotion final : public ReduceMotion {
    Q_OBJECT
  public:
    explicit FakeReduceMotion(bool reduce = false, QObject* parent = nullptr)
        : ReduceMotion(parent), reduce_(reduce) {}
    bool reduceMotion() const override { return reduce_; }
    // Changes the setting and sends the notice when it differs.
    void setReduceMotion(bool reduce) {
        if (reduce != reduce_) {
            reduce_ = reduce;
            emit changed(reduce);
        }
    }

  private:
    bool reduce_;
};

}  // namespace corvane
