#pragma once

namespace corvane {

// Keeps keys, passphrases and opened vaults out of core files: sets the core-file size limit to
// zero and marks the process not dumpable (which also keeps other processes of the user from
// attaching to it), then reads both back. A StateError "Cannot turn off core dumps: …" when
// either did not take. Builds under AddressSanitizer stay dumpable: its leak checker attaches to
// the process at exit.
void turnOffCoreDumps();

}  // namespace corvane
