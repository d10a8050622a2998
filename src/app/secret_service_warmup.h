#pragma once

#include <thread>

namespace corvane {

// Loads the Secret Service client library the keychain opens at its first use (libsecret, with
// GIO and GObject behind it) on a worker thread while the application object connects to the
// window system. The vault key's first read, which the account cards wait for, then finds the
// libraries mapped instead of loading them on the UI thread. Where the keychain uses no such
// library (Windows) it does nothing.
class SecretServiceWarmup {
  public:
    // Starts loading at once.
    SecretServiceWarmup();
    // Waits for the loading to end.
    ~SecretServiceWarmup();

    SecretServiceWarmup(const SecretServiceWarmup&) = delete;
    SecretServiceWarmup& operator=(const SecretServiceWarmup&) = delete;

  private:
    std::thread worker_;  // loads the library; not started where there is none to load
};

}  // namespace corvane
