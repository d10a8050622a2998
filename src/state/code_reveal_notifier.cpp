/*
 * Tracks one revealed id with a single cancellable timer. Every change goes through setValue,
 * which emits only when the id actually differs.
 */
#include "state/code_reveal_notifier.h"

namespace corvane {

CodeRevealNotifier::CodeRevealNotifier(Scheduler& scheduler) : scheduler_(scheduler) {}

CodeRevealNotifier::~CodeRevealNotifier() {
    timer_.reset();
}

void CodeRevealNotifier::toggle(const std::string& id) {
    if (value_ == id) {
        hide();
    } else {
        reveal(id);
    }
}

void CodeRevealNotifier::reveal(const std::string& id) {
    // The old timer is cancelled first so that it cannot clear this new reveal.
    timer_.reset();
    setValue(id);
    timer_ = scheduler_.callAfter(kRevealDuration, [this, id] {
        // Clears only while this id is still the revealed one.
        if (value_ == id) {
            setValue(std::nullopt);
        }
    });
}

void CodeRevealNotifier::hide() {
    timer_.reset();
    setValue(std::nullopt);
}

void CodeRevealNotifier::setValue(std::optional<std::string> value) {
    if (value_ == value) {
        return;
    }
    value_ = std::move(value);
    emit changed();
}

}  // namespace corvane
