/*
 * Records the process's fdatasync, fsync, rename and link calls by defining functions of those
 * names, which log a call and pass it on to the next definition. Constructing a SyncLog empties
 * one process-wide log and turns recording on; destroying it turns recording off. As the log and
 * the flag are shared, two SyncLog objects must not overlap in time.
 */
#include "tests/support/sync_log/sync_log.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>

namespace orvane::support {
namespace {

std::mutex log_mutex;
std::vector<SyncCall> log;
std::atomic<bool> logging{false};

std::string path_of(int fd) {
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminating zero, so the string is built from the returned length; a
    // failure gives an empty path.
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void record(SyncCall c) {
    if (!logging.load()) return;
    std::lock_guard lock(log_mutex);
    log.push_back(std::move(c));
}

template <class F>
F real(const char* name) {
    // RTLD_NEXT searches after this object; a lookup that found the wrapper itself would recurse
    // without end.
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

SyncLog::SyncLog() {
    std::lock_guard lock(log_mutex);
    log.clear();
    logging = true;
}

SyncLog::~SyncLog() { logging = false; }

std::vector<SyncCall> SyncLog::calls() const {
    std::lock_guard lock(log_mutex);
    return log;
}

long SyncLog::find(const SyncCall& c, long from) const {
    // Searches a copy, so the lock is not held meanwhile. Passing the last result plus one as the
    // start checks that one call came after another.
    auto all = calls();
    for (long i = from < 0 ? 0 : from; i < static_cast<long>(all.size()); ++i)
        if (all[static_cast<size_t>(i)] == c) return i;
    return -1;
}

std::string to_string(const SyncCall& c) { return c.call + " " + c.path + (c.to.empty() ? "" : " -> " + c.to); }

}  // namespace orvane::support

using orvane::support::SyncCall;

extern "C" {

int fdatasync(int fd) {
    static auto f = orvane::support::real<int (*)(int)>("fdatasync");
    // Testing the flag here too spares the readlink when nothing records. The entry is made before
    // the real call, so failed calls are logged as well.
    if (orvane::support::logging.load()) orvane::support::record(SyncCall{"fdatasync", orvane::support::path_of(fd), {}});
    return f(fd);
}

int fsync(int fd) {
    static auto f = orvane::support::real<int (*)(int)>("fsync");
    if (orvane::support::logging.load()) orvane::support::record(SyncCall{"fsync", orvane::support::path_of(fd), {}});
    return f(fd);
}

int rename(const char* from, const char* to) noexcept {
    static auto f = orvane::support::real<int (*)(const char*, const char*)>("rename");
    orvane::support::record(SyncCall{"rename", from, to});
    return f(from, to);
}

int link(const char* from, const char* to) noexcept {
    static auto f = orvane::support::real<int (*)(const char*, const char*)>("link");
    orvane::support::record(SyncCall{"link", from, to});
    return f(from, to);
}

}  // extern "C"
