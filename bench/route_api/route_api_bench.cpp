// The transatlantic course of bench_route_search through POST /api/route over loopback, against the
// bare search of the same job in the same run:
//   bench_route_api [rounds]     (3 rounds by default, bare and HTTP alternating)
// It prints each round's wall times, the answer's size, the time to write the answer and to build the
// isochrone index, and what a held route costs in memory. The search is the same in both: the bare
// job is the one the endpoint builds from the body below (default settings, every option, automatic
// sail and tack, the game's wind over the one synthetic run with no switch delay).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "api/routing/answer.h"
#include "api/routing/handlers.h"
#include "api/sources.h"
#include "bench/route_search/synthetic.h"
#include "boat/options.h"
#include "fetch/catalogue.h"
#include "http/router.h"
#include "http/server.h"
#include "route/isochrone_index.h"
#include "tests/support/source_tree/source_tree.h"

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

// Uses the steady clock, which never steps back or jumps when the system time is set, so a
// difference between two readings is a true duration. The result keeps its fraction of a
// millisecond.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Being noreturn, this lets callers go straight on to use a result after the check, with no branch
// for the failed case. Failures end with status 1; unreadable arguments end with 2 in main.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// One POST on a fresh connection; the answer's status and body.
std::pair<int, std::string> post(uint16_t port, const std::string& target, const std::string& body,
                                 const std::string& extra_headers = "") {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("connect");
    // "Connection: close" is what ends the read below: the answer's Content-Length is never
    // parsed, so the server closing the socket marks the end of the body. Each line in
    // extra_headers must bring its own \r\n, because the blank line that ends the head follows it
    // directly; with no extra headers, the line above supplies the first \r\n.
    const std::string request = fmt::format(
        "POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
        "Connection: close\r\n{}\r\n{}",
        target, port, body.size(), extra_headers, body);
    // send may take only part of the buffer, so the loop carries on from the bytes already
    // accepted.
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, 0);
        if (n <= 0) die("send");
        sent += static_cast<size_t>(n);
    }
    std::string in;
    char buf[1 << 16];
    // recv returns 0 once the peer has closed, and the whole answer, head and body, is then in one
    // string.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) in.append(buf, static_cast<size_t>(n));
    ::close(fd);
    const size_t head = in.find("\r\n\r\n");
    // In "HTTP/1.1 200" the version takes 8 characters and a space follows, so the status is at
    // positions 9 to 11. Twelve characters are the least that substr and stoi below can work on.
    if (head == std::string::npos || in.size() < 12) die("no answer");
    return {std::stoi(in.substr(9, 3)), in.substr(head + 4)};
}

// The job the endpoint builds from kBody: the course's destination as the one mark.
route::RouteJob bare_job() {
    // kBody names no heading or wind angle, so both are set here by hand. The mark's radius of 5
    // repeats the body's "radius":5. A change to kBody needs the same change here, or the two
    // timings stop measuring the same search.
    route::RouteJob job = bench::transatlantic(bench::game_wind());
    job.request.start.heading = 0;
    job.request.start.twa = 90;
    job.marks = {route::CircleMark{bench::kGuadeloupeLat, bench::kGuadeloupeLon, 5}};
    return job;
}

// Doubled braces are fmt's escape for literal ones; the single pairs take the arguments in order.
// "noLand" goes with the null land index given to the sources in main.
const std::string kBody = fmt::format(
    R"({{"boat":"imoca","options":"all","from":{{"lat":{},"lon":{}}},"to":{{"lat":{},"lon":{}}},"radius":5,)"
    R"("time":"{}","days":10,"noLand":true,"isochrones":"hourly"}})",
    bench::kBrestLat, bench::kBrestLon, bench::kGuadeloupeLat, bench::kGuadeloupeLon,
    core::format_rfc3339(bench::kCycle));

// The whole text has to be the number: "3x" stops before the x and is refused, as are "", "0" and
// "101". After a refusal out may already have changed ("101" is stored before the range test), so
// it must not be used then.
bool read_rounds(std::string_view text, int& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= 1 && out <= 100;
}

constexpr const char* kUsage =
    "Usage: bench_route_api [rounds]\n"
    "  The transatlantic route through POST /api/route over loopback against the bare search, `rounds`\n"
    "  times each (1 to 100, 3 by default), then the answer's size and writing time and the isochrone\n"
    "  index's cost. The synthetic run takes some 700 MB and a minute to build.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    int rounds = 3;
    if (argc > 2 || (argc == 2 && !read_rounds(argv[1], rounds))) {
        std::fprintf(stderr, "bench_route_api: cannot read the arguments %s\n%s", argv[argc - 1], kUsage);
        return 2;
    }

    // The wind and the boat's tables are asked for before the rounds, so that the time to build
    // them is printed on its own line instead of weighing on the first bare search.
    auto made = Clock::now();
    const wind::RunHandle run = bench::the_run();
    (void)bench::game_wind();
    (void)route::BoatContext::make(bench::imoca(), boat::kAllOptions, bench::kRules, true);
    std::printf("synthetic run and boat tables ready in %.1f s (%s)\n", ms_since(made) / 1000, run->display().c_str());

    // mkdtemp writes the chosen name over the X's in place, so it needs a mutable string, and the
    // path is copied from it only afterwards.
    std::string dir_template = (std::filesystem::temp_directory_path() / "orvane-route-api-XXXXXX").string();
    if (!mkdtemp(dir_template.data())) die("mkdtemp");
    const std::filesystem::path dir = dir_template;
    auto catalogue = fetch::Catalogue::open(dir / "catalogue.sqlite3");
    if (!catalogue) die(catalogue.error().to_string());
    wind::WindStore store(std::chrono::seconds(0));
    // The store gets the same run that the bare search's wind is built over, so both searches read
    // the same field.
    store.insert(run);
    auto boats = boat::load_boats(support::rules_tree());
    if (!boats) die(boats.error().to_string());
    api::Sources sources(api::Sources::Parts{.data_dir = dir,
                                             .catalogue = std::move(*catalogue),
                                             .runs = std::move(store),
                                             .boats = std::make_shared<const boat::Boats>(std::move(*boats)),
                                             .land = nullptr,
                                             .files_url = std::nullopt,
                                             .plan = {},
                                             .lab_dir = std::nullopt});
    // Locals are destroyed in reverse order, so the server, declared last, goes before the router,
    // this state and the sources that its handlers work with. Keep that order when moving
    // declarations.
    api::routing::RoutingState state;
    auto router = std::make_shared<http::Router>();
    api::routing::add_routes(*router, std::make_shared<api::routing::Routing>(
                                          api::routing::Routing{.owner = nullptr, .sources = sources, .state = state}));
    // Port 0 lets the system pick a free port, which is read back below for the requests.
    auto server = http::Server::start(router, "127.0.0.1", 0);
    if (!server) die(server.error().to_string());
    const uint16_t port = (*server)->port();

    double bare_best = 1e300, http_best = 1e300;
    // Keeps the last round's result for the measurements after the loop. read_rounds refuses
    // counts below 1, so it is set by then.
    std::optional<route::RouteTaskResult> bare;
    std::string answer;
    for (int i = 0; i < rounds; ++i) {
        auto t = Clock::now();
        auto r = route::route_task(nullptr, nullptr, bare_job());
        const double bare_ms = ms_since(t);
        if (!r) die(r.error().to_string());
        bare = std::move(*r);

        // This time covers the connection, the request, the search, the writing of the answer and
        // its transfer; the bare time covers building the job and the search alone.
        t = Clock::now();
        auto [status, body] = post(port, "/api/route", kBody);
        const double http_ms = ms_since(t);
        if (status != 200) die(fmt::format("{}: {}", status, body.substr(0, 300)));
        answer = std::move(body);
        bare_best = std::min(bare_best, bare_ms);
        http_best = std::min(http_best, http_ms);
        // The percentage is the extra over the bare search: 2000 ms bare and 2100 ms over HTTP
        // print +5.0%.
        std::printf("round %d: bare search %.0f ms, POST /api/route %.0f ms (%+.1f%%)\n", i + 1, bare_ms, http_ms,
                    100 * (http_ms / bare_ms - 1));
    }
    std::printf("best: bare %.0f ms, over HTTP %.0f ms (%+.1f%%)\n", bare_best, http_best,
                100 * (http_best / bare_best - 1));
    {
        // The page asks for a compressed answer: the same route once more, gzip on the io thread.
        auto t = Clock::now();
        // post does not decompress, so body.size() counts the bytes as sent. This request stays
        // out of the best times.
        auto [status, body] = post(port, "/api/route", kBody, "Accept-Encoding: gzip\r\n");
        std::printf("with Accept-Encoding gzip: %d, %.0f ms, %.2f MB on the wire\n", status, ms_since(t),
                    body.size() / 1e6);
    }

    const route::RouteResult& main_result = bare->main;
    std::printf("route: %.1f h, %s, %zu points, %zu fronts, %llu front points\n",
                (main_result.end - main_result.start) / 3600,
                std::string(route::end_reason_name(main_result.end_reason)).c_str(), main_result.points.size(),
                main_result.fronts.size(), static_cast<unsigned long long>(main_result.nodes));

    // The pieces after the search, on the bare result.
    auto t = Clock::now();
    const route::IsochroneIndex index = route::index_isochrones(main_result, bare->marks);
    const double index_ms = ms_since(t);
    // The ten days match "days":10 in kBody. The facts below keep a pointer to this wind, so it
    // has to outlive them.
    auto wind = api::choose_wind(sources, nullptr, core::Instant::now(), fetch::GFS, std::nullopt, main_result.start,
                                 main_result.start + 10 * 86400, 3);
    if (!wind) die(wind.error().message);
    api::routing::RouteFacts facts{.id = "0000000000000000",
                                   .to_lat = bench::kGuadeloupeLat,
                                   .to_lon = bench::kGuadeloupeLon,
                                   .game_rules = "vr-v2",
                                   .radius = 5,
                                   .dest_radius = 5,
                                   .substep = 60,
                                   .boat = bench::imoca(),
                                   .wind = &*wind,
                                   .options = boat::kAllOptions};
    for (auto mode : {api::routing::IsochroneMode::Hourly, api::routing::IsochroneMode::All}) {
        facts.isochrones = mode;
        // A new string for each mode, so that both timings include growing the buffer from empty.
        std::string text;
        t = Clock::now();
        api::routing::write_route_json(text, main_result, facts, nullptr, nullptr);
        std::printf("answer (%s isochrones): %.2f MB written in %.1f ms\n",
                    mode == api::routing::IsochroneMode::Hourly ? "hourly" : "all", text.size() / 1e6, ms_since(t));
    }
    std::printf("answer over HTTP: %.2f MB\n", answer.size() / 1e6);
    size_t index_points = 0;
    for (const auto& row : index.rows) index_points += row.points.size();
    // Counts capacity, not size, since unused room in a vector is memory held too. The Front
    // objects are counted here and each one's separately allocated points in the loop.
    size_t fronts_bytes = main_result.fronts.capacity() * sizeof(route::Front);
    for (const auto& f : main_result.fronts) fronts_bytes += f.points.capacity() * sizeof(route::FrontPoint);
    std::printf("isochrone index: %zu rows, %zu points, %.2f MB, built in %.1f ms (the fronts it replaces: %.1f MB)\n",
                index.rows.size(), index_points, index.memory_bytes() / 1e6, index_ms, fronts_bytes / 1e6);

    (*server)->stop();
    // With an error_code, remove_all reports a failure there instead of throwing, so a folder that
    // cannot be deleted does not turn a finished benchmark into a failed one. The server is
    // stopped first, so no request is being served while its data folder goes.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
