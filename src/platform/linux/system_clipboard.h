#pragma once

#include "platform/clipboard.h"

namespace corvane {

// The desktop clipboard through Qt. Secrets carry the "x-kde-passwordManagerHint" = "secret"
// type, which KDE's and other clipboard managers honour by keeping them out of their history.
// Pending clears run when the object goes away (at quit).
class SystemClipboard final : public Clipboard {
    Q_OBJECT
  public:
    // The MIME type that marks clipboard content as secret.
    static constexpr const char* kSecretHintType = "x-kde-passwordManagerHint";

    explicit SystemClipboard(QObject* parent = nullptr);
    ~SystemClipboard() override;
    QString text() const override;

  protected:
    void writeSecretText(const QString& text) override;
    void writeEmptyText() override;
    void writePlainText(const QString& text) override;
};

}  // namespace corvane
