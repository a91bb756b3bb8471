#pragma once
// A small HTTP/1.1 client over a raw socket, so tests control every byte they send (Host, Expect,
// bodies cut short, a close in the middle) and see every byte of the answer (no decompression).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::http::testing {

struct Answer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of a header (any case), or none.
    std::optional<std::string> header(std::string_view name) const;
};

class Connection {
public:
    explicit Connection(uint16_t port);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool send(std::string_view bytes);
    // Reads one answer (a HEAD answer has no body whatever its length); none when the connection closes
    // or times out first. 1xx answers are returned like others.
    std::optional<Answer> read(bool head = false);
    // True when the peer has closed (reads end-of-file within the time).
    bool closed_by_peer(int timeout_ms = 2000);
    void close();
    int fd() const { return fd_; }

private:
    bool fill(int timeout_ms);
    int fd_ = -1;
    std::string buf_;
};

// "GET /x HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n" + extra header lines + Content-Length when there is a
// body + "\r\n" + body.
std::string request_text(uint16_t port, std::string_view method, std::string_view target,
                         const std::vector<std::pair<std::string, std::string>>& headers = {},
                         std::string_view body = {});

// One exchange on a new connection.
Answer exchange(uint16_t port, std::string_view method, std::string_view target,
                const std::vector<std::pair<std::string, std::string>>& headers = {}, std::string_view body = {});

}  // namespace orvane::http::testing
