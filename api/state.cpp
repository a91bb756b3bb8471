/*
 * Builds the API's state at start and sets its background work going. ApiState::create opens the
 * catalogue, loads the runs, the rules and the land, and reads the settings, giving up at the
 * first error it cannot work round. Warnings met before the state exists are kept aside and
 * entered in its fetch status once it does. start_fetch_loop then takes what create returned and
 * starts the land loading, the race list refresh and, if settings came with it, the fetch loop.
 */
#include "api/state.h"

#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "boat/boats.h"
#include "core/log.h"
#include "core/text.h"
#include "fetch/archive.h"
#include "fetch/plan.h"

namespace orvane::api {

namespace {

using core::Error;

// The bound is tested before the cast, while the count is still unsigned. The largest delay let
// through is 9,223,372,036,854,775 seconds, which still fits 64 bits when multiplied by 1000.
core::Result<std::chrono::seconds> game_delay(std::string_view text) {
    auto secs = fetch::parse_duration(text);
    if (!secs) return core::fail(std::move(secs).error().context("game delay"));
    // The store reckons in milliseconds.
    if (*secs > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / 1000)
        return core::fail(Error(fmt::format("{} is too large", core::quote(text))).context("game delay"));
    return std::chrono::seconds(static_cast<int64_t>(*secs));
}

core::Result<std::chrono::seconds> wait_of(std::string_view text) {
    ORVANE_TRY(uint64_t secs, fetch::parse_duration(text));
    // Keeps the wait within what 64-bit nanoseconds can hold: at most 9,223,372,036 seconds, about
    // 292 years.
    if (secs > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / 1'000'000'000)
        return core::failf("bad duration {}: too large", core::quote(text));
    return std::chrono::seconds(static_cast<int64_t>(secs));
}

core::Result<size_t> load_runs(const ApiConfig& config, fetch::Catalogue& catalogue, wind::WindStore& store,
                               std::vector<wind::DroppedLead>& dropped) {
    // The setting has 64 bits and size_t may have fewer, so a huge value is capped rather than cut
    // to a small one.
    size_t count = static_cast<size_t>(std::min<uint64_t>(config.stored_runs, std::numeric_limits<size_t>::max()));
    wind::LoadOptions options;
    // Dropped leads are added to the caller's list, which is not cleared here, so a second load
    // adds to what the first one left.
    options.dropped = [&](const wind::DroppedLead& d) { dropped.push_back(d); };
    ORVANE_TRY(size_t loaded, store.load_from_catalogue(config.data_dir, catalogue, count, options));
    std::vector<std::string> cycles;
    for (const auto& run : store.runs()) cycles.push_back(core::format_cycle(run->cycle()));
    LOG_INFO(kApiTarget, fmt::format("runs in memory: {}", loaded), {"loaded", fmt::format("{}", fmt::join(cycles, ", "))});
    return loaded;
}

// The catalogue at start, and what the start says of it (in the log at once, and in the fetch
// status once that exists).
struct StartCatalogue {
    fetch::Catalogue catalogue;
    std::optional<Error> warning;
};

// A catalogue made anew is made with what the archive holds (the rest is fetched again).
fetch::CatalogueFill from_archive(const std::filesystem::path& data_dir, fetch::CataloguedAgain& counts) {
    // The callable keeps references to both arguments, so they must outlive the opening or
    // replacing it is passed to. The counts stay at their defaults if it is not called.
    return [&data_dir, &counts](fetch::Catalogue& catalogue) -> core::Status {
        ORVANE_TRY(counts, fetch::catalogue_archive(data_dir, catalogue));
        return {};
    };
}

// What the start says of a catalogue made anew: why the one found went, where it went, and what the
// new one holds. Nothing when the catalogue opened as it was, nor at a first start (no catalogue,
// nothing in the archive, nothing left beside it).
std::optional<Error> made_anew(const std::filesystem::path& path, const fetch::CatalogueOpening& opened,
                               const fetch::CataloguedAgain& again) {
    // The counts must be filled by now, so this is called after the opening, not before it.
    if (!opened.made) return std::nullopt;
    const std::string holds = fmt::format("a new one made with the {} messages the archive holds ({} files left out, "
                                          "to be fetched again)",
                                          again.messages, again.left_out);
    auto names = [](const std::vector<std::filesystem::path>& paths) {
        std::vector<std::string> out;
        for (const auto& p : paths) out.push_back(p.string());
        return fmt::format("{}", fmt::join(out, ", "));
    };
    const std::string copies_kept = fmt::format("the {} copies kept beside it ({} to {}) are not replaced",
                                                fetch::kKeptCopies, fetch::kept_copy(path, 1).string(),
                                                fetch::kept_copy(path, fetch::kKeptCopies).string());
    // A catalogue that was found but could not be read comes first: its own error is kept as the
    // cause, with the new text as context around it.
    if (opened.replaced) {
        const std::string went = opened.kept ? fmt::format("moved to {}", opened.kept->string())
                                             : fmt::format("removed, as {}", copies_kept);
        return Error(*opened.replaced).context(fmt::format("the catalogue {} cannot be read: {}, {}", path.string(), went, holds));
    }
    // All four must be empty for a plain first start. An archive whose files were all left out
    // holds 0 messages but is still worth a warning.
    if (again.messages == 0 && again.left_out == 0 && opened.moved.empty() && opened.removed.empty()) return std::nullopt;
    std::string said = fmt::format("no catalogue at {}: {}", path.string(), holds);
    if (!opened.moved.empty()) said += fmt::format("; what it left beside it moved to {}", names(opened.moved));
    if (!opened.removed.empty())
        said += fmt::format("; what it left beside it ({}) removed, as {}", names(opened.removed), copies_kept);
    return Error(std::move(said));
}

// The catalogue at start. One that SQLite cannot read never stops the start, nor does one that is
// not there: it is (set aside and) made again from the archive.
core::Result<StartCatalogue> open_catalogue(const std::filesystem::path& data_dir) {
    const auto path = data_dir / "catalogue.sqlite3";
    fetch::CataloguedAgain again;
    ORVANE_TRY(fetch::CatalogueOpening opened, fetch::Catalogue::open_or_replace(path, from_archive(data_dir, again)));
    std::optional<Error> warning = made_anew(path, opened, again);
    // Logged here because the fetch status does not exist yet; the same warning travels on in the
    // result for create to enter there.
    if (warning) LOG_WARN(kApiTarget, warning->to_string());
    return StartCatalogue{std::move(opened.catalogue), std::move(warning)};
}

// The runs of the catalogue at start into the store. Damage that the opening's check could not see
// and a query met meanwhile (whether it failed the load or only a run) counts as found at opening:
// the catalogue is set aside, made again, and the runs loaded from the new one.
core::Status load_start_runs(const ApiConfig& config, StartCatalogue& opened, wind::WindStore& runs,
                             std::chrono::seconds delay, std::vector<wind::DroppedLead>& dropped) {
    auto loaded = load_runs(config, opened.catalogue, runs, dropped);
    // Damage is asked about before the load's own result is looked at: with damage, a failed load
    // is just a symptom and the reload below settles it. Without damage, the failure ends the
    // start.
    if (!opened.catalogue.damage()) {
        if (!loaded) return std::unexpected(std::move(loaded).error());
        return {};
    }
    const auto path = config.data_dir / "catalogue.sqlite3";
    fetch::CataloguedAgain again;
    // The old catalogue is moved into the call, so the one in opened must not be used again until
    // the new one is assigned below.
    ORVANE_TRY(fetch::CatalogueOpening replaced,
               fetch::Catalogue::replace(std::move(opened.catalogue), path, from_archive(config.data_dir, again)));
    opened.warning = made_anew(path, replaced, again);
    if (opened.warning) LOG_WARN(kApiTarget, opened.warning->to_string());
    opened.catalogue = std::move(replaced.catalogue);
    // A fresh store with the same delay, so that no run read from the damaged catalogue stays
    // beside the reloaded ones.
    runs = wind::WindStore(delay);
    // This happens once per start: a failure of this second load is returned, with no further
    // replacement.
    ORVANE_TRY_STATUS(load_runs(config, opened.catalogue, runs, dropped));
    return {};
}

core::Result<std::shared_ptr<const boat::Boats>> load_rules(const ApiConfig& config) {
    std::optional<std::string_view> rules;
    // The view points into the config's own string, which outlives the loading below.
    if (config.game_rules) rules = *config.game_rules;
    auto boats = boat::load_boats(config.rules_dir, rules);
    if (!boats)
        return core::fail(
            std::move(boats).error().context(fmt::format("loading the rules from {}", config.rules_dir.string())));
    LOG_INFO(kApiTarget,
             fmt::format("rules {} ({}) from {}", boats->rules->version, boats->rules_file, config.rules_dir.string()),
             {"boats", boats->boats.size()});
    // The move comes after the log line, which still reads the boats. Holders share one constant
    // object, so reading it needs no lock.
    return std::make_shared<const boat::Boats>(std::move(*boats));
}

core::Result<std::vector<const fetch::Model*>> config_models(const ApiConfig& config) {
    auto models = resolve_models(config.models);
    if (!models) return core::failf("{} in --models", models.error().message());
    return models;
}

}  // namespace

core::Result<ApiStart> ApiState::create(const ApiConfig& config, fetching::FetchOptions fetch_options) {
    ORVANE_TRY(std::chrono::seconds delay, game_delay(config.game_delay));
    ORVANE_TRY(StartCatalogue opened, open_catalogue(config.data_dir));
    wind::WindStore runs(delay);
    // Leads dropped at start show in the fetch status once it exists.
    std::vector<wind::DroppedLead> dropped;
    ORVANE_TRY_STATUS(load_start_runs(config, opened, runs, delay, dropped));
    // Taken out after the runs are loaded, since that step may have put a new catalogue in its
    // place. The warning stays behind in opened and is read further down.
    fetch::Catalogue catalogue = std::move(opened.catalogue);
    ORVANE_TRY(std::shared_ptr<const boat::Boats> boats, load_rules(config));

    bool land_auto_fetch = config.land_resolution == "f";
    std::optional<std::string> files_url;
    // Trimming serves the test alone: a blank address becomes none, and any other is kept exactly
    // as written.
    if (config.files_url && !core::trim_unicode(*config.files_url).empty()) files_url = config.files_url;
    // The land loader is told it may fetch only when there is also a host to fetch from, whereas
    // the state keeps the flag for the resolution by itself.
    ORVANE_TRY(StartLand land, load_start_land(config.data_dir, config.land_resolution,
                                               land_auto_fetch && files_url.has_value(), config.restore_land));

    // Leads, models and mirrors are read even with fetching off, so a mistake in them ends the
    // start either way.
    ORVANE_TRY(std::vector<uint32_t> gfs_leads, fetch::parse_leads(config.gfs_leads));
    ORVANE_TRY(std::vector<const fetch::Model*> models, config_models(config));
    ORVANE_TRY(std::vector<fetch::Mirror> mirrors, fetch::resolve_gfs_mirrors(config.gfs_mirrors));

    // The fields. The groups' own state is built here too as it joins (see ApiState).
    Sources::Parts parts{
        .data_dir = config.data_dir,
        .catalogue = std::move(catalogue),
        .runs = std::move(runs),
        .boats = std::move(boats),
        .land = std::move(land.land),
        .files_url = std::move(files_url),
        .plan = FetchLoopPlan{.models = config.fetch ? models : std::vector<const fetch::Model*>{},
                              .gfs_leads = std::move(gfs_leads),
                              .gfs_mirrors = mirrors,
                              .retired_models = {},
                              .keep_days = config.keep_days,
                              .keep_gfs = config.keep_gfs},
        .lab_dir = config.lab_dir,
        .run_count = config.stored_runs,
        .started_at = core::Instant::now().unix_seconds(),
        .land_auto_fetch = land_auto_fetch,
        .fetch_switch = config.fetch,
    };
    // The on-demand fetcher, when fetch and display_on_demand are both on; its failure ends
    // construction.
    std::unique_ptr<fetching::OnDemand> on_demand;
    // The mirrors and fetch options are copied in, since both are needed again below. A fetch
    // count of 0 is raised to 1.
    if (config.fetch && config.display_on_demand) {
        ORVANE_TRY(on_demand, fetching::OnDemand::start(fetching::OnDemandConfig{
                                  .data_dir = config.data_dir,
                                  .catalogue_path = config.data_dir / "catalogue.sqlite3",
                                  .gfs_mirrors = mirrors,
                                  .concurrency = std::max<uint64_t>(config.fetch_count, 1),
                                  .options = fetch_options}));
    }

    auto state = std::make_shared<ApiState>(std::move(parts), std::move(fetch_options));
    // The catalogue's warning goes in last, after any dropped leads reported for the same model.
    for (const auto& d : dropped) state->fetch_status.set_error(d.model, wind::dropped_lead_error(d));
    if (land.warning) state->fetch_status.set_error(kLandEntry, *land.warning);
    if (opened.warning) state->fetch_status.set_error(fetch::GFS.id, *opened.warning);
    state->on_demand = std::move(on_demand);
    state->game = std::make_unique<game::Game>(
        config.game_log ? std::optional(config.data_dir / "game-watch") : std::nullopt);
    std::optional<std::string_view> files_base;
    if (config.files_url) files_base = *config.files_url;
    state->races = std::make_unique<races::RaceStore>(config.race_list_url, config.data_dir, files_base);
    // The two waiting times are read past this point, so they are checked only when the loop is to
    // run.
    if (!config.fetch) return ApiStart{std::move(state), std::nullopt};
    ORVANE_TRY(std::chrono::seconds every, wait_of(config.every));
    ORVANE_TRY(std::chrono::seconds publishing, wait_of(config.gfs_every_publishing));
    // The plan and the on-demand fetcher have their own copies of the mirrors, so this last use
    // can move them.
    return ApiStart{std::move(state), FetchLoopSettings{.gfs_mirrors = std::move(mirrors),
                                                        .every = every,
                                                        .gfs_every_publishing = publishing,
                                                        .workers = std::max<uint64_t>(config.fetch_count, 1),
                                                        .display_on_demand = config.display_on_demand}};
}

namespace {
// Once: a second start finds it running.
void start_race_list_refresh(ApiState& state) {
    // The store is tested before its address is asked for; without either there is nothing to
    // refresh.
    if (state.race_refresh || !state.races || !state.races->source_url()) return;
    state.race_refresh = races::RaceListRefresh::start(*state.races, state.sources.data_dir());
}
}  // namespace

core::Status start_fetch_loop(ApiStart& start) {
    ApiState& state = *start.state;
    ensure_land_loaded(start.state).detach();
    start_race_list_refresh(state);
    // Land loading and the race list go ahead even when fetching is off, which is why this test
    // comes after them.
    if (!start.settings) return {};
    FetchLoopSettings settings = std::move(*start.settings);
    // Emptying the settings makes a second call stop at the test above instead of starting another
    // loop.
    start.settings.reset();
    fetching::enable_planned_models(state.fetch_status, state.sources.plan());
    ORVANE_TRY(state.fetch_loop_, fetching::FetchLoop::start(state.fetch_context(), std::move(settings)));
    return {};
}

fetching::FetchOptions ApiState::reporting_drops(fetching::FetchOptions options, fetching::FetchStatus& status) {
    // The caller's own handler is moved into the lambda before the new one takes its place, so
    // both are called, the status first. The status is held by reference and must outlive the
    // options.
    options.load.dropped = [&status, also = std::move(options.load.dropped)](const wind::DroppedLead& d) {
        status.set_error(d.model, wind::dropped_lead_error(d));
        if (also) also(d);
    };
    return options;
}

LandDownload ensure_land_loaded(const std::shared_ptr<ApiState>& state, LandFetchOptions options) {
    // The sink points at the fetch status but shares ownership of the whole state, so the state
    // lives for as long as the loading holds it.
    return ensure_land_loaded(ApiState::sources_of(state),
                              std::shared_ptr<LandStatusSink>(state, &state->fetch_status), options);
}

core::Result<PlanChange> apply_fetch_settings(ApiState& state, std::span<const std::string> models,
                                              std::string_view leads, uint32_t keep_days) {
    // Passing the sources and the status selects the other overload, so this does not call itself.
    return apply_fetch_settings(state.sources, state.fetch_status, models, leads, keep_days);
}

}  // namespace orvane::api
