#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "security/secret_bytes.h"

class QLineEdit;
class QWidget;

namespace norrin {
class NorrinDialog;
}

namespace corvane {

// The recovery passphrase dialog over `host`'s window: `title`, one masked field labelled
// "Recovery passphrase" with `hint` under it (by default "At least 12 characters"), "Cancel" and
// "Continue".
// Completes with the field's text exactly as typed (UTF-8) on "Continue", with none on "Cancel" or
// when dismissed. The text goes straight from the field into the secret buffer and the field is
// emptied as the dialog closes. The length rule is left to the export format.
QCoro::Task<std::optional<SecretBytes>> askPassphrase(
    QWidget* host, QString title, QString hint = QStringLiteral("At least 12 characters"));

// Opens `dialog` with the focus in its masked `field` and completes, once it closes, with the
// field's text exactly as typed (UTF-8) when it closed with `acceptResult`, with none otherwise.
// The text goes straight from the field into the secret buffer, and the field is emptied as the
// dialog closes.
QCoro::Task<std::optional<SecretBytes>> awaitSecretAnswer(norrin::NorrinDialog* dialog,
                                                          QLineEdit* field, int acceptResult);

}  // namespace corvane
