#pragma once
// The application's built-in configuration: its name, version and identifier, its package, its
// icons and the settings of its update component. Fixed when the program is built; everything else
// that configures the program comes from settings.json or from code. It defines no window (the one
// window is opened in code) and grants the page no native command: every desktop feature the page
// uses is an HTTP route under /api/app.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/version.h"
#include "core/error.h"
#include "core/json/value.h"

namespace orvane::app {

// The product's name in texts ("Orvane 1.3.2 starting").
inline constexpr std::string_view kProductName = "Orvane";
// Names the configuration, data and log directories.
inline constexpr std::string_view kIdentifier = "app.orvane.desktop";
inline constexpr std::string_view kPlatform = "linux";
inline constexpr std::string_view kArch = "x86_64";

// The maker's pages and addresses.
inline constexpr std::string_view kMakerSite = "https://orvane.app";
inline constexpr std::string_view kStorePage = "https://chromewebstore.google.com/detail/orvane-boat-link/orvane";
inline constexpr std::string_view kSupportMail = "support@orvane.app";
inline constexpr std::string_view kCopyright = "\u00a9 2026 The Orvane authors";
inline constexpr std::string_view kCredits =
    "Weather from NOAA (GFS, AIGFS), ECMWF (IFS and AIFS open data, CC BY 4.0), Environment and Climate Change "
    "Canada (GDPS) and DWD (ICON-EU). Coastlines from OpenStreetMap (ODbL) and GSHHG (LGPL); base map from Natural "
    "Earth.";

// The application's version text.
std::string_view app_version();

// The settings of the update component, as JSON in the order endpoints, pubkey,
// requireSignedVersion, windows.
struct UpdaterSettings {
    std::vector<std::string> endpoints;  // the stable channel's manifest on the file host
    std::string pubkey;                  // base64 of a minisign public key file (Ed25519)
    bool require_signed_version = true;
    std::string windows_install_mode = "passive";

    core::json::Value to_json() const;
};

struct WindowIcon {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // 8-bit RGBA, rows from the top
};

struct AppDescriptor {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::string description;
    std::string authors;
    std::vector<std::string> icons;
    WindowIcon window_icon;  // the pixels of the first PNG of `icons`
    UpdaterSettings updater;
};

// The same values on every call; reads nothing from outside the program.
AppDescriptor app_descriptor();

// The stack of the thread that builds the record at start.
inline constexpr size_t kDescriptorStack = size_t{8} << 20;

// Runs `work` on a thread of its own with a stack of `stack_bytes` and waits for it to end; fails,
// running nothing, when the thread cannot be made.
core::Status run_with_stack(size_t stack_bytes, std::function<void()> work);

// app_descriptor() as the program builds it at start: on a thread of its own with an 8 MiB stack,
// joined before it returns, so that the record's making never depends on the stack the main thread
// was given. A thread that cannot be made ends the process ("unable to create thread with 8MiB stack").
AppDescriptor build_app_descriptor();

}  // namespace orvane::app
