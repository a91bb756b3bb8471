#pragma once
// A wind run: one model cycle's leads on one grid, the 10 m wind (and the mean-sea-level pressure when
// there is one) stored as 16-bit integers, with its lookups in space and time. A run is immutable once
// built and is shared read-only by handle; its lookups take no lock and allocate nothing.

#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "grib/grid.h"

namespace orvane::wind {

using core::Result;
using core::Status;
using grib::Grid;

// One hundredth of a knot in m/s: the unit of the stored wind.
inline constexpr float kStoredToMs = 0.00514444f;
inline constexpr float kMsToStored = 194.38461f;

// Levels of one wind component at one lead: the router snaps each grid value to them.
struct Quantiser {
    float offset = 0;      // lowest finite value of the component at that lead, m/s
    float step = 0.01f;    // 2^n / 100 m/s
    float inverse = 100;   // 1 / step

    float level(float x) const { return std::floor((x - offset) * inverse + 0.5f) * step + offset; }
    bool operator==(const Quantiser&) const = default;
};

// The quantiser of a component from its values (non-finite values skipped).
Quantiser quantiser_for(std::span<const float> values);

struct QuantiserPair {
    Quantiser u;
    Quantiser v;
    bool operator==(const QuantiserPair&) const = default;
};

struct LeadBracket {
    uint64_t i0 = 0;
    uint64_t i1 = 0;
    float frac = 0;  // from lead i0 to lead i1
    bool operator==(const LeadBracket&) const = default;
};

struct GridCell {
    uint64_t row0 = 0, row1 = 0, col0 = 0, col1 = 0;
    float fx = 0;  // from col0 to col1
    float fy = 0;  // from row0 to row1
    bool operator==(const GridCell&) const = default;
};

struct WindSample {
    float u = 0, v = 0;       // m/s
    float speed = 0;          // length of the interpolated vector, m/s
    float corner_speed = 0;   // the interpolated speeds of the corners, m/s
    float direction = 0;      // where the wind comes from, degrees clockwise from north
};

// The snapped corner values of the cells last read, for a caller that samples many nearby points
// one after another (the router's legs from one point): reading through it gives what reading the
// lead gives. Entries are keyed by the lead's stored values and the cell's corners, so a cache must
// not outlive the runs read through it; clear() empties it.
struct CornerCache {
    struct Entry {
        const int16_t* u = nullptr;  // the lead's stored u values; none for an empty entry
        uint64_t a = 0, d = 0;       // the first and last corner, which fix the other two
        float uc[4] = {}, vc[4] = {};
    };
    static constexpr size_t kEntries = 32;
    Entry entries[kEntries];
    void clear() {
        for (Entry& e : entries) e.u = nullptr;
    }
};

// A lookup outside the run's leads or grid. Plain data: failing lookups allocate nothing either.
struct WindLookupError {
    enum class Kind : uint8_t { BeforeFirstLead, AfterLastLead, BadLatitude, OutsideGrid };
    Kind kind = Kind::BeforeFirstLead;
    double value = 0;   // the hour, the latitude or the longitude
    uint32_t lead = 0;  // the first or the last lead

    static WindLookupError before_first_lead(double hour, uint32_t first) { return {Kind::BeforeFirstLead, hour, first}; }
    static WindLookupError after_last_lead(double hour, uint32_t last) { return {Kind::AfterLastLead, hour, last}; }
    static WindLookupError bad_latitude(double lat) { return {Kind::BadLatitude, lat, 0}; }
    static WindLookupError outside_grid(double lon) { return {Kind::OutsideGrid, lon, 0}; }

    // "4.500 h after the cycle is before the first lead (6 h)", "latitude 91 is outside the grid".
    std::string display() const;
    // For logs: "BeforeFirstLead(4.5, 6)", "OutsideGrid(-30.0)".
    std::string debug() const;
    bool operator==(const WindLookupError&) const = default;
};

template <class T>
using Lookup = std::expected<T, WindLookupError>;

// The display fields a run can be sampled for.
enum class FieldKind : uint8_t { Clouds = 0, Rain = 1, Temp = 2, Snow = 3, Pressure = 4 };

class Run;
// ni × nj values on a run's grid, in its storage order.
using FieldGrid = std::shared_ptr<const std::vector<float>>;
// The display-field source: asked for (run, lead index, kind) it answers an error, nothing (not
// available) or the field.
using FieldSource = std::function<Result<std::optional<FieldGrid>>(const Run&, size_t lead_index, FieldKind)>;

// A lead converted for a run, before the leads are joined (wind/build.h).
struct PreparedLead;

class Run {
public:
    // Checks the counts and the grid; the run has no quantisers and the model "gfs".
    static Result<Run> make(core::Instant cycle, Grid grid, std::vector<uint32_t> leads, std::vector<int16_t> u,
                            std::vector<int16_t> v, std::optional<std::vector<int16_t>> msl);

    // A new run with the leads of `more` after this run's own. The leads already held are shared
    // with this run, not copied.
    Result<Run> add_leads(const Run& more) const;

    const std::vector<uint32_t>& leads() const { return leads_; }
    const Grid& grid() const { return grid_; }
    core::Instant cycle() const { return cycle_; }
    const std::string& model() const { return model_; }
    void set_model(std::string model) { model_ = std::move(model); }
    bool has_msl() const { return has_msl_; }
    const std::optional<std::vector<QuantiserPair>>& quantisers() const { return quantisers_; }
    uint64_t points() const { return points_; }

    // The stored values of one lead (index row × ni + col): u and v in 0.01 kn, pressure in Pa − 100000.
    std::span<const int16_t> u_lead(size_t lead) const { return {slices_[lead].u, points_}; }
    std::span<const int16_t> v_lead(size_t lead) const { return {slices_[lead].v, points_}; }
    std::optional<std::span<const int16_t>> msl_lead(size_t lead) const;

    Lookup<GridCell> locate(double lat, double lon) const;
    Lookup<LeadBracket> lead_bracket(double hour) const;
    Lookup<LeadBracket> lead_bracket_on_stride(uint32_t stride, double hour) const;
    // Whether the lead is held, and its position (or where it would be inserted).
    std::pair<bool, size_t> lead_index(uint32_t hour) const;

    Lookup<WindSample> wind_at(const LeadBracket& bracket, double lat, double lon) const;
    // The router's sampler: values snapped to the lead's quantiser levels before interpolating.
    Lookup<std::pair<float, float>> sample_uv(const GridCell& cell, uint32_t stride, double hour) const;
    // The same with the leads already bracketed (by lead_bracket_on_stride), for many points at one time.
    std::pair<float, float> sample_uv(const GridCell& cell, const LeadBracket& bracket) const;
    std::pair<float, float> sample_uv_at_lead(size_t lead, const GridCell& cell) const;
    // The same, reading the snapped corners through `cache` (a cell located by this run).
    std::pair<float, float> sample_uv(const GridCell& cell, const LeadBracket& bracket, CornerCache& cache) const;
    std::pair<float, float> sample_uv_at_lead(size_t lead, const GridCell& cell, CornerCache& cache) const;

    std::vector<float> u_grid(size_t lead) const;
    std::vector<float> v_grid(size_t lead) const;
    std::optional<std::vector<float>> msl_grid(size_t lead) const;

    // Pa; nothing when the run has no pressure.
    Lookup<std::optional<float>> msl_at(double lat, double lon, double hour) const;
    Result<std::optional<float>> sample_scalar(const FieldSource& fields, FieldKind kind, double lat, double lon,
                                               double hour) const;

    // "run gfs 2024-05-01T06Z (209 leads 0..384 h, 1440x721 at 0.25°, 1302 MB)".
    std::string display() const;
    // Bytes of the stored values (shared leads counted in full).
    uint64_t stored_bytes() const;

private:
    // Runs built from decoded fields are assembled in wind/build.cpp.
    friend Result<Run> run_from_prepared(core::Instant cycle, std::vector<PreparedLead> leads);

    struct Slice {
        const int16_t* u;
        const int16_t* v;
        const int16_t* msl;  // null without pressure
    };

    Run() = default;
    static Status check(const std::vector<uint32_t>& leads);

    std::vector<uint32_t> leads_;
    std::vector<Slice> slices_;
    // Who owns the values the slices point into; leads added to a run share their owners.
    std::vector<std::shared_ptr<const void>> owners_;
    bool has_msl_ = false;
    std::optional<std::vector<QuantiserPair>> quantisers_;
    std::string model_ = "gfs";
    Grid grid_;
    uint64_t points_ = 0;
    core::Instant cycle_;
};

using RunHandle = std::shared_ptr<const Run>;

// "2024-05-01 06:00:00 UTC": how times appear in run errors.
std::string format_utc_text(core::Instant t);

}  // namespace orvane::wind
