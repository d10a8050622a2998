/*
 * Wraps another DeviceAuthenticator and counts open prompts in a shared integer. isDeviceSupported
 * passes straight through. authenticate runs a coroutine that holds an OpenPrompt guard for as
 * long as it awaits the inner prompt.
 */
#include "platform/prompt_tracking_authenticator.h"

#include <utility>

namespace corvane {
namespace {

// Counts one prompt for as long as it lives.
class OpenPrompt {
  public:
    explicit OpenPrompt(std::shared_ptr<int> open) : open_(std::move(open)) { ++*open_; }
    OpenPrompt(const OpenPrompt&) = delete;
    OpenPrompt& operator=(const OpenPrompt&) = delete;
    ~OpenPrompt() { --*open_; }

  private:
    std::shared_ptr<int> open_;
};

QCoro::Task<bool> authenticateCounted(std::shared_ptr<DeviceAuthenticator> inner,
                                      std::shared_ptr<int> open, QString reason) {
    const OpenPrompt prompt(std::move(open));
    QCoro::Task<bool> asking = inner->authenticate(std::move(reason));
    const bool answer = co_await std::move(asking);
    co_return answer;
}

}  // namespace

PromptTrackingAuthenticator::PromptTrackingAuthenticator(std::shared_ptr<DeviceAuthenticator> inner)
    : inner_(std::move(inner)) {}

QCoro::Task<bool> PromptTrackingAuthenticator::isDeviceSupported() {
    return inner_->isDeviceSupported();
}

QCoro::Task<bool> PromptTrackingAuthenticator::authenticate(QString reason) {
    // inner_ and open_ are copied into the coroutine, so both outlive this wrapper if it is
    // destroyed mid-prompt.
    return authenticateCounted(inner_, open_, std::move(reason));
}

}  // namespace corvane
