/*
 * Assembles the application's fixed record from constants, embedded icon bytes and the updater's
 * key and address. build_app_descriptor runs app_descriptor through run_with_stack, which makes a
 * thread of the requested stack size and joins it. The record therefore comes back complete, or
 * the process ends: an icon that does not decode and a thread that cannot be made are both fatal.
 */
#include "app/descriptor.h"

#include <pthread.h>
#include <spng.h>

#include <cstring>

#include "app/embedded.h"
#include "app/updates/build_facts.h"
#include "app/updates/manager.h"
#include "core/fatal.h"

namespace orvane::app {

namespace {

WindowIcon decode_icon(std::span<const unsigned char> png) {
    WindowIcon icon;
    spng_ctx* ctx = spng_ctx_new(0);
    size_t size = 0;
    spng_ihdr ihdr{};
    // libspng returns 0 on success, and the chain stops at the first failure, so size and ihdr are
    // read below only once each step has filled them.
    bool ok = ctx && spng_set_png_buffer(ctx, png.data(), png.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
              spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        // The decoder writes into memory the caller provides, so the buffer gets its full size
        // first: 32 by 32 pixels at 4 bytes each take 4096 bytes.
        icon.rgba.resize(size);
        ok = spng_decode_image(ctx, icon.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
        icon.width = ihdr.width;
        icon.height = ihdr.height;
    }
    spng_ctx_free(ctx);
    // The icon is part of the program: one that does not decode is a broken build.
    if (!ok) core::fatal("the window icon does not decode");
    return icon;
}

}  // namespace

std::string_view app_version() { return kAppVersion; }

core::json::Value UpdaterSettings::to_json() const {
    core::json::Value::Array list;
    for (const auto& e : endpoints) list.emplace_back(e);
    return core::json::Value::object({
        {"endpoints", core::json::Value(std::move(list))},
        {"pubkey", core::json::Value(pubkey)},
        {"requireSignedVersion", core::json::Value(require_signed_version)},
        {"windows", core::json::Value::object({{"installMode", core::json::Value(windows_install_mode)}})},
    });
}

AppDescriptor app_descriptor() {
    AppDescriptor d;
    d.product_name = "orvane";
    d.version = std::string(kAppVersion);
    d.identifier = std::string(kIdentifier);
    d.package_name = "zel-app";
    d.description =
        "Orvane for the desktop: the local API and the map page in one process, the API listening on 127.0.0.1 only.";
    d.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
    d.window_icon = decode_icon(embedded_file(icons_tree(), "32x32.png"));
    // The updater's own facts: the key it verifies with and the stable channel's address.
    d.updater.endpoints = {updates::default_update_address("stable")};
    d.updater.pubkey = std::string(updates::kUpdatePublicKey);
    return d;
}

core::Status run_with_stack(size_t stack_bytes, std::function<void()> work) {
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr); e != 0) return core::fail(std::strerror(e));
    // The pthread calls return their error number instead of setting errno, so e carries the first
    // failure past the clean-up below. A refused stack size skips the creation, and work never
    // runs.
    int e = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    if (e == 0)
        e = pthread_create(
            &thread, &attr,
            [](void* w) -> void* {
                (*static_cast<std::function<void()>*>(w))();
                return nullptr;
            },
            &work);
    pthread_attr_destroy(&attr);
    if (e != 0) return core::fail(std::strerror(e));
    // The thread holds only a pointer to the parameter work, which lives in this call's frame.
    // Returning before the join would leave it dangling.
    pthread_join(thread, nullptr);
    return {};
}

AppDescriptor build_app_descriptor() {
    AppDescriptor d;
    // The join inside run_with_stack is what makes it right to fill d by reference from the other
    // thread and read it here.
    if (!run_with_stack(kDescriptorStack, [&d] { d = app_descriptor(); }))
        core::fatal("unable to create thread with 8MiB stack");
    return d;
}

}  // namespace orvane::app
