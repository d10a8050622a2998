#pragma once

#include <QStringList>
#include <functional>

#include "platform/device_authenticator.h"

namespace corvane {

// Device authentication for tests: answers as configured and records every reason it was given.
class FakeDeviceAuthenticator final : public DeviceAuthenticator {
  public:
    // A device that is `supported` and answers authentication requests with `answer`.
    explicit FakeDeviceAuthenticator(bool supported = true, bool answer = true)
        : supported_(supported), answer_(answer) {}
    QCoro::Task<bool> isDeviceSupported() override { co_return supported_; }
    QCoro::Task<bool> authenticate(QString reason) override {
        reasons_.append(reason);
        if (beforeAnswer) {
            QCoro::Task<> waiting = beforeAnswer();
            co_await std::move(waiting);
        }
        co_return supported_&& answer_;
    }
    // Awaited before each answer: a test holds the prompt open with it.
    std::function<QCoro::Task<>()> beforeAnswer;
    // Changes whether the device supports authentication.
    void setSupported(bool supported) { supported_ = supported; }
    // Changes the answer of later authentication requests.
    void setAnswer(bool answer) { answer_ = answer; }
    // The reasons of every authentication request, in order.
    const QStringList& reasons() const { return reasons_; }

  private:
    bool supported_;
    bool answer_;
    QStringList reasons_;
};

}  // namespace corvane
