#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "core/auth_account.h"
#include "core/clock.h"

class QMenu;
class QPushButton;
class QToolButton;

namespace corvane {

class ProviderContainer;
class SmoothTotpRing;

// What a card asks of its screen.
struct AccountCardActions {
    std::function<void(const AuthAccount&)> edit;  // opens the editor; null disables "Edit"
    std::function<void(const QString&)> message;   // shows a bottom-of-window message
    std::function<void()> selectionHaptic;         // the light tick of a selection
};

// One account of the home screen: ring with the issuer's initial, issuer and label, seconds
// left, the live code (masked while codes are hidden), reveal and copy, and the Edit / Delete
// menu. It paints itself and repaints only when what it shows changed.
class AccountCard : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool codeSettled READ codeSettled)
  public:
    // The five accents, picked by a stable hash of the issuer.
    static const std::array<QRgb, 5>& accents();
    static QColor accentFor(const std::string& issuer);
    // The initial shown in the ring: the trimmed issuer's first character in upper case, "•"
    // when the trimmed issuer is empty.
    static QString initialOf(const std::string& issuer);
    // The code as shown: "•" per digit when masked, else its two halves joined by two spaces.
    static QString displayCode(const std::string& code, std::int64_t digits, bool masked);
    // Height of every card.
    static constexpr int kHeight = 132;

    AccountCard(ProviderContainer& container, AuthAccount account, AccountCardActions actions,
                QWidget* parent = nullptr);
    ~AccountCard() override;

    const AuthAccount& account() const { return account_; }
    // Recomputes code, countdown and masking at `now` and repaints what changed; a card out of
    // sight (`onScreen` false) only keeps its state, and paints it when it comes into view.
    void refresh(Instant now, bool onScreen = true);
    // True while fewer than 6 seconds are left.
    bool isUrgent() const { return urgent_; }
    bool isMasked() const { return masked_; }
    // True once the code is shown as the user's settings want it: until the settings have
    // loaded every code is masked, whatever they say.
    bool codeSettled() const { return settled_; }
    // What the card shows as its code: displayCode()'s form, or "–" per digit before the first
    // code.
    QString codeText() const;
    // The countdown text ("7s").
    QString countdownText() const;
    // The ring (the card's controls are made first if they were not yet).
    SmoothTotpRing* ring();
    // Makes the card's controls (ring, code, reveal, copy and menu buttons) unless they exist.
    // A card out of reach of the viewport keeps only its state and paints none of them; its
    // list makes them as it comes near.
    void buildControls();
    // True once the controls exist.
    bool hasControls() const { return ring_ != nullptr; }
    // The colour of the ring and initial now (the accent, pink while urgent).
    QColor ringColor() const;
    // The Edit / Delete menu (made on first use).
    QMenu* menu();
    // How many times the card painted itself (for measurements).
    int paintCount() const { return paintCount_; }
    // Copies the current code with the timed clipboard clear, as the copy button does (also
    // while the code is masked).
    void copyCode();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void codePressed();
    void confirmDelete();
    void placeChildren();
    // Puts the current state into the controls.
    void applyState();
    // The card's plate: its shadow and the white panel with its outline, for the current size.
    // It depends on nothing else, so it is drawn once into a pixmap every card shares: a card
    // repaints every second (its countdown), and the antialiased outline and shadow cost more
    // than the rest of it together.
    QPixmap plate() const;
    // The stripe down the panel's left edge, within its rounded corners (one card size is kept).
    const QPainterPath& stripeShape() const;
    // The issuer and label cut with an ellipsis to `width` (kept until the width changes).
    const std::array<QString, 2>& elidedTexts(int width);

    ProviderContainer& container_;
    AuthAccount account_;
    AccountCardActions actions_;
    QColor accent_;
    SmoothTotpRing* ring_ = nullptr;
    QPushButton* code_ = nullptr;
    QToolButton* eye_ = nullptr;
    QToolButton* copy_ = nullptr;
    QToolButton* more_ = nullptr;
    QString shownCode_;            // the code text as shown
    double secondFraction_ = 0.0;  // the ring's share of the period left
    QMenu* menu_ = nullptr;
    std::string clearCode_;      // the current code in the clear (empty when it cannot be made)
    std::int64_t counter_ = -1;  // the time step of the current code
    std::int64_t remaining_ = 0;
    bool urgent_ = false;
    bool masked_ = true;
    bool hiding_ = true;
    bool revealed_ = false;
    bool refreshed_ = false;
    bool settled_ = false;  // the settings had loaded at the last refresh
    int paintCount_ = 0;
    std::array<QString, 2> elided_;  // issuer and label as last cut (see elidedTexts)
    int elidedWidth_ = -1;           // the width they were cut to
};

}  // namespace corvane
