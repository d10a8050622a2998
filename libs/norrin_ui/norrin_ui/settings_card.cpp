#include "norrin_ui/settings_card.h"

#include <QPainter>
#include <QVBoxLayout>

#include "norrin_ui/theme.h"

namespace norrin {
namespace {

// A one-pixel line in violet at 10 %, inset from the card's edges.
class CardDivider : public QWidget {
  public:
    explicit CardDivider(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(QRect(16, 0, width() - 32, 1),
                         NorrinTheme::withOpacity(QColor(colors::kViolet), 0.10));
    }
};

}  // namespace

SettingsCard::SettingsCard(const QList<QWidget*>& rows, QWidget* parent)
    : SettingsSurface(nullptr, QMargins(0, 4, 0, 4), QMargins(0, 0, 0, 0), 24.0, parent) {
    setObjectName(QStringLiteral("settingsCard"));
    setGradientAlphas(0.56, 0.40);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    contentLayout()->addStretch(1);  // rows stay packed at the top
    for (QWidget* row : rows) {
        addRow(row);
    }
}

void SettingsCard::addRow(QWidget* row) {
    // Rows and dividers go before the closing stretch.
    const int at = contentLayout()->count() - 1;
    if (!rows_.isEmpty()) {
        contentLayout()->insertWidget(at, new CardDivider(this));
    }
    contentLayout()->insertWidget(contentLayout()->count() - 1, row);
    rows_.append(row);
}

}  // namespace norrin
