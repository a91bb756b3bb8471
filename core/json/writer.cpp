/*
 * Turns a run of calls into JSON text appended straight to the caller's string. Values, keys and
 * opening brackets first pass through before_value, which writes any comma and line break due,
 * going by a stack with one flag per open container. A key raises after_key_, so that the value
 * after it follows the colon directly. Calls must nest: each begin pushes a flag that its matching
 * end pops.
 */
#include "core/json/writer.h"

#include <charconv>

#include "core/number.h"

namespace orvane::core::json {

namespace {
constexpr char kHex[] = "0123456789abcdef";

// 0: written as is; 'u': \u00XX; else the letter after the backslash.
struct EscapeTable {
    char e[256] = {};
    constexpr EscapeTable() {
        // The lines below overwrite some of these entries with a short escape, so this loop has to
        // run first.
        for (int i = 0; i < 0x20; ++i) e[i] = 'u';
        e[static_cast<unsigned char>('\b')] = 'b';
        e[static_cast<unsigned char>('\f')] = 'f';
        e[static_cast<unsigned char>('\n')] = 'n';
        e[static_cast<unsigned char>('\r')] = 'r';
        e[static_cast<unsigned char>('\t')] = 't';
        e[static_cast<unsigned char>('"')] = '"';
        e[static_cast<unsigned char>('\\')] = '\\';
    }
};
constexpr EscapeTable kEscape;
}  // namespace

void append_string(std::string& out, std::string_view s) {
    out += '"';
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // The cast keeps bytes from 0x80 up from giving a negative index where char is signed;
        // their entry is 0, so UTF-8 text passes unchanged.
        char e = kEscape.e[static_cast<unsigned char>(s[i])];
        if (!e) continue;
        out.append(s.data() + start, i - start);
        out += '\\';
        if (e == 'u') {
            unsigned char c = static_cast<unsigned char>(s[i]);
            out += "u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += e;
        }
        start = i + 1;
    }
    out.append(s.data() + start, s.size() - start);
    out += '"';
}

void Writer::newline(size_t depth) {
    out_ += '\n';
    out_.append(depth * static_cast<size_t>(indent_), ' ');
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_member_.empty()) return;
    if (has_member_.back()) out_ += ',';
    has_member_.back() = true;
    // A second member at depth 1 with indent 2 gets a comma, a line break and two blanks.
    if (indent_) newline(has_member_.size());
}

void Writer::open(char c) {
    before_value();
    out_ += c;
    has_member_.push_back(false);
}

void Writer::close(char c) {
    bool had = has_member_.back();
    has_member_.pop_back();
    // The flag is popped first, so the bracket lines up with the parent's level; an empty
    // container stays on one line, as [] or {}.
    if (indent_ && had) newline(has_member_.size());
    out_ += c;
}

Writer& Writer::begin_object() {
    open('{');
    return *this;
}
Writer& Writer::end_object() {
    close('}');
    return *this;
}
Writer& Writer::begin_array() {
    open('[');
    return *this;
}
Writer& Writer::end_array() {
    close(']');
    return *this;
}

Writer& Writer::key(std::string_view k) {
    before_value();
    append_string(out_, k);
    out_ += indent_ ? ": " : ":";
    after_key_ = true;
    return *this;
}

Writer& Writer::null() {
    before_value();
    out_ += "null";
    return *this;
}

Writer& Writer::value(bool b) {
    before_value();
    out_ += b ? "true" : "false";
    return *this;
}

Writer& Writer::value(double d) {
    before_value();
    append_json_number(out_, d);
    return *this;
}

Writer& Writer::value(float f) {
    before_value();
    append_json_number(out_, f);
    return *this;
}

static void append_integer(std::string& out, auto v) {
    // A 64-bit integer takes at most 20 characters, sign included, so to_chars cannot run out of
    // room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

Writer& Writer::value(long long v) {
    before_value();
    append_integer(out_, v);
    return *this;
}

Writer& Writer::value(unsigned long long v) {
    before_value();
    append_integer(out_, v);
    return *this;
}

Writer& Writer::value(std::string_view s) {
    before_value();
    append_string(out_, s);
    return *this;
}

Writer& Writer::value(Instant t) { return value(std::string_view(format_rfc3339(t))); }

Writer& Writer::raw(std::string_view json) {
    before_value();
    out_ += json;
    return *this;
}

}  // namespace orvane::core::json
