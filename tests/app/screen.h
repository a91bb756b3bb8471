#pragma once
// What the tests under Xvfb see of the screen: the framebuffer Xvfb keeps in a file (its -fbdir
// option, an XWD image), written out as PNG for a person to look at, the X properties that xprop
// reads, and the text a program shows selected.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::app::testing {

struct Screen {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows from the top

    // How many distinct colours the rectangle holds (a blank or one-colour area holds one).
    size_t colours_in(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const;
    // The share of pixels of the rectangle that differ from another screen's.
    double difference(const Screen& other, uint32_t x, uint32_t y, uint32_t w, uint32_t h) const;
    // The centre of the tallest band of rows that each hold a run of at least `min_run` pixels of
    // the colour (0xRRGGBB), when that band is at least `min_rows` high: a filled box, such as a
    // button, and not a line or a text of that colour.
    std::optional<std::pair<uint32_t, uint32_t>> box_of(uint32_t colour, uint32_t min_run, uint32_t min_rows) const;
    bool write_png(const std::filesystem::path& path) const;
};

// The screen of the Xvfb whose -fbdir is ORVANE_XVFB_FBDIR; none without one.
std::optional<Screen> read_screen();
// Where the screenshots go: ORVANE_SCREENSHOTS, else the working folder.
std::filesystem::path screenshot_dir();

// The output of a command (its standard output), run without a shell's help beyond /bin/sh -c.
std::string command_output(const std::string& command);
// Whether a display is there to test on.
bool have_display();
// The text that the display's primary selection holds (what a program shows selected), asked of
// its owner as UTF-8 and waited for up to `limit`; none when no program owns it or none answers.
std::optional<std::string> primary_selection(std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace orvane::app::testing
