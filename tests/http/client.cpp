/*
 * Speaks HTTP/1.1 to a server on the loopback address. request_text builds the raw bytes, send
 * writes them, and read parses one answer out of buf_, calling fill whenever the buffered bytes
 * run short. buf_ outlives each read, so bytes received past one answer begin the next. exchange
 * runs these steps once on a connection of its own.
 */
#include "client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "core/text.h"

namespace orvane::http::testing {

namespace {

// How long a read waits for more bytes before it gives up. Only a hung test reaches it: an answer that
// comes, and a connection the server closes, end the wait at once, so a busy machine (a search that
// takes seconds under the sanitizers or beside other builds) is waited for.
constexpr int kPatienceMs = 60'000;

}  // namespace

std::optional<std::string> Answer::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (core::ascii_iequals(n, name)) return v;
    return std::nullopt;
}

Connection::Connection(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) throw std::runtime_error("connect failed");
}

Connection::~Connection() { close(); }

void Connection::close() {
    if (fd_ >= 0) ::close(fd_);
    // The -1 makes a second close do nothing, so the destructor may follow an explicit close.
    fd_ = -1;
}

bool Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into a false result; without it SIGPIPE could kill the test process.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Appends whatever one recv yields, up to 64 KiB. False covers a timeout, an error and end of file
// alike, so callers loop until buf_ holds enough.
bool Connection::fill(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char tmp[65536];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
}

std::optional<Answer> Connection::read(bool head) {
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(kPatienceMs)) return std::nullopt;
    Answer a;
    // h is a view into buf_, so the header loop has to finish before buf_ is erased or refilled.
    std::string_view h(buf_.data(), end);
    size_t line_end = h.find("\r\n");
    std::string_view status_line = h.substr(0, line_end);
    // The code sits at a fixed place: in "HTTP/1.1 200 OK" the three characters from index 9 are
    // "200".
    a.status = std::stoi(std::string(status_line.substr(9, 3)));
    while (line_end != std::string_view::npos) {
        size_t start = line_end + 2;
        // h stops before the blank line, so the last header has no CRLF after it; npos then marks
        // that line as the last and ends the loop.
        line_end = h.find("\r\n", start);
        std::string_view line = h.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        a.headers.emplace_back(std::string(line.substr(0, colon)), std::string(core::trim_unicode(line.substr(colon + 1))));
    }
    buf_.erase(0, end + 4);
    // These answers end at the blank line even when a header announces a length; waiting for those
    // bytes would run into the timeout.
    bool bodiless = head || a.status / 100 == 1 || a.status == 204 || a.status == 304;
    auto te = a.header("transfer-encoding");
    if (!bodiless && te && core::ascii_iequals(*te, "chunked")) {
        // Chunks: a hexadecimal size line, the bytes, CRLF; a zero size and an empty line end them.
        while (true) {
            size_t eol;
            while ((eol = buf_.find("\r\n")) == std::string::npos)
                if (!fill(kPatienceMs)) return std::nullopt;
            // stoull stops at the first character that is not a hex digit, so "1a;x=y" gives 26
            // and a chunk extension is ignored.
            size_t size = std::stoull(buf_.substr(0, eol), nullptr, 16);
            buf_.erase(0, eol + 2);
            while (buf_.size() < size + 2)
                if (!fill(kPatienceMs)) return std::nullopt;
            a.body.append(buf_, 0, size);
            buf_.erase(0, size + 2);
            if (size == 0) return a;
        }
    }
    if (!bodiless && !a.header("content-length")) {
        // Neither a length nor chunks: the body runs to the connection's close.
        while (fill(kPatienceMs)) {}
        a.body = std::move(buf_);
        buf_.clear();
        return a;
    }
    size_t length = 0;
    if (auto cl = a.header("content-length")) length = std::stoull(*cl);
    if (bodiless) length = 0;
    while (buf_.size() < length)
        if (!fill(kPatienceMs)) return std::nullopt;
    a.body = buf_.substr(0, length);
    buf_.erase(0, length);
    return a;
}

bool Connection::closed_by_peer(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    // MSG_PEEK leaves a waiting byte in the socket for a later read. Pending data therefore gives
    // false, and only end of file gives 0.
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK) == 0;
}

std::string request_text(uint16_t port, std::string_view method, std::string_view target,
                         const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
    std::string r;
    r.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
    bool host = false;
    for (const auto& [n, v] : headers) host = host || core::ascii_iequals(n, "host");
    if (!host) r += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [n, v] : headers) r += n + ": " + v + "\r\n";
    // An empty body sends no Content-Length at all, not a zero one.
    if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "\r\n";
    r.append(body);
    return r;
}

Answer exchange(uint16_t port, std::string_view method, std::string_view target,
                const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
    Connection c(port);
    c.send(request_text(port, method, target, headers, body));
    // read has to be told about HEAD, since nothing in the answer itself shows that the announced
    // body will not come.
    auto a = c.read(method == "HEAD");
    if (!a) throw std::runtime_error("no answer");
    return *a;
}

}  // namespace orvane::http::testing
