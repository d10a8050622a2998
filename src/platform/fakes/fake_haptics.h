#pragma once

#include "platform/haptics.h"

namespace corvane {

// Haptics for tests: counts the calls.
class FakeHaptics final : public Haptics {
  public:
    void selectionClick() override { ++selectionClicks_; }
    void lightImpact() override { ++lightImpacts_; }
    // Number of selection clicks played.
    int selectionClicks() const { return selectionClicks_; }
    // Number of light impacts played.
    int lightImpacts() const { return lightImpacts_; }

  private:
    int selectionClicks_ = 0;
    int lightImpacts_ = 0;
};

}  // namespace corvane
