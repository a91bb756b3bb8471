/*
 * Asks the update endpoint whether a newer release is out and returns what its installation needs.
 * A query fills the placeholders of the configured address, sends a GET, reads the JSON body into
 * a manifest, picks the entry for this machine and compares versions last, so a fault at an
 * earlier stage ends it with an error even when nothing newer is announced. No state is kept
 * between calls; the settings travel in the config. The certificate variables must be set before
 * the config is built, since it holds copies of what the environment said at that moment.
 */
#include "app/updates/manifest.h"

#include <array>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/updates/build_facts.h"
#include "core/json/record.h"
#include "core/log.h"
#include "fetch/http.h"

namespace orvane::updates {

namespace json = core::json;

namespace {

// Read in both directions, by bundle_name and bundle_from_name, so a kind and its name cannot
// drift apart. A new kind needs a row here, or its name reads "unknown".
constexpr std::array<std::pair<std::string_view, BundleType>, 5> kBundles{{
    {"deb", BundleType::Deb},
    {"rpm", BundleType::Rpm},
    {"appimage", BundleType::AppImage},
    {"msi", BundleType::Msi},
    {"nsis", BundleType::Nsis},
}};

// The search resumes behind the inserted text, so a value that itself contains `what` is not
// replaced again and the loop ends. `what` must not be empty: an empty text is found at each
// position and the loop would not end.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// A string value, or the reader's type fault.
core::Result<std::string> string_of(const json::Value& v, std::string_view expected = "a string") {
    if (!v.is_string()) return core::fail(json::invalid_type_message(v.unexpected(), expected));
    return v.as_string();
}

// An optional string: null reads as none.
core::Result<std::optional<std::string>> optional_string(const json::Value& v) {
    if (v.is_null()) return std::optional<std::string>();
    ORVANE_TRY(std::string s, string_of(v));
    return std::optional<std::string>(std::move(s));
}

// Tests only that the text parses and drops the parsed form; the manifest keeps the address as
// served.
core::Status check_url(const std::string& url) {
    if (auto parsed = fetch::parse_url(url); !parsed)
        return core::failf("{} ({})", json::invalid_value_message(json::Value(url).unexpected(), "a URL"),
                           parsed.error().message());
    return {};
}

// Keys other than the two are ignored. A fault in one entry fails the whole manifest, even when
// the entry belongs to another platform.
core::Result<PlatformEntry> read_entry(const json::Value& v) {
    if (!v.is_object()) return core::fail(json::invalid_type_message(v.unexpected(), "struct PlatformEntry"));
    std::optional<std::string> url, signature;
    for (const auto& [key, value] : v.as_object()) {
        if (key == "url") {
            ORVANE_TRY(std::string s, string_of(value));
            ORVANE_TRY_STATUS(check_url(s));
            url = std::move(s);
        } else if (key == "signature") {
            ORVANE_TRY(std::string s, string_of(value));
            signature = std::move(s);
        }
    }
    // Tested after the loop because the keys may come in either order.
    if (!url) return core::fail("missing field `url`");
    if (!signature) return core::fail("missing field `signature`");
    return PlatformEntry{std::move(*url), std::move(*signature)};
}

}  // namespace

std::string_view bundle_name(std::optional<BundleType> bundle) {
    if (!bundle) return "unknown";
    for (const auto& [name, kind] : kBundles)
        if (kind == *bundle) return name;
    return "unknown";
}

// The comparison is exact: "deb" is found, while "Deb" and "unknown" give none.
std::optional<BundleType> bundle_from_name(std::string_view name) {
    for (const auto& [n, kind] : kBundles)
        if (n == name) return kind;
    return std::nullopt;
}

UpdaterConfig built_in_updater_config(std::string_view current_version) {
    UpdaterConfig c;
    c.current_version = std::string(current_version);
    c.public_key = std::string(kUpdatePublicKey);
    c.require_signed_version = true;
    // A name outside the table leaves the bundle empty, and platform_keys then offers just the key
    // without a package kind.
    c.bundle = bundle_from_name(kBundleTypeName);
#if defined(__aarch64__)
    // With neither macro defined, the struct's default "x86_64" stays.
    c.arch = "aarch64";
#elif defined(__i386__)
    c.arch = "i686";
#endif
    read_environment(c);
    return c;
}

core::Result<fetch::HttpClient> updater_client(const UpdaterConfig& config, std::string_view accept,
                                               std::chrono::milliseconds request_timeout,
                                               std::optional<std::chrono::seconds> stall_timeout) {
    // `config.timeout` bounds the connection alone here; the whole exchange has its own bound, so
    // a long download need not share a check's limit. check_url does not look at the scheme, so
    // for an address taken from a manifest the https rule rests on `https_only`.
    return fetch::HttpClient::create(fetch::HttpOptions{
        .user_agent = config.user_agent,
        .connect_timeout = config.timeout,
        .request_timeout = request_timeout,
        .stall_timeout = stall_timeout,
        .headers = {fmt::format("Accept: {}", accept)},
        .https_only = true,
        .ca_file = config.ca_file,
        .ca_path = config.ca_path,
    });
}

void set_certificate_environment() {
    // setenv is safe only while no other thread reads the environment: hence main, before threads.
    setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 0);
    // The last argument, 0, keeps a value that is already set, so the user's own choice wins. For
    // these defaults to reach the config, this must run before read_environment.
    setenv("SSL_CERT_DIR", "/etc/ssl/certs", 0);
}

void read_environment(UpdaterConfig& config) {
    auto get = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        // A variable set to an empty text counts as absent.
        if (!v || !*v) return std::nullopt;
        return std::string(v);
    };
    fetch::Certificates certificates = fetch::certificates_from_environment();
    config.ca_file = std::move(certificates.file);
    config.ca_path = std::move(certificates.dir);
    if (auto a = get("APPIMAGE")) config.appimage = std::filesystem::path(*a);
}

// Accepts two shapes: a `platforms` map, or one `url` and `signature` at the top level. Unknown
// keys are skipped. Faults in single values are reported in document order; rules that span
// several fields wait until the loop has seen them all.
core::Result<UpdateManifest> UpdateManifest::from_value(const json::Value& value) {
    if (!value.is_object()) return core::fail(json::invalid_type_message(value.unexpected(), "struct UpdateManifest"));
    UpdateManifest m;
    bool has_version = false;
    for (const auto& [key, v] : value.as_object()) {
        if (key == "version" || key == "name") {
            // `name` is another key for `version`: holding both is holding `version` twice.
            if (has_version) return core::fail("duplicate field `version`");
            has_version = true;
            ORVANE_TRY(std::string text, string_of(v, "a semver version string"));
            // The stripped text is what gets parsed and later shown: "v1.4.0" is kept as "1.4.0".
            // The fault message still quotes the value as served.
            m.version = std::string(strip_v(text));
            auto parsed = Version::parse(m.version);
            if (!parsed)
                return core::failf("{}: {}", json::invalid_value_message(v.unexpected(), "a semver version"),
                                   parsed.error().message());
            m.parsed = std::move(*parsed);
        } else if (key == "notes") {
            ORVANE_TRY(m.notes, optional_string(v));
        } else if (key == "pub_date") {
            ORVANE_TRY(m.pub_date_text, optional_string(v));
        } else if (key == "platforms") {
            // Null reads as if the key were absent, so the top-level `url` and `signature` become
            // required. An empty map does not: it counts as present, and query_update then finds
            // no platform in it.
            if (v.is_null()) continue;
            if (!v.is_object()) return core::fail(json::invalid_type_message(v.unexpected(), "a map"));
            std::vector<std::pair<std::string, PlatformEntry>> entries;
            for (const auto& [platform, entry] : v.as_object()) {
                ORVANE_TRY(PlatformEntry e, read_entry(entry));
                entries.emplace_back(platform, std::move(e));
            }
            m.platforms = std::move(entries);
        } else if (key == "url") {
            ORVANE_TRY(m.url, optional_string(v));
            if (m.url) ORVANE_TRY_STATUS(check_url(*m.url));
        } else if (key == "signature") {
            ORVANE_TRY(m.signature, optional_string(v));
        }
    }
    if (!has_version) return core::fail("missing field `version`");
    // The date is optional, but one that is present and unreadable fails the whole manifest.
    if (m.pub_date_text) {
        auto t = core::parse_rfc3339(*m.pub_date_text);
        if (!t) return core::failf("invalid value for `pub_date`: {}", t.error().message());
        m.pub_date = *t;
    }
    // query_update dereferences `url` and `signature` without a test when there is no map; this
    // check is what guarantees they are set.
    if (!m.platforms) {
        if (!m.url) return core::fail("the `url` field was not set on the updater response");
        if (!m.signature) return core::fail("the `signature` field was not set on the updater response");
    }
    return m;
}

std::string encode_version(std::string_view version) {
    std::string out;
    out.reserve(version.size());
    for (char ch : version) {
        // Where char is signed, the byte 0xC3 would be negative; as unsigned it is 195 and is
        // written "%C3".
        auto c = static_cast<unsigned char>(ch);
        // "+" may stand in a semver version, but many servers read it as a space in a query:
        // "1.4.0+7" becomes "1.4.0%2B7".
        if (c < 0x20 || c >= 0x7F || c == '+') out += fmt::format("%{:02X}", c);
        else out += ch;
    }
    return out;
}

// Only the version is encoded; the target, architecture and bundle go in as they are.
// ".../{{target}}/{{arch}}" becomes ".../linux/x86_64" with the default config.
std::string fill_placeholders(std::string_view endpoint, const UpdaterConfig& config) {
    std::string text(endpoint);
    std::string version = encode_version(config.current_version);
    std::string_view bundle = bundle_name(config.bundle);
    // The path form first (an URL writer encodes the braces there), then the literal one.
    for (std::string_view open : {"%7B%7B", "{{"}) {
        // Both ends must be in the same form: "{{arch%7D%7D" is left alone.
        std::string_view close = open == "{{" ? "}}" : "%7D%7D";
        replace_all(text, fmt::format("{}current_version{}", open, close), version);
        replace_all(text, fmt::format("{}target{}", open, close), config.target);
        replace_all(text, fmt::format("{}arch{}", open, close), config.arch);
        replace_all(text, fmt::format("{}bundle_type{}", open, close), bundle);
    }
    return text;
}

std::vector<std::string> platform_keys(const UpdaterConfig& config) {
    std::vector<std::string> keys;
    // Without this test a build of no known kind would ask for a key ending in "-unknown".
    if (config.bundle) keys.push_back(fmt::format("{}-{}-{}", config.target, config.arch, bundle_name(config.bundle)));
    keys.push_back(fmt::format("{}-{}", config.target, config.arch));
    return keys;
}

core::Result<std::optional<PendingUpdate>> query_update(const UpdaterConfig& config, std::string_view endpoint) {
    using None = std::optional<PendingUpdate>;
    // Parsed before the placeholders are filled, so the scheme is judged on the configured
    // address; parsed again below because filling changes the text.
    ORVANE_TRY(fetch::ParsedUrl parsed, fetch::parse_url(endpoint));
    if (parsed.scheme != "https") return core::fail(std::string(kNotHttps));
    ORVANE_TRY(Version current, Version::parse(config.current_version));

    ORVANE_TRY(fetch::ParsedUrl address, fetch::parse_url(fill_placeholders(parsed.text, config)));
    ORVANE_TRY(fetch::HttpClient client, updater_client(config, "application/json", config.timeout));
    auto answer = client.get(address.text, std::nullopt, core::CancelToken(),
                             [](long status) { return status >= 200 && status < 300 && status != 204; });
    if (!answer) {
        std::string text = answer.error().error.to_string();
        LOG_ERROR(kUpdaterTarget, fmt::format("failed to check for updates: {}", text));
        return core::fail(std::move(text));
    }
    // Must come before the range test: 204 lies within 200 to 299 but has no body to decode.
    if (answer->status == 204) return None();
    if (answer->status < 200 || answer->status >= 300) {
        LOG_ERROR(kUpdaterTarget, "update endpoint did not respond with a successful status code");
        return core::fail(std::string(kBadStatus));
    }

    // A body that is not JSON fails with the HTTP client's description and no diagnostic of the
    // updater's own: the manager's warning names it.
    auto doc = json::parse_document(answer->body);
    if (!doc) return core::failf("error decoding response body: {}", doc.error().to_string());
    auto read = UpdateManifest::from_value(*doc);
    if (!read) {
        LOG_ERROR(kUpdaterTarget, fmt::format("failed to deserialize update response: {}", read.error().to_string()));
        return core::fail(std::move(read).error());
    }
    UpdateManifest manifest = std::move(*read);

    PendingUpdate update;
    if (manifest.platforms) {
        std::vector<std::string> keys = platform_keys(config);
        // Points into `manifest.platforms`, so the map must stay untouched until the address and
        // signature are copied out.
        const PlatformEntry* chosen = nullptr;
        // The order of the keys decides, not that of the document: an AppImage build takes
        // "linux-x86_64-appimage" even if "linux-x86_64" is listed first. The inner loop runs to
        // its end, so of two entries with the same name the last is taken.
        for (const std::string& key : keys) {
            for (const auto& [platform, entry] : *manifest.platforms)
                if (platform == key) chosen = &entry;
            if (chosen) break;
        }
        if (!chosen) {
            std::vector<std::string> quoted;
            for (const std::string& k : keys) quoted.push_back(fmt::format("\"{}\"", k));
            return core::failf("None of the fallback platforms `[{}]` were found in the response `platforms` object",
                               fmt::join(quoted, ", "));
        }
        update.download_url = chosen->url;
        update.signature = chosen->signature;
    } else {
        update.download_url = *manifest.url;
        update.signature = *manifest.signature;
    }
    // Equal and older versions both give none: with 1.4.0 running, an announced 1.4.0 or 1.3.9 is
    // no update. As this follows the choice of platform, a manifest without an entry for this
    // machine is an error even when it announces nothing newer.
    if (!(manifest.parsed > current)) return None();

    update.version = std::move(manifest.version);
    update.notes = std::move(manifest.notes);
    update.date_text = std::move(manifest.pub_date_text);
    update.date = manifest.pub_date;
    update.current_version = config.current_version;
    update.target = config.target;
    // The whole document goes along, including keys the reader skipped. `doc` is not read after
    // this.
    update.manifest = std::move(*doc);
    return std::optional<PendingUpdate>(std::move(update));
}

}  // namespace orvane::updates
