#pragma once

#include <QStackedLayout>
#include <QStringList>
#include <QWidget>

#include "screens/screen_host.h"

namespace corvane::test {

// A window holding a stack of pages, recording every message shown.
class TestHost final : public ScreenHost {
  public:
    TestHost() : stack_(new QStackedLayout(&window)) {
        window.resize(480, 800);
        window.show();
    }
    void push(QWidget* page) override {
        stack_->addWidget(page);
        stack_->setCurrentWidget(page);
    }
    void pop(QWidget* page) override {
        if (page != nullptr && stack_->currentWidget() == page) {
            stack_->removeWidget(page);
            page->deleteLater();
        }
    }
    void showMessage(const QString& text) override { messages.append(text); }

    // The page on top, or nullptr.
    QWidget* top() const { return stack_->currentWidget(); }
    // Number of pages.
    int depth() const { return stack_->count(); }

    QWidget window;
    QStringList messages;

  private:
    QStackedLayout* stack_;
};

}  // namespace corvane::test
