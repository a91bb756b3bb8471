/*
 * Gets the bytes of a race list over HTTP or from a file and lets them pass only when they hold a
 * usable race. fetch_race_list gives the bytes to parse_listed_races, which takes the array from
 * race_list_array and tries ListedRace::from_value on each element. The races built on the way
 * serve as the test alone: the bytes are returned, not the races. An unusable element is skipped,
 * while a list without a usable one fails.
 */
#include "fetch/races.h"

#include <cmath>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <limits>

#include "core/file.h"
#include "core/number.h"
#include "core/text.h"
#include "fetch/http.h"

namespace orvane::fetch {

using core::Error;
using core::Instant;
namespace json = core::json;

std::optional<std::string> entry_text(const json::Value& v) {
    if (v.is_string()) return v.as_string();
    if (!v.is_number()) return std::nullopt;
    const json::Number& n = v.as_number();
    if (n.kind == json::Number::Kind::Signed) return std::to_string(n.i);
    // The bound keeps both kinds within one range: an unsigned 9223372036854775808, one past the
    // i64 maximum, gives none.
    if (n.kind == json::Number::Kind::Unsigned && n.u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return std::to_string(n.u);
    return std::nullopt;
}

std::optional<Instant> entry_time(const json::Value& entry, std::string_view key) {
    const json::Value* v = entry.find(key);
    if (!v) return std::nullopt;
    // Going through entry_text lets the number 1500 and the string "1500" mean the same time.
    auto text = entry_text(*v);
    if (!text) return std::nullopt;
    auto f = core::parse_float_text(core::trim_unicode(*text));
    if (!f) return std::nullopt;
    int64_t ms;
    // Casting a double that int64_t cannot hold is undefined, so NaN becomes 0 and both ends are
    // clamped before the cast. The upper bound is 2^63, since the i64 maximum has no exact double.
    // In between, 1500.9 gives 1500 and -1500.9 gives -1500.
    if (std::isnan(*f)) ms = 0;
    else if (*f >= 9.2233720368547758e18) ms = std::numeric_limits<int64_t>::max();
    else if (*f <= -9.2233720368547758e18) ms = std::numeric_limits<int64_t>::min();
    else ms = static_cast<int64_t>(std::trunc(*f));
    return Instant::from_unix_millis(ms);
}

std::optional<ListedRace> ListedRace::from_value(const json::Value& value) {
    if (!value.is_object()) return std::nullopt;
    const json::Value* rid = value.find("rid");
    if (!rid) return std::nullopt;
    auto rid_text = entry_text(*rid);
    if (!rid_text) return std::nullopt;
    ListedRace r;
    r.rid = std::move(*rid_text);
    // From here on nothing refuses the entry: a name that is missing or has no text is empty, and
    // a time that does not read is none.
    if (const json::Value* name = value.find("name")) r.name = entry_text(*name).value_or("");
    r.start = entry_time(value, "start");
    r.end = entry_time(value, "end");
    // An integer counts as text here, so 0 sets the flag; null, an object or a blank string leaves
    // it false.
    if (const json::Value* data = value.find("data"))
        if (auto t = entry_text(*data)) r.data = !core::trim_unicode(*t).empty();
    return r;
}

core::Result<json::Value> race_list_array(std::string_view bytes) {
    auto doc = json::parse_document(bytes);
    if (!doc) return core::fail(Error(doc.error().to_string()).context("the race list is not a JSON array"));
    if (!doc->is_array())
        return core::fail(Error(fmt::format("invalid type: {}, expected a sequence", doc->unexpected()))
                              .context("the race list is not a JSON array"));
    return std::move(*doc);
}

core::Result<std::vector<ListedRace>> parse_listed_races(std::string_view bytes) {
    ORVANE_TRY(json::Value doc_value, race_list_array(bytes));
    const json::Value* doc = &doc_value;
    std::vector<ListedRace> out;
    for (const auto& element : doc->as_array())
        if (auto r = ListedRace::from_value(element)) out.push_back(std::move(*r));
    // An empty array passes here and is refused by fetch_race_list in its own words; this error
    // means that there were elements and none was usable.
    if (out.empty() && !doc->as_array().empty()) return core::fail("the race list's entries have no `rid`");
    return out;
}

// The cancel token reaches the HTTP request only; the read of a local file does not see it.
core::Result<std::string> fetch_race_list(std::string_view source_text, const core::CancelToken& cancel) {
    std::string source(source_text);
    // How the errors name the source: an address without a user or password it may carry (the
    // texts reach the log and the races' answer), a file as it is.
    const bool remote = source.starts_with("http://") || source.starts_with("https://");
    const std::string shown = remote ? without_credentials(source) : source;
    std::string bytes;
    if (remote) {
        ORVANE_TRY(HttpClient http, HttpClient::create(HttpOptions{"marlinde-router/0.1.0",
                                                                   std::chrono::milliseconds(20'000),
                                                                   std::chrono::milliseconds(90'000)}));
        auto answer = http.get(source, std::nullopt, cancel, [](long status) { return status >= 200 && status <= 299; });
        if (!answer) {
            // A failure at the Body stage is worded as reading, any other as asking.
            if (answer.error().stage == HttpFailure::Stage::Body)
                return core::fail(std::move(answer.error().error).context(fmt::format("reading {}", shown)));
            return core::fail(std::move(answer.error().error).context(fmt::format("asking {}", shown)));
        }
        if (answer->status < 200 || answer->status > 299) return core::fail(answered_error(shown, answer->status));
        bytes = std::move(answer->body);
    } else {
        // A regular file only: a FIFO at the name would hold the refresh for good.
        auto text = core::read_file(source);
        if (!text) return core::fail(std::move(text.error()).context(fmt::format("reading {}", source)));
        bytes = std::move(*text);
    }
    auto races = parse_listed_races(bytes);
    if (!races) return core::fail(std::move(races).error().context(fmt::format("the list from {}", shown)));
    if (races->empty()) return core::failf("the list from {} is empty", shown);
    return bytes;
}

}  // namespace orvane::fetch
