#include "tests/support/kill_point/kill_point.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <filesystem>

#include <sqlite3.h>

namespace orvane::support {
namespace {

struct Moment {
    KillMoment moment;
    std::string_view text;
};
constexpr Moment kMoments[] = {
    {KillMoment::Row, "row"},
    {KillMoment::DatabaseWrite, "write"},
    {KillMoment::JournaledWrite, "journaled"},
    {KillMoment::RenameInto, "rename-into"},
    {KillMoment::RenamedInto, "renamed-into"},
    {KillMoment::RenamedFrom, "renamed-from"},
};

bool is_rename(KillMoment m) {
    return m == KillMoment::RenameInto || m == KillMoment::RenamedInto || m == KillMoment::RenamedFrom;
}

std::atomic<bool> armed{false};
KillPoint point;
std::atomic<long> seen{0};

// Counts a moment of the kind armed; the n-th ends the process where it stands.
void moment(KillMoment m) {
    if (!armed.load() || m != point.moment) return;
    if (seen.fetch_add(1) + 1 < point.count) return;
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
}

bool named(const char* path) {
    return path && std::filesystem::path(path).filename() == point.name;
}

// The file layer: SQLite's default one, with each write to a database file counted first.
sqlite3_vfs* base_vfs = nullptr;
sqlite3_vfs layer_vfs;
sqlite3_io_methods layer_methods;

struct LayerFile {
    sqlite3_file file;  // first: SQLite sees this
    sqlite3_file* base;
    const char* name;   // SQLite keeps it valid until the file is closed
    bool database;
};

sqlite3_file* base_of(sqlite3_file* f) { return reinterpret_cast<LayerFile*>(f)->base; }

int layer_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    auto* lf = reinterpret_cast<LayerFile*>(f);
    if (lf->database && lf->name) {
        moment(KillMoment::DatabaseWrite);
        const std::string journal = std::string(lf->name) + "-journal";
        if (::access(journal.c_str(), F_OK) == 0) moment(KillMoment::JournaledWrite);
    }
    return lf->base->pMethods->xWrite(lf->base, data, amount, offset);
}

int layer_close(sqlite3_file* f) { return base_of(f)->pMethods->xClose(base_of(f)); }
int layer_read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    return base_of(f)->pMethods->xRead(base_of(f), data, amount, offset);
}
int layer_truncate(sqlite3_file* f, sqlite3_int64 size) { return base_of(f)->pMethods->xTruncate(base_of(f), size); }
int layer_sync(sqlite3_file* f, int flags) { return base_of(f)->pMethods->xSync(base_of(f), flags); }
int layer_file_size(sqlite3_file* f, sqlite3_int64* size) { return base_of(f)->pMethods->xFileSize(base_of(f), size); }
int layer_lock(sqlite3_file* f, int lock) { return base_of(f)->pMethods->xLock(base_of(f), lock); }
int layer_unlock(sqlite3_file* f, int lock) { return base_of(f)->pMethods->xUnlock(base_of(f), lock); }
int layer_check_reserved(sqlite3_file* f, int* out) {
    return base_of(f)->pMethods->xCheckReservedLock(base_of(f), out);
}
int layer_file_control(sqlite3_file* f, int op, void* arg) {
    return base_of(f)->pMethods->xFileControl(base_of(f), op, arg);
}
int layer_sector_size(sqlite3_file* f) { return base_of(f)->pMethods->xSectorSize(base_of(f)); }
int layer_device(sqlite3_file* f) { return base_of(f)->pMethods->xDeviceCharacteristics(base_of(f)); }
int layer_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return base_of(f)->pMethods->xShmMap(base_of(f), page, size, extend, out);
}
int layer_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return base_of(f)->pMethods->xShmLock(base_of(f), offset, n, flags);
}
void layer_shm_barrier(sqlite3_file* f) { base_of(f)->pMethods->xShmBarrier(base_of(f)); }
int layer_shm_unmap(sqlite3_file* f, int del) { return base_of(f)->pMethods->xShmUnmap(base_of(f), del); }
int layer_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return base_of(f)->pMethods->xFetch(base_of(f), offset, amount, out);
}
int layer_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
    return base_of(f)->pMethods->xUnfetch(base_of(f), offset, p);
}

int layer_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    auto* lf = reinterpret_cast<LayerFile*>(f);
    lf->file.pMethods = nullptr;
    lf->base = reinterpret_cast<sqlite3_file*>(lf + 1);
    lf->name = name;
    lf->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = base_vfs->xOpen(base_vfs, name, lf->base, flags, out_flags);
    // Closed through the layer whenever the base file needs closing, as SQLite closes what it opened.
    if (lf->base->pMethods) lf->file.pMethods = &layer_methods;
    return rc;
}

// Every row a statement of any connection inserts.
void on_update(void*, int op, const char*, const char*, sqlite3_int64) {
    if (op == SQLITE_INSERT) moment(KillMoment::Row);
}

int on_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_update_hook(db, on_update, nullptr);
    return SQLITE_OK;
}

void install_layer() {
    base_vfs = sqlite3_vfs_find(nullptr);
    layer_vfs = *base_vfs;
    layer_vfs.zName = "orvane-kill-point";
    layer_vfs.szOsFile = static_cast<int>(sizeof(LayerFile)) + base_vfs->szOsFile;
    layer_vfs.pNext = nullptr;
    layer_vfs.xOpen = layer_open;
    layer_methods = sqlite3_io_methods{3,
                                       layer_close,
                                       layer_read,
                                       layer_write,
                                       layer_truncate,
                                       layer_sync,
                                       layer_file_size,
                                       layer_lock,
                                       layer_unlock,
                                       layer_check_reserved,
                                       layer_file_control,
                                       layer_sector_size,
                                       layer_device,
                                       layer_shm_map,
                                       layer_shm_lock,
                                       layer_shm_barrier,
                                       layer_shm_unmap,
                                       layer_fetch,
                                       layer_unfetch};
    sqlite3_vfs_register(&layer_vfs, 1);
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(on_connection));
}

}  // namespace

std::optional<KillPoint> parse_kill_point(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    KillPoint p;
    const std::string_view kind = text.substr(0, colon);
    bool known = false;
    for (const auto& m : kMoments)
        if (m.text == kind) {
            p.moment = m.moment;
            known = true;
        }
    if (!known) return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    const size_t name_at = rest.find(':');
    const std::string_view count = rest.substr(0, name_at);
    auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), p.count);
    if (ec != std::errc() || end != count.data() + count.size() || p.count < 1) return std::nullopt;
    if (name_at != std::string_view::npos) p.name = std::string(rest.substr(name_at + 1));
    if (is_rename(p.moment) == p.name.empty()) return std::nullopt;
    return p;
}

std::string to_string(const KillPoint& p) {
    std::string out;
    for (const auto& m : kMoments)
        if (m.moment == p.moment) out = std::string(m.text);
    out += ":" + std::to_string(p.count);
    if (!p.name.empty()) out += ":" + p.name;
    return out;
}

void arm_kill_point(const KillPoint& p) {
    point = p;
    seen = 0;
    install_layer();
    armed = true;
}

}  // namespace orvane::support

using orvane::support::KillMoment;

extern "C" int rename(const char* from, const char* to) noexcept {
    static auto real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
    const bool armed = orvane::support::armed.load();
    if (armed && orvane::support::named(to)) orvane::support::moment(KillMoment::RenameInto);
    const int rc = real(from, to);
    if (armed && rc == 0 && orvane::support::named(to)) orvane::support::moment(KillMoment::RenamedInto);
    if (armed && rc == 0 && orvane::support::named(from)) orvane::support::moment(KillMoment::RenamedFrom);
    return rc;
}
