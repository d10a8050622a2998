#pragma once

#include <QString>
#include <optional>

#include "core/auth_account.h"
#include "device_link/device_link_payload.h"
#include "scan_login/scan_login_payload.h"

namespace corvane {

// Why reading a circular code gave no usable payload.
enum class VisualEnrollFail {
    noCode,     // no circular code decoded
    wrongKind,  // a code of another kind or of a foreign format
    expired,    // the packet's expiry has passed
    invalid,    // a packet of the right kind that failed a check
};

// What the camera screens expect a code to hold.
enum class CircularCodeScanMode { enrollment, signIn, deviceLink };

// The outcome of reading one circular code: at most one payload, or a failure with its text.
struct VisualEnrollResult {
    std::optional<AuthAccount> account;           // an enrollment packet decoded
    std::optional<ScanLoginPayload> signIn;       // a sign-in packet decoded
    std::optional<DeviceLinkPayload> deviceLink;  // a device-link packet decoded
    std::optional<VisualEnrollFail> fail;         // reading failed
    std::optional<QString> message;               // the failure text

    static VisualEnrollResult failure(VisualEnrollFail kind, QString text);
    // True when the payload `mode` expects is present.
    bool holdsPayloadFor(CircularCodeScanMode mode) const;
    // True when any payload is present.
    bool holdsAnyPayload() const { return account || signIn || deviceLink; }
};

}  // namespace corvane
