// GET /tiles/{name}: the coast tile archives relayed from the file host's folder "map/", for the page
// that may only talk to the local API and reads them piecewise with byte ranges. The answer is the
// host's own status, body and the headers range reading needs, always as bytes of no other type
// (the host's type is not passed on); nothing is kept between requests.
//
// The body is streamed through as it arrives rather than held whole, so that a request without a
// range does not pull a whole archive through memory: the handler waits for the host's header and
// its first bytes (a host that cannot be asked, or whose body fails before it starts, still answers
// 502), then hands the rest to the server piece by piece. A body that breaks off later can only cut
// the connection, the status having gone out.

#include "api/status/handlers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "api/land.h"
#include "core/cancel.h"
#include "core/log.h"
#include "core/text.h"
#include "fetch/http.h"

namespace orvane::api::status {

namespace {

using namespace std::chrono_literals;

// The two archives the host offers; any other name, case or path answers 404.
constexpr std::string_view kCoastTileNames[] = {"coast.pmtiles", "coast-gshhg.pmtiles"};

constexpr auto kRequestTimeout = 60s;
// How far the host's body may run ahead of the client before the transfer waits for it.
constexpr size_t kAheadLimit = 1 << 20;
// The host's headers that range reading needs, in the order they are answered.
constexpr std::array<std::string_view, 3> kKeptHeaders = {"content-range", "etag", "last-modified"};
// What every relayed answer is, whatever type the host gives it: the body is the host's, and a
// hostile or intercepted host must not put a page or a script on the API's own origin.
constexpr std::string_view kRelayedType = "application/octet-stream";

bool visible_ascii(std::string_view v) {
    return std::all_of(v.begin(), v.end(), [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

// What the transfer thread hands to the request: the host's header, then the body's pieces, then the
// end or the failure. Whoever waits is woken on every change, and when the client goes.
struct Upstream {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    long status = 0;
    std::optional<uint64_t> length;
    std::array<std::optional<std::string>, kKeptHeaders.size()> headers;
    std::deque<std::string> pieces;
    size_t ahead = 0;
    bool ended = false;
    std::optional<fetch::HttpFailure> failure;
    core::CancelToken cancel;  // the client went, or the body is no longer wanted

    void stop() {
        {
            std::lock_guard lock(mutex);
            cancel.cancel();
        }
        changed.notify_all();
    }
};

void transfer(const fetch::HttpClient& client, const std::string& url, const std::optional<std::string>& range,
              Upstream& up) {
    fetch::HttpClient::BodyStream stream{
        .start =
            [&](long status, std::optional<uint64_t> length) {
                {
                    std::lock_guard lock(up.mutex);
                    up.started = true;
                    up.status = status;
                    up.length = length;
                }
                up.changed.notify_all();
                return true;  // an error status's body is passed on as well
            },
        .chunk =
            [&](std::string_view piece) {
                std::unique_lock lock(up.mutex);
                up.changed.wait(lock, [&] { return up.ahead < kAheadLimit || up.cancel.cancelled(); });
                if (up.cancel.cancelled()) return false;
                up.pieces.emplace_back(piece);
                up.ahead += piece.size();
                lock.unlock();
                up.changed.notify_all();
                return true;
            },
        .header =
            [&](std::string_view name, std::string_view value) {
                for (size_t i = 0; i < kKeptHeaders.size(); ++i)
                    if (core::ascii_iequals(name, kKeptHeaders[i]) && !up.headers[i] && visible_ascii(value))
                        up.headers[i] = std::string(value);
            },
    };
    auto answer = client.get_streamed(url, range, up.cancel, stream);
    {
        std::lock_guard lock(up.mutex);
        if (answer && !answer->stopped) up.ended = true;
        else if (answer) up.failure = fetch::HttpFailure{fetch::HttpFailure::Stage::Cancelled, core::Error("cancelled")};
        else up.failure = std::move(answer).error();
    }
    up.changed.notify_all();
}

// The body as the server pulls it, the transfer running on a thread of its own meanwhile. Let go, it
// stops the transfer and waits for its thread.
class UpstreamBody final : public http::BodySource {
public:
    UpstreamBody(std::shared_ptr<Upstream> up, std::string url, std::string files_url)
        : up_(std::move(up)), url_(std::move(url)), files_url_(std::move(files_url)) {}
    ~UpstreamBody() override {
        up_->stop();
        if (thread_.joinable()) thread_.join();
    }
    UpstreamBody(const UpstreamBody&) = delete;
    UpstreamBody& operator=(const UpstreamBody&) = delete;

    void run(fetch::HttpClient client, std::optional<std::string> range) {
        thread_ = std::thread([up = up_, url = url_, client = std::move(client), range = std::move(range)] {
            transfer(client, url, range, *up);
        });
    }

    // Waits for the host's header and the first piece of its body (or the end, or a failure).
    void wait_for_start() {
        std::unique_lock lock(up_->mutex);
        up_->changed.wait(lock, [&] { return up_->failure || up_->ended || (up_->started && !up_->pieces.empty()); });
    }

    core::Result<std::string> next() override {
        std::unique_lock lock(up_->mutex);
        up_->changed.wait(lock, [&] { return !up_->pieces.empty() || up_->ended || up_->failure; });
        if (!up_->pieces.empty()) {
            std::string piece = std::move(up_->pieces.front());
            up_->pieces.pop_front();
            up_->ahead -= piece.size();
            lock.unlock();
            up_->changed.notify_all();
            return piece;
        }
        if (up_->ended) return std::string();
        core::Error error = failure_error();
        if (up_->failure->stage == fetch::HttpFailure::Stage::Body) warn(error);
        return core::fail(std::move(error));
    }

    // The whole body when the transfer has ended already; none while it runs.
    std::optional<std::string> whole_body() {
        std::lock_guard lock(up_->mutex);
        if (!up_->ended) return std::nullopt;
        std::string body;
        body.reserve(up_->ahead);
        for (auto& piece : up_->pieces) body += piece;
        up_->pieces.clear();
        up_->ahead = 0;
        return body;
    }

    // The failure as answered: "asking" before the host's header came, "reading" after. The address
    // is named without a user or password it may carry, here and in the log.
    core::Error failure_error() const {
        const fetch::HttpFailure& f = *up_->failure;
        std::string step = f.stage == fetch::HttpFailure::Stage::Body ? "reading" : "asking";
        return f.error.context(fmt::format("{} {}", step, fetch::without_credentials(url_)));
    }

    void warn(const core::Error& error) const {
        LOG_WARN(kFilesTarget, fmt::format("the coast tiles from {}: {}", fetch::without_credentials(files_url_),
                                           error.to_string()));
    }

    Upstream& upstream() { return *up_; }

private:
    std::shared_ptr<Upstream> up_;
    std::string url_;
    std::string files_url_;
    std::thread thread_;
};

}  // namespace

http::Response get_tile(const std::optional<std::string>& files_url, const http::Request& request) {
    auto name = request.param("name");
    bool allowed = name && std::find(std::begin(kCoastTileNames), std::end(kCoastTileNames), *name) !=
                               std::end(kCoastTileNames);
    if (!allowed || !files_url) return http::Response::empty(404);

    std::optional<std::string> range;
    if (auto r = request.header("range"); r && visible_ascii(*r)) range = std::string(*r);
    auto client = fetch::http_client(kRequestTimeout);
    if (!client) return http::Response::text(500, client.error().to_string());
    std::string url = fetch::join_url(*files_url, fmt::format("map/{}", *name));

    auto up = std::make_shared<Upstream>();
    request.gone->on_gone([up] { up->stop(); });
    auto body = std::make_shared<UpstreamBody>(up, url, *files_url);
    body->run(std::move(*client), std::move(range));
    body->wait_for_start();

    Upstream& u = body->upstream();
    std::unique_lock lock(u.mutex);
    if (u.failure && (u.pieces.empty() || !u.started)) {
        core::Error error = body->failure_error();
        bool client_gone = u.failure->stage == fetch::HttpFailure::Stage::Cancelled;
        lock.unlock();
        if (!client_gone) body->warn(error);
        return http::Response::text(502, error.to_string());
    }
    http::Response res;
    res.status = u.status >= 100 && u.status <= 999 ? static_cast<int>(u.status) : 502;
    res.headers.set("accept-ranges", "bytes");
    res.headers.set("content-type", kRelayedType);
    for (size_t i = 0; i < kKeptHeaders.size(); ++i)
        if (u.headers[i]) res.headers.set(kKeptHeaders[i], *u.headers[i]);
    // Neither sniffed into another type nor, opened as a document, given the origin's rights.
    res.headers.set("x-content-type-options", "nosniff");
    res.headers.set("content-security-policy", "sandbox");
    std::optional<uint64_t> length = u.length;
    bool ended = u.ended;
    lock.unlock();

    if (request.method == http::Method::Head) {
        // The body is not wanted: the transfer stops here, on this thread.
        if (length) res.headers.set("content-length", std::to_string(*length));
        return res;
    }
    if (ended) {
        // A small answer (a header or a tile) has all arrived already: no need to stream it.
        res.body = *body->whole_body();
        return res;
    }
    res.stream = http::StreamBody{std::move(body), length};
    return res;
}

}  // namespace orvane::api::status
