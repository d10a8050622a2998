/*
 * Turns a decoded circular code into an enrollment outcome: image bytes or a capture file are
 * decoded in a worker, the diagnostics are logged, and the payload is routed by its magic to the
 * device-link, sign-in or account parser. Parser format errors become a failure kind through
 * failOf, while other exceptions propagate to the awaiting caller. decodeImage narrows the result
 * to an account or a thrown error.
 */
#include "enrollment/visual_code_enrollment.h"

#include <QFile>
#include <QLoggingCategory>
#include <cstdio>
#include <string>

#include "core/corvane_payload.h"
#include "core/error.h"
#include "core/packet_reader.h"
#include "core/user_files.h"
#include "core/worker.h"
#include "norrin_visual_code/visual_code_image_io.h"

namespace corvane {
namespace {

Q_LOGGING_CATEGORY(scanLog, "corvane.scan")

// Writes `line` to the console and `devLine` to the developer log (Qt's message log).
void logLine(const std::string& line, const std::string& devLine) {
    // Console line first, then the developer text under the scan category, unquoted so it reads as
    // written.
    std::fprintf(stderr, "%s\n", line.c_str());
    qCInfo(scanLog).noquote() << QString::fromStdString(devLine);
}

norrin::VisualCodeDecodeResult decodeDetailedInWorker(const QByteArray& bytes) {
    norrin::VisualCodeDecoder decoder = norrin::VisualCodeImageIo::makeDecoder();
    // Views the array's storage as bytes; no copy is made for the span.
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    return decoder.decodeDetailed(std::span<const std::uint8_t>(data, bytes.size()));
}

norrin::VisualCodeDecodeResult decodeDetailedFromPath(const QString& path) {
    Bytes bytes;
    // The capture is removed on every path: on a read failure just before the error is rethrown,
    // otherwise right after reading.
    try {
        bytes = readUserFile(path.toStdString(), UserFileKind::image, "capture file");
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    QFile::remove(path);  // a failure to remove is ignored
    norrin::VisualCodeDecoder decoder = norrin::VisualCodeImageIo::makeDecoder();
    return decoder.decodeDetailed(bytes);
}

// How a refused packet of the kind the mode asked for is reported. An enrollment attempt that
// fails on its head (length, magic, version) read a code of another kind or a foreign format.
VisualEnrollFail failOf(const FormatError& error, bool headMeansWrongKind) {
    // Only packet errors carry a fault; any other format error counts as invalid.
    const auto* packetError = dynamic_cast<const PacketError*>(&error);
    if (packetError == nullptr) {
        return VisualEnrollFail::invalid;
    }
    switch (packetError->fault()) {
        case PacketFault::expired:
            return VisualEnrollFail::expired;
        case PacketFault::length:
        case PacketFault::magic:
        case PacketFault::version:
            // A length failure from the account parser becomes wrongKind, but from the device-link
            // or sign-in parser, whose magic already matched, it stays invalid.
            return headMeansWrongKind ? VisualEnrollFail::wrongKind : VisualEnrollFail::invalid;
        default:
            return VisualEnrollFail::invalid;
    }
}

}  // namespace

VisualEnrollResult VisualCodeEnrollment::mapDecode(const norrin::VisualCodeDecodeResult& decoded,
                                                   const Clock& clock) {
    std::string joined;
    // The diagnostic lines are joined with " | " and logged before anything else, so a frame
    // without any code is logged too.
    for (const std::string& line : decoded.diagnostics.toLines()) {
        if (!joined.empty()) {
            joined += " | ";
        }
        joined += line;
    }
    logLine("corvane.scan " + joined, joined);

    if (!decoded.payload) {
        return VisualEnrollResult::failure(VisualEnrollFail::noCode,
                                           "No circular code found in frame");
    }
    const std::vector<std::uint8_t>& payload = *decoded.payload;
    VisualEnrollResult result;
    // Only these two magics go to their own parsers; every other payload is tried as an account
    // packet.
    if (hasPacketMagic(payload, "CVLK") || hasPacketMagic(payload, "CVSI")) {
        try {
            if (hasPacketMagic(payload, "CVLK")) {
                result.deviceLink = DeviceLinkPayload::decode(payload, clock);
            } else {
                result.signIn = ScanLoginPayload::decode(payload, clock);
            }
        } catch (const FormatError& error) {
            return VisualEnrollResult::failure(failOf(error, false),
                                               QString::fromStdString(error.message()));
        }
        return result;
    }
    try {
        result.account = CorvanePayload::decode(payload, clock);
    } catch (const FormatError& error) {
        const std::string& message = error.message();
        // Only account-packet failures log their message as an extra line.
        logLine("corvane.scan payload: " + message, "payload: " + message);
        return VisualEnrollResult::failure(failOf(error, true), QString::fromStdString(message));
    }
    return result;
}

QCoro::Task<VisualEnrollResult> VisualCodeEnrollment::tryDecodeImage(QByteArray bytes,
                                                                     const Clock& clock) {
    // The lambda captures its own copy of the bytes, so the worker's input does not depend on the
    // caller's array staying alive.
    auto task = runInWorker([bytes] { return decodeDetailedInWorker(bytes); });
    norrin::VisualCodeDecodeResult decoded = co_await std::move(task);
    VisualEnrollResult result = mapDecode(decoded, clock);
    co_return result;
}

QCoro::Task<VisualEnrollResult> VisualCodeEnrollment::tryDecodePath(QString path,
                                                                    const Clock& clock) {
    auto task = runInWorker([path] { return decodeDetailedFromPath(path); });
    norrin::VisualCodeDecodeResult decoded = co_await std::move(task);
    VisualEnrollResult result = mapDecode(decoded, clock);
    co_return result;
}

QCoro::Task<AuthAccount> VisualCodeEnrollment::decodeImage(QByteArray bytes, const Clock& clock) {
    auto task = tryDecodeImage(std::move(bytes), clock);
    VisualEnrollResult result = co_await std::move(task);
    if (result.account) {
        AuthAccount account = *result.account;
        co_return account;
    }
    // A sign-in or device-link result carries no message, so it falls through to the generic
    // not-found error.
    if (result.message) {
        throw FormatError(result.message->toStdString());
    }
    throw FormatError("No Chirply-compatible circular code found");
}

}  // namespace corvane
