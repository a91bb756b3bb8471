// polargen [RULES_DIR]: writes the boat index and the polar files (default: ./rules).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "tools/polargen/polargen.h"

namespace {

constexpr const char* kUsage =
    "usage: polargen [RULES_DIR]\n"
    "Writes the boat index (boats.json) and the polar files (boats/*.json) of the shipped rules tree\n"
    "into RULES_DIR (default: ./rules), each file under a temporary name renamed over the old one.\n"
    "A folder whose name starts with '-' is given as ./-name.\n";

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path dir = "rules";
    if (argc > 1) {
        std::string_view arg = argv[1];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // The message names the argument at fault: for "-x" it is the first, for "rules extra" it
        // is the second.
        if (arg.starts_with('-') || argc > 2) {
            std::fprintf(stderr, "polargen: unknown argument %s\n%s", argc > 2 && !arg.starts_with('-') ? argv[2] : argv[1],
                         kUsage);
            return 2;
        }
        dir = arg;
    }
    // Files are replaced one at a time, so a failure part way leaves the earlier ones new and the
    // rest as they were.
    for (const auto& file : orvane::tools::generate_boat_files()) {
        fs::path target = dir / file.path;
        std::error_code ec;
        // The error code is not looked at here, because a folder that could not be made shows up
        // as a failed open just below.
        fs::create_directories(target.parent_path(), ec);
        fs::path temp = target;
        // Appends to the file name itself, where /= would add a path component: boats.json becomes
        // boats.json.part in the same folder.
        temp += ".part";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << file.text;
            // Closing flushes the buffer, so the test that follows also covers the last bytes
            // written.
            out.close();
            if (!out) {
                std::fprintf(stderr, "writing %s failed\n", temp.c_str());
                fs::remove(temp, ec);
                return 1;
            }
        }
        fs::rename(temp, target, ec);
        if (ec) {
            std::fprintf(stderr, "renaming %s: %s\n", temp.c_str(), ec.message().c_str());
            fs::remove(temp, ec);
            return 1;
        }
    }
    return 0;
}
