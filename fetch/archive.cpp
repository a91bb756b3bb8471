#include "fetch/archive.h"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace orvane::fetch {

namespace fs = std::filesystem;
using core::Error;
using core::Instant;

namespace {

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
            if (!ec) {
                fs::remove_all(hour_dir, ec);
                if (ec) return core::fail(os_error(ec));
            }
            ORVANE_TRY_STATUS(remove_empty_dir(hour_dir.parent_path()));
            counts.cycles += 1;
            counts.messages += rows.size();
        }
        Unit at_cutoff{&model, std::string(product), cutoff, 0, {}};
        fs::path product_dir = archive_path(data_dir, at_cutoff).parent_path().parent_path().parent_path();
        ORVANE_TRY(uint64_t unknown, remove_unknown_cycles(catalogue, model, product, product_dir, cutoff));
        counts.folders += unknown;
        // Listed first, removed after: the listing is not walked while it changes.
        for (const auto& d : folders_in(product_dir)) ORVANE_TRY_STATUS(remove_empty_dir(d));
    }
    return counts;
}

}  // namespace orvane::fetch
