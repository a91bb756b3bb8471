#include "fetch/catalogue.h"

#include <system_error>

#include <sqlite3.h>

#include "core/file.h"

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

core::Result<Instant> read_time(const Stmt& s, int col) {
    ORVANE_TRY(std::string text, s.text(col));
    return parse_time(text);
}

core::Result<CatalogueRow> read_row(const Stmt& s) {
    CatalogueRow r;
    ORVANE_TRY(r.model, s.text(0));
    ORVANE_TRY(r.product, s.text(1));
    ORVANE_TRY(r.cycle, read_time(s, 2));
    ORVANE_TRY(r.lead_h, s.uint32(3));
    ORVANE_TRY(r.variable, s.text(4));
    ORVANE_TRY(r.level, s.text(5));
    ORVANE_TRY(r.path, s.text(6));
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
    return open_file(path, code);
}

core::Result<Catalogue> Catalogue::open_file(const std::filesystem::path& path, int& sqlite_code) {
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
    for (const char* script : {"PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", kSchema}) {
        if (auto s = db->exec(script); !s) {
            sqlite_code = sqlite3_extended_errcode(db->get());
            return std::unexpected(std::move(s).error());
        }
    }
    return Catalogue(std::move(*db));
}

core::Result<CatalogueOpening> Catalogue::open_or_replace(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    std::optional<core::Error> refused;
    // A FIFO or a device would hold the start in SQLite's first read; a folder is refused by SQLite.
    if (!ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status)) {
        refused = core::Error(std::string(core::kNotRegularFile));
    } else {
        int code = 0;
        auto opened = open_file(path, code);
        if (opened) return CatalogueOpening{std::move(*opened), std::nullopt};
        // SQLite's refusal of the file itself; a busy, locked or unreadable file is no reason to set it aside.
        if ((code & 0xff) != SQLITE_NOTADB && (code & 0xff) != SQLITE_CORRUPT) return std::unexpected(std::move(opened).error());
        refused = std::move(opened).error();
    }

    fs::path aside = path;
    aside += ".bad";
    fs::rename(path, aside, ec);
    if (ec)
        return core::fail(core::Error(core::os_error_text(ec.value()))
                              .context(fmt::format("moving {} to {}", path.string(), aside.string()))
                              .context(fmt::format("opening catalogue {}", path.string())));
    // The refused file's log and index (SQLite has emptied the log it could not use) must not meet
    // the new file.
    for (std::string_view suffix : {"-wal", "-shm"}) {
        fs::path sibling = path;
        sibling += std::string(suffix);
        fs::remove(sibling, ec);
    }
    ORVANE_TRY(Catalogue fresh, open(path));
    return CatalogueOpening{std::move(fresh), std::move(refused)};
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

core::Result<std::optional<std::pair<std::string, int64_t>>> Catalogue::message_path(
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
    if (!row) return std::optional<std::pair<std::string, int64_t>>{};
    ORVANE_TRY(std::string path, s.text(0));
    ORVANE_TRY(int64_t bytes, s.int64(1));
    return std::optional<std::pair<std::string, int64_t>>{{std::move(path), bytes}};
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
            ORVANE_TRY(last_cycle, parse_time(text));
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

}  // namespace orvane::fetch
