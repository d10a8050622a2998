#include "platform/deep_link_source.h"

#include <utility>

namespace corvane {

DeepLinkSource::DeepLinkSource(std::optional<QString> initialLink, QObject* parent)
    : QObject(parent), initialLink_(std::move(initialLink)) {}

std::optional<QString> deepLinkArgument(const QStringList& arguments) {
    if (arguments.isEmpty() || !arguments.first().startsWith("corvane:", Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    return arguments.first();
}

}  // namespace corvane
