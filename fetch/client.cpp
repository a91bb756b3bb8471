/*
 * Turns a key into bytes by walking a list of mirrors in order, asking each up to a set number of
 * times, and folding the answers into one verdict: fetched, not published or failed. Client::get
 * does the walk, and get_text runs it for a whole object before checking the encoding. The
 * settings are fixed in create and held const behind a shared pointer, so copies of a client share
 * them. The framing checks at the end use no client: they judge bytes alone.
 */
#include "fetch/client.h"

#include <algorithm>
#include <limits>

#include "core/log.h"
#include "core/text.h"

namespace orvane::fetch {

using core::Error;
namespace {
constexpr const char* kTarget = "zel_fetch::client";
}

std::string FetchError::to_string() const {
    if (kind_ == Kind::NotPublished) return fmt::format("not published yet: {}", key_);
    return error_.to_string();
}

uint64_t retry_delay_ms(uint32_t attempt) {
    uint32_t shift = attempt == 0 ? 0 : attempt - 1;
    // Attempt 3 shifts by 2 and gives 2000 ms. From attempt 56 on the largest count is returned,
    // which also keeps the shift below 64, where it would be undefined.
    if (shift >= 55) return std::numeric_limits<uint64_t>::max();
    return uint64_t{500} << shift;
}

struct Client::State {
    std::vector<Mirror> mirrors;
    uint32_t attempts;
    HttpClient http;
    RetrySleep sleep;
};

core::Result<Client> Client::create(std::vector<Mirror> mirrors, uint32_t attempts,
                                    std::chrono::milliseconds request_timeout, RetrySleep sleep) {
    ORVANE_TRY(HttpClient http, HttpClient::create(HttpOptions{"zel-fetch/0.1.0 (marlinde-router)",
                                                               std::chrono::milliseconds(20'000), request_timeout}));
    // An empty std::function throws when called, so the default goes in before the state becomes
    // const.
    if (!sleep) sleep = [](const core::CancelToken& t, std::chrono::nanoseconds d) { return core::cancellable_sleep(t, d); };
    return Client(std::make_shared<const State>(
        State{std::move(mirrors), attempts == 0 ? 1u : attempts, std::move(http), std::move(sleep)}));
}

const std::vector<Mirror>& Client::mirrors() const { return state_->mirrors; }
uint32_t Client::attempts() const { return state_->attempts; }

FetchResult<Fetched> Client::get(std::string_view key, const Portion& portion, const core::CancelToken& cancel) const {
    const State& s = *state_;
    std::optional<std::string> range;
    if (portion.kind == Portion::Kind::Range) range = byte_range_header(portion.range);
    if (portion.kind == Portion::Kind::Probe) range = "bytes=0-15";
    const auto cancelled = [] { return std::unexpected(FetchError::failed(Error(std::string(kCancelled)))); };

    // Which answers have a body worth reading: everything else is dropped unread.
    const HttpClient::BodyChoice read_body = [&portion](long status) {
        if (status < 200 || status > 299) return false;
        if (portion.kind == Portion::Kind::Probe) return false;
        // The mirror is sending the whole object instead of the slice, so its body is left unread
        // and the answer is refused below.
        if (status == 200 && portion.kind == Portion::Kind::Range) return false;
        return true;
    };

    // The latest transient failure, and whether some mirror lacks the object; together they settle
    // the verdict after the walk.
    std::optional<Error> stored;
    bool absent = false;
    for (const Mirror& mirror : s.mirrors) {
        std::string url = fmt::format("{}{}", mirror.base, key);
        for (uint32_t attempt = 1; attempt <= s.attempts; ++attempt) {
            auto answer = s.http.get(url, range, cancel, read_body);
            Error failure;
            if (!answer) {
                if (answer.error().stage == HttpFailure::Stage::Cancelled) return cancelled();
                failure = answer.error().stage == HttpFailure::Stage::Body
                              ? std::move(answer.error().error).context("reading the body")
                              : std::move(answer.error().error).context(fmt::format("requesting {}", url));
            } else {
                long status = answer->status;
                // Absence is settled for this mirror, so its remaining attempts are skipped
                // without a wait and the next mirror is asked.
                if (status == 403 || status == 404) {
                    LOG_DEBUG(kTarget, "absent on this mirror", {"mirror", mirror.name}, {"key", key},
                              {"status", core::http_status_text(static_cast<int>(status))});
                    absent = true;
                    break;
                }
                if (status >= 200 && status <= 299) {
                    if (portion.kind == Portion::Kind::Probe) return Fetched{mirror, {}};
                    if (status == 200 && portion.kind == Portion::Kind::Range)
                        return std::unexpected(
                            FetchError::failed(Error(fmt::format("{} ignored the byte range for {}", mirror.name, key))));
                    return Fetched{mirror, std::move(answer->body)};
                }
                Error answered(fmt::format("{} answered {} for {}", mirror.name,
                                           core::http_status_text(static_cast<int>(status)), key));
                // Only 429 and 5xx lead to another attempt. Another status here, such as 400, ends
                // the call without asking the remaining mirrors.
                if (status != 429 && (status < 500 || status > 599)) return std::unexpected(FetchError::failed(answered));
                failure = std::move(answered);
            }
            LOG_DEBUG(kTarget, "fetch failed", {"mirror", mirror.name}, {"key", key}, {"attempt", attempt},
                      {"error", failure.message()});
            stored = std::move(failure);
            // No wait follows a mirror's last attempt: with 3 attempts the waits are 500 and 1000
            // ms, then the next mirror is asked at once.
            if (attempt < s.attempts) {
                // Held to about 34 years, so the wait's clock arithmetic cannot overflow.
                uint64_t ms = std::min<uint64_t>(retry_delay_ms(attempt), uint64_t{1} << 40);
                if (s.sleep(cancel, std::chrono::milliseconds(static_cast<int64_t>(ms)))) return cancelled();
            }
        }
    }
    // Nothing stored means that each mirror answered 403 or 404 at its first attempt, or that the
    // list is empty. One mirror absent and another answering 503 also ends as not published; 503
    // from both gives the last failure.
    if (!stored) return std::unexpected(FetchError::not_published(std::string(key)));
    if (!absent) return std::unexpected(FetchError::failed(std::move(*stored)));
    LOG_DEBUG(kTarget, "absent on a mirror, failing on another: not published yet", {"key", key},
              {"error", stored->message()});
    return std::unexpected(FetchError::not_published(std::string(key)));
}

namespace {

// The position of the first byte that does not start a valid UTF-8 sequence, and how it fails.
std::optional<std::string> utf8_problem(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t at = i;
        char32_t c = core::decode_utf8(s, i);
        // A genuine U+FFFD in the text takes three bytes, so a replacement character of another
        // length marks a bad sequence.
        if (c == 0xFFFD && i - at != 3) {
            auto b = static_cast<unsigned char>(s[at]);
            size_t need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
            // A text of 12 bytes ending in E2 82 at index 10 needs 3 bytes from there and has 2,
            // so it is called incomplete; a byte after the lead that is no continuation makes it
            // invalid instead.
            if (need > 1 && at + need > s.size()) {
                bool prefix = true;
                for (size_t k = at + 1; k < s.size(); ++k)
                    if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) prefix = false;
                if (prefix) return fmt::format("incomplete utf-8 byte sequence from index {}", at);
            }
            return fmt::format("invalid utf-8 sequence from index {}", at);
        }
    }
    return std::nullopt;
}

}  // namespace

FetchResult<FetchedText> Client::get_text(std::string_view key, const core::CancelToken& cancel) const {
    auto fetched = get(key, Portion::whole(), cancel);
    if (!fetched) return std::unexpected(std::move(fetched).error());
    if (auto problem = utf8_problem(fetched->body))
        return std::unexpected(FetchError::failed(
            Error(fmt::format("{} from {} is not UTF-8: {}", key, fetched->mirror.name, *problem))));
    return FetchedText{fetched->mirror, std::move(fetched->body)};
}

core::Status check_grib_framing(std::string_view first16, std::string_view last4, uint64_t n) {
    if (n < 16 || first16.size() < 16) return core::failf("message too short ({} bytes)", n);
    if (first16.substr(0, 4) != "GRIB") return core::fail("message does not start with GRIB");
    auto edition = static_cast<unsigned char>(first16[7]);
    if (edition != 2) return core::failf("GRIB edition {}, expected 2", edition);
    uint64_t declared = 0;
    // The length is big-endian: six zero bytes, then 01 2C, read as 300. It must equal n exactly,
    // so a cut message and one with bytes after it both fail.
    for (size_t i = 8; i < 16; ++i) declared = (declared << 8) | static_cast<unsigned char>(first16[i]);
    if (declared != n) return core::failf("indicator declares {} bytes, got {}", declared, n);
    if (last4 != "7777") return core::fail("message does not end with 7777");
    return {};
}

core::Status check_grib_framing(std::string_view b) {
    // Checked here as well, since with fewer than 4 bytes the subtraction below would wrap and
    // substr would throw.
    if (b.size() < 16) return core::failf("message too short ({} bytes)", b.size());
    return check_grib_framing(b.substr(0, 16), b.substr(b.size() - 4), b.size());
}

}  // namespace orvane::fetch
