/*
 * Owns SQLite connections and statements and turns SQLite's result codes into core errors. A Stmt
 * is prepared from a Db, bound, stepped while step gives true, and its columns are read between
 * steps. It goes back to its Db for error texts and to record damage, so the Db must outlive it.
 * Damage reaches the Db from two sides: SQLite's own corruption codes, and columns whose value is
 * not of the expected kind.
 */
#include "fetch/sqlite.h"

#include <filesystem>
#include <limits>

#include <sqlite3.h>

#include "core/text.h"

namespace orvane::fetch::sqlite {

Db::~Db() {
    if (db_) sqlite3_close_v2(db_);
}

Db& Db::operator=(Db&& o) noexcept {
    if (this != &o) {
        if (db_) sqlite3_close_v2(db_);
        db_ = std::exchange(o.db_, nullptr);
        name_ = std::exchange(o.name_, {});
        damage_ = std::exchange(o.damage_, {});
    }
    return *this;
}

core::Result<Db> Db::open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // A failed open usually still gives a handle, which holds the message and has to be closed.
    // The message is copied first, since closing frees it.
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (db) sqlite3_close_v2(db);
        return core::fail(std::move(msg));
    }
    return Db(db, std::filesystem::path(path).filename().string());
}

// SQLite stops at the first statement that fails; what ran before it in the same text stays done
// unless a transaction is rolled back.
core::Status Db::exec(const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        return std::unexpected(failure(rc, core::Error(std::move(msg))));
    }
    return {};
}

core::Error Db::error() const { return core::Error(sqlite3_errmsg(db_)); }

core::Error Db::failure(int code) const { return failure(code, error()); }

core::Error Db::failure(int code, core::Error e) const {
    // The low byte is the primary code, the rest an extension: 779 (SQLITE_CORRUPT_INDEX) & 0xff =
    // 11 (SQLITE_CORRUPT).
    const int primary = code & 0xff;
    if (damage_.empty() && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)) {
        damage_ = e.to_string();
        // An empty damage_ means that no damage was met, so the record must not stay empty.
        if (damage_.empty()) damage_ = sqlite3_errstr(code);
    }
    // SQLite's words do not say which file: a player told only "attempt to write a readonly
    // database" cannot tell what to mend.
    if ((primary == SQLITE_READONLY || primary == SQLITE_FULL) && !name_.empty())
        return std::move(e).context(fmt::format("{} cannot be written", name_));
    return e;
}

Stmt::~Stmt() {
    if (stmt_) sqlite3_finalize(stmt_);
}

core::Result<Stmt> Stmt::prepare(const Db& db, std::string_view sql, int params) {
    sqlite3_stmt* stmt = nullptr;
    if (int rc = sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr); rc != SQLITE_OK)
        return std::unexpected(db.failure(rc));
    // Taken over by s before the count is compared, so that the early return finalizes the
    // statement.
    Stmt s(db, stmt);
    int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != params)
        return core::failf("wrong number of parameters: the statement expects {}, {} given", expected, params);
    return s;
}

core::Status Stmt::bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return std::unexpected(db_->error());
    return {};
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the view need not last until step.
core::Status Stmt::bind(int index, std::string_view text) {
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        return std::unexpected(db_->error());
    return {};
}

core::Result<bool> Stmt::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(db_->failure(rc));
}

core::Error Stmt::column_error(int col, std::string_view what) const {
    const char* name = sqlite3_column_name(stmt_, col);
    return core::Error(fmt::format("column {} ({}): {}", col, name ? name : "?", what));
}

namespace {
std::string_view type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "an integer";
        case SQLITE_FLOAT: return "a real";
        case SQLITE_TEXT: return "text";
        case SQLITE_BLOB: return "a blob";
        default: return "null";
    }
}
}  // namespace

core::Result<std::string> Stmt::row_text(int col) const {
    // The type is asked before sqlite3_column_text, which may convert the value and leave its type
    // undefined. The byte count is asked after it, and keeps a NUL within the text.
    int type = sqlite3_column_type(stmt_, col);
    if (type != SQLITE_TEXT) return core::fail(column_error(col, fmt::format("expected text, found {}", type_name(type))));
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    std::string s(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
    if (!core::is_valid_utf8(s)) return core::fail(column_error(col, "text is not valid UTF-8"));
    return s;
}

core::Result<int64_t> Stmt::row_int64(int col) const {
    int type = sqlite3_column_type(stmt_, col);
    if (type != SQLITE_INTEGER)
        return core::fail(column_error(col, fmt::format("expected an integer, found {}", type_name(type))));
    return static_cast<int64_t>(sqlite3_column_int64(stmt_, col));
}

// text, int64 and uint32 fail through here, so a bad column is recorded on the Db as well as
// returned; row_text and row_int64 only return the error.
core::Error Stmt::refuse(core::Error why) const {
    db_->note_damage(why);
    return why;
}

core::Result<std::string> Stmt::text(int col) const {
    auto t = row_text(col);
    if (!t) return std::unexpected(refuse(std::move(t).error()));
    return t;
}

core::Result<int64_t> Stmt::int64(int col) const {
    auto v = row_int64(col);
    if (!v) return std::unexpected(refuse(std::move(v).error()));
    return v;
}

core::Result<uint32_t> Stmt::uint32(int col) const {
    // int64 has already recorded a wrong type, so only the range is left to check: -1 and
    // 4294967296 are refused.
    ORVANE_TRY(int64_t v, int64(col));
    if (v < 0 || v > std::numeric_limits<uint32_t>::max())
        return core::fail(refuse(column_error(col, fmt::format("integer {} out of range 0 to 4294967295", v))));
    return static_cast<uint32_t>(v);
}

}  // namespace orvane::fetch::sqlite
