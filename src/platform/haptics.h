#pragma once

namespace corvane {

// Haptic feedback. Desktops have none, so the desktop implementation does nothing; tests count
// the calls through a fake.
class Haptics {
  public:
    virtual ~Haptics() = default;
    // The light tick of a selection (reveal, search opening).
    virtual void selectionClick() = 0;
    // A light impact (confirmations).
    virtual void lightImpact() = 0;
};

// Haptics of a desktop: every call is a no-op.
class DesktopHaptics final : public Haptics {
  public:
    void selectionClick() override {}
    void lightImpact() override {}
};

}  // namespace corvane
