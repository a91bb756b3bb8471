#pragma once
// The field builder: a decoded message as a named field on a north-first latitude-longitude grid.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "grib/grid.h"
#include "grib/header.h"

namespace orvane::grib {

struct GribField {
    std::string name;             // "UGRD", "PRMSL", or "discipline.category.number"
    std::optional<double> level;  // value of the first fixed surface (10 for "10 m above ground")
    uint8_t surface = 0;          // type of the first fixed surface
    uint8_t discipline = 0;
    uint8_t category = 0;
    uint8_t number = 0;
    uint16_t centre = 0;
    uint16_t grid_template = 0;
    uint16_t product_template = 0;
    uint16_t data_template = 0;
    uint8_t decoder = 0;  // which decoder unpacked the values: 0 the first, 1 the second
    core::Instant reference;
    Duration lead;
    core::Instant valid;
    std::vector<float> values;  // ni * nj, row 0 northernmost, each row west to east
    Grid grid;
};

// The variable name of a parameter.
std::string parameter_name(uint8_t discipline, uint8_t category, uint8_t number);

// What a message says it holds, as its field would have it: read from the sections alone, without a
// decoder, so that a message can be checked against what was asked for it cheaply.
struct MessageIdentity {
    std::string name;             // as GribField::name
    uint8_t surface = 0;          // type of the first fixed surface
    std::optional<double> level;  // its value
    core::Instant reference;
    Duration lead;
    Grid grid;  // north first, lo1 in [-180, 180)
};

// The identity of the scanned message, with build_field's refusals of its grid and times.
Result<MessageIdentity> identify(const GribHeader& header);
MessageIdentity identity_of(const GribField& field);

// values are the decoded data in the message's scan order.
Result<GribField> build_field(const GribHeader& header, std::vector<float> values, uint8_t decoder);

}  // namespace orvane::grib
