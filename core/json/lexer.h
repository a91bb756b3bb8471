#pragma once
// The byte-level JSON reader under every reading mode: white space, strings with their escapes and
// UTF-8 checks, numbers classified as unsigned, signed or float, literals, and the depth limit. Each
// fault is reported with its message and the position where reading stopped. The first fault is kept;
// later ones are dropped, so callers may go on unwinding without checking every step.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/error.h"

namespace orvane::core::json {

enum class Code {
    EofWhileParsingList,
    EofWhileParsingObject,
    EofWhileParsingString,
    EofWhileParsingValue,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedSomeIdent,
    ExpectedSomeValue,
    ExpectedDoubleQuote,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    InvalidUnicodeCodePoint,
    ControlCharacterWhileParsingString,
    KeyMustBeAString,
    LoneLeadingSurrogateInHexEscape,
    TrailingComma,
    TrailingCharacters,
    UnexpectedEndOfHexEscape,
    RecursionLimitExceeded,
};

std::string_view code_text(Code code);

// A JSON number as read: a whole number that fits u64 or i64 stays an integer, anything else is f64.
struct Number {
    enum class Kind : uint8_t { Unsigned, Signed, Float } kind = Kind::Unsigned;
    uint64_t u = 0;
    int64_t i = 0;
    double f = 0;

    double as_f64() const {
        switch (kind) {
            case Kind::Unsigned: return static_cast<double>(u);
            case Kind::Signed: return static_cast<double>(i);
            case Kind::Float: break;
        }
        return f;
    }
};

// Describes a found value in messages: "null", "boolean `true`", "integer `5`", "floating point `3.0`",
// "string \"x\"", "sequence", "map".
std::string unexpected_number(const Number& n);
std::string unexpected_string(std::string_view s);

// Where a value stands, for the key path of a failure.
class PathStack {
public:
    void push_key(std::string_view key);
    void push_index(size_t index);
    void push_unknown();
    void pop() { --depth_; }
    size_t depth() const { return depth_; }
    // "via[1].lat", "?" for a place without a name.
    std::string render() const;

private:
    struct Segment {
        enum class Kind : uint8_t { Key, Index, Unknown } kind;
        size_t index = 0;
        std::string key;
    };
    Segment& next();
    std::vector<Segment> segments_;
    size_t depth_ = 0;
};

inline constexpr int kDepthLimit = 128;

class Lexer {
public:
    explicit Lexer(std::string_view input) : input_(input) {}

    // -1 at the end of the input, else the next byte.
    int peek() const { return index_ < input_.size() ? static_cast<unsigned char>(input_[index_]) : -1; }
    void eat() { ++index_; }
    // Skips white space (space, tab, line feed, carriage return) and peeks.
    int skip_whitespace();

    size_t index() const { return index_; }
    std::string_view input() const { return input_; }
    Position position() const { return position_of(index_); }
    Position peek_position() const { return position_of(index_ < input_.size() ? index_ + 1 : index_); }
    Position position_of(size_t i) const;

    // Records a reader fault at the current position or one byte further (the byte peeked at).
    void error(Code code) { fail(code, position()); }
    void peek_error(Code code) { fail(code, peek_position()); }
    // Records a record fault; its position is set by the next fix_position.
    void data_error(std::string message);
    void fix_position();
    bool failed() const { return error_.has_value(); }
    const std::optional<ReadError>& error_value() const { return error_; }
    ReadError take_error() { return std::move(*error_); }

    // The key path of faults; null to keep none.
    void set_path(PathStack* path) { path_ = path; }
    PathStack* path() const { return path_; }

    // Containers: the depth check before the opening byte is eaten.
    bool enter() {
        if (--remaining_depth_ == 0) {
            peek_error(Code::RecursionLimitExceeded);
            return false;
        }
        return true;
    }
    void leave() { ++remaining_depth_; }

    // After the opening quote: the unescaped text up to the closing quote.
    bool parse_string(std::string& out);
    // After the first letter: the rest of null, true or false.
    bool parse_ident(std::string_view rest);
    // After a '-' when negative, else at the first digit.
    bool parse_number(bool positive, Number& out);
    // Reads and checks one value of any kind, keeping nothing.
    bool ignore_value();

    // Reading an array or an object element by element, as the containers of every mode do.
    // has_next_element: false at ']' (not eaten); handles the comma between elements.
    bool has_next_element(bool& first, bool& has);
    // next_key_start: at '}' gives has = false (not eaten); else leaves the reader at the key's opening
    // quote (eaten) with has = true.
    bool next_key_start(bool& first, bool& has);
    bool object_colon();
    // The closing bracket or brace, with the faults of extra content.
    bool end_seq();
    bool end_map();
    // After the root value: only white space may follow.
    bool end();

    // Describes the value at the reader for "invalid type: {}, expected {}" and consumes scalars the way
    // a mismatched read does; records the fault with the expected text.
    void invalid_type(std::string_view expected);

private:
    void fail(Code code, Position at);
    bool parse_escape(std::string& out);
    bool decode_hex(uint16_t& out);
    bool ignore_string();
    bool ignore_number();
    bool parse_float_tail(bool positive, size_t start, Number& out);
    bool finish_float(bool positive, size_t start, Number& out);

    std::string_view input_;
    size_t index_ = 0;
    int remaining_depth_ = kDepthLimit;
    std::optional<ReadError> error_;
    bool pending_position_ = false;
    PathStack* path_ = nullptr;
};

}  // namespace orvane::core::json
