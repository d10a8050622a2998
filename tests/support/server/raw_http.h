/*
 * Sends one blocking plain-HTTP/1.1 request to a local port with Boost.Beast and returns the
 * status, headers and body. Errors while connecting, writing or reading throw out of rawRequest;
 * only the final shutdown ignores them.
 */
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

// What a plain-HTTP request to the test server came back with.
struct RawAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// One blocking request over plain HTTP to 127.0.0.1:`port`, one connection per request.
inline RawAnswer rawRequest(std::uint16_t port, const std::string& method,
                            const std::string& target,
                            const std::vector<std::pair<std::string, std::string>>& headers,
                            const std::string& body = {}) {
    namespace beast = boost::beast;
    namespace http = beast::http;
    boost::asio::io_context context;
    beast::tcp_stream stream(context);
    stream.connect(
        boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    // The version 11 means HTTP/1.1.
    http::request<http::string_body> request(http::string_to_verb(method), target, 11);
    request.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) {
        request.set(name, value);
    }
    request.body() = body;
    // PUT and POST get a length header even with an empty body, so the server never waits for a
    // body that isn't coming.
    if (!body.empty() || method == "PUT" || method == "POST") {
        request.prepare_payload();
    }
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raises the parser's body limit to 64 MiB (64 << 20 = 67108864 bytes); a larger body makes
    // the read fail.
    parser.body_limit(64u << 20);
    http::read(stream, buffer, parser);
    RawAnswer answer;
    answer.status = static_cast<int>(parser.get().result_int());
    for (const auto& field : parser.get()) {
        std::string name(field.name_string());
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // If a header name repeats, the last value received wins.
        answer.headers[name] = std::string(field.value());
    }
    answer.body = parser.get().body();
    // Shutdown errors are ignored because the answer has already been read.
    beast::error_code ignored;
    stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    return answer;
}

}  // namespace corvane::test
