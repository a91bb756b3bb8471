// polargen [rules directory]: writes the boat index and the polar files (default: ./rules).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "tools/polargen/polargen.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path("rules");
    for (const auto& file : orvane::tools::generate_boat_files()) {
        fs::path target = dir / file.path;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        fs::path temp = target;
        temp += ".part";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << file.text;
            out.close();
            if (!out) {
                std::fprintf(stderr, "writing %s failed\n", temp.c_str());
                return 1;
            }
        }
        fs::rename(temp, target, ec);
        if (ec) {
            std::fprintf(stderr, "renaming %s: %s\n", temp.c_str(), ec.message().c_str());
            return 1;
        }
    }
    return 0;
}
