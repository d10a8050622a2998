#pragma once

#include "platform/clipboard.h"

namespace corvane {

// An in-memory clipboard for tests. `setTextFromElsewhere` plays another program copying text.
class FakeClipboard final : public Clipboard {
    Q_OBJECT
  public:
    explicit FakeClipboard(QObject* parent = nullptr) : Clipboard(parent) {}
    QString text() const override { return text_; }
    // Puts `text` there as another program would (not marked secret, no clear).
    void setTextFromElsewhere(const QString& text) {
        text_ = text;
        secret_ = false;
    }
    // True when the current content was written marked as secret.
    bool isMarkedSecret() const { return secret_; }

  protected:
    void writeSecretText(const QString& text) override {
        text_ = text;
        secret_ = true;
    }
    void writeEmptyText() override {
        text_.clear();
        secret_ = false;
    }
    void writePlainText(const QString& text) override {
        text_ = text;
        secret_ = false;
    }

  private:
    QString text_;
    bool secret_ = false;
};

}  // namespace corvane
