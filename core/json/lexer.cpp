/*
 * Turns JSON bytes into checked tokens and keeps the first fault met. A single index moves forward
 * through the input, and container reading works by peeking at a byte, then either eating it or
 * recording a fault. Syntax faults get their position at once, while faults of the record wait for
 * `fix_position`, so that a caller can first move past the closing bracket. The key path is
 * rendered when a fault is recorded, because callers pop it while they unwind. Container callers
 * pair `enter` with `leave`, and pair the element or key steps with `end_seq` or `end_map`.
 */
#include "core/json/lexer.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/number.h"
#include "core/text.h"

namespace orvane::core::json {

std::string_view code_text(Code code) {
    switch (code) {
        case Code::EofWhileParsingList: return "EOF while parsing a list";
        case Code::EofWhileParsingObject: return "EOF while parsing an object";
        case Code::EofWhileParsingString: return "EOF while parsing a string";
        case Code::EofWhileParsingValue: return "EOF while parsing a value";
        case Code::ExpectedColon: return "expected `:`";
        case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
        case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
        case Code::ExpectedSomeIdent: return "expected ident";
        case Code::ExpectedSomeValue: return "expected value";
        case Code::ExpectedDoubleQuote: return "expected `\"`";
        case Code::InvalidEscape: return "invalid escape";
        case Code::InvalidNumber: return "invalid number";
        case Code::NumberOutOfRange: return "number out of range";
        case Code::InvalidUnicodeCodePoint: return "invalid unicode code point";
        case Code::ControlCharacterWhileParsingString: return "control character (\\u0000-\\u001F) found while parsing a string";
        case Code::KeyMustBeAString: return "key must be a string";
        case Code::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
        case Code::TrailingComma: return "trailing comma";
        case Code::TrailingCharacters: return "trailing characters";
        case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
        case Code::RecursionLimitExceeded: return "recursion limit exceeded";
    }
    return "invalid JSON";
}

// Codes cover faults of the text alone, so `Data` is not a result here; `data_error` sets that
// category itself. A new code for input that ends early has to be listed in this switch, otherwise
// it is reported as a syntax fault.
static Category category_of(Code code) {
    switch (code) {
        case Code::EofWhileParsingList:
        case Code::EofWhileParsingObject:
        case Code::EofWhileParsingString:
        case Code::EofWhileParsingValue:
            return Category::Eof;
        default:
            return Category::Syntax;
    }
}

std::string ReadError::to_string() const {
    if (!position) return message;
    return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

std::string ReadError::detail() const {
    if (path.empty()) return to_string();
    return path + ": " + to_string();
}

std::string unexpected_number(const Number& n) {
    switch (n.kind) {
        case Number::Kind::Unsigned: return fmt::format("integer `{}`", n.u);
        case Number::Kind::Signed: return fmt::format("integer `{}`", n.i);
        case Number::Kind::Float: break;
    }
    std::string s = "floating point `";
    // JSON has no spelling for NaN or the infinities, so they are written by hand before the JSON
    // number writer is reached.
    if (std::isnan(n.f)) s += "NaN";
    else if (std::isinf(n.f)) s += n.f > 0 ? "inf" : "-inf";
    else append_json_number(s, n.f);
    s += '`';
    return s;
}

std::string unexpected_string(std::string_view s) { return "string " + quote(s); }

// ---- path ---------------------------------------------------------------------------------------

PathStack::Segment& PathStack::next() {
    // Popping lowers the depth but keeps the segment, so a later push at that depth reuses it
    // along with the buffer of its key. The vector grows only when the path gets deeper than
    // before. The returned reference must be filled before another push, which may move the
    // segments.
    if (depth_ == segments_.size()) segments_.emplace_back();
    return segments_[depth_++];
}

void PathStack::push_key(std::string_view key) {
    Segment& s = next();
    s.kind = Segment::Kind::Key;
    s.key.assign(key);
}

void PathStack::push_index(size_t index) {
    Segment& s = next();
    s.kind = Segment::Kind::Index;
    s.index = index;
}

void PathStack::push_unknown() { next().kind = Segment::Kind::Unknown; }

std::string PathStack::render() const {
    std::string out;
    // Segments at or past `depth_` are leftovers of earlier pushes and must not be read. In a live
    // segment just the member that belongs to its kind is current, since a reused one still holds
    // old values in the others.
    for (size_t i = 0; i < depth_; ++i) {
        const Segment& s = segments_[i];
        switch (s.kind) {
            case Segment::Kind::Key:
                if (!out.empty()) out += '.';
                out += s.key;
                break;
            case Segment::Kind::Index:
                fmt::format_to(std::back_inserter(out), "[{}]", s.index);
                break;
            case Segment::Kind::Unknown:
                if (!out.empty()) out += '.';
                out += '?';
                break;
        }
    }
    return out;
}

// ---- positions and faults -----------------------------------------------------------------------

Position Lexer::position_of(size_t i) const {
    std::string_view before = input_.substr(0, i);
    size_t start_of_line = before.rfind('\n');
    start_of_line = start_of_line == std::string_view::npos ? 0 : start_of_line + 1;
    size_t lines = 1;
    for (size_t k = 0; k < start_of_line; ++k)
        if (input_[k] == '\n') ++lines;
    return Position{lines, i - start_of_line};
}

// The first fault wins, since the ones that follow during unwinding are mostly its consequences.
// The path has to be rendered here, while the pushed segments still describe the place of the
// fault.
void Lexer::fail(Code code, Position at) {
    if (error_) return;
    ReadError e;
    e.category = category_of(code);
    e.message = std::string(code_text(code));
    e.position = at;
    if (path_) e.path = path_->render();
    error_ = std::move(e);
}

void Lexer::data_error(std::string message) {
    if (error_) return;
    ReadError e;
    e.category = Category::Data;
    e.message = std::move(message);
    if (path_) e.path = path_->render();
    error_ = std::move(e);
    // Reached only when this fault was the one kept, so a dropped record fault can't make
    // `fix_position` overwrite the position of an earlier syntax fault.
    pending_position_ = true;
}

// The first call after a record fault settles its position. Clearing the flag keeps enclosing
// records, which call this again while unwinding, from moving the position outward to their own
// closing brackets.
void Lexer::fix_position() {
    if (error_ && pending_position_) {
        error_->position = position();
        pending_position_ = false;
    }
}

// ---- white space and structure ------------------------------------------------------------------

int Lexer::skip_whitespace() {
    while (index_ < input_.size()) {
        char c = input_[index_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
        ++index_;
    }
    return -1;
}

// Start with `first` true after eating the opening bracket and pass the same variable for the
// whole array. With `has` true the reader stands at the next value, past any comma. A comma
// directly after the opening bracket also gives `has` true, and the value reader then refuses it.
// On false a fault is recorded and `has` is left as it was.
bool Lexer::has_next_element(bool& first, bool& has) {
    int c = skip_whitespace();
    if (c == -1) {
        peek_error(Code::EofWhileParsingList);
        return false;
    }
    if (c == ']') {
        has = false;
        return true;
    }
    if (first) {
        first = false;
        has = true;
        return true;
    }
    if (c != ',') {
        peek_error(Code::ExpectedListCommaOrEnd);
        return false;
    }
    eat();
    c = skip_whitespace();
    if (c == ']') {
        peek_error(Code::TrailingComma);
        return false;
    }
    if (c == -1) {
        peek_error(Code::EofWhileParsingValue);
        return false;
    }
    has = true;
    return true;
}

// The branch order matters. A comma counts as a separator only after the first key, so in `{,` it
// falls through to the quote test and gives "key must be a string". After a real separator a
// closing brace is a trailing comma, and the end of the input is reported as a missing value and
// not as an unfinished object.
bool Lexer::next_key_start(bool& first, bool& has) {
    int c = skip_whitespace();
    if (c == '}') {
        has = false;
        return true;
    }
    if (c == ',' && !first) {
        eat();
        c = skip_whitespace();
    } else if (c != -1 && first) {
        first = false;
    } else if (c == -1) {
        peek_error(Code::EofWhileParsingObject);
        return false;
    } else {
        peek_error(Code::ExpectedObjectCommaOrEnd);
        return false;
    }
    if (c == '"') {
        eat();
        has = true;
        return true;
    }
    if (c == '}') peek_error(Code::TrailingComma);
    else if (c == -1) peek_error(Code::EofWhileParsingValue);
    else peek_error(Code::KeyMustBeAString);
    return false;
}

bool Lexer::object_colon() {
    int c = skip_whitespace();
    if (c == ':') {
        eat();
        return true;
    }
    peek_error(c == -1 ? Code::EofWhileParsingObject : Code::ExpectedColon);
    return false;
}

// Called where the array has to end. A comma here means an extra element: `1,2]` read after one
// expected element gives "trailing characters", while `1,]` gives "trailing comma". When a fault
// is already recorded, the new one is dropped, but a closing bracket at the reader is still eaten,
// which moves the position of a pending record fault.
bool Lexer::end_seq() {
    int c = skip_whitespace();
    if (c == ']') {
        eat();
        return true;
    }
    if (c == ',') {
        eat();
        c = skip_whitespace();
        peek_error(c == ']' ? Code::TrailingComma : Code::TrailingCharacters);
        return false;
    }
    peek_error(c == -1 ? Code::EofWhileParsingList : Code::TrailingCharacters);
    return false;
}

// A comma is reported without being eaten, so unlike `end_seq` this does not look at what follows
// it.
bool Lexer::end_map() {
    int c = skip_whitespace();
    if (c == '}') {
        eat();
        return true;
    }
    if (c == ',') peek_error(Code::TrailingComma);
    else if (c == -1) peek_error(Code::EofWhileParsingObject);
    else peek_error(Code::TrailingCharacters);
    return false;
}

bool Lexer::end() {
    if (skip_whitespace() != -1) {
        peek_error(Code::TrailingCharacters);
        return false;
    }
    return true;
}

// ---- literals -----------------------------------------------------------------------------------

bool Lexer::parse_ident(std::string_view rest) {
    // Each byte is eaten before it is compared, so the column of a mismatch includes the wrong
    // byte: `nulx` fails at column 4. Nothing beyond the last letter is examined, so in `truex`
    // the `x` is left for the next read to refuse.
    for (char expected : rest) {
        if (index_ >= input_.size()) {
            error(Code::EofWhileParsingValue);
            return false;
        }
        char c = input_[index_++];
        if (c != expected) {
            error(Code::ExpectedSomeIdent);
            return false;
        }
    }
    return true;
}

// ---- strings ------------------------------------------------------------------------------------

bool Lexer::decode_hex(uint16_t& out) {
    // The subtraction is unsigned and relies on the index never being past the end here. With
    // fewer than four bytes left, the index goes to the end so that the fault is placed there.
    if (input_.size() - index_ < 4) {
        index_ = input_.size();
        error(Code::EofWhileParsingString);
        return false;
    }
    uint16_t v = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
        char c = input_[index_ + k];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else { ok = false; d = 0; }
        v = static_cast<uint16_t>(v * 16 + d);
    }
    // All four bytes are passed before a bad digit is reported, so the column is the one after the
    // whole group, whichever digit was wrong.
    index_ += 4;
    if (!ok) {
        error(Code::InvalidEscape);
        return false;
    }
    out = v;
    return true;
}

bool Lexer::parse_escape(std::string& out) {
    if (index_ >= input_.size()) {
        error(Code::EofWhileParsingString);
        return false;
    }
    char c = input_[index_++];
    switch (c) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: error(Code::InvalidEscape); return false;
    }
    uint16_t n1;
    if (!decode_hex(n1)) return false;
    char32_t cp;
    // A low surrogate can't come first, and encoding it alone would give invalid UTF-8, so it is
    // refused before the search for a pair begins.
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) {
        error(Code::LoneLeadingSurrogateInHexEscape);
        return false;
    }
    if (n1 >= 0xD800 && n1 <= 0xDBFF) {
        // A character beyond the basic plane comes as two escapes: both halves are required.
        if (index_ >= input_.size()) {
            error(Code::EofWhileParsingString);
            return false;
        }
        if (input_[index_] != '\\') {
            // The unexpected byte is passed first so that the reported column includes it.
            ++index_;
            error(Code::UnexpectedEndOfHexEscape);
            return false;
        }
        ++index_;
        if (index_ >= input_.size()) {
            error(Code::EofWhileParsingString);
            return false;
        }
        if (input_[index_] != 'u') {
            ++index_;
            error(Code::UnexpectedEndOfHexEscape);
            return false;
        }
        ++index_;
        uint16_t n2;
        if (!decode_hex(n2)) return false;
        if (n2 < 0xDC00 || n2 > 0xDFFF) {
            error(Code::LoneLeadingSurrogateInHexEscape);
            return false;
        }
        cp = ((static_cast<char32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
    } else {
        cp = n1;
    }
    append_utf8(out, cp);
    return true;
}

// Most texts are ASCII: a word-wise test spares the UTF-8 decoder.
static bool is_ascii(std::string_view s) {
    size_t i = 0;
    // Bytes are merged with OR, so a high bit in any of them survives to the single test at the
    // end. The copy through `memcpy` avoids an unaligned read, and the leftover bytes land in the
    // lowest byte, which the mask covers too.
    uint64_t acc = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        acc |= w;
    }
    for (; i < s.size(); ++i) acc |= static_cast<unsigned char>(s[i]);
    return (acc & 0x8080808080808080ULL) == 0;
}

namespace {
// Bytes that end the fast scan of a string: the quote, the backslash and control characters.
struct StopTable {
    bool stop[256] = {};
    constexpr StopTable() {
        for (int i = 0; i < 0x20; ++i) stop[i] = true;
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr StopTable kStop;
}  // namespace

bool Lexer::parse_string(std::string& out) {
    out.clear();
    // Marks the start of a run of plain bytes not yet copied. A run is appended in one piece at
    // the closing quote or before an escape, and the mark moves past the escape afterwards. A
    // string without escapes is therefore copied once.
    size_t start = index_;
    for (;;) {
        while (index_ < input_.size() && !kStop.stop[static_cast<unsigned char>(input_[index_])]) ++index_;
        if (index_ == input_.size()) {
            error(Code::EofWhileParsingString);
            return false;
        }
        char c = input_[index_];
        if (c == '"') {
            out.append(input_.substr(start, index_ - start));
            ++index_;
            // Bytes of 0x80 and above do not stop the scan, so their encoding is checked here over
            // the finished text. The index is already past the closing quote, which is where an
            // encoding fault is placed.
            if (!is_ascii(out) && !is_valid_utf8(out)) {
                error(Code::InvalidUnicodeCodePoint);
                return false;
            }
            return true;
        }
        if (c == '\\') {
            out.append(input_.substr(start, index_ - start));
            ++index_;
            if (!parse_escape(out)) return false;
            start = index_;
            continue;
        }
        ++index_;
        error(Code::ControlCharacterWhileParsingString);
        return false;
    }
}

// Takes the reader past a string without building its text. Escape letters, hex digits and control
// characters are checked as in `parse_string`, but surrogates are not paired and the UTF-8
// encoding is not examined, as both belong to decoding.
bool Lexer::ignore_string() {
    for (;;) {
        while (index_ < input_.size() && !kStop.stop[static_cast<unsigned char>(input_[index_])]) ++index_;
        if (index_ == input_.size()) {
            error(Code::EofWhileParsingString);
            return false;
        }
        char c = input_[index_++];
        if (c == '"') return true;
        if (c == '\\') {
            if (index_ >= input_.size()) {
                error(Code::EofWhileParsingString);
                return false;
            }
            char e = input_[index_++];
            switch (e) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
                case 'u': {
                    uint16_t ignored;
                    if (!decode_hex(ignored)) return false;
                    break;
                }
                default: error(Code::InvalidEscape); return false;
            }
            continue;
        }
        error(Code::ControlCharacterWhileParsingString);
        return false;
    }
}

// ---- numbers ------------------------------------------------------------------------------------

static bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool Lexer::finish_float(bool positive, size_t start, Number& out) {
    // The span from the first digit to here is a well-formed JSON number; an underflow reads as zero,
    // only an overflow is a fault.
    double v = decimal_to_double(input_.substr(start, index_ - start));
    if (std::isinf(v)) {
        error(Code::NumberOutOfRange);
        return false;
    }
    out.kind = Number::Kind::Float;
    // The span starts after the minus sign, which the caller has eaten, so the sign is put back
    // here.
    out.f = positive ? v : -v;
    return true;
}

// After the integer digits: the optional fraction and exponent, then the float of the whole span.
bool Lexer::parse_float_tail(bool positive, size_t start, Number& out) {
    int c = peek();
    if (c == '.') {
        eat();
        if (!is_digit(peek())) {
            peek_error(peek() == -1 ? Code::EofWhileParsingValue : Code::InvalidNumber);
            return false;
        }
        while (is_digit(peek())) eat();
        c = peek();
    }
    if (c == 'e' || c == 'E') {
        eat();
        if (peek() == '+' || peek() == '-') eat();
        if (index_ >= input_.size()) {
            error(Code::EofWhileParsingValue);
            return false;
        }
        if (!is_digit(peek())) {
            // The offending byte is eaten so that the column includes it, as in `1ex`, which fails
            // at column 3. The end of the input was ruled out just above, so there is a byte to
            // eat.
            eat();
            error(Code::InvalidNumber);
            return false;
        }
        while (is_digit(peek())) eat();
    }
    return finish_float(positive, start, out);
}

bool Lexer::parse_number(bool positive, Number& out) {
    size_t start = index_;
    if (index_ >= input_.size()) {
        error(Code::EofWhileParsingValue);
        return false;
    }
    char first = input_[index_++];
    uint64_t significand = 0;
    if (first == '0') {
        if (is_digit(peek())) {
            // JSON allows no leading zeros, so `01` stops at the second digit. A lone `0` goes on
            // with a significand of zero.
            peek_error(Code::InvalidNumber);
            return false;
        }
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<uint64_t>(first - '0');
        while (is_digit(peek())) {
            uint64_t digit = static_cast<uint64_t>(peek() - '0');
            // Tests for overflow before multiplying, since the product would wrap silently. With
            // 1844674407370955161 read so far, a digit 5 gives a limit of the same value and is
            // taken, making the largest u64. A digit 6 lowers the limit to 1844674407370955160, so
            // the number becomes a float. The float is read again from `start`, so no digit is
            // lost.
            if (significand > (UINT64_MAX - digit) / 10) {
                // Too large for u64: the rest is read as a float.
                while (is_digit(peek())) eat();
                return parse_float_tail(positive, start, out);
            }
            eat();
            significand = significand * 10 + digit;
        }
    } else {
        error(Code::InvalidNumber);
        return false;
    }
    int c = peek();
    if (c != '.' && c != 'e' && c != 'E') {
        if (positive) {
            out.kind = Number::Kind::Unsigned;
            out.u = significand;
        } else if (significand == 0) {
            // An integer can't hold a negative zero, so `-0` becomes a float. An integer field
            // therefore refuses it as a wrong type.
            out.kind = Number::Kind::Float;
            // The negative range reaches one further than the positive: 9223372036854775808 is
            // accepted here and becomes the smallest i64. Subtracting from zero in unsigned
            // arithmetic avoids negating a value that has no positive i64 counterpart. One more
            // than that goes to the float branch.
            out.f = -0.0;
        } else if (significand <= static_cast<uint64_t>(INT64_MAX) + 1) {
            out.kind = Number::Kind::Signed;
            out.i = static_cast<int64_t>(0 - significand);
        } else {
            out.kind = Number::Kind::Float;
            out.f = -static_cast<double>(significand);
        }
        return true;
    }
    return parse_float_tail(positive, start, out);
}

bool Lexer::ignore_number() {
    Number ignored;
    bool positive = true;
    if (peek() == '-') {
        eat();
        positive = false;
    }
    return parse_number(positive, ignored);
}

// ---- skipping -----------------------------------------------------------------------------------

bool Lexer::ignore_value() {
    // Iterative, with the same depth limit as reading: open containers on a small stack.
    std::vector<char> stack;
    // Gives back the depth of the containers still open, so a failed skip leaves the count as the
    // caller had it for them. A container refused by `enter` is not on the stack yet.
    auto unwind = [&] {
        for (size_t k = 0; k < stack.size(); ++k) leave();
        return false;
    };
    for (;;) {
        int c = skip_whitespace();
        bool done = true;  // a whole value was read
        switch (c) {
            case -1:
                peek_error(Code::EofWhileParsingValue);
                return unwind();
            case 'n':
                eat();
                if (!parse_ident("ull")) return unwind();
                break;
            case 't':
                eat();
                if (!parse_ident("rue")) return unwind();
                break;
            case 'f':
                eat();
                if (!parse_ident("alse")) return unwind();
                break;
            case '"':
                eat();
                if (!ignore_string()) return unwind();
                break;
            case '[':
            case '{': {
                // The count starts at 128 and the container that brings it to 0 is refused, so 127
                // may be open at once, including those opened by the callers. Checking before the
                // bracket is eaten lets the fault point at the bracket itself.
                if (!enter()) return unwind();
                eat();
                stack.push_back(static_cast<char>(c));
                bool first = true, has = false;
                if (c == '[') {
                    if (!has_next_element(first, has)) return unwind();
                } else {
                    if (!next_key_start(first, has)) return unwind();
                    if (has && (!ignore_string() || !object_colon())) return unwind();
                }
                // With something inside, the loop goes round to read the first element, or the
                // first value after its key and colon. An empty container is closed at once and
                // counts as a complete value of the one around it.
                if (has) {
                    done = false;
                } else {
                    eat();
                    leave();
                    stack.pop_back();
                }
                break;
            }
            default:
                if (c != '-' && !is_digit(c)) {
                    peek_error(Code::ExpectedSomeValue);
                    return unwind();
                }
                if (!ignore_number()) return unwind();
                break;
        }
        if (!done) continue;
        // A value is complete: close or go on in the enclosing containers.
        while (!stack.empty()) {
            // `first` is false because a value was just read at this level, so a comma or a
            // closing bracket has to follow. One value may close several containers: in `[[1]]`
            // the 1 ends both, the stack empties and the skip is done. In `[1,2]` the comma leads
            // back to the outer loop instead.
            bool first = false, has = false;
            if (stack.back() == '[') {
                if (!has_next_element(first, has)) return unwind();
            } else {
                if (!next_key_start(first, has)) return unwind();
                if (has && (!ignore_string() || !object_colon())) return unwind();
            }
            if (has) break;
            eat();
            leave();
            stack.pop_back();
        }
        if (stack.empty()) return true;
    }
}

// ---- mismatched values --------------------------------------------------------------------------

void Lexer::invalid_type(std::string_view expected) {
    // Scalars are read in full so that the message can quote them and the position falls after
    // them. If the scalar is itself malformed, its syntax fault is reported in place of the type
    // mismatch.
    int c = skip_whitespace();
    std::string found;
    switch (c) {
        case -1:
            peek_error(Code::EofWhileParsingValue);
            return;
        case 'n':
            eat();
            if (!parse_ident("ull")) return;
            found = "null";
            break;
        case 't':
            eat();
            if (!parse_ident("rue")) return;
            found = "boolean `true`";
            break;
        case 'f':
            eat();
            if (!parse_ident("alse")) return;
            found = "boolean `false`";
            break;
        case '"': {
            eat();
            std::string s;
            if (!parse_string(s)) return;
            found = unexpected_string(s);
            break;
        }
        // Containers are named but not entered, so the position stays just before the opening
        // bracket.
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default:
            if (c == '-' || is_digit(c)) {
                bool positive = c != '-';
                if (!positive) eat();
                Number n;
                if (!parse_number(positive, n)) return;
                found = unexpected_number(n);
            } else {
                peek_error(Code::ExpectedSomeValue);
                return;
            }
    }
    data_error(fmt::format("invalid type: {}, expected {}", found, expected));
    // The position is settled right away, so closing an enclosing record later does not move it.
    fix_position();
}

}  // namespace orvane::core::json
