#include "fetch/catalogue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <sqlite3.h>

#include "core/file.h"
#include "core/text.h"

namespace orvane::fetch {

using core::Instant;
using sqlite::Stmt;

std::string catalogue_time(Instant t) { return core::format_rfc3339(Instant::from_unix(t.unix_seconds())); }

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS messages ("
    "model TEXT NOT NULL, "
    "product TEXT NOT NULL, "
    "cycle TEXT NOT NULL, "
    "lead_h INTEGER NOT NULL, "
    "variable TEXT NOT NULL, "
    "level TEXT NOT NULL, "
    "path TEXT NOT NULL, "
    "bytes INTEGER NOT NULL, "
    "source TEXT NOT NULL, "
    "msg_num INTEGER NOT NULL, "
    "offset INTEGER NOT NULL, "
    "fetched_at TEXT NOT NULL, "
    "PRIMARY KEY (model, product, cycle, lead_h, variable, level)); "
    "CREATE INDEX IF NOT EXISTS messages_by_cycle ON messages (model, product, cycle, lead_h);";

core::Result<Instant> parse_time(const std::string& text) {
    return core::with_context_lazy(core::parse_rfc3339(text), [&] { return fmt::format("bad time {}", text); });
}

// A time the program wrote: one that does not parse is damage of the file.
core::Result<Instant> parse_stored_time(const Stmt& s, const std::string& text) {
    auto t = parse_time(text);
    if (!t) return std::unexpected(s.refuse(std::move(t).error()));
    return t;
}

core::Result<Instant> read_time(const Stmt& s, int col) {
    ORVANE_TRY(std::string text, s.text(col));
    return parse_stored_time(s, text);
}

core::Result<CatalogueRow> read_row(const Stmt& s) {
    CatalogueRow r;
    ORVANE_TRY(r.model, s.text(0));
    ORVANE_TRY(r.product, s.text(1));
    ORVANE_TRY(r.cycle, read_time(s, 2));
    ORVANE_TRY(r.lead_h, s.uint32(3));
    ORVANE_TRY(r.variable, s.text(4));
    ORVANE_TRY(r.level, s.text(5));
    // Only the readers of the file care for its path, and they refuse an empty one.
    if (auto path = s.row_text(6)) r.path = std::move(*path);
    ORVANE_TRY(r.bytes, s.int64(7));
    ORVANE_TRY(r.source, s.text(8));
    ORVANE_TRY(r.msg_num, s.uint32(9));
    ORVANE_TRY(r.offset, s.int64(10));
    ORVANE_TRY(r.fetched_at, read_time(s, 11));
    return r;
}

// Binds the (model, product, cycle) that most queries start with.
core::Status bind_run(Stmt& s, std::string_view model, std::string_view product, Instant cycle) {
    ORVANE_TRY_STATUS(s.bind(1, model));
    ORVANE_TRY_STATUS(s.bind(2, product));
    return s.bind(3, catalogue_time(cycle));
}

core::Status bind_key(Stmt& s, const CatalogueRow& r) {
    ORVANE_TRY_STATUS(bind_run(s, r.model, r.product, r.cycle));
    ORVANE_TRY_STATUS(s.bind(4, static_cast<int64_t>(r.lead_h)));
    ORVANE_TRY_STATUS(s.bind(5, r.variable));
    return s.bind(6, r.level);
}

core::Status run(Stmt& s) {
    while (true) {
        ORVANE_TRY(bool row, s.step());
        if (!row) return {};
    }
}

}  // namespace

core::Result<Catalogue> Catalogue::open(const std::filesystem::path& path) {
    int code = 0;
    return open_file(path, code, false);
}

namespace {

namespace fs = std::filesystem;

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path out = path;
    out += std::string(suffix);
    return out;
}

// The catalogue's file and the names SQLite keeps beside it (its log, index and rollback journal):
// what stands at them belongs together.
constexpr std::string_view kNames[] = {"", "-wal", "-shm", "-journal"};

// The temporary name a catalogue is made under before it takes its own.
constexpr std::string_view kTemporary = ".part";

bool is_damage(int sqlite_code) {
    return (sqlite_code & 0xff) == SQLITE_CORRUPT || (sqlite_code & 0xff) == SQLITE_NOTADB;
}

// Whether the first bytes of a regular file are a database's; none when they cannot be read (the
// opening then says why).
std::optional<bool> has_database_header(const fs::path& path) {
    static constexpr std::string_view kHeader("SQLite format 3\0", 16);
    auto fd = core::open_regular_file(path);
    if (!fd) return std::nullopt;
    char buf[kHeader.size()];
    size_t got = 0;
    while (got < sizeof buf) {
        ssize_t n = ::read(*fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(*fd);
    return std::string_view(buf, got) == kHeader;
}

// What stands at the catalogue's names before SQLite opens them, and would fail it at every start
// or have it fold a log into a file that is no database: none when SQLite may open them.
std::optional<core::Error> unusable_files(const fs::path& path) {
    for (std::string_view suffix : kNames) {
        const fs::path name = with_suffix(path, suffix);
        std::error_code ec;
        const fs::file_status status = fs::status(name, ec);
        if (ec || !fs::exists(status)) continue;
        // A folder fails every opening; a FIFO or a device would hold the start in the first read.
        std::optional<core::Error> found;
        if (fs::is_directory(status)) found = core::Error(core::os_error_text(EISDIR));
        else if (!fs::is_regular_file(status)) found = core::Error(std::string(core::kNotRegularFile));
        if (found && suffix == "-wal") return std::move(*found).context(fmt::format("its log {}", name.string()));
        if (found && suffix == "-shm") return std::move(*found).context(fmt::format("its index {}", name.string()));
        if (found && suffix == "-journal")
            return std::move(*found).context(fmt::format("its journal {}", name.string()));
        if (found) return found;
        if (!suffix.empty()) continue;
        // SQLite takes an empty file for a new database, and a file of another kind beside an old
        // log for the database that log belongs to.
        const uintmax_t size = fs::file_size(name, ec);
        if (!ec && size == 0) return core::Error("the file is empty");
        if (has_database_header(name) == false) return core::Error(sqlite3_errstr(SQLITE_NOTADB));
    }
    return std::nullopt;
}

// The first problem PRAGMA quick_check reports, none when it finds every page sound.
core::Result<std::optional<std::string>> check_pages(const sqlite::Db& db) {
    ORVANE_TRY(Stmt s, Stmt::prepare(db, "PRAGMA quick_check", 0));
    std::vector<std::string> rows;
    while (true) {
        ORVANE_TRY(bool row, s.step());
        if (!row) break;
        auto text = s.text(0);
        if (!text) return std::unexpected(std::move(text).error());
        rows.push_back(std::move(*text));
    }
    if (rows.size() == 1 && rows[0] == "ok") return std::optional<std::string>{};
    // Its lines name the schema ("*** in database main ***") before each problem.
    for (const std::string& text : rows)
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            const std::string_view line = std::string_view(text).substr(at, end - at);
            if (!line.empty() && !line.starts_with("***")) return std::optional<std::string>(line);
            at = end + 1;
        }
    return std::optional<std::string>(sqlite3_errstr(SQLITE_CORRUPT));
}

bool stands(const fs::path& name) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(name, ec);
    // A name that cannot be looked at counts as taken: nothing is moved over it.
    return ec ? ec != std::errc::no_such_file_or_directory : fs::exists(status);
}

struct SetAside {
    std::optional<fs::path> kept;
    std::vector<fs::path> moved, removed;
};

// Moves what stands at the catalogue's names to the first kept copy whose names are all free, or
// removes it when none is: a copy is never replaced. The file goes first, so that a stop before its
// log follows leaves no catalogue (made again at the next start) rather than a file without its log
// that might read as a sound catalogue short of the rows the log held; the log left behind then goes
// aside at the next start, to a copy of its own.
core::Result<SetAside> set_aside(const fs::path& path) {
    auto failed = [&](const std::error_code& ec, std::string what) {
        return core::fail(core::Error(core::os_error_text(ec.value()))
                              .context(std::move(what))
                              .context(fmt::format("opening catalogue {}", path.string())));
    };
    SetAside out;
    for (int n = 1; n <= kKeptCopies && !out.kept; ++n) {
        const fs::path copy = kept_copy(path, n);
        if (std::none_of(std::begin(kNames), std::end(kNames), [&](auto s) { return stands(with_suffix(copy, s)); }))
            out.kept = copy;
    }
    for (std::string_view suffix : kNames) {
        const fs::path from = with_suffix(path, suffix);
        if (!stands(from)) continue;
        std::error_code ec;
        if (out.kept) {
            const fs::path to = with_suffix(*out.kept, suffix);
            fs::rename(from, to, ec);
            if (ec) return failed(ec, fmt::format("moving {} to {}", from.string(), to.string()));
            out.moved.push_back(to);
        } else {
            fs::remove_all(from, ec);
            if (ec) return failed(ec, fmt::format("removing {}", from.string()));
            out.removed.push_back(from);
        }
    }
    core::flush_folder(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    return out;
}

// Removes what a making cut short left under the temporary name, its journal, log and index; a
// folder there is left (and the making then fails naming it).
void remove_temporary(const fs::path& temporary) {
    for (std::string_view suffix : kNames) {
        const fs::path name = with_suffix(temporary, suffix);
        std::error_code ec;
        if (stands(name) && !fs::is_directory(fs::symlink_status(name, ec))) fs::remove(name, ec);
    }
}

}  // namespace

core::Result<Catalogue> Catalogue::open_file(const std::filesystem::path& path, int& sqlite_code, bool check) {
    std::filesystem::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return core::fail(core::Error(core::os_error_text(ec.value())).context(fmt::format("creating {}", parent.string())));
    }
    std::string text = path.string();
    auto context = fmt::format("opening catalogue {}", text);
    if (text.find('\0') != std::string::npos) return core::fail(core::Error("path holds a NUL character").context(context));
    auto db = sqlite::Db::open(text, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!db) return core::fail(std::move(db).error().context(context));
    sqlite3_extended_result_codes(db->get(), 1);
    if (sqlite3_busy_timeout(db->get(), 5000) != SQLITE_OK) return core::fail(db->error().context(context));
    // A damaged file, whichever statement found it, is told as SQLite's own code of it.
    auto code_of_failure = [&] { return db->damage() ? SQLITE_CORRUPT : sqlite3_extended_errcode(db->get()); };
    if (check) {
        // Until the file is known sound, closing the connection must not fold its log into it: a
        // file set aside is kept as it was found.
        sqlite3_db_config(db->get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        auto problem = check_pages(*db);
        if (!problem) {
            sqlite_code = code_of_failure();
            return core::fail(std::move(problem).error().context(context));
        }
        if (*problem) {
            sqlite_code = SQLITE_CORRUPT;
            return core::fail(core::Error(**problem).context("reading every page").context(context));
        }
    }
    for (const char* script : {"PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", kSchema}) {
        if (auto s = db->exec(script); !s) {
            sqlite_code = code_of_failure();
            return std::unexpected(std::move(s).error());
        }
    }
    if (check) sqlite3_db_config(db->get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return Catalogue(std::move(*db));
}

core::Result<Catalogue> Catalogue::make(const std::filesystem::path& path, const CatalogueFill& fill) {
    const fs::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return core::fail(core::Error(core::os_error_text(ec.value())).context(fmt::format("creating {}", parent.string())));
    }
    const fs::path temporary = with_suffix(path, kTemporary);
    auto writing = [&](core::Error e) {
        remove_temporary(temporary);
        return core::fail(std::move(e).context(fmt::format("writing {}", temporary.string())));
    };
    remove_temporary(temporary);
    {
        // Made new here, never through a link planted at the name.
        ORVANE_TRY(int fd, core::with_context_lazy(core::create_new_file(temporary, 0600), [&] {
                       return fmt::format("writing {}", temporary.string());
                   }));
        ::close(fd);
    }
    // The rows, on a connection closed before anything else is done with the file.
    auto write_rows = [&]() -> core::Status {
        ORVANE_TRY(sqlite::Db db, sqlite::Db::open(temporary.string(),
                                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW));
        sqlite3_extended_result_codes(db.get(), 1);
        Catalogue made(std::move(db));
        // The temporary is put on the disk once, whole, below: until then a stop leaves only a
        // temporary, so SQLite needs to flush nothing on the way.
        ORVANE_TRY_STATUS(made.db_.exec("PRAGMA journal_mode = DELETE; PRAGMA synchronous = OFF; BEGIN IMMEDIATE;"));
        ORVANE_TRY_STATUS(made.db_.exec(kSchema));
        if (fill) ORVANE_TRY_STATUS(fill(made));
        ORVANE_TRY_STATUS(made.db_.exec("COMMIT;"));
        // As every connection opens it, written into the file itself, which then needs no log.
        ORVANE_TRY(Stmt mode, Stmt::prepare(made.db_, "PRAGMA journal_mode = WAL", 0));
        ORVANE_TRY(bool row, mode.step());
        std::string text;
        if (row) {
            ORVANE_TRY(text, mode.text(0));
        }
        if (text != "wal") return core::failf("the journal mode stays {}", core::quote(text));
        return {};
    };
    if (auto written = write_rows(); !written) return writing(std::move(written).error());
    // Closed: nothing of it may lie beside it, or SQLite would take it for the new file's own.
    for (std::string_view suffix : {"-wal", "-journal"})
        if (stands(with_suffix(temporary, suffix)))
            return writing(core::Error(fmt::format("{} is left beside it", with_suffix(temporary, suffix).string())));
    std::error_code ec;
    fs::remove(with_suffix(temporary, "-shm"), ec);
    {
        auto fd = core::open_regular_file(temporary);
        if (!fd) return writing(std::move(fd).error());
        auto flushed = core::flush_file(*fd);
        ::close(*fd);
        if (!flushed) return writing(std::move(flushed).error());
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        remove_temporary(temporary);
        return core::fail(core::Error(core::os_error_text(ec.value()))
                              .context(fmt::format("renaming {} to {}", temporary.string(), path.string())));
    }
    core::flush_folder(parent.empty() ? fs::path(".") : parent);
    return open(path);
}

std::filesystem::path kept_copy(const std::filesystem::path& path, int n) {
    return with_suffix(path, n <= 1 ? std::string(".bad") : fmt::format(".bad.{}", n));
}

core::Result<CatalogueOpening> Catalogue::open_or_replace(const std::filesystem::path& path, const CatalogueFill& fill) {
    // Refused as open refuses it, before any name is looked at.
    if (path.string().find('\0') != std::string::npos) return std::unexpected(open(path).error());
    remove_temporary(with_suffix(path, kTemporary));
    std::optional<core::Error> refused;
    if (stands(path)) {
        refused = unusable_files(path);
        if (!refused) {
            int code = 0;
            auto opened = open_file(path, code, true);
            if (opened) return CatalogueOpening{std::move(*opened), std::nullopt, false, std::nullopt, {}, {}};
            // SQLite's refusal of the file itself; a busy, locked or unreadable file is no reason to set it aside.
            if (!is_damage(code)) return std::unexpected(std::move(opened).error());
            refused = std::move(opened).error();
        }
    }
    ORVANE_TRY(SetAside aside, set_aside(path));
    ORVANE_TRY(Catalogue fresh, make(path, fill));
    return CatalogueOpening{std::move(fresh), std::move(refused), true, std::move(aside.kept), std::move(aside.moved),
                            std::move(aside.removed)};
}

core::Result<CatalogueOpening> Catalogue::replace(Catalogue damaged, const std::filesystem::path& path,
                                                  const CatalogueFill& fill) {
    core::Error why = damaged.damage().value_or(core::Error(sqlite3_errstr(SQLITE_CORRUPT)));
    // Closed with its log left as it is: what goes aside is what was found.
    sqlite3_db_config(damaged.db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    damaged.db_ = sqlite::Db();
    remove_temporary(with_suffix(path, kTemporary));
    ORVANE_TRY(SetAside aside, set_aside(path));
    ORVANE_TRY(Catalogue fresh, make(path, fill));
    return CatalogueOpening{std::move(fresh), std::move(why), true, std::move(aside.kept), std::move(aside.moved),
                            std::move(aside.removed)};
}

core::Status Catalogue::insert(const CatalogueRow& row) {
    ORVANE_TRY(Stmt s, Stmt::prepare(db_,
                                     "INSERT OR REPLACE INTO messages (model, product, cycle, lead_h, variable, level, "
                                     "path, bytes, source, msg_num, offset, fetched_at) "
                                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                                     12));
    ORVANE_TRY_STATUS(bind_key(s, row));
    ORVANE_TRY_STATUS(s.bind(7, row.path));
    ORVANE_TRY_STATUS(s.bind(8, row.bytes));
    ORVANE_TRY_STATUS(s.bind(9, row.source));
    ORVANE_TRY_STATUS(s.bind(10, static_cast<int64_t>(row.msg_num)));
    ORVANE_TRY_STATUS(s.bind(11, row.offset));
    ORVANE_TRY_STATUS(s.bind(12, catalogue_time(row.fetched_at)));
    return run(s);
}

core::Status Catalogue::delete_row(const CatalogueRow& row) {
    ORVANE_TRY(Stmt s, Stmt::prepare(db_,
                                     "DELETE FROM messages WHERE model=?1 AND product=?2 AND cycle=?3 AND lead_h=?4 "
                                     "AND variable=?5 AND level=?6",
                                     6));
    ORVANE_TRY_STATUS(bind_key(s, row));
    return run(s);
}

core::Status Catalogue::delete_message(std::string_view model, std::string_view product, Instant cycle,
                                      uint32_t lead_h, std::string_view variable, std::string_view level) {
    CatalogueRow key;
    key.model = model;
    key.product = product;
    key.cycle = cycle;
    key.lead_h = lead_h;
    key.variable = variable;
    key.level = level;
    return delete_row(key);
}

core::Result<std::optional<StoredMessage>> Catalogue::message_path(
    std::string_view model, std::string_view product, Instant cycle, uint32_t lead_h, std::string_view variable,
    std::string_view level) {
    ORVANE_TRY(Stmt s, Stmt::prepare(db_,
                                     "SELECT path, bytes FROM messages WHERE model=?1 AND product=?2 AND cycle=?3 "
                                     "AND lead_h=?4 AND variable=?5 AND level=?6",
                                     6));
    ORVANE_TRY_STATUS(bind_run(s, model, product, cycle));
    ORVANE_TRY_STATUS(s.bind(4, static_cast<int64_t>(lead_h)));
    ORVANE_TRY_STATUS(s.bind(5, variable));
    ORVANE_TRY_STATUS(s.bind(6, level));
    ORVANE_TRY(bool row, s.step());
    if (!row) return std::optional<StoredMessage>{};
    StoredMessage stored{s.row_text(0), std::nullopt};
    if (auto bytes = s.row_int64(1)) stored.bytes = *bytes;
    return std::optional<StoredMessage>{std::move(stored)};
}

core::Result<std::vector<std::pair<uint32_t, std::vector<std::string>>>> Catalogue::leads_of_cycle(
    std::string_view model, std::string_view product, Instant cycle) {
    ORVANE_TRY(Stmt s, Stmt::prepare(db_,
                                     "SELECT lead_h, variable FROM messages WHERE model=?1 AND product=?2 AND cycle=?3 "
                                     "ORDER BY lead_h, variable",
                                     3));
    ORVANE_TRY_STATUS(bind_run(s, model, product, cycle));
    std::vector<std::pair<uint32_t, std::vector<std::string>>> out;
    while (true) {
        ORVANE_TRY(bool row, s.step());
        if (!row) break;
        ORVANE_TRY(uint32_t lead, s.uint32(0));
        ORVANE_TRY(std::string variable, s.text(1));
        if (out.empty() || out.back().first != lead) out.emplace_back(lead, std::vector<std::string>{});
        out.back().second.push_back(std::move(variable));
    }
    return out;
}

core::Result<std::vector<Instant>> Catalogue::cycles(std::string_view model, std::string_view product) {
    ORVANE_TRY(Stmt s, Stmt::prepare(db_,
                                     "SELECT DISTINCT cycle FROM messages WHERE model=?1 AND product=?2 ORDER BY cycle",
                                     2));
    ORVANE_TRY_STATUS(s.bind(1, model));
    ORVANE_TRY_STATUS(s.bind(2, product));
    std::vector<Instant> out;
    while (true) {
        ORVANE_TRY(bool row, s.step());
        if (!row) break;
        ORVANE_TRY(Instant t, read_time(s, 0));
        out.push_back(t);
    }
    return out;
}

core::Result<std::vector<CatalogueEntry>> Catalogue::listing(std::string_view model, std::string_view product) {
    ORVANE_TRY(Stmt s, Stmt::prepare(db_,
                                     "SELECT cycle, lead_h, variable, level FROM messages WHERE model=?1 AND "
                                     "product=?2 ORDER BY cycle, lead_h, variable",
                                     2));
    ORVANE_TRY_STATUS(s.bind(1, model));
    ORVANE_TRY_STATUS(s.bind(2, product));
    std::vector<CatalogueEntry> out;
    // Rows come cycle by cycle: a cycle's text is parsed once for all its rows.
    std::string last_text;
    Instant last_cycle;
    while (true) {
        ORVANE_TRY(bool row, s.step());
        if (!row) break;
        ORVANE_TRY(std::string text, s.text(0));
        if (out.empty() || text != last_text) {
            ORVANE_TRY(last_cycle, parse_stored_time(s, text));
            last_text = std::move(text);
        }
        CatalogueEntry e;
        e.cycle = last_cycle;
        ORVANE_TRY(e.lead_h, s.uint32(1));
        ORVANE_TRY(e.variable, s.text(2));
        ORVANE_TRY(e.level, s.text(3));
        out.push_back(std::move(e));
    }
    return out;
}

core::Result<std::vector<CatalogueRow>> Catalogue::messages_of_cycle(std::string_view model, std::string_view product,
                                                                     Instant cycle) {
    ORVANE_TRY(Stmt s, Stmt::prepare(db_,
                                     "SELECT model, product, cycle, lead_h, variable, level, path, bytes, source, "
                                     "msg_num, offset, fetched_at FROM messages WHERE model=?1 AND product=?2 AND "
                                     "cycle=?3 ORDER BY lead_h, offset, variable",
                                     3));
    ORVANE_TRY_STATUS(bind_run(s, model, product, cycle));
    std::vector<CatalogueRow> out;
    while (true) {
        ORVANE_TRY(bool row, s.step());
        if (!row) break;
        ORVANE_TRY(CatalogueRow r, read_row(s));
        out.push_back(std::move(r));
    }
    return out;
}

core::Result<std::vector<CatalogueSummary>> Catalogue::summary() {
    ORVANE_TRY(Stmt s, Stmt::prepare(db_,
                                     "SELECT model, COUNT(DISTINCT cycle), SUM(bytes), MIN(cycle), MAX(cycle) FROM "
                                     "messages GROUP BY model ORDER BY model",
                                     0));
    std::vector<CatalogueSummary> out;
    while (true) {
        ORVANE_TRY(bool row, s.step());
        if (!row) break;
        CatalogueSummary m;
        ORVANE_TRY(m.model, s.text(0));
        ORVANE_TRY(m.cycles, s.uint32(1));
        ORVANE_TRY(m.bytes, s.int64(2));
        ORVANE_TRY(m.oldest, read_time(s, 3));
        ORVANE_TRY(m.newest, read_time(s, 4));
        out.push_back(std::move(m));
    }
    return out;
}

namespace {

// The rows a statement of files() gives; rows that do not read are left out.
core::Result<std::vector<CatalogueFile>> read_files(Stmt& s) {
    std::vector<CatalogueFile> out;
    // Rows come cycle by cycle: a cycle's text is parsed once for all its rows.
    std::optional<std::string> last_text;
    std::optional<Instant> last_cycle;
    while (true) {
        ORVANE_TRY(bool row, s.step());
        if (!row) break;
        auto text = s.text(2);
        if (!text) continue;
        if (*text != last_text) {
            auto cycle = parse_time(*text);
            last_cycle = cycle ? std::optional(*cycle) : std::nullopt;
            last_text = std::move(*text);
        }
        auto model = s.text(0);
        auto product = s.text(1);
        auto lead = s.uint32(3);
        auto variable = s.text(4);
        auto level = s.text(5);
        auto path = s.text(6);
        if (!last_cycle || !model || !product || !lead || !variable || !level || !path) continue;
        out.push_back(CatalogueFile{std::move(*model), std::move(*product), *last_cycle, *lead, std::move(*variable),
                                    std::move(*level), std::move(*path)});
    }
    return out;
}

constexpr std::string_view kFileColumns = "SELECT model, product, cycle, lead_h, variable, level, path FROM messages ";
constexpr std::string_view kFileOrder = " ORDER BY model, cycle, product, lead_h, variable";

}  // namespace

core::Result<std::vector<CatalogueFile>> Catalogue::files() {
    ORVANE_TRY(Stmt s, Stmt::prepare(db_, fmt::format("{}{}", kFileColumns, kFileOrder), 0));
    return read_files(s);
}

core::Result<std::vector<CatalogueFile>> Catalogue::files_of_cycle(std::string_view model, std::string_view product,
                                                                   Instant cycle) {
    ORVANE_TRY(Stmt s, Stmt::prepare(db_, fmt::format("{}WHERE model=?1 AND product=?2 AND cycle=?3{}", kFileColumns,
                                                      kFileOrder),
                                     3));
    ORVANE_TRY_STATUS(bind_run(s, model, product, cycle));
    return read_files(s);
}

}  // namespace orvane::fetch
