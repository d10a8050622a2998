/*
 * Tests a cloud backup HTTP client, a secure store for backup credentials, and the token rotation
 * and load steps built on them. `BackupBed` wires a fake backup service onto a loopback TLS
 * testbed and gives it an API client that reaches the service through the testbed's proxy. Each
 * `Call` coroutine drives one API method, and `outcome` turns either its result or a
 * `CorvaneError` into text, so table-driven cases compare plain strings. The HTTP cases run in
 * three serving modes. The rotation tests share one crash budget between a crashing store and a
 * crashing client, stop the rotation after each effect in turn, and then check that a fresh load
 * recovers the backup.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "await_task.h"
#include "core/error.h"
#include "net/crashing_effects.h"
#include "net/fake_backup_service.h"
#include "net/https_testbed.h"
#include "security/base64.h"
#include "security/cloud_backup.h"
#include "security/in_memory_secure_store.h"

namespace corvane {
namespace {

using test::awaitTask;
using test::Crash;
using test::CrashingClient;
using test::CrashingStore;
using test::CrashPoint;
using test::FakeBackupService;
using test::HttpsTestbed;
using test::RecordedRequest;
using test::ScriptedResponse;

// The host the API's https URL names; every request is expected to reach the proxy as a tunnel to
// this host on port 443.
constexpr const char* kHost = "corvane.norrin.example";
// The vault id and token used by every call; `storeCopy` files a copy under this vault id with
// this token.
const BackupCredentials kCredentials{"vault-A", "token-T"};
// Four bytes, including 0x00 and 0xff, whose Base64 text ends in padding, so the encoding is
// checked at its edges.
const Bytes kSealed{0x00, 0x01, 0x02, 0xff};  // "AAEC/w==" in Base64

// Builds a scripted reply for `respondWith`. The reason phrase is fixed because the cases judge
// only status, headers and body. The content type defaults to JSON, and only the HTML case
// overrides it.
ScriptedResponse answer(int status, std::string body,
                        std::string contentType = "application/json") {
    ScriptedResponse response;
    response.status = status;
    response.reason = "Status";
    response.headers = {{"Content-Type", std::move(contentType)}};
    response.body = std::move(body);
    return response;
}

// The header lines the backup client sets, in the order received; the lines Qt adds on its own
// are left out.
std::vector<std::string> ownHeaderLines(const RecordedRequest& request) {
    // Header names the client sets itself, so header lines the HTTP stack adds on its own do not
    // make the expected lists depend on the library.
    static const std::set<std::string> own = {"Authorization", "X-Corvane-Vault-Id",
                                              "Cache-Control", "If-Match", "Content-Type"};
    std::vector<std::string> lines;
    for (const std::string& line : request.headerLines) {
        // The name is the text before the first colon. A line without a colon yields the whole
        // line, which is kept only if it equals one of the names exactly.
        if (own.contains(line.substr(0, line.find(':')))) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Where the test server runs and whether it keeps connections open.
struct Serving {
    // The defaults, caller thread and no keep-alive, make up the first serving mode the suite
    // instantiates.
    test::TestbedThread thread = test::TestbedThread::caller;
    bool keepAlive = false;
};

// The backup service on a loopback TLS server, and an API that reaches it under the product's
// https URL through the test proxy.
struct BackupBed {
    // `bed` is built first and then the client from `bed.clientOptions()`, so the API's requests
    // to the product URL are routed through the testbed's proxy to the loopback server.
    explicit BackupBed(std::string endpoint = CorvaneBackupHttpApi::defaultEndpoint(),
                       Serving serving = {})
        : bed({kHost}, serving.thread),
          api(std::make_unique<QtHttpClient>(bed.clientOptions()), endpoint) {
        // Keep-alive is set on the server before the service starts answering on it.
        bed.server.setKeepAlive(serving.keepAlive);
        // From here the fake service answers every request the server receives, unless a test
        // scripts a reply with `respondWith`.
        service.serveOn(bed.server);
    }
    explicit BackupBed(Serving serving)
        : BackupBed(CorvaneBackupHttpApi::defaultEndpoint(), serving) {}
    // Stores a copy of kSealed under kCredentials at `revision`.
    void storeCopy(std::int64_t revision) {
        // The copy holds the same token as `kCredentials` and the Base64 text of `kSealed`, as a
        // real upload would leave it.
        FakeBackupService::Copy copy;
        copy.token = kCredentials.token;
        copy.encryptedBlob = toBase64(kSealed);
        copy.revision = revision;
        // Assigning through `operator[]` replaces any copy already filed under the vault id.
        service.copies[kCredentials.vaultId] = copy;
    }

    // Members are initialised in declaration order, so `bed` exists before `api`'s initialiser
    // calls `bed.clientOptions()`. Moving `api` above `bed` would read an unbuilt testbed.
    HttpsTestbed bed;
    FakeBackupService service;
    CorvaneBackupHttpApi api;
};

// What a call came to: "no backup", "revision N", "done", or the failure's text form.
using Call = std::function<QCoro::Task<std::string>(CorvaneBackupHttpApi&)>;

// `awaitTask` runs the coroutine to completion. Only `CorvaneError` is turned into its text form;
// any other exception escapes and fails the test.
std::string outcome(CorvaneBackupHttpApi& api, const Call& call) {
    try {
        return awaitTask(call(api));
    } catch (const CorvaneError& error) {
        return error.textForm();
    }
}

// No expected revision marks a first upload; the header table below expects it to be sent as
// `If-Match: *`.
QCoro::Task<std::string> createCall(CorvaneBackupHttpApi& api) {
    const BackupEnvelope stored = co_await api.upload(kCredentials, kSealed, std::nullopt);
    co_return "revision " + std::to_string(stored.revision);
}
// Revision 3 matches the copy `storeCopy(3)` seeds, so the expected result is revision 4.
QCoro::Task<std::string> updateCall(CorvaneBackupHttpApi& api) {
    const BackupEnvelope stored = co_await api.upload(kCredentials, kSealed, 3);
    co_return "revision " + std::to_string(stored.revision);
}
// An empty optional, which a 404 produces, becomes "no backup", so a missing copy compares as text
// like any other outcome.
QCoro::Task<std::string> downloadCall(CorvaneBackupHttpApi& api) {
    const auto found = co_await api.download(kCredentials);
    co_return found ? "revision " + std::to_string(found->revision) : "no backup";
}
// Deleting yields no value, so success is reported as "done".
QCoro::Task<std::string> deleteCall(CorvaneBackupHttpApi& api) {
    co_await api.deleteBackup(kCredentials, 3);
    co_return "done";
}
// `rotateToken` returns the new revision as a number, not an envelope.
QCoro::Task<std::string> rotateCall(CorvaneBackupHttpApi& api) {
    co_return "revision " + std::to_string(co_await api.rotateToken(kCredentials, "token-N", 3));
}

// The client's calls against the service served on the test's thread, on a thread of its own,
// and on a thread of its own with connections kept open.
class ServedBackup : public ::testing::TestWithParam<Serving> {};

// Three modes: server on the caller's thread, server on its own thread, and its own thread with
// connections kept open. The name generator gives CallerThread, OwnThread and OwnThreadKeepAlive.
INSTANTIATE_TEST_SUITE_P(CorvaneBackupHttpApi, ServedBackup,
                         ::testing::Values(Serving{}, Serving{test::TestbedThread::own, false},
                                           Serving{test::TestbedThread::own, true}),
                         [](const ::testing::TestParamInfo<Serving>& info) {
                             const bool own = info.param.thread == test::TestbedThread::own;
                             return std::string(own ? "OwnThread" : "CallerThread") +
                                    (info.param.keepAlive ? "KeepAlive" : "");
                         });

// Each case gets a fresh bed, so the recorded requests hold only that call's request.
// `existingCopy` seeds revision 3, which is what update, delete and rotate name in their If-Match.
TEST_P(ServedBackup, EachCallSendsItsMethodHeadersAndBody) {
    struct Case {
        const char* what;
        Call call;
        bool existingCopy;  // the service holds kCredentials' copy at revision 3 beforehand
        const char* method;
        const char* target;
        std::vector<std::string> headers;
        const char* body;
        const char* result;
    };
    // Expected lines in the order sent: the token as a bearer credential, then the vault id, then
    // no-store.
    const std::string auth = "Authorization: Bearer token-T";
    const std::string vault = "X-Corvane-Vault-Id: vault-A";
    const std::string noStore = "Cache-Control: no-store";
    const std::string json = "Content-Type: application/json; charset=utf-8";
    const std::vector<Case> cases = {
        {"first upload",
         createCall,
         false,
         "PUT",
         "/api/corvane/backups",
         {auth, vault, noStore, "If-Match: *", json},
         R"({"encryptedBlob":"AAEC/w=="})",
         "revision 1"},
        {"upload at revision 3",
         updateCall,
         true,
         "PUT",
         "/api/corvane/backups",
         {auth, vault, noStore, "If-Match: \"3\"", json},
         R"({"encryptedBlob":"AAEC/w=="})",
         "revision 4"},
        {"download",
         downloadCall,
         true,
         "GET",
         "/api/corvane/backups",
         {auth, vault, noStore},
         "",
         "revision 3"},
        {"delete",
         deleteCall,
         true,
         "DELETE",
         "/api/corvane/backups",
         {auth, vault, noStore, "If-Match: \"3\""},
         "",
         "done"},
        {"rotate",
         rotateCall,
         true,
         "POST",
         "/api/corvane/backups/rotate-token",
         {auth, vault, noStore, "If-Match: \"3\"", json},
         R"({"newToken":"token-N"})",
         "revision 4"},
    };
    // `SCOPED_TRACE` prefixes any failure inside the loop with the case's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupBed s(GetParam());
        if (c.existingCopy) {
            s.storeCopy(3);
        }
        EXPECT_EQ(outcome(s.api, c.call), c.result);
        // `ASSERT` so that indexing `requests()[0]` never runs on an empty list.
        ASSERT_EQ(s.bed.server.requests().size(), 1u);
        const RecordedRequest& request = s.bed.server.requests()[0];
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(ownHeaderLines(request), c.headers);
        EXPECT_EQ(request.body, c.body);
        // One tunnel to `kHost:443` shows the client addressed the product's https URL and went
        // through the proxy, rather than reaching the loopback server directly.
        EXPECT_EQ(s.bed.proxy.connectTargets(),
                  std::vector<std::string>{std::string(kHost) + ":443"});
    }
}

// An upload followed by a download must return an equal envelope, including the fixed creation
// instant expected from the fake service.
TEST_P(ServedBackup, UploadAndDownloadHandBackTheStoredCopy) {
    BackupBed s(GetParam());
    const BackupEnvelope created = awaitTask(s.api.upload(kCredentials, kSealed, std::nullopt));
    const auto downloaded = awaitTask(s.api.download(kCredentials));
    ASSERT_TRUE(downloaded.has_value());
    EXPECT_EQ(*downloaded, created);
    EXPECT_EQ(downloaded->blob, kSealed);
    EXPECT_EQ(downloaded->createdAt, Instant(std::chrono::seconds(1796119200)));

    // A copy of megabytes goes out and comes back in many pieces, byte for byte.
    Bytes large(3 * 1024 * 1024 + 7);
    // A pattern that does not repeat every 256 bytes, because the `i / 4099` term shifts it. For
    // example i = 0, 1, 2 give 0, 131 and 6 (262 & 0xff). The size is 3 MiB plus 7, so it is not a
    // whole number of pieces.
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<std::uint8_t>((i * 131 + i / 4099) & 0xff);
    }
    // The first upload produced revision 1, and updating at that revision yields 2.
    EXPECT_EQ(awaitTask(s.api.upload(kCredentials, large, created.revision)).revision, 2);
    const auto largeCopy = awaitTask(s.api.download(kCredentials));
    ASSERT_TRUE(largeCopy.has_value());
    // `EXPECT_TRUE` on `==` rather than `EXPECT_EQ`, so a mismatch does not print megabytes of
    // bytes.
    EXPECT_TRUE(largeCopy->blob == large);
    EXPECT_EQ(largeCopy->revision, 2);

    // Each call on a connection of its own, or all four on one kept open.
    ASSERT_EQ(s.bed.server.requests().size(), 4u);
    // With keep-alive, one tunnel carries all four requests; without it, each request opens its
    // own.
    EXPECT_EQ(s.bed.proxy.connectTargets().size(), GetParam().keepAlive ? 1u : 4u);
}

// Maps statuses and bodies to outcomes. A 404 means "no backup" only for a download and is an
// error for every other call. A 409 is a conflict on any call. A JSON error text is shown only
// when it is a string. A 302 is not followed. Malformed envelopes raise format or type errors, but
// an unparseable date is tolerated.
TEST_P(ServedBackup, StatusesAndBodiesComeOutAsTheirErrors) {
    struct Case {
        const char* what;
        Call call;
        ScriptedResponse response;
        const char* expected;
    };
    const std::string conflict = "The cloud backup changed. Refresh it before trying again.";
    const std::string notFound = "Bad state: Backup request failed (404)";
    const std::vector<Case> cases = {
        {"download 404", downloadCall, answer(404, ""), "no backup"},
        {"download 404 with an error text", downloadCall, answer(404, R"({"error":"gone"})"),
         "no backup"},
        {"upload 404", updateCall, answer(404, ""), notFound.c_str()},
        {"first upload 404", createCall, answer(404, ""), notFound.c_str()},
        {"delete 404", deleteCall, answer(404, ""), notFound.c_str()},
        {"rotate 404", rotateCall, answer(404, ""), notFound.c_str()},
        {"download 409", downloadCall, answer(409, R"({"error":"revision"})"), conflict.c_str()},
        {"upload 409", updateCall, answer(409, ""), conflict.c_str()},
        {"delete 409", deleteCall, answer(409, ""), conflict.c_str()},
        {"rotate 409", rotateCall, answer(409, ""), conflict.c_str()},
        {"500 with a JSON error text", updateCall,
         answer(500, R"({"error":"Backup storage is full"})"), "Bad state: Backup storage is full"},
        {"500 with an HTML body", downloadCall,
         answer(500, "<html><body>Internal error</body></html>", "text/html"),
         "Bad state: Backup request failed (500)"},
        {"503 whose error is not text", deleteCall, answer(503, R"({"error":5})"),
         "Bad state: Backup request failed (503)"},
        {"302 is not followed", downloadCall, answer(302, ""),
         "Bad state: Backup request failed (302)"},
        {"no encryptedBlob", downloadCall, answer(200, R"({"revision":3})"),
         "Format error: Backup server omitted encrypted data"},
        {"encryptedBlob not text", updateCall,
         answer(200, R"({"encryptedBlob":null,"revision":3})"),
         "Format error: Backup server omitted encrypted data"},
        {"revision missing", downloadCall, answer(200, R"({"encryptedBlob":"AAEC/w=="})"),
         "Type error: \"revision\" must be an integer"},
        {"revision as text", downloadCall,
         answer(200, R"({"encryptedBlob":"AAEC/w==","revision":"3"})"),
         "Type error: \"revision\" must be an integer"},
        {"createdAt a number", downloadCall,
         answer(200, R"({"encryptedBlob":"AAEC/w==","revision":3,"createdAt":5})"),
         "Type error: \"createdAt\" must be a string"},
        {"updatedAt a number", downloadCall,
         answer(200, R"({"encryptedBlob":"AAEC/w==","revision":3,"updatedAt":[]})"),
         "Type error: \"updatedAt\" must be a string"},
        {"unparseable createdAt", downloadCall,
         answer(200, R"({"encryptedBlob":"AAEC/w==","revision":9,"createdAt":"yesterday"})"),
         "revision 9"},
        {"rotate answer without revision", rotateCall, answer(200, "{}"),
         "Type error: \"revision\" must be an integer"},
        {"rotate success", rotateCall, answer(200, R"({"revision":12})"), "revision 12"},
        {"delete 204", deleteCall, answer(204, ""), "done"},
    };
    // Every case uses a fresh bed, and the scripted reply replaces the fake service's answer for
    // the request the call makes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupBed s(GetParam());
        s.bed.server.respondWith(c.response);
        EXPECT_EQ(outcome(s.api, c.call), c.expected);
    }
}

// Calls `parseEnvelope` directly. A createdAt with a +02:00 offset names the same instant as the Z
// form two hours earlier, so both give the same milliseconds, and `.250` adds 250. Text that is
// not a valid timestamp, an empty string, JSON null and an absent member all leave `createdAt`
// empty without failing the parse.
TEST(CorvaneBackupHttpApi, EnvelopeDatesAreReadLeniently) {
    struct Case {
        const char* createdAt;  // the member's JSON, or null to leave it out
        std::optional<std::int64_t> epochMilliseconds;
    };
    const std::vector<Case> cases = {
        {R"("2026-12-01T10:00:00Z")", 1796119200000},
        {R"("2026-12-01T10:00:00.250Z")", 1796119200250},
        {R"("2026-12-01T12:00:00+02:00")", 1796119200000},
        {R"("yesterday")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("2026-13-45T99:00:00Z")", std::nullopt},
        {"null", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.createdAt ? c.createdAt : "absent");
        // The body is left unclosed so that an optional createdAt member can be appended before
        // the closing brace.
        std::string body = R"({"encryptedBlob":"AAEC/w==","revision":2)";
        // A null pointer leaves the member out, while the text "null" writes a JSON null, so the
        // two cases differ.
        if (c.createdAt) {
            body += std::string(R"(,"createdAt":)") + c.createdAt;
        }
        body += "}";
        const BackupEnvelope envelope = CorvaneBackupHttpApi::parseEnvelope(body);
        EXPECT_EQ(envelope.blob, kSealed);
        EXPECT_EQ(envelope.revision, 2);
        // `ASSERT` so that `*envelope.createdAt` is only read when a value is present.
        ASSERT_EQ(envelope.createdAt.has_value(), c.epochMilliseconds.has_value());
        if (c.epochMilliseconds) {
            EXPECT_EQ(epochMilliseconds(*envelope.createdAt), *c.epochMilliseconds);
        }
    }
}

// Joins "rotate-token" to the endpoint with exactly one slash. A trailing slash is not doubled, a
// bare host gains one, and any query and fragment stay after the new path segment.
TEST(CorvaneBackupHttpApi, RotateUrlHasExactlyOneSlashBeforeRotateToken) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"https://corvane.norrin.example/api/corvane/backups",
         "https://corvane.norrin.example/api/corvane/backups/rotate-token"},
        {"https://corvane.norrin.example/api/corvane/backups/",
         "https://corvane.norrin.example/api/corvane/backups/rotate-token"},
        {"https://corvane.norrin.example/api/corvane/backups/?region=eu#top",
         "https://corvane.norrin.example/api/corvane/backups/rotate-token?region=eu#top"},
        {"https://corvane.norrin.example:8443/",
         "https://corvane.norrin.example:8443/rotate-token"},
        {"https://corvane.norrin.example", "https://corvane.norrin.example/rotate-token"},
    };
    for (const auto& [endpoint, expected] : cases) {
        EXPECT_EQ(CorvaneBackupHttpApi::rotateUrl(endpoint), expected) << endpoint;
    }
    EXPECT_EQ(CorvaneBackupHttpApi::rotateUrl(CorvaneBackupHttpApi::defaultEndpoint()),
              std::string("https://") + kHost + "/api/corvane/backups/rotate-token");

    // The endpoint with a trailing slash is also used against the server, to check the path
    // actually requested.
    BackupBed s(std::string("https://") + kHost + "/api/corvane/backups/");
    s.storeCopy(3);
    // The seeded copy is at revision 3, so the rotation returns 4.
    EXPECT_EQ(awaitTask(s.api.rotateToken(kCredentials, "token-N", 3)), 4);
    ASSERT_EQ(s.bed.server.requests().size(), 1u);
    EXPECT_EQ(s.bed.server.requests()[0].target, "/api/corvane/backups/rotate-token");
}

// `CrashPoint{-1}` never fires, so the `CrashingStore` only logs. The log shows that each pair is
// written vault id first, then token, and that `clear` removes all four keys in the same order.
// `entries()` is a sorted map, so its comparison ignores order.
TEST(SecureBackupCredentialStore, KeepsBothPairsUnderTheirKeysInOrder) {
    auto memory = std::make_shared<InMemorySecureStore>();
    CrashPoint never{-1};
    std::vector<std::string> log;
    SecureBackupCredentialStore store(std::make_shared<CrashingStore>(memory, never, log));

    // An empty store reads as no credentials.
    EXPECT_EQ(awaitTask(store.read()), std::nullopt);
    awaitTask(store.write(kCredentials));
    awaitTask(store.writePendingRotation({"vault-A", "token-N"}));
    EXPECT_EQ(memory->entries(),
              (std::map<std::string, std::string>{{"corvane_backup_pending_token_v1", "token-N"},
                                                  {"corvane_backup_pending_vault_id_v1", "vault-A"},
                                                  {"corvane_backup_token_v1", "token-T"},
                                                  {"corvane_backup_vault_id_v1", "vault-A"}}));
    EXPECT_EQ(awaitTask(store.read()), kCredentials);
    EXPECT_EQ(awaitTask(store.readPendingRotation()), (BackupCredentials{"vault-A", "token-N"}));
    awaitTask(store.clear());
    EXPECT_TRUE(memory->entries().empty());
    EXPECT_EQ(log,
              (std::vector<std::string>{
                  "write corvane_backup_vault_id_v1", "write corvane_backup_token_v1",
                  "write corvane_backup_pending_vault_id_v1",
                  "write corvane_backup_pending_token_v1", "remove corvane_backup_vault_id_v1",
                  "remove corvane_backup_token_v1", "remove corvane_backup_pending_vault_id_v1",
                  "remove corvane_backup_pending_token_v1"}));
}

// Each map holds only half of the current pair and half of the pending pair; the third mixes the
// current vault id with the pending token. Both reads must report none, so half a pair is never
// used.
TEST(SecureBackupCredentialStore, HalfAPairReadsAsNone) {
    const std::vector<std::map<std::string, std::string>> halves = {
        {{"corvane_backup_vault_id_v1", "v"}, {"corvane_backup_pending_vault_id_v1", "v"}},
        {{"corvane_backup_token_v1", "t"}, {"corvane_backup_pending_token_v1", "t"}},
        {{"corvane_backup_vault_id_v1", "v"}, {"corvane_backup_pending_token_v1", "t"}},
    };
    for (const auto& entries : halves) {
        auto memory = std::make_shared<InMemorySecureStore>();
        for (const auto& [key, value] : entries) {
            awaitTask(memory->write(key, value));
        }
        SecureBackupCredentialStore store(memory);
        // The first key of the map is streamed out to tell the failing case apart.
        EXPECT_EQ(awaitTask(store.read()), std::nullopt) << entries.begin()->first;
        EXPECT_EQ(awaitTask(store.readPendingRotation()), std::nullopt) << entries.begin()->first;
    }
}

// One `CrashPoint` counts effects across the store and the client, and a `Crash` is thrown once
// the budget runs out. After each crash, a fresh load with a normal store and client must end with
// one stored pair that reaches the backup and no pending pair left.
TEST(CloudBackupRotation, ACrashAtAnyStepLosesNeitherTheBackupNorAccessToIt) {
    // The rotation's effects in order: two writes of the pending pair, the rotation request,
    // two writes of the new current pair, two removals of the pending pair.
    struct Case {
        int budget;          // effects that happen before the crash; 7 or more: none
        bool rotatedOnLoad;  // the next load sends the rotation (the first never reached it)
        bool newToken;       // the credentials after the next load hold the new token
    };
    const std::vector<Case> cases = {
        {0, false, false},  // before anything was stored
        {1, false, false},  // half a pending pair: ignored
        {2, true, true},    // the pending pair stored, the service not contacted yet
        {3, false, true},   // the service accepted the new token, nothing promoted
        {4, false, true},   // the new pair half written (the vault id, the same)
        {5, false, true},   // the new pair stored, the pending pair not yet removed
        {6, false, true},   // half the pending pair removed
        {7, false, true},   // no crash
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("crash after " + std::to_string(c.budget) + " effects");
        HttpsTestbed bed({kHost});
        FakeBackupService service;
        service.serveOn(bed.server);
        FakeBackupService::Copy copy;
        copy.token = kCredentials.token;
        copy.encryptedBlob = toBase64(kSealed);
        copy.revision = 5;
        service.copies[kCredentials.vaultId] = copy;
        auto memory = std::make_shared<InMemorySecureStore>();
        // The first pair is seeded through a store without a crash point, so seeding spends none
        // of the budget.
        awaitTask(SecureBackupCredentialStore(memory).write(kCredentials));

        CrashPoint crash{c.budget};
        std::vector<std::string> log;
        {
            SecureBackupCredentialStore store(std::make_shared<CrashingStore>(memory, crash, log));
            CorvaneBackupHttpApi api(std::make_unique<CrashingClient>(bed.clientOptions(), crash));
            // The known envelope is at revision 5, matching the copy the service holds.
            BackupEnvelope known{kSealed, 5, std::nullopt};
            try {
                const CloudBackupState rotated =
                    awaitTask(rotateBackupToken(api, store, kCredentials, known));
                // Only a budget of 7 or more lets all seven effects happen, so only then may the
                // rotation return.
                EXPECT_GE(c.budget, 7);
                ASSERT_TRUE(rotated.credentials && rotated.backup);
                EXPECT_EQ(rotated.backup->revision, 6);
                EXPECT_EQ(rotated.credentials->token, service.copies.at("vault-A").token);
            } catch (const Crash&) {
                EXPECT_LT(c.budget, 7);
            }
        }
        // Counting accepted rotations now separates any the load performs from those of the
        // interrupted rotation.
        const int rotationsBeforeLoad = service.acceptedRotations;

        SecureBackupCredentialStore store(memory);
        // A plain client with the default endpoint, which the testbed routes like the crashing
        // one.
        CorvaneBackupHttpApi api(std::make_unique<QtHttpClient>(bed.clientOptions()));
        const CloudBackupState loaded = awaitTask(loadCloudBackup(api, store));

        // Only a crash after exactly the two pending writes leaves the rotation to the load.
        EXPECT_EQ(service.acceptedRotations - rotationsBeforeLoad, c.rotatedOnLoad ? 1 : 0);
        EXPECT_EQ(service.acceptedRotations, c.newToken ? 1 : 0);
        const auto stored = awaitTask(store.read());
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(loaded.credentials, stored);
        EXPECT_EQ(stored->vaultId, kCredentials.vaultId);
        EXPECT_EQ(stored->token != kCredentials.token, c.newToken);
        // In every case the load leaves no pending pair behind.
        EXPECT_EQ(awaitTask(store.readPendingRotation()), std::nullopt);
        // The backup is reachable with what is stored, at the revision the load reports.
        ASSERT_TRUE(loaded.backup.has_value());
        EXPECT_EQ(loaded.backup->blob, kSealed);
        // Downloading with the stored pair proves access was kept, not just the blob the load
        // returned.
        const auto reached = awaitTask(api.download(*stored));
        ASSERT_TRUE(reached.has_value());
        EXPECT_EQ(reached->revision, loaded.backup->revision);
        // One accepted rotation moves the copy from revision 5 to 6.
        EXPECT_EQ(reached->revision, c.newToken ? 6 : 5);
    }
}

// No copy exists under either pair, so the load tries the current pair and then the pending one,
// rotates nothing, and keeps the pending pair for a later load.
TEST(CloudBackupRotation, APendingPairWithoutAnyCopyStaysPending) {
    BackupBed s;
    auto memory = std::make_shared<InMemorySecureStore>();
    SecureBackupCredentialStore store(memory);
    awaitTask(store.write(kCredentials));
    awaitTask(store.writePendingRotation({kCredentials.vaultId, "token-N"}));

    const CloudBackupState loaded = awaitTask(loadCloudBackup(s.api, store));

    EXPECT_EQ(loaded.credentials, kCredentials);
    EXPECT_EQ(loaded.backup, std::nullopt);
    EXPECT_EQ(awaitTask(store.readPendingRotation()),
              (BackupCredentials{kCredentials.vaultId, "token-N"}));
    EXPECT_EQ(s.bed.server.requests().size(), 2u);  // once with each pair, no rotation
    EXPECT_EQ(s.service.acceptedRotations, 0);
}

// The pending pair names another vault, so the load uses only the current pair and sends a single
// request, under vault-A.
TEST(CloudBackupRotation, APendingPairOfAnotherVaultIsLeftAlone) {
    // Credentials from a kit replaced the ones whose rotation was cut short.
    BackupBed s;
    s.storeCopy(5);
    FakeBackupService::Copy other;
    other.token = "token-N";
    other.encryptedBlob = "AQID";
    s.service.copies["vault-B"] = other;
    SecureBackupCredentialStore store(std::make_shared<InMemorySecureStore>());
    awaitTask(store.write(kCredentials));
    awaitTask(store.writePendingRotation({"vault-B", "token-N"}));

    const CloudBackupState loaded = awaitTask(loadCloudBackup(s.api, store));

    EXPECT_EQ(loaded.credentials, kCredentials);
    ASSERT_TRUE(loaded.backup.has_value());
    EXPECT_EQ(loaded.backup->blob, kSealed);
    EXPECT_EQ(awaitTask(store.read()), kCredentials);
    ASSERT_EQ(s.bed.server.requests().size(), 1u);
    EXPECT_EQ(s.bed.server.requests()[0].header("X-Corvane-Vault-Id"), "vault-A");
}

// A 503 while downloading under the pending pair stops the load with that error. Nothing is
// rotated, and both the current and the pending pair stay stored for a later load.
TEST(CloudBackupRotation, AFailedDownloadUnderThePendingPairAbortsTheLoad) {
    BackupBed s;
    s.storeCopy(5);
    auto memory = std::make_shared<InMemorySecureStore>();
    SecureBackupCredentialStore store(memory);
    awaitTask(store.write(kCredentials));
    awaitTask(store.writePendingRotation({kCredentials.vaultId, "token-N"}));
    s.bed.server.respondWith(answer(503, ""));

    // A lambda serves as the `Call`, capturing the store by reference, so `outcome` can report the
    // load's error as text.
    EXPECT_EQ(outcome(s.api,
                      [&store](CorvaneBackupHttpApi& api) -> QCoro::Task<std::string> {
                          co_await loadCloudBackup(api, store);
                          co_return "loaded";
                      }),
              "Bad state: Backup request failed (503)");
    EXPECT_EQ(s.service.acceptedRotations, 0);
    EXPECT_EQ(awaitTask(store.read()), kCredentials);
    EXPECT_TRUE(awaitTask(store.readPendingRotation()).has_value());
}

}  // namespace
}  // namespace corvane
