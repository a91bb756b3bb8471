#include "core/json/value.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

#include "core/json/writer.h"
#include "core/siphash.h"

namespace orvane::core::json {

namespace {

struct IndexKey {
    uint64_t k0 = 0, k1 = 0;
};

IndexKey draw_index_key() {
    uint64_t k[2] = {0, 0};
    if (::getentropy(k, sizeof k) == 0) return {k[0], k[1]};
    try {
        std::random_device device;
        return {(uint64_t{device()} << 32) ^ device(), (uint64_t{device()} << 32) ^ device()};
    } catch (...) {
        // No source of entropy at all: what this process alone has is still unknown to a sender.
        auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return {now ^ reinterpret_cast<uintptr_t>(&k), static_cast<uint64_t>(::getpid()) * 0x9e3779b97f4a7c15ULL};
    }
}

}  // namespace

uint64_t key_hash(std::string_view key) {
    static const IndexKey index_key = draw_index_key();
    return SipHasher13::hash(index_key.k0, index_key.k1, key);
}

// The positions of an object's members by key (open addressing with linear probes, the first of equal
// keys), for objects of many keys: the document reader and Value::set find a key in constant time with
// it. The slots come from key_hash, which no sender can steer into one run of probes. Each slot keeps
// its key's hash beside the member's position, so that a probe passes other keys without comparing
// their texts and a growing table places its keys again without hashing them again.
class Value::KeyIndex {
public:
    static constexpr size_t kLinearKeys = 16;

    explicit KeyIndex(const Object& members) { reindex(members); }

    static uint32_t hash(std::string_view key) { return static_cast<uint32_t>(key_hash(key)); }

    // The position of the key's first member, or none; `h` is hash(key).
    std::optional<size_t> find(const Object& members, std::string_view key, uint32_t h) const {
        size_t mask = slots_.size() - 1;
        for (size_t at = h & mask;; at = (at + 1) & mask) {
            const Slot& s = slots_[at];
            if (s.member == kEmpty) return std::nullopt;
            if (s.hash == h && members[s.member].first == key) return s.member;
        }
    }
    // The last member has just been added with a key not yet indexed, whose hash is h.
    void added(const Object& members, uint32_t h) {
        if (members.size() * 2 > slots_.size()) grow(members.size());
        place({static_cast<uint32_t>(members.size() - 1), h});
        count_ = members.size();
    }
    size_t indexed() const { return count_; }

    // The key's first member takes the value, or the key is added last; the index follows.
    void set(Object& members, std::string_view key, Value&& value) {
        const uint32_t h = hash(key);
        if (auto at = find(members, key, h)) {
            members[*at].second = std::move(value);
            return;
        }
        members.emplace_back(std::string(key), std::move(value));
        added(members, h);
    }
    // The same for an object too small to be indexed, by a walk over its members.
    static void set_unindexed(Object& members, std::string_view key, Value&& value) {
        for (auto& [k, v] : members) {
            if (k == key) {
                v = std::move(value);
                return;
            }
        }
        members.emplace_back(std::string(key), std::move(value));
    }

private:
    static constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();
    struct Slot {
        uint32_t member = kEmpty;
        uint32_t hash = 0;
    };

    // A table at most a quarter full after growing, so that probes stay short.
    static size_t slots_for(size_t members) { return std::bit_ceil(std::max<size_t>(members, 1) * 4); }

    void place(Slot slot) {
        size_t mask = slots_.size() - 1;
        size_t at = slot.hash & mask;
        while (slots_[at].member != kEmpty) at = (at + 1) & mask;
        slots_[at] = slot;
    }
    void reindex(const Object& members) {
        slots_.assign(slots_for(members.size()), Slot{});
        for (uint32_t i = 0; i < members.size(); ++i) {
            uint32_t h = hash(members[i].first);
            if (!find(members, members[i].first, h)) place({i, h});  // a later twin: the first stays
        }
        count_ = members.size();
    }
    void grow(size_t members) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(slots_for(members), Slot{});
        for (const Slot& s : old)
            if (s.member != kEmpty) place(s);
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;  // members [0, count_) are indexed
};

Value::~Value() = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(Value&&) noexcept = default;
void Value::drop_keys() { keys_.reset(); }
void Value::DropKeys::operator()(KeyIndex* index) const { delete index; }

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        v_ = other.v_;
        keys_.reset();
    }
    return *this;
}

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
    auto& members = std::get<Object>(v_);
    // An index that no longer covers the members (they changed through a reference kept from before
    // it was built) is built again.
    if (keys_ && keys_->indexed() != members.size()) keys_.reset();
    if (!keys_ && members.size() > KeyIndex::kLinearKeys) keys_.reset(new KeyIndex(members));
    if (keys_) return keys_->set(members, key, std::move(value));
    KeyIndex::set_unindexed(members, key, std::move(value));
}

void Value::sort_keys() {
    if (is_array()) {
        for (auto& v : as_array()) v.sort_keys();
    } else if (is_object()) {
        auto& members = as_object();  // lets set()'s index go: the positions change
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
        if (keys_) return keys_->set(members_, key, std::move(value));
        Value::KeyIndex::set_unindexed(members_, key, std::move(value));
        if (members_.size() > Value::KeyIndex::kLinearKeys) keys_.emplace(members_);
    }
    Value take() { return Value::object(std::move(members_)); }

private:
    Value::Object members_;
    std::optional<Value::KeyIndex> keys_;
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
