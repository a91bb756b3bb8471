#include "wind/loading.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/cpus.h"
#include "core/log.h"
#include "core/number.h"
#include "fetch/archive.h"
#include "grib/reader.h"
#include "wind/message_check.h"
#include "wind/store.h"

namespace orvane::wind {

namespace {

constexpr std::string_view kUgrd = "UGRD", kVgrd = "VGRD", kPrmsl = "PRMSL";
constexpr std::string_view kTenMetres = "10 m above ground", kMeanSeaLevel = "mean sea level";

bool lists(const LeadVariables& e, std::string_view variable) {
    return std::find(e.variables.begin(), e.variables.end(), variable) != e.variables.end();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Result<std::vector<CatalogueCycle>> list_catalogued_cycles(fetch::Catalogue& catalogue, const fetch::Model& model) {
    ORVANE_TRY(auto rows, catalogue.listing(model.id, model.products.front()));
    std::vector<CatalogueCycle> out;
    for (const auto& row : rows) {
        if (!fetch::Quantity::from_grib(row.variable, row.level)) continue;
        if (out.empty() || out.back().cycle != row.cycle) out.push_back(CatalogueCycle{row.cycle, {}});
        auto& leads = out.back().leads;
        if (leads.empty() || leads.back().lead != row.lead_h) leads.push_back(LeadVariables{row.lead_h, {}});
        leads.back().variables.push_back(row.variable);
    }
    return out;
}

bool lead_zero_has_prmsl(std::span<const LeadVariables> entries) {
    for (const auto& e : entries)
        if (e.lead == 0 && lists(e, kPrmsl)) return true;
    return false;
}

std::vector<uint32_t> complete_leads(const fetch::Model& model, core::Instant cycle,
                                     std::span<const LeadVariables> entries) {
    bool want_msl = lead_zero_has_prmsl(entries);
    std::vector<uint32_t> candidates;
    for (const auto& e : entries)
        if (lists(e, kUgrd) && lists(e, kVgrd) && (!want_msl || lists(e, kPrmsl))) candidates.push_back(e.lead);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    if (candidates.empty() || candidates.front() != 0) return {};

    std::vector<uint32_t> schedule = model.leads(cycle.civil().hour);
    // The schedule's step after lead d: the first scheduled lead past d minus the one before it.
    auto step_after = [&](uint32_t d) -> uint32_t {
        auto it = std::upper_bound(schedule.begin(), schedule.end(), d);
        if (it == schedule.end()) return 0;
        uint32_t before = it == schedule.begin() ? d : *(it - 1);
        return *it - before;
    };
    std::vector<uint32_t> kept = {0};
    for (size_t i = 1; i < candidates.size(); ++i) {
        uint32_t d = kept.back();
        if (candidates[i] - d > step_after(d)) break;
        kept.push_back(candidates[i]);
    }
    return kept;
}

std::vector<std::pair<core::Instant, std::vector<uint32_t>>> complete_cycles(const fetch::Model& model,
                                                                            std::span<const CatalogueCycle> cycles) {
    std::vector<std::pair<core::Instant, std::vector<uint32_t>>> out;
    for (const auto& c : cycles) {
        auto leads = complete_leads(model, c.cycle, c.leads);
        if (!leads.empty()) out.emplace_back(c.cycle, std::move(leads));
    }
    return out;
}

namespace {

std::string_view level_of(std::string_view variable) { return variable == kPrmsl ? kMeanSeaLevel : kTenMetres; }

// Takes a lead's message of the variable in the model's first product out of the catalogue.
Status delete_lead_message(fetch::Catalogue& catalogue, const fetch::Model& model, core::Instant cycle, uint32_t lead,
                           std::string_view variable) {
    return catalogue.delete_message(model.id, model.products.front(), cycle, lead, variable, level_of(variable));
}

// A catalogued message whose stored path names no file of the archive.
struct RefusedRow {
    uint32_t lead = 0;
    std::string_view variable;
    std::string stored;
    core::Error error;
};

// Takes refused rows out of the catalogue, so that their messages are fetched again, logged and
// told as dropped leads; nothing they name is opened or removed.
Status drop_refused(fetch::Catalogue& catalogue, const fetch::Model& model, core::Instant cycle,
                    std::vector<RefusedRow>& refused, const std::function<void(const DroppedLead&)>& dropped) {
    std::vector<DroppedLead> leads;
    for (auto& r : refused) {
        ORVANE_TRY_STATUS(delete_lead_message(catalogue, model, cycle, r.lead, r.variable));
        LOG_WARN(kStoreTarget, "a catalogue row that names no file of the archive is dropped, to be fetched again",
                 {"model", model.id}, {"cycle", core::format_cycle(cycle)}, {"lead", r.lead}, {"variable", r.variable},
                 {"path", r.stored}, {"error", r.error.to_string()});
        if (leads.empty() || leads.back().lead != r.lead)
            leads.push_back(DroppedLead{std::string(model.id), cycle, r.lead, {},
                                        std::move(r.error).context(fmt::format("lead {} {}", r.lead, r.variable)),
                                        false});
        leads.back().variables.emplace_back(r.variable);
    }
    if (dropped)
        for (const auto& d : leads) dropped(d);
    return {};
}

}  // namespace

Result<RunFiles> catalogued_run_files(const std::filesystem::path& data_dir, fetch::Catalogue& catalogue,
                                      const fetch::Model& model, core::Instant cycle,
                                      const std::function<void(const DroppedLead&)>& dropped) {
    std::string_view product = model.products.front();
    // A refused row changes the complete leads: they are read again without it.
    for (;;) {
        ORVANE_TRY(auto stored, catalogue.leads_of_cycle(model.id, product, cycle));
        std::vector<LeadVariables> entries;
        entries.reserve(stored.size());
        for (auto& [lead, variables] : stored) entries.push_back(LeadVariables{lead, std::move(variables)});
        auto leads = complete_leads(model, cycle, entries);
        if (leads.empty())
            return core::failf("{} {} has no lead 0 h with both wind components in the catalogue", model.id,
                               core::format_cycle(cycle));
        RunFiles run;
        run.model = &model;
        run.cycle = cycle;
        run.files.reserve(leads.size());
        std::vector<RefusedRow> refused;
        for (uint32_t lead : leads) {
            // The file of a message, none when the catalogue has no row or a refused one for it.
            auto file = [&](std::string_view variable) -> Result<std::optional<std::filesystem::path>> {
                ORVANE_TRY(auto row, catalogue.message_path(model.id, product, cycle, lead, variable, level_of(variable)));
                if (!row) return std::nullopt;
                auto named = fetch::stored_file(data_dir, *row);
                if (named) return std::move(*named);
                refused.push_back(RefusedRow{lead, variable, row->shown(), std::move(named.error())});
                return std::nullopt;
            };
            const size_t before = refused.size();
            LeadFiles f;
            f.lead = lead;
            ORVANE_TRY(auto u, file(kUgrd));
            ORVANE_TRY(auto v, file(kVgrd));
            ORVANE_TRY(f.msl_path, file(kPrmsl));
            if (refused.size() != before) continue;
            if (!u) return core::fail("UGRD vanished from the catalogue");
            if (!v) return core::fail("VGRD vanished from the catalogue");
            f.u_path = std::move(*u);
            f.v_path = std::move(*v);
            run.files.push_back(std::move(f));
        }
        if (refused.empty()) return run;
        ORVANE_TRY_STATUS(drop_refused(catalogue, model, cycle, refused, dropped));
    }
}

std::pair<size_t, size_t> decoding_plan(size_t leads, std::optional<size_t> parallelism) {
    size_t threads = parallelism.value_or(0);
    if (threads == 0) {
        threads = core::available_cpus();
        if (threads == 0) threads = 4;
    }
    threads = std::max<size_t>(1, std::min(threads, leads));
    size_t chunk = std::max<size_t>(1, (leads + threads - 1) / threads);
    return {threads, chunk};
}

Result<LeadFields> decode_lead(const LeadFiles& files, const grib::Decoders& decoders) {
    auto u = grib::read_grib_file(files.u_path, decoders);
    if (!u) return std::unexpected(std::move(u.error()).context(fmt::format("lead {} UGRD", files.lead)));
    auto v = grib::read_grib_file(files.v_path, decoders);
    if (!v) return std::unexpected(std::move(v.error()).context(fmt::format("lead {} VGRD", files.lead)));
    LeadFields out{std::move(*u), std::move(*v), std::nullopt};
    if (files.msl_path) {
        auto p = grib::read_grib_file(*files.msl_path, decoders);
        if (!p) return std::unexpected(std::move(p.error()).context(fmt::format("lead {} PRMSL", files.lead)));
        out.msl = std::move(*p);
    }
    return out;
}

namespace {

// One scoped thread per chunk of consecutive leads; one result per lead, joined in chunk order, so
// in lead order. Fails only when a decoder thread ended abnormally.
template <class R, class F>
Result<std::vector<R>> each_on_decoder_threads(std::span<const LeadFiles> files, std::optional<size_t> parallelism,
                                               size_t& threads_out, F per_lead) {
    auto [threads, chunk] = decoding_plan(files.size(), parallelism);
    threads_out = threads;
    size_t chunks = files.empty() ? 0 : (files.size() + chunk - 1) / chunk;
    std::vector<std::vector<R>> results(chunks);
    std::vector<char> panicked(chunks, 0);  // not vector<bool>: each thread writes its own element
    {
        std::vector<std::jthread> workers;
        workers.reserve(chunks);
        for (size_t c = 0; c < chunks; ++c) {
            workers.emplace_back([&, c] {
                try {
                    size_t end = std::min(files.size(), (c + 1) * chunk);
                    for (size_t i = c * chunk; i < end; ++i) results[c].push_back(per_lead(files[i]));
                } catch (...) {
                    panicked[c] = 1;
                }
            });
        }
    }  // every decoder thread ends here
    std::vector<R> out;
    out.reserve(files.size());
    for (size_t c = 0; c < chunks; ++c) {
        if (panicked[c]) return core::fail("decoder thread panicked");
        for (auto& r : results[c]) out.push_back(std::move(r));
    }
    return out;
}

// The same for results that may fail: the first failed lead in lead order is the error of the whole call.
template <class T, class F>
Result<std::vector<T>> on_decoder_threads(std::span<const LeadFiles> files, std::optional<size_t> parallelism,
                                          size_t& threads_out, F per_lead) {
    ORVANE_TRY(auto results, each_on_decoder_threads<Result<T>>(files, parallelism, threads_out, per_lead));
    std::vector<T> out;
    out.reserve(results.size());
    for (auto& r : results) {
        if (!r) return std::unexpected(std::move(r.error()));
        out.push_back(std::move(*r));
    }
    return out;
}

bool every_lead_has_msl(std::span<const LeadFiles> files) {
    return std::all_of(files.begin(), files.end(), [](const LeadFiles& f) { return f.msl_path.has_value(); });
}

// Decoded and converted leads: each lead's decoded values are let go on its own thread.
Result<std::vector<PreparedLead>> decode_and_prepare(std::span<const LeadFiles> files, core::Instant cycle,
                                                     const LoadOptions& options, size_t& threads) {
    bool keep_msl = every_lead_has_msl(files);
    return on_decoder_threads<PreparedLead>(files, options.parallelism, threads,
                                            [&](const LeadFiles& f) -> Result<PreparedLead> {
                                                ORVANE_TRY(auto fields, decode_lead(f, options.decoders));
                                                return prepare_lead(cycle, std::move(fields), keep_msl);
                                            });
}

// The standard quantity of a wind run's variable (UGRD and VGRD at 10 m, PRMSL at mean sea level).
const fetch::Quantity& quantity_of(std::string_view variable) {
    for (const auto& q : fetch::QUANTITIES)
        if (q.param == variable && q.level == level_of(variable)) return q;
    return fetch::QUANTITIES.front();  // not reached: the three are in the table
}

// A message of a lead that the run leaves out: its file does not decode, or it decodes but is not
// the message its row names (another quantity, cycle or lead, or a grid that is not the run's).
struct BadMessage {
    std::string_view variable;
    std::filesystem::path path;  // the file its row names
    bool decodes = false;
};

// One lead decoded for a load from the catalogue: every file of it is tried, so that all those that
// do not decode, or are not what their rows name, are known at once.
struct CheckedLead {
    std::optional<PreparedLead> prepared;  // when every file decodes and is the message its row names
    std::vector<BadMessage> bad;
    std::optional<core::Error> error;  // the first of their errors

    void note(std::string_view variable, const std::filesystem::path& path, bool decodes, core::Error why) {
        if (!error) error = std::move(why);
        bad.push_back(BadMessage{variable, path, decodes});
    }
};

CheckedLead decode_checked(const LeadFiles& f, core::Instant cycle, bool keep_msl, const grib::Decoders& decoders) {
    CheckedLead out;
    auto read = [&](std::string_view variable, const std::filesystem::path& path) -> std::optional<grib::GribField> {
        auto field = grib::read_grib_file(path, decoders);
        const std::string context = fmt::format("lead {} {}", f.lead, variable);
        if (!field) {
            out.note(variable, path, false, std::move(field.error()).context(context));
            return std::nullopt;
        }
        if (auto fits = check_message(grib::identity_of(*field), quantity_of(variable), cycle, f.lead); !fits) {
            out.note(variable, path, true, std::move(fits.error()).context(context));
            return std::nullopt;
        }
        return std::move(*field);
    };
    auto u = read(kUgrd, f.u_path);
    auto v = read(kVgrd, f.v_path);
    std::optional<grib::GribField> msl;
    if (f.msl_path) msl = read(kPrmsl, *f.msl_path);
    if (out.bad.empty()) out.prepared = prepare_lead(cycle, LeadFields{std::move(*u), std::move(*v), std::move(msl)}, keep_msl);
    return out;
}

// The leads (after `base`) with a message on another grid than the run's: the held run's when the
// run grows, else lead 0's, whose wind components must agree on it (and its pressure too, when the
// run keeps pressure) before any other lead is judged by it. Of the other leads, each message on
// another grid is the wrong one.
std::vector<std::pair<uint32_t, CheckedLead>> grid_misfits(std::span<const LeadFiles> files,
                                                           const std::map<uint32_t, PreparedLead>& ready,
                                                           bool keep_msl, std::optional<Grid> reference) {
    std::vector<std::pair<uint32_t, CheckedLead>> out;
    if (files.empty()) return out;
    size_t from = 0;
    if (!reference) {
        const LeadFiles& first = files.front();
        const PreparedLead& p = ready.at(first.lead);
        if (p.u_grid != p.v_grid) {
            CheckedLead& d = out.emplace_back(first.lead, CheckedLead{}).second;
            core::Error why(fmt::format("the grid {} is not its UGRD's, {}", grid_text(p.v_grid), grid_text(p.u_grid)));
            d.note(kUgrd, first.u_path, true, core::Error(why).context(fmt::format("lead {} UGRD", first.lead)));
            d.note(kVgrd, first.v_path, true, std::move(why).context(fmt::format("lead {} VGRD", first.lead)));
            return out;
        }
        if (keep_msl && p.msl_grid && *p.msl_grid != p.u_grid) {
            CheckedLead& d = out.emplace_back(first.lead, CheckedLead{}).second;
            d.note(kPrmsl, *first.msl_path, true,
                   core::Error(fmt::format("the grid {} is not its wind's, {}", grid_text(*p.msl_grid), grid_text(p.u_grid)))
                       .context(fmt::format("lead {} PRMSL", first.lead)));
            return out;
        }
        reference = p.u_grid;
        from = 1;
    }
    for (size_t i = from; i < files.size(); ++i) {
        const LeadFiles& f = files[i];
        const PreparedLead& p = ready.at(f.lead);
        CheckedLead d;
        auto judge = [&](std::string_view variable, const std::filesystem::path& path, const Grid& grid) {
            if (grid == *reference) return;
            d.note(variable, path, true,
                   core::Error(fmt::format("the grid {} is not the run's, {}", grid_text(grid), grid_text(*reference)))
                       .context(fmt::format("lead {} {}", f.lead, variable)));
        };
        judge(kUgrd, f.u_path, p.u_grid);
        judge(kVgrd, f.v_path, p.v_grid);
        if (keep_msl && p.msl_grid) judge(kPrmsl, *f.msl_path, *p.msl_grid);
        if (!d.bad.empty()) out.emplace_back(f.lead, std::move(d));
    }
    return out;
}

// Whether the path below the archive folder reaches its last part without a link on the way: what
// lies there is then what its name says, not another place seen through a link.
bool reached_without_link(const std::filesystem::path& data_dir, const std::filesystem::path& path) {
    const std::filesystem::path root = data_dir / "archive";
    const std::filesystem::path relative = path.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return false;
    std::filesystem::path at = root;
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        if (std::next(it) == relative.end()) return true;
        at /= *it;
        std::error_code ec;
        if (std::filesystem::symlink_status(at, ec).type() != std::filesystem::file_type::directory || ec) return false;
    }
    return false;
}

// Takes a lead's bad messages out: rows first, then files, so that no row outlives its file. A file
// that does not decode is removed wherever in the archive its row found it (it serves no one); one
// that decodes only when it lies at the message's own place, reached without a link: a row that
// names another lead's file, or a place linked to another's, must not cost that one its file (the
// row goes, and the download writes the message at its own place). A file that cannot be removed is
// overwritten when the message is fetched again; one that no longer lies in the archive (a link put
// on its way since it was read) is left.
Status drop_lead(const std::filesystem::path& data_dir, fetch::Catalogue& catalogue, const fetch::Model& model,
                 core::Instant cycle, uint32_t lead, CheckedLead& checked, const LoadOptions& options) {
    const bool misfit = checked.bad.front().decodes;
    DroppedLead dropped{std::string(model.id), cycle, lead, {}, std::move(*checked.error), misfit};
    for (const auto& bad : checked.bad) {
        ORVANE_TRY_STATUS(delete_lead_message(catalogue, model, cycle, lead, bad.variable));
        dropped.variables.emplace_back(bad.variable);
    }
    const fetch::Unit unit{&model, std::string(model.products.front()), cycle, lead, {}};
    for (const auto& bad : checked.bad) {
        if (bad.decodes) {
            const auto own = fetch::archive_path(data_dir, unit) / fmt::format("{}.grb2", quantity_of(bad.variable).id);
            if (bad.path != own || !reached_without_link(data_dir, own)) continue;
        } else if (!fetch::inside_archive(data_dir, bad.path)) {
            continue;
        }
        std::error_code ec;
        std::filesystem::remove(bad.path, ec);
    }
    LOG_WARN(kStoreTarget,
             misfit ? "a lead that does not fit the run is dropped from it, to be fetched again"
                    : "a lead that does not decode is dropped from the run, to be fetched again",
             {"model", dropped.model}, {"cycle", core::format_cycle(cycle)}, {"lead", lead},
             {"variables", fmt::format("{}", fmt::join(dropped.variables, ","))}, {"error", dropped.error.to_string()});
    if (options.dropped) options.dropped(dropped);
    return {};
}

// The held run's leads stand when the files begin with them and carry pressure as it does.
bool continues(const Run& held, std::span<const LeadFiles> files) {
    const auto& have = held.leads();
    if (files.size() < have.size()) return false;
    for (size_t i = 0; i < have.size(); ++i)
        if (files[i].lead != have[i]) return false;
    return every_lead_has_msl(files) == held.has_msl();
}

// A whole run from its prepared leads, named after its model and logged.
Result<Run> finished_run(const fetch::Model& model, core::Instant cycle, std::vector<PreparedLead> leads,
                         std::chrono::steady_clock::time_point start, size_t threads) {
    ORVANE_TRY(Run run, run_from_prepared(cycle, std::move(leads)));
    run.set_model(std::string(model.id));
    LOG_INFO(kStoreTarget, fmt::format("loaded {} in {} s with {} threads", run.display(),
                                       core::format_fixed(seconds_since(start), 2), threads));
    return run;
}

// The held run grown by the prepared leads that follow its own, logged.
Result<Run> grown_run(const Run& held, core::Instant cycle, std::vector<PreparedLead> leads,
                      std::chrono::steady_clock::time_point start, size_t threads) {
    const size_t added = leads.size();
    ORVANE_TRY(Run more, run_from_prepared(cycle, std::move(leads)));
    ORVANE_TRY(Run run, held.add_leads(more));
    LOG_INFO(kStoreTarget, fmt::format("loaded {}, {} leads added, in {} s with {} threads", run.display(), added,
                                       core::format_fixed(seconds_since(start), 2), threads));
    return run;
}

}  // namespace

core::Error dropped_lead_error(const DroppedLead& dropped) {
    return core::Error(dropped.error).context(fmt::format("{} {}: a lead that does not {} is dropped, to be fetched again",
                                                          dropped.model, core::format_cycle(dropped.cycle),
                                                          dropped.misfit ? "fit its run" : "decode"));
}

Result<Run> load_catalogued_run(const std::filesystem::path& data_dir, fetch::Catalogue& catalogue,
                                const fetch::Model& model, core::Instant cycle, const LoadOptions& options,
                                const Run* held) {
    auto start = std::chrono::steady_clock::now();
    // Leads decoded on an earlier round, kept while the run's pressure stays as it was.
    std::map<uint32_t, PreparedLead> ready;
    bool ready_msl = false;
    size_t threads = 0;
    for (;;) {
        ORVANE_TRY(RunFiles files, catalogued_run_files(data_dir, catalogue, model, cycle, options.dropped));
        const bool keep_msl = every_lead_has_msl(files.files);
        if (keep_msl != ready_msl) {
            ready.clear();
            ready_msl = keep_msl;
        }
        const size_t base = held && continues(*held, files.files) ? held->leads().size() : 0;
        std::vector<LeadFiles> todo;
        for (size_t i = base; i < files.files.size(); ++i)
            if (!ready.contains(files.files[i].lead)) todo.push_back(files.files[i]);
        size_t used = 0;
        ORVANE_TRY(auto decoded, each_on_decoder_threads<CheckedLead>(
                                     todo, options.parallelism, used, [&](const LeadFiles& f) {
                                         return decode_checked(f, cycle, keep_msl, options.decoders);
                                     }));
        if (!todo.empty()) threads = std::max(threads, used);
        std::vector<std::pair<uint32_t, CheckedLead>> drops;
        for (size_t i = 0; i < todo.size(); ++i) {
            if (decoded[i].prepared) ready.emplace(todo[i].lead, std::move(*decoded[i].prepared));
            else drops.emplace_back(todo[i].lead, std::move(decoded[i]));
        }
        // The grids are judged once every lead is known to be what its rows name.
        if (drops.empty())
            drops = grid_misfits(std::span(files.files).subspan(base), ready, keep_msl,
                                 base > 0 ? std::optional<Grid>(held->grid()) : std::nullopt);
        for (auto& [lead, checked] : drops) {
            ready.erase(lead);
            ORVANE_TRY_STATUS(drop_lead(data_dir, catalogue, model, cycle, lead, checked, options));
        }
        // The catalogue changed: its complete leads are read again.
        if (!drops.empty()) continue;

        std::vector<PreparedLead> leads;
        leads.reserve(files.files.size() - base);
        for (size_t i = base; i < files.files.size(); ++i) leads.push_back(std::move(ready.extract(files.files[i].lead).mapped()));
        if (base == 0) return finished_run(model, cycle, std::move(leads), start, threads);
        if (leads.empty()) return *held;
        return grown_run(*held, cycle, std::move(leads), start, threads);
    }
}

Result<DecodedLeads> decode_leads(std::span<const LeadFiles> files, const LoadOptions& options) {
    DecodedLeads out;
    ORVANE_TRY(out.fields, on_decoder_threads<LeadFields>(files, options.parallelism, out.threads,
                                                           [&](const LeadFiles& f) { return decode_lead(f, options.decoders); }));
    return out;
}

Result<Run> load_run_from_files(const RunFiles& files, const LoadOptions& options) {
    auto start = std::chrono::steady_clock::now();
    size_t threads = 0;
    ORVANE_TRY(auto leads, decode_and_prepare(files.files, files.cycle, options, threads));
    return finished_run(*files.model, files.cycle, std::move(leads), start, threads);
}

Result<size_t> WindStore::load_from_catalogue(const std::filesystem::path& data_dir, fetch::Catalogue& catalogue,
                                              size_t count, const LoadOptions& options) {
    ORVANE_TRY(auto cycles, list_catalogued_cycles(catalogue, fetch::GFS));
    auto complete = complete_cycles(fetch::GFS, cycles);
    size_t loaded = 0;
    for (auto it = complete.rbegin(); it != complete.rend() && count > 0; ++it, --count) {
        const auto& [cycle, leads] = *it;
        if (get(cycle)) continue;
        auto run = load_catalogued_run(data_dir, catalogue, fetch::GFS, cycle, options);
        if (run) {
            insert(std::move(*run));
            ++loaded;
        } else {
            LOG_WARN(kStoreTarget, "could not load run", {"cycle", core::format_cycle(cycle)}, {"leads", leads.size()},
                     {"error", run.error().to_string()});
        }
    }
    return loaded;
}

Result<Run> WindStore::extend_run(const Run& held, const RunFiles& files, const LoadOptions& options) {
    const size_t have = held.leads().size();
    if (files.files.size() <= have || !continues(held, files.files)) return load_run_from_files(files, options);

    auto start = std::chrono::steady_clock::now();
    std::span<const LeadFiles> added(files.files.begin() + static_cast<ptrdiff_t>(have), files.files.end());
    size_t threads = 0;
    ORVANE_TRY(auto leads, decode_and_prepare(added, files.cycle, options, threads));
    return grown_run(held, files.cycle, std::move(leads), start, threads);
}

Result<size_t> WindStore::load_from_catalogue(const std::filesystem::path& data_dir, fetch::Catalogue& catalogue,
                                              size_t count) {
    return load_from_catalogue(data_dir, catalogue, count, LoadOptions{});
}

Result<Run> WindStore::extend_run(const Run& held, const RunFiles& files) {
    return extend_run(held, files, LoadOptions{});
}

}  // namespace orvane::wind
