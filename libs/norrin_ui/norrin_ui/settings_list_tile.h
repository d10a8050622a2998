#pragma once

#include <QAbstractButton>
#include <QString>
#include <functional>

class QHBoxLayout;

namespace norrin {

// A settings row: leading badge, bold title, optional muted subtitle (up to two lines, in a box
// always two lines high) and a trailing element. Tapping runs the row's action; a row without an
// action looks the same but does not react.
class SettingsListTile : public QAbstractButton {
    Q_OBJECT
  public:
    // Minimum row height: 72 without a subtitle, 88 with one, times the text scale.
    static double settingsTileMinHeight(bool hasSubtitle, double textScale);
    // Height of the subtitle box: two lines of 12 at line height 1.35, times the text scale.
    static double settingsTileSubtitleHeight(double textScale);

    // A row; `leading` and `trailing` may be null and are owned by the row.
    SettingsListTile(QWidget* leading, const QString& title, const QString& subtitle = {},
                     QWidget* trailing = nullptr, std::function<void()> onTap = {},
                     QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    // Replaces the title text.
    void setTitle(const QString& title);
    // The subtitle text (empty when none).
    const QString& subtitle() const { return subtitle_; }
    void setSubtitle(const QString& subtitle);
    // Replaces the action run on tap; an empty one makes the row inert.
    void setOnTap(std::function<void()> onTap);
    // True when tapping the row runs an action.
    bool isActivatable() const { return static_cast<bool>(onTap_); }
    // The text scale this row follows (the theme's text scale at creation).
    double textScale() const { return textScale_; }
    // Changes the text scale; the minimum height follows.
    void setTextScale(double scale);
    // The leading element (may be null).
    QWidget* leading() const { return leading_; }
    // The trailing element (may be null).
    QWidget* trailing() const { return trailing_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    // Runs the action of a tap (a switch row overrides it).
    virtual void activate();
    // Where the texts go, in widget coordinates.
    QRect textArea() const;
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void updateGeometryRules();

    QWidget* leading_;
    QWidget* trailing_;
    QWidget* textSlot_;
    QHBoxLayout* layout_;
    QString title_;
    QString subtitle_;
    std::function<void()> onTap_;
    double textScale_;
    bool hovered_ = false;
};

}  // namespace norrin
