/*
 * Checks how an update manifest is read and how the query that fetches it answers. The
 * UpdateManifest tests work on strings and configs alone, without a server. The UpdateQuery tests
 * serve a reply from a local file host, call query_update, and compare the pending update, the
 * empty result or the error text, often together with the requests the host recorded. Where ERROR
 * events matter, a log capture has to exist before the query runs, because expect_logged reads
 * only what that capture gathered.
 */
#include "app/updates/manifest.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "tests/app/updates/fixtures.h"
#include "tests/support/file_host/file_host.h"

namespace orvane::updates {
namespace {

using support::FileHost;
using testing::test_config;

// Parsing and conversion are separate steps, so callers must pass valid JSON. Only the verdict of
// from_value comes back, which lets the table below test manifest faults apart from syntax errors.
core::Result<UpdateManifest> read(std::string_view json) {
    auto doc = core::json::parse_document(json);
    EXPECT_TRUE(doc) << json;
    return UpdateManifest::from_value(*doc);
}

TEST(UpdateManifest, ReadsTheDocumentOrSaysWhatIsWrong) {
    struct Row {
        const char* json;
        const char* error;  // a prefix; empty when the document reads
    };
    // `name` is read as another spelling of `version`, so giving both counts as a duplicate. Null
    // is accepted for `notes`, `pub_date` and `platforms` but not for `version`. A null top-level
    // `url` counts as unset, whereas a null `url` inside a platform entry is a type error. "1.4"
    // fails because semver needs three numbers.
    for (const Row& r : std::initializer_list<Row>{
             {R"({"version":"1.4.0","url":"https://h/a","signature":"s"})", ""},
             {R"({"name":"1.4.0","url":"https://h/a","signature":"s"})", ""},
             {R"({"version":"1.4.0","notes":null,"pub_date":null,"platforms":{"linux-x86_64":{"url":"https://h/a","signature":"s","extra":1}},"other":[1]})",
              ""},
             {R"({})", "missing field `version`"},
             {R"({"notes":"x","url":"https://h/a","signature":"s"})", "missing field `version`"},
             {R"({"version":"1.4.0","name":"1.4.0","url":"https://h/a","signature":"s"})", "duplicate field `version`"},
             {R"({"version":"1.4","url":"https://h/a","signature":"s"})",
              "invalid value: string \"1.4\", expected a semver version: "},
             {R"({"version":"V1.4.0","url":"https://h/a","signature":"s"})", "invalid value: string \"V1.4.0\""},
             {R"({"version":1,"url":"https://h/a","signature":"s"})",
              "invalid type: integer `1`, expected a semver version string"},
             {R"({"version":null,"url":"https://h/a","signature":"s"})", "invalid type: null, expected"},
             {R"({"version":"1.4.0","notes":5,"url":"https://h/a","signature":"s"})",
              "invalid type: integer `5`, expected a string"},
             {R"({"version":"1.4.0","pub_date":"yesterday","url":"https://h/a","signature":"s"})",
              "invalid value for `pub_date`: "},
             {R"({"version":"1.4.0"})", "the `url` field was not set on the updater response"},
             {R"({"version":"1.4.0","platforms":null,"url":null,"signature":"s"})",
              "the `url` field was not set on the updater response"},
             {R"({"version":"1.4.0","url":"https://h/a"})", "the `signature` field was not set on the updater response"},
             {R"({"version":"1.4.0","url":"no url at all","signature":"s"})",
              "invalid value: string \"no url at all\", expected a URL"},
             {R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"https://h/a"}}})", "missing field `signature`"},
             {R"({"version":"1.4.0","platforms":{"linux-x86_64":{"signature":"s"}}})", "missing field `url`"},
             {R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":null,"signature":"s"}}})",
              "invalid type: null, expected a string"},
             {R"({"version":"1.4.0","platforms":{"linux-x86_64":"https://h/a"}})",
              "invalid type: string \"https://h/a\", expected struct PlatformEntry"},
             {R"({"version":"1.4.0","platforms":[]})", "invalid type: sequence, expected a map"},
             {R"([])", "invalid type: sequence, expected struct UpdateManifest"},
         }) {
        auto m = read(r.json);
        // An empty string starts with its terminating zero, so this branch takes the rows that
        // must read.
        if (!*r.error) {
            EXPECT_TRUE(m) << r.json << ": " << m.error().to_string();
        } else {
            // A fatal assertion, because the next line needs an error to look at. It ends the
            // whole test, so the rows after a failing one are not tried.
            ASSERT_FALSE(m) << r.json;
            EXPECT_TRUE(m.error().to_string().starts_with(r.error)) << r.json << ": " << m.error().to_string();
        }
    }
}

// Only lower-case letters are dropped, however many there are; the table above shows "V1.4.0"
// being refused.
TEST(UpdateManifest, DropsLeadingVsAndKeepsTheDateText) {
    for (const char* v : {"1.4.0", "v1.4.0", "vv1.4.0"}) {
        // The doubled braces are fmt's escape for literal ones, so only the single {} takes the
        // version.
        auto m = read(fmt::format(R"({{"version":"{}","pub_date":"2026-09-10T18:30:00+02:00","url":"https://h/a","signature":"s"}})", v));
        ASSERT_TRUE(m) << v;
        EXPECT_EQ(m->version, "1.4.0");
        EXPECT_EQ(m->pub_date_text, "2026-09-10T18:30:00+02:00");
        // 18:30 at +02:00 is 16:30 UTC. The instant is normalised, while the text beside it keeps
        // the offset as written.
        EXPECT_EQ(m->pub_date, core::Instant::from_ymd_hms(2026, 9, 10, 16, 30));
    }
}

TEST(UpdateManifest, FillsThePlaceholders) {
    UpdaterConfig c = test_config();
    c.current_version = "1.3.2+7";
    // A bare plus in a query string is commonly decoded as a space, so build metadata has to
    // travel as %2B.
    EXPECT_EQ(encode_version("1.3.2+7"), "1.3.2%2B7");
    // The length of 11 counts 7 plain characters and 4 raw bytes. Encoding goes byte by byte, so
    // the two UTF-8 bytes of one accented letter become %C3%A9.
    EXPECT_EQ(encode_version(std::string("1.3.2-a\x01\x7f\xc3\xa9", 11)), "1.3.2-a%01%7F%C3%A9");
    EXPECT_EQ(fill_placeholders("https://h/u?v={{current_version}}&t={{target}}-{{arch}}&k={{bundle_type}}", c),
              "https://h/u?v=1.3.2%2B7&t=linux-x86_64&k=appimage");
    // Placeholders are also found when their braces are already percent-encoded, as they are once
    // a URL has been normalised. The values filled in are the same as for the plain form.
    EXPECT_EQ(fill_placeholders("https://h/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D/"
                                "%7B%7Bbundle_type%7D%7D.json",
                                c),
              "https://h/linux/x86_64/1.3.2%2B7/appimage.json");
    // Without a bundle type the URL gets "unknown" at every occurrence, but the key list simply
    // leaves out the longer key instead of building one that ends in "unknown".
    c.bundle.reset();
    EXPECT_EQ(fill_placeholders("https://h/{{bundle_type}}/{{bundle_type}}", c), "https://h/unknown/unknown");
    EXPECT_EQ(platform_keys(c), (std::vector<std::string>{"linux-x86_64"}));
    c.bundle = BundleType::AppImage;
    // The order matters: the query tries the keys from first to last, so the package-specific
    // entry has to come before the general one.
    EXPECT_EQ(platform_keys(c), (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
}

// The update host over https with the test CA's server certificate.
struct Host {
    // The server lives exactly as long as this struct, which the test for a closed port relies on.
    FileHost host{{}, FileHost::Tls{testing::test_ca().server_cert, testing::test_ca().server_key}};
    // The base URL already ends in a slash, so paths are given without a leading one.
    std::string url(const std::string& path) const { return host.base_url() + path; }
    void manifest(const std::string& json, const std::string& path = "latest.json") {
        host.put(path, json, "application/json");
    }
};

// Uses the stock test config, whose running version is 1.3.2. Tests that need another config or a
// full URL call query_update directly.
core::Result<std::optional<PendingUpdate>> query(const Host& h, const std::string& path = "latest.json") {
    return query_update(test_config(), h.url(path));
}

// The query's ERROR events: one, under the updater's own target, beginning with `logged`, or none
// when that is empty.
void expect_logged(const core::log::Capture& cap, const std::string& logged, const std::string& what) {
    std::vector<core::log::Event> errors;
    // Events of other levels are ignored, so extra warnings or info lines do not break a test.
    for (auto& e : cap.events())
        if (e.level == core::log::Level::Error) errors.push_back(std::move(e));
    if (logged.empty()) {
        // The message is built only when the expectation fails, so front() is not reached on an
        // empty list.
        EXPECT_TRUE(errors.empty()) << what << ": " << errors.front().target << ": " << errors.front().message;
        return;
    }
    // Guards the indexing below. In a helper a fatal assertion leaves only the helper, and the
    // calling test carries on.
    ASSERT_EQ(errors.size(), 1u) << what;
    EXPECT_EQ(errors[0].target, kUpdaterTarget) << what;
    EXPECT_TRUE(errors[0].message.starts_with(logged)) << what << ": " << errors[0].message;
}

// Three places offer a download here: the general platform, the AppImage platform and the top
// level. Each has its own URL and signature, so a mix-up between them would show.
TEST(UpdateQuery, AnswersOverVerifiedHttps) {
    Host h;
    h.manifest(R"({"version":"v1.4.0","notes":"Faster","pub_date":"2026-09-10T18:30:00Z",)"
               R"("platforms":{"linux-x86_64":{"url":"https://h/plain","signature":"plain"},)"
               R"("linux-x86_64-appimage":{"url":"https://h/app","signature":"app"}},)"
               R"("url":"https://h/top","signature":"top"})");
    auto r = query(h);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_TRUE(r->has_value());
    const PendingUpdate& u = **r;
    EXPECT_EQ(u.version, "1.4.0");
    EXPECT_EQ(u.notes, "Faster");
    EXPECT_EQ(u.date_text, "2026-09-10T18:30:00Z");
    EXPECT_EQ(u.download_url, "https://h/app");  // the package kind's own entry first, platforms over top level
    EXPECT_EQ(u.signature, "app");
    EXPECT_EQ(u.current_version, "1.3.2");
    EXPECT_EQ(u.target, "linux");
    // The pending update also carries the parsed document, so fields that lost the selection can
    // still be read from it.
    EXPECT_EQ(u.manifest.find("url")->as_string(), "https://h/top");
    auto reqs = h.host.requests();
    // A query costs one request.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("Accept"), "application/json");
    EXPECT_TRUE(reqs[0].header("User-Agent").has_value());
}

TEST(UpdateQuery, Outcomes) {
    struct Row {
        const char* what;
        std::optional<FileHost::Reply> reply;  // none: serve the manifest
        std::string manifest;
        // "update <url>", "none", or the failure's text (a prefix)
        std::string outcome;
        // The updater's own ERROR event (a prefix); empty: none.
        std::string logged = {};
    };
    const std::string bad_status = "update endpoint did not respond with a successful status code";
    const std::string sig = R"("signature":"s")";
    // The 204 row has a broken body, which shows that the status decides before any parsing. The
    // aarch64 row has version 1.0.0, older than the running 1.3.2, yet gives the platform error,
    // so the platform is looked up before versions are compared. By semver order 1.3.2-beta.1 is
    // below 1.3.2 and 1.3.3-beta.1 is above it. Bad statuses and manifest faults are logged; a
    // body that is not JSON is only returned as an error.
    for (const Row& r : std::initializer_list<Row>{
             {"204", FileHost::Reply::with_status(204, "{not json"), "", "none"},
             {"404", FileHost::Reply::with_status(404), "", std::string(kBadStatus), bad_status},
             {"500", FileHost::Reply::with_status(500), "", std::string(kBadStatus), bad_status},
             {"not JSON", std::nullopt, "<html>", "error decoding response body: "},
             {"only the plain platform", std::nullopt,
              R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"https://h/plain",)" + sig + "}}}",
              "update https://h/plain"},
             {"only the AppImage entry", std::nullopt,
              R"({"version":"1.4.0","platforms":{"linux-x86_64-appimage":{"url":"https://h/app",)" + sig + "}}}",
              "update https://h/app"},
             {"another machine's platform, though not newer", std::nullopt,
              R"({"version":"1.0.0","platforms":{"linux-aarch64":{"url":"https://h/arm",)" + sig + "}}}",
              "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in the "
              "response `platforms` object"},
             {"the running version", std::nullopt, R"({"version":"1.3.2","url":"https://h/a",)" + sig + "}", "none"},
             {"a pre-release of it", std::nullopt, R"({"version":"1.3.2-beta.1","url":"https://h/a",)" + sig + "}",
              "none"},
             {"an older one", std::nullopt, R"({"version":"1.2.9","url":"https://h/a",)" + sig + "}", "none"},
             {"a pre-release of the next", std::nullopt,
              R"({"version":"1.3.3-beta.1","url":"https://h/a",)" + sig + "}", "update https://h/a"},
             {"a manifest fault", std::nullopt, R"({"version":"1.4","url":"https://h/a",)" + sig + "}",
              "invalid value: string \"1.4\"", "failed to deserialize update response: invalid value: string \"1.4\""},
             {"a manifest of another shape", std::nullopt, R"({"releases":[{"version":"1.4.0"}]})",
              "missing field `version`", "failed to deserialize update response: missing field `version`"},
         }) {
        // A new host for each row, so that a scripted reply cannot carry over to the next.
        Host h;
        if (r.reply) h.host.script("latest.json", {*r.reply});
        else h.manifest(r.manifest);
        core::log::Capture cap;
        auto q = query(h);
        // Folds the three possible results into one string: the error text, the chosen URL, or
        // "none" for a successful query without an update. The comparison is by prefix, so a row
        // with an empty outcome would accept anything.
        std::string got = !q ? q.error().to_string() : *q ? "update " + (*q)->download_url : "none";
        EXPECT_TRUE(got.starts_with(r.outcome)) << r.what << ": " << got;
        expect_logged(cap, r.logged, r.what);
    }
}

// A null field and an absent one must look the same to the caller.
TEST(UpdateQuery, NotesNullAndNoDateGiveNone) {
    Host h;
    h.manifest(R"({"version":"1.4.0","notes":null,"url":"https://h/a","signature":"s"})");
    auto q = query(h);
    ASSERT_TRUE(q && *q);
    EXPECT_EQ((*q)->notes, std::nullopt);
    EXPECT_EQ((*q)->date_text, std::nullopt);
}

TEST(UpdateQuery, PlaceholdersReachTheHost) {
    Host h;
    // Stored under the path as it reads after filling, without the query string, so the query
    // finds a manifest only if both path placeholders were replaced.
    h.manifest(R"({"version":"1.4.0","url":"https://h/a","signature":"s"})", "app/linux/x86_64/latest.json");
    UpdaterConfig c = test_config();
    c.current_version = "1.3.2+7";
    auto q = query_update(c, h.url("app/{{target}}/{{arch}}/latest.json?v={{current_version}}&t={{target}}-{{arch}}&k={{bundle_type}}"));
    ASSERT_TRUE(q && *q) << (q ? "none" : q.error().to_string());
    auto reqs = h.host.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // The recorded target is the raw request line's, so this also shows that %2B is neither
    // decoded nor encoded a second time.
    EXPECT_EQ(reqs[0].target, "/app/linux/x86_64/latest.json?v=1.3.2%2B7&t=linux-x86_64&k=appimage");
}

TEST(UpdateQuery, OnlyHttpsAndOnlyTrustedCertificates) {
    // A plain http endpoint is refused before anything is sent.
    FileHost plain;
    plain.put("latest.json", R"({"version":"1.4.0","url":"https://h/a","signature":"s"})");
    // Held by pointer so that the second part of the test can swap in a fresh capture.
    auto cap = std::make_unique<core::log::Capture>();
    auto q = query_update(test_config(), plain.base_url() + "latest.json");
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error().to_string(), kNotHttps);
    EXPECT_EQ(plain.requests().size(), 0u);
    // Refusing the scheme gives the caller an error but logs none, unlike the certificate failure
    // below.
    expect_logged(*cap, "", "plain http");

    // A certificate that nothing trusted vouches for.
    testing::TempDir dir;
    auto self = support::make_untrusted_server(dir.path());
    FileHost stranger({}, FileHost::Tls{self.server_cert, self.server_key});
    stranger.put("latest.json", R"({"version":"1.4.0","url":"https://h/a","signature":"s"})");
    // Starts a new capture so that only the events of this query are counted.
    cap = std::make_unique<core::log::Capture>();
    q = query_update(test_config(), stranger.base_url() + "latest.json");
    ASSERT_FALSE(q);
    // The exact wording comes from the TLS layer, so only the one telling word is checked.
    EXPECT_NE(q.error().to_string().find("certificate"), std::string::npos) << q.error().to_string();
    expect_logged(*cap, "failed to check for updates: " + q.error().to_string(), "an untrusted certificate");

    // A redirect to plain http is not followed.
    Host h;
    // The first hop is trusted https, so only the scheme of the redirect target can make this
    // query fail.
    h.host.script("latest.json", {FileHost::Reply::with_status(302).header("Location", plain.base_url() + "latest.json")});
    q = query(h);
    ASSERT_FALSE(q);
    // The plain host has been up since the start of the test, so zero covers the direct attempt
    // and the redirect together.
    EXPECT_EQ(plain.requests().size(), 0u);
}

TEST(UpdateQuery, TransportFailuresGiveTheClientsText) {
    int port;
    {
        // Lets the system hand out a port, then closes the host at the end of the block, leaving a
        // port on which nothing listens.
        Host gone;
        port = gone.host.port();
    }
    core::log::Capture cap;
    auto q = query_update(test_config(), fmt::format("https://127.0.0.1:{}/latest.json", port));
    ASSERT_FALSE(q);
    // Leaving off the first letter matches both "Connect" and "connect".
    EXPECT_NE(q.error().to_string().find("onnect"), std::string::npos) << q.error().to_string();
    expect_logged(cap, "failed to check for updates: " + q.error().to_string(), "nothing listening");
}

}  // namespace
}  // namespace orvane::updates
