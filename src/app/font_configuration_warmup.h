#pragma once

#include <thread>

namespace corvane {

// Reads the system's font configuration on a worker thread while the application object
// connects to the window system (which mostly waits on the display server). The first text the
// program lays out then finds the configuration loaded instead of parsing it on the UI thread.
// Without fontconfig (Windows) it does nothing.
class FontConfigurationWarmup {
  public:
    // Starts reading at once.
    FontConfigurationWarmup();
    // Waits for the reading to end.
    ~FontConfigurationWarmup();
    // Waits for the reading to end; call it before anything asks for fonts.
    void finish();

    FontConfigurationWarmup(const FontConfigurationWarmup&) = delete;
    FontConfigurationWarmup& operator=(const FontConfigurationWarmup&) = delete;

  private:
    std::thread worker_;  // reads the configuration; not started without fontconfig
};

}  // namespace corvane
