#include "norrin_ui/motion_preference.h"

namespace norrin {

MotionPreference& MotionPreference::instance() {
    static MotionPreference* preference = new MotionPreference;  // lives as long as the program
    return *preference;
}

void MotionPreference::setReduceMotion(bool reduce) {
    if (reduce == reduceMotion_) {
        return;
    }
    reduceMotion_ = reduce;
    emit changed(reduce);
}

}  // namespace norrin
