/*
 * Serves files over HTTP or HTTPS from a running server thread and keeps a log of what it was
 * asked. A request is handled on one of the server's pool threads: it takes the path's next reply
 * from the scripts, waits out its delay, looks the file up in memory and then in the folder, fills
 * in the response and logs the request. The test's own calls come from another thread, so the
 * files and the log share one mutex, and each new log entry wakes those waiting for a count.
 */
#include "tests/support/file_host/file_host.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "tests/support/loopback/loopback.h"

namespace orvane::support {

namespace fs = std::filesystem;

namespace {

// The casts matter: std::tolower is undefined for a negative char, which any byte from 0x80 up may
// be.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<std::string> FileHost::Request::header(std::string_view name) const {
    // Headers stay in the order they were logged, so a repeated name gives its first value; no
    // match gives nullopt, while a header sent empty gives an empty string.
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

// The handler threads and the test both reach this state through the FileHost that owns it.
struct FileHost::Impl {
    fs::path root;
    std::unique_ptr<httplib::Server> server;
    bool tls = false;
    std::optional<LoopbackThread> loop;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    struct File {
        std::string bytes;
        std::string content_type;
    };
    std::map<std::string, File> files;
    ReplyScripts<Reply> scripts;
    std::vector<Request> requests;

    // Memory comes first, so a put hides a folder file of the same path. The result is a copy: the
    // lock is let go before anything is sent, and a later put or remove does not disturb an answer
    // under way.
    std::optional<File> find_file(const std::string& path) {
        {
            std::lock_guard lock(mutex);
            if (auto f = files.find(path); f != files.end()) return f->second;
        }
        // An empty root means no folder was given; an empty path would name the folder itself.
        if (root.empty() || path.empty()) return std::nullopt;
        fs::path rel(path);
        for (const auto& part : rel)
            if (part == "..") return std::nullopt;
        fs::path full = root / rel;
        std::error_code ec;
        // With the error code a failed lookup counts as no file instead of throwing; a directory
        // is no regular file either, so both end in a 404.
        if (!fs::is_regular_file(full, ec)) return std::nullopt;
        std::ifstream in(full, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return File{s.str(), "application/octet-stream"};
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        // Taken before the scripted delay, so the logged time is when the request came in and not
        // when it was answered.
        auto arrived = std::chrono::steady_clock::now();
        // One leading slash is dropped to match the keys of put and script: "/a/b.bin" becomes
        // "a/b.bin".
        std::string path = req.path.substr(req.path.starts_with('/') ? 1 : 0);
        Reply reply = scripts.next(path);
        loop->pause(reply.delay);
        // Only a served file is cut to a range; every other answer goes out as scripted.
        if (reply.kind != Reply::Kind::Serve) const_cast<httplib::Request&>(req).ranges.clear();
        // The lookup follows the delay, so a file put or removed while the request waits still
        // counts.
        answer(reply, find_file(path), res);
        for (const auto& [k, v] : reply.headers) res.set_header(k, v);

        // A served file's status is set by the server after this handler: as it will set it.
        int status = res.status != -1 ? res.status : req.ranges.empty() ? 200 : 206;
        // For a plain served file res.status is still -1 here and 200 or 206 is logged; a missing
        // file has already set 404.
        Request r{req.method, path, req.target, {}, status, arrived};
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
        {
            std::lock_guard lock(mutex);
            // The log entry is made before the server sends the response, so a waiter can wake
            // while a slow body is still on its way.
            requests.push_back(std::move(r));
        }
        changed.notify_all();
    }

    // Status and Bytes need no file and are settled first; every other kind turns into a 404 when
    // there is none.
    void answer(const Reply& reply, const std::optional<File>& file, httplib::Response& res) {
        switch (reply.kind) {
            case Reply::Kind::Status:
                res.status = reply.status;
                res.set_content(reply.body.empty() ? "scripted answer" : reply.body, "text/plain");
                return;
            case Reply::Kind::Bytes:
                res.status = 200;
                res.set_content(reply.body, "application/octet-stream");
                return;
            default:
                break;
        }
        if (!file) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        // The providers below run after this method has returned, when `file` is gone; each keeps
        // the bytes alive through its own shared pointer.
        auto bytes = std::make_shared<const std::string>(file->bytes);
        if (reply.kind == Reply::Kind::Serve) {
            // The status is left to the server: 206 for a range it cuts the file to, 200 without one.
            res.set_content(*bytes, file->content_type);
            return;
        }
        res.status = 200;
        if (reply.kind == Reply::Kind::Short) {
            // Capped at the file: cut_short(3) on 10 bytes announces 10 and sends 3, cut_short(50)
            // sends the 10 there are.
            size_t sent = std::min(reply.sent, bytes->size());
            res.set_content_provider(bytes->size(), file->content_type,
                                     [bytes, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset < sent) sink.write(bytes->data() + offset, sent - offset);
                                         return false;  // the connection is dropped short of the length
                                     });
        } else if (reply.kind == Reply::Kind::Announce) {
            res.set_content_provider(static_cast<size_t>(reply.announced), file->content_type,
                                     [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset < bytes->size())
                                             sink.write(bytes->data() + offset, bytes->size() - offset);
                                         return false;  // the connection is dropped short of the length
                                     });
        } else if (reply.kind == Reply::Kind::Chunked) {
            // A chunk of 0, the default, would send nothing and never reach the end; it counts as
            // 1.
            size_t chunk = std::max<size_t>(reply.chunk, 1);
            auto pause = reply.pause;
            // The progress lives on the heap because the lambda cannot change its own captures and
            // copies of it must share one count.
            auto offset = std::make_shared<size_t>(0);
            res.set_chunked_content_provider(file->content_type, [this, bytes, chunk, pause, offset](size_t, httplib::DataSink& sink) {
                // Tested before the pause, so an empty file ends at once and no pause follows the
                // last chunk.
                if (*offset == bytes->size()) {
                    sink.done();
                    return true;
                }
                if (!loop->pause(pause)) return false;
                size_t n = std::min(chunk, bytes->size() - *offset);
                bool ok = sink.write(bytes->data() + *offset, n);
                *offset += n;
                return ok;
            });
        } else {
            size_t chunk = std::max<size_t>(reply.chunk, 1);
            auto pause = reply.pause;
            // The server calls back with the offset reached until the whole length is sent: 10
            // bytes in chunks of 4 go out as 4, 4 and 2, each after a pause.
            res.set_content_provider(bytes->size(), file->content_type,
                                     [this, bytes, chunk, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (!loop->pause(pause)) return false;
                                         size_t n = std::min(chunk, bytes->size() - offset);
                                         return sink.write(bytes->data() + offset, n);
                                     });
        }
    }
};

// The handler and the thread pool are set before the loop is started, as requests may come in from
// then on; the port is known only after that.
FileHost::FileHost(fs::path root, std::optional<Tls> tls) : impl_(std::make_unique<Impl>()) {
    impl_->root = std::move(root);
    if (tls) {
        impl_->server = std::make_unique<httplib::SSLServer>(tls->cert.c_str(), tls->key.c_str());
        // Without this check a bad certificate or key would show up later, as a server that cannot
        // serve.
        if (!static_cast<httplib::SSLServer&>(*impl_->server).is_valid())
            throw std::runtime_error("the file host cannot use " + tls->cert.string());
        impl_->tls = true;
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
    impl_->server->Get(".*", handler);
    // Eight workers let other requests through while a slow or delayed answer holds one. The
    // server takes over the pool and deletes it.
    impl_->server->new_task_queue = [] { return new httplib::ThreadPool(8); };
    impl_->loop.emplace(*impl_->server, "the file host");
    port_ = impl_->loop->port();
}

// The loop goes first, while the rest of Impl is whole. Left to Impl's own destruction, the mutex,
// files, scripts and requests, declared after it, would be gone before it.
FileHost::~FileHost() { impl_->loop.reset(); }

std::string FileHost::base_url() const {
    std::string url = impl_->loop->base_url();
    // The first four characters, "http", are replaced and the rest kept.
    return impl_->tls ? "https" + url.substr(4) : url;
}

const fs::path& FileHost::root() const { return impl_->root; }

void FileHost::put(const std::string& path, std::string bytes, std::string content_type) {
    std::lock_guard lock(impl_->mutex);
    impl_->files[path] = Impl::File{std::move(bytes), std::move(content_type)};
}

void FileHost::remove(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->files.erase(path);
}

// Scripts are not covered by the mutex here; they are reached through ReplyScripts alone.
void FileHost::script(const std::string& path, std::vector<Reply> replies) { impl_->scripts.script(path, replies); }

void FileHost::always(const std::string& path, Reply reply) { impl_->scripts.always(path, std::move(reply)); }

std::vector<FileHost::Request> FileHost::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

size_t FileHost::count(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    return std::count_if(impl_->requests.begin(), impl_->requests.end(),
                         [&](const Request& r) { return r.path == path; });
}

// The count is tested before any waiting, so one already reached returns at once. It covers the
// log since the last clear_requests, whatever the status of the answers.
bool FileHost::wait_for_count(const std::string& path, size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] {
        return static_cast<size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                                 [&](const Request& r) { return r.path == path; })) >= n;
    });
}

// Empties the log only: files, scripts and standing replies stay as they are.
void FileHost::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

}  // namespace orvane::support
