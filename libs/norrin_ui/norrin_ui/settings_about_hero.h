#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace norrin {

class BirdLoader;

// The centred header of an about section: the bird (78.4, labelled with the product name), the
// title and the version text below it.
class SettingsAboutHero : public QWidget {
    Q_OBJECT
  public:
    // A header with `title` and `subtitle` (the version text).
    SettingsAboutHero(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    // The animated bird above the title.
    BirdLoader* loader() const { return loader_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

  private:
    BirdLoader* loader_;
    QLabel* title_;
    QLabel* subtitle_;
};

}  // namespace norrin
