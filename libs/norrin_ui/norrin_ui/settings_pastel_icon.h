#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

namespace norrin {

// The row of the accent and tint tables that `key` picks: |hash(key)| mod 5, with a hash that is
// the same in every run (FNV-1a over the key's UTF-8 bytes).
int pastelIndexFor(const QString& key);

// A 46 × 46 rounded badge (radius 15) with a Material icon of 23 in an accent colour over a
// diagonal pastel gradient, with an accent-tinted border and soft shadow.
class SettingsPastelIcon : public QWidget {
    Q_OBJECT
  public:
    // The badge for Material icon `icon`; `key` picks the tint; `iconColor` replaces the accent.
    SettingsPastelIcon(const QString& icon, const QString& key,
                       std::optional<QColor> iconColor = std::nullopt, QWidget* parent = nullptr);
    // The icon's name.
    const QString& icon() const { return icon_; }
    // The accent (icon colour) in use.
    QColor accent() const { return accent_; }
    // The pastel tint in use.
    QColor tint() const { return tint_; }
    QSize sizeHint() const override { return {46, 46}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString icon_;
    QColor accent_;
    QColor tint_;
};

// The badge widget for `icon`, tinted by `key` (see SettingsPastelIcon).
SettingsPastelIcon* settingsPastelIcon(const QString& icon, const QString& key,
                                       std::optional<QColor> iconColor = std::nullopt);

}  // namespace norrin
