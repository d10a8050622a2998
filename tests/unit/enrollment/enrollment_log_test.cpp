// The "corvane.scan " lines written while circular codes are read: what they say for a read that
// succeeds and for reads that fail, and that the packet's secret never appears in them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QStringList>
#include <cstdio>
#include <string>

#include "await_task.h"
#include "enrollment/visual_code_enrollment.h"
#include "norrin_visual_code/visual_code_image_io.h"
#include "packet_fixtures.h"

namespace corvane {
namespace {

using testing::enrollmentPacket;
using testing::FixedClock;
using testing::kTestNow;
using testing::putText;
using testing::putUint32;

// The secret of `enrollmentPacket` as raw bytes, in Base32 and in hexadecimal.
constexpr const char* kRawSecret = "12345678901234567890";
constexpr const char* kBase32Secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
constexpr const char* kHexSecret = "3132333435363738393031323334353637383930";

// Messages of the developer log (Qt's message log), as "<category>\t<message>".
QStringList gDeveloperLog;

void recordMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    gDeveloperLog.append(QString::fromUtf8(context.category ? context.category : "") + "\t" +
                         message);
}

// What one read wrote: console lines and developer-log messages.
struct Logged {
    VisualEnrollResult result;
    std::vector<std::string> console;
    QStringList developer;
};

// Reads `image` with the console (standard error) and the developer log captured.
Logged readCapturing(const std::vector<std::uint8_t>& image) {
    const QByteArray bytes(reinterpret_cast<const char*>(image.data()),
                           static_cast<qsizetype>(image.size()));
    FixedClock clock(kTestNow);
    std::fflush(stderr);
    std::FILE* sink = std::tmpfile();
    const int savedStderr = dup(STDERR_FILENO);
    dup2(fileno(sink), STDERR_FILENO);
    gDeveloperLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    Logged logged;
    logged.result = test::awaitTask(VisualCodeEnrollment::tryDecodeImage(bytes, clock));
    qInstallMessageHandler(previous);
    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);

    std::rewind(sink);
    std::string line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, sink) != nullptr) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            logged.console.push_back(line);
            line.clear();
        }
    }
    std::fclose(sink);
    logged.developer = gDeveloperLog;
    return logged;
}

std::vector<std::uint8_t> circle(const Bytes& packet) {
    return norrin::VisualCodeImageIo::rasterPacketPng(packet, 480);
}

// A white page with no code on it.
std::vector<std::uint8_t> blankPng() {
    QImage image(480, 480, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

struct ReadCase {
    const char* name;
    Bytes packet;                          // drawn as the circle (none: a blank image)
    std::optional<VisualEnrollFail> fail;  // the expected outcome (none: the account)
    const char* payloadMessage;            // the "payload: " line's message (none: no such line)
};

std::vector<ReadCase> readCases() {
    Bytes expired = enrollmentPacket();
    putUint32(expired, 12, kTestNow - 10);
    Bytes foreign = enrollmentPacket();
    putText(foreign, 0, "ZZZZ");
    return {
        {"account", enrollmentPacket(), std::nullopt, nullptr},
        {"expired", expired, VisualEnrollFail::expired, "Corvane payload has expired"},
        {"foreign magic", foreign, VisualEnrollFail::wrongKind, "Invalid Corvane payload magic"},
        {"blank", {}, VisualEnrollFail::noCode, nullptr},
    };
}

TEST(EnrollmentLog, EachReadWritesItsDiagnosticsAndPacketFailuresToBothLogs) {
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> image = c.packet.empty() ? blankPng() : circle(c.packet);
        const Logged logged = readCapturing(image);
        EXPECT_EQ(logged.result.fail, c.fail);
        EXPECT_EQ(logged.result.account.has_value(), !c.fail.has_value());

        // The secret, in any form, is in none of the lines.
        for (const char* secret : {kRawSecret, kBase32Secret, kHexSecret}) {
            const QString text = QString::fromLatin1(secret);
            for (const std::string& line : logged.console) {
                EXPECT_EQ(QString::fromStdString(line).indexOf(text, 0, Qt::CaseInsensitive), -1)
                    << line;
            }
            for (const QString& line : logged.developer) {
                EXPECT_EQ(line.indexOf(text, 0, Qt::CaseInsensitive), -1) << line.toStdString();
            }
        }

        // The first line is the decoder's diagnostics, joined with " | ", on both logs.
        const std::size_t expectedLines = c.payloadMessage ? 2 : 1;
        ASSERT_EQ(logged.console.size(), expectedLines);
        ASSERT_EQ(logged.developer.size(), static_cast<qsizetype>(expectedLines));
        const std::string& diagnostics = logged.console[0];
        EXPECT_EQ(diagnostics.rfind("corvane.scan Shot #0", 0), 0u) << diagnostics;
        EXPECT_NE(diagnostics.find(" | Stage: "), std::string::npos) << diagnostics;
        EXPECT_EQ(logged.developer[0],
                  "corvane.scan\t" + QString::fromStdString(diagnostics.substr(13)));
        if (c.payloadMessage) {
            EXPECT_EQ(logged.console[1], std::string("corvane.scan payload: ") + c.payloadMessage);
            EXPECT_EQ(logged.developer[1],
                      QString("corvane.scan\tpayload: ") + QString::fromUtf8(c.payloadMessage));
            EXPECT_EQ(logged.result.message, QString::fromUtf8(c.payloadMessage));
        }
    }
}

}  // namespace
}  // namespace corvane
