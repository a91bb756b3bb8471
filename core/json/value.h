#pragma once
// A JSON document held whole, for files that are read in full before their records are taken out
// (polar and rules files). Objects keep their keys in the order they first appeared; a key given twice
// keeps the later value at the first key's place.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/error.h"
#include "core/json/lexer.h"

namespace orvane::core::json {

class Value {
public:
    using Array = std::vector<Value>;
    using Member = std::pair<std::string, Value>;
    using Object = std::vector<Member>;
    enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    ~Value();
    Value(const Value& other) : v_(other.v_) {}
    Value(Value&&) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&&) noexcept;
    Value(bool b) : v_(b) {}
    Value(double d) : v_(Number{Number::Kind::Float, 0, 0, d}) {}
    Value(int v) : Value(static_cast<int64_t>(v)) {}
    Value(int64_t v);
    Value(uint64_t v) : v_(Number{Number::Kind::Unsigned, v, 0, 0}) {}
    Value(Number n) : v_(n) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Array a) : v_(std::move(a)) {}
    static Value object(Object members = {}) {
        Value v;
        v.v_ = std::move(members);
        return v;
    }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool is_null() const { return type() == Type::Null; }
    bool is_bool() const { return type() == Type::Bool; }
    bool is_number() const { return type() == Type::Number; }
    bool is_string() const { return type() == Type::String; }
    bool is_array() const { return type() == Type::Array; }
    bool is_object() const { return type() == Type::Object; }

    bool as_bool() const { return std::get<bool>(v_); }
    const Number& as_number() const { return std::get<Number>(v_); }
    double as_f64() const { return as_number().as_f64(); }
    const std::string& as_string() const { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    // The members to change at will: set()'s index of them is let go.
    Object& as_object() {
        if (keys_) drop_keys();
        return std::get<Object>(v_);
    }

    // The member of that key, or null.
    const Value* find(std::string_view key) const;
    // Replaces the value of a present key in place (the first of its name), else appends. Past a few
    // keys an index of them is kept beside the object, so that setting many keys is linear in their
    // number, as reading them is.
    void set(std::string_view key, Value value);
    // Sorts the keys of every object, at every depth, byte-wise.
    void sort_keys();

    // "null", "boolean `true`", "integer `7`", "floating point `0.5`", "string \"x\"", "sequence", "map".
    std::string unexpected() const;

    bool operator==(const Value& other) const;

    class KeyIndex;

private:
    void drop_keys();
    struct DropKeys {
        void operator()(KeyIndex* index) const;
    };

    std::variant<std::monostate, bool, Number, std::string, Array, Object> v_;
    std::unique_ptr<KeyIndex, DropKeys> keys_;  // set()'s index of the object's members; never copied
};

// The hash by which an object of many keys places them in its index: SipHash-1-3 under a key drawn at
// random once per process, so that whoever sends a document (a mirror, a file host, a local caller)
// cannot choose keys that share slots and make the reading quadratic.
uint64_t key_hash(std::string_view key);

// Reads one whole JSON text into a document; syntax faults carry their position.
std::expected<Value, ReadError> parse_document(std::string_view text);

// Writes a document compactly, or indented by two blanks per level.
std::string to_json(const Value& v, bool pretty = false);

}  // namespace orvane::core::json
