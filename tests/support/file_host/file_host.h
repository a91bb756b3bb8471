#pragma once
// A loopback stand-in for the maker's file host (land index, coast tiles, race list, updates): serves
// a folder and files put in memory at http://127.0.0.1:<port>/, byte ranges included, and answers
// any path as scripted: a status, other bytes, a body cut short of its announced length (or of a
// length of any size), a body sent slowly in chunks, extra headers, a delay. It records every request.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::support {

class FileHost {
public:
    // How one request is answered.
    struct Reply {
        enum class Kind {
            Serve,   // the file (200, or 206 for a range); 404 with a short text when there is none
            Status,  // `status` with `body` (a short text when empty)
            Bytes,   // 200 with `body` in place of the file
            Short,   // announces the file's whole length, sends its first `sent` bytes and hangs up
            Slow,    // 200 with the file in pieces of `chunk` bytes, `pause` before each
            Chunked, // as Slow, in chunked transfer coding: no length announced
            Announce,  // announces `announced` bytes whatever the file's length, sends the file and hangs up
        };
        Kind kind = Kind::Serve;
        int status = 200;
        std::string body;
        size_t sent = 0;
        uint64_t announced = 0;
        size_t chunk = 0;
        std::chrono::milliseconds pause{0};
        std::chrono::milliseconds delay{0};  // waited before the answer starts
        std::vector<std::pair<std::string, std::string>> headers;

        static Reply serve() { return {}; }
        static Reply with_status(int status, std::string body = {}) {
            Reply r;
            r.kind = Kind::Status;
            r.status = status;
            r.body = std::move(body);
            return r;
        }
        static Reply bytes(std::string body) {
            Reply r;
            r.kind = Kind::Bytes;
            r.body = std::move(body);
            return r;
        }
        static Reply cut_short(size_t sent) {
            Reply r;
            r.kind = Kind::Short;
            r.sent = sent;
            return r;
        }
        static Reply announcing(uint64_t length) {
            Reply r;
            r.kind = Kind::Announce;
            r.announced = length;
            return r;
        }
        static Reply slow(size_t chunk, std::chrono::milliseconds pause) {
            Reply r;
            r.kind = Kind::Slow;
            r.chunk = chunk;
            r.pause = pause;
            return r;
        }
        static Reply chunked(size_t chunk, std::chrono::milliseconds pause) {
            Reply r = slow(chunk, pause);
            r.kind = Kind::Chunked;
            return r;
        }
        Reply header(std::string name, std::string value) const {
            Reply r = *this;
            r.headers.emplace_back(std::move(name), std::move(value));
            return r;
        }
        Reply after(std::chrono::milliseconds d) const {
            Reply r = *this;
            r.delay = d;
            return r;
        }
    };

    struct Request {
        std::string method;
        std::string path;  // without the leading "/" and the query
        std::string target;  // as sent: the path with its query
        std::vector<std::pair<std::string, std::string>> headers;
        int status = 0;  // what was answered
        std::chrono::steady_clock::time_point at;

        // The first header of that name, ASCII case ignored.
        std::optional<std::string> header(std::string_view name) const;
    };

    // The certificate and key of an https host.
    struct Tls {
        std::filesystem::path cert;
        std::filesystem::path key;
    };

    // Serves the folder when one is given (paths with ".." are never served from it); over https when
    // a certificate is given.
    explicit FileHost(std::filesystem::path root = {}, std::optional<Tls> tls = std::nullopt);
    ~FileHost();
    FileHost(const FileHost&) = delete;
    FileHost& operator=(const FileHost&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/", or https.
    std::string base_url() const;
    const std::filesystem::path& root() const;

    // A file in memory at the path (no leading "/"); it hides a file of the folder with that path.
    void put(const std::string& path, std::string bytes, std::string content_type = "application/octet-stream");
    void remove(const std::string& path);
    // Answers for the next requests of the path, one each, in order; then the path's standing reply.
    void script(const std::string& path, std::vector<Reply> replies);
    // The reply of the path once its script is used up (Serve unless set).
    void always(const std::string& path, Reply reply);

    std::vector<Request> requests() const;
    size_t count(const std::string& path) const;
    // Waits until the path has had at least n requests answered; false when the time ran out.
    bool wait_for_count(const std::string& path, size_t n, std::chrono::milliseconds timeout) const;
    void clear_requests();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace orvane::support
