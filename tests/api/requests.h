#pragma once
// Requests for driving handlers without a socket, their answers as status and body, and a clock the
// test sets by hand.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/error.h"
#include "api/time_params.h"
#include "core/time.h"
#include "http/message.h"

namespace orvane::api::testing {

// A request as the server hands it over; from this computer unless `local` is false.
inline http::Request request(http::Method method, std::string target, std::string body = {}, bool local = true,
                             std::string content_type = "application/json") {
    http::Request r;
    r.method = method;
    r.method_text = std::string(http::method_name(method));
    r.target = target;
    size_t q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = target.substr(q + 1);
    if (!body.empty() || method == http::Method::Post) r.headers.set("content-type", content_type);
    r.body = std::move(body);
    r.peer_is_local = local;
    r.peer_address = local ? "127.0.0.1" : "192.168.1.5";
    return r;
}

inline http::Request with_param(http::Request r, std::string name, std::string value) {
    r.params.emplace_back(std::move(name), std::move(value));
    return r;
}

struct Reply {
    int status = 0;
    std::string body;
    std::string content_type;
};

// The answer a handler gives, an ApiError made into its JSON answer.
inline Reply reply(const Answer& a) {
    http::Response r = a ? *a : a.error().into_response();
    return {r.status, r.body, std::string(r.headers.get("content-type").value_or(""))};
}

// A clock that stands where the test puts it.
class ManualClock {
public:
    explicit ManualClock(core::Instant t = core::Instant::from_ymd_hms(2025, 6, 1, 12)) : t_(std::make_shared<Cell>(t)) {}
    core::Instant now() const { return t_->at(); }
    void set(core::Instant t) { t_->set(t); }
    void advance_seconds(int64_t s) { t_->set(t_->at().plus_seconds(s)); }
    void advance_nanos(int64_t n) { t_->set(t_->at().plus_nanos(n)); }
    UtcClock clock() const {
        return [cell = t_] { return cell->at(); };
    }

private:
    struct Cell {
        explicit Cell(core::Instant t) : secs(t.unix_seconds()), nanos(t.subsec_nanos()) {}
        std::atomic<int64_t> secs;
        std::atomic<uint32_t> nanos;
        core::Instant at() const { return core::Instant::from_unix(secs.load(), nanos.load()); }
        void set(core::Instant t) {
            secs.store(t.unix_seconds());
            nanos.store(t.subsec_nanos());
        }
    };
    std::shared_ptr<Cell> t_;
};

}  // namespace orvane::api::testing
