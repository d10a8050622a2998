/*
 * Builds a modal passphrase prompt and waits for it as a coroutine. askPassphrase puts a labelled
 * masked line edit and a hint into a NorrinDialog, adds Cancel and Continue, makes Return act as
 * Continue, and hands the dialog and field to awaitSecretAnswer. awaitSecretAnswer opens the
 * dialog, reads the field inside the dialog's finished handler and resumes once the dialog closes.
 * Only a close with the accepting result produces SecretBytes.
 */
#include "screens/passphrase_dialog.h"

#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <memory>
#include <span>

#include "norrin_ui/norrin_dialog.h"

namespace corvane {
namespace {

// The result of the Continue action. Cancel uses 0, and any result other than this one yields no
// answer.
constexpr int kContinue = 1;

}  // namespace

QCoro::Task<std::optional<SecretBytes>> askPassphrase(QWidget* host, QString title, QString hint) {
    auto* dialog = new norrin::NorrinDialog(host, title, QString());
    dialog->setObjectName("passphraseDialog");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel("Recovery passphrase");
    auto* field = new QLineEdit;
    field->setObjectName("passphraseField");
    field->setAccessibleName("Recovery passphrase");
    field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet("lineedit-password-character: 8226;");
    // These hints ask input methods not to show, capitalise, predict or store the typed text.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                               Qt::ImhNoPredictiveText);
    label->setBuddy(field);
    auto* hintLabel = new QLabel(hint);
    hintLabel->setObjectName("passphraseHint");
    column->addWidget(label);
    column->addWidget(field);
    column->addWidget(hintLabel);
    dialog->setContent(content);
    dialog->addAction("Cancel", 0);
    dialog->addAction("Continue", kContinue, true);
    // Return in the field closes the dialog with the same result as Continue, so the finished
    // handler treats both the same way.
    QObject::connect(field, &QLineEdit::returnPressed, dialog,
                     [dialog] { dialog->done(kContinue); });

    co_return co_await awaitSecretAnswer(dialog, field, kContinue);
}

QCoro::Task<std::optional<SecretBytes>> awaitSecretAnswer(norrin::NorrinDialog* dialog,
                                                          QLineEdit* field, int acceptResult) {
    // The answer is taken while the field still exists, before the dialog is deleted.
    auto answer = std::make_shared<std::optional<SecretBytes>>();
    // This is connected before the dialog opens, so any close, including an immediate one, runs
    // the handler that captures the text.
    QObject::connect(
        dialog, &norrin::NorrinDialog::finished, dialog, [answer, field, acceptResult](int result) {
            if (result == acceptResult) {
                // Only the accepting result reads the field. For every other result the answer
                // stays empty.
                QByteArray typed = field->text().toUtf8();
                answer->emplace(ByteView(reinterpret_cast<const std::uint8_t*>(typed.constData()),
                                         static_cast<std::size_t>(typed.size())));
                // The UTF-8 bytes are wiped once SecretBytes holds its own copy, so the temporary
                // array does not keep the plaintext.
                std::span<char> copy(typed.data(), static_cast<std::size_t>(typed.size()));
                wipeSecret(copy);
            }
            // The field is emptied on every close, accepted or not, so the text does not stay in
            // the widget.
            field->clear();
        });
    // The awaitable is made before open(), so a finish that comes from opening is not missed.
    auto finished = qCoro(dialog, &norrin::NorrinDialog::finished);
    dialog->open();
    field->setFocus();
    co_await std::move(finished);
    // Moving the answer out and resetting it leaves the shared slot empty. The connection's lambda
    // still holds that slot.
    std::optional<SecretBytes> result = std::move(*answer);
    answer->reset();
    co_return result;
}

}  // namespace corvane
