#include "http/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"

namespace orvane::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kTarget = "zel_api";
constexpr size_t kHeaderLimit = 64 * 1024;
// What a connection holds of what it has read and not yet parsed. Only a line still waiting for its
// end stays there (the header, a chunk's size line with its extensions, the trailer), so this bounds
// each of those to the header's own limit: one that never ends is refused at that size rather than
// held while it grows. It also keeps every trailer field under the 64 KiB a field may have, which the
// parser would otherwise throw over.
constexpr size_t kReadBufferLimit = kHeaderLimit;
constexpr size_t kFileChunk = 256 * 1024;
// After an answer that leaves a body unread, what is still read (and dropped) before closing, so the
// client sees the answer rather than a reset.
constexpr size_t kDrainLimit = 64 * 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(5);

// The body of an answer: text in memory, or a stretch of an open file read in chunks; nothing for HEAD.
struct AnswerBody {
    struct value_type {
        std::string text;
        std::optional<FileBody> file;
        bool head = false;
    };

    static std::uint64_t size(const value_type& v) {
        if (v.head) return 0;
        return v.file ? v.file->length : v.text.size();
    }

    class writer {
    public:
        using const_buffers_type = asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const bhttp::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

        void init(beast::error_code& ec) { ec = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
            ec = {};
            if (body_.head) return boost::none;
            if (!body_.file) {
                if (sent_ || body_.text.empty()) return boost::none;
                sent_ = 1;
                return std::make_pair(asio::const_buffer(body_.text.data(), body_.text.size()), false);
            }
            const FileBody& f = *body_.file;
            if (sent_ >= f.length) return boost::none;
            if (!buf_) buf_ = std::make_unique<char[]>(kFileChunk);
            size_t want = static_cast<size_t>(std::min<uint64_t>(kFileChunk, f.length - sent_));
            ssize_t n;
            do {
                n = ::pread(f.file->fd(), buf_.get(), want, static_cast<off_t>(f.offset + sent_));
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                ec = beast::error_code(errno, boost::system::system_category());
                return boost::none;
            }
            if (n == 0) {  // the file became shorter than its announced length
                ec = asio::error::eof;
                return boost::none;
            }
            sent_ += static_cast<uint64_t>(n);
            return std::make_pair(asio::const_buffer(buf_.get(), static_cast<size_t>(n)), sent_ < f.length);
        }

    private:
        const value_type& body_;
        uint64_t sent_ = 0;
        std::unique_ptr<char[]> buf_;
    };
};

bool address_is_loopback(const asio::ip::address& a) {
    if (a.is_v4()) return a.to_v4().is_loopback();
    auto v6 = a.to_v6();
    if (v6.is_loopback()) return true;
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).is_loopback();
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

ListenSocket::~ListenSocket() {
    if (fd_ >= 0) ::close(fd_);
}

ListenSocket& ListenSocket::operator=(ListenSocket&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

uint16_t ListenSocket::port() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return 0;
}

core::Result<ListenSocket> listen_tcp(std::string_view address, uint16_t port, int* os_error) {
    if (os_error) *os_error = 0;
    std::string host(address);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::string shown = host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port)
                                                            : fmt::format("{}:{}", host, port);
    sockaddr_storage ss{};
    socklen_t len = 0;
    int family;
    if (inet_pton(AF_INET, host.c_str(), &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr) == 1) {
        family = AF_INET;
        auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
        sa->sin_family = AF_INET;
        sa->sin_port = htons(port);
        len = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, host.c_str(), &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr) == 1) {
        family = AF_INET6;
        auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = htons(port);
        len = sizeof(sockaddr_in6);
    } else {
        return core::failf("binding {}: not an IP address", shown);
    }
    ListenSocket sock(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    auto os_fail = [&] {
        int err = errno;
        if (os_error) *os_error = err;
        return core::fail(core::Error(core::os_error_text(err)).context(fmt::format("binding {}", shown)));
    };
    if (sock.fd() < 0) return os_fail();
    int one = 1;
    // SO_REUSEADDR lets a restart bind while old connections linger in TIME_WAIT; unlike SO_REUSEPORT it
    // never lets a second listener share the port.
    if (::setsockopt(sock.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return os_fail();
    if (family == AF_INET6 && ::setsockopt(sock.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0)
        return os_fail();
    if (::bind(sock.fd(), reinterpret_cast<sockaddr*>(&ss), len) != 0) return os_fail();
    if (::listen(sock.fd(), SOMAXCONN) != 0) return os_fail();
    return sock;
}

bool is_loopback_address(std::string_view address) {
    boost::system::error_code ec;
    auto a = asio::ip::make_address(std::string(address), ec);
    return !ec && address_is_loopback(a);
}

bool host_is_local(std::string_view host, uint16_t port) {
    std::string_view name, port_text;
    bool has_port = false;
    if (host.starts_with('[')) {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(1, close - 1);
        std::string_view rest = host.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            has_port = true;
            port_text = rest.substr(1);
        }
        if (name != "::1") return false;
    } else {
        size_t colon = host.rfind(':');
        name = host.substr(0, colon);
        if (colon != std::string_view::npos) {
            has_port = true;
            port_text = host.substr(colon + 1);
        }
        if (name != "127.0.0.1" && !core::ascii_iequals(name, "localhost")) return false;
    }
    if (!has_port) return port == 80;
    return port_text == std::to_string(port);
}

// ---------------------------------------------------------------------------------------------------

struct Server::Timer::State {
    std::atomic<bool> cancelled{false};
};

void Server::Timer::cancel() {
    if (state) state->cancelled.store(true);
}

struct Server::Impl {
    std::shared_ptr<const Router> router;
    ServerOptions options;
    uint16_t port = 0;
    std::atomic<bool> stopped{false};

    // Requests whose handler runs on the pool, so stop() can tell them to give up.
    std::mutex live_mutex;
    std::unordered_map<const ClientGone*, std::weak_ptr<ClientGone>> live;

    std::vector<std::unique_ptr<asio::io_context>> ios;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::unique_ptr<asio::thread_pool> pool;
    std::unique_ptr<asio::thread_pool> light_pool;
    std::unique_ptr<asio::thread_pool> foreign_pool;  // other web sites' requests, blocking or light
    std::unique_ptr<tcp::acceptor> acceptor;  // on ios[0]; destroyed before the contexts
    std::unique_ptr<asio::steady_timer> accept_pause;
    std::vector<std::thread> threads;
    std::atomic<size_t> next_io{0};

    void accept_next();
    void on_acceptable(const beast::error_code& ec);
};

namespace {

// Whether the header frames the request one way only: one Host field, one Origin field, and a body
// framed by a length or by "chunked" alone (no other coding, one Transfer-Encoding field, no length
// beside it, HTTP/1.1). A request that two readers could split in two ways (a proxy in front and this
// server) is refused. The coding is judged as the parser itself read it: its value, trimmed of the
// blanks the parser trims (spaces and tabs), must be "chunked" and the parser must be reading the body
// as chunks, so that no blank of another kind makes a body this server reads as no body.
template <class Parser>
bool framing_is_plain(const Parser& p) {
    const auto& h = p.get();
    int hosts = 0, origins = 0, codings = 0, lengths = 0;
    bool chunked_alone = true;
    for (const auto& f : h) {
        if (f.name() == bhttp::field::host) ++hosts;
        if (f.name() == bhttp::field::origin) ++origins;
        if (f.name() == bhttp::field::content_length) ++lengths;
        if (f.name() == bhttp::field::transfer_encoding) {
            ++codings;
            std::string_view v(f.value().data(), f.value().size());
            chunked_alone = chunked_alone && core::ascii_iequals(v, "chunked");
        }
    }
    if (hosts > 1 || origins > 1) return false;
    return codings == 0 || (codings == 1 && chunked_alone && p.chunked() && lengths == 0 && h.version() >= 11);
}

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Server::Impl& srv, tcp::socket socket) : srv_(srv), stream_(std::move(socket)), buf_(kReadBufferLimit) {
        beast::error_code ec;
        auto ep = stream_.socket().remote_endpoint(ec);
        if (!ec) {
            peer_ = ep.address().to_string();
            peer_port_ = ep.port();
            local_ = address_is_loopback(ep.address());
        }
    }

    void start() { read_header(); }

private:
    void read_header() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        // The route's limit is set once the header names the route.
        parser_->body_limit(boost::none);
        stream_.expires_after(buf_.size() ? srv_.options.read_timeout : srv_.options.idle_timeout);
        bhttp::async_read_header(stream_, buf_, *parser_,
                                 [self = shared_from_this()](beast::error_code ec, size_t) { self->on_header(ec); });
    }

    void on_header(beast::error_code ec) {
        if (ec) {
            if (ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message && ec != asio::error::eof &&
                ec != beast::error::timeout && ec != asio::error::connection_reset &&
                ec != asio::error::operation_aborted) {
                // A malformed request: answer 400 and close.
                req_ = std::make_shared<Request>();
                close_after_ = true;
                write(Response::text(400, "Bad Request"), nullptr);
                return;
            }
            return close();
        }
        const auto& h = parser_->get();
        if (!framing_is_plain(*parser_)) {
            LOG_WARN(kTarget, "refused a request of ambiguous framing", {"peer", peer_});
            req_ = std::make_shared<Request>();
            close_after_ = true;
            write(Response::text(400, "Bad Request"), nullptr);
            return;
        }
        req_ = std::make_shared<Request>();
        foreign_ = false;
        Request& r = *req_;
        r.received = std::chrono::steady_clock::now();
        r.method_text = std::string(h.method_string());
        r.method = method_from_name(r.method_text);
        r.target = std::string(h.target());
        size_t q = r.target.find('?');
        r.path = r.target.substr(0, q);
        r.query = q == std::string::npos ? std::string() : r.target.substr(q + 1);
        r.version = h.version();
        for (const auto& f : h) r.headers.add(f.name_string(), f.value());
        r.peer_address = peer_;
        r.peer_port = peer_port_;
        r.peer_is_local = local_;
        r.local_port = srv_.port;
        keep_alive_ = h.keep_alive();
        bool has_body = parser_->chunked() || (parser_->content_length() && *parser_->content_length() > 0);

        if (srv_.options.check_host) {
            auto host = r.headers.get("host");
            if (!host || !host_is_local(*host, srv_.port)) {
                LOG_WARN(kTarget, "refused a request for another host", {"host", host ? *host : "(none)"},
                         {"peer", peer_});
                close_after_ = has_body;
                write(Response::text(403, fmt::format("this server answers requests for 127.0.0.1:{0}, "
                                                      "localhost:{0} or [::1]:{0} only",
                                                      srv_.port)),
                      nullptr);
                return;
            }
        }

        match_ = srv_.router->match(r);
        foreign_ = foreign_site(r).has_value();
        if (!has_body) return dispatch();
        const auto& limit = match_.options.body_limit;
        if (limit && parser_->content_length() && *parser_->content_length() > *limit) {
            r.body_over_limit = true;
            close_after_ = true;
            return dispatch();
        }
        if (limit) parser_->body_limit(*limit);
        auto expect = r.headers.get("expect");
        if (expect && core::ascii_iequals(*expect, "100-continue")) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_after(srv_.options.write_timeout);
            asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                              [self = shared_from_this()](beast::error_code ec, size_t) {
                                  if (ec) return self->close();
                                  self->read_body();
                              });
            return;
        }
        read_body();
    }

    void read_body() {
        stream_.expires_after(srv_.options.read_timeout);
        bhttp::async_read(stream_, buf_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec == bhttp::error::body_limit) {
                self->req_->body_over_limit = true;
                self->close_after_ = true;
                return self->dispatch();
            }
            if (ec) return self->body_failed(ec);
            self->req_->body = std::move(self->parser_->get().body());
            self->dispatch();
        });
    }

    // A body that did not arrive whole: a client that went away is let go; one that broke the framing
    // (a chunk line past the limit, a malformed chunk) is answered 400, and no handler runs.
    void body_failed(beast::error_code ec) {
        bool framing = ec.category() == bhttp::make_error_code(bhttp::error::bad_chunk).category() &&
                       ec != bhttp::error::partial_message && ec != bhttp::error::end_of_stream;
        if (!framing) return close();
        LOG_DEBUG(kTarget, "refused a request body", {"uri", req_->target}, {"error", ec.message()}, {"peer", peer_});
        close_after_ = true;
        write(Response::text(400, "Bad Request"), nullptr);
    }

    void dispatch() {
        stream_.expires_never();
        if (match_.early || !match_.handler || match_.options.runs == Runs::Io) {
            Response res = srv_.router->run(*req_, match_);
            return write(std::move(res), &match_);
        }
        watch();
        auto self = shared_from_this();
        auto& pool = foreign_ ? *srv_.foreign_pool : match_.options.runs == Runs::Light ? *srv_.light_pool : *srv_.pool;
        asio::post(pool, [self] {
            Response res = self->srv_.router->run(*self->req_, self->match_);
            // The layers too (a large answer's compression) stay off the io threads.
            self->srv_.router->finish(*self->req_, self->match_, res);
            asio::post(self->stream_.get_executor(), [self, res = std::move(res)]() mutable {
                self->unwatch();
                self->write(std::move(res), nullptr);
            });
        });
    }

    // While a pool handler runs: a readable socket that reads end-of-file means the client closed.
    void watch() {
        watching_ = true;
        {
            std::lock_guard g(srv_.live_mutex);
            srv_.live.emplace(req_->gone.get(), req_->gone);
        }
        if (srv_.stopped.load()) req_->gone->fire();
        arm_watch();
    }

    void arm_watch() {
        stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (!self->watching_) return;
            if (ec) {
                if (ec != asio::error::operation_aborted) self->gone();
                return;
            }
            char c;
            ssize_t n = ::recv(self->stream_.socket().native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return self->gone();
            if (n < 0) return self->arm_watch();
            // The client sent more (a pipelined request): it is still there; stop watching.
            self->watching_ = false;
        });
    }

    void gone() {
        watching_ = false;
        keep_alive_ = false;
        LOG_DEBUG(kTarget, "the client went away", {"uri", req_->target}, {"peer", peer_});
        req_->gone->fire();
    }

    void unwatch() {
        {
            std::lock_guard g(srv_.live_mutex);
            srv_.live.erase(req_->gone.get());
        }
        if (watching_) {
            watching_ = false;
            beast::error_code ec;
            stream_.socket().cancel(ec);
        }
    }

    void write(Response res, const Router::Match* match) {
        if (match) srv_.router->finish(*req_, *match, res);
        bool bodiless_status = res.status / 100 == 1 || res.status == 204 || res.status == 304;
        bool unknown_length = false;
        if (res.stream) {
            if (!bodiless_status && req_->method != Method::Head) return write_stream(std::move(res));
            unknown_length = !res.stream->length;
            release(std::move(res.stream->source));
            res.stream.reset();
        }
        res_.emplace();
        auto& m = *res_;
        m.version(req_->version ? req_->version : 11);
        m.result(static_cast<unsigned>(res.status));
        bool has_length = false;
        for (const auto& [n, v] : res.headers.fields()) {
            if (core::ascii_iequals(n, "content-length")) has_length = true;
            m.insert(n, v);
        }
        bool bodiless = res.status / 100 == 1 || res.status == 204 || res.status == 304;
        if (!has_length && !bodiless && !unknown_length) m.content_length(res.body_size());
        bool ka = keep_alive_ && !close_after_ && !srv_.stopped.load();
        m.keep_alive(ka);
        m.body().text = std::move(res.body);
        m.body().file = std::move(res.file);
        m.body().head = bodiless || req_->method == Method::Head;
        stream_.expires_after(srv_.options.write_timeout);
        bhttp::async_write(stream_, m, [self = shared_from_this(), ka](beast::error_code ec, size_t) {
            self->res_.reset();
            self->req_.reset();
            if (ec) return self->close();
            if (!ka) return self->finish_connection();
            self->close_after_ = false;
            self->read_header();
        });
    }

    // A streamed body: the header first, then each piece the source gives (asked for on the pool),
    // framed by the announced length or as chunks. The request stays among the live ones meanwhile,
    // so that a stopping server tells the source's producer to give up.
    void write_stream(Response res) {
        stream_res_.emplace();
        auto& m = *stream_res_;
        m.version(req_->version ? req_->version : 11);
        m.result(static_cast<unsigned>(res.status));
        for (const auto& [n, v] : res.headers.fields())
            if (!core::ascii_iequals(n, "content-length") && !core::ascii_iequals(n, "transfer-encoding")) m.insert(n, v);
        source_ = std::move(res.stream->source);
        stream_left_ = res.stream->length;
        chunked_ = !stream_left_ && m.version() >= 11;
        if (stream_left_) m.content_length(*stream_left_);
        else if (chunked_) m.chunked(true);
        // Without a length or chunks only the connection's end can end the body.
        stream_ka_ = keep_alive_ && !close_after_ && !srv_.stopped.load() && (stream_left_ || chunked_);
        m.keep_alive(stream_ka_);
        // The source may wait on its producer between pieces, with no write pending: the socket is
        // watched meanwhile so that a client that hangs up is noticed and the producer told.
        watch();
        stream_sr_.emplace(m);
        stream_.expires_after(srv_.options.write_timeout);
        bhttp::async_write_header(stream_, *stream_sr_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->stream_failed();
            self->pull();
        });
    }

    void pull() {
        stream_.expires_never();
        auto self = shared_from_this();
        asio::post(work_pool(), [self] {
            auto piece = self->source_->next();
            asio::post(self->stream_.get_executor(),
                       [self, piece = std::move(piece)]() mutable { self->on_piece(std::move(piece)); });
        });
    }

    void on_piece(core::Result<std::string> piece) {
        if (!piece) {
            LOG_DEBUG(kTarget, "a streamed answer was cut", {"uri", req_->target}, {"error", piece.error().to_string()});
            return stream_failed();
        }
        auto after = [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->stream_failed();
            self->pull();
        };
        if (piece->empty()) {
            if (stream_left_ && *stream_left_ != 0) {
                LOG_DEBUG(kTarget, "a streamed answer ended before its length", {"uri", req_->target});
                return stream_failed();
            }
            if (!chunked_) return stream_done();
            stream_.expires_after(srv_.options.write_timeout);
            return asio::async_write(stream_, bhttp::make_chunk_last(),
                                     [self = shared_from_this()](beast::error_code ec, size_t) {
                                         if (ec) return self->stream_failed();
                                         self->stream_done();
                                     });
        }
        if (stream_left_) {
            if (piece->size() > *stream_left_) {
                LOG_DEBUG(kTarget, "a streamed answer ran past its length", {"uri", req_->target});
                return stream_failed();
            }
            *stream_left_ -= piece->size();
        }
        piece_ = std::move(*piece);
        stream_.expires_after(srv_.options.write_timeout);
        if (chunked_) return asio::async_write(stream_, bhttp::make_chunk(asio::buffer(piece_)), std::move(after));
        asio::async_write(stream_, asio::buffer(piece_), std::move(after));
    }

    void end_stream() {
        unwatch();
        release(std::move(source_));
        stream_sr_.reset();
        stream_res_.reset();
        piece_.clear();
        piece_.shrink_to_fit();
    }

    void stream_done() {
        end_stream();
        req_.reset();
        if (!stream_ka_) return finish_connection();
        close_after_ = false;
        read_header();
    }

    // The client went away, a write failed or the source broke off: the answer cannot be completed.
    void stream_failed() {
        req_->gone->fire();
        end_stream();
        req_.reset();
        close();
    }

    // A body source is let go on the pool: its producer may take a moment to stop.
    void release(std::shared_ptr<BodySource> source) {
        if (!source) return;
        asio::post(work_pool(), [source = std::move(source)]() mutable { source.reset(); });
    }

    // Where the request's streamed body is made: another site's on its own lane.
    asio::thread_pool& work_pool() { return foreign_ ? *srv_.foreign_pool : *srv_.pool; }

    // Sends FIN, then reads what the client still sends (a body left unread) for a moment, so that its
    // side reads the answer before the connection goes.
    void finish_connection() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return close();
        drain_ = std::make_unique<char[]>(64 * 1024);
        stream_.expires_after(kDrainTime);
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(drain_.get(), 64 * 1024),
                                [self = shared_from_this()](beast::error_code ec, size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ > kDrainLimit) return self->close();
                                    self->drain();
                                });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().close(ec);
    }

    Server::Impl& srv_;
    beast::tcp_stream stream_;
    beast::flat_buffer buf_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::shared_ptr<Request> req_;
    Router::Match match_;
    std::optional<bhttp::response<AnswerBody>> res_;
    // A streamed answer under way: its header, the serializer that wrote it, the source and the piece
    // being written, the bytes still due when a length was announced.
    std::optional<bhttp::response<bhttp::empty_body>> stream_res_;
    std::optional<bhttp::response_serializer<bhttp::empty_body>> stream_sr_;
    std::shared_ptr<BodySource> source_;
    std::string piece_;
    std::optional<uint64_t> stream_left_;
    bool chunked_ = false;
    bool stream_ka_ = false;
    std::string peer_;
    uint16_t peer_port_ = 0;
    bool local_ = false;
    bool keep_alive_ = true;
    bool close_after_ = false;
    bool watching_ = false;
    bool foreign_ = false;  // the request comes from another web site
    std::unique_ptr<char[]> drain_;
    size_t drained_ = 0;
};

}  // namespace

void Server::Impl::accept_next() {
    acceptor->async_wait(tcp::acceptor::wait_read, [this](const beast::error_code& ec) { on_acceptable(ec); });
}

void Server::Impl::on_acceptable(const beast::error_code& ec) {
    if (ec || stopped.load()) return;
    while (true) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        int fd = ::accept4(acceptor->native_handle(), reinterpret_cast<sockaddr*>(&ss), &len,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            // Out of descriptors or memory: wait a little rather than spin.
            LOG_WARN(kTarget, "accepting a connection failed", {"error", core::os_error_text(errno)});
            accept_pause->expires_after(std::chrono::milliseconds(100));
            accept_pause->async_wait([this](const beast::error_code& e) {
                if (!e) accept_next();
            });
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto& io = *ios[next_io.fetch_add(1) % ios.size()];
        beast::error_code aec;
        tcp::socket sock(io);
        sock.assign(ss.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, aec);
        if (aec) {
            ::close(fd);
            continue;
        }
        auto session = std::make_shared<Session>(*this, std::move(sock));
        asio::post(io, [session] { session->start(); });
    }
    accept_next();
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

core::Result<std::unique_ptr<Server>> Server::start(std::shared_ptr<const Router> router, ListenSocket socket,
                                                    ServerOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->router = std::move(router);
    impl->options = options;
    impl->port = socket.port();
    unsigned n = std::max(1u, options.io_threads);
    for (unsigned i = 0; i < n; ++i) {
        impl->ios.push_back(std::make_unique<asio::io_context>(1));
        impl->guards.push_back(asio::make_work_guard(*impl->ios.back()));
    }
    impl->pool = std::make_unique<asio::thread_pool>(std::max(1u, options.blocking_threads));
    impl->light_pool = std::make_unique<asio::thread_pool>(std::max(1u, options.light_threads));
    impl->foreign_pool = std::make_unique<asio::thread_pool>(std::max(1u, options.foreign_threads));
    impl->acceptor = std::make_unique<tcp::acceptor>(*impl->ios[0]);
    impl->accept_pause = std::make_unique<asio::steady_timer>(*impl->ios[0]);
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&ss), &len);
    beast::error_code ec;
    int fd = socket.fd();
    impl->acceptor->assign(ss.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
    if (ec) return core::failf("serving on port {}: {}", impl->port, ec.message());
    socket.release();
    // The descriptor may come from elsewhere: make sure it is close-on-exec and non-blocking.
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    impl->acceptor->non_blocking(true, ec);
    impl->accept_next();
    for (auto& io : impl->ios) impl->threads.emplace_back([ctx = io.get()] { ctx->run(); });
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

core::Result<std::unique_ptr<Server>> Server::start(std::shared_ptr<const Router> router, std::string_view address,
                                                    uint16_t port, ServerOptions options) {
    auto socket = listen_tcp(address, port);
    if (!socket) return std::unexpected(std::move(socket).error());
    return start(std::move(router), std::move(*socket), options);
}

uint16_t Server::port() const { return impl_->port; }

void Server::spawn_blocking(std::function<void()> fn) {
    if (impl_->stopped.load()) return;
    asio::post(*impl_->pool, std::move(fn));
}

Server::Timer Server::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    Timer t{std::make_shared<Timer::State>()};
    if (impl_->stopped.load()) return t;
    auto& io = *impl_->ios[impl_->next_io.fetch_add(1) % impl_->ios.size()];
    auto timer = std::make_shared<asio::steady_timer>(io, delay);
    timer->async_wait([timer, state = t.state, fn = std::move(fn)](const beast::error_code& ec) {
        if (!ec && !state->cancelled.load()) fn();
    });
    return t;
}

void Server::stop() {
    Impl& s = *impl_;
    if (s.stopped.exchange(true)) return;
    std::promise<void> closed;
    asio::post(*s.ios[0], [&] {
        beast::error_code ec;
        s.acceptor->close(ec);
        s.accept_pause->cancel();
        closed.set_value();
    });
    closed.get_future().wait();
    {
        std::lock_guard g(s.live_mutex);
        for (auto& [_, weak] : s.live)
            if (auto gone = weak.lock()) gone->fire();
    }
    s.pool->join();
    s.light_pool->join();
    s.foreign_pool->join();
    for (auto& io : s.ios) io->stop();
    for (auto& t : s.threads) t.join();
    s.threads.clear();
}

}  // namespace orvane::http
