#include "core/json/value.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>

#include "core/json/writer.h"

namespace orvane::core::json {

Value::Value(int64_t v) {
    if (v >= 0) v_ = Number{Number::Kind::Unsigned, static_cast<uint64_t>(v), 0, 0};
    else v_ = Number{Number::Kind::Signed, 0, v, 0};
}

const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    for (const auto& [k, v] : as_object())
        if (k == key) return &v;
    return nullptr;
}

void Value::set(std::string_view key, Value value) {
    auto& members = as_object();
    for (auto& [k, v] : members) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    members.emplace_back(std::string(key), std::move(value));
}

void Value::sort_keys() {
    if (is_array()) {
        for (auto& v : as_array()) v.sort_keys();
    } else if (is_object()) {
        auto& members = as_object();
        std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.first < b.first; });
        for (auto& m : members) m.second.sort_keys();
    }
}

std::string Value::unexpected() const {
    switch (type()) {
        case Type::Null: return "null";
        case Type::Bool: return as_bool() ? "boolean `true`" : "boolean `false`";
        case Type::Number: return unexpected_number(as_number());
        case Type::String: return unexpected_string(as_string());
        case Type::Array: return "sequence";
        case Type::Object: return "map";
    }
    return "null";
}

bool Value::operator==(const Value& other) const {
    if (type() != other.type()) return false;
    switch (type()) {
        case Type::Null: return true;
        case Type::Bool: return as_bool() == other.as_bool();
        case Type::Number: {
            const Number& a = as_number();
            const Number& b = other.as_number();
            if (a.kind != b.kind) return false;
            if (a.kind == Number::Kind::Unsigned) return a.u == b.u;
            if (a.kind == Number::Kind::Signed) return a.i == b.i;
            return a.f == b.f;
        }
        case Type::String: return as_string() == other.as_string();
        case Type::Array: return as_array() == other.as_array();
        case Type::Object: return as_object() == other.as_object();
    }
    return false;
}

namespace {

// The members of one object as it is read. A key given twice keeps the later value at the first key's
// place; past a few keys an index of them (open addressing over member positions) finds the first, so
// that an object of many keys is read in linear time.
class ObjectBuilder {
public:
    void add(std::string& key, Value value) {
        if (Value* found = find(key)) {
            *found = std::move(value);
            return;
        }
        members_.emplace_back(key, std::move(value));
        if (members_.size() <= kLinearKeys) return;
        if (members_.size() * 2 > slots_.size()) {
            reindex();
        } else {
            insert(static_cast<uint32_t>(members_.size() - 1));
        }
    }
    Value take() { return Value::object(std::move(members_)); }

private:
    static constexpr size_t kLinearKeys = 16;
    static constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();

    static size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

    Value* find(std::string_view key) {
        if (slots_.empty()) {
            for (auto& [k, v] : members_)
                if (k == key) return &v;
            return nullptr;
        }
        size_t mask = slots_.size() - 1;
        for (size_t at = hash(key) & mask;; at = (at + 1) & mask) {
            uint32_t i = slots_[at];
            if (i == kEmpty) return nullptr;
            if (members_[i].first == key) return &members_[i].second;
        }
    }
    void insert(uint32_t i) {
        size_t mask = slots_.size() - 1;
        size_t at = hash(members_[i].first) & mask;
        while (slots_[at] != kEmpty) at = (at + 1) & mask;
        slots_[at] = i;
    }
    // A table at most a quarter full after growing, so that probes stay short.
    void reindex() {
        slots_.assign(std::bit_ceil(members_.size() * 4), kEmpty);
        for (uint32_t i = 0; i < members_.size(); ++i) insert(i);
    }

    Value::Object members_;
    std::vector<uint32_t> slots_;
};

class DocumentParser {
public:
    explicit DocumentParser(std::string_view text) : lex_(text) {}

    std::expected<Value, ReadError> run() {
        Value v;
        if (!parse(v) || !lex_.end()) return std::unexpected(lex_.take_error());
        return v;
    }

private:
    bool parse(Value& out) {
        int c = lex_.skip_whitespace();
        switch (c) {
            case -1:
                lex_.peek_error(Code::EofWhileParsingValue);
                return false;
            case 'n':
                lex_.eat();
                if (!lex_.parse_ident("ull")) return false;
                out = Value();
                return true;
            case 't':
                lex_.eat();
                if (!lex_.parse_ident("rue")) return false;
                out = Value(true);
                return true;
            case 'f':
                lex_.eat();
                if (!lex_.parse_ident("alse")) return false;
                out = Value(false);
                return true;
            case '"': {
                lex_.eat();
                std::string s;
                if (!lex_.parse_string(s)) return false;
                out = Value(std::move(s));
                return true;
            }
            case '[': {
                if (!lex_.enter()) return false;
                lex_.eat();
                Value::Array items;
                bool first = true, has = false;
                bool ok = true;
                for (;;) {
                    if (!lex_.has_next_element(first, has)) {
                        ok = false;
                        break;
                    }
                    if (!has) break;
                    items.emplace_back();
                    if (!parse(items.back())) {
                        ok = false;
                        break;
                    }
                }
                lex_.leave();
                if (!ok || !lex_.end_seq()) return false;
                out = Value(std::move(items));
                return true;
            }
            case '{': {
                if (!lex_.enter()) return false;
                lex_.eat();
                ObjectBuilder obj;
                bool first = true, has = false;
                bool ok = true;
                std::string key;
                for (;;) {
                    if (!lex_.next_key_start(first, has)) {
                        ok = false;
                        break;
                    }
                    if (!has) break;
                    if (!lex_.parse_string(key) || !lex_.object_colon()) {
                        ok = false;
                        break;
                    }
                    Value v;
                    if (!parse(v)) {
                        ok = false;
                        break;
                    }
                    obj.add(key, std::move(v));
                }
                lex_.leave();
                if (!ok || !lex_.end_map()) return false;
                out = obj.take();
                return true;
            }
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    bool positive = c != '-';
                    if (!positive) lex_.eat();
                    Number n;
                    if (!lex_.parse_number(positive, n)) return false;
                    out = Value(n);
                    return true;
                }
                lex_.peek_error(Code::ExpectedSomeValue);
                return false;
        }
    }

    Lexer lex_;
};

void write_value(Writer& w, const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: w.null(); break;
        case Value::Type::Bool: w.value(v.as_bool()); break;
        case Value::Type::Number: {
            const Number& n = v.as_number();
            if (n.kind == Number::Kind::Unsigned) w.value(n.u);
            else if (n.kind == Number::Kind::Signed) w.value(n.i);
            else w.value(n.f);
            break;
        }
        case Value::Type::String: w.value(std::string_view(v.as_string())); break;
        case Value::Type::Array:
            w.begin_array();
            for (const auto& e : v.as_array()) write_value(w, e);
            w.end_array();
            break;
        case Value::Type::Object:
            w.begin_object();
            for (const auto& [k, e] : v.as_object()) {
                w.key(k);
                write_value(w, e);
            }
            w.end_object();
            break;
    }
}

}  // namespace

std::expected<Value, ReadError> parse_document(std::string_view text) { return DocumentParser(text).run(); }

std::string to_json(const Value& v, bool pretty) {
    std::string out;
    Writer w(out, pretty ? 2 : 0);
    write_value(w, v);
    return out;
}

}  // namespace orvane::core::json
