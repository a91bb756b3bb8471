#pragma once
// A small RAII wrapper over SQLite's C interface: one connection, prepared statements with every
// value bound, and column reads that check their type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orvane::fetch::sqlite {

class Db {
public:
    Db() = default;
    ~Db();
    Db(Db&& o) noexcept
        : db_(std::exchange(o.db_, nullptr)), name_(std::exchange(o.name_, {})), damage_(std::exchange(o.damage_, {})) {}
    Db& operator=(Db&& o) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // sqlite3_open_v2 with the flags given; the error is SQLite's message.
    static core::Result<Db> open(const std::string& path, int flags);
    // The file's name (its last part, never the folders above it, so that it may be shown to anyone).
    const std::string& name() const { return name_; }
    // Runs a script that binds nothing (pragmas, schema).
    core::Status exec(const char* sql);
    // The connection's last error as SQLite words it.
    core::Error error() const;
    sqlite3* get() const { return db_; }

    // SQLite's words for the first failure of this connection that found the file damaged or no
    // database at all (whatever the statement), or the first value read that the program never
    // writes (a column not of its type); none while every failure was of another kind.
    std::optional<core::Error> damage() const {
        if (damage_.empty()) return std::nullopt;
        return core::Error(damage_);
    }
    // The connection's last error, as error() gives it, after a call that returned `code`; a
    // damaged file is noted as damage(). A write the file or its disk refuses (read-only, full)
    // names the file: "{name} cannot be written: attempt to write a readonly database".
    core::Error failure(int code) const;
    // Notes a value read that no writer of the file puts there as damage, once.
    void note_damage(const core::Error& why) const {
        if (damage_.empty()) damage_ = why.to_string();
    }

private:
    Db(sqlite3* db, std::string name) : db_(db), name_(std::move(name)) {}
    core::Error failure(int code, core::Error error) const;
    sqlite3* db_ = nullptr;
    std::string name_;
    mutable std::string damage_;  // SQLite's words, never empty once noted
};

class Stmt {
public:
    ~Stmt();
    Stmt(Stmt&& o) noexcept : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)) {}
    Stmt& operator=(Stmt&&) = delete;
    Stmt(const Stmt&) = delete;

    // Prepares the statement and checks that it expects exactly `params` parameters.
    static core::Result<Stmt> prepare(const Db& db, std::string_view sql, int params);

    core::Status bind(int index, int64_t value);
    core::Status bind(int index, std::string_view text);

    // True while a row is ready; false once the statement is done.
    core::Result<bool> step();

    // Column reads of the current row; each checks the column's storage type. The program writes
    // every column with its own type, so a refusal is noted as damage of the file (Db::damage).
    core::Result<std::string> text(int col) const;
    core::Result<int64_t> int64(int col) const;
    core::Result<uint32_t> uint32(int col) const;
    // The same for a column whose reader refuses the row alone when it is not of its type (a stored
    // path, a size): the file is not taken for damaged.
    core::Result<std::string> row_text(int col) const;
    core::Result<int64_t> row_int64(int col) const;
    // A value read from a column that no writer puts there (a time that does not parse), noted as
    // damage as a column not of its type is; returned as the error.
    core::Error refuse(core::Error why) const;

private:
    Stmt(const Db& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
    core::Error column_error(int col, std::string_view what) const;
    const Db* db_;
    sqlite3_stmt* stmt_;
};

}  // namespace orvane::fetch::sqlite
