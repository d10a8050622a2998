/*
 * Builds failure results and tells whether a result holds the payload that a scan mode asked for.
 */
#include "enrollment/visual_enroll_result.h"

namespace corvane {

VisualEnrollResult VisualEnrollResult::failure(VisualEnrollFail kind, QString text) {
    VisualEnrollResult result;
    // A failure leaves all three payloads empty, so holdsPayloadFor is false for every mode.
    result.fail = kind;
    result.message = std::move(text);
    return result;
}

bool VisualEnrollResult::holdsPayloadFor(CircularCodeScanMode mode) const {
    switch (mode) {
        case CircularCodeScanMode::enrollment:
            return account.has_value();
        case CircularCodeScanMode::signIn:
            return signIn.has_value();
        case CircularCodeScanMode::deviceLink:
            return deviceLink.has_value();
    }
    // Reached only for a mode value outside the three enumerators.
    return false;
}

}  // namespace corvane
