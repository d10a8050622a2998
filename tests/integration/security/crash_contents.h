#pragma once

// The two vaults the crash test alternates between: large enough that a save takes a while, and
// different in every account so that a mix of the two could never pass for either.
#include <string>

#include "core/vault_contents.h"

namespace corvane::test {

inline VaultContents crashVault(char generation) {
    VaultContents contents;
    for (int i = 0; i < 600; ++i) {
        const std::string n = std::to_string(i);
        contents.accounts.push_back({std::string(1, generation) + "-" + n, "Issuer " + n,
                                     std::string(1, generation) + n + "@example.com",
                                     "JBSWY3DPEHPK3PXP", TotpAlgorithm::sha1, 6, 30});
    }
    contents.logins.push_back({"login", std::string(1, generation), "user", "password", "", ""});
    return contents;
}

}  // namespace corvane::test
