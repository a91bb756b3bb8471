/*
 * Turns a run's stored forecast messages into grids of display values and remembers recent
 * results. A request first tries the shared cache; on a miss the kind is mapped to the variables
 * the model offers, the catalogue is asked for each message needed, missing ones may be waited
 * for, and the values are then decoded, converted and cached. The lookups travel as a plain vector
 * whose order is a contract between the step that collects them and the step that decodes them.
 * Pressure takes another path: it comes from the run's own data and is smoothed first along rows,
 * then along columns. Catalogue and cache are shared between threads, so each is locked briefly
 * and the slow work runs between the locks.
 */
#include "api/display/fields.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "core/number.h"
#include "fetch/archive.h"
#include "wind/field_message.h"

namespace orvane::api::display {

namespace {

// Dereferences without a test, so the key must be one that from_key knows; the callers here pass
// fixed literals.
fetch::Quantity quantity(std::string_view key) { return *fetch::Quantity::from_key(key); }

bool offers(const fetch::Model& model, std::string_view key) { return model.variable(key) != nullptr; }

std::string elapsed_ms(std::chrono::steady_clock::time_point since) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    return core::format_fixed(ms, 1);
}

// Vector order is order of use, oldest at the front. Erasing the key's old entry first keeps keys
// unique and puts the new value at the recent end.
template <class Entry, class Key>
void insert_bounded(std::vector<Entry>& list, Key key, auto value, size_t bound) {
    std::erase_if(list, [&](const Entry& e) { return e.first == key; });
    list.emplace_back(std::move(key), std::move(value));
    // Drops the surplus from the front, where the oldest entries are: 33 entries with a bound of
    // 32 lose the first one.
    if (list.size() > bound) list.erase(list.begin(), list.begin() + static_cast<ptrdiff_t>(list.size() - bound));
}

// A linear search, cheap at the small bounds of the cache. It changes the list even though it
// reads, so the caller needs the same exclusive access as for an insertion.
template <class Entry, class Key>
auto get_moving(std::vector<Entry>& list, const Key& key) -> std::optional<decltype(list.front().second)> {
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.first == key; });
    if (it == list.end()) return std::nullopt;
    // The entry is moved out before the erase, which shifts the later elements down and
    // invalidates the iterator.
    Entry entry = std::move(*it);
    list.erase(it);
    list.push_back(std::move(entry));
    return list.back().second;
}

}  // namespace

std::string_view field_kind_name(FieldKind kind) {
    switch (kind) {
        case FieldKind::Clouds: return "clouds";
        case FieldKind::Rain: return "rain";
        case FieldKind::Temp: return "temp";
        case FieldKind::Snow: return "snow";
        case FieldKind::Pressure: return "pressure";
    }
    // Reached just for a value outside the enumeration; the switch itself covers the five kinds.
    return "clouds";
}

std::optional<FieldKind> parse_field_kind(std::string_view text) {
    // Compares against field_kind_name, so the spelling lives in one place. A new kind must be
    // added to this list too, or its name will not parse.
    for (FieldKind k : {FieldKind::Clouds, FieldKind::Rain, FieldKind::Temp, FieldKind::Snow, FieldKind::Pressure})
        if (text == field_kind_name(k)) return k;
    return std::nullopt;
}

// Picks the best source the model has: a quantity that can be shown directly comes before one that
// must be derived from accumulations. The kind of source chosen here decides which messages
// field_messages collects and which branch of make_field runs.
std::optional<FieldSource> variable_for_field_kind(FieldKind kind, const fetch::Model& model) {
    using K = FieldSource::Kind;
    switch (kind) {
        case FieldKind::Clouds:
            if (offers(model, "tcdc")) return FieldSource{K::Direct, quantity("tcdc")};
            return std::nullopt;
        case FieldKind::Rain:
            if (offers(model, "prate")) return FieldSource{K::Direct, quantity("prate")};
            // Without a rain rate, the rate is derived from the growth of the accumulation between
            // two neighbouring leads.
            if (offers(model, "apcp")) return FieldSource{K::RainFromAccumulation, quantity("apcp")};
            return std::nullopt;
        case FieldKind::Temp:
            if (offers(model, "tmp2")) return FieldSource{K::Direct, quantity("tmp2")};
            return std::nullopt;
        case FieldKind::Snow:
            if (offers(model, "csnow")) return FieldSource{K::Direct, quantity("csnow")};
            // The share is a quotient of two accumulations, so both must be offered; one alone
            // gives no snow field.
            if (offers(model, "asnow") && offers(model, "apcp"))
                return FieldSource{K::SnowShare, quantity("asnow"), quantity("apcp")};
            return std::nullopt;
        // Needs no variable of the model, as the values come from the run's own pressure. Whether
        // the run holds any is found out in make_field.
        case FieldKind::Pressure: return FieldSource{K::RunPressure};
    }
    return std::nullopt;
}

// Sorts one message into four outcomes that the callers treat differently: Found is decoded, Zero
// stands for a grid of zeros, Missing may be fetched, and Absent ends the field. lead_index must
// be a valid index into the run's leads, and the model needs at least one product.
core::Result<MessageLookup> lookup_field_message(fetch::Catalogue& catalogue, const std::filesystem::path& data_dir,
                                                 const wind::Run& run, const fetch::Model& model, size_t lead_index,
                                                 const fetch::Quantity& q, bool accumulation) {
    const uint32_t lead = run.leads()[lead_index];
    const fetch::Variable* variable = model.variable(q.key);
    // Tested before the catalogue is asked, because no message is expected before the variable's
    // first lead. An accumulation that has not begun counts as 0, so a difference against it still
    // works; any other quantity has no value there.
    if (!variable || lead < variable->first_lead)
        return MessageLookup{accumulation ? MessageLookup::Kind::Zero : MessageLookup::Kind::Absent, q, {}, lead};
    ORVANE_TRY(auto row, catalogue.message_path(model.id, model.products[0], run.cycle(), lead, q.param, q.level));
    if (!row) return MessageLookup{MessageLookup::Kind::Missing, q, {}, lead};
    auto file = fetch::stored_file(data_dir, *row);
    if (file) return MessageLookup{MessageLookup::Kind::Found, q, std::move(*file), lead};
    // Damaged or planted: the row goes, so that the message is missing and fetched again.
    LOG_WARN(kFieldsTarget, "a catalogue row that names no file of the archive is dropped, to be fetched again",
             {"model", model.id}, {"cycle", core::format_cycle(run.cycle())}, {"lead", lead}, {"variable", q.param},
             {"path", row->shown()}, {"error", file.error().to_string()});
    // A failed delete is returned as an error instead of Missing.
    ORVANE_TRY_STATUS(catalogue.delete_message(model.id, model.products[0], run.cycle(), lead, q.param, q.level));
    return MessageLookup{MessageLookup::Kind::Missing, q, {}, lead};
}

// Collects the lookups in the fixed order that make_field reads by position: for an accumulation
// the current lead, then the one before; for snow the asnow pair, then the apcp pair. Changing the
// order here without changing it there would flip the sign of the differences or mix the
// quantities.
core::Result<std::optional<FieldMessages>> field_messages(fetch::Catalogue& catalogue,
                                                          const std::filesystem::path& data_dir, const wind::Run& run,
                                                          const fetch::Model& model, size_t lead_index,
                                                          FieldKind kind) {
    auto source = variable_for_field_kind(kind, model);
    if (!source) return std::nullopt;
    FieldMessages out{*source, {}};
    auto add = [&](const fetch::Quantity& q, size_t index, bool accumulation) -> core::Status {
        ORVANE_TRY(auto lookup, lookup_field_message(catalogue, data_dir, run, model, index, q, accumulation));
        out.lookups.push_back(std::move(lookup));
        return {};
    };
    switch (source->kind) {
        case FieldSource::Kind::Direct: ORVANE_TRY_STATUS(add(source->first, lead_index, false)); break;
        case FieldSource::Kind::RainFromAccumulation:
            // The first lead has no earlier one to subtract, and lead_index - 1 would wrap around.
            // The lookups stay empty and make_field answers with zeros.
            if (lead_index > 0) {
                ORVANE_TRY_STATUS(add(source->first, lead_index, true));
                ORVANE_TRY_STATUS(add(source->first, lead_index - 1, true));
            }
            break;
        case FieldSource::Kind::SnowShare:
            if (lead_index > 0) {
                ORVANE_TRY_STATUS(add(source->first, lead_index, true));
                ORVANE_TRY_STATUS(add(source->first, lead_index - 1, true));
                ORVANE_TRY_STATUS(add(source->second, lead_index, true));
                ORVANE_TRY_STATUS(add(source->second, lead_index - 1, true));
            }
            break;
        // No catalogue message is involved, so the empty list also means there is nothing to wait
        // for.
        case FieldSource::Kind::RunPressure: break;
    }
    return out;
}

// For a snow share with nothing stored at leads 6 and 3 the result is 6, 3, 6, 3: one entry per
// message, not per lead.
std::vector<uint32_t> missing_leads(const FieldMessages& messages) {
    std::vector<uint32_t> out;
    for (const auto& l : messages.lookups)
        if (l.kind == MessageLookup::Kind::Missing) out.push_back(l.lead);
    return out;
}

// Writes a member for each sampled kind, with 0 when the model does not offer it, so the object
// has the same shape for each model.
void field_lead_counts(core::json::Writer& w, const fetch::Model& model, std::span<const wind::LeadVariables> stored,
                       std::span<const uint32_t> leads) {
    w.begin_object();
    for (FieldKind kind : kSampledKinds) {
        uint64_t ready = 0;
        auto source = variable_for_field_kind(kind, model);
        if (source) {
            std::vector<fetch::Quantity> needed{source->first};
            // A snow share counts a lead as ready when both asnow and apcp are stored for it.
            if (source->kind == FieldSource::Kind::SnowShare) needed.push_back(source->second);
            for (uint32_t lead : leads) {
                const wind::LeadVariables* entry = nullptr;
                // The loop has no early exit, so if a lead occurs twice in stored, the later entry
                // is used.
                for (const auto& s : stored)
                    if (s.lead == lead) entry = &s;
                bool all = true;
                for (const auto& q : needed) {
                    const fetch::Variable* v = model.variable(q.key);
                    // A lead before the variable's first lead has no message to wait for, so that
                    // variable does not hold the count back, even when the lead has no stored
                    // entry.
                    if (v && lead < v->first_lead) continue;
                    const bool listed = entry && std::find(entry->variables.begin(), entry->variables.end(),
                                                           q.param) != entry->variables.end();
                    all = all && listed;
                }
                ready += all ? 1 : 0;
            }
        }
        w.member(field_kind_name(kind), ready);
    }
    w.end_object();
}

std::vector<std::string_view> offered_field_kinds(const fetch::Model& model) {
    std::vector<std::string_view> out;
    for (FieldKind kind : kSampledKinds)
        if (variable_for_field_kind(kind, model)) out.push_back(field_kind_name(kind));
    return out;
}

std::vector<std::string_view> model_display_fields(const fetch::Model& model) {
    // Both are named without asking the model. Pressure is not among the sampled kinds, so the
    // loop below cannot add it a second time.
    std::vector<std::string_view> out{"wind", "pressure"};
    for (auto name : offered_field_kinds(model)) out.push_back(name);
    return out;
}

std::optional<DisplayField> FieldCache::get(const FieldKey& key) { return get_moving(fields_, key); }

std::optional<DisplayField> FieldCache::peek(const FieldKey& key) const {
    for (const auto& [k, f] : fields_)
        if (k == key) return f;
    return std::nullopt;
}

void FieldCache::insert(FieldKey key, DisplayField field) { insert_bounded(fields_, std::move(key), std::move(field), kFields); }

void FieldCache::remove_key(const FieldKey& key) {
    std::erase_if(fields_, [&](const auto& e) { return e.first == key; });
}

std::optional<CentresList> FieldCache::get_centres(const CentresKey& key) { return get_moving(centres_, key); }

void FieldCache::insert_centres(CentresKey key, CentresList list) {
    insert_bounded(centres_, std::move(key), std::move(list), kCentres);
}

void FieldCache::remove_centres(const CentresKey& key) {
    std::erase_if(centres_, [&](const auto& e) { return e.first == key; });
}

std::vector<FieldKey> FieldCache::field_keys() const {
    std::vector<FieldKey> out;
    for (const auto& e : fields_) out.push_back(e.first);
    return out;
}

// The result refers to a model that outlives the call, so callers may keep the reference while
// they work.
const fetch::Model& model_of_run(const wind::Run& run) {
    const fetch::Model* m = fetch::model_by_name(run.model());
    return m ? *m : fetch::GFS;
}

// Applied to values that come straight from one message or from the run's pressure. For example
// 0.001 becomes 3.6 for rain, and 300 becomes 26.85 for temperature. Rain derived from
// accumulations skips it, being per hour already.
float convert_for_kind(FieldKind kind, float value) {
    switch (kind) {
        case FieldKind::Rain: return value * 3600.0f;
        case FieldKind::Temp: return value - 273.15f;
        case FieldKind::Pressure: return value / 100.0f;
        case FieldKind::Clouds:
        case FieldKind::Snow: return value;
    }
    return value;
}

std::vector<float> snow_share(std::span<const float> asnow_now, std::span<const float> asnow_before,
                              std::span<const float> apcp_now, std::span<const float> apcp_before) {
    // The shortest input sets the length, so no index runs past a span; surplus values of the
    // others are ignored.
    const size_t n = std::min({asnow_now.size(), asnow_before.size(), apcp_now.size(), apcp_before.size()});
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const float d = apcp_now[i] - apcp_before[i];
        // Written as a negated comparison so that a NaN difference also gives 0. The threshold
        // keeps tiny rises from being divided by, which would turn rounding noise into large
        // shares.
        if (!(d > 0.01f)) {
            out[i] = 0;
            continue;
        }
        // With asnow going from 5 to 8 and apcp from 4 to 10 the share is 3 / 6 = 0.5. A NaN in
        // asnow stays NaN when apcp rose enough.
        const float r = (asnow_now[i] - asnow_before[i]) / d;
        out[i] = std::isnan(r) ? r : std::clamp(r, 0.0f, 1.0f);
    }
    return out;
}

namespace {

constexpr double kSigmaKm = 100;
constexpr double kKmPerDegree = 111.2;

// Gives the box half-width whose three passes spread like a Gaussian of standard deviation s, in
// grid steps. One box of 2k + 1 values has variance k(k + 1) / 3, three have k(k + 1), and solving
// k(k + 1) = s² gives the formula. On a 0.25° step s is about 3.6 and k = 3.13, rounded to 3. The
// clamp keeps at least one neighbour on each side and the cast in range.
uint32_t box_half_width(double s) {
    const double k = std::round((std::sqrt(1 + 4 * s * s) - 1) / 2);
    return static_cast<uint32_t>(std::clamp(k, 1.0, 1000000.0));
}

// Three passes of a box of half-width k along one line of n values spaced `stride` apart. Each pass
// reads the line extended by k values at both ends (wrapped or the edge value repeated), so the sliding
// sum needs no index arithmetic per value.
void box_passes_line(float* line, size_t n, size_t stride, uint32_t k, bool wrap, std::vector<float>& scratch) {
    if (n == 0) return;
    const int64_t ni = static_cast<int64_t>(n), kk = k;
    // One value more than the two margins need, because the slide after the last output still
    // reads ext[n + k].
    scratch.resize(n + 2 * k + 1);
    auto source = [&](int64_t c) -> size_t {
        // The remainder of a negative number is negative in C++, so ni is added and the remainder
        // taken again: with ni = 4, −1 gives 3.
        if (wrap) return static_cast<size_t>(((c % ni) + ni) % ni);
        return static_cast<size_t>(std::clamp<int64_t>(c, 0, ni - 1));
    };
    const double width = 2.0 * kk + 1;
    for (int pass = 0; pass < 3; ++pass) {
        float* ext = scratch.data() + k;  // ext[c] for c in [−k, n + k]
        // The line is copied first because the pass writes its results back in place while older
        // values are still to be subtracted. The margins are then filled from this copy and so
        // belong to the same pass.
        for (int64_t c = 0; c < ni; ++c) ext[c] = line[static_cast<size_t>(c) * stride];
        for (int64_t j = 1; j <= kk; ++j) ext[-j] = ext[source(-j)];
        for (int64_t j = ni; j <= ni + kk; ++j) ext[j] = ext[source(j)];
        // Kept in double, since a float sum would gather rounding error as values are added and
        // removed along the line. A NaN would never leave the sum again, so the line must hold
        // none.
        double sum = 0;
        for (int64_t j = -kk; j <= kk; ++j) sum += ext[j];
        for (int64_t c = 0; c < ni; ++c) {
            // The sum covers c − k to c + k here; after the write it moves one step right. With k
            // = 1 and edges repeated, 0, 3, 0 becomes 1, 1, 1 in one pass.
            line[static_cast<size_t>(c) * stride] = static_cast<float>(sum / width);
            sum += ext[c + kk + 1];
            sum -= ext[c - kk];
        }
    }
}

}  // namespace

std::vector<uint32_t> smoothing_half_widths(const wind::Grid& grid) {
    std::vector<uint32_t> out(grid.nj);
    // Keeps the box of 2k + 1 values no wider than the row, so that on a wrapped row no value
    // counts twice. An empty row is tested apart because ni − 1 would wrap around.
    const uint32_t half_ni = grid.ni == 0 ? 0 : static_cast<uint32_t>((grid.ni - 1) / 2);
    for (uint64_t r = 0; r < grid.nj; ++r) {
        const double phi = grid.la1 - static_cast<double>(r) * grid.dj;
        // Columns draw together towards the poles, so the same distance spans more of them: at
        // 0.25° the half-width is 3 at the equator and 7 at 60°. The floor under the cosine avoids
        // dividing by zero at a pole, where the caps below then decide.
        const double s = kSigmaKm / (grid.di * kKmPerDegree * std::max(std::cos(phi * M_PI / 180.0), 1e-9));
        out[r] = std::min({box_half_width(s), half_ni, 40u});
    }
    return out;
}

// One number serves the whole grid, as a degree of latitude is taken as equally long everywhere.
// It needs no cap by the number of rows because smooth_pressure clamps its row index.
uint32_t smoothing_row_half_width(const wind::Grid& grid) { return box_half_width(kSigmaKm / (grid.dj * kKmPerDegree)); }

std::vector<float> smooth_pressure(const wind::Grid& grid, std::span<const float> values) {
    std::vector<float> out(values.begin(), values.end());
    const size_t ni = grid.ni, nj = grid.nj;
    // A grid without points, or fewer values than it has points, gives the input back unsmoothed;
    // the loops below index ni × nj values.
    if (ni == 0 || nj == 0 || out.size() < ni * nj) return out;
    const bool wrap = grid.is_global();
    const auto widths = smoothing_half_widths(grid);
    std::vector<float> scratch;
    for (size_t r = 0; r < nj; ++r) box_passes_line(out.data() + r * ni, ni, 1, widths[r], wrap, scratch);
    // Along the columns: the sums of all columns of a row slide together, row by row.
    const int64_t L = smoothing_row_half_width(grid);
    const int64_t rows = static_cast<int64_t>(nj);
    // Rows beyond the first or last repeat the edge row. Unlike the columns of a global grid, they
    // do not wrap.
    auto row_of = [&](int64_t r) { return static_cast<size_t>(std::clamp<int64_t>(r, 0, rows - 1)); };
    // Holds the input of the current pass, since rows of out are overwritten while their old
    // values must still be subtracted from the sums.
    std::vector<float> in(out.size());
    std::vector<double> sums(ni);
    const double width = 2.0 * L + 1;
    for (int pass = 0; pass < 3; ++pass) {
        std::copy(out.begin(), out.end(), in.begin());
        std::fill(sums.begin(), sums.end(), 0.0);
        // Fills one window per column for row 0. Working a whole row at a time reads memory in
        // order, where going down each column would jump by ni values.
        for (int64_t j = -L; j <= L; ++j) {
            const float* row = in.data() + row_of(j) * ni;
            for (size_t c = 0; c < ni; ++c) sums[c] += row[c];
        }
        for (int64_t r = 0; r < rows; ++r) {
            float* dst = out.data() + static_cast<size_t>(r) * ni;
            // The row that enters the window for row r + 1, and below it the row that leaves. Both
            // come from in, so the pass does not read its own results.
            const float* add = in.data() + row_of(r + L + 1) * ni;
            const float* sub = in.data() + row_of(r - L) * ni;
            for (size_t c = 0; c < ni; ++c) {
                dst[c] = static_cast<float>(sums[c] / width);
                sums[c] += add[c];
                sums[c] -= sub[c];
            }
        }
    }
    return out;
}

namespace {

// Both keys are compared in their standard form, so a model's own spelling of a key still matches.
// The first match wins, and without one the values stay unscaled.
float factor_of(const fetch::Model& model, const fetch::Quantity& q) {
    for (const auto& v : model.variables) {
        auto std_q = fetch::Quantity::from_key(v.key);
        if (std_q && std_q->key == q.key) return v.factor;
    }
    return 1.0f;
}

core::Result<std::vector<float>> decode(const wind::Run& run, const fetch::Model& model, FieldKind kind,
                                        const MessageLookup& lookup) {
    // An accumulation that has not started has no file to read; a full grid of zeros lets the
    // difference code treat it like any other message.
    if (lookup.kind == MessageLookup::Kind::Zero) return std::vector<float>(run.points(), 0.0f);
    return wind::read_field_message(lookup.file, run, field_kind_name(kind), lookup.lead,
                                    factor_of(model, lookup.quantity));
}

}  // namespace

core::Result<std::optional<std::vector<float>>> make_field(const wind::Run& run, const fetch::Model& model,
                                                           size_t lead_index, FieldKind kind,
                                                           const FieldMessages& messages) {
    // One unusable message rules out the whole field, so nothing is decoded for a result that
    // could not be completed. After this check the lookups are Found or Zero.
    for (const auto& l : messages.lookups)
        if (l.kind == MessageLookup::Kind::Missing || l.kind == MessageLookup::Kind::Absent) return std::nullopt;
    const size_t n = run.points();
    const auto& ls = messages.lookups;
    switch (messages.source.kind) {
        case FieldSource::Kind::Direct: {
            if (ls.empty()) return std::nullopt;
            ORVANE_TRY(auto values, decode(run, model, kind, ls[0]));
            for (float& x : values) x = convert_for_kind(kind, x);
            return values;
        }
        case FieldSource::Kind::RainFromAccumulation: {
            // At the first lead nothing has accumulated over an earlier step, so the field is zero
            // everywhere, not none.
            if (lead_index == 0 || ls.size() < 2) return std::vector<float>(n, 0.0f);
            ORVANE_TRY(auto a, decode(run, model, kind, ls[0]));
            ORVANE_TRY(auto b, decode(run, model, kind, ls[1]));
            // The spacing of leads can change within a run, so the hours come from the two leads
            // themselves. An accumulation of 9 at lead 6 and 3 at lead 3 gives 6 / 3 = 2 per hour.
            const float h = static_cast<float>(run.leads()[lead_index] - run.leads()[lead_index - 1]);
            const size_t m = std::min(a.size(), b.size());
            std::vector<float> out(m);
            for (size_t i = 0; i < m; ++i) {
                const float r = (a[i] - b[i]) / h;
                out[i] = r > 0 ? r : 0.0f;  // a NaN gives 0 too
            }
            return out;
        }
        case FieldSource::Kind::SnowShare: {
            if (lead_index == 0 || ls.size() < 4) return std::vector<float>(n, 0.0f);
            ORVANE_TRY(auto sn, decode(run, model, kind, ls[0]));
            ORVANE_TRY(auto sb, decode(run, model, kind, ls[1]));
            ORVANE_TRY(auto pn, decode(run, model, kind, ls[2]));
            ORVANE_TRY(auto pb, decode(run, model, kind, ls[3]));
            // The arguments follow the order of the lookups: asnow now and before, then apcp now
            // and before.
            return snow_share(sn, sb, pn, pb);
        }
        case FieldSource::Kind::RunPressure: {
            auto stored = run.msl_lead(lead_index);
            if (!stored) return std::nullopt;
            std::vector<float> values(n);
            for (size_t i = 0; i < n; ++i)
                values[i] = convert_for_kind(kind, 100000.0f + static_cast<float>((*stored)[i]));
            return smooth_pressure(run.grid(), values);
        }
    }
    return std::nullopt;
}

// Returns none without caching it, so a later request tries again once the messages have arrived.
// Two threads that miss the same key may both make the field; the later insertion replaces the
// earlier.
core::Result<std::optional<DisplayField>> field_for_lead(const FieldContext& ctx, const wind::Run& run,
                                                         size_t lead_index, FieldKind kind) {
    const uint32_t lead = run.leads()[lead_index];
    FieldKey key{run.model(), run.cycle(), lead, kind};
    if (auto hit = ctx.cache.lock()->get(key)) return *hit;
    const auto start = std::chrono::steady_clock::now();
    const fetch::Model& model = model_of_run(run);
    // The guard lives inside the lambda, so the catalogue is unlocked again before any waiting or
    // decoding. It is called a second time after a wait.
    auto lookup = [&] {
        auto catalogue = ctx.catalogue.lock();
        return field_messages(*catalogue, ctx.data_dir, run, model, lead_index, kind);
    };
    ORVANE_TRY(auto messages, lookup());
    if (!messages) return std::nullopt;
    if (ctx.on_demand.request_and_wait) {
        const auto missing = missing_leads(*messages);
        if (!missing.empty()) {
            // A failed wait is logged and not returned, because some messages may have arrived
            // anyway. The second lookup decides, and make_field gives none if one is still
            // missing.
            if (auto waited = ctx.on_demand.request_and_wait(model, run.cycle(), missing); !waited)
                LOG_WARN(kFieldsTarget, waited.error().to_string(), {"model", model.id},
                         {"kind", field_kind_name(kind)}, {"lead", lead});
            ORVANE_TRY(messages, lookup());
            if (!messages) return std::nullopt;
        }
    }
    ORVANE_TRY(auto values, make_field(run, model, lead_index, kind, *messages));
    if (!values) return std::nullopt;
    LOG_DEBUG(kFieldsTarget, "made a field", {"model", model.id}, {"kind", field_kind_name(kind)}, {"lead", lead},
              {"ms", elapsed_ms(start)});
    // Shared as const, so the cache and its readers can hold the same values without copying the
    // grid.
    DisplayField field = std::make_shared<const std::vector<float>>(std::move(*values));
    ctx.cache.lock()->insert(std::move(key), field);
    return field;
}

}  // namespace orvane::api::display
