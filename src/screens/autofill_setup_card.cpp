/*
 * Gives the desktop an invisible card that refreshes its availability, which is always false here,
 * at construction and each time the application becomes active, counting every refresh.
 */
#include "screens/autofill_setup_card.h"

#include <QGuiApplication>

namespace corvane {

AndroidAutofillSetupCard::AndroidAutofillSetupCard(QWidget* parent) : QWidget(parent) {
    setObjectName("autofillSetupCard");
    // The zero fixed size keeps the card out of any layout's space.
    setFixedSize(0, 0);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) {
                    refresh();
                }
            });
    refresh();
}

void AndroidAutofillSetupCard::refresh() {
    ++refreshes_;
    available_ = false;  // no platform autofill service on the desktop
}

}  // namespace corvane
