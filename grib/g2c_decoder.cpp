// The g2c adapter. g2c trusts the sizes a message declares: the shared layout checks come first.

#include <memory>
#include <string>

// g2c's header declares no C linkage of its own.
extern "C" {
#include <grib2.h>
}

#include "grib/decoder.h"

namespace orvane::grib {

namespace {

constexpr std::string_view kLabel = "g2c";

std::unexpected<core::Error> adapter_error(std::string_view what) {
    return core::fail(fmt::format("{}: {}", kLabel, what));
}

std::string getfld_error_text(g2int err) {
    switch (err) {
        case G2_GETFLD_NO_DRT: return "data representation template not implemented";
        case G2_GETFLD_BAD_SEC3: return "cannot unpack the grid definition section";
        case G2_GETFLD_BAD_SEC4: return "cannot unpack the product definition section";
        case G2_GETFLD_BAD_SEC5: return "cannot unpack the data representation section";
        case G2_GETFLD_BAD_SEC6: return "cannot unpack the bitmap section";
        case G2_GETFLD_BAD_SEC7: return "cannot unpack the data section";
        case G2_GETFLD_NO_BITMAP: return "previous bitmap specified, yet none exists";
        default: return fmt::format("error {} reading the field", err);
    }
}

// What this g2c unpacks on a latitude-longitude grid (it is built without CCSDS and has no IEEE
// values), and run-length data, which we unpack.
bool supported(uint16_t data_template) {
    switch (data_template) {
        case 0: case 2: case 3: case 40: case 41: case 200: case 40000: case 40010: return true;
        default: return false;
    }
}

class G2cDecoder final : public Decoder {
public:
    std::string_view label() const override { return kLabel; }

    Result<std::vector<float>> decode(std::span<const uint8_t> message, const GribHeader& header) const override {
        if (!supported(header.data_template))
            return adapter_error(fmt::format("data representation template 5.{} is not supported", header.data_template));
        if (auto ok = detail::check_data_layout(message, header); !ok) return adapter_error(ok.error().to_string());
        std::vector<float> data;
        if (header.data_template == 200) {
            auto rl = detail::unpack_run_length(message, header);
            if (!rl) return adapter_error(rl.error().to_string());
            data = std::move(*rl);
        } else {
            auto* bytes = const_cast<unsigned char*>(message.data());  // g2c reads only
            g2int sec0[3], sec1[13], fields = 0, locals = 0;
            if (g2_info(bytes, sec0, sec1, &fields, &locals) != 0)
                return core::fail(fmt::format("{} could not read the message", kLabel));
            if (fields < 1) return adapter_error("no submessage");
            gribfield* raw = nullptr;
            g2int err = g2_getfld(bytes, 1, 1, 0, &raw);
            // On every failure but "no bitmap" g2c has freed the field itself and left the pointer set.
            if (err != 0) {
                if (err == G2_GETFLD_NO_BITMAP && raw) g2_free(raw);
                return adapter_error(getfld_error_text(err));
            }
            std::unique_ptr<gribfield, decltype(&g2_free)> field(raw, &g2_free);
            if (!field || !field->unpacked || (field->ndpts > 0 && !field->fld))
                return adapter_error("the field was not unpacked");
            if (field->ndpts != static_cast<g2int>(header.data_points))
                return adapter_error(fmt::format("{} values decoded, section 5 declares {}", field->ndpts, header.data_points));
            data.assign(field->fld, field->fld + field->ndpts);
            detail::mask_missing_substitutes(message, header, data);
        }
        auto grid = detail::apply_bitmap(message, header, std::move(data));
        if (!grid) return adapter_error(grid.error().to_string());
        return grid;
    }
};

}  // namespace

const Decoder& g2c_decoder() {
    static const G2cDecoder d;
    return d;
}

Decoders default_decoders() { return Decoders{&g2c_decoder(), &eccodes_decoder()}; }

}  // namespace orvane::grib
