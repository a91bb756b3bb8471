#pragma once
// The SQLite catalogue of downloaded GRIB messages: one table `messages`, one row per message stored
// in the archive. Each thread that needs it opens its own Catalogue on the same file; WAL lets
// readers go on during a write, and a locked database is waited for up to 5000 ms.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "fetch/sqlite.h"

namespace orvane::fetch {

// One row of `messages`, columns in table order. Times are held to whole seconds.
struct CatalogueRow {
    std::string model;
    std::string product;
    core::Instant cycle;
    uint32_t lead_h = 0;
    std::string variable;  // GRIB parameter of the standard quantity ("UGRD")
    std::string level;     // its level text ("10 m above ground")
    std::string path;      // relative to the data directory, "/"-joined
    int64_t bytes = 0;
    std::string source;    // mirror name
    uint32_t msg_num = 0;
    int64_t offset = 0;
    core::Instant fetched_at;

    bool operator==(const CatalogueRow&) const = default;
};

struct CatalogueSummary {
    std::string model;
    uint32_t cycles = 0;
    int64_t bytes = 0;
    core::Instant oldest;
    core::Instant newest;

    bool operator==(const CatalogueSummary&) const = default;
};

// A message's stored path and size as its row holds them. A column of another type than its own
// (a path held as a blob, NULL or a number, or text that is no UTF-8) is told here, not failed on: the
// row is damaged or planted, and its readers refuse it as one that names no file of the archive
// (fetch::stored_file), while the rest of the catalogue serves.
struct StoredMessage {
    core::Result<std::string> path;  // the column's text, or what it holds instead ("column 0 (path): expected text, found a blob")
    std::optional<int64_t> bytes;    // none when the column holds no integer

    // The path for a log line: its text, or nothing when the column holds none.
    std::string shown() const { return path.value_or(std::string()); }
};

struct CatalogueEntry {
    core::Instant cycle;
    uint32_t lead_h = 0;
    std::string variable;
    std::string level;

    bool operator==(const CatalogueEntry&) const = default;
};

// A catalogued message's key and file, as its row names them.
struct CatalogueFile {
    std::string model;
    std::string product;
    core::Instant cycle;
    uint32_t lead_h = 0;
    std::string variable;
    std::string level;
    std::string path;  // as stored: a reader checks it first (fetch::stored_file)

    bool operator==(const CatalogueFile&) const = default;
};

// The catalogue's text form of a time: RFC 3339, whole seconds, suffix Z ("2025-03-01T06:00:00Z").
std::string catalogue_time(core::Instant t);

struct CatalogueOpening;
class Catalogue;

// What fills a catalogue made anew (with the messages the archive holds), inside the one
// transaction that writes it.
using CatalogueFill = std::function<core::Status(Catalogue&)>;

// The copies of catalogues that could not serve, kept beside the catalogue: "<path>.bad", then
// "<path>.bad.2" and "<path>.bad.3", each with what stood at the catalogue's log, index and journal
// names beside it ("<copy>-wal", "<copy>-shm", "<copy>-journal"). A copy is never replaced: once the
// three are taken, the first ones tell how the fault began, and what a later start sets aside is
// removed instead, so that a disk that damages the file at every start does not fill the folder.
inline constexpr int kKeptCopies = 3;
// The n-th of them (from 1).
std::filesystem::path kept_copy(const std::filesystem::path& path, int n);

// One connection; used by one thread at a time (SQLite's own connection mutex is off).
class Catalogue {
public:
    // Creates the parent directories, the file and the schema as needed.
    static core::Result<Catalogue> open(const std::filesystem::path& path);
    // The first opening at start: as open, but what cannot serve as the catalogue never stops it,
    // and a catalogue made here is whole before it takes the catalogue's name. What cannot serve: a
    // file SQLite refuses as no database or as damaged (every page is read once to find out), an
    // empty file, or anything but a regular file at its name or at its log's, index's or journal's
    // ("-wal", "-shm", "-journal"). Such a file goes aside with its log, index and journal, moved
    // before SQLite could fold that log into it, to the first kept copy free (kept_copy; removed
    // when none is), and a new catalogue is made in its place through `fill`, as when there is none
    // at all (what the deleted file left beside it then goes aside the same way). What a making cut
    // short left under its temporary name is removed first. The opening says what it found and did.
    // Any other failure (a folder that cannot be made, a locked file) fails as open does.
    static core::Result<CatalogueOpening> open_or_replace(const std::filesystem::path& path,
                                                          const CatalogueFill& fill = {});
    // The catalogue at `path`, whose connection found it damaged (damage()) after it opened: the
    // connection is closed without folding its log into the file, which goes aside with its log,
    // index and journal as open_or_replace sets a refused file aside, and a new one is made through
    // `fill`.
    static core::Result<CatalogueOpening> replace(Catalogue damaged, const std::filesystem::path& path,
                                                  const CatalogueFill& fill = {});

    // SQLite's words for the first query of this connection that found the file damaged.
    std::optional<core::Error> damage() const { return db_.damage(); }

    core::Status insert(const CatalogueRow& row);
    // Removes the row with the given row's key; an absent key is no error.
    core::Status delete_row(const CatalogueRow& row);
    // The same by the key that message_path takes.
    core::Status delete_message(std::string_view model, std::string_view product, core::Instant cycle,
                                uint32_t lead_h, std::string_view variable, std::string_view level);
    // The stored path and size of one message, none when it is not catalogued.
    core::Result<std::optional<StoredMessage>> message_path(
        std::string_view model, std::string_view product, core::Instant cycle, uint32_t lead_h,
        std::string_view variable, std::string_view level);
    // The leads of one run, ascending, each with its variables in ascending order.
    core::Result<std::vector<std::pair<uint32_t, std::vector<std::string>>>> leads_of_cycle(
        std::string_view model, std::string_view product, core::Instant cycle);
    // Distinct cycles of a model's product, oldest first.
    core::Result<std::vector<core::Instant>> cycles(std::string_view model, std::string_view product);
    core::Result<std::vector<CatalogueEntry>> listing(std::string_view model, std::string_view product);
    // Full rows of one run, by lead, offset and variable. A row whose path is no text has an empty
    // path, which names no file of the archive.
    core::Result<std::vector<CatalogueRow>> messages_of_cycle(std::string_view model, std::string_view product,
                                                              core::Instant cycle);
    // One summary per model, by model id.
    core::Result<std::vector<CatalogueSummary>> summary();
    // The key and file of every row, by model, cycle, product, lead and variable. A row whose key or
    // path does not read as its kind is left out: it names no file to count, and its readers refuse it.
    core::Result<std::vector<CatalogueFile>> files();
    // The same of one run.
    core::Result<std::vector<CatalogueFile>> files_of_cycle(std::string_view model, std::string_view product,
                                                           core::Instant cycle);

    // The connection, for tests that store what another program might.
    const sqlite::Db& db() const { return db_; }

private:
    explicit Catalogue(sqlite::Db db) : db_(std::move(db)) {}
    // open, telling SQLite's extended result code of a failed check, pragma or schema script; with
    // `check`, every page of an existing file is read first, the log left as it is when it fails.
    static core::Result<Catalogue> open_file(const std::filesystem::path& path, int& sqlite_code, bool check);
    // A new catalogue at `path`, whole before it takes the name: made under the temporary name
    // "<path>.part" (the schema and `fill`'s rows in one transaction, then switched to WAL with no
    // log left beside it, so that the file holds everything), put on the disk, renamed over `path`
    // and the folder flushed. Nothing may stand at the catalogue's log, index or journal names. A
    // failure removes the temporary.
    static core::Result<Catalogue> make(const std::filesystem::path& path, const CatalogueFill& fill);
    sqlite::Db db_;
};

struct CatalogueOpening {
    Catalogue catalogue;
    // Why the file found there was set aside (SQLite's refusal) and a new catalogue made in its
    // place; none when it opened, or when there was none.
    std::optional<core::Error> replaced;
    // The catalogue was made anew at this opening, whole (there was none, or it was replaced).
    bool made = false;
    // The kept copy that what was set aside went to; none when nothing went aside, or when no
    // copy was free and it was removed.
    std::optional<std::filesystem::path> kept;
    // The names that went aside (their new ones) or were removed: the file first, then its log,
    // index and journal as they stood (for a catalogue that was not there, only those it left).
    std::vector<std::filesystem::path> moved;
    std::vector<std::filesystem::path> removed;
};

}  // namespace orvane::fetch
