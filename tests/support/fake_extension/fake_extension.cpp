/*
 * Turns recorded JSON lines into HTTP requests and sends them to a server as a browser extension
 * would. Two readers, one for recorded sessions and one for game logs, share a line loop and
 * differ in what they take from each object. Their lists go to the replay, which sends the
 * requests one after another and keeps the pauses.
 */
#include "tests/support/fake_extension/fake_extension.h"

#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "core/json/value.h"

namespace orvane::support {

namespace json = core::json;

namespace {

// Blank lines are skipped but still counted, so the number in an error matches the text. The first
// line that is not a JSON object fails the whole read; a line for which `take` returns nothing is
// just left out.
template <class F>
core::Result<std::vector<RecordedRequest>> each_line(std::string_view jsonl, F&& take) {
    std::vector<RecordedRequest> out;
    size_t number = 0;
    while (!jsonl.empty()) {
        size_t end = jsonl.find('\n');
        std::string_view line = jsonl.substr(0, end);
        // Without a final newline `end` is npos, and end + 1 would wrap to 0 and read the same
        // line forever.
        jsonl = end == std::string_view::npos ? std::string_view() : jsonl.substr(end + 1);
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        auto doc = json::parse_document(line);
        if (!doc || !doc->is_object())
            return core::failf("line {}: {}", number, doc ? "not an object" : doc.error().to_string());
        if (auto r = take(*doc)) out.push_back(std::move(*r));
    }
    return out;
}

}  // namespace

core::Result<std::vector<RecordedRequest>> session_requests(std::string_view jsonl) {
    return each_line(jsonl, [](const json::Value& line) -> std::optional<RecordedRequest> {
        RecordedRequest r;
        // A field that is missing or of the wrong type leaves the request's default in place.
        if (const json::Value* m = line.find("method"); m && m->is_string()) r.method = m->as_string();
        if (const json::Value* t = line.find("target"); t && t->is_string()) r.target = t->as_string();
        if (const json::Value* b = line.find("body")) r.body = json::to_json(*b);
        if (const json::Value* p = line.find("pauseMs"); p && p->is_number())
            r.pause = std::chrono::milliseconds(static_cast<int64_t>(p->as_f64()));
        return r;
    });
}

core::Result<std::vector<RecordedRequest>> game_log_requests(std::string_view jsonl) {
    return each_line(jsonl, [](const json::Value& line) -> std::optional<RecordedRequest> {
        const json::Value* kind = line.find("kind");
        if (!kind || !kind->is_string()) return std::nullopt;
        // The kind names both the path and the member with the body: "boat" posts the line's
        // "boat" value to /api/game/boat. Other kinds are dropped.
        for (const char* k : {"boat", "fleet", "track", "wind"})
            if (kind->as_string() == k)
                if (const json::Value* body = line.find(k))
                    return RecordedRequest{"POST", fmt::format("/api/game/{}", k), json::to_json(*body), {}};
        return std::nullopt;
    });
}

FakeExtension::FakeExtension(uint16_t port, std::string address) : port_(port), address_(std::move(address)) {}

FakeExtension::Answer FakeExtension::send(const RecordedRequest& request) const {
    httplib::Client client(address_, port_);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    // Host names the loopback address whatever address the client connects to.
    httplib::Headers headers{{"Host", fmt::format("127.0.0.1:{}", port_)},
                             {"Origin", "chrome-extension://fakeextensionid"}};
    // Any method other than DELETE and GET goes out as a POST.
    httplib::Result result = request.method == "DELETE" ? client.Delete(request.target, headers)
                             : request.method == "GET"  ? client.Get(request.target, headers)
                                                        : client.Post(request.target, headers, request.body,
                                                                      request.content_type);
    // No response at all gives a default Answer, not an error.
    if (!result) return {};
    return {result->status, result->body, result->get_header_value("Content-Type")};
}

std::vector<FakeExtension::Answer> FakeExtension::replay(const std::vector<RecordedRequest>& requests) const {
    std::vector<Answer> out;
    for (const auto& r : requests) {
        // A request's pause comes before it is sent. A failed send does not stop the replay, so
        // answers keep the index of their requests.
        if (r.pause.count() > 0) std::this_thread::sleep_for(r.pause);
        out.push_back(send(r));
    }
    return out;
}

}  // namespace orvane::support
