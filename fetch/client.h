#pragma once
// The download client of one model: fetches an object (a GRIB2 file, one message of it by byte range,
// or an inventory) from the model's mirrors in their order, retries transient failures on a mirror
// with a growing delay, and tells apart "fetched", "not published yet" and "failed".

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/error.h"
#include "fetch/http.h"
#include "fetch/idx.h"
#include "fetch/model.h"

namespace orvane::fetch {

// What one request asks of a mirror.
struct Portion {
    enum class Kind { Whole, Range, Probe };
    Kind kind = Kind::Whole;
    ByteRange range;  // for Kind::Range

    static Portion whole() { return {}; }
    static Portion of(ByteRange r) { return {Kind::Range, r}; }
    // "bytes=0-15": only whether the object exists; the body is not read.
    static Portion probe() { return {Kind::Probe, {}}; }
};

struct Fetched {
    Mirror mirror;     // the mirror that answered; its name is the stored message's source
    std::string body;  // empty for a probe
};

struct FetchedText {
    Mirror mirror;
    std::string text;  // valid UTF-8
};

class FetchError {
public:
    // NotWritten: the bytes came, and writing them to the archive failed (a Failed of its own kind).
    enum class Kind { NotPublished, Failed, NotWritten };

    static FetchError not_published(std::string key) { return FetchError(Kind::NotPublished, std::move(key), {}); }
    static FetchError failed(core::Error error) { return FetchError(Kind::Failed, {}, std::move(error)); }
    static FetchError not_written(core::Error error) { return FetchError(Kind::NotWritten, {}, std::move(error)); }

    Kind kind() const { return kind_; }
    bool not_published() const { return kind_ == Kind::NotPublished; }
    bool not_written() const { return kind_ == Kind::NotWritten; }
    // The object's key, for NotPublished.
    const std::string& key() const { return key_; }
    // The failure, for Failed and NotWritten.
    const core::Error& error() const { return error_; }
    // A text for logs: "not published yet: {key}" or the failure's chain.
    std::string to_string() const;

private:
    FetchError(Kind k, std::string key, core::Error e) : kind_(k), key_(std::move(key)), error_(std::move(e)) {}
    Kind kind_;
    std::string key_;
    core::Error error_;
};

template <class T>
using FetchResult = std::expected<T, FetchError>;

// The wait between attempts; returns true when the token cut it short. Tests pass their own.
using RetrySleep = std::function<bool(const core::CancelToken&, std::chrono::nanoseconds)>;

// The wait after failed attempt n (1-based): 500 * 2^(n-1) ms, held at the largest u64 count.
uint64_t retry_delay_ms(uint32_t attempt);

// The error of a call that its cancel token stopped.
inline constexpr std::string_view kCancelled = "cancelled";

class Client {
public:
    // User agent "zel-fetch/0.1.0 (marlinde-router)", 20 s to connect, the given bound on a whole
    // exchange. Attempts of 0 count as 1. Fails with "building the HTTP client".
    static core::Result<Client> create(std::vector<Mirror> mirrors, uint32_t attempts,
                                       std::chrono::milliseconds request_timeout, RetrySleep sleep = {});

    // Blocks the calling thread; a cancelled token ends the call within a second with
    // FetchError::failed("cancelled"). Safe to call from many threads at once.
    FetchResult<Fetched> get(std::string_view key, const Portion& portion,
                             const core::CancelToken& cancel = core::CancelToken()) const;
    // get with Portion::whole, the body checked to be UTF-8.
    FetchResult<FetchedText> get_text(std::string_view key, const core::CancelToken& cancel = core::CancelToken()) const;

    const std::vector<Mirror>& mirrors() const;
    uint32_t attempts() const;

    struct State;

private:
    explicit Client(std::shared_ptr<const State> s) : state_(std::move(s)) {}
    std::shared_ptr<const State> state_;
};

// Accepts exactly one whole GRIB2 message: "GRIB", edition 2, the declared length, "7777" at the end.
core::Status check_grib_framing(std::string_view bytes);
// The same from a message's first 16 bytes, its last 4 and its length, for a file not read whole.
core::Status check_grib_framing(std::string_view first16, std::string_view last4, uint64_t size);

}  // namespace orvane::fetch
