/*
 * Keeps the start link and hands later links to linkReceived listeners, queuing them in waiting_
 * while nobody is connected. deepLinkArgument takes a start link from the command line.
 */
#include "platform/deep_link_source.h"

#include <QMetaMethod>
#include <utility>

namespace corvane {

DeepLinkSource::DeepLinkSource(std::optional<QString> initialLink, QObject* parent)
    : QObject(parent), initialLink_(std::move(initialLink)) {}

void DeepLinkSource::deliver(const QString& link) {
    if (isSignalConnected(QMetaMethod::fromSignal(&DeepLinkSource::linkReceived))) {
        emit linkReceived(link);
        return;
    }
    waiting_.append(link);
    // The seventeenth waiting link pushes out the oldest, so 16 remain.
    if (waiting_.size() > kMaxWaiting) {
        waiting_.removeFirst();
    }
}

QStringList DeepLinkSource::takeWaiting() {
    return std::exchange(waiting_, QStringList());
}

std::optional<QString> deepLinkArgument(const QStringList& arguments) {
    if (arguments.isEmpty() || !arguments.first().startsWith("corvane:", Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    return arguments.first();
}

}  // namespace corvane
