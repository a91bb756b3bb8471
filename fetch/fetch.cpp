/*
 * Brings the messages of a plan into the archive and the catalogue. already_stored compares the
 * plan with both and yields units of what is missing; fetch_plan spreads such units over worker
 * threads running fetch_unit, while its own thread inserts the rows and builds the report.
 * fetch_plan_watched wraps that call with a thread that stops it when the model leaves the plan. A
 * message is located, fetched, checked and written to disk before its row is inserted, so a failed
 * write leaves no new row. Stopping goes through cancel tokens, and threads are joined before the
 * function that started them returns.
 */
#include "fetch/fetch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/fatal.h"
#include "core/log.h"
#include "fetch/archive.h"
#include "fetch/bzip2.h"
#include "fetch/idx.h"

namespace orvane::fetch {

namespace fs = std::filesystem;
using core::Error;
using core::Instant;

namespace {
constexpr const char* kTarget = "zel_fetch::fetch";

std::unexpected<FetchError> failed(Error e) { return std::unexpected(FetchError::failed(std::move(e))); }
}  // namespace

// Sorts one message's outcome into the unit's lists. A failed write is counted in not_written and
// also listed in failed, so the size of failed covers both kinds.
void UnitFetch::push(const Quantity& quantity, FetchResult<CatalogueRow> outcome) {
    if (outcome) {
        fetched.push_back(std::move(*outcome));
    } else if (outcome.error().not_published()) {
        not_published.push_back(quantity);
    } else {
        if (outcome.error().not_written()) {
            not_written += 1;
            // Only the first write failure is kept as the unit's sample; later ones still raise
            // the count.
            if (!write_failure) write_failure = outcome.error().error();
        }
        failed.emplace_back(quantity, outcome.error().error());
    }
}

// Counts a message as stored when it has a row whose path names an archive file and whose size
// matches the disk. The rest is gathered per cycle and lead, so one unit holds the missing
// variables of one lead. Contents are not read here.
core::Result<StoredState> already_stored(const Plan& plan, const fs::path& data_dir, Catalogue& catalogue) {
    StoredState out;
    const Model& model = *plan.model;
    for (Instant cycle : plan.cycles) {
        for (uint32_t lead : plan.leads) {
            std::vector<Quantity> missing;
            for (const Quantity& q : plan.variables) {
                const Variable* var = model.variable(q.key);
                if (!var) continue;
                // The message does not exist before the variable's first lead.
                if (lead < var->first_lead) continue;
                ORVANE_TRY(auto stored, catalogue.message_path(model.id, plan.product, cycle, lead, q.param, q.level));
                if (!stored) {
                    missing.push_back(q);
                    continue;
                }
                auto named = stored_file(data_dir, *stored);
                if (!named) {
                    // Damaged or planted: the row goes, and the message is fetched again.
                    LOG_WARN(kTarget, "a catalogue row that names no file of the archive is dropped, to be fetched again",
                             {"path", stored->shown()}, {"error", named.error().to_string()});
                    // This is the one case where the row is deleted; a file that is absent or of
                    // the wrong size keeps its row while the message is planned again. A delete
                    // that fails ends the whole comparison.
                    ORVANE_TRY_STATUS(catalogue.delete_message(model.id, plan.product, cycle, lead, q.param, q.level));
                    missing.push_back(q);
                    continue;
                }
                const fs::path& file = *named;
                std::error_code ec;
                // The error code form does not throw, so a missing file becomes a message to fetch
                // instead of ending the loop.
                uintmax_t size = fs::file_size(file, ec);
                if (ec) {
                    LOG_DEBUG(kTarget, "catalogued but absent on disk, fetching again", {"path", file.string()});
                    missing.push_back(q);
                } else if (stored->bytes && *stored->bytes >= 0 && size == static_cast<uintmax_t>(*stored->bytes)) {
                    // Reached only when the row has a size that is not negative and equals the
                    // size on disk. The sign is tested before the cast, because -1 would turn into
                    // a huge unsigned number.
                    out.stored += 1;
                } else {
                    LOG_WARN(kTarget, "size mismatch, fetching again", {"path", file.string()}, {"on_disk", size},
                             {"catalogued", stored->bytes ? fmt::format("{}", *stored->bytes) : std::string("no size")});
                    missing.push_back(q);
                }
            }
            // A lead with nothing missing yields no unit, so a fully stored plan returns an empty
            // list.
            if (!missing.empty()) out.units.push_back(Unit{&model, plan.product, cycle, lead, std::move(missing)});
        }
    }
    return out;
}

namespace {

// A folder where a message's file or its temporary goes would fail the message at every pass: an
// empty one is removed, one that holds anything goes aside to "<name>.bad" (an older one replaced).
core::Status clear_folder_at(const fs::path& name) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link to a folder does not count as one here. A
    // plain file, or nothing at all, needs no clearing.
    if (!fs::is_directory(fs::symlink_status(name, ec))) return {};
    // Holds ec by reference, so the text describes the call that failed last before it is used.
    auto failed = [&](std::string what) {
        return core::fail(Error(core::os_error_text(ec.value())).context(std::move(what)));
    };
    // A folder that cannot be read is not taken for empty: it goes on to be moved aside with its
    // contents.
    if (fs::is_empty(name, ec) && !ec) {
        // remove returning false without an error means the folder was already gone, which is as
        // good as removed.
        if (!fs::remove(name, ec) && ec) return failed(fmt::format("removing the folder {}", name.string()));
        LOG_WARN(kTarget, "an empty folder stood where a message's file goes: removed", {"path", name.string()});
        return {};
    }
    // The suffix is appended, not swapped in: "x.grb2" becomes "x.grb2.bad", and "x.part" becomes
    // "x.part.bad", so the two never collide.
    fs::path aside = name;
    aside += ".bad";
    // A rename onto a folder that holds something fails, so an older one set aside must go first.
    fs::remove_all(aside, ec);
    if (ec) return failed(fmt::format("removing {}", aside.string()));
    fs::rename(name, aside, ec);
    if (ec) return failed(fmt::format("moving the folder {} to {}", name.string(), aside.string()));
    LOG_WARN(kTarget, "a folder stood where a message's file goes: moved aside", {"path", name.string()},
             {"to", aside.string()});
    return {};
}

// A link on the way from the archive folder to a message's folder (a lead folder that leads to
// another lead's) would have the message written into another's place, over that one's file: the
// link goes (what it leads to stays as it is), and the folder it stood for is made when the file is
// written.
core::Status clear_link_on_the_way(const fs::path& data_dir, const fs::path& folder) {
    // The walk starts below the archive folder, so a link at data_dir/archive itself is not looked
    // at and stays.
    const fs::path root = data_dir / "archive";
    fs::path at = root;
    // Taken from the top down, one part at a time: symlink_status spares only the last part of a
    // path, and would look straight through a link higher up. lexically_relative works on the text
    // alone, so it resolves no link either.
    for (const auto& part : folder.lexically_relative(root)) {
        at /= part;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(at, ec);
        // Where a part does not exist nothing can lie below it, so the walk is done. An error here
        // is not reported.
        if (ec || !fs::exists(status)) return {};
        if (!fs::is_symlink(status)) continue;
        if (!fs::remove(at, ec) && ec)
            return core::fail(Error(core::os_error_text(ec.value())).context(fmt::format("removing the link {}", at.string())));
        LOG_WARN(kTarget, "a link stood on the way to a message's folder: removed", {"path", at.string()});
        // With the link gone the rest of the path no longer leads anywhere through it, so there is
        // nothing further to examine.
        return {};
    }
    return {};
}

}  // namespace

core::Result<CatalogueRow> store_message(const fs::path& data_dir, const Unit& unit, const Quantity& quantity,
                                         std::string_view bytes, const Mirror& mirror, uint32_t msg_num,
                                         uint64_t offset) {
    fs::path file = archive_path(data_dir, unit) / fmt::format("{}.grb2", quantity.id);
    // The temporary's name differs from the file's in its extension only: "x.grb2" goes with
    // "x.part" in the same folder.
    fs::path part = file;
    part.replace_extension("part");
    // Links go first. The two folder checks below follow the path, and through a link they would
    // remove or move folders in another lead's place.
    ORVANE_TRY_STATUS(clear_link_on_the_way(data_dir, file.parent_path()));
    ORVANE_TRY_STATUS(clear_folder_at(file));
    ORVANE_TRY_STATUS(clear_folder_at(part));
    // The bytes reach the disk before the row is filled in, so a failure returns with no row to
    // insert.
    ORVANE_TRY_STATUS(store_part(file, bytes));
    CatalogueRow row;
    row.model = unit.model->id;
    row.product = unit.product;
    row.cycle = unit.cycle;
    row.lead_h = unit.lead;
    row.variable = quantity.param;
    row.level = quantity.level;
    row.path = archive_relative_path(data_dir, file);
    // already_stored later compares this number with the file's size on disk, so it must be the
    // length of the bytes written.
    row.bytes = static_cast<int64_t>(bytes.size());
    row.source = mirror.name;
    row.msg_num = msg_num;
    row.offset = static_cast<int64_t>(offset);
    // Passing through unix seconds drops the fraction of a second.
    row.fetched_at = Instant::from_unix(Instant::now().unix_seconds());
    // The row is only returned. Inserting it is left to the caller, which lets workers run this
    // without touching the catalogue.
    return row;
}

namespace {

// The last steps of every message, however it came: its framing checked, then what it holds, then
// its file and its row.
FetchResult<CatalogueRow> keep_message(const fs::path& data_dir, const Unit& unit, const Quantity& q,
                                       std::string_view body, const Mirror& mirror, uint32_t msg_num,
                                       uint64_t offset, const MessageCheck& check) {
    // A lambda, so the text is built only when something fails.
    auto context = [&] { return fmt::format("{} {} from {}", unit.text(), q.param, mirror.name); };
    // Framing comes before the caller's check, which therefore sees only bytes that begin, measure
    // and end as one GRIB2 message. An empty check is skipped.
    if (auto framing = check_grib_framing(body); !framing) return failed(std::move(framing).error().context(context()));
    if (check)
        if (auto asked = check(unit, q, body); !asked)
            return failed(std::move(asked).error().context("not the message asked for").context(context()));
    auto row = store_message(data_dir, unit, q, body, mirror, msg_num, offset);
    // Only a failure to store becomes NotWritten; bad framing or the wrong message stays an
    // ordinary failure. fetch_plan reports the two apart through this kind.
    if (!row) return std::unexpected(FetchError::not_written(std::move(row).error()));
    return std::move(*row);
}

// One message found in an inventory, fetched by its byte range.
FetchResult<CatalogueRow> fetch_ranged(const Client& client, const fs::path& data_dir, const Unit& unit,
                                       const Inventory& inventory, const Quantity& q, const core::CancelToken& cancel,
                                       const MessageCheck& check) {
    // An entry that cannot be found counts as failed, not as unpublished, and nothing is requested
    // for it.
    auto found = find_message(inventory, unit, q.key);
    if (!found) return failed(std::move(found).error());
    std::string file_path = unit.model->path(unit, "");
    auto got = client.get(file_path, Portion::of(found->range), cancel);
    if (!got) return std::unexpected(std::move(got).error());
    // Both ends of a range are inclusive, so bytes 100 to 299 must give 200. A range with no end
    // offers no count to compare, and then the length declared in the message is the check that
    // remains.
    if (found->range.last) {
        uint64_t expected = *found->range.last - found->range.first + 1;
        if (got->body.size() != expected)
            return failed(Error(fmt::format("{} returned {} bytes for {} {}, expected {}", got->mirror.name,
                                            got->body.size(), file_path, byte_range_header(found->range), expected)));
    }
    return keep_message(data_dir, unit, q, got->body, got->mirror, found->msg_num, found->offset, check);
}

// One field file, fetched whole (and decompressed for a bzip2 model).
FetchResult<CatalogueRow> fetch_field_file(const Client& client, const fs::path& data_dir, const Unit& unit,
                                           const Quantity& q, const core::CancelToken& cancel,
                                           const MessageCheck& check) {
    const Model& model = *unit.model;
    const Variable* var = model.variable(q.key);
    if (!var) return failed(Error(fmt::format("{} has no {}", model.id, q.key)));
    // Each variable has its own file here, so the path takes its param, where the ranged fetch
    // passes an empty one.
    auto got = client.get(model.path(unit, var->param), Portion::whole(), cancel);
    if (!got) return std::unexpected(std::move(got).error());
    std::string body = std::move(got->body);
    if (model.bzip2) {
        auto plain = decompress_bzip2(body);
        if (!plain)
            return failed(std::move(plain).error().context(
                fmt::format("{} {} from {}: not bzip2", unit.text(), var->param, got->mirror.name)));
        // From here on the plain bytes stand in for the download: framing, size and the stored
        // file all refer to them.
        body = std::move(*plain);
    }
    // The whole body has to be a single message, so its number is 1 and its offset 0.
    return keep_message(data_dir, unit, q, body, got->mirror, 1, 0, check);
}

}  // namespace

FetchResult<UnitFetch> fetch_unit(const Client& client, const fs::path& data_dir, const Unit& unit,
                                  const core::CancelToken& cancel, const MessageCheck& check) {
    const Model& model = *unit.model;
    UnitFetch out;
    // The model decides the route: with an inventory path the messages are cut out by range,
    // without one each variable is a file of its own.
    if (auto index_path = model.index_path(unit)) {
        auto text = client.get_text(*index_path, cancel);
        // Without an inventory no range is known, so the whole unit fails, or is not published, as
        // one.
        if (!text) return std::unexpected(std::move(text).error());
        // Wrapped in a lambda because ORVANE_TRY returns from the function it stands in: a parse
        // error must land in inventory and get its context below, not leave fetch_unit.
        core::Result<Inventory> inventory = [&]() -> core::Result<Inventory> {
            if (model.inventory == InventoryKind::Idx) {
                ORVANE_TRY(auto e, parse_idx(text->text));
                return Inventory{std::move(e)};
            }
            if (model.inventory == InventoryKind::Index) {
                ORVANE_TRY(auto e, parse_index(text->text));
                return Inventory{std::move(e)};
            }
            return core::fail("a model with a file per field has no inventory");
        }();
        if (!inventory)
            return failed(std::move(inventory).error().context(
                fmt::format("reading the inventory of {} from {}", unit.text(), text->mirror.name)));
        fs::path stored = archive_path(data_dir, unit) / *model.index_file_name(unit);
        auto s = clear_link_on_the_way(data_dir, stored.parent_path());
        if (s) s = store_part(stored, text->text);
        // The parsed inventory is already in memory, so failing to keep its text costs only a
        // warning and the messages are still fetched.
        if (!s)
            LOG_WARN(kTarget, "could not store the inventory", {"key", unit.text()}, {"error", s.error().to_string()});
        for (const Quantity& q : unit.variables) {
            // Cancelling drops the unit's result, including rows of messages already written.
            // Their files stay on disk, but without rows the next comparison plans them again.
            if (cancel.cancelled()) return failed(Error(std::string(kCancelled)));
            // A message that fails is recorded and the loop goes on, so one bad variable does not
            // cost the unit its others.
            out.push(q, fetch_ranged(client, data_dir, unit, *inventory, q, cancel, check));
        }
    } else {
        for (const Quantity& q : unit.variables) {
            if (cancel.cancelled()) return failed(Error(std::string(kCancelled)));
            out.push(q, fetch_field_file(client, data_dir, unit, q, cancel, check));
        }
    }
    LOG_DEBUG(kTarget, "unit done", {"key", unit.text()}, {"fetched", out.fetched.size()}, {"failed", out.failed.size()},
              {"not_published", out.not_published.size()});
    return out;
}

core::Result<PlanReport> fetch_plan(const Client& client, const fs::path& data_dir, Catalogue& catalogue,
                                    std::vector<Unit> units, size_t concurrency, const PlanProgress& progress,
                                    const core::CancelToken& cancel, const MessageCheck& check) {
    const size_t n = units.size();
    // A concurrency of 0 counts as 1; with no worker the loop below would wait for results that
    // never come.
    const size_t limit = std::max<size_t>(concurrency, 1);
    PlanReport report;
    if (n == 0) return report;

    // Workers download; this thread alone touches the catalogue and the report.
    struct Done {
        size_t index;
        FetchResult<UnitFetch> result;
    };
    // Workers watch this token and not the caller's, so they can also be stopped for reasons of
    // this function, such as a failed insert.
    core::CancelToken stop;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Done> done;
    std::atomic<size_t> next{0};
    auto work = [&] {
        while (!stop.cancelled()) {
            // The counter hands each index to one worker only. It may run past n, once for each
            // worker that finds nothing left.
            size_t i = next.fetch_add(1);
            if (i >= n) return;
            // The download runs outside the lock, which is held just long enough to queue the
            // result.
            auto r = fetch_unit(client, data_dir, units[i], stop, check);
            {
                std::lock_guard lock(mutex);
                done.push_back(Done{i, std::move(r)});
            }
            ready.notify_one();
        }
    };
    std::vector<std::thread> workers;
    // Every return after the workers have started must pass through here, since destroying a
    // thread that is still joinable terminates the program. The token is cancelled first, so that
    // the joins wait only for work in progress to notice it. At the normal end all results are in
    // and it stops nothing.
    auto finish = [&] {
        stop.cancel();
        for (auto& t : workers) t.join();
        workers.clear();
    };
    try {
        // No more workers than units: 8 allowed for 3 units starts 3.
        for (size_t k = 0; k < std::min(limit, n); ++k) workers.emplace_back(work);
    } catch (const std::system_error&) {
        core::fatal("failed to spawn thread");
    }

    // Each unit yields one result whatever its outcome, so counting n of them is enough to know
    // the end. Results come in order of completion: i is the progress count, and d.index tells
    // which unit it was.
    for (size_t i = 1; i <= n; ++i) {
        Done d;
        {
            std::unique_lock lock(mutex);
            // Woken by each result; the cancel token is looked at every tenth of a second.
            while (done.empty()) {
                if (cancel.cancelled()) {
                    // Unlocked before joining: a worker needs this mutex to queue its result, and
                    // would otherwise block forever.
                    lock.unlock();
                    finish();
                    return core::fail(std::string(kCancelled));
                }
                ready.wait_for(lock, std::chrono::milliseconds(100));
            }
            d = Done{done.front().index, std::move(done.front().result)};
            done.pop_front();
        }
        // Looked at again after a result is taken, so that nothing is catalogued once the caller
        // has cancelled.
        if (cancel.cancelled()) {
            finish();
            return core::fail(std::string(kCancelled));
        }
        const Unit& unit = units[d.index];
        std::string key = unit.text();
        if (!d.result) {
            if (d.result.error().not_published()) {
                LOG_INFO(kTarget, fmt::format("[{}/{}] {}: not published yet", i, n, key));
                report.not_published.push_back(unit);
            } else {
                LOG_WARN(kTarget, "step failed", {"key", key}, {"error", d.result.error().error().to_string()});
                // A unit that failed as a whole has no outcome per message, so each of its
                // variables counts as failed.
                report.failed_messages += unit.variables.size();
                report.failed.push_back(unit);
            }
        } else {
            UnitFetch& f = *d.result;
            uint64_t sum = 0;
            for (const auto& row : f.fetched) {
                // An insert that fails ends the plan with the catalogue's error. Rows inserted
                // before it stay, and the report built so far is dropped.
                if (auto s = catalogue.insert(row); !s) {
                    finish();
                    return std::unexpected(std::move(s).error());
                }
                sum += static_cast<uint64_t>(row.bytes);
            }
            report.messages += f.fetched.size();
            report.bytes += sum;
            report.failed_messages += f.failed.size();
            report.not_written += f.not_written;
            // Across units, too, the first write failure to arrive is the one kept.
            if (!report.write_failure && f.write_failure) report.write_failure = std::move(f.write_failure);
            for (const auto& [q, e] : f.failed)
                LOG_WARN(kTarget, "message failed", {"key", key}, {"var", q.param}, {"error", e.to_string()});
            if (!f.failed.empty()) {
                // Reported with its failed variables only: with 5 asked for and 1 failed, the unit
                // listed here holds that 1.
                Unit u{unit.model, unit.product, unit.cycle, unit.lead, {}};
                for (const auto& fq : f.failed) u.variables.push_back(fq.first);
                report.failed.push_back(std::move(u));
            }
            LOG_INFO(kTarget, fmt::format("[{}/{}] {}: {} message(s), {:.2f} MB", i, n, key, f.fetched.size(),
                                          static_cast<double>(sum) / 1e6));
            if (!f.not_published.empty()) {
                LOG_INFO(kTarget, fmt::format("[{}/{}] {}: {} message(s) listed or asked for, not published yet", i, n,
                                              key, f.not_published.size()));
                // Trimmed in the same way, so one unit can appear in both lists with different
                // variables.
                report.not_published.push_back(Unit{unit.model, unit.product, unit.cycle, unit.lead, f.not_published});
            }
        }
        // Called on this thread after the unit's rows are in, so the callback may read the
        // catalogue and finds them there.
        if (progress) progress(i, n, report.bytes);
    }
    finish();
    // Orders by cycle, then lead, to undo the order of completion. The sort is stable, so units
    // that agree in both keep the order they arrived in.
    auto by_time = [](const Unit& a, const Unit& b) {
        return std::pair(a.cycle, a.lead) < std::pair(b.cycle, b.lead);
    };
    std::stable_sort(report.not_published.begin(), report.not_published.end(), by_time);
    std::stable_sort(report.failed.begin(), report.failed.end(), by_time);
    return report;
}

std::expected<PlanReport, DownloadStopped> fetch_plan_watched(
    const Client& client, const fs::path& data_dir, Catalogue& catalogue, std::vector<Unit> units, size_t concurrency,
    const WatchedDownload& download, const PlanSource& plan, FetchStatusSink& status,
    const LastCompleteLead& last_complete_lead, std::chrono::milliseconds interval, const core::CancelToken& cancel,
    const MessageCheck& check) {
    const Model& model = *download.model;
    // Compares ids, not pointers, since each look asks for a new plan. It also runs on the watch
    // thread, so plan() must bear being called from there while the download is under way.
    auto in_plan = [&] {
        FetchLoopPlan p = plan.plan();
        return std::any_of(p.models.begin(), p.models.end(), [&](const Model* m) { return m->id == model.id; });
    };
    // The first look is at once: a model already out of the plan downloads nothing.
    if (!in_plan()) return std::unexpected(DownloadStopped{true, Error(fmt::format("{} left the fetch plan", model.id))});

    // The download sees only this token. The watch thread cancels it for either reason, the
    // caller's cancel or the model's leaving, and left tells the two apart afterwards.
    core::CancelToken stop;
    std::atomic<bool> left{false};
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by mutex; tells the watch thread that the download has returned.
    bool over = false;
    std::thread watch;
    try {
        watch = std::thread([&] {
            std::unique_lock lock(mutex);
            while (!over) {
                auto until = std::chrono::steady_clock::now() + interval;
                // The caller's token is looked at every tenth of a second meanwhile.
                while (!over && std::chrono::steady_clock::now() < until) {
                    if (cancel.cancelled()) {
                        stop.cancel();
                        return;
                    }
                    // Waits for 100 ms or what is left, whichever is less: an interval of 250 ms
                    // becomes waits of about 100, 100 and 50. The lock is free during the wait, so
                    // over can be set.
                    wake.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                            std::chrono::milliseconds(100), until - std::chrono::steady_clock::now()));
                }
                if (over) return;
                // The plan is read without the lock, so a slow read does not keep the finished
                // download from setting over.
                lock.unlock();
                bool still = in_plan();
                lock.lock();
                if (!still) {
                    left = true;
                    stop.cancel();
                    return;
                }
            }
        });
    } catch (const std::system_error&) {
        core::fatal("failed to spawn thread");
    }

    auto on_progress = [&](uint64_t done, uint64_t total, uint64_t bytes) {
        std::optional<uint32_t> hours;
        // The hours are looked up for "wind" only, and only when a lookup was given; otherwise the
        // field stays empty. fetch_plan calls this on its own thread, so the catalogue is still
        // used by one thread.
        if (download.what == "wind" && last_complete_lead) hours = last_complete_lead(catalogue, model, download.cycle);
        status.progress(model.id, DownloadProgress{std::string(model.id), download.cycle, download.what, done, total,
                                                   bytes, download.since, hours, download.to_hours});
    };
    auto result = fetch_plan(client, data_dir, catalogue, std::move(units), concurrency, on_progress, stop, check);
    {
        // Set under the lock, so the change cannot slip in between the watch thread's test of over
        // and its wait, and the notify reaches it.
        std::lock_guard lock(mutex);
        over = true;
    }
    wake.notify_all();
    // Joined before left is read, so the watch thread's last word is in.
    watch.join();
    // A watch that finds the model gone once the last unit is in stops nothing: the report stands.
    if (left && !result)
        return std::unexpected(DownloadStopped{true, Error(fmt::format("{} left the fetch plan", model.id))});
    // Any other failure, the caller's cancel included, carries false and keeps its own error.
    if (!result) return std::unexpected(DownloadStopped{false, std::move(result).error()});
    return std::move(*result);
}

}  // namespace orvane::fetch
