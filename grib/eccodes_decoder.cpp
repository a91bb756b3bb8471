// The ecCodes adapter. ecCodes ends the process on some damaged data unless its assertion handler
// throws; the handler below throws, and the adapter turns the exception into an error value.

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <eccodes.h>

#include "core/log.h"
#include "grib/decoder.h"

namespace orvane::grib {

namespace {

constexpr std::string_view kLabel = "ecCodes";

struct AssertionFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void throw_on_assertion(const char* message) { throw AssertionFailed(message ? message : "assertion failed"); }

void log_eccodes(const codes_context*, int level, const char* message) {
    // Its messages accompany the error codes we report; keep them for debugging only.
    if (level == GRIB_LOG_FATAL || level == GRIB_LOG_ERROR || level == GRIB_LOG_WARNING)
        LOG_DEBUG("zel_grib::eccodes", message ? message : "");
}

void install_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        codes_set_codes_assertion_failed_proc(&throw_on_assertion);
        codes_context_set_logging_proc(codes_context_get_default(), &log_eccodes);
    });
}

std::unexpected<core::Error> adapter_error(std::string_view what) {
    return core::fail(fmt::format("{}: {}", kLabel, what));
}

std::unexpected<core::Error> eccodes_error(int err) { return adapter_error(codes_get_error_message(err)); }

class EccodesDecoder final : public Decoder {
public:
    std::string_view label() const override { return kLabel; }

    Result<std::vector<float>> decode(std::span<const uint8_t> message, const GribHeader& header) const override {
        install_handlers();
        if (auto ok = detail::check_data_layout(message, header); !ok) return adapter_error(ok.error().to_string());
        if (header.data_template == 200) {
            auto data = detail::unpack_run_length(message, header);
            if (!data) return adapter_error(data.error().to_string());
            auto grid = detail::apply_bitmap(message, header, std::move(*data));
            if (!grid) return adapter_error(grid.error().to_string());
            return grid;
        }
        try {
            return unpack(message, header);
        } catch (const AssertionFailed& e) {
            return adapter_error(fmt::format("assertion failed: {}", e.what()));
        } catch (const std::bad_alloc&) {
            return adapter_error("out of memory");
        }
    }

private:
    static Result<std::vector<float>> unpack(std::span<const uint8_t> message, const GribHeader& header) {
        std::unique_ptr<codes_handle, decltype(&codes_handle_delete)> h(
            codes_handle_new_from_message(nullptr, message.data(), static_cast<size_t>(header.total_length)),
            &codes_handle_delete);
        if (!h) return core::fail(fmt::format("{} could not read the message", kLabel));
        // The packed values alone; the bitmap is spread by our own code, the same way for every decoder.
        size_t n = 0;
        if (int err = codes_get_size(h.get(), "codedValues", &n); err) return eccodes_error(err);
        if (n != header.data_points)
            return adapter_error(fmt::format("{} values decoded, section 5 declares {}", n, header.data_points));
        std::vector<double> values(n);
        if (n > 0) {
            if (int err = codes_get_double_array(h.get(), "codedValues", values.data(), &n); err) return eccodes_error(err);
            if (n != header.data_points)
                return adapter_error(fmt::format("{} values decoded, section 5 declares {}", n, header.data_points));
        }
        std::vector<float> out(values.begin(), values.end());
        auto grid = detail::apply_bitmap(message, header, std::move(out));
        if (!grid) return adapter_error(grid.error().to_string());
        return grid;
    }
};

}  // namespace

const Decoder& eccodes_decoder() {
    static const EccodesDecoder d;
    return d;
}

}  // namespace orvane::grib
