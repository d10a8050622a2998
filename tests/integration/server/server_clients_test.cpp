// corvane-server against the program's own clients, over TLS from a throw-away authority and
// the test CONNECT proxy, so every client keeps the product's https URLs.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCryptographicHash>

#include <fstream>
#include <thread>

#include "await_task.h"
#include "core/error.h"
#include "core/text.h"
#include "device_link/device_link_api.h"
#include "device_link/device_link_crypto.h"
#include "device_link/device_link_snapshot.h"
#include "net/crashing_effects.h"
#include "net/https_testbed.h"
#include "operator_tools.h"
#include "platform/file_opener.h"
#include "scan_login/relying_party_directory.h"
#include "security/backup.h"
#include "security/base64.h"
#include "security/cloud_backup.h"
#include "security/crypto.h"
#include "security/in_memory_secure_store.h"
#include "server/running_server.h"
#include "server_config.h"
#include "updates/corvane_update_service.h"

namespace corvane {
namespace {

using test::awaitTask;
using test::Crash;
using test::CrashingClient;
using test::CrashingStore;
using test::CrashPoint;

constexpr const char* kHost = "corvane.norrin.example";
const Bytes kSealed{0x43, 0x56, 0x58, 0x32, 0x00, 0xff};

// Writes the text in binary mode so it lands byte for byte; a failed open is not reported, and the
// file then turns up missing or empty later in the test.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Reads the whole file through stream iterators; a file that cannot be opened gives an empty
// string rather than an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The server with a certificate for the service host from a test authority, and a proxy that
// sends every CONNECT to it.
struct ServerBed {
    // Issues a certificate for kHost, writes it and its key as PEM into the bed's own folder,
    // points the listen options at those files, then starts the server and only after it the
    // proxy, since the proxy is built with the server's port.
    explicit ServerBed(server::ServiceOptions options = {}, server::ListenOptions listen = {}) {
        const test::TestServerIdentity identity = authority.issue({kHost});
        writeFile(files.path() / "cert.pem", identity.certificate.toPem().toStdString());
        writeFile(files.path() / "key.pem", identity.key.toPem().toStdString());
        // `listen` is taken by value, so the file paths set here never reach the caller's options.
        listen.certificateFile = (files.path() / "cert.pem").string();
        listen.keyFile = (files.path() / "key.pem").string();
        server = std::make_unique<test::RunningServer>(std::move(options), listen);
        proxy = std::make_unique<test::ConnectProxy>(server->port());
    }
    // Each client trusts the test authority's certificate and goes through the local proxy, so a
    // URL naming kHost reaches the test server without the name ever being looked up.
    HttpClientOptions clientOptions() const {
        HttpClientOptions options;
        options.trustedAuthorities = QList<QSslCertificate>{authority.certificate()};
        options.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy->port());
        return options;
    }
    // Every call returns a new client with the same options; tests that need two independent
    // parties call it twice.
    std::unique_ptr<HttpClient> client() const {
        return std::make_unique<QtHttpClient>(clientOptions());
    }

    // Declared before `server` and `proxy`, so the folder and authority exist when the constructor
    // body uses them, and they are destroyed only after the proxy and server are gone.
    test::TempFolder files;
    test::TestCertificateAuthority authority;
    std::unique_ptr<test::RunningServer> server;
    std::unique_ptr<test::ConnectProxy> proxy;
};

// What a call came to: its value as text or the failure's text form.
template <typename T>
std::string outcome(QCoro::Task<T> task) {
    // Only CorvaneError is turned into text; any other exception still propagates and fails the
    // test.
    try {
        if constexpr (std::is_void_v<T>) {
            awaitTask(std::move(task));
            return "done";
        } else {
            const auto value = awaitTask(std::move(task));
            // The int64 case is the rotation call, which yields the new revision number.
            if constexpr (std::is_same_v<T, std::int64_t>) {
                return "revision " + std::to_string(value);
            } else if constexpr (std::is_same_v<T, BackupEnvelope>) {
                return "revision " + std::to_string(value.revision);
            } else {
                // The remaining case is the download's optional result, where an empty value means
                // there is no backup under those credentials.
                return value ? "revision " + std::to_string(value->revision) : "no backup";
            }
        }
    } catch (const CorvaneError& error) {
        return error.textForm();
    }
}

// The text form the backup client produces for a revision conflict; the tests below expect it for
// wrong tokens and unknown vaults as well.
const std::string kConflict = "The cloud backup changed. Refresh it before trying again.";

TEST(ServerWithBackupClient, CreatesUpdatesRotatesAndDeletesUnderTheRevisionRules) {
    ServerBed bed;
    CorvaneBackupHttpApi api(bed.client());
    const BackupCredentials owner = generateBackupCredentials();
    // Same vault id, different token: the server must treat this caller as if the vault did not
    // exist.
    const BackupCredentials stranger{owner.vaultId, generateBackupToken()};
    const Bytes second{1, 2, 3};

    EXPECT_EQ(outcome(api.download(owner)), "no backup");
    // An upload with no expected revision creates the backup, and the first revision is 1.
    const BackupEnvelope created = awaitTask(api.upload(owner, kSealed, std::nullopt));
    EXPECT_EQ(created.revision, 1);
    EXPECT_EQ(created.blob, kSealed);
    ASSERT_TRUE(created.createdAt.has_value());
    // createdAt is compared with the server's own clock, allowing up to 5 seconds of drift.
    EXPECT_LE(std::abs(epochSeconds(*created.createdAt) - bed.server->now()), 5);

    // Each step: what the call came to. A wrong token is told nothing more than an unknown vault.
    EXPECT_EQ(outcome(api.upload(owner, second, std::nullopt)), kConflict);
    // The current revision is 1, so expecting 2 conflicts just as expecting none does.
    EXPECT_EQ(outcome(api.upload(owner, second, 2)), kConflict);
    EXPECT_EQ(outcome(api.upload(stranger, second, 1)), kConflict);
    EXPECT_EQ(outcome(api.download(stranger)), "no backup");
    // Expecting the current revision 1 succeeds and moves the backup to revision 2; the same
    // expectation on the next line is stale and conflicts.
    EXPECT_EQ(outcome(api.upload(owner, second, 1)), "revision 2");
    EXPECT_EQ(outcome(api.upload(owner, kSealed, 1)), kConflict);
    const auto downloaded = awaitTask(api.download(owner));
    ASSERT_TRUE(downloaded.has_value());
    EXPECT_EQ(downloaded->blob, second);
    // The creation time stays the one from the first upload across later updates.
    EXPECT_EQ(downloaded->createdAt, created.createdAt);

    const std::string newToken = generateBackupToken();
    EXPECT_EQ(outcome(api.rotateToken(stranger, newToken, 2)), kConflict);
    EXPECT_EQ(outcome(api.rotateToken(owner, newToken, 1)), kConflict);
    // Rotation is guarded by the current revision 2 and itself counts as a change, giving revision
    // 3.
    EXPECT_EQ(outcome(api.rotateToken(owner, newToken, 2)), "revision 3");
    const BackupCredentials rotated{owner.vaultId, newToken};
    // Once rotated, the old token reads nothing, exactly as a stranger's would.
    EXPECT_EQ(outcome(api.download(owner)), "no backup");
    EXPECT_EQ(outcome(api.download(rotated)), "revision 3");
    // The old token with the correct revision still conflicts, because the token no longer
    // matches.
    EXPECT_EQ(outcome(api.deleteBackup(owner, 3)), kConflict);
    EXPECT_EQ(outcome(api.deleteBackup(rotated, 2)), kConflict);
    EXPECT_EQ(outcome(api.deleteBackup(rotated, 3)), "done");
    EXPECT_EQ(outcome(api.download(rotated)), "no backup");
    // A second delete finds no backup and is reported as a conflict, not as done.
    EXPECT_EQ(outcome(api.deleteBackup(rotated, 3)), kConflict);
    // The vault id is free again: a first upload starts over at revision 1.
    EXPECT_EQ(outcome(api.upload(rotated, kSealed, std::nullopt)), "revision 1");

    // The access log names the vault by four characters only, and never a token or blob.
    const std::string log = bed.server->log.text();
    // The log holds the first four characters followed by an ellipsis; the loop below checks that
    // the full id, both tokens and the blob's Base64 text never appear.
    EXPECT_NE(log.find(owner.vaultId.substr(0, 4) + "…"), std::string::npos);
    for (const std::string& secret : {owner.vaultId, owner.token, newToken, toBase64(kSealed)}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST(ServerWithBackupClient, ARotationCutShortAtAnyStepIsFinishedOnTheNextLoad) {
    // The rotation's effects in order: two writes of the pending pair, the rotation request,
    // two writes of the new current pair, two removals of the pending pair.
    for (int budget = 0; budget <= 7; ++budget) {
        // Budget N lets exactly N effects through and throws Crash on the next one, so 0 to 7
        // covers a cut before each effect and a run with none cut.
        SCOPED_TRACE("crash after " + std::to_string(budget) + " effects");
        ServerBed bed;
        const BackupCredentials owner = generateBackupCredentials();
        BackupEnvelope known;
        {
            CorvaneBackupHttpApi api(bed.client());
            // The block ends the client before the crash run, so only the upload's result is
            // carried forward.
            known = awaitTask(api.upload(owner, kSealed, std::nullopt));
        }
        auto memory = std::make_shared<InMemorySecureStore>();
        // Seeds the shared memory with the owner's credentials through a store with no crash
        // wrapper, so this write uses none of the budget.
        awaitTask(SecureBackupCredentialStore(memory).write(owner));
        // One CrashPoint is shared by the store wrapper and the HTTP client wrapper, so store
        // writes and the rotation request draw on a single count of seven.
        CrashPoint crash{budget};
        std::vector<std::string> effects;
        bool finished = false;
        {
            SecureBackupCredentialStore store(
                std::make_shared<CrashingStore>(memory, crash, effects));
            CorvaneBackupHttpApi api(std::make_unique<CrashingClient>(bed.clientOptions(), crash));
            try {
                awaitTask(rotateBackupToken(api, store, owner, known));
                finished = true;
            } catch (const Crash&) {
            }
        }
        // Only a budget of all seven effects lets the rotation return normally.
        EXPECT_EQ(finished, budget == 7);

        // Recovery reads the same memory through a plain store and client, as a fresh start of the
        // program would.
        SecureBackupCredentialStore store(memory);
        CorvaneBackupHttpApi api(bed.client());
        const CloudBackupState loaded = awaitTask(loadCloudBackup(api, store));
        const auto stored = awaitTask(store.read());
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(loaded.credentials, stored);
        // Before the pending pair was whole nothing changed; from then on the new token wins.
        EXPECT_EQ(stored->token != owner.token, budget >= 2);
        // Whatever the budget, the load leaves no pending rotation behind.
        EXPECT_EQ(awaitTask(store.readPendingRotation()), std::nullopt);
        ASSERT_TRUE(loaded.backup.has_value());
        const auto reached = awaitTask(api.download(*stored));
        ASSERT_TRUE(reached.has_value());
        EXPECT_EQ(reached->blob, kSealed);
        EXPECT_EQ(reached->revision, loaded.backup->revision);
        EXPECT_EQ(reached->revision, budget >= 2 ? 2 : 1);
        if (stored->token != owner.token) {
            EXPECT_EQ(awaitTask(api.download(owner)), std::nullopt);
        }
    }
}

// A TCP connection to the server's TLS port that sends `bytes` and then nothing more; whatever the
// server sends back until it closes, or "(still open)" after 30 s.
std::string stallAgainst(std::uint16_t port, const std::string& bytes) {
    // The socket's return value is used unchecked, so the only failure this helper reports is from
    // connect or send.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With a 30-second receive timeout, recv fails with EAGAIN or EWOULDBLOCK if the server
    // neither sends nor closes in that time.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // An empty `bytes` makes send return 0, which equals the size, so a connection that sends
    // nothing counts as a success.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        ::close(fd);
        return "(connect failed)";
    }
    std::string received;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        ::close(fd);
        // A clean close returns what was received, possibly empty; a timeout is reported as
        // "(still open)"; any other error, a reset for example, also returns what was received.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? "(still open)" : received;
    }
}

TEST(ServerWithTls, AHandshakeThatNeverFinishesIsCutOffWhileClientsAreServed) {
    server::ListenOptions listen;
    // A single worker thread and a 1-second request timeout: if a stalled connection held that
    // thread, the real download below could not be served.
    listen.threads = 1;
    listen.requestTimeout = std::chrono::seconds(1);
    ServerBed bed({}, listen);
    std::string silent;
    std::string partial;
    std::thread stallers([&] {
        // The inner thread lets the silent and partial connections stall the server at the same
        // time.
        std::thread other([&] { silent = stallAgainst(bed.server->port(), ""); });
        // The first bytes of a TLS ClientHello record, and no more.
        partial = stallAgainst(bed.server->port(), std::string("\x16\x03\x01\x02\x00\x01", 6));
        other.join();
    });
    CorvaneBackupHttpApi api(bed.client());
    // New credentials name an unknown vault, so a served request answers "no backup".
    EXPECT_EQ(outcome(api.download(generateBackupCredentials())), "no backup");
    stallers.join();
    // Both stalls must end with the server closing them, well before the helper's 30-second limit.
    EXPECT_NE(silent, "(still open)");
    EXPECT_NE(partial, "(still open)");
}

TEST(ServerWithDirectorySync, TheSignedDirectoryIsVerifiedAndMergedByTheProgram) {
    test::TempFolder folder;
    // The rows mix an entry carrying an extra field, an entry reusing the built-in id 2, a
    // non-object entry, and a name with escaped quote, slash and accented characters, so signing
    // and parsing have to agree on every byte.
    const Json rows = parseJson(R"([
        {"id": 3, "name": "Ledgerly", "origin": "https://ledger.norrin.example",
         "accountIssuer": "Ledgerly", "note": "not signed"},
        {"id": 2, "name": "Impostor", "origin": "https://evil.norrin.example",
         "accountIssuer": "Impostor"},
        "not a row",
        {"id": 10, "name": "Caf\u00e9 \"Quote\" / Slash", "origin": "https://cafe.norrin.example",
         "accountIssuer": "Caf\u00e9"}])");
    writeFile(folder.path() / "rows.json", dumpIndented(rows));
    // Writes the private key file and returns the public key as hex, which the client below is
    // given to verify against.
    const std::string publicHex = server::writeKeyPair((folder.path() / "directory.key").string());
    // Only owner read and write may be set on the private key file, which is mode 0600.
    EXPECT_EQ(std::filesystem::status(folder.path() / "directory.key").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    server::ServiceOptions options;
    options.directoryRowsFile = (folder.path() / "rows.json").string();
    options.directorySeed = server::readSeedFile((folder.path() / "directory.key").string());
    ServerBed bed(std::move(options));

    // The program's own table starts with a built-in row that has id 2 and is limited to the
    // domain norrin.example.
    TrustedRelyingParties table(
        {TrustedRelyingParty{2, "Postwick", DeepLinkUri::parse("https://mail.norrin.example"),
                             "Postwick"}},
        "norrin.example");
    RelyingPartyDirectory directory([&bed] { return bed.client(); }, table, kHost,
                                    fromHex(publicHex));
    awaitTask(directory.sync());

    std::vector<std::string> names;
    for (const auto& row : table.rows()) {
        names.push_back(std::to_string(row.id) + " " + row.name);
    }
    // The built-in id 2 survives the impostor row, the non-object entry is dropped, and the
    // escaped name arrives intact.
    EXPECT_EQ(names, (std::vector<std::string>{"2 Postwick", "3 Ledgerly",
                                               "10 Caf\u00e9 \"Quote\" / Slash"}));

    // Another key: the same document fails verification and nothing is merged.
    TrustedRelyingParties untouched({}, "norrin.example");
    RelyingPartyDirectory foreign([&bed] { return bed.client(); }, untouched, kHost,
                                  Crypto::ed25519PublicKey(SecretBytes(Bytes(32, 7))));
    // A failed verification ends the sync without an exception, or awaitTask would have thrown
    // here.
    awaitTask(foreign.sync());
    EXPECT_TRUE(untouched.rows().empty());
}

// An opener that only remembers what it was asked to open.
class RecordingOpener final : public FileOpener {
  public:
    QCoro::Task<FileOpenOutcome> open(std::filesystem::path path) override {
        // Records the path and reports a default outcome; nothing is actually opened.
        opened.push_back(path);
        co_return FileOpenOutcome{};
    }
    std::vector<std::filesystem::path> opened;
};

TEST(ServerWithUpdateService, APublishedReleaseIsCheckedDownloadedAndVerified) {
    test::TempFolder folder;
    const std::filesystem::path downloads = folder.path() / "downloads";
    const std::string package(300000, 'p');
    const std::filesystem::path source = folder.path() / "corvane-v1.4.0-amd64.deb";
    writeFile(source, package);
    server::ReleaseInput release{source.string(), "1.4.0", 42, "Corvane 1.4", {}, ""};
    release.changelog = {"Faster sync", "New icons"};
    server::addRelease(downloads.string(), release, 1'800'000'000);
    server::ServiceOptions options;
    options.downloadsDir = downloads.string();
    ServerBed bed(std::move(options));

    CorvaneUpdateService service([&bed] { return bed.client(); }, kHost, folder.path() / "updates",
                                 std::make_shared<RecordingOpener>());
    const CorvaneUpdateCheck check = awaitTask(service.check(41, "1.4.0"));
    EXPECT_TRUE(check.updateAvailable());
    EXPECT_EQ(check.release.label, "Corvane 1.4");
    // The size and the SHA-256 below come from the published package, computed at publish time.
    EXPECT_EQ(check.release.sizeBytes, 300000);
    EXPECT_EQ(check.release.changelog, (std::vector<std::string>{"Faster sync", "New icons"}));
    // QByteArray::toHex gives lowercase hex, so the service must report the digest in lowercase.
    EXPECT_EQ(check.release.sha256, QCryptographicHash::hash(QByteArray::fromStdString(package),
                                                             QCryptographicHash::Sha256)
                                        .toHex()
                                        .toStdString());

    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    const auto path = awaitTask(service.downloadRelease(
        [&](std::int64_t received, std::int64_t total) { progress.emplace_back(received, total); },
        check.release));
    EXPECT_EQ(readFile(path), package);
    ASSERT_FALSE(progress.empty());
    // Progress starts at 0 of the full size and ends at the full size, so a caller can draw the
    // bar from its first report to completion.
    EXPECT_EQ(progress.front(), (std::pair<std::int64_t, std::int64_t>{0, 300000}));
    EXPECT_EQ(progress.back(), (std::pair<std::int64_t, std::int64_t>{300000, 300000}));

    // A package changed on the host after publishing fails the program's check.
    std::filesystem::remove(path);
    // Same size, different bytes: the release still carries the old digest, so only the hash check
    // can catch the change.
    writeFile(downloads / "corvane-v1.4.0-amd64.deb", std::string(300000, 'q'));
    try {
        awaitTask(service.downloadRelease([](std::int64_t, std::int64_t) {}, check.release));
        ADD_FAILURE() << "a changed package was accepted";
    } catch (const FormatError& error) {
        // The failure is a FormatError with this exact message, not a network error.
        EXPECT_EQ(error.message(), "Downloaded package failed SHA-256 verification");
    }
}

// The relay spoken by hand through the program's HTTP client (the transfer id header, the bearer
// token, JSON with "encryptedBlob" and "expiresAt"), for the cases the relay client never sends.
struct RelayCall {
    std::string method;
    std::string transferId;
    std::string token;
    // With no body, neither a body nor a Content-Type header is sent.
    std::optional<std::string> body;
};

// Sends one hand-built request to the relay endpoint on kHost and closes the client afterwards, so
// every call uses its own connection.
HttpResponse relay(const ServerBed& bed, const RelayCall& call) {
    HttpRequest request;
    request.method = call.method;
    request.url = std::string("https://") + kHost + "/api/corvane/device-links";
    request.headers = {{"Authorization", "Bearer " + call.token},
                       {"X-Corvane-Transfer-Id", call.transferId},
                       {"Cache-Control", "no-store"}};
    if (call.body) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = call.body;
    }
    auto client = bed.client();
    HttpResponse response = awaitTask(client->send(std::move(request)));
    client->close();
    return response;
}

TEST(ServerRelay, ATransferIsParkedFetchedAndDeletedUnderItsToken) {
    ServerBed bed;
    // toHex gives the lowercase form that the server accepts; the upper-case step below checks
    // that any other form is refused.
    const std::string id = toHex(secureRandomBytes(16));
    const std::string token = toHex(secureRandomBytes(32));
    const std::string other = toHex(secureRandomBytes(32));
    const std::int64_t now = bed.server->now();
    // The blob is checked at the end against bytesOf("sealed"); only the expiry and the token vary
    // between uploads.
    const auto upload = [&](std::int64_t expiresAt, const std::string& by) {
        return relay(
            bed, {"PUT", id, by,
                  R"({"encryptedBlob":"c2VhbGVk","expiresAt":)" + std::to_string(expiresAt) + "}"});
    };

    struct Step {
        const char* what;
        HttpResponse response;
        int status;
        std::string error;  // the JSON "error" text; empty: none expected
    };
    // Elements of a braced list are evaluated in order, so the requests reach the server in the
    // listed order and each step sees the state the previous steps left.
    const std::vector<Step> steps = {
        {"expiry beyond ten minutes and the allowance", upload(now + 661, token), 400,
         "Transfer expiry is too far ahead"},
        {"expiry in the past", upload(now - 1, token), 400, "Transfer has already expired"},
        {"fetch before upload", relay(bed, {"GET", id, token, {}}), 404, "Transfer not found"},
        {"upload within the allowance", upload(now + 660, token), 200, ""},
        {"another token cannot take the id", upload(now + 600, other), 409, "Transfer id is taken"},
        {"fetch under another token", relay(bed, {"GET", id, other, {}}), 404,
         "Transfer not found"},
        {"delete under another token", relay(bed, {"DELETE", id, other, {}}), 404,
         "Transfer not found"},
        {"fetch", relay(bed, {"GET", id, token, {}}), 200, ""},
        {"upper-case id", relay(bed, {"GET", toUpperAscii(id), token, {}}), 400,
         "Missing or malformed transfer credentials"},
        {"delete", relay(bed, {"DELETE", id, token, {}}), 204, ""},
        {"fetch after delete", relay(bed, {"GET", id, token, {}}), 404, "Transfer not found"},
        {"delete again", relay(bed, {"DELETE", id, token, {}}), 404, "Transfer not found"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.response.status, step.status) << step.what;
        // Every answer carries no-store, error answers included.
        EXPECT_EQ(step.response.header("Cache-Control"), "no-store") << step.what;
        if (!step.error.empty()) {
            EXPECT_EQ(parseJson(step.response.body).value("error", ""), step.error) << step.what;
        }
    }
    // Index 7 is the "fetch" step; adding or reordering steps above it shifts this index.
    const Json fetched = parseJson(steps[7].response.body);
    EXPECT_EQ(fromBase64(fetched.at("encryptedBlob").get<std::string>()), bytesOf("sealed"));
}

TEST(ServerRelay, AnExpiredTransferAnswers404AndIsGone) {
    ServerBed bed;
    const std::string id = toHex(secureRandomBytes(16));
    const std::string token = toHex(secureRandomBytes(32));
    const std::string body =
        R"({"encryptedBlob":"AA==","expiresAt":)" + std::to_string(bed.server->now() + 600) + "}";
    ASSERT_EQ(relay(bed, {"PUT", id, token, body}).status, 200);
    // The offset moves the server clock forward to exactly expiresAt, and reaching that moment
    // already counts as expired.
    bed.server->offset = 600;
    EXPECT_EQ(relay(bed, {"GET", id, token, {}}).status, 404);
    // The GET that found the transfer expired also removed it from storage.
    EXPECT_EQ(bed.server->storage->findTransfer(id), std::nullopt);
    // Expired transfers nobody asks for go with the periodic purge.
    const std::string second = toHex(secureRandomBytes(16));
    // With the clock back at zero, the same expiresAt is ahead again, so the second upload is
    // accepted.
    bed.server->offset = 0;
    ASSERT_EQ(relay(bed, {"PUT", second, token, body}).status, 200);
    // One second past expiry with no request for it: only the purge call can remove this transfer.
    bed.server->offset = 601;
    bed.server->service->purge();
    EXPECT_EQ(bed.server->storage->findTransfer(second), std::nullopt);
}

TEST(ServerRelay, ADeviceLinkCarriesTheSendersVaultIntoTheReceivers) {
    ServerBed bed;
    // The sender: two accounts and backup credentials. The receiver: one account of its own and
    // an older copy of one of the sender's.
    const AuthAccount mail{"a1", "Postwick", "ana@mail", "JBSWY3DPEHPK3PXP"};
    const AuthAccount git{"a2", "Trackforge", "ana", "KRSXG5CTMVRXEZLU"};
    DeviceLinkSnapshot sent;
    sent.accounts = {mail, git};
    sent.backup = generateBackupCredentials();
    VaultContents receiver;
    // The receiver's "a1" shares its id with the sender's mail account but carries older data.
    receiver.accounts = {AuthAccount{"b1", "Norrin Portal", "ana", "MFRGGZDFMZTWQ2LK"},
                         AuthAccount{"a1", "Postwick", "old", "GEZDGNBVGY3TQOJQ"}};

    // The sender parks its sealed vault with the program's relay client and shows the packet;
    // the receiver reads the packet, fetches with its own client, opens and removes the transfer.
    const std::string pin = DeviceLinkCrypto::randomPin();
    const std::int64_t now = bed.server->now();
    // Encoding and then decoding the packet makes the transfer id and token come from the parsed
    // packet, as on a receiving device, with a validity from now to now plus ten minutes.
    const DeviceLinkPayload payload = DeviceLinkPayload::decode(DeviceLinkPayload::encode(
        DeviceLinkCrypto::randomBytes(16), DeviceLinkCrypto::randomBytes(32), now, now + 600));
    const std::string id = payload.transferIdHex();
    const std::string token = payload.tokenHex();
    const std::string endpoint = std::string("https://") + kHost + "/api/corvane/device-links";
    DeviceLinkApi sender(bed.client(), endpoint);
    // The snapshot is sealed with the PIN before upload, so only sealed bytes reach the relay.
    awaitTask(sender.upload(awaitTask(DeviceLinkCrypto::seal(sent.encode(), pin)), payload));

    DeviceLinkApi receiving(bed.client(), endpoint);
    const Bytes received = awaitTask(receiving.download(payload));
    const DeviceLinkSnapshot opened =
        DeviceLinkSnapshot::decode(awaitTask(DeviceLinkCrypto::open(received, pin)));
    awaitTask(receiving.deleteTransfer(payload));
    // After the receiver's delete, the raw fetch under the right token gets 404.
    EXPECT_EQ(relay(bed, {"GET", id, token, {}}).status, 404);

    const VaultContents merged = opened.mergedVault(receiver);
    // The receiver's own "b1" stays first, the sender's "a1" replaces the older copy, and "a2" is
    // added.
    EXPECT_EQ(merged.accounts, (std::vector<AuthAccount>{receiver.accounts[0], mail, git}));
    EXPECT_EQ(opened.backup, sent.backup);
    // The relay never saw the PIN, and its log holds neither the transfer id nor the token.
    const std::string log = bed.server->log.text();
    // The PIN is used only in seal and open on the two clients; the log must not hold it, the
    // transfer id, or the token.
    for (const std::string& secret : {pin, id, token}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

}  // namespace
}  // namespace corvane
