#pragma once
// A streaming JSON writer: keys stay in the order they are written, floats take the shortest form that
// reads back (6.0, 0.1, 1e16, 1e-6), non-finite numbers are written null, and integers stay integers.
// Answers of several megabytes are written straight into one string, without a tree in between.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"

namespace orvane::core::json {

// Appends s as a JSON string, quotes included.
void append_string(std::string& out, std::string_view s);

class Writer {
public:
    // indent 0 writes compactly; 2 writes each member on its own line, two blanks per level.
    explicit Writer(std::string& out, int indent = 0) : out_(out), indent_(indent) {}

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view k);

    Writer& null();
    Writer& value(bool b);
    Writer& value(double d);
    Writer& value(float f);
    // Integers (every width) are written as integers.
    Writer& value(int v) { return value(static_cast<long long>(v)); }
    Writer& value(unsigned v) { return value(static_cast<unsigned long long>(v)); }
    Writer& value(long v) { return value(static_cast<long long>(v)); }
    Writer& value(unsigned long v) { return value(static_cast<unsigned long long>(v)); }
    Writer& value(long long v);
    Writer& value(unsigned long long v);
    Writer& value(std::string_view s);
    Writer& value(const char* s) { return value(std::string_view(s)); }
    Writer& value(const std::string& s) { return value(std::string_view(s)); }
    // An instant as its RFC 3339 text.
    Writer& value(Instant t);
    template <class T>
    Writer& value(const std::optional<T>& v) {
        return v ? value(*v) : null();
    }
    // Text that is already JSON.
    Writer& raw(std::string_view json);

    // key(k) then value(v).
    template <class T>
    Writer& member(std::string_view k, const T& v) {
        key(k);
        return value(v);
    }

    std::string& out() { return out_; }

private:
    void before_value();
    void open(char c);
    void close(char c);
    void newline(size_t depth);

    std::string& out_;
    int indent_;
    // Per open container: whether it holds a member yet.
    std::vector<bool> has_member_;
    bool after_key_ = false;
};

}  // namespace orvane::core::json
