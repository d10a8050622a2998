#pragma once

#include <memory>

#include "platform/device_authenticator.h"

namespace corvane {

// Device authentication that knows when its own prompt is up. The desktop's prompt takes the
// focus from the window; the app lock asks this before it reads that as the user leaving.
class PromptTrackingAuthenticator final : public DeviceAuthenticator {
  public:
    explicit PromptTrackingAuthenticator(std::shared_ptr<DeviceAuthenticator> inner);

    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> authenticate(QString reason) override;
    // True while a prompt this program asked for is open.
    bool prompting() const { return *open_ > 0; }

  private:
    std::shared_ptr<DeviceAuthenticator> inner_;
    std::shared_ptr<int> open_ = std::make_shared<int>(0);  // prompts under way
};

}  // namespace corvane
