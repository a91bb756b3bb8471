/*
 * Turns the X server's framebuffer dump into a packed RGB image, then measures, compares, searches
 * or saves it for tests. read_screen builds a Screen, and the Screen methods index rgb on the rule
 * that it holds width * height * 3 bytes, row after row without padding. The free functions deal
 * with the surroundings instead: environment variables, shell commands and the X primary
 * selection. Failures come back as an empty optional, false or an empty string.
 */
#include "tests/app/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include <poll.h>
#include <spng.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvane::app::testing {

namespace {

// Reads four bytes, most significant first. The caller must ensure that at + 3 lies within d.
uint32_t be32(const std::string& d, size_t at) {
    return (uint32_t(uint8_t(d[at])) << 24) | (uint32_t(uint8_t(d[at + 1])) << 16) | (uint32_t(uint8_t(d[at + 2])) << 8) |
           uint32_t(uint8_t(d[at + 3]));
}

}  // namespace

std::optional<Screen> read_screen() {
    const char* dir = std::getenv("ORVANE_XVFB_FBDIR");
    if (!dir) return std::nullopt;
    std::ifstream in(std::filesystem::path(dir) / "Xvfb_screen0", std::ios::binary);
    std::string d((std::istreambuf_iterator<char>(in)), {});
    // The 25 fields take 100 bytes, so the reads below stay in bounds. A file that could not be
    // opened gives an empty string and also ends here.
    if (d.size() < 100) return std::nullopt;
    // The XWD header: 25 big-endian 32-bit fields.
    uint32_t header = be32(d, 0), width = be32(d, 16), height = be32(d, 20), byte_order = be32(d, 28),
             bpp = be32(d, 44), bpl = be32(d, 48), ncolors = be32(d, 76);
    if (bpp != 32) return std::nullopt;
    // Pixels start after the header and a colour map of 12 bytes per entry: a header of 160 with
    // 256 colours puts them at 160 + 3072 = 3232.
    size_t off = header + size_t{ncolors} * 12;
    if (d.size() < off + size_t{bpl} * height) return std::nullopt;
    Screen s;
    s.width = width;
    s.height = height;
    s.rgb.resize(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Source rows are bpl bytes apart, which may exceed width * 4, while the destination
            // rows are packed.
            const auto* p = reinterpret_cast<const uint8_t*>(d.data() + off + size_t{y} * bpl + size_t{x} * 4);
            uint8_t* q = &s.rgb[(size_t{y} * width + x) * 3];
            // Byte order 0 is LSB first: blue, green, red, unused.
            if (byte_order == 0) q[0] = p[2], q[1] = p[1], q[2] = p[0];
            else q[0] = p[1], q[1] = p[2], q[2] = p[3];
        }
    return s;
}

// Counts distinct colours by packing each pixel into 0xRRGGBB. The area is clipped to the image:
// at width 100, x0 = 90 and w = 20 cover columns 90 to 99.
size_t Screen::colours_in(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) const {
    std::set<uint32_t> seen;
    for (uint32_t y = y0; y < std::min(height, y0 + h); ++y)
        for (uint32_t x = x0; x < std::min(width, x0 + w); ++x) {
            const uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
            seen.insert((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]);
        }
    return seen.size();
}

double Screen::difference(const Screen& other, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) const {
    // Images of different size count as wholly different, which also keeps the shared index i
    // valid for both buffers.
    if (other.width != width || other.height != height) return 1.0;
    size_t differ = 0, all = 0;
    for (uint32_t y = y0; y < std::min(height, y0 + h); ++y)
        for (uint32_t x = x0; x < std::min(width, x0 + w); ++x) {
            size_t i = (size_t{y} * width + x) * 3;
            ++all;
            if (rgb[i] != other.rgb[i] || rgb[i + 1] != other.rgb[i + 1] || rgb[i + 2] != other.rgb[i + 2]) ++differ;
        }
    // An area with no pixels inside the image gives 0.0 rather than a division by zero.
    return all ? double(differ) / double(all) : 0.0;
}

// Returns the centre of the tallest block of consecutive rows that each hold a long enough run of
// the colour, given as 0xRRGGBB.
std::optional<std::pair<uint32_t, uint32_t>> Screen::box_of(uint32_t colour, uint32_t min_run,
                                                            uint32_t min_rows) const {
    // Per row, the span of its longest run of the colour; none when shorter than min_run.
    auto longest_run = [&](uint32_t y) -> std::optional<std::pair<uint32_t, uint32_t>> {
        std::optional<std::pair<uint32_t, uint32_t>> best;
        uint32_t start = 0, length = 0;
        // Goes one step past the last column so that a run touching the right edge is closed too.
        for (uint32_t x = 0; x <= width; ++x) {
            bool same = false;
            if (x < width) {
                const uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
                same = ((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]) == colour;
            }
            if (same) {
                if (length++ == 0) start = x;
                continue;
            }
            // The span's end is exclusive. The strict comparison keeps the leftmost of equally
            // long runs.
            if (length >= min_run && (!best || length > best->second - best->first)) best = std::pair(start, x);
            length = 0;
        }
        return best;
    };
    std::optional<std::pair<uint32_t, uint32_t>> found;
    uint32_t best_rows = 0;
    for (uint32_t y = 0; y < height;) {
        uint32_t top = y, left = width, right = 0;
        while (y < height) {
            auto run = longest_run(y);
            if (!run) break;
            // The block widens to cover the runs of all its rows, which need not line up.
            left = std::min(left, run->first);
            right = std::max(right, run->second);
            ++y;
        }
        // Rows 10 to 19 with left 40 and right 60 give (50, 15). Of equally tall blocks the
        // topmost wins.
        if (const uint32_t rows = y - top; rows >= min_rows && rows > best_rows) {
            best_rows = rows;
            found = std::pair((left + right) / 2, top + rows / 2);
        }
        // Row y has no run, or is past the bottom, so the search resumes below it.
        ++y;
    }
    return found;
}

bool Screen::write_png(const std::filesystem::path& path) const {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) return false;
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    bool ok = spng_encode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
    size_t size = 0;
    int err = 0;
    void* png = ok ? spng_get_png_buffer(ctx, &size, &err) : nullptr;
    if (png) {
        std::ofstream(path, std::ios::binary).write(static_cast<const char*>(png), static_cast<std::streamsize>(size));
        // With encoding to a buffer, libspng hands ownership of the PNG to the caller, so freeing
        // the context does not release it.
        std::free(png);
    }
    spng_ctx_free(ctx);
    return png != nullptr;
}

std::filesystem::path screenshot_dir() {
    const char* dir = std::getenv("ORVANE_SCREENSHOTS");
    std::filesystem::path p = dir ? dir : ".";
    std::error_code ec;
    // The error_code overload keeps a failed creation from throwing; the path is returned either
    // way.
    std::filesystem::create_directories(p, ec);
    return p;
}

// Collects standard output only and drops the exit status. If popen fails, the result is empty.
std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    // An empty DISPLAY counts as none; no connection is tried.
    return d && *d;
}

// Asks the selection's owner to convert it to UTF-8 and store it as a property on a private
// window, then waits for the notification until the limit.
std::optional<std::string> primary_selection(std::chrono::milliseconds limit) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "ORVANE_TEST_SELECTION", False);
    XConvertSelection(display, XA_PRIMARY, utf8, property, window, CurrentTime);
    XFlush(display);
    std::optional<std::string> text;
    bool answered = false;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!answered && std::chrono::steady_clock::now() < until) {
        // XNextEvent blocks when nothing is queued, so the loop polls for at most 50 ms and then
        // checks the deadline again.
        if (!XPending(display)) {
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            ::poll(&p, 1, 50);
            continue;
        }
        XEvent e;
        XNextEvent(display, &e);
        if (e.type != SelectionNotify) continue;
        answered = true;
        // None means that no owner delivered the text, so the result stays empty.
        if (e.xselection.property == None) break;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        // The length is in 32-bit units, so up to 4 MiB is read. Format 8 makes items a byte
        // count.
        if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                               &left, &data) == Success &&
            data && format == 8)
            text = std::string(reinterpret_cast<const char*>(data), items);
        if (data) XFree(data);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return text;
}

}  // namespace orvane::app::testing
