/*
 * Keeps pages in a QStackedLayout whose index 0 is the home page and whose last index is the page
 * on top. Push appends and shows a page; pop removes the last page, shows the one below and
 * deletes the removed one later. Both emit routesChanged, and pop refuses to touch the home page.
 */
#include "app/navigator.h"

namespace corvane {

Navigator::Navigator(QWidget* home, QWidget* parent)
    : QWidget(parent), stack_(new QStackedLayout(this)) {
    setObjectName("navigator");
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(home);
}

void Navigator::push(QWidget* page) {
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    // Focus moves with the page, so key presses go to the new top rather than to the covered page.
    page->setFocus(Qt::OtherFocusReason);
    emit routesChanged();
}

bool Navigator::canPop() const {
    return stack_->count() > 1;
}

void Navigator::pop() {
    if (!canPop()) {
        return;
    }
    QWidget* top = stack_->widget(stack_->count() - 1);
    stack_->removeWidget(top);
    // Shows the new last page explicitly. For example, at depth 3 the count drops to 2 and index 1
    // becomes current.
    stack_->setCurrentIndex(stack_->count() - 1);
    // Deletion is deferred, so a page that pops itself from one of its own slots is not destroyed
    // while that slot still runs.
    top->deleteLater();
    emit routesChanged();
}

void Navigator::popToHome() {
    while (canPop()) {
        pop();
    }
}

QWidget* Navigator::currentPage() const {
    return stack_->currentWidget();
}

int Navigator::depth() const {
    return stack_->count();
}

Navigator* Navigator::of(const QWidget* widget) {
    // Starts at the parent, so a Navigator passed in finds the navigator around it, not itself.
    for (QObject* node = widget ? widget->parent() : nullptr; node != nullptr;
         node = node->parent()) {
        if (auto* navigator = qobject_cast<Navigator*>(node)) {
            return navigator;
        }
    }
    return nullptr;
}

}  // namespace corvane
