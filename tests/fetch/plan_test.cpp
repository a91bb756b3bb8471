#include "fetch/plan.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "fetch/latest.h"

namespace orvane::fetch {
namespace {

using core::Instant;

TEST(ParseCycle, AcceptedForms) {
    Instant want = Instant::from_ymd_hms(2024, 1, 1, 6);
    for (const char* text : {"2024010106", "2024-01-01T06", "2024-01-01T06Z", "2024010106z", " 2024-01-01 06 \n",
                             "2024-01-01T06zZ"}) {
        auto c = parse_cycle(text);
        ASSERT_TRUE(c) << text << ": " << c.error().to_string();
        EXPECT_EQ(*c, want) << text;
    }
    EXPECT_EQ(*parse_cycle("2024013106"), Instant::from_ymd_hms(2024, 1, 31, 6));
    EXPECT_EQ(*parse_cycle("2024022918"), Instant::from_ymd_hms(2024, 2, 29, 18));
}

TEST(ParseCycle, Failures) {
    struct Case {
        const char* text;
        const char* error;
    };
    for (auto c : {
             Case{"2024010103", "bad cycle \"2024010103\": cycle hour must be 00, 06, 12 or 18, got 03"},
             Case{"2024010124", "bad cycle \"2024010124\": cycle hour must be 00, 06, 12 or 18, got 24"},
             Case{"2024023006", "bad date in \"2024023006\""},
             Case{"202401010600", "bad cycle \"202401010600\": expected YYYYMMDDHH or YYYY-MM-DDTHH"},
             Case{" 2024-1-1T6", "bad cycle \" 2024-1-1T6\": expected YYYYMMDDHH or YYYY-MM-DDTHH"},
         }) {
        auto r = parse_cycle(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().to_string(), c.error);
    }
}

TEST(ParseLeads, SchedulesAndFailures) {
    auto a = parse_leads("0-120/1,123-384/3");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), 209u);
    EXPECT_EQ((*a)[120], 120u);
    EXPECT_EQ((*a)[121], 123u);
    EXPECT_EQ(a->back(), 384u);
    EXPECT_EQ(*parse_leads("6, 0-12/6"), (std::vector<uint32_t>{0, 6, 12}));
    EXPECT_EQ(*parse_leads("12/5"), (std::vector<uint32_t>{12}));
    EXPECT_EQ(*parse_leads(" +3 , 1-2/+1,,"), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(parse_leads("4294967295")->back(), 4294967295u);

    struct Case {
        const char* text;
        const char* error;
    };
    for (auto c : {
             Case{"0-10/0", "step must be positive in \"0-10/0\""},
             Case{"10-0", "empty lead range \"10-0\""},
             Case{",", "no leads given"},
             Case{"", "no leads given"},
             Case{"0-10/x", "bad step in \"0-10/x\": invalid digit found in string"},
             Case{"0-10/", "bad step in \"0-10/\": cannot parse integer from empty string"},
             Case{"-5", "bad lead in \"-5\": cannot parse integer from empty string"},
             Case{"1-+", "bad lead in \"1-+\": invalid digit found in string"},
             Case{"abc", "bad lead \"abc\": invalid digit found in string"},
             Case{"4294967296", "bad lead \"4294967296\": number too large to fit in target type"},
         }) {
        auto r = parse_leads(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().to_string(), c.error);
    }
}

TEST(ParseLeads, LongSchedulesAreRefused) {
    // 10,000 leads is the most a schedule may list, alone or added up, duplicates counted once.
    EXPECT_EQ(parse_leads("0-9999")->size(), 10000u);
    EXPECT_EQ(parse_leads("0-9999,0-9999/2")->size(), 10000u);
    for (const char* text : {"0-10000", "0-4294967295", "0-5000,6000-11000"}) {
        auto r = parse_leads(text);
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().to_string().find("at most 10000 leads"), std::string::npos) << r.error().to_string();
    }
}

TEST(ParseDuration, UnitsAndFailures) {
    EXPECT_EQ(*parse_duration("6h"), 21600u);
    EXPECT_EQ(*parse_duration("5m"), 300u);
    EXPECT_EQ(*parse_duration("1 min"), 60u);
    EXPECT_EQ(*parse_duration("45"), 45u);
    EXPECT_EQ(*parse_duration(" 45 sec "), 45u);
    EXPECT_EQ(*parse_duration("7s"), 7u);
    for (const char* text : {"6H", "1.5h", "2d"}) {
        auto r = parse_duration(text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), fmt::format("bad duration unit in \"{}\" (s, m, h)", text));
    }
    EXPECT_EQ(parse_duration("h").error().to_string(), "bad duration \"h\": cannot parse integer from empty string");
    EXPECT_EQ(parse_duration("99999999999999999999").error().to_string(),
              "bad duration \"99999999999999999999\": number too large to fit in target type");
    // A product that does not fit is refused rather than wrapped.
    EXPECT_FALSE(parse_duration("18446744073709551615h"));
}

TEST(ParseVariables, KeysDefaultsAndUnknown) {
    auto keys = [](const std::vector<Quantity>& qs) {
        std::vector<std::string_view> out;
        for (const auto& q : qs) out.push_back(q.key);
        return out;
    };
    using V = std::vector<std::string_view>;
    std::vector<std::string> two{"UGRD10, prmsl", "prmsl,tcdc"};
    EXPECT_EQ(keys(*parse_variables(two)), (V{"ugrd10", "prmsl", "tcdc"}));
    std::vector<std::string> empty{""};
    EXPECT_EQ(keys(*parse_variables(empty)), (V{"ugrd10", "vgrd10", "prmsl"}));
    EXPECT_EQ(keys(*parse_variables({})), (V{"ugrd10", "vgrd10", "prmsl"}));
    std::vector<std::string> wind{"wind"};
    EXPECT_EQ(parse_variables(wind).error().to_string(),
              "unknown variable \"wind\"; known: ugrd10, vgrd10, prmsl, gust, tmp2, tcdc, prate, csnow, apcp, asnow");
}

TEST(Cycles, CycleOfAndLatest) {
    EXPECT_EQ(cycle_of(Instant::from_ymd_hms(2024, 1, 1, 5, 59, 59)), Instant::from_ymd_hms(2024, 1, 1, 0));
    EXPECT_EQ(cycle_of(Instant::from_ymd_hms(2024, 1, 1, 6)), Instant::from_ymd_hms(2024, 1, 1, 6));
    EXPECT_EQ(cycle_of(Instant::from_ymd_hms(1969, 12, 31, 23)), Instant::from_ymd_hms(1969, 12, 31, 18));

    EXPECT_EQ(GDPS.latest_cycle(Instant::from_ymd_hms(2024, 1, 2, 11, 59)), Instant::from_ymd_hms(2024, 1, 2, 0));
    EXPECT_EQ(GDPS.latest_cycle(Instant::from_ymd_hms(2024, 1, 2, 12)), Instant::from_ymd_hms(2024, 1, 2, 12));
    EXPECT_EQ(GFS.latest_cycle(Instant::from_ymd_hms(2024, 1, 2, 5)), Instant::from_ymd_hms(2024, 1, 2, 0));
    EXPECT_EQ(GFS.latest_cycle(Instant::from_ymd_hms(2024, 1, 2, 0, 30)), Instant::from_ymd_hms(2024, 1, 2, 0));
    EXPECT_EQ(ICON_EU.latest_cycle(Instant::from_ymd_hms(2024, 3, 1, 23, 59)), Instant::from_ymd_hms(2024, 3, 1, 18));

    // A model whose fetched hours all lie after the time's hour gets the day before.
    static constexpr uint32_t late[] = {6, 18};
    Model m = GFS;
    m.fetched_cycles = late;
    EXPECT_EQ(m.latest_cycle(Instant::from_ymd_hms(2024, 3, 1, 5)), Instant::from_ymd_hms(2024, 2, 29, 18));
}

TEST(Plans, CreateChecksProductAndVariables) {
    auto tcdc = *Quantity::from_key("tcdc");
    auto ok = Plan::create(GFS, "0p25", {Instant::from_ymd_hms(2024, 1, 1)}, {0, 3}, {tcdc});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->model, &GFS);
    EXPECT_EQ(ok->leads, (std::vector<uint32_t>{0, 3}));

    auto product = Plan::create(GFS, "0P25", {}, {}, {});
    EXPECT_EQ(product.error().to_string(), "gfs has no product \"0P25\" (0p25, 0p50, 1p00)");
    auto asnow = Plan::create(GFS, "0p25", {}, {}, {*Quantity::from_key("asnow")});
    EXPECT_EQ(asnow.error().to_string(), "gfs has no asnow (ugrd10, vgrd10, prmsl, tcdc, prate, tmp2, csnow, gust)");
}

TEST(Units, TextForm) {
    Unit u{&GFS, "0p25", Instant::from_ymd_hms(2024, 1, 1, 6), 3, {}};
    EXPECT_EQ(u.text(), "gfs 2024-01-01T06Z 0p25 f003");
    EXPECT_EQ(fmt::format("{}", u), "gfs 2024-01-01T06Z 0p25 f003");
    u.lead = 1200;
    EXPECT_EQ(u.text(), "gfs 2024-01-01T06Z 0p25 f1200");
}

TEST(Latest, NewerCycleUncheckedWarning) {
    core::log::Capture capture;
    log_newer_cycle_unchecked(GFS, Instant::from_ymd_hms(2024, 1, 1, 6), core::Error("timeout").context("probing"));
    auto events = capture.events_of("zel_fetch::latest");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, core::log::Level::Warn);
    EXPECT_EQ(events[0].message, "a newer cycle could not be checked: working on 2024-01-01T06Z");
    EXPECT_EQ(events[0].field("model"), "gfs");
    EXPECT_EQ(events[0].field("error"), "probing: timeout");
}

}  // namespace
}  // namespace orvane::fetch
