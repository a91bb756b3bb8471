#pragma once
// A loopback stand-in for a weather model's mirror: serves a tree of files at
// http://127.0.0.1:<port>/, answers byte ranges with 206, and can be scripted per path (404 until
// published, a status, 503 k times then the file, 200 for a range, a body cut short, slow answers).
// It records every request it gets. Its GRIB2 messages may be small framed fakes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::support {

// One GRIB2 message of `length` bytes (at least 20): "GRIB", edition 2, the length in the indicator,
// filler, "7777". Only its framing is real.
std::string fake_grib(size_t length, char fill = 'x');

struct FakeField {
    std::string param;     // "UGRD" (NOAA) or "10u" (ECMWF)
    std::string level;     // "10 m above ground"; unused by the ECMWF index
    std::string forecast;  // "6 hour fcst", "anl"; the ECMWF index takes it as "step"
    std::string bytes;     // the message
};

// A multi-message file with its two kinds of inventory.
struct FakeFile {
    std::string bytes;
    std::string idx;    // NOAA lines "n:offset:d=DATE:PARAM:LEVEL:FORECAST:"
    std::string index;  // ECMWF JSON lines with "_offset" and "_length"
};
FakeFile fake_grib_file(std::string_view date, const std::vector<FakeField>& fields);

class WeatherServer {
public:
    // How one request is answered.
    struct Reply {
        enum class Kind {
            Serve,   // the file: 206 for a range, 200 whole; 404 when absent or not published
            Status,  // the status, with a short text body
            Whole,   // 200 with the whole file, whatever range was asked
            Short,   // like Serve, the body cut short by `cut` bytes
            Redirect,  // 302 to `location`
        };
        Kind kind = Kind::Serve;
        int status = 0;
        size_t cut = 0;
        std::chrono::milliseconds delay{0};  // waited before answering
        std::string location;

        static Reply serve() { return {}; }
        static Reply with_status(int s) { return {Kind::Status, s, 0, {}, {}}; }
        static Reply whole() { return {Kind::Whole, 0, 0, {}, {}}; }
        static Reply cut_short(size_t bytes) { return {Kind::Short, 0, bytes, {}, {}}; }
        static Reply redirect(std::string to) { return {Kind::Redirect, 302, 0, {}, std::move(to)}; }
        Reply after(std::chrono::milliseconds d) const {
            Reply r = *this;
            r.delay = d;
            return r;
        }
    };

    struct Request {
        std::string path;  // without the leading "/"
        std::optional<std::string> range;
        std::string user_agent;
        std::chrono::steady_clock::time_point at;
        int status = 0;  // what was answered
    };

    WeatherServer();
    ~WeatherServer();
    WeatherServer(const WeatherServer&) = delete;
    WeatherServer& operator=(const WeatherServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string base_url() const;

    // A file at the path (no leading "/"); an unpublished file answers 404 until publish().
    void put(const std::string& path, std::string bytes, bool published = true);
    void publish(const std::string& path);
    void remove(const std::string& path);
    // Answers for the next requests of the path, one each, in order; afterwards the path's standing reply.
    void script(const std::string& path, std::vector<Reply> replies);
    // The reply of every request of the path once its script is used up (Serve unless set).
    void always(const std::string& path, Reply reply);
    // A delay added to every answer.
    void slow_all(std::chrono::milliseconds delay);

    std::vector<Request> requests() const;
    std::vector<Request> requests_of(const std::string& path) const;
    size_t count(const std::string& path) const;
    // Requests of the path that have arrived, answered or still held by a delay (count() has only
    // the answered ones): what a test waits for to know a slow answer is under way.
    size_t arrived(const std::string& path) const;
    // The most requests that were being answered at one time.
    size_t max_in_flight() const;
    void clear_requests();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace orvane::support
