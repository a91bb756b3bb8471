#pragma once
// The update endpoint's manifest and the query a check runs: the address with its placeholders filled
// in, a GET over verified https, the answer read as a manifest, the entry of this machine chosen and
// the announced version compared with the running one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/updates/version.h"
#include "core/error.h"
#include "core/json/value.h"
#include "core/time.h"
#include "fetch/http.h"

namespace orvane::updates {

// The kind of installation package recorded in the program when it was packaged.
enum class BundleType { Deb, Rpm, AppImage, Msi, Nsis };

// "deb", "rpm", "appimage", "msi", "nsis"; "unknown" for none.
std::string_view bundle_name(std::optional<BundleType> bundle);
// The kind of its name; none for any other text.
std::optional<BundleType> bundle_from_name(std::string_view name);

// The query's own diagnostics (ERROR events: the request failed, the answer's status, a manifest that
// breaks the rules) go under the updater's target, not the application's: the manager logs each
// failure itself.
inline constexpr std::string_view kUpdaterTarget = "orvane_updates";

inline constexpr std::string_view kNotHttps = "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kBadStatus = "Could not fetch a valid release JSON from the remote";

// What the updater needs to know of this build and this machine.
struct UpdaterConfig {
    // The application's package version.
    std::string current_version;
    // Base64 of the minisign public key file that every update must be signed with.
    std::string public_key;
    bool require_signed_version = true;
    std::optional<BundleType> bundle;
    std::string target = "linux";
    std::string arch = "x86_64";
    std::string user_agent = "orvane-updater/1.0";

    // A check's whole exchange; a download's connection.
    std::chrono::milliseconds timeout{30'000};
    // A download ends when nothing arrives for this long; it has no bound on its whole length, so
    // that a large file on a slow link still arrives.
    std::chrono::seconds stall_timeout{30};
    // The largest update file taken, announced or received.
    uint64_t max_download = 512ull << 20;
    // At most one progress report per this much download time, by this clock (none: the steady
    // clock), so that a test spaces the reports by a clock of its own.
    std::chrono::milliseconds progress_every{250};
    std::function<std::chrono::steady_clock::time_point()> progress_clock;

    // The certificates to trust (SSL_CERT_FILE, SSL_CERT_DIR); none: the system's store.
    std::optional<std::string> ca_file;
    std::optional<std::string> ca_path;
    // The AppImage file that an update replaces ($APPIMAGE, set by the AppImage runtime).
    std::optional<std::filesystem::path> appimage;

    // The schedule: the first check after start, then each next one after the last ended.
    std::chrono::milliseconds first_check{5'000};
    std::chrono::milliseconds check_every{21'600'000};
};

// This build's updater: the public key and package kind of the build settings, the signed-version rule
// on, the machine's target and architecture, the certificates and the AppImage from the environment.
UpdaterConfig built_in_updater_config(std::string_view current_version);

// The updater's HTTP client: its user agent, https only, the configured certificates, `timeout` to
// connect and the header "Accept: {accept}"; the caller sets the bounds of the whole exchange.
core::Result<fetch::HttpClient> updater_client(const UpdaterConfig& config, std::string_view accept,
                                               std::chrono::milliseconds request_timeout,
                                               std::optional<std::chrono::seconds> stall_timeout = std::nullopt);

// Sets SSL_CERT_FILE to "/etc/ssl/certs/ca-certificates.crt" and SSL_CERT_DIR to "/etc/ssl/certs" where
// absent. Changes the environment: call it from main before any other thread starts.
void set_certificate_environment();
// The certificate variables and $APPIMAGE as the environment holds them, into the config.
void read_environment(UpdaterConfig& config);

struct PlatformEntry {
    std::string url;
    std::string signature;
};

struct UpdateManifest {
    // The announced version without its leading "v"s.
    std::string version;
    Version parsed;
    std::optional<std::string> notes;
    // `pub_date` as served, and read.
    std::optional<std::string> pub_date_text;
    std::optional<core::Instant> pub_date;
    // In document order.
    std::optional<std::vector<std::pair<std::string, PlatformEntry>>> platforms;
    std::optional<std::string> url;
    std::optional<std::string> signature;

    // Fails with the reader's text ("missing field `version`", "duplicate field `version`", …).
    static core::Result<UpdateManifest> from_value(const core::json::Value& value);
};

// A newer release found by a check, with everything its installation needs.
struct PendingUpdate {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date_text;
    std::optional<core::Instant> date;
    std::string download_url;
    std::string signature;
    std::string current_version;
    std::string target;
    core::json::Value manifest;
};

// The version written for an address: bytes below 0x20, 0x7F, from 0x80 up and "+" as %XX.
std::string encode_version(std::string_view version);
// The endpoint's text with {{current_version}}, {{target}}, {{arch}} and {{bundle_type}} (also in their
// percent-encoded forms) replaced.
std::string fill_placeholders(std::string_view endpoint, const UpdaterConfig& config);
// The platform keys tried in order: "linux-x86_64-appimage" (only with a bundle), "linux-x86_64".
std::vector<std::string> platform_keys(const UpdaterConfig& config);

// Runs one query against the endpoint (a URL text): none when nothing newer is published, the update
// when it is, else the failure's display text as the error. A non-https endpoint fails before any
// request is sent.
core::Result<std::optional<PendingUpdate>> query_update(const UpdaterConfig& config, std::string_view endpoint);

}  // namespace orvane::updates
