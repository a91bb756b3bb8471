// The page's files and single files over loopback: ranges, validators, the index fallback with
// no-cache, content types, and paths that try to leave the folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "client.h"
#include "http/server.h"
#include "http/static_files.h"

namespace orvane::http {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::exchange;

// Makes the missing parent folders first, so a test can name a nested path directly. The stream is
// a temporary that closes at the end of the statement, so the bytes are on disk before a later
// line or the server reads them.
void write(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

class StaticTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // folders. A leftover folder with the same id is deleted before anything is written.
        base_ = fs::temp_directory_path() / ("orvane_static_" + std::to_string(::getpid()));
        fs::remove_all(base_);
        web_ = base_ / "web";
        write(web_ / "index.html", "<!doctype html><title>page</title>");
        write(web_ / "assets" / "app.mjs", "export const x = 1;");
        write(web_ / "assets" / "worker.wasm", "\0asm");
        write(base_ / "secret.txt", "secret");
        fs::create_symlink(base_, web_ / "up");
        big_.resize(700'000);
        // The bytes repeat only every 251 positions, and within one period all differ (0, 138, 25
        // and so on). A slice that starts one byte off therefore fails the comparison.
        for (size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>((i * 7919) % 251);
        write(web_ / "data" / "big.bin", big_);
        // Holds the same bytes as big.bin but lies outside the page folder, reached only by its
        // own route. One table of ranges can then check both ways of serving a file.
        write(base_ / "map" / "coast.pmtiles", big_);

        auto router = std::make_shared<Router>();
        router->get("/api/health", [](Request&) { return Response::json(200, std::string(64, ' ')); }, RouteOptions::api());
        router->get("/tiles/coast.pmtiles", serve_file(base_ / "map" / "coast.pmtiles"));
        auto page = page_files(web_);
        // A fatal failure here leaves SetUp early and the test body is skipped. TearDown still
        // runs, and resetting the empty server_ is harmless.
        ASSERT_TRUE(page) << page.error().to_string();
        router->fallback(std::move(*page));
        // Port 0 lets the system choose a free port, so the real number must be read from the
        // server once it has started.
        auto s = Server::start(router, "127.0.0.1", 0);
        ASSERT_TRUE(s) << s.error().to_string();
        server_ = std::move(*s);
        port_ = server_->port();
    }
    void TearDown() override {
        // The server goes first, so that it isn't still serving files while their folder is
        // deleted.
        server_.reset();
        fs::remove_all(base_);
    }

    Answer get(std::string target, std::vector<std::pair<std::string, std::string>> headers = {}) {
        return exchange(port_, "GET", target, headers);
    }

    fs::path base_, web_;
    std::string big_;
    std::unique_ptr<Server> server_;
    uint16_t port_ = 0;
};

TEST_F(StaticTest, IndexAndFallbackCarryNoCache) {
    // Folders and names without a file get the index with 200, even /missing.js, because the page
    // handler can't tell a page route from a mistyped file.
    for (std::string target : {"/", "/index.html", "/route/planning?x=1", "/assets/", "/assets", "/missing.js"}) {
        Answer a = get(target);
        EXPECT_EQ(a.status, 200) << target;
        EXPECT_EQ(a.body, "<!doctype html><title>page</title>") << target;
        EXPECT_EQ(a.header("cache-control"), "no-cache") << target;
        EXPECT_EQ(a.header("content-type"), "text/html; charset=utf-8") << target;
        EXPECT_EQ(a.header("access-control-allow-origin"), "*") << target;
    }
    Answer js = get("/assets/app.mjs");
    EXPECT_EQ(js.body, "export const x = 1;");
    EXPECT_EQ(js.header("content-type"), "text/javascript");
    EXPECT_EQ(js.header("cache-control"), "no-cache");
    EXPECT_TRUE(js.header("etag"));
    EXPECT_TRUE(js.header("last-modified"));
    EXPECT_EQ(js.header("accept-ranges"), "bytes");
    EXPECT_EQ(get("/assets/worker.wasm").header("content-type"), "application/wasm");
    EXPECT_EQ(exchange(port_, "POST", "/").status, 405);
}

TEST_F(StaticTest, LargeFilesStreamWhole) {
    Answer a = get("/data/big.bin");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body.size(), big_.size());
    // Compared inside EXPECT_TRUE so that a failure doesn't print 700,000 bytes.
    EXPECT_TRUE(a.body == big_);
    Answer head = exchange(port_, "HEAD", "/data/big.bin");
    EXPECT_EQ(head.header("content-length"), std::to_string(big_.size()));
    EXPECT_EQ(head.body, "");
}

TEST_F(StaticTest, Ranges) {
    const std::string size = std::to_string(big_.size());
    struct Case {
        std::string range;
        int status;
        // Both ends are inclusive offsets; the zeros in the 416 and 200 rows are never read.
        uint64_t first, last;  // for 206
    } cases[] = {
        {"bytes=0-15", 206, 0, 15},
        {"bytes=100-199", 206, 100, 199},
        {"bytes=699990-", 206, 699990, 699999},
        {"bytes=-10", 206, 699990, 699999},
        {"bytes=650000-999999", 206, 650000, 699999},
        {"bytes=300000-600000", 206, 300000, 600000},
        {"bytes=700000-", 416, 0, 0},
        {"bytes=-0", 416, 0, 0},
        {"bytes=0-1,5-6", 200, 0, 0},
        {"items=0-1", 200, 0, 0},
        {"bytes=9-1", 200, 0, 0},
    };
    // The last offset is 699,999. An end beyond it is cut back to it, and "-10" means the final
    // ten bytes, from 699,990. A start at 700,000 or a suffix of zero bytes can't be met and gives
    // 416. Several ranges, an unknown unit or a reversed range are ignored, and the whole file
    // comes with 200.
    for (const auto& c : cases) {
        for (std::string target : {"/data/big.bin", "/tiles/coast.pmtiles"}) {
            // Offers compression on purpose: range offsets count the stored bytes, so an encoded
            // body would no longer fit its Content-Range.
            Answer a = get(target, {{"Range", c.range}, {"Accept-Encoding", "gzip, br, zstd"}});
            EXPECT_EQ(a.status, c.status) << c.range << " " << target;
            EXPECT_FALSE(a.header("content-encoding")) << target;
            if (c.status == 206) {
                EXPECT_EQ(a.header("content-range"), fmt::format("bytes {}-{}/{}", c.first, c.last, size));
                // The end is inclusive, hence the added one: 100-199 is 100 bytes.
                EXPECT_TRUE(a.body == big_.substr(c.first, c.last - c.first + 1)) << c.range;
            } else if (c.status == 416) {
                EXPECT_EQ(a.header("content-range"), "bytes */" + size);
            } else {
                EXPECT_EQ(a.body.size(), big_.size());
            }
        }
    }
    // If-Range with another validator: the whole file.
    Answer stale = get("/data/big.bin", {{"Range", "bytes=0-15"}, {"If-Range", "\"other\""}});
    EXPECT_EQ(stale.status, 200);
    std::string etag = *get("/data/big.bin").header("etag");
    EXPECT_EQ(get("/data/big.bin", {{"Range", "bytes=0-15"}, {"If-Range", etag}}).status, 206);
}

TEST_F(StaticTest, ValidatorsAnswer304) {
    Answer first = get("/assets/app.mjs");
    std::string etag = *first.header("etag");
    std::string modified = *first.header("last-modified");
    Answer by_tag = get("/assets/app.mjs", {{"If-None-Match", etag}});
    EXPECT_EQ(by_tag.status, 304);
    EXPECT_EQ(by_tag.body, "");
    EXPECT_EQ(by_tag.header("cache-control"), "no-cache");
    // If-None-Match compares weakly, so the W/ prefix doesn't stop a match, and one match anywhere
    // in the list is enough.
    EXPECT_EQ(get("/assets/app.mjs", {{"If-None-Match", "\"x\", W/" + etag}}).status, 304);
    EXPECT_EQ(get("/assets/app.mjs", {{"If-None-Match", "\"x, y\", " + etag}}).status, 304);
    // With a tag "abc" this sends "x, abc", a single tag with a comma inside its quotes. Splitting
    // at every comma would find a false match in its tail.
    EXPECT_EQ(get("/assets/app.mjs", {{"If-None-Match", "\"x, " + etag.substr(1)}}).status, 200);
    EXPECT_EQ(get("/assets/app.mjs", {{"If-None-Match", "\"x\""}}).status, 200);
    EXPECT_EQ(get("/assets/app.mjs", {{"If-Modified-Since", modified}}).status, 304);
    EXPECT_EQ(get("/assets/app.mjs", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}).status, 200);
    // A tag that does not match wins over the date.
    EXPECT_EQ(get("/assets/app.mjs", {{"If-None-Match", "\"x\""}, {"If-Modified-Since", modified}}).status, 200);
}

TEST_F(StaticTest, PathsOutOfTheFolderAreRefused) {
    // Each target must end in 404, not in the index that an ordinary unknown path gets. The
    // escapes decode to dots, slashes, backslashes, a zero byte that would end a C string after
    // index.html, and a byte that isn't valid UTF-8.
    for (std::string target : {"/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E/secret.txt", "/assets/%2e%2e/%2e%2e/secret.txt",
                               "/assets/..%2f..%2fsecret.txt", "/index.html%00.txt", "/up/secret.txt", "/%ff",
                               "/assets%5c..%5c..%5csecret.txt"}) {
        Answer a = get(target);
        EXPECT_EQ(a.status, 404) << target;
        EXPECT_EQ(a.body.find("secret"), std::string::npos) << target;
        EXPECT_EQ(a.header("cache-control"), "no-cache") << target;
    }
}

// A path of many segments (a web page can send 16,000 in 32 KB) is refused by its length, without a
// climb through the file system, and the server goes on answering.
TEST_F(StaticTest, APathOfManySegmentsIsRefused) {
    std::string deep;
    for (int i = 0; i < 16'000; ++i) deep += "/a";
    Answer a = get(deep);
    EXPECT_EQ(a.status, 404);
    EXPECT_TRUE(a.body.empty());
    // Here the whole path is short, but one name of 300 characters exceeds the usual 255-byte
    // limit of file systems. That too is a 404 and not the index.
    std::string long_name = "/assets/" + std::string(300, 'a');
    EXPECT_EQ(get(long_name).status, 404);
    EXPECT_EQ(get("/assets/app.mjs").status, 200);
}

TEST_F(StaticTest, PageFilesAndTilesAreNotCompressed) {
    Answer page = get("/", {{"Accept-Encoding", "gzip"}});
    EXPECT_FALSE(page.header("content-encoding"));
    // The counterpart that gives the check above its meaning: the same request header does produce
    // gzip on the API route.
    Answer api = get("/api/health", {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(api.header("content-encoding"), "gzip");
}

TEST(PageFiles, MissingIndexIsTheStartUpError) {
    fs::path dir = fs::temp_directory_path() / ("orvane_no_index_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto page = page_files(dir);
    // Must be fatal, since reading the error below needs a failed result.
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().to_string(),
              "no index.html in " + dir.string() + ": build the web app first (run `npm run build` in web/)");
    fs::remove_all(dir);
}

TEST(MimeTypes, ByExtension) {
    struct Case {
        std::string_view name, type;
    } cases[] = {
        {"index.html", "text/html; charset=utf-8"}, {"app.js", "text/javascript"},
        {"worker.mjs", "text/javascript"},          {"x.MJS", "text/javascript"},
        {"style.css", "text/css"},                  {"cities.json", "application/json"},
        {"m.wasm", "application/wasm"},             {"0.pbf", "application/x-protobuf"},
        {"coast.pmtiles", "application/vnd.pmtiles"}, {"logo.svg", "image/svg+xml"},
        {"a.PNG", "image/png"},                     {"glyphs.woff2", "font/woff2"},
        {"README", "application/octet-stream"},     {"x.unknown", "application/octet-stream"},
    };
    // The extension is matched without regard to case, as x.MJS and a.PNG show. A missing or
    // unknown one falls back to application/octet-stream.
    for (const auto& c : cases) EXPECT_EQ(mime_type(c.name), c.type) << c.name;
}

}  // namespace
}  // namespace orvane::http
