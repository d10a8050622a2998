// The request parsing corvane-server does itself, and the endpoints behind it: arbitrary lines
// become a method, a target, the headers it reads and a body. The parsers keep their promises,
// and the service answers every request with one of its statuses and a JSON error, never with
// a failure of its own (500).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "request_parsing.h"
#include "service.h"
#include "sqlite_storage.h"

namespace {

using namespace corvane;
using namespace corvane::server;

std::vector<std::string> lines(std::string_view text, std::size_t count) {
    std::vector<std::string> out;
    while (out.size() + 1 < count) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            break;
        }
        out.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    out.emplace_back(text);
    out.resize(count);
    return out;
}

void checkParsers(const std::vector<std::string>& field) {
    const IfMatch condition = parseIfMatch(field[2]);
    if (condition.kind == IfMatch::Kind::revision &&
        (condition.revision < 1 || field[2] != "\"" + std::to_string(condition.revision) + "\"")) {
        __builtin_trap();
    }
    if (const auto token = bearerToken(field[3]); token && "Bearer " + *token != field[3]) {
        __builtin_trap();
    }
    const std::uint64_t size = field[5].size();
    const ByteRange range = parseRange(field[4], size);
    if (range.kind == ByteRange::Kind::part &&
        (range.length == 0 || range.first >= size || range.length > size - range.first)) {
        __builtin_trap();
    }
    for (const auto reader : {+[](std::string_view b) { readBackupBody(b); },
                              +[](std::string_view b) { readRotationBody(b); },
                              +[](std::string_view b) { readTransferBody(b); }}) {
        try {
            reader(field[6]);
        } catch (const FormatError&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SqliteStorage storage(":memory:");
    static Service service(storage, ServiceOptions{}, [] { return std::int64_t{1'800'000'000}; });
    // method, target, If-Match, Authorization, vault or transfer id, Range, body
    const std::vector<std::string> field =
        lines(std::string_view(reinterpret_cast<const char*>(data), size), 7);
    checkParsers(field);

    Request request;
    request.method = field[0];
    request.target = field[1];
    request.headers = {{"If-Match", field[2]},
                       {"Authorization", field[3]},
                       {"X-Corvane-Vault-Id", field[4]},
                       {"X-Corvane-Transfer-Id", field[4]},
                       {"Range", field[5]}};
    request.body = field[6];
    request.remote = "fuzz";
    const Reply reply = service.handle(request);
    static const std::set<int> statuses = {200, 201, 204, 400, 404, 405, 409, 413, 416, 429};
    if (!statuses.contains(reply.status)) {
        __builtin_trap();
    }
    if (reply.status >= 400 && !parseJson(reply.body).contains("error")) {
        __builtin_trap();
    }
    return 0;
}
