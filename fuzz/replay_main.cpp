// Runs a harness once over each input file: the corpus replay that the test suite runs. Arguments
// are files or folders (every regular file inside, in name order); a missing folder counts as empty,
// so a harness without committed inputs still replays its generated seeds. Each input lies at the
// very end of its pages, right before one that may not be read: a reader that goes past an input's
// end, in our code or in a library the sanitizers do not see into (g2c, ecCodes), ends the replay
// there and then.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/harness.h"

namespace {

// Runs the harness on a copy of the bytes that ends where an unreadable page begins.
bool replay_guarded(const std::vector<uint8_t>& bytes) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t room = (bytes.size() + page - 1) / page * page;
    void* map = ::mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return false;
    auto* base = static_cast<uint8_t*>(map);
    if (::mprotect(base + room, page, PROT_NONE) != 0) {
        ::munmap(map, room + page);
        return false;
    }
    uint8_t* data = base + room - bytes.size();
    std::copy(bytes.begin(), bytes.end(), data);
    LLVMFuzzerTestOneInput(data, bytes.size());
    ::munmap(map, room + page);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2 || std::string_view(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\nRuns the harness once over each input.\n", argv[0]);
        return argc < 2 ? 2 : 0;
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        fs::path p = argv[i];
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            std::vector<fs::path> here;
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file()) here.push_back(e.path());
            std::sort(here.begin(), here.end());
            inputs.insert(inputs.end(), here.begin(), here.end());
        } else if (fs::is_regular_file(p, ec)) {
            inputs.push_back(p);
        } else if (fs::exists(p, ec)) {
            std::fprintf(stderr, "%s is neither a file nor a folder\n", p.c_str());
            return 2;
        }
    }
    for (const auto& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "cannot read %s\n", p.c_str());
            return 2;
        }
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", p.c_str(), bytes.size());
        if (!replay_guarded(bytes)) {
            std::fprintf(stderr, "cannot map room for %s\n", p.c_str());
            return 2;
        }
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
