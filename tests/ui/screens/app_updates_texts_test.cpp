/*
 * Checks the pure text helpers of the updates screen: byte sizes and progress fractions, user
 * messages chosen from thrown errors, and changelog lines grouped by tag.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "net/http_client.h"
#include "screens/app_updates_texts.h"

namespace corvane {
namespace {

using namespace app_updates;

TEST(AppUpdatesTexts, SizesAndProgress) {
    // Zero and negative sizes both show as 0 KB.
    EXPECT_EQ(formatBytes(0), "0 KB");
    EXPECT_EQ(formatBytes(-5), "0 KB");
    EXPECT_EQ(formatBytes(1536), "1.5 KB");
    // One byte short of 1 MB stays in kilobytes: 1048575 / 1024 = 1023.999, which rounds to one
    // decimal as 1024.0.
    EXPECT_EQ(formatBytes(1048575), "1024.0 KB");
    EXPECT_EQ(formatBytes(1048576), "1.0 MB");
    // 512 / 2048 = 0.25, which becomes 25 after scaling and truncating.
    EXPECT_EQ(static_cast<int>(progressFraction(512, 2048) * 100), 25);
    EXPECT_EQ(formatBytes(512) + " / " + formatBytes(2048), "0.5 KB / 2.0 KB");
    // A zero total counts as complete instead of dividing by zero, and a negative count gives
    // zero.
    EXPECT_EQ(progressFraction(5, 0), 1.0);
    EXPECT_EQ(progressFraction(-1, 10), 0.0);
}

TEST(AppUpdatesTexts, FriendlyMessagesFirstMatchWins) {
    const struct {
        std::exception_ptr error;
        QString message;
    } cases[] = {
        {std::make_exception_ptr(StateError("Network request failed: Connection refused")),
         "Could not reach the update server. Check your connection and try again."},
        {std::make_exception_ptr(StateError("The HTTP client was closed")),
         "Could not reach the update server. Check your connection and try again."},
        {std::make_exception_ptr(StateError("No Corvane release is published for this platform")),
         "No Corvane release is published for this platform yet."},
        {std::make_exception_ptr(StateError("Update check failed (503)")),
         "The update server returned an error. Try again in a moment."},
        {std::make_exception_ptr(StateError("Download failed (404)")),
         "The update server returned an error. Try again in a moment."},
        {std::make_exception_ptr(FormatError("Downloaded package failed SHA-256 verification")),
         "The downloaded package failed integrity verification. Try again."},
        {std::make_exception_ptr(StateError("Download cancelled")), "Download cancelled."},
        {std::make_exception_ptr(
             HttpTimeoutError(HttpTimeoutError::Phase::wholeRequest, std::chrono::seconds(15))),
         "Could not check for updates.\n"},
    };
    for (const auto& c : cases) {
        const QString shown = friendlyError(c.error);
        // A trailing newline in the expected message marks the case that is checked by prefix
        // instead of by equality.
        if (c.message.endsWith('\n')) {
            // A time-out keeps its own text on the next line.
            EXPECT_TRUE(shown.startsWith(c.message)) << shown.toStdString();
            EXPECT_GT(shown.size(), c.message.size()) << shown.toStdString();
        } else {
            EXPECT_EQ(shown, c.message);
        }
    }
}

TEST(AppUpdatesTexts, ChangelogGroupsByTagInAFixedOrder) {
    // Tags match regardless of case and surrounding spaces, and the text after a tag is trimmed. A
    // bare tag yields an empty entry, and an unknown tag leaves its line whole under Other.
    const auto groups = groupChangelog({"  [FeAtUrE]   Faster codes ", "Untagged", "[bugfix] Crash",
                                        "[feature]", "[chore] Tidy", "[Feature]More"});
    ASSERT_EQ(groups.size(), 3u);  // nothing tagged improvement
    EXPECT_EQ(groups[0].first, "Features");
    // Entries keep their input order within a group, while the groups themselves come in a fixed
    // order regardless of input.
    EXPECT_EQ(groups[0].second, (QStringList{"Faster codes", "", "More"}));
    EXPECT_EQ(groups[1].first, "Bug fixes");
    EXPECT_EQ(groups[1].second, QStringList{"Crash"});
    EXPECT_EQ(groups[2].first, "Other");
    EXPECT_EQ(groups[2].second, (QStringList{"Untagged", "[chore] Tidy"}));
}

}  // namespace
}  // namespace corvane
