#include "fetch/archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "fetch/client.h"

namespace orvane::fetch {

namespace fs = std::filesystem;
using core::Error;
using core::Instant;

namespace {

constexpr std::string_view kLogTarget = "zel_fetch::fetch";

Error os_error(const std::error_code& ec) { return Error(core::os_error_text(ec.value())); }

// Path components without the empty one that a trailing separator leaves.
std::vector<fs::path> components(const fs::path& p) {
    std::vector<fs::path> out;
    for (const auto& c : p)
        if (!c.empty()) out.push_back(c);
    return out;
}

// The cycle that a date folder's and an hour folder's names give ("20250301", "06"); none for any
// other names.
std::optional<Instant> cycle_of(const std::string& date, const std::string& hour) {
    auto digits = [](const std::string& s, size_t n) {
        return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(date, 8) || !digits(hour, 2)) return std::nullopt;
    const unsigned h = static_cast<unsigned>(std::stoul(hour));
    if (h > 23) return std::nullopt;
    Instant cycle = Instant::from_ymd_hms(std::stoll(date.substr(0, 4)), static_cast<unsigned>(std::stoul(date.substr(4, 2))),
                                          static_cast<unsigned>(std::stoul(date.substr(6, 2))), h);
    // A day that does not exist (20250231) would be carried into the next month.
    if (core::format_utc(cycle, "%Y%m%d") != date) return std::nullopt;
    return cycle;
}

// The real folders in a folder (no links), by name; none when it cannot be listed.
std::vector<fs::path> folders_in(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() == fs::file_type::directory && !type_ec) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Removes the product's cycle folders older than the cutoff whose cycle has no row: what a clean-up
// stopped between a cycle's rows and its files leaves, which no later clean-up would otherwise find.
// The catalogue is asked again here, so a cycle catalogued meanwhile stays.
core::Result<uint64_t> remove_unknown_cycles(Catalogue& catalogue, const Model& model, std::string_view product,
                                             const fs::path& product_dir, Instant cutoff) {
    uint64_t removed = 0;
    std::optional<std::set<Instant>> known;
    for (const auto& date_dir : folders_in(product_dir)) {
        for (const auto& hour_dir : folders_in(date_dir)) {
            auto cycle = cycle_of(date_dir.filename().string(), hour_dir.filename().string());
            if (!cycle || !(*cycle < cutoff)) continue;
            if (!known) {
                ORVANE_TRY(std::vector<Instant> cycles, catalogue.cycles(model.id, product));
                known.emplace(cycles.begin(), cycles.end());
            }
            if (known->contains(*cycle)) continue;
            std::error_code ec;
            fs::remove_all(hour_dir, ec);
            if (ec) return core::fail(os_error(ec));
            removed += 1;
        }
    }
    return removed;
}

// The lead of a lead folder's name as archive_path writes it ("f003", "f120", "f1000").
std::optional<uint32_t> lead_of(const std::string& name) {
    if (name.size() < 4 || name.size() > 11 || name[0] != 'f') return std::nullopt;
    uint64_t lead = 0;
    for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        lead = lead * 10 + static_cast<uint64_t>(name[i] - '0');
    }
    if (lead > UINT32_MAX || fmt::format("f{:03}", lead) != name) return std::nullopt;
    return static_cast<uint32_t>(lead);
}

// Whether the regular file is one whole GRIB2 message, framed as a download checks it
// (check_grib_framing), from its first 16 bytes and its last 4.
bool framed_message(const fs::path& file, uint64_t size) {
    if (size < 16) return false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char head[16], tail[4];
    const bool read = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                      ::pread(fd, tail, sizeof tail, static_cast<off_t>(size - 4)) == static_cast<ssize_t>(sizeof tail);
    ::close(fd);
    return read && check_grib_framing(std::string_view(head, sizeof head), std::string_view(tail, sizeof tail), size);
}

// The real location of a path whose end may not exist yet: the part that exists, its links
// followed, then the rest as it stands. Fails when a link on the way leads nowhere or round in a
// loop, or a folder on the way cannot be looked into.
core::Result<fs::path> real_location(const fs::path& path) {
    fs::path existing = path;
    std::vector<fs::path> rest;
    for (;;) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(existing, ec);
        if (st.type() != fs::file_type::not_found && ec) return core::fail(os_error(ec));
        if (st.type() != fs::file_type::not_found || !existing.has_relative_path()) break;
        rest.push_back(existing.filename());
        existing = existing.parent_path();
    }
    std::error_code ec;
    fs::path real = fs::canonical(existing.empty() ? fs::path(".") : existing, ec);
    if (ec) return core::fail(os_error(ec));
    for (auto it = rest.rbegin(); it != rest.rend(); ++it) real /= *it;
    return real;
}

// Whether `path` lies below `root`, component by component.
bool below(const fs::path& root, const fs::path& path) {
    auto at = path.begin();
    for (const auto& c : root) {
        if (c.empty()) continue;
        if (at == path.end() || *at != c) return false;
        ++at;
    }
    return at != path.end();
}

// Whether the clean-up may remove from a folder of the archive: one whose real location is not in
// the archive (a link on the way leads out) is left as it is, with everything in it, and logged.
bool removable(const fs::path& data_dir, const fs::path& dir) {
    auto inside = inside_archive(data_dir, dir);
    if (!inside)
        LOG_WARN(kLogTarget, "a folder of the archive that leads out of it is left as it is", {"folder", dir.string()},
                 {"error", inside.error().to_string()});
    return inside.has_value();
}

}  // namespace

fs::path archive_path(const fs::path& data_dir, const Unit& unit) {
    return data_dir / "archive" / std::string(unit.model->id) / unit.product / core::format_utc(unit.cycle, "%Y%m%d") /
           core::format_utc(unit.cycle, "%H") / fmt::format("f{:03}", unit.lead);
}

std::string archive_relative_path(const fs::path& data_dir, const fs::path& path) {
    auto base = components(data_dir);
    auto parts = components(path);
    size_t skip = 0;
    if (base.size() <= parts.size() && std::equal(base.begin(), base.end(), parts.begin())) skip = base.size();
    std::string out;
    for (size_t i = skip; i < parts.size(); ++i) {
        std::string c = parts[i].string();
        if (c == "/") {  // the root of an absolute path outside the data directory
            out = "/";
            continue;
        }
        if (!out.empty() && out != "/") out += '/';
        out += c;
    }
    return out;
}

core::Status inside_archive(const fs::path& data_dir, const fs::path& path) {
    auto root = real_location(data_dir / "archive");
    if (!root) return std::unexpected(std::move(root.error()).context("the archive folder cannot be followed"));
    auto real = real_location(path);
    if (!real) return std::unexpected(std::move(real.error()).context("the path cannot be followed"));
    if (!below(*root, *real)) return core::fail("the path leads out of archive/ through a link");
    return {};
}

core::Result<fs::path> stored_file(const fs::path& data_dir, std::string_view stored) {
    auto refused = [](core::Error why) {
        return std::unexpected(std::move(why).context("the catalogue names no file of the archive"));
    };
    if (stored.find('\0') != std::string_view::npos) return refused(Error("the path holds a NUL byte"));
    if (stored.starts_with('/')) return refused(Error("the path is absolute"));
    size_t count = 0;
    std::string_view first;
    for (size_t at = 0;;) {
        const size_t end = std::min(stored.find('/', at), stored.size());
        const std::string_view part = stored.substr(at, end - at);
        if (part == "..") return refused(Error("the path holds \"..\""));
        if (part.empty() || part == ".") return refused(Error("the path is not a file below archive/"));
        if (count++ == 0) first = part;
        if (end == stored.size()) break;
        at = end + 1;
    }
    if (first != "archive" || count < 2) return refused(Error("the path is not a file below archive/"));
    fs::path file = data_dir / fs::path(std::string(stored));
    if (auto inside = inside_archive(data_dir, file); !inside) return refused(std::move(inside.error()));
    return file;
}

core::Result<fs::path> stored_file(const fs::path& data_dir, const StoredMessage& stored) {
    if (!stored.path) return std::unexpected(core::Error(stored.path.error()).context("the catalogue names no file of the archive"));
    return stored_file(data_dir, *stored.path);
}

core::Status remove_empty_dir(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return {};
    std::vector<fs::path> ds_store;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return core::fail(os_error(ec));
        if (it->path().filename() != ".DS_Store") return {};
        ds_store.push_back(it->path());
    }
    if (ec) return core::fail(os_error(ec));
    for (const auto& f : ds_store)
        if (!fs::remove(f, ec) && ec) return core::fail(os_error(ec));
    if (!fs::remove(dir, ec) && ec) return core::fail(os_error(ec));
    return {};
}

core::Result<RetireCounts> retire_before(const fs::path& data_dir, Catalogue& catalogue, const Model& model,
                                         Instant cutoff) {
    RetireCounts counts;
    for (auto product : model.products) {
        ORVANE_TRY(std::vector<Instant> cycles, catalogue.cycles(model.id, product));
        for (Instant cycle : cycles) {
            if (!(cycle < cutoff)) continue;
            ORVANE_TRY(std::vector<CatalogueRow> rows, catalogue.messages_of_cycle(model.id, product, cycle));
            // Rows go before files, so that no row ever points at a file that is gone.
            for (const auto& row : rows) {
                ORVANE_TRY_STATUS(catalogue.delete_row(row));
                counts.bytes += static_cast<uint64_t>(row.bytes);
            }
            Unit unit{&model, std::string(product), cycle, 0, {}};
            fs::path hour_dir = archive_path(data_dir, unit).parent_path();
            std::error_code ec;
            (void)fs::symlink_status(hour_dir, ec);
            if (!ec && removable(data_dir, hour_dir)) {
                fs::remove_all(hour_dir, ec);
                if (ec) return core::fail(os_error(ec));
            }
            if (removable(data_dir, hour_dir.parent_path()))
                ORVANE_TRY_STATUS(remove_empty_dir(hour_dir.parent_path()));
            counts.cycles += 1;
            counts.messages += rows.size();
        }
        Unit at_cutoff{&model, std::string(product), cutoff, 0, {}};
        fs::path product_dir = archive_path(data_dir, at_cutoff).parent_path().parent_path().parent_path();
        if (!removable(data_dir, product_dir)) continue;
        ORVANE_TRY(uint64_t unknown, remove_unknown_cycles(catalogue, model, product, product_dir, cutoff));
        counts.folders += unknown;
        // Listed first, removed after: the listing is not walked while it changes.
        for (const auto& d : folders_in(product_dir)) ORVANE_TRY_STATUS(remove_empty_dir(d));
    }
    return counts;
}

core::Result<CataloguedAgain> catalogue_archive(const fs::path& data_dir, Catalogue& catalogue) {
    CataloguedAgain counts;
    // The rows of one lead folder's message files.
    auto lead_folder = [&](const Model& model, std::string_view product, Instant cycle, uint32_t lead,
                           const fs::path& dir) -> core::Status {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path file = it->path();
            const std::string id = file.stem().string();
            auto q = std::find_if(QUANTITIES.begin(), QUANTITIES.end(), [&](const Quantity& x) { return x.id == id; });
            std::error_code type_ec;
            if (file.extension() != ".grb2" || q == QUANTITIES.end() ||
                it->symlink_status(type_ec).type() != fs::file_type::regular)
                continue;
            const uint64_t size = it->file_size(type_ec);
            if (type_ec || !framed_message(file, size)) {
                counts.left_out += 1;
                continue;
            }
            Instant written = Instant::now();
            if (auto t = fs::last_write_time(file, type_ec); !type_ec)
                written = Instant::from_unix(std::chrono::duration_cast<std::chrono::seconds>(
                                                 std::chrono::file_clock::to_sys(t).time_since_epoch())
                                                 .count());
            CatalogueRow row{std::string(model.id), std::string(product), cycle, lead, std::string(q->param),
                             std::string(q->level), archive_relative_path(data_dir, file), static_cast<int64_t>(size),
                             "archive", 1, 0, Instant::from_unix(written.unix_seconds())};
            ORVANE_TRY_STATUS(catalogue.insert(row));
            counts.messages += 1;
        }
        return {};
    };
    for (const Model* model : MODELS)
        for (std::string_view product : model->products) {
            const fs::path product_dir = data_dir / "archive" / std::string(model->id) / std::string(product);
            for (const auto& date_dir : folders_in(product_dir))
                for (const auto& hour_dir : folders_in(date_dir)) {
                    auto cycle = cycle_of(date_dir.filename().string(), hour_dir.filename().string());
                    if (!cycle) continue;
                    for (const auto& lead_dir : folders_in(hour_dir))
                        if (auto lead = lead_of(lead_dir.filename().string()))
                            ORVANE_TRY_STATUS(lead_folder(*model, product, *cycle, *lead, lead_dir));
                }
        }
    return counts;
}

}  // namespace orvane::fetch
