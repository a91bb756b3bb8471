/*
 * Builds wind runs from plain functions of position and lead, writes single GRIB2 fields to disk
 * together with the catalogue row that points at them, and runs a server on a loopback port over
 * an ApiState. A test makes a DisplayApi, inserts runs, calls serve() and then sends requests to
 * the port that serve() stored. Routes and helpers share the one state, so runs and catalogue rows
 * added after serve() reach later requests too.
 */
#pragma once
// What the display suites share: synthetic runs built in memory, display-field messages written as
// real GRIB2 into an archive with their catalogue rows, and the API over real loopback HTTP.

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/listener.h"
#include "api/routes.h"
#include "api/state.h"
#include "client.h"
#include "core/json/value.h"
#include "tests/api/fixtures.h"
#include "tests/support/grib_writer/grib_writer.h"
#include "wind/run.h"

namespace orvane::api::display::testing {

using api::testing::TempDir;
using core::Instant;

using Wind = std::function<double(double lat, double lon, uint32_t lead)>;

// A run on a grid with u and v (m/s) and, when given, msl (Pa) from functions.
inline wind::RunHandle synthetic_run(const wind::Grid& grid, Instant cycle, std::vector<uint32_t> leads, const Wind& u,
                                     const Wind& v, std::optional<Wind> msl, std::string model = "gfs") {
    const size_t n = grid.ni * grid.nj;
    std::vector<int16_t> us(n * leads.size()), vs(n * leads.size()), ms;
    if (msl) ms.resize(n * leads.size());
    for (size_t k = 0; k < leads.size(); ++k)
        for (uint64_t r = 0; r < grid.nj; ++r)
            for (uint64_t c = 0; c < grid.ni; ++c) {
                // Rows go south from la1 and columns east from lo1. Longitude is not wrapped: on a
                // global grid starting at 0 the functions see 180 to 359.75 for the western half,
                // not negative values.
                const double lat = grid.la1 - r * grid.dj, lon = grid.lo1 + c * grid.di;
                // Lead by lead, then row by row, then column by column. On a 1440 by 721 grid,
                // lead index 1, row 0, column 2 is 1038240 + 2 = 1038242.
                const size_t i = k * n + r * grid.ni + c;
                us[i] = static_cast<int16_t>(std::lround(u(lat, lon, leads[k]) * wind::kMsToStored));
                vs[i] = static_cast<int16_t>(std::lround(v(lat, lon, leads[k]) * wind::kMsToStored));
                // Pressure is kept as whole pascals from 100000 so that it fits 16 bits: 101325 Pa
                // is stored as 1325 and 98500 Pa as -1500.
                if (msl) ms[i] = static_cast<int16_t>(std::lround((*msl)(lat, lon, leads[k]) - 100000));
            }
    // leads is moved from here, so the loops that read it have to come first. Without an msl
    // function the run gets no pressure at all, which is not the same as a pressure of zero.
    auto run = wind::Run::make(cycle, grid, std::move(leads), std::move(us), std::move(vs),
                               msl ? std::optional(std::move(ms)) : std::nullopt);
    EXPECT_TRUE(run) << run.error().to_string();
    run->set_model(std::move(model));
    return std::make_shared<const wind::Run>(std::move(*run));
}

// The lambda keeps its own copy of x, so the result may outlive the call.
inline Wind constant(double x) {
    return [x](double, double, uint32_t) { return x; };
}

// The grid of a GRIB writer's spec as a run grid.
inline wind::Grid run_grid(const support::GridSpec& g) { return {g.ni, g.nj, g.la1, g.lo1, g.dj, g.di}; }

// One display-field message (TCDC, PRATE, TMP, CSNOW, APCP) of a model's cycle at a lead, written as
// GRIB2 under data_dir and catalogued under the quantity's standard parameter and level.
struct FieldMessage {
    const fetch::Model* model = &fetch::GFS;
    std::string_view key = "tcdc";  // the standard key
    Instant cycle;
    uint32_t lead = 0;
    support::GridSpec grid;
    std::function<double(double lat, double lon)> value = [](double, double) { return 0.0; };
    std::optional<Instant> reference;  // the message's own, when it differs from the cycle
    // Replaces lead inside the message when set; the path and the catalogue row still use lead.
    std::optional<uint32_t> message_lead;
};

// The path is relative to the data directory and takes the model's first product. The lead is
// padded to three digits, so 3 gives f003. The key must name a known quantity, which archive_field
// asserts before it calls this.
inline std::string field_path(const FieldMessage& m) {
    auto q = fetch::Quantity::from_key(m.key);
    return fmt::format("archive/{}/{}/{}/{}/f{:03}/{}.grb2", m.model->id, m.model->products.front(),
                       core::format_utc(m.cycle, "%Y%m%d"), core::format_utc(m.cycle, "%H"), m.lead, q->id);
}

// A failed assertion ends this function but not the calling test, which then goes on without the
// row.
inline void archive_field(const std::filesystem::path& data_dir, fetch::Catalogue& catalogue, const FieldMessage& m) {
    auto q = fetch::Quantity::from_key(m.key);
    ASSERT_TRUE(q) << m.key;
    support::GribSpec spec = support::field(q->param, m.reference.value_or(m.cycle), m.message_lead.value_or(m.lead),
                                            m.grid, m.value);
    // More bits per value give a finer packing step, so what is read back stays close to what the
    // function returned.
    spec.bits_per_value = 24;
    const std::string rel = field_path(m);
    // The file goes before the row: if writing fails, the assertion returns before a row is
    // inserted that would point at nothing.
    ASSERT_TRUE(support::write_grib_file(data_dir / rel, spec));
    fetch::CatalogueRow row;
    row.model = std::string(m.model->id);
    row.product = std::string(m.model->products.front());
    row.cycle = m.cycle;
    row.lead_h = m.lead;
    row.variable = std::string(q->param);
    row.level = std::string(q->level);
    row.path = rel;
    row.bytes = 1;
    row.source = "local";
    row.fetched_at = Instant::from_unix(Instant::now().unix_seconds());
    ASSERT_TRUE(catalogue.insert(row));
}

// The API state over a temporary data directory, with its display routes served on loopback.
class DisplayApi {
public:
    explicit DisplayApi(fetching::FetchOptions options = {}) {
        auto catalogue = fetch::Catalogue::open(dir.path() / "catalogue.sqlite3");
        EXPECT_TRUE(catalogue);
        // started_at is fixed because entity tags begin with it: the tests spell out whole tags
        // starting with 1765000000, which a clock reading would break.
        Sources::Parts parts{.data_dir = dir.path(),
                             .catalogue = std::move(*catalogue),
                             .runs = wind::WindStore{},
                             .boats = std::make_shared<const boat::Boats>(api::testing::shipped_boats()),
                             .land = nullptr,
                             .files_url = std::nullopt,
                             .plan = FetchLoopPlan{.models = {&fetch::GFS}, .gfs_leads = {0, 3, 6}, .gfs_mirrors = {}, .retired_models = {}},
                             .lab_dir = std::nullopt,
                             .run_count = 2,
                             .started_at = 1765000000};
        state = std::make_shared<ApiState>(std::move(parts), std::move(options));
    }

    void insert(wind::RunHandle run) { state->sources.runs().write()->insert(std::move(run)); }

    // Has to run before get() or post(), as port is 0 until then.
    void serve() {
        auto router = build_router(state, std::nullopt);
        ASSERT_TRUE(router) << router.error().to_string();
        uint16_t wanted;
        {
            // Port 0 lets the system choose a free port. The inner scope closes the probe, so that
            // bind_api_listener can take the same number.
            auto probe = http::listen_tcp("127.0.0.1", 0);
            ASSERT_TRUE(probe);
            wanted = probe->port();
        }
        auto listener = bind_api_listener(wanted);
        ASSERT_TRUE(listener) << listener.error().to_string();
        // The port is read before the listener is moved into the server.
        port = listener->port;
        auto server = run_api_server(std::move(*listener), std::make_shared<const http::Router>(std::move(*router)));
        ASSERT_TRUE(server) << server.error().to_string();
        server_ = std::move(*server);
    }

    http::testing::Answer get(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
        return http::testing::exchange(port, "GET", target, headers);
    }
    http::testing::Answer post(const std::string& target, const std::string& body) {
        return http::testing::exchange(port, "POST", target, {{"Content-Type", "application/json"}}, body);
    }

    fetch::Catalogue& catalogue_unlocked() { return *catalogue_guard(); }

    // Members are destroyed in reverse order: the server goes first, then this object's hold on
    // the state, and the directory with the catalogue file last. Keep dir first and server_ last.
    TempDir dir;
    std::shared_ptr<ApiState> state;
    uint16_t port = 0;

private:
    core::NamedMutex<fetch::Catalogue>::Guard catalogue_guard() { return state->sources.catalogue().lock(); }
    std::unique_ptr<http::Server> server_;
};

// The error message of a JSON error answer.
inline std::string error_of(const http::testing::Answer& a) {
    // The fallback texts carry the body, so a failed comparison in a test shows what the server
    // really sent.
    auto doc = core::json::parse_document(a.body);
    if (!doc) return "not JSON: " + a.body;
    const auto* e = doc->find("error");
    return e && e->is_string() ? std::string(e->as_string()) : "no error: " + a.body;
}

}  // namespace orvane::api::display::testing
