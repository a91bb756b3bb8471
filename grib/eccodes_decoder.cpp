// The ecCodes adapter. ecCodes ends the process on a failed internal assertion unless a handler is
// installed; ours records the failure for the calling thread and returns, so that ecCodes goes on to
// its own error code (as it does when told not to abort) and no exception crosses its C frames. The
// layout checks and the template checks below come first, so that damaged data should not reach one.

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <eccodes.h>

#include "core/log.h"
#include "grib/decoder.h"

namespace orvane::grib {

namespace {

constexpr std::string_view kLabel = "ecCodes";

// The first assertion that failed on this thread since the adapter last looked.
thread_local std::optional<std::string> t_assertion;

void record_assertion(const char* message) {
    if (!t_assertion) t_assertion = message ? message : "assertion failed";
}

void log_eccodes(const codes_context*, int level, const char* message) {
    // Its messages accompany the error codes we report; keep them for debugging only.
    if (level == GRIB_LOG_FATAL || level == GRIB_LOG_ERROR || level == GRIB_LOG_WARNING)
        LOG_DEBUG("zel_grib::eccodes", message ? message : "");
}

void install_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        codes_set_codes_assertion_failed_proc(&record_assertion);
        codes_context_set_logging_proc(codes_context_get_default(), &log_eccodes);
    });
}

std::unexpected<core::Error> adapter_error(std::string_view what) {
    return core::fail(fmt::format("{}: {}", kLabel, what));
}

std::unexpected<core::Error> eccodes_error(int err) { return adapter_error(codes_get_error_message(err)); }

// ecCodes builds a handle from the definition of each template, reads a section by its template
// whatever the section's length, and leaks what it had built (~720 bytes) when that fails. The
// scanner lets through only the product templates whose extent it checks; the data templates are
// those of the layout checks.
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
        t_assertion.reset();
        Result<std::vector<float>> values;
        try {
            values = unpack(message, header);
        } catch (const std::bad_alloc&) {
            values = adapter_error("out of memory");
        }
        if (t_assertion) {
            std::string what = std::move(*t_assertion);
            t_assertion.reset();
            return adapter_error(what);
        }
        return values;
    }

private:
    static Result<std::vector<float>> unpack(std::span<const uint8_t> message, const GribHeader& header) {
        std::unique_ptr<codes_handle, decltype(&codes_handle_delete)> h(
            codes_handle_new_from_message(nullptr, message.data(), static_cast<size_t>(header.total_length)),
            &codes_handle_delete);
        if (!h) return core::fail(fmt::format("{} could not read the message", kLabel));
        // Points that complex packing marks missing inside its groups come out as this value (its
        // default is 9999, a number like any other).
        if (int err = codes_set_double(h.get(), "missingValue", std::nan("")); err) return eccodes_error(err);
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
