#pragma once
// A race list as the game serves it, built entry by entry, and the zones body the extension posts for
// one of its legs.

#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/json/writer.h"
#include "core/time.h"

namespace orvane::api::races::testing {

// The clock of these suites, and the legs' times around it.
inline const core::Instant kNow = core::Instant::from_ymd_hms(2025, 6, 1, 12);
inline const core::Instant kStart = core::Instant::from_ymd_hms(2025, 5, 20, 12);
inline const core::Instant kEnd = core::Instant::from_ymd_hms(2025, 6, 20, 12);

struct Leg {
    core::Instant start = kStart;
    core::Instant end = kEnd;
    std::optional<unsigned> polar_id = 4;  // the leg's /boat/polar_id
    std::string zones;                     // the leg's restrictedZones, none when empty
    std::string name = "Leg of the game";

    // The leg as the game gives it: a start, an end, two gates of groups 1 and 2.
    std::string json() const {
        std::string boat = polar_id ? fmt::format(R"(,"boat":{{"polar_id":{}}})", *polar_id) : "";
        std::string z = zones.empty() ? "" : R"(,"restrictedZones":)" + zones;
        return fmt::format(
            R"({{"name":"{}","start":{{"lat":47.5,"lon":-3,"date":{}}},"end":{{"lat":17,"lon":-61,"date":{},"radius":2}},)"
            R"("checkpoints":[{{"group":1,"start":{{"lat":40,"lon":-10}},"end":{{"lat":40,"lon":-11}}}},)"
            R"({{"group":2,"start":{{"lat":30,"lon":-20}},"end":{{"lat":30,"lon":-21}}}}]{}{}}})",
            name, start.unix_millis(), end.unix_millis(), boat, z);
    }
};

struct Entry {
    explicit Entry(std::string rid) : rid_(std::move(rid)) {}
    Entry& name(std::optional<std::string> v) { return name_ = std::move(v), *this; }
    Entry& leg_name(std::optional<std::string> v) { return leg_name_ = std::move(v), *this; }
    // "end" as written; by default the leg's end in milliseconds.
    Entry& end_text(std::string v) { return end_text_ = std::move(v), *this; }
    // "data" as written (JSON); by default the leg as a string.
    Entry& data(std::string v) { return data_ = std::move(v), *this; }
    // "polar_id" and "restrictedZones" as written (JSON).
    Entry& polar_id(std::string v) { return polar_id_ = std::move(v), *this; }
    Entry& zones(std::string v) { return zones_ = std::move(v), *this; }

    Leg leg;

    std::string json() const {
        std::string out = fmt::format(R"({{"rid":"{}")", rid_);
        if (name_) out += fmt::format(R"(,"name":"{}")", *name_);
        if (leg_name_) out += fmt::format(R"(,"legName":"{}")", *leg_name_);
        out += R"(,"end":)" + end_text_.value_or(std::to_string(leg.end.unix_millis()));
        std::string leg_text;
        core::json::append_string(leg_text, leg.json());
        out += R"(,"data":)" + data_.value_or(leg_text);
        if (polar_id_) out += R"(,"polar_id":)" + *polar_id_;
        if (zones_) out += R"(,"restrictedZones":)" + *zones_;
        return out + "}";
    }

private:
    std::string rid_;
    std::optional<std::string> name_ = "Race";
    std::optional<std::string> leg_name_;
    std::optional<std::string> end_text_;
    std::optional<std::string> data_;
    std::optional<std::string> polar_id_;
    std::optional<std::string> zones_;
};

inline std::string race_list(std::initializer_list<Entry> entries) {
    std::string out = "[";
    for (const auto& e : entries) out += (out.size() > 1 ? "," : "") + e.json();
    return out + "]";
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Zones of three vertices each, the first vertex's latitude `lat`.
inline std::string zone_list(double lat = 45, size_t zones = 1) {
    std::string out = "[";
    for (size_t z = 0; z < zones; ++z)
        out += fmt::format(R"({}{{"vertices":[{{"lat":{},"lon":-5}},{{"lat":45,"lon":-6}},{{"lat":44,"lon":-6}}]}})",
                           z ? "," : "", lat);
    return out + "]";
}

// The body the extension posts for the leg 779_1 of Leg{}.
inline std::string zones_body(const std::string& zones, unsigned leg = 1) {
    return fmt::format(
        R"({{"leg":{{"_id":{{"race_id":779,"num":{}}},"start":{{"date":{},"lat":47.5004,"lon":-3}},)"
        R"("checkpoints":[{{"group":2,"start":{{"lat":30,"lon":-20}},"end":{{"lat":30,"lon":-21}}}},)"
        R"({{"group":1,"start":{{"lat":40,"lon":-10}},"end":{{"lat":40,"lon":-11}}}}],"restrictedZones":{}}}}})",
        leg, kStart.unix_millis(), zones);
}

}  // namespace orvane::api::races::testing
