#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include "core/auth_account.h"
#include "core/clock.h"
#include "enrollment/visual_enroll_result.h"
#include "norrin_visual_code/visual_code_decode_diagnostics.h"

namespace corvane {

// Reads every circular code that reaches the program: decodes image bytes or a camera capture
// in a worker, tells the three packet kinds apart and classifies what went wrong. Every decode
// writes one "corvane.scan " diagnostic line to the console and the developer log.
class VisualCodeEnrollment {
  public:
    // Decodes image-file bytes in a worker and classifies the outcome. Errors other than packet
    // format errors (a damaged image file) are raised.
    static QCoro::Task<VisualEnrollResult> tryDecodeImage(
        QByteArray bytes, const Clock& clock = SystemClock::instance());
    // Decodes a camera capture file in a worker; the file is removed once read.
    static QCoro::Task<VisualEnrollResult> tryDecodePath(
        QString path, const Clock& clock = SystemClock::instance());
    // The enrollment account of image-file bytes, or a format error carrying the failure text
    // ("No Chirply-compatible circular code found" for a sign-in or device-link code).
    static QCoro::Task<AuthAccount> decodeImage(QByteArray bytes,
                                                const Clock& clock = SystemClock::instance());
    // Classifies one decoder outcome (logs its diagnostics first).
    static VisualEnrollResult mapDecode(const norrin::VisualCodeDecodeResult& decoded,
                                        const Clock& clock = SystemClock::instance());
};

}  // namespace corvane
