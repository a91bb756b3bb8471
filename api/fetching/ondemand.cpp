/*
 * Downloads the fields that display requests ask for: callers queue a Request from their own
 * threads, and one worker takes them in order, leaves out what is stored, downloads the rest and
 * answers those who wait. Shared joins the two sides, with the queue, the progress record and the
 * memory of failures each behind a mutex of its own; the catalogue connection and the clients
 * belong to the worker alone. Leads of a failed request are left out of new requests until
 * kFailedLeadMemory has passed. The queue closes once, for good, and whatever is still in it is
 * answered then.
 */
#include "api/fetching/ondemand.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/lock.h"
#include "core/log.h"
#include "core/number.h"
#include "fetch/catalogue.h"
#include "fetch/fetch.h"
#include "fetch/plan.h"
#include "wind/message_check.h"

namespace orvane::api::fetching {

namespace {

using core::Instant;
using Steady = std::chrono::steady_clock;

// The three mutexes of Shared all carry this name, so a lock error does not tell which of them it
// was.
constexpr std::string_view kLockName = "on-demand lock";
// The worker's clients: 2 attempts per mirror, 30 s for one request.
constexpr uint32_t kAttempts = 2;
constexpr std::chrono::milliseconds kRequestTimeout{std::chrono::seconds(30)};
// From this many units on, the download is shown.
constexpr size_t kShownUnits = 3;

struct LeadKey {
    std::string_view model;  // the registry's static id
    int64_t cycle = 0;       // Unix seconds
    uint32_t lead = 0;
    bool operator==(const LeadKey&) const = default;
};
struct LeadKeyHash {
    // Each field is mixed with the shifted hash so far, so the order of the fields counts and
    // equal hashes of cycle and lead do not cancel out as in a plain xor.
    size_t operator()(const LeadKey& k) const {
        size_t h = std::hash<std::string_view>{}(k.model);
        h ^= std::hash<int64_t>{}(k.cycle) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<uint32_t>{}(k.lead) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

// nullopt for success, else the error's text.
using Answer = std::optional<std::string>;

// One caller's leads of one cycle. Without a reply nobody waits for the outcome; the model is
// borrowed and must outlive the request's time in the queue.
struct Request {
    std::optional<std::promise<Answer>> reply;
    std::vector<uint32_t> leads;
    const fetch::Model* model = nullptr;
    Instant cycle;
};

struct Queue {
    std::deque<Request> items;
    bool closed = false;
};

std::string stopped_text() { return "the on-demand fetches have stopped"; }

}  // namespace

struct OnDemand::Shared {
    core::NamedMutex<std::unordered_map<LeadKey, Steady::time_point, LeadKeyHash>> recent{std::string(kLockName)};
    core::NamedMutex<std::optional<Download>> progress{std::string(kLockName)};
    core::NamedMutex<Queue> requests{std::string(kLockName)};
    std::condition_variable arrived;
    core::CancelToken cancel;
    OnDemandConfig config;

    explicit Shared(OnDemandConfig c) : config(std::move(c)) {}

    // Closes the queue; what is still queued is answered at once that the fetches have stopped.
    void close() {
        // The requests are taken out under the lock and answered after it is released, so a woken
        // caller does not run into it. A second call finds the queue empty and does no harm: both
        // the worker's end and the destructor call this.
        std::deque<Request> dropped;
        {
            auto queue = requests.lock();
            queue->closed = true;
            dropped.swap(queue->items);
        }
        arrived.notify_all();
        for (Request& r : dropped)
            if (r.reply) r.reply->set_value(stopped_text());
    }

    // False once the queue is closed. The check and the push share one lock, so no request can
    // slip in after close() has emptied the queue and stay there unanswered.
    bool send(Request r) {
        {
            auto queue = requests.lock();
            if (queue->closed) return false;
            queue->items.push_back(std::move(r));
        }
        arrived.notify_one();
        return true;
    }
};

namespace {

class Worker {
public:
    explicit Worker(std::shared_ptr<OnDemand::Shared> shared) : shared_(std::move(shared)) {}

    void run() {
        const OnDemandConfig& config = shared_->config;
        auto opened = fetch::Catalogue::open(config.catalogue_path);
        if (!opened) {
            LOG_WARN(kOnDemandTarget, "the on-demand fetches cannot start", {"error", opened.error().to_string()});
            // Closing here makes waiting callers fail at once, and later ones on sending, instead
            // of sitting out their whole wait.
            shared_->close();
            return;
        }
        catalogue_.emplace(std::move(*opened));
        while (auto request = next()) {
            std::optional<core::Error> failure = serve(*request);
            finish(*request, failure);
        }
        shared_->close();
    }

private:
    // The next request, or none once the worker stops.
    std::optional<Request> next() {
        // The wait lets go of the lock while it sleeps. After a cancel, requests still queued are
        // not served but left for close() to answer.
        auto queue = shared_->requests.lock();
        shared_->arrived.wait(queue.native(),
                              [&] { return !queue->items.empty() || queue->closed || shared_->cancel.cancelled(); });
        if (queue->items.empty() || shared_->cancel.cancelled()) return std::nullopt;
        Request r = std::move(queue->items.front());
        queue->items.pop_front();
        return r;
    }

    void set_progress(std::optional<Download> d) { *shared_->progress.lock() = d; }

    // A client that cannot be built is not kept, so the next request for the model tries again.
    // Pointers into the std::map stay good as it grows.
    core::Result<const fetch::Client*> client_for(const fetch::Model& model) {
        if (auto it = clients_.find(model.id); it != clients_.end()) return &it->second;
        const OnDemandConfig& config = shared_->config;
        std::vector<fetch::Mirror> mirrors = model.id == fetch::GFS.id
                                                 ? config.gfs_mirrors
                                                 : std::vector<fetch::Mirror>(model.mirrors.begin(), model.mirrors.end());
        ORVANE_TRY(fetch::Client client, config.options.client(model, std::move(mirrors), kAttempts, kRequestTimeout));
        return &clients_.emplace(model.id, std::move(client)).first->second;
    }

    // Downloads what the request still lacks. None means success, which includes having nothing to
    // download.
    std::optional<core::Error> serve(const Request& request) {
        const OnDemandConfig& config = shared_->config;
        const fetch::Model& model = *request.model;
        // The same lead twice would download one file twice at once.
        std::vector<uint32_t> leads;
        for (uint32_t lead : request.leads)
            if (std::find(leads.begin(), leads.end(), lead) == leads.end()) leads.push_back(lead);
        auto plan = fetch::Plan::create(model, std::string(model.products[0]), {request.cycle}, std::move(leads),
                                        fetch::resolve_variables(model));
        if (!plan) return std::move(plan).error();
        // Callers' leads are checked against recent failures, not against the queue, so an earlier
        // request may have fetched the same leads by now; this leaves them out.
        auto stored = fetch::already_stored(*plan, config.data_dir, *catalogue_);
        if (!stored) return std::move(stored).error();
        std::vector<fetch::Unit> units = std::move(stored->units);
        if (units.empty()) return std::nullopt;
        auto client = client_for(model);
        if (!client) return std::move(client).error();

        auto started = Steady::now();
        const Instant since = config.options.clock.utc_now();
        const bool shown = units.size() >= kShownUnits;
        // Counted before units is moved into fetch_plan.
        const uint64_t total = units.size();
        auto record = [&](uint64_t done, uint64_t bytes) {
            return Download{.model = model.id, .cycle = request.cycle, .what = kWhatDisplay, .done = done,
                            .total = total, .bytes = bytes, .since = since, .hours = std::nullopt,
                            .to_hours = std::nullopt};
        };
        if (shown) set_progress(record(0, 0));
        auto report = fetch::fetch_plan(
            **client, config.data_dir, *catalogue_, std::move(units), static_cast<size_t>(config.concurrency),
            [&](uint64_t done, uint64_t, uint64_t bytes) {
                if (shown) set_progress(record(done, bytes));
            },
            shared_->cancel, wind::check_downloaded_message);
        if (!report) return std::move(report).error();
        double secs = std::chrono::duration<double>(Steady::now() - started).count();
        LOG_INFO(kOnDemandTarget, "the fields for display on demand", {"model", model.id},
                 {"cycle", core::format_cycle(request.cycle)}, {"leads", fmt::format("{}", request.leads)},
                 {"fetched", report->messages}, {"failed", report->failed_messages},
                 {"mb", core::format_fixed(static_cast<double>(report->bytes) / 1e6, 1)},
                 {"secs", core::format_fixed(secs, 1)});
        // Partial success counts as success: with 5 of 6 messages failed the caller gets no error
        // and no lead is remembered as failed; with 6 of 6 failed both happen.
        if (report->failed_messages > 0 && report->messages == 0)
            return core::Error(fmt::format("{} message(s) failed", report->failed_messages));
        return std::nullopt;
    }

    void finish(Request& request, const std::optional<core::Error>& failure) {
        // Cleared before the answer goes out, so a caller that wakes up does not still see its own
        // finished download in status().
        set_progress(std::nullopt);
        // A download cut short by the worker's stop is no failure of the leads.
        if (failure && !shared_->cancel.cancelled()) {
            LOG_WARN(kOnDemandTarget, fmt::format("the fields for display on demand: {}", failure->to_string()),
                     {"model", request.model->id}, {"cycle", core::format_cycle(request.cycle)},
                     {"leads", fmt::format("{}", request.leads)});
            auto now = shared_->config.options.clock.steady_now();
            auto recent = shared_->recent.lock();
            // The error does not say which lead caused it, so all leads of the request are
            // remembered. This comes before the answer, so that a caller who asks again at once
            // already finds them left out.
            for (uint32_t lead : request.leads)
                (*recent)[LeadKey{request.model->id, request.cycle.unix_seconds(), lead}] = now;
        }
        if (request.reply) {
            request.reply->set_value(failure ? Answer(failure->to_string()) : std::nullopt);
            // A promise takes one value only; dropping it marks the request as answered.
            request.reply.reset();
        }
    }

    std::shared_ptr<OnDemand::Shared> shared_;
    std::optional<fetch::Catalogue> catalogue_;
    std::map<std::string_view, fetch::Client> clients_;
};

}  // namespace

core::Result<std::unique_ptr<OnDemand>> OnDemand::start(OnDemandConfig config) {
    // Zero would leave the download with no units in flight, so at least one is set.
    config.concurrency = std::max<uint64_t>(config.concurrency, 1);
    auto shared = std::make_shared<Shared>(std::move(config));
    std::unique_ptr<OnDemand> on_demand(new OnDemand(shared));
    try {
        // The thread holds Shared itself, not the handle, so its state lives until the worker has
        // ended.
        on_demand->worker_ = std::thread([shared] {
            pthread_setname_np(pthread_self(), "on-demand");
            Worker(shared).run();
        });
    } catch (const std::system_error& e) {
        return core::fail(core::Error(e.what()).context("starting the on-demand fetches"));
    }
    return on_demand;
}

OnDemand::~OnDemand() {
    // The cancel cuts a running download short. close() then sets its flag under the queue's lock,
    // so a worker just about to sleep cannot miss the wake-up, and the join comes last.
    shared_->cancel.cancel();
    shared_->close();
    if (worker_.joinable()) worker_.join();
}

// Leaves out the leads that failed lately; it does not look in the archive. With 6 remembered, 3,
// 6, 9 gives 3, 9. Entries are dropped once they reach kFailedLeadMemory, which also keeps the map
// from growing without end.
std::vector<uint32_t> OnDemand::missing(const fetch::Model& model, Instant cycle, std::span<const uint32_t> leads) {
    auto now = shared_->config.options.clock.steady_now();
    auto recent = shared_->recent.lock();
    std::erase_if(*recent, [&](const auto& entry) { return now - entry.second >= kFailedLeadMemory; });
    std::vector<uint32_t> out;
    for (uint32_t lead : leads)
        if (!recent->contains(LeadKey{model.id, cycle.unix_seconds(), lead})) out.push_back(lead);
    return out;
}

// Returns without waiting. Once the fetches have stopped, the request is silently dropped.
void OnDemand::request(const fetch::Model& model, Instant cycle, std::span<const uint32_t> leads) {
    std::vector<uint32_t> wanted = missing(model, cycle, leads);
    if (wanted.empty()) return;
    (void)shared_->send(Request{std::nullopt, std::move(wanted), &model, cycle});
}

// Success does not prove that the fields are there: it is also the answer when every lead failed
// lately and nothing was queued, or when just some messages failed.
core::Status OnDemand::request_and_wait(const fetch::Model& model, Instant cycle, std::span<const uint32_t> leads) {
    std::vector<uint32_t> wanted = missing(model, cycle, leads);
    if (wanted.empty()) return {};
    std::promise<Answer> reply;
    // The future must be taken before the promise is moved into the request.
    std::future<Answer> answer = reply.get_future();
    if (!shared_->send(Request{std::move(reply), std::move(wanted), &model, cycle})) return core::fail(stopped_text());
    const auto wait = shared_->config.options.ondemand_wait;
    auto timed_out = [&] {
        return core::failf("the fields for display of {} were not fetched within {} s", model.id,
                           std::chrono::duration_cast<std::chrono::seconds>(wait).count());
    };
    // The wait includes the time spent queued behind earlier requests. Running out of it cancels
    // nothing: the worker still serves the request, and its answer goes unread.
    if (answer.wait_for(wait) != std::future_status::ready) return timed_out();
    try {
        Answer a = answer.get();
        if (a) return core::fail(std::move(*a));
        return {};
    } catch (const std::future_error&) {
        // The worker dropped the request unanswered.
        return timed_out();
    }
}

// Returns a copy made under the lock, so the worker may replace the record meanwhile.
std::optional<Download> OnDemand::status() const { return *shared_->progress.lock(); }

// The on-demand download, if one is shown, comes last; a null on_demand adds nothing.
std::vector<Download> fetch_status_downloads(const FetchStatus& status, const OnDemand* on_demand) {
    std::vector<Download> out = status.downloads();
    if (on_demand)
        if (auto d = on_demand->status()) out.push_back(*d);
    return out;
}

std::vector<ModelError> fetch_status_models(const FetchStatus& status) { return status.errors(); }

}  // namespace orvane::api::fetching
