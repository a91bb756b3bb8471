#pragma once
// The failure of a JSON read: the reader's message, where it stopped and the key path to the value.

#include <cstddef>
#include <optional>
#include <string>

namespace orvane::core::json {

struct Position {
    size_t line = 0;    // from 1
    size_t column = 0;  // bytes read on that line
    bool operator==(const Position&) const = default;
};

// Syntax: the text is not well-formed JSON; Eof: it ended early; Data: well-formed JSON that does
// not fit the record.
enum class Category { Syntax, Eof, Data };

struct ReadError {
    Category category = Category::Data;
    std::string message;
    // "via[1].lat"; empty at the root or where the reader keeps no path.
    std::string path;
    // None where the reader has no position (records read from a document).
    std::optional<Position> position;

    // The message with " at line L column C" when there is a position.
    std::string to_string() const;
    // The path and ": " when there is a path, then to_string().
    std::string detail() const;
    bool is_syntax() const { return category != Category::Data; }
};

}  // namespace orvane::core::json
