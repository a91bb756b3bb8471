#pragma once
// The two game rules file formats, record by record, as read from a rules file's top-level object.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boat/table.h"

namespace orvane::boat {

struct V1PenaltyCurve {
    std::vector<double> coefficients;
    double lws = 0;
    double hws = 0;
};
struct V1Line {
    double slope = 0;
    double intercept = 0;
};
struct V1Costs {
    double tack = 0;
    double gybe = 0;
    double sailChange = 0;
};
struct V1Points {
    std::vector<std::pair<double, double>> points;
};
struct V1BoatCoefficients {
    double default_ = 0;  // the key "default"
    NumberMap classes;
};
struct V1Recovery {
    double minMinutesPerPoint = 0;
    double maxMinutesPerPoint = 0;
    double lws = 0;
    double hws = 0;
};
struct V1File {
    std::string version;
    std::optional<std::string> description;
    V1PenaltyCurve penaltyCurve;
    V1Line staminaMultiplier;
    V1Costs staminaCosts;
    V1Points windFactor;
    V1BoatCoefficients boatCoefficients;
    V1Recovery recovery;
};

struct V2Recovery {
    double points = 0;
    double loWind = 0;
    double hiWind = 0;
    double loTime = 0;
    double hiTime = 0;
};
struct V2Points {
    double tack = 0;
    double gybe = 0;
    double sail = 0;
};
struct V2Consumption {
    V2Points points;
    NumberMap winds;
    std::optional<NumberMap> boats;
};
struct V2Stamina {
    V2Recovery recovery;
    std::optional<std::pair<double, double>> tiredness;
    V2Consumption consumption;
    NumberMap impact;
};
struct V2Curve {
    std::string shape;
};
struct V2Curves {
    V2Curve penalty;
    V2Curve recovery;
};
struct V2Values {
    NumberMap values;
};
struct V2Furler {
    double sailChangeTime = 0;
    double sailChangeCost = 0;
};
struct V2Jacket {
    NumberMap winds;
};
struct V2Lounge {
    double recoveryTime = 0;
};
struct V2Options {
    std::optional<V2Furler> magicFurler;
    std::optional<V2Jacket> vrtexJacket;
    std::optional<V2Lounge> comfortLounge;
};
struct V2File {
    std::string version;
    std::optional<std::string> description;
    V2Stamina stamina;
    V2Curves curves;
    std::optional<V2Values> boatCoefficientByPolarId;
    std::optional<V2Options> options;
};

}  // namespace orvane::boat
