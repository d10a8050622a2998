#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace corvane {

// The recovery passphrase dialog over `host`'s window: `title`, one masked field labelled
// "Recovery passphrase" with the hint "At least 12 characters", "Cancel" and "Continue".
// Completes with the field's text exactly as typed on "Continue", with none on "Cancel" or when
// dismissed. The field is emptied as the dialog closes. The length rule is left to the export
// format.
QCoro::Task<std::optional<QString>> askPassphrase(QWidget* host, QString title);

}  // namespace corvane
