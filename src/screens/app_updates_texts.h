#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

namespace corvane {

// The texts of the app-updates page, apart from its widgets.
namespace app_updates {

// "0 KB" up to nothing; below 1 MiB the size in KB with one decimal, otherwise in MB.
QString formatBytes(std::int64_t bytes);
// Received over total (over 1 when total is 0 or less), clamped to 0..1.
double progressFraction(std::int64_t received, std::int64_t total);
// The short plain message the page shows for a failure of the update service.
QString friendlyError(const std::exception_ptr& error);
// The same for a failure's full text.
QString friendlyErrorText(const QString& fullText);
// Release notes grouped by their "[feature]", "[improvement]" or "[bugfix]" tag, in the order
// Features, Improvements, Bug fixes, Other; empty groups are left out.
std::vector<std::pair<QString, QStringList>> groupChangelog(const std::vector<std::string>& lines);

}  // namespace app_updates
}  // namespace corvane
