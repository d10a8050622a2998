/*
 * Turns update-service data into the page's texts: byte counts into KB or MB strings, download
 * progress into a 0..1 fraction, failures into short plain messages, and tagged release-note lines
 * into ordered groups. friendlyError unwraps an exception into its text and hands that to
 * friendlyErrorText, where the first matching rule wins.
 */
#include "screens/app_updates_texts.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>

#include "core/error_message.h"

namespace corvane::app_updates {

QString formatBytes(std::int64_t bytes) {
    if (bytes <= 0) {
        return QStringLiteral("0 KB");
    }
    // 1048576 bytes is 1 MiB. For example, 1536 gives "1.5 KB" and 3145728 gives "3.0 MB".
    if (bytes < 1048576) {
        return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + " KB";
    }
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + " MB";
}

double progressFraction(std::int64_t received, std::int64_t total) {
    // A zero or negative total divides by 1, so 50 received of 0 gives 50, which is clamped to
    // 1.0. A negative received count clamps to 0.
    const double fraction =
        static_cast<double>(received) / static_cast<double>(total > 0 ? total : 1);
    return std::clamp(fraction, 0.0, 1.0);
}

QString friendlyErrorText(const QString& text) {
    const auto mentions = [&text](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(),
                           [&text](const char* word) { return text.contains(word); });
    };
    // The HTTP layer's own transport failures carry these words.
    if (mentions({"SocketException", "Failed host lookup", "Network is unreachable",
                  "ClientException", "Network request failed", "Secure connection failed",
                  "The HTTP client was closed", "The HTTP client is closed"})) {
        return QStringLiteral(
            "Could not reach the update server. Check your connection and try "
            "again.");
    }
    // The rules are tried in order, so a text that names both a transport failure and "Download
    // failed" gets the connection message.
    if (mentions({"No Corvane release"})) {
        return QStringLiteral("No Corvane release is published for this platform yet.");
    }
    if (mentions({"Update check failed", "Download failed"})) {
        return QStringLiteral("The update server returned an error. Try again in a moment.");
    }
    if (mentions({"SHA-256"})) {
        return QStringLiteral("The downloaded package failed integrity verification. Try again.");
    }
    if (mentions({"Download cancelled"})) {
        return QStringLiteral("Download cancelled.");
    }
    // An unmatched text keeps its full form under a generic first line.
    return QStringLiteral("Could not check for updates.\n") + text;
}

QString friendlyError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return friendlyErrorText(QString::fromStdString(errorTextForm(failure)));
    } catch (...) {
        // Exceptions not derived from std::exception become "Unknown error", which matches no rule
        // and so ends in the generic message.
        return friendlyErrorText(QStringLiteral("Unknown error"));
    }
}

std::vector<std::pair<QString, QStringList>> groupChangelog(const std::vector<std::string>& lines) {
    // The match ignores case, so "[BugFix]" counts. The dot also matches line breaks, so a
    // multi-line entry keeps its whole body.
    static const QRegularExpression tagged(
        QStringLiteral(R"(^\[(feature|improvement|bugfix)\]\s*(.*)$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    std::array<std::pair<QString, QStringList>, 4> groups = {
        {{"Features", {}}, {"Improvements", {}}, {"Bug fixes", {}}, {"Other", {}}}};
    for (const std::string& line : lines) {
        const QString entry = QString::fromStdString(line).trimmed();
        const QRegularExpressionMatch match = tagged.match(entry);
        if (!match.hasMatch()) {
            // Untagged lines, blank ones included, go to Other after trimming.
            groups[3].second.append(entry);
            continue;
        }
        const QString tag = match.captured(1).toLower();
        // The pattern admits only three tags, so anything that is neither feature nor improvement
        // is bugfix. For example, "[Feature]  Dark mode" becomes "Dark mode" under Features.
        const int index = tag == "feature" ? 0 : tag == "improvement" ? 1 : 2;
        groups[index].second.append(match.captured(2).trimmed());
    }
    std::vector<std::pair<QString, QStringList>> out;
    for (auto& group : groups) {
        if (!group.second.isEmpty()) {
            out.push_back(std::move(group));
        }
    }
    return out;
}

}  // namespace corvane::app_updates
