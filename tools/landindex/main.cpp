// landindex: makes the router's land index from shoreline polylines and the rules tree's closures.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.h"
#include "tools/landindex/landindex.h"

namespace {

namespace fs = std::filesystem;
namespace li = orvane::tools::landindex;

constexpr const char* kUsage =
    "usage: landindex --shore FILE --out FILE [--closures FILE] [--source TEXT] [--simplify METRES]\n"
    "Makes the land index (land-f.bin) that the router reads.\n"
    "  --shore FILE     shoreline polylines in GMT's multi-segment text, e.g. from\n"
    "                   'gmt coast -Dh -Rd -M -W -A0/1/1' (level 1: the sea's shore, lakes as land)\n"
    "  --closures FILE  the rules tree's land/closures.json (default: no closures)\n"
    "  --source TEXT    the data's origin, version and licence, carried in the index\n"
    "  --simplify METRES  drop the points that lie within METRES of the coastline kept (default 0)\n"
    "  --out FILE       the index, written under a temporary name and renamed over FILE\n"
    "  --help           this text\n";

// Opens in binary mode so no platform translates line ends. An empty file gives an empty string,
// which is a success; nullopt is kept for a file that does not open or a stream that breaks while
// reading.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string s(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return std::nullopt;
    return s;
}

// Returns the exit status so a caller can report and leave in one statement. Status 1 means the
// work failed; the argument checks return 2 themselves.
int fail(const std::string& message) {
    std::fprintf(stderr, "landindex: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // An empty shore or out stands for an option not given, so those two have no default. The
    // simplify value stays text until it is parsed below, and its "0" goes through the same checks
    // as a user's value.
    std::string shore, closures_path, out, source = "coastlines of unknown origin", simplify_text = "0";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Each option maps to the string it fills, so one piece of code below takes the value for
        // all of them. An option given twice keeps its last value.
        std::string* target = arg == "--shore" ? &shore : arg == "--closures" ? &closures_path
                            : arg == "--out" ? &out : arg == "--source" ? &source
                            : arg == "--simplify" ? &simplify_text : nullptr;
        if (!target) {
            std::fprintf(stderr, "landindex: unknown argument %s\n%s", argv[i], kUsage);
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "landindex: %s needs a value\n%s", argv[i], kUsage);
            return 2;
        }
        *target = argv[++i];
    }
    if (shore.empty() || out.empty()) {
        std::fprintf(stderr, "landindex: --shore and --out are required\n%s", kUsage);
        return 2;
    }

    auto shore_text = read_file(shore);
    if (!shore_text) return fail("reading " + shore + ": " + std::error_code(errno, std::generic_category()).message());
    auto lines = li::read_shorelines(*shore_text, shore);
    if (!lines) return fail(lines.error().to_string());
    // The polylines hold their own points, so the text, which can be large, is released before the
    // index is built.
    shore_text.reset();
    char* end = nullptr;
    const double metres = std::strtod(simplify_text.c_str(), &end);
    // A number must use up the whole text: "12m" stops at the m and is refused. Writing the test
    // as !(metres >= 0) also refuses NaN, which compares false with everything, and the upper
    // bound refuses infinity.
    if (simplify_text.empty() || *end != '\0' || !(metres >= 0) || metres > 100000) {
        std::fprintf(stderr, "landindex: --simplify takes metres from 0 to 100000, not %s\n", simplify_text.c_str());
        return 2;
    }
    // Works on the polylines in place, so it has to come before build_index for the index to hold
    // the thinned coast.
    const size_t dropped = li::simplify(*lines, metres);

    // Without a closures file the index still carries a valid JSON array, the empty one.
    li::ClosureSet closures{{}, "[]"};
    if (!closures_path.empty()) {
        auto text = read_file(closures_path);
        if (!text)
            return fail("reading " + closures_path + ": " + std::error_code(errno, std::generic_category()).message());
        auto read = li::read_closures(*text, closures_path);
        if (!read) return fail(read.error().to_string());
        closures = std::move(*read);
    }

    li::Counts counts;
    const std::string bytes = li::build_index(*lines, closures, source, &counts);

    // Put beside the target so that the rename stays within one file system; an earlier index
    // stays whole until the new one is complete.
    const std::string temp = out + ".part";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f) return fail("creating " + temp + ": " + std::error_code(errno, std::generic_category()).message());
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may reach the disk only at close, so a full disk can show up here. The
        // stream is tested after closing for that reason.
        f.close();
        if (!f) {
            std::error_code ec;
            fs::remove(temp, ec);
            return fail("writing " + temp);
        }
    }
    std::error_code ec;
    fs::rename(temp, out, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return fail("renaming " + temp + " to " + out + ": " + ec.message());
    }
    if (dropped) std::printf("landindex: %zu points within %g m of the coastline dropped\n", dropped, metres);
    std::printf("landindex: %s, %zu bytes: %zu coastline and %zu closure edges, %zu coast cells, %zu land cells, "
                "%zu mixed sub-cells, %zu edge references\n",
                out.c_str(), bytes.size(), counts.land_edges, counts.closure_edges, counts.coast_cells,
                counts.land_cells, counts.mixed_subcells, counts.edge_refs);
    // Only a notice: the index is already in place and the exit status stays 0.
    if (counts.open_rows)
        std::printf("landindex: %zu sub-rows whose crossings do not pair up (a coastline that is not closed)\n",
                    counts.open_rows);
    return 0;
}
