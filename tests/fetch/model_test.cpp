#include "fetch/model.h"

#include <gtest/gtest.h>

#include "fetch/plan.h"

namespace orvane::fetch {
namespace {

using core::Instant;

Unit unit_of(const Model& m, std::string product, Instant cycle, uint32_t lead) {
    return Unit{&m, std::move(product), cycle, lead, {}};
}

TEST(ModelByName, TrimsAndIgnoresAsciiCase) {
    EXPECT_EQ(model_by_name("ECMWF-AIFS"), &ECMWF_AIFS);
    EXPECT_EQ(model_by_name(" gdps \n"), &GDPS);
    EXPECT_EQ(model_by_name("gfs "), &GFS);
    EXPECT_EQ(model_by_name("\u00a0Icon-EU\u3000"), &ICON_EU);
    EXPECT_EQ(model_by_name(""), nullptr);
    EXPECT_EQ(model_by_name("gfs2"), nullptr);
    EXPECT_EQ(model_by_name("icon_eu"), nullptr);
}

TEST(Models, FixedOrderAndRecords) {
    std::vector<std::string_view> ids;
    for (const Model* m : MODELS) ids.push_back(m->id);
    EXPECT_EQ(ids, (std::vector<std::string_view>{"gfs", "ecmwf-ifs", "ecmwf-aifs", "aigfs", "gdps", "icon-eu"}));
    for (const Model* m : MODELS) {
        EXPECT_FALSE(m->fetched_cycles.empty()) << m->id;
        EXPECT_FALSE(m->products.empty()) << m->id;
        for (const auto& mirror : m->mirrors) EXPECT_TRUE(mirror.base.ends_with('/')) << m->id;
        EXPECT_EQ(m->coverage.has_value(), m == &ICON_EU);
    }
    EXPECT_TRUE(ICON_EU.bzip2);
    EXPECT_TRUE(ECMWF_AIFS.ai && AIGFS.ai && !GFS.ai);
    EXPECT_EQ(ICON_EU.coverage->north, 70.5);
    EXPECT_EQ(ICON_EU.coverage->west, -23.5);
    EXPECT_EQ(GDPS.inventory, InventoryKind::None);
    EXPECT_EQ(ECMWF_IFS.inventory, InventoryKind::Index);
    EXPECT_EQ(ECMWF_IFS.variable("TCDC")->factor, 100.0f);
    EXPECT_EQ(ECMWF_AIFS.variable("tcdc")->factor, 1.0f);
    EXPECT_EQ(AIGFS.variable("apcp")->first_lead, 1);
    EXPECT_EQ(GDPS.variable("prate")->first_lead, 1);
    EXPECT_EQ(GFS.variable("asnow"), nullptr);
}

TEST(Models, LeadCountsPerModelAndHour) {
    struct Case {
        const Model* model;
        uint32_t hour;
        size_t count;
    };
    for (auto c : {Case{&GFS, 0, 129}, Case{&GFS, 18, 129}, Case{&ECMWF_IFS, 0, 85}, Case{&ECMWF_IFS, 12, 85},
                   Case{&ECMWF_IFS, 6, 49}, Case{&ECMWF_IFS, 18, 49}, Case{&ECMWF_AIFS, 6, 61}, Case{&AIGFS, 0, 65},
                   Case{&GDPS, 12, 81}, Case{&ICON_EU, 0, 93}, Case{&ICON_EU, 6, 93}, Case{&ICON_EU, 3, 31}}) {
        auto leads = c.model->leads(c.hour);
        EXPECT_EQ(leads.size(), c.count) << c.model->id << " " << c.hour;
        EXPECT_TRUE(std::is_sorted(leads.begin(), leads.end()));
        EXPECT_EQ(std::adjacent_find(leads.begin(), leads.end()), leads.end());
    }
    auto ifs12 = ECMWF_IFS.leads(12);
    auto at144 = std::find(ifs12.begin(), ifs12.end(), 144);
    ASSERT_NE(at144, ifs12.end());
    EXPECT_EQ(*(at144 + 1), 150);
    EXPECT_EQ(*(at144 + 2), 156);
    EXPECT_EQ(ifs12.back(), 360);
    EXPECT_EQ(ECMWF_IFS.leads(6).back(), 144);
    auto icon3 = ICON_EU.leads(3);
    EXPECT_EQ(icon3.front(), 0);
    EXPECT_EQ(icon3.back(), 30);
    auto icon0 = ICON_EU.leads(0);
    EXPECT_EQ(icon0[78], 78);
    EXPECT_EQ(icon0[79], 81);
    EXPECT_EQ(icon0[80], 84);
    EXPECT_EQ(icon0.back(), 120);
}

TEST(Models, Delays) {
    EXPECT_EQ(ECMWF_IFS.delays(0), (std::pair<uint32_t, uint32_t>{453, 456}));
    EXPECT_EQ(ECMWF_IFS.delays(12), (std::pair<uint32_t, uint32_t>{453, 456}));
    EXPECT_EQ(ECMWF_IFS.delays(6), (std::pair<uint32_t, uint32_t>{386, 389}));
    EXPECT_EQ(ECMWF_IFS.delays(18), (std::pair<uint32_t, uint32_t>{386, 389}));
    for (uint32_t h : {0u, 6u, 12u, 18u}) EXPECT_EQ(GFS.delays(h), (std::pair<uint32_t, uint32_t>{214, 325}));
    EXPECT_EQ(ICON_EU.delays(3), (std::pair<uint32_t, uint32_t>{159, 217}));
}

TEST(MirrorByName, GfsMirrorListStopsAtTheFirstBadName) {
    const std::vector<std::string> good = {"gcs", "http://127.0.0.1:9000/data", "aws"};
    auto mirrors = resolve_gfs_mirrors(good);
    ASSERT_TRUE(mirrors);
    ASSERT_EQ(mirrors->size(), 3u);
    EXPECT_EQ((*mirrors)[0].name, "gcs");
    EXPECT_EQ((*mirrors)[1].base, "http://127.0.0.1:9000/data/");
    EXPECT_EQ((*mirrors)[2].name, "aws");
    const std::vector<std::string> bad = {"aws", "eccc", "nomads?"};
    auto refused = resolve_gfs_mirrors(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), GFS.mirror_by_name("eccc").error());
    EXPECT_TRUE(resolve_gfs_mirrors({}).value().empty());
}

TEST(MirrorByName, NamesAliasesAndBaseUrls) {
    auto gcs = GFS.mirror_by_name("GCS");
    ASSERT_TRUE(gcs);
    EXPECT_EQ(gcs->name, "gcs");
    auto google = GFS.mirror_by_name(" Google ");
    ASSERT_TRUE(google);
    EXPECT_EQ(google->base, gcs->base);

    auto local = GFS.mirror_by_name(" HTTPS://Example.ORG/Data ");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->name, "local");
    EXPECT_EQ(local->base, "HTTPS://Example.ORG/Data/");
    auto again = GFS.mirror_by_name("http://127.0.0.1:9/");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->base, "http://127.0.0.1:9/");
    // Too short to be a base URL: a name, and not one of gfs's.
    EXPECT_FALSE(GFS.mirror_by_name("http:/"));

    auto eccc = GFS.mirror_by_name("eccc");
    ASSERT_FALSE(eccc);
    EXPECT_EQ(eccc.error().to_string(),
              "unknown mirror \"eccc\" for gfs (aws, gcs, azure, or a base URL such as http://127.0.0.1:8080/)");
    auto aws = GDPS.mirror_by_name("aws");
    ASSERT_FALSE(aws);
    EXPECT_NE(aws.error().to_string().find("for gdps (eccc, or a base URL"), std::string::npos);
    EXPECT_NE(GDPS.mirror_by_name("a\"b").error().to_string().find("\"a\\\"b\""), std::string::npos);
}

TEST(Paths, FilesAndInventories) {
    auto gfs = unit_of(GFS, "0p50", Instant::from_ymd_hms(2024, 1, 1, 6), 3);
    EXPECT_EQ(GFS.path(gfs, ""), "gfs.20240101/06/atmos/gfs.t06z.pgrb2.0p50.f003");
    EXPECT_EQ(GFS.index_path(gfs), "gfs.20240101/06/atmos/gfs.t06z.pgrb2.0p50.f003.idx");
    EXPECT_EQ(GFS.index_file_name(gfs), "gfs.t06z.pgrb2.0p50.f003.idx");
    auto old = unit_of(GFS, "0p50", Instant::from_ymd_hms(2021, 3, 22, 18), 3);
    EXPECT_EQ(GFS.path(old, ""), "gfs.20210322/18/gfs.t18z.pgrb2.0p50.f003");
    auto first = unit_of(GFS, "0p25", Instant::from_ymd_hms(2021, 3, 23, 0), 120);
    EXPECT_EQ(GFS.path(first, ""), "gfs.20210323/00/atmos/gfs.t00z.pgrb2.0p25.f120");

    auto ifs = unit_of(ECMWF_IFS, "0p25", Instant::from_ymd_hms(2024, 1, 1, 12), 150);
    EXPECT_EQ(ECMWF_IFS.path(ifs, ""), "20240101/12z/ifs/0p25/oper/20240101120000-150h-oper-fc.grib2");
    EXPECT_EQ(ECMWF_IFS.index_path(ifs), "20240101/12z/ifs/0p25/oper/20240101120000-150h-oper-fc.index");
    EXPECT_EQ(ECMWF_IFS.index_file_name(ifs), "20240101120000-150h-oper-fc.index");
    auto aifs = unit_of(ECMWF_AIFS, "0p50", Instant::from_ymd_hms(2024, 1, 1, 0), 0);
    EXPECT_EQ(ECMWF_AIFS.path(aifs, ""), "20240101/00z/aifs-single/0p25/oper/20240101000000-0h-oper-fc.grib2");

    auto aigfs = unit_of(AIGFS, "0p25", Instant::from_ymd_hms(2024, 1, 1, 18), 6);
    EXPECT_EQ(AIGFS.path(aigfs, ""), "aigfs.20240101/18/model/atmos/grib2/aigfs.t18z.sfc.f006.grib2");
    EXPECT_EQ(AIGFS.index_path(aigfs), "aigfs.20240101/18/model/atmos/grib2/aigfs.t18z.sfc.f006.grib2.idx");

    auto icon = unit_of(ICON_EU, "0p0625", Instant::from_ymd_hms(2024, 1, 1, 0), 5);
    EXPECT_EQ(ICON_EU.path(icon, "T_2M"),
              "icon-eu/grib/00/t_2m/icon-eu_europe_regular-lat-lon_single-level_2024010100_005_T_2M.grib2.bz2");
    EXPECT_EQ(ICON_EU.index_path(icon), std::nullopt);
    EXPECT_EQ(ICON_EU.index_file_name(icon), std::nullopt);

    auto gdps = unit_of(GDPS, "0p15", Instant::from_ymd_hms(2024, 1, 1, 12), 48);
    EXPECT_EQ(GDPS.path(gdps, "WindU_AGL-10m"),
              "20240101/WXO-DD/model_gdps/15km/12/048/20240101T12Z_MSC_GDPS_WindU_AGL-10m_LatLon0.15_PT048H.grib2");
    EXPECT_EQ(GDPS.index_path(gdps), std::nullopt);
}

TEST(Quantities, LookupsAndDisplaySets) {
    EXPECT_EQ(Quantity::from_key("UGRD10")->key, "ugrd10");
    EXPECT_FALSE(Quantity::from_key("ugrd10 "));
    EXPECT_EQ(Quantity::from_grib("TMP", "2 m above ground")->key, "tmp2");
    EXPECT_FALSE(Quantity::from_grib("tmp", "2 m above ground"));
    EXPECT_EQ(QUANTITIES[8].id, "APCP_sfc");

    auto keys = [](const Model& m) {
        std::vector<std::string_view> out;
        for (const auto& q : resolve_variables(m)) out.push_back(q.key);
        return out;
    };
    using V = std::vector<std::string_view>;
    EXPECT_EQ(keys(GFS), (V{"tcdc", "prate", "tmp2", "csnow"}));
    EXPECT_EQ(keys(ECMWF_IFS), (V{"tcdc", "tmp2", "apcp", "asnow"}));
    EXPECT_EQ(keys(ECMWF_AIFS), (V{"tcdc", "tmp2", "apcp", "asnow"}));
    EXPECT_EQ(keys(AIGFS), (V{"tmp2", "apcp"}));
    EXPECT_EQ(keys(GDPS), (V{"tcdc", "prate", "tmp2"}));
    EXPECT_EQ(keys(ICON_EU), (V{"tcdc", "tmp2", "apcp"}));
    EXPECT_EQ(quantities_from_keys(GFS.variables).size(), 8u);
}

}  // namespace
}  // namespace orvane::fetch
