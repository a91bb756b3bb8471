/*
 * Serves files held in memory from a loopback httplib server and logs what was asked. A request
 * enters Impl::handle on a worker thread, takes its scripted reply and a copy of its file, waits
 * out the delay, and gets its status and body from answer(). Tests change files and read the log
 * from their own thread, so that state sits behind one mutex, which is released during the wait.
 * The fake GRIB2 builders at the top make bytes to serve, with inventories whose offsets match
 * them.
 */
#include "tests/support/weather_server/weather_server.h"

#include <stdexcept>

#include <httplib.h>

#include "tests/support/loopback/loopback.h"

namespace orvane::support {

std::string fake_grib(size_t length, char fill) {
    // 16 bytes of indicator and 4 of end marker; anything shorter would make the two overlap.
    if (length < 20) throw std::invalid_argument("a fake GRIB2 message needs at least 20 bytes");
    std::string m(length, fill);
    m.replace(0, 4, "GRIB");
    m[4] = 0;
    m[5] = 0;
    m[6] = 0;  // discipline
    m[7] = 2;  // edition
    // Big-endian, in bytes 8 to 15: a length of 300 (0x12C) leaves six zeros, then 1 and 44.
    for (int i = 0; i < 8; ++i) m[8 + i] = static_cast<char>((static_cast<uint64_t>(length) >> (8 * (7 - i))) & 0xFF);
    m.replace(length - 4, 4, "7777");
    return m;
}

namespace {
// Escapes quotes and backslashes alone, so the text must hold no control characters.
std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
}  // namespace

FakeFile fake_grib_file(std::string_view date, const std::vector<FakeField>& fields) {
    FakeFile f;
    size_t n = 1;
    for (const auto& field : fields) {
        // Taken before the message is appended, so it is where this message starts: messages of
        // 100 and 50 bytes get offsets 0 and 100.
        size_t offset = f.bytes.size();
        f.idx += std::to_string(n) + ":" + std::to_string(offset) + ":d=" + std::string(date) + ":" + field.param + ":" +
                 field.level + ":" + field.forecast + ":\n";
        f.index += "{\"domain\": \"g\", \"date\": " + json_string(date) + ", \"param\": " + json_string(field.param) +
                   ", \"levtype\": \"sfc\", \"step\": " + json_string(field.forecast) +
                   ", \"_offset\": " + std::to_string(offset) + ", \"_length\": " + std::to_string(field.bytes.size()) +
                   "}\n";
        f.bytes += field.bytes;
        ++n;
    }
    return f;
}

struct WeatherServer::Impl {
    httplib::Server server;
    std::optional<LoopbackThread> loop;

    // Guards the files, the delay, the log and the counters below; scripts and loop are used
    // without it.
    mutable std::mutex mutex;
    struct File {
        std::string bytes;
        bool published = true;
    };
    std::map<std::string, File> files;
    ReplyScripts<Reply> scripts;
    std::chrono::milliseconds slow{0};
    std::vector<Request> requests;
    std::map<std::string, size_t> arrivals;
    size_t in_flight = 0;
    size_t max_in_flight = 0;

    void handle(const httplib::Request& req, httplib::Response& res) {
        // The fixture answers ranges itself, exactly as scripted; the library must not apply them again.
        const_cast<httplib::Request&>(req).ranges.clear();
        auto arrived = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(mutex);
            max_in_flight = std::max(max_in_flight, ++in_flight);
        }
        std::string path = req.path.substr(req.path.starts_with('/') ? 1 : 0);
        {
            // Counted before the wait, so arrived() sees a request that a delay still holds.
            std::lock_guard lock(mutex);
            ++arrivals[path];
        }
        std::optional<std::string> range;
        if (req.has_header("Range")) range = req.get_header_value("Range");

        Reply reply = scripts.next(path);
        std::optional<File> file;
        std::chrono::milliseconds extra;
        {
            std::lock_guard lock(mutex);
            // A copy, so a put, publish or remove during the wait leaves this answer as it stood
            // on arrival, and the body is built without the lock.
            if (auto f = files.find(path); f != files.end()) file = f->second;
            extra = slow;
        }
        // Waits with the mutex released; holding it would stall the other requests and the test's
        // own calls.
        loop->pause(reply.delay + extra);

        answer(reply, file, range, res);
        // Logged after answer() has set the status, so the list is in order of completion, not
        // arrival; `at` keeps the arrival time. The client may not have the body yet when the
        // entry appears.
        std::lock_guard lock(mutex);
        --in_flight;
        requests.push_back(Request{path, range, req.get_header_value("User-Agent"), arrived,
                                   res.status});
    }

    static void answer(const Reply& reply, const std::optional<File>& file, const std::optional<std::string>& range,
                       httplib::Response& res) {
        // Redirects and scripted statuses come before the file check, so they also work for a path
        // with no file; Whole and Short still give 404 there.
        if (reply.kind == Reply::Kind::Redirect) {
            res.status = reply.status;
            res.set_header("Location", reply.location);
            return;
        }
        if (reply.kind == Reply::Kind::Status) {
            res.status = reply.status;
            res.set_content("scripted answer", "text/plain");
            return;
        }
        if (!file || !file->published) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        const std::string& bytes = file->bytes;
        if (!range || reply.kind == Reply::Kind::Whole) {
            res.status = 200;
            // The cut is capped at the file's size, since the unsigned subtraction would wrap:
            // cutting 500 from 300 bytes leaves an empty body. Short without a range ends up here
            // too.
            std::string body = bytes.substr(0, bytes.size() - std::min(reply.cut, bytes.size()));
            res.set_content(body, "application/octet-stream");
            return;
        }
        // "bytes=first-" or "bytes=first-last".
        size_t first = 0, last = bytes.empty() ? 0 : bytes.size() - 1;
        bool ok = range->starts_with("bytes=");
        std::string range_text = ok ? range->substr(6) : "";
        auto dash = range_text.find('-');
        // A dash in first place, as in "bytes=-5", is refused, so suffix ranges get 416.
        ok = ok && dash != std::string::npos && dash > 0;
        try {
            if (ok) {
                first = std::stoull(range_text.substr(0, dash));
                // An open end keeps `last` at the file's final byte, and a larger end is clamped
                // to it: "bytes=10-999" of 300 bytes gives 10 to 299.
                if (dash + 1 < range_text.size()) last = std::min<size_t>(std::stoull(range_text.substr(dash + 1)), last);
            }
        } catch (const std::exception&) {
            // stoull throws on text without leading digits and on overflow; both become 416.
            ok = false;
        }
        // An empty file lands here for any range, as first can't be below a size of 0.
        if (!ok || first >= bytes.size() || last < first) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(bytes.size()));
            return;
        }
        std::string body = bytes.substr(first, last - first + 1);
        if (reply.kind == Reply::Kind::Short) body.resize(body.size() - std::min(reply.cut, body.size()));
        res.status = 206;
        // Describes the bytes as sent, after the cut: 0-99 of 300 cut by 10 reads "bytes
        // 0-89/300".
        res.set_header("Content-Range",
                       "bytes " + std::to_string(first) + "-" + std::to_string(first + (body.empty() ? 0 : body.size() - 1)) +
                           "/" + std::to_string(bytes.size()));
        res.set_content(body, "application/octet-stream");
    }
};

WeatherServer::WeatherServer() : impl_(std::make_unique<Impl>()) {
    // Capturing `this` holds up because the server can be neither copied nor moved.
    impl_->server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); });
    // Enough workers that slow answers do not hold up the others; connections kept alive like a mirror's.
    impl_->server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    impl_->server.set_keep_alive_max_count(1000);
    // Comes after the route, pool and keep-alive settings, so the loop is given a configured
    // server.
    impl_->loop.emplace(impl_->server, "the weather server");
    port_ = impl_->loop->port();
}

// Members are destroyed in reverse order, so without this reset the mutex, files and log would go
// before the loop whose handlers use them.
WeatherServer::~WeatherServer() { impl_->loop.reset(); }

std::string WeatherServer::base_url() const { return impl_->loop->base_url(); }

void WeatherServer::put(const std::string& path, std::string bytes, bool published) {
    std::lock_guard lock(impl_->mutex);
    impl_->files[path] = Impl::File{std::move(bytes), published};
}

void WeatherServer::publish(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    // A path that was never put gets an empty published file, as operator[] creates it.
    impl_->files[path].published = true;
}

void WeatherServer::remove(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->files.erase(path);
}

void WeatherServer::script(const std::string& path, std::vector<Reply> replies) { impl_->scripts.script(path, replies); }

void WeatherServer::always(const std::string& path, Reply reply) { impl_->scripts.always(path, std::move(reply)); }

void WeatherServer::slow_all(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->slow = delay;
}

std::vector<WeatherServer::Request> WeatherServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so the caller can walk it while new requests are logged.
    return impl_->requests;
}

std::vector<WeatherServer::Request> WeatherServer::requests_of(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<Request> out;
    for (const auto& r : impl_->requests)
        if (r.path == path) out.push_back(r);
    return out;
}

size_t WeatherServer::max_in_flight() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->max_in_flight;
}

size_t WeatherServer::count(const std::string& path) const { return requests_of(path).size(); }

size_t WeatherServer::arrived(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    auto a = impl_->arrivals.find(path);
    return a == impl_->arrivals.end() ? 0 : a->second;
}

void WeatherServer::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    // The in-flight counts and their peak stay. A request still waiting now is logged when it
    // finishes, though its arrival has been forgotten.
    impl_->requests.clear();
    impl_->arrivals.clear();
}

}  // namespace orvane::support
