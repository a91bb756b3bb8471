#pragma once
// A plain HTTP client on libcurl: certificate and host verification always on, redirects capped and
// only to http or https, connect and total timeouts, byte ranges, and cancellation that stops a
// transfer within a second. One HttpClient is shared by many threads; each transfer borrows an idle
// handle (and its kept-alive connections) from the client's pool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/error.h"

namespace orvane::fetch {

struct HttpOptions {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{20'000};
    // Bounds the whole exchange, body included; zero sets no bound.
    std::chrono::milliseconds request_timeout{120'000};
    long max_redirects = 5;
    // Ends a transfer that receives nothing for this long, whatever its length; none sets no such bound.
    // Whole seconds.
    std::optional<std::chrono::seconds> stall_timeout{};
    // Header lines sent with every request ("Accept: application/json").
    std::vector<std::string> headers{};
    // Only https addresses, redirects included.
    bool https_only = false;
    // The certificates to trust in place of the system's bundle: a bundle file, and a folder of hashed
    // certificates. Verification stays on whatever they hold. When neither is given, the client takes
    // those of the environment (certificates_from_environment).
    std::optional<std::string> ca_file{};
    std::optional<std::string> ca_path{};
};

// The certificates SSL_CERT_FILE and SSL_CERT_DIR name (unset or empty: none), as every TLS client of the
// program takes them: the downloads and the update checks alike, so that a proxy's own CA (or a test
// CA) is trusted by all of them. Reads the environment, which only main changes, before any thread.
struct Certificates {
    std::optional<std::string> file;
    std::optional<std::string> dir;
};
Certificates certificates_from_environment();

// The text of a transfer refused for its certificate: "the certificate of {host} is not trusted: {reason}".
std::string untrusted_certificate_text(std::string_view host, std::string_view reason);

struct HttpAnswer {
    long status = 0;
    std::string body;  // empty when the body was not read
};

struct HttpFailure {
    enum class Stage {
        Request,    // the request could not be built or sent, or no answer came
        Body,       // the answer came but its body could not be read
        Cancelled,  // the cancel token stopped the transfer
    };
    Stage stage;
    core::Error error;  // the library's own text
};

class HttpClient {
public:
    // Fails with "building the HTTP client". Sets up the process's TLS layer once, first.
    static core::Result<HttpClient> create(HttpOptions options);

    // Whether to read the body of an answer with this status; a body not read is dropped unread.
    using BodyChoice = std::function<bool(long status)>;

    // GET with an optional Range header value ("bytes=0-15").
    std::expected<HttpAnswer, HttpFailure> get(const std::string& url, const std::optional<std::string>& range,
                                               const core::CancelToken& cancel, const BodyChoice& read_body) const;
    // GET reading every body.
    std::expected<HttpAnswer, HttpFailure> get(const std::string& url, const core::CancelToken& cancel) const;

    // GET handing the body over piece by piece as it arrives, for files too large to hold twice.
    // `start` learns the final answer's status and announced length (Content-Length) and says whether
    // to read the body; `chunk` takes each piece and returns false to stop the transfer at once.
    // `header`, when set, is given each header field of the final answer (name as sent, value trimmed)
    // before `start`; those of interim and redirect answers are not passed on.
    struct BodyStream {
        std::function<bool(long status, std::optional<uint64_t> length)> start;
        std::function<bool(std::string_view piece)> chunk;
        std::function<void(std::string_view name, std::string_view value)> header = {};
    };
    struct StreamedAnswer {
        long status = 0;
        std::optional<uint64_t> length;  // as announced
        bool stopped = false;            // `start` declined the body or `chunk` stopped the transfer
    };
    std::expected<StreamedAnswer, HttpFailure> get_streamed(const std::string& url, const core::CancelToken& cancel,
                                                            const BodyStream& stream) const;
    // The same with an optional Range header value.
    std::expected<StreamedAnswer, HttpFailure> get_streamed(const std::string& url,
                                                            const std::optional<std::string>& range,
                                                            const core::CancelToken& cancel,
                                                            const BodyStream& stream) const;

    const HttpOptions& options() const;

    struct State;

private:
    explicit HttpClient(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::expected<StreamedAnswer, HttpFailure> transfer(const std::string& url, const std::optional<std::string>& range,
                                                        const core::CancelToken& cancel,
                                                        const BodyStream& stream) const;
    std::shared_ptr<State> state_;
};

// The plain client of file downloads: user agent "orvane/0.1.0", 20 s to connect.
core::Result<HttpClient> http_client(std::chrono::milliseconds request_timeout);

// An absolute URL as the HTTP client reads it: its normalised text and its scheme in lower case.
struct ParsedUrl {
    std::string text;
    std::string scheme;
};
// Any scheme is read; fails with the parser's reason ("Bad scheme", "No host part in the URL").
core::Result<ParsedUrl> parse_url(std::string_view text);

// The address as it may be logged: a user name and password before the host become "***"
// ("https://***@host/p"). Works on the text, so also on one that does not parse.
std::string without_credentials(std::string_view url);

// Base with its trailing "/" removed, one "/", then path with its leading "/" removed.
std::string join_url(std::string_view base, std::string_view path);

// "{url} answered {status}" for a file download answered outside 200 to 299.
core::Error answered_error(std::string_view url, long status);

}  // namespace orvane::fetch
