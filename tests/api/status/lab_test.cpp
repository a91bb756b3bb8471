// The lab plug-ins over loopback HTTP: the listing of a lab folder laid out per case, and the files
// served from it, with every path refused that could leave a plug-in's folder.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "core/log.h"
#include "tests/api/status/fixtures.h"

namespace orvane::api::status::testing {
namespace {

namespace fs = std::filesystem;

class Lab : public ::testing::Test {
protected:
    void start(std::optional<fs::path> lab_dir) {
        api_ = std::make_unique<StatusApi>([lab_dir](ApiConfig& c) { c.lab_dir = lab_dir; });
        api_->start();
    }
    void plugin(const std::string& name, const std::string& json) { write_file(lab() / name / "plugin.json", json); }
    fs::path lab() const { return outside_.path() / "lab"; }

    TempDir outside_;
    std::unique_ptr<StatusApi> api_;
};

TEST_F(Lab, NoPluginsListed) {
    const std::string empty = R"({"host":1,"plugins":[]})";
    start(std::nullopt);
    EXPECT_EQ(api_->get("/api/lab").body, empty) << "no lab directory";
    EXPECT_EQ(api_->get("/api/lab/tide/main.js").status, 404);
    start(lab());
    EXPECT_EQ(api_->get("/api/lab").body, empty) << "a missing lab folder";
    EXPECT_FALSE(fs::exists(lab())) << "listing never creates it";
    fs::create_directories(lab());
    EXPECT_EQ(api_->get("/api/lab").body, empty) << "an empty lab folder";
}

TEST_F(Lab, TheListingTable) {
    plugin("tide", R"({"entry":"main.js","host":1,"title":"Tides","version":"0.2","icon":"~","other":5})");
    plugin("Tide", R"({"entry":"main.js","host":1})");
    plugin(".hidden", R"({"entry":"main.js","host":1})");
    write_file(lab() / "readme.txt", "not a plug-in");
    fs::create_directories(lab() / "bare");
    plugin("list", "[]");
    plugin("broken", "{\"entry\": ");
    plugin("climb", R"({"entry":"../../etc/passwd","host":1,"title":"Climber"})");
    plugin("slash", R"({"entry":"js/","host":1})");
    plugin("nohost", R"({"entry":"main.js"})");
    plugin("negative", R"({"entry":"main.js","host":-1})");
    plugin("texthost", R"({"entry":"main.js","host":"1"})");
    plugin("bighost", R"({"entry":"main.js","host":4294967296})");
    plugin("floathost", R"({"entry":"main.js","host":1.0})");
    plugin("maxhost", R"({"entry":"main.js","host":4294967295})");
    plugin("future", R"({"entry":"a/b.js","host":2,"title":7,"version":"1"})");
    plugin("aa", R"({"entry":"main.js","host":1})");
    plugin("ba", R"({"entry":"main.js","host":1})");
    // A description that is a device, or far larger than one, is refused without being read.
    fs::create_directories(lab() / "zero");
    fs::create_symlink("/dev/zero", lab() / "zero" / "plugin.json");
    plugin("huge", R"({"entry":"main.js","host":1})" + std::string(size_t{1} << 20, ' '));
    start(lab());
    core::log::Capture logs;
    auto doc = api_->get_json("/api/lab");
    EXPECT_EQ(json_of(doc, "host"), "1");
    std::vector<std::string> got;
    for (const auto& p : doc.find("plugins")->as_array()) got.push_back(core::json::to_json(p));
    std::vector<std::string> want{
        R"({"name":"Tide","error":"a plugin's name is lower-case letters, digits and dashes"})",
        R"({"name":"aa","entry":"main.js","host":1})",
        R"({"name":"ba","entry":"main.js","host":1})",
        R"j({"name":"bare","error":"plugin.json: No such file or directory (os error 2)"})j",
        R"({"name":"bighost","entry":"main.js","error":"plugin.json: no host version"})",
        "", // broken: the parser's text, checked below
        R"({"name":"climb","title":"Climber","entry":"../../etc/passwd","host":1,)"
        R"("error":"plugin.json: the entry ../../etc/passwd is not a path inside the plugin's folder"})",
        R"({"name":"floathost","entry":"main.js","error":"plugin.json: no host version"})",
        R"({"name":"future","version":"1","entry":"a/b.js","host":2})",
        R"({"name":"huge","error":"plugin.json: the file is larger than 1048576 bytes"})",
        R"({"name":"list","error":"plugin.json: no entry"})",
        R"({"name":"maxhost","entry":"main.js","host":4294967295})",
        R"({"name":"negative","entry":"main.js","error":"plugin.json: no host version"})",
        R"({"name":"nohost","entry":"main.js","error":"plugin.json: no host version"})",
        R"({"name":"slash","entry":"js/","host":1,)"
        R"("error":"plugin.json: the entry js/ is not a path inside the plugin's folder"})",
        R"({"name":"texthost","entry":"main.js","error":"plugin.json: no host version"})",
        R"({"name":"tide","title":"Tides","version":"0.2","entry":"main.js","host":1,"icon":"~"})",
        R"({"name":"zero","error":"plugin.json: not a regular file"})",
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        if (!want[i].empty()) {
            EXPECT_EQ(got[i], want[i]) << i;
        }
    const auto& broken = doc.find("plugins")->as_array()[5];
    EXPECT_EQ(broken.find("name")->as_string(), "broken");
    std::string error = broken.find("error")->as_string();
    EXPECT_TRUE(error.starts_with("plugin.json: ")) << error;
    EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << error;

    // The record's own faults are logged; the name rule, reading and parsing are not.
    std::vector<std::string> logged;
    for (const auto& e : logs.events_of("zel_api::lab")) logged.push_back(e.message);
    EXPECT_EQ(logged.size(), 8u);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "lab plugin list: plugin.json: no entry"), logged.end());
    for (const auto& m : logged) EXPECT_EQ(m.find("broken"), std::string::npos) << m;
}

TEST_F(Lab, FilesAreServedFreshAndOnlyFromInsideThePlugin) {
    plugin("tide", R"({"entry":"main.js","host":1})");
    write_file(lab() / "tide" / "main.js", "export default 1;");
    write_file(lab() / "tide" / "css" / "look.css", "body{}");
    write_file(lab() / "Upper" / "main.js", "x");
    write_file(outside_.path() / "secret.txt", "secret");
    fs::create_directories(lab() / "tide" / "sub");
    fs::create_symlink(outside_.path() / "secret.txt", lab() / "tide" / "leak.txt");
    fs::create_symlink(outside_.path(), lab() / "away");
    fs::create_symlink(lab() / "tide" / "main.js", lab() / "tide" / "again.js");
    start(lab());

    auto a = api_->get("/api/lab/tide/main.js", {{"Range", "bytes=0-3"}, {"If-None-Match", "*"}});
    EXPECT_EQ(a.status, 200) << "the caller's conditions and ranges are not passed on";
    EXPECT_EQ(a.body, "export default 1;");
    EXPECT_EQ(a.header("cache-control"), "no-cache");
    EXPECT_EQ(a.header("content-type"), "text/javascript");
    EXPECT_EQ(a.header("x-content-type-options"), "nosniff");
    auto css = api_->get("/api/lab/tide/css/look.css");
    EXPECT_EQ(css.status, 200);
    EXPECT_EQ(css.body, "body{}");
    EXPECT_EQ(css.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(api_->get("/api/lab/tide/again.js").body, "export default 1;") << "a link that stays inside";

    for (std::string target : {
             "/api/lab/tide/../tide/main.js", "/api/lab/tide/%2e%2e/tide/main.js", "/api/lab/tide/css%2f..%2fmain.js",
             "/api/lab/tide/css%5clook.css", "/api/lab/tide/main.js%00.png", "/api/lab/tide/ma%01in.js",
             "/api/lab/tide/css//look.css", "/api/lab/tide/./main.js", "/api/lab/tide/css/", "/api/lab/tide/sub",
             "/api/lab/tide/missing.js", "/api/lab/tide/main.js/x", "/api/lab/Upper/main.js", "/api/lab/%2e%2e/secret.txt",
             "/api/lab/tide/leak.txt", "/api/lab/away/secret.txt", "/api/lab/tide/%zz"}) {
        auto r = api_->get(target);
        EXPECT_TRUE(r.status == 404 || r.status == 400) << target << ": " << r.status;
        EXPECT_NE(r.body, "secret") << target;
        if (r.status == 404) {
            EXPECT_TRUE(r.body.empty()) << target;
        }
    }
    // A folder that leads out of the lab folder is listed as unusable.
    auto doc = api_->get_json("/api/lab");
    bool away = false;
    for (const auto& p : doc.find("plugins")->as_array())
        if (p.find("name")->as_string() == "away") {
            away = true;
            EXPECT_EQ(json_of(p, "error"), "\"the plugin's folder leads out of the lab folder\"");
        }
    EXPECT_TRUE(away);
}

// Names too long for the file system and loops of links are missing files; a file that is there but
// cannot be opened answers 500 with a text that names it inside the lab folder, never where that lies
// (any web page may ask).
TEST_F(Lab, FilesThatCannotBeOpened) {
    write_file(lab() / "tide" / "main.js", "x");
    fs::create_symlink("loop.js", lab() / "tide" / "loop.js");
    fs::create_symlink("ring", lab() / "tide" / "ring");
    // A socket cannot be opened as a file, whoever runs the test.
    const fs::path socket_file = lab() / "tide" / "socket.js";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_file.native().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_file.c_str(), socket_file.native().size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A FIFO opens without a writer, and is no file to serve: it once held a server thread for good.
    ASSERT_EQ(::mkfifo((lab() / "tide" / "pipe.js").c_str(), 0644), 0);
    start(lab());

    const std::string a300(300, 'a');
    for (std::string target : {"/api/lab/tide/" + a300, "/api/lab/tide/" + a300 + "/main.js", "/api/lab/" + a300 + "/main.js",
                               std::string("/api/lab/tide/loop.js"), std::string("/api/lab/tide/ring/main.js"),
                               std::string("/api/lab/tide/pipe.js")}) {
        auto r = api_->get(target);
        EXPECT_EQ(r.status, 404) << target.size() << ": " << r.body;
        EXPECT_TRUE(r.body.empty()) << target.size();
    }
    auto a = api_->get("/api/lab/tide/socket.js");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(a.body, "opening the lab file tide/socket.js: No such device or address (os error 6)");
    if (::geteuid() != 0) {
        ::chmod((lab() / "tide" / "main.js").c_str(), 0);
        auto denied = api_->get("/api/lab/tide/main.js");
        EXPECT_EQ(denied.status, 500);
        EXPECT_EQ(denied.body, "opening the lab file tide/main.js: Permission denied (os error 13)");
    }
    ::close(fd);
}

}  // namespace
}  // namespace orvane::api::status::testing
