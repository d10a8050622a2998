#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "security/secret_bytes.h"

class QWidget;

namespace corvane {

// The recovery passphrase dialog over `host`'s window: `title`, one masked field labelled
// "Recovery passphrase" with `hint` under it (by default "At least 12 characters"), "Cancel" and
// "Continue".
// Completes with the field's text exactly as typed (UTF-8) on "Continue", with none on "Cancel" or
// when dismissed. The text goes straight from the field into the secret buffer and the field is
// emptied as the dialog closes. The length rule is left to the export format.
QCoro::Task<std::optional<SecretBytes>> askPassphrase(
    QWidget* host, QString title, QString hint = QStringLiteral("At least 12 characters"));

}  // namespace corvane
