#pragma once
// What a handler sees of one HTTP exchange: the request as it came (method, path, query text, headers,
// body, the caller's address, the client-gone signal) and the answer it gives back (status, headers and a
// body held in memory or streamed from an open file). No transport type appears here, so handlers and
// their tests build and read these values without a socket.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cancel.h"
#include "core/error.h"
#include "http/cancel.h"

namespace orvane::http {

enum class Method : uint8_t { Get, Head, Post, Put, Delete, Patch, Options, Other };

// "GET" for Method::Get; "OTHER" for Method::Other.
std::string_view method_name(Method m);
// Case-sensitive, as HTTP methods are: "GET" gives Get, "get" gives Other.
Method method_from_name(std::string_view name);

// Header fields in the order they were added; names are compared without regard to ASCII case.
class Headers {
public:
    // The first value of the name, or none.
    std::optional<std::string_view> get(std::string_view name) const;
    bool has(std::string_view name) const { return get(name).has_value(); }
    // Replaces every field of that name by one.
    void set(std::string_view name, std::string_view value);
    // Adds a field, keeping those of the same name.
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    // Adds items to a comma-separated list field (Vary), leaving out those already there.
    void append_list(std::string_view name, std::string_view items);

    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
    Method method = Method::Get;
    std::string method_text = "GET";  // as sent, for Method::Other and for logs
    // The request target as sent, and its two parts: the path (still percent-encoded) and the query text
    // after "?" (raw, without the "?"; empty when there is none).
    std::string target = "/";
    std::string path = "/";
    std::string query;
    unsigned version = 11;  // 10 for HTTP/1.0, 11 for HTTP/1.1
    Headers headers;

    // The body, collected whole. When it was longer than the route's limit the server stops reading it:
    // `body` is then empty and `body_over_limit` true, and the handler answers the refusal its endpoint
    // gives ("Failed to buffer the request body: length limit exceeded"); the connection closes after it.
    std::string body;
    bool body_over_limit = false;

    // The path parameters of the matched route, percent-decoded, in the pattern's order: {id} gives
    // ("id", value); {*rest} gives ("rest", the rest of the path without its leading "/").
    std::vector<std::pair<std::string, std::string>> params;

    // The caller. `peer_is_local` is true for 127.0.0.0/8 and ::1 (also as an IPv4-mapped address).
    std::string peer_address;
    uint16_t peer_port = 0;
    bool peer_is_local = false;
    // The port the server listens on (0 outside a server): the page's own origin carries it.
    uint16_t local_port = 0;

    // When the server received the header: the request tracing measures latency from it.
    std::chrono::steady_clock::time_point received = std::chrono::steady_clock::now();

    // Fires when the client goes away while the handler runs (only noticed for routes that run on the
    // blocking pool, whose io thread stays free to watch the socket). Shared: copy the token or the flag
    // into the work that must stop.
    std::shared_ptr<ClientGone> gone = std::make_shared<ClientGone>();

    // The path parameter of that name, or none.
    std::optional<std::string_view> param(std::string_view name) const;
    std::optional<std::string_view> header(std::string_view name) const { return headers.get(name); }
    std::optional<std::string_view> content_type() const { return headers.get("content-type"); }
    // The query text as application/x-www-form-urlencoded pairs, percent-decoded with "+" as a blank.
    std::vector<std::pair<std::string, std::string>> query_pairs() const;
    // The client-gone signal as a cancel token.
    const core::CancelToken& cancel() const { return gone->token(); }
};

// An open file, closed with the last handle. Opened close-on-exec.
class OpenFile {
public:
    // Fails with "opening {path}: <os error>".
    static core::Result<std::shared_ptr<const OpenFile>> open(const std::filesystem::path& path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    // Modification time, nanoseconds since 1970.
    int64_t mtime_ns() const { return mtime_ns_; }
    bool is_regular() const { return regular_; }

private:
    OpenFile() = default;
    int fd_ = -1;
    uint64_t size_ = 0;
    int64_t mtime_ns_ = 0;
    bool regular_ = false;
};

// A stretch of an open file sent as the body, read in chunks as the socket takes them.
struct FileBody {
    std::shared_ptr<const OpenFile> file;
    uint64_t offset = 0;
    uint64_t length = 0;
};

// A body made while it is sent, for answers relayed from elsewhere: the server asks for one piece at a
// time on its blocking pool (where `next` may wait for its producer) and writes each piece before it
// asks for the next. The source is let go on the blocking pool too, once the answer is sent or the
// client has gone, so that its producer may take a moment to stop.
class BodySource {
public:
    virtual ~BodySource() = default;
    // The next piece, empty at the end of the body. An error cuts the connection: the status has gone
    // out already, and a client tells a cut body by its announced length or its missing last chunk.
    virtual core::Result<std::string> next() = 0;
};

struct StreamBody {
    std::shared_ptr<BodySource> source;
    // Announced as Content-Length; without it the body is sent chunked (to an HTTP/1.0 client, up to
    // the connection's close).
    std::optional<uint64_t> length;
};

struct Response {
    int status = 200;
    Headers headers;
    // The body in memory; ignored when `file` or `stream` is set.
    std::string body;
    std::optional<FileBody> file;
    std::optional<StreamBody> stream;

    // The body's length, whichever form it has (a stream's when announced, else 0).
    uint64_t body_size() const {
        if (stream) return stream->length.value_or(0);
        return file ? file->length : body.size();
    }

    // A status with no body and no content type (the router's 404 and 405).
    static Response empty(int status);
    // Content-Type "text/plain; charset=utf-8".
    static Response text(int status, std::string body);
    // Content-Type "application/json"; the body is JSON text already.
    static Response json(int status, std::string body);
    // Any content type ("application/octet-stream", "image/png", ...).
    static Response bytes(int status, std::string_view content_type, std::string body);
};

}  // namespace orvane::http
