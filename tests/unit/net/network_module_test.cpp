#include <gtest/gtest.h>

#include <QTcpServer>

#include "await_task.h"
#include "core/error.h"
#include "net/https_testbed.h"
#include "net/network_module.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;

// The program's clients, from the module in the build's "data" folder.
std::unique_ptr<HttpClient> programClient() {
    return network_module::httpClients()();
}

TEST(NetworkModule, TheProgramsClientsComeFromTheModuleAndTrustTheSystemStoreOnly) {
    awaitTask(network_module::warmUpTls());
    // A server whose certificate only the test's own authority vouches for.
    test::HttpsTestbed bed({"127.0.0.1"});
    bed.server.respondWith(test::ScriptedResponse{});
    HttpRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(bed.server.port()) + "/secret";
    try {
        awaitTask(programClient()->send(request));
        ADD_FAILURE() << "a certificate outside the system store was accepted";
    } catch (const StateError& error) {
        // Refused by the module's TLS, not for a missing module.
        EXPECT_EQ(error.message().rfind("Secure connection failed: ", 0), 0u) << error.message();
    }
    EXPECT_TRUE(bed.server.requests().empty());
}

TEST(NetworkModule, ErrorsCrossTheModuleWithTheirOwnTypes) {
    QTcpServer silent;  // takes connections and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    HttpRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(silent.serverPort()) + "/slow";
    request.headTimeout = 300ms;
    try {
        awaitTask(programClient()->send(request));
        ADD_FAILURE() << "a silent server answered";
    } catch (const HttpTimeoutError& error) {
        EXPECT_EQ(error.phase(), HttpTimeoutError::Phase::responseHead);
    }
}

}  // namespace
}  // namespace corvane
