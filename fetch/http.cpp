/*
 * Runs GET requests over libcurl handles and turns libcurl's callbacks and result codes into a
 * streamed answer or a staged failure. The get and get_streamed overloads end in
 * HttpClient::transfer, which borrows a handle from the pool in State, lets perform run the
 * exchange and puts the handle back. During perform, on_header and on_body work on one Transfer on
 * its stack: they pick out the final answer, ask the caller's start whether the body is wanted and
 * pass the pieces to chunk. An HTTP error status is still an answer here; failures are for
 * exchanges that broke off or were cancelled. The functions at the end parse, join and mask URL
 * text and build the error for an unwelcome status.
 */
#include "fetch/http.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include <curl/curl.h>

#include "core/text.h"

namespace orvane::fetch {

namespace {

// The TLS layer and libcurl's globals are set up once for the whole process, before the first client.
CURLcode global_init() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    // A failed set-up is not tried again: the code is kept, and each later call returns the same
    // one.
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return code;
}

// What the callbacks of one transfer share, reached through their user pointer. The block_ fields
// describe the answer whose header is arriving and start afresh at each status line; status and
// length are filled once, by decide, from the final answer.
struct Transfer {
    CURL* handle = nullptr;
    const core::CancelToken* cancel = nullptr;
    const HttpClient::BodyStream* stream = nullptr;
    long block_status = 0;
    std::optional<uint64_t> block_length;
    bool saw_location = false;
    bool decided = false;
    // What start returned: whether the caller wants the body. It also tells a failure in the body
    // from one before it.
    bool read = false;
    // Set just before a callback returns 0 on purpose. libcurl reports that as CURLE_WRITE_ERROR,
    // and this flag lets perform treat it as a normal end.
    bool stopped = false;
    long status = 0;
    std::optional<uint64_t> length;
    // The header fields of the answer being received, kept only when the receiver asks for them.
    std::vector<std::pair<std::string, std::string>> block_headers;

    // Settles the final answer. The callers check decided first, so start runs once per transfer,
    // after the header fields have been handed over.
    void decide(long s, std::optional<uint64_t> announced) {
        decided = true;
        status = s;
        length = announced;
        if (stream->header)
            for (const auto& [name, value] : block_headers) stream->header(name, value);
        read = stream->start(s, announced);
    }
};

// Header names may come in any case; HTTP/2, for one, sends them in lower case.
bool istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && core::ascii_iequals(s.substr(0, prefix.size()), prefix);
}

// Blanks, tabs and the line's end around a header value.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// libcurl calls this with one complete header line at a time, for interim and redirect answers
// too: the status line, the fields, then a blank line. Returning anything but the line's length
// ends the transfer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    std::string_view line(data, len);
    if (line.starts_with("HTTP/")) {
        // A new answer: the first, an interim 1xx, or the one a redirect leads to.
        t->saw_location = false;
        t->block_status = 0;
        t->block_length.reset();
        t->block_headers.clear();
        size_t sp = line.find(' ');
        // Reads the digits after the first blank: "HTTP/1.1 206 Partial Content" gives 2, 20, 206
        // and stops at the next blank. A line without a blank leaves 0, which is below 200 and so
        // counts as interim.
        for (size_t i = sp == std::string_view::npos ? line.size() : sp + 1; i < line.size(); ++i) {
            if (line[i] < '0' || line[i] > '9') break;
            t->block_status = t->block_status * 10 + (line[i] - '0');
        }
    } else if (istarts_with(line, "location:")) {
        // A 3xx is skipped as a redirect only when it names a target; a 304 without Location is a
        // final answer.
        t->saw_location = true;
    } else if (istarts_with(line, "content-length:")) {
        std::string_view v = core::trim_unicode(line.substr(15));
        uint64_t n = 0;
        // Nineteen digits at most, since the largest such number, just under 10^19, still fits in
        // 64 bits (about 1.8 * 10^19). A longer, empty or non-numeric value leaves the length as
        // not announced.
        bool digits = !v.empty() && v.size() <= 19;
        for (char c : v) {
            if (c < '0' || c > '9') digits = false;
            else n = n * 10 + static_cast<uint64_t>(c - '0');
        }
        if (digits) t->block_length = n;
    }
    // The blank line that ends the header has no colon, so it is not collected as a field.
    if (t->stream->header && !line.starts_with("HTTP/")) {
        size_t colon = line.find(':');
        if (colon != std::string_view::npos && colon > 0)
            t->block_headers.emplace_back(line.substr(0, colon), trim_blanks(line.substr(colon + 1)));
    }
    // The blank line closes one answer's header. With a 301 carrying Location followed by a 200,
    // the first blank line decides nothing and the second calls decide with 200. Lines that arrive
    // after the body find decided already set.
    if (line == "\r\n" || line == "\n") {
        long s = t->block_status;
        bool interim = s < 200;
        bool redirect = s >= 300 && s < 400 && t->saw_location;  // followed by libcurl
        if (!interim && !redirect && !t->decided) {
            t->decide(s, t->block_length);
            if (!t->read) {
                t->stopped = true;
                return 0;  // ends the transfer; the body is never read
            }
        }
    }
    return len;
}

// Passes body bytes to the caller's chunk. Returning 0 for a piece that has bytes makes libcurl
// end the transfer.
size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Covers a body that begins before a header block was taken as final: the status then comes
    // from libcurl, and start is still asked before the first piece is passed on.
    if (!t->decided) {
        long code = 0;
        curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
        t->decide(code, t->block_length);
    }
    if (!t->read || !t->stream->chunk(std::string_view(data, size * n))) {
        t->stopped = true;
        return 0;
    }
    return size * n;
}

// Called at least once a second while a transfer runs, also while it waits for bytes.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // A non-zero return makes libcurl end with CURLE_ABORTED_BY_CALLBACK.
    return t->cancel->cancelled() ? 1 : 0;
}

}  // namespace

// The options and the pool of idle handles, shared by copies of an HttpClient through the
// shared_ptr. The mutex guards idle alone; options is set in create before the client is handed
// out and is only read afterwards.
struct HttpClient::State {
    HttpOptions options;
    std::mutex mutex;
    std::vector<CURL*> idle;

    // Frees only the handles in the pool; a borrowed one belongs to the transfer using it until
    // give.
    ~State() {
        for (CURL* h : idle) curl_easy_cleanup(h);
    }
    // Takes the handle returned last, whose kept-alive connection is the likeliest to be open
    // still. With the pool empty it makes a new one outside the lock; the result may be null.
    CURL* take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                CURL* h = idle.back();
                idle.pop_back();
                return h;
            }
        }
        return curl_easy_init();
    }
    void give(CURL* h) {
        std::lock_guard lock(mutex);
        // Keeps at most 16 idle handles. If 20 transfers end together with the pool empty, 16
        // handles stay and 4 are closed along with their connections.
        if (idle.size() < 16) idle.push_back(h);
        else curl_easy_cleanup(h);
    }
};

Certificates certificates_from_environment() {
    auto get = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        // A variable set to the empty string counts as unset.
        if (!v || !*v) return std::nullopt;
        return std::string(v);
    };
    return {get("SSL_CERT_FILE"), get("SSL_CERT_DIR")};
}

std::string untrusted_certificate_text(std::string_view host, std::string_view reason) {
    return fmt::format("the certificate of {} is not trusted: {}", host, reason);
}

core::Result<HttpClient> HttpClient::create(HttpOptions options) {
    if (CURLcode rc = global_init(); rc != CURLE_OK)
        return core::fail(core::Error(curl_easy_strerror(rc)).context("building the HTTP client"));
    // The environment is read only when neither option is given, so a caller who sets just ca_file
    // does not get SSL_CERT_DIR mixed in.
    if (!options.ca_file && !options.ca_path) {
        Certificates from_environment = certificates_from_environment();
        options.ca_file = std::move(from_environment.file);
        options.ca_path = std::move(from_environment.dir);
    }
    auto state = std::make_shared<State>();
    state->options = std::move(options);
    // Making one handle now lets a failure show here rather than at the first request; it goes
    // into the pool for that request to use.
    CURL* h = curl_easy_init();
    if (!h) return core::fail(core::Error("no transfer handle could be made").context("building the HTTP client"));
    state->idle.push_back(h);
    return HttpClient(std::move(state));
}

const HttpOptions& HttpClient::options() const { return state_->options; }

namespace {

std::expected<HttpClient::StreamedAnswer, HttpFailure> perform(HttpClient::State& state, CURL* h,
                                                               const std::string& url,
                                                               const std::optional<std::string>& range,
                                                               const core::CancelToken& cancel,
                                                               const HttpClient::BodyStream& stream);

}  // namespace

std::expected<HttpAnswer, HttpFailure> HttpClient::get(const std::string& url, const std::optional<std::string>& range,
                                                       const core::CancelToken& cancel,
                                                       const BodyChoice& read_body) const {
    std::string body;
    // Collects the pieces into body, which outlives the transfer because transfer returns only
    // when it is over. On failure the part already received is dropped.
    BodyStream stream{[&](long status, std::optional<uint64_t>) { return read_body(status); },
                      [&](std::string_view piece) {
                          body.append(piece);
                          return true;
                      }};
    auto answer = transfer(url, range, cancel, stream);
    if (!answer) return std::unexpected(std::move(answer).error());
    return HttpAnswer{answer->status, std::move(body)};  // a body not chosen was never appended
}

std::expected<HttpClient::StreamedAnswer, HttpFailure> HttpClient::get_streamed(const std::string& url,
                                                                                const core::CancelToken& cancel,
                                                                                const BodyStream& stream) const {
    return transfer(url, std::nullopt, cancel, stream);
}

std::expected<HttpClient::StreamedAnswer, HttpFailure> HttpClient::get_streamed(const std::string& url,
                                                                                const std::optional<std::string>& range,
                                                                                const core::CancelToken& cancel,
                                                                                const BodyStream& stream) const {
    return transfer(url, range, cancel, stream);
}

std::expected<HttpClient::StreamedAnswer, HttpFailure> HttpClient::transfer(const std::string& url,
                                                                            const std::optional<std::string>& range,
                                                                            const core::CancelToken& cancel,
                                                                            const BodyStream& stream) const {
    using Stage = HttpFailure::Stage;
    // A token cancelled beforehand costs neither a handle nor a connection.
    if (cancel.cancelled()) return std::unexpected(HttpFailure{Stage::Cancelled, core::Error("cancelled")});
    CURL* h = state_->take();
    if (!h) return std::unexpected(HttpFailure{Stage::Request, core::Error("no transfer handle could be made")});
    auto result = perform(*state_, h, url, range, cancel, stream);
    // The handle goes back after failures too, since perform clears its options before the next
    // use.
    state_->give(h);
    return result;
}

namespace {

// Sets up the handle, runs the transfer on the calling thread and sorts the outcome. The handle
// must not be in use by another thread, which take ensures by removing it from the pool.
std::expected<HttpClient::StreamedAnswer, HttpFailure> perform(HttpClient::State& state, CURL* h,
                                                               const std::string& url,
                                                               const std::optional<std::string>& range,
                                                               const core::CancelToken& cancel,
                                                               const HttpClient::BodyStream& stream) {
    using Stage = HttpFailure::Stage;
    // Keeps the handle's live connections, forgets the last transfer's options.
    curl_easy_reset(h);

    const HttpOptions& o = state.options;
    Transfer t;
    t.handle = h;
    t.cancel = &cancel;
    t.stream = &stream;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    // curl_slist_append copies the text, so the temporary string may go at once.
    if (range) headers = curl_slist_append(headers, ("Range: " + *range).c_str());
    for (const std::string& line : o.headers) headers = curl_slist_append(headers, line.c_str());

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, o.user_agent.c_str());
    // curl_easy_setopt takes variable arguments and does no conversion, so numbers must already
    // have the type long.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(o.request_timeout.count()));
    const char* protocols = o.https_only ? "https" : "http,https";
    // The same list is set for the first address and for redirects, so with https_only a redirect
    // to http ends in an error instead of being followed.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    if (o.stall_timeout) {
        // Together these end a transfer that stays below 1 byte per second for the given number of
        // seconds.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.stall_timeout->count()));
    }
    if (o.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, o.ca_file->c_str());
    if (o.ca_path) curl_easy_setopt(h, CURLOPT_CAPATH, o.ca_path->c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, o.max_redirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which would not work with transfers on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    // Progress calls are off by default; without this on_progress would not run and a token could
    // not stop a running transfer.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    CURLcode rc = curl_easy_perform(h);
    // A transfer that succeeded without a final header block or body still has to call start, so
    // that the caller learns the status.
    if (rc == CURLE_OK && !t.decided) {
        long code = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        t.decide(code, t.block_length);
    }
    // The options pointed at this frame's buffers; none may outlive it.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    // libcurl keeps only a pointer to the list, so it is detached before being freed.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    // A body declined by start or cut short by chunk is a success with stopped set; a write error
    // without that flag falls through to the failures below.
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.stopped))
        return HttpClient::StreamedAnswer{t.status, t.length, t.stopped};
    // errbuf was cleared at the start and libcurl may leave it empty, in which case the general
    // text for the code stands alone.
    std::string text = errbuf[0] ? fmt::format("{}: {}", curl_easy_strerror(rc), errbuf) : curl_easy_strerror(rc);
    if (rc == CURLE_PEER_FAILED_VERIFICATION) {
        // Told as a TLS failure, naming the host whose certificate it was (the last of any redirects).
        char* effective = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
        // If the address cannot be taken apart below, it stands whole in place of the host name.
        std::string host = effective ? effective : url;
        std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
        char* part = nullptr;
        if (u && curl_url_set(u.get(), CURLUPART_URL, host.c_str(), 0) == CURLUE_OK &&
            curl_url_get(u.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
            host = part;
            curl_free(part);
        }
        text = untrusted_certificate_text(host, errbuf[0] ? errbuf : curl_easy_strerror(rc));
    }
    // Tested before the body stage, so that a cancel halfway through a body is reported as
    // Cancelled, not as a broken download.
    if (rc == CURLE_ABORTED_BY_CALLBACK && cancel.cancelled())
        return std::unexpected(HttpFailure{Stage::Cancelled, core::Error("cancelled")});
    // A connection lost after start accepted a 206 is a Body failure; a timeout before any final
    // header is a Request failure.
    if (t.decided && t.read) return std::unexpected(HttpFailure{Stage::Body, core::Error(std::move(text))});
    return std::unexpected(HttpFailure{Stage::Request, core::Error(std::move(text))});
}

}  // namespace

// Sends no Range and accepts the body of any status, so a 404 comes back as an answer with its
// text.
std::expected<HttpAnswer, HttpFailure> HttpClient::get(const std::string& url, const core::CancelToken& cancel) const {
    static const BodyChoice all = [](long) { return true; };
    return get(url, std::nullopt, cancel, all);
}

// The remaining options keep their defaults: up to 5 redirects, http allowed, no stall bound,
// certificates from the environment if it names them.
core::Result<HttpClient> http_client(std::chrono::milliseconds request_timeout) {
    return HttpClient::create(HttpOptions{"orvane/0.1.0", std::chrono::milliseconds(20'000), request_timeout});
}

// Needs no client: it runs the global set-up itself.
core::Result<ParsedUrl> parse_url(std::string_view text) {
    if (CURLcode rc = global_init(); rc != CURLE_OK) return core::fail(curl_easy_strerror(rc));
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u) return core::fail("out of memory");
    // curl_url_set needs a terminated string, which a string_view does not promise.
    std::string owned(text);
    // The flag accepts schemes libcurl cannot transfer, so success does not mean the URL can be
    // fetched; the returned scheme tells. Text without a scheme fails.
    if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
        return core::fail(curl_url_strerror(rc));
    auto part = [&](CURLUPart which) -> core::Result<std::string> {
        char* out = nullptr;
        if (CURLUcode rc = curl_url_get(u.get(), which, &out, 0); rc != CURLUE_OK) return core::fail(curl_url_strerror(rc));
        // The text is allocated by libcurl, so it is copied and released with curl_free.
        std::string s(out);
        curl_free(out);
        return s;
    };
    ORVANE_TRY(std::string url, part(CURLUPART_URL));
    ORVANE_TRY(std::string scheme, part(CURLUPART_SCHEME));
    return ParsedUrl{std::move(url), core::ascii_lower(scheme)};
}

// Looks for "@" only between the scheme and the first "/", "?" or "#", so one in a path stays. In
// "u:p@host/x" the authority is "u:p@host" with "@" at 3, giving "***@host/x". The last "@"
// counts, so a password that itself contains one is masked whole.
std::string without_credentials(std::string_view url) {
    size_t scheme = url.find("://");
    size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string_view authority = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, start)) + "***" + std::string(url.substr(start + at));
}

// Strips every slash at the seam: "a//" and "//b" give "a/b". An empty path gives "a/".
std::string join_url(std::string_view base, std::string_view path) {
    while (base.ends_with('/')) base.remove_suffix(1);
    while (path.starts_with('/')) path.remove_prefix(1);
    return fmt::format("{}/{}", base, path);
}

core::Error answered_error(std::string_view url, long status) {
    return core::Error(fmt::format("{} answered {}", url, core::http_status_text(static_cast<int>(status))));
}

}  // namespace orvane::fetch
