#pragma once
// Records read from JSON by a table of fields. A record type T declares its table once:
//
//     struct Position { double lat = 0; double lon = 0; };
//     const json::Record<Position>& Position::json_record() {
//         static const auto r = json::Record<Position>("Position")
//             .required("lat", &Position::lat)
//             .required("lon", &Position::lon)
//             .refuse_unknown();
//         return r;
//     }
//
// and is then read in one of three modes:
//  - from_text: straight from the text, faults with " at line L column C", a repeated key refused, and
//    optionally the key path of the fault ("via[1].lat");
//  - from_value: from a document read whole (the later of two values of one key won there), faults
//    without position;
//  - from_query: from the pairs of a query string, every value read from its text.
// A field is required ("missing field `x`" at the closing brace, in declared order), optional (absent
// and null read as none) or defaulted (absent keeps the value the record starts with; null is refused).
// A record also reads from an array of its fields in declared order; positions that may be left off
// (defaulted fields, or those the table allows) may stop the array early.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json/error.h"
#include "core/json/lexer.h"
#include "core/json/value.h"
#include "core/time.h"

namespace orvane::core::json {

enum class Presence : uint8_t { Required, Optional, Defaulted };

class TextSource;
class ValueSource;

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);

std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view expected);
std::string invalid_length_message(size_t length, std::string_view expected);

struct FieldInfo {
    std::string_view name;
    Presence presence = Presence::Required;
    bool may_omit_in_array = false;
    std::function<bool(TextSource&, void*)> read_text;
    std::function<bool(const Value&, ValueSource&, void*)> read_value;
    // Reads the field from a query value; false with the message on a fault.
    std::function<bool(std::string_view, std::string&, void*)> read_query;
};

class RecordInfo {
public:
    explicit RecordInfo(std::string_view name);

    const std::string& name() const { return name_; }
    // "struct Position"
    const std::string& expected() const { return expected_; }
    // "struct Position with 2 elements"
    std::string count_text() const;
    const std::vector<FieldInfo>& fields() const { return fields_; }
    bool refuses_unknown() const { return refuse_unknown_; }
    int find(std::string_view key) const;
    bool may_omit(size_t i) const { return every_position_optional_ || fields_[i].may_omit_in_array; }
    std::string unknown_field_message(std::string_view key) const;

protected:
    std::string name_;
    std::string expected_;
    std::vector<FieldInfo> fields_;
    std::vector<std::string_view> names_;
    bool refuse_unknown_ = false;
    bool every_position_optional_ = false;
};

// ---- kinds --------------------------------------------------------------------------------------
// Kind<T> reads a T in each mode: read(TextSource&, T&), read(const Value&, ValueSource&, T&),
// parse(std::string_view, T&, std::string& message) for query values, and expected() for messages.

template <class T, class = void>
struct Kind;

// A word from a fixed list: specialise Words<E> with `static std::span<const std::pair<std::string_view, E>> list()`.
template <class E>
struct Words;

template <class T>
concept HasRecord = requires { T::json_record(); };
template <class E>
concept HasWords = requires { Words<E>::list(); };

// ---- reading straight from text -----------------------------------------------------------------

class TextSource {
public:
    TextSource(std::string_view text, bool keep_path) : lex_(text) {
        if (keep_path) lex_.set_path(&path_);
    }

    Lexer& lexer() { return lex_; }

    bool read_f64(double& out);
    bool read_unsigned(uint64_t& out, uint64_t max, std::string_view expected);
    bool read_signed(int64_t& out, int64_t min, int64_t max, std::string_view expected);
    bool read_bool(bool& out);
    bool read_string(std::string& out, std::string_view expected);
    // True with is_null when a null was read; else nothing is consumed.
    bool read_null(bool& is_null);
    bool read_record(const RecordInfo& record, void* obj);
    bool skip() { return lex_.ignore_value(); }
    // A custom fault after a value was read (an unknown word, a bad date-time).
    bool fail(std::string message) {
        lex_.data_error(std::move(message));
        lex_.fix_position();
        return false;
    }

    // Arrays: element(i) reads element i; `fixed` reads exactly that many ("invalid length" when short).
    template <class F>
    bool read_seq(std::string_view expected, std::optional<size_t> fixed, F&& element) {
        int c = lex_.skip_whitespace();
        if (c != '[') {
            lex_.invalid_type(expected);
            return false;
        }
        if (!lex_.enter()) return false;
        lex_.eat();
        bool ok = true, first = true;
        for (size_t i = 0;; ++i) {
            if (fixed && i == *fixed) break;
            bool has = false;
            if (!lex_.has_next_element(first, has)) {
                ok = false;
                break;
            }
            if (!has) {
                if (fixed) {
                    lex_.data_error(invalid_length_message(i, expected));
                    ok = false;
                }
                break;
            }
            push_index(i);
            ok = element(i);
            pop();
            if (!ok) break;
        }
        lex_.leave();
        lex_.end_seq();
        if (!ok || lex_.failed()) {
            lex_.fix_position();
            return false;
        }
        return true;
    }

    // Objects of one value kind: entry(key) reads the value.
    template <class F>
    bool read_map(std::string_view expected, F&& entry) {
        int c = lex_.skip_whitespace();
        if (c != '{') {
            lex_.invalid_type(expected);
            return false;
        }
        if (!lex_.enter()) return false;
        lex_.eat();
        bool ok = true, first = true;
        std::string key;
        for (;;) {
            bool has = false;
            push_unknown();
            ok = lex_.next_key_start(first, has) && (!has || lex_.parse_string(key));
            pop();
            if (!ok || !has) break;
            if (!lex_.object_colon()) {
                ok = false;
                break;
            }
            push_key(key);
            ok = entry(key);
            pop();
            if (!ok) break;
        }
        lex_.leave();
        lex_.end_map();
        if (!ok || lex_.failed()) {
            lex_.fix_position();
            return false;
        }
        return true;
    }

private:
    bool record_map(const RecordInfo& record, void* obj);
    bool record_seq(const RecordInfo& record, void* obj);
    void push_key(std::string_view k) {
        if (lex_.path()) path_.push_key(k);
    }
    void push_index(size_t i) {
        if (lex_.path()) path_.push_index(i);
    }
    void push_unknown() {
        if (lex_.path()) path_.push_unknown();
    }
    void pop() {
        if (lex_.path()) path_.pop();
    }

    Lexer lex_;
    PathStack path_;
    std::string key_;
};

// ---- reading from a document --------------------------------------------------------------------

class ValueSource {
public:
    bool fail(std::string message) {
        if (!error_) error_ = ReadError{Category::Data, std::move(message), {}, std::nullopt};
        return false;
    }
    bool invalid_type(const Value& v, std::string_view expected) {
        return fail(invalid_type_message(v.unexpected(), expected));
    }
    bool read_record(const RecordInfo& record, const Value& v, void* obj);
    ReadError take_error() { return std::move(*error_); }

private:
    std::optional<ReadError> error_;
};

// ---- the kinds ----------------------------------------------------------------------------------

template <>
struct Kind<double> {
    static std::string_view expected() { return "f64"; }
    static bool read(TextSource& s, double& out) { return s.read_f64(out); }
    static bool read(const Value& v, ValueSource& s, double& out) {
        if (!v.is_number()) return s.invalid_type(v, expected());
        out = v.as_f64();
        return true;
    }
    static bool parse(std::string_view text, double& out, std::string& message);
};

template <>
struct Kind<float> {
    static std::string_view expected() { return "f32"; }
    static bool read(TextSource& s, float& out) {
        double d;
        if (!s.read_f64(d)) return false;
        out = static_cast<float>(d);
        return true;
    }
    static bool read(const Value& v, ValueSource& s, float& out) {
        if (!v.is_number()) return s.invalid_type(v, expected());
        out = static_cast<float>(v.as_f64());
        return true;
    }
    static bool parse(std::string_view text, float& out, std::string& message) {
        double d;
        if (!Kind<double>::parse(text, d, message)) return false;
        out = static_cast<float>(d);
        return true;
    }
};

template <>
struct Kind<bool> {
    static std::string_view expected() { return "a boolean"; }
    static bool read(TextSource& s, bool& out) { return s.read_bool(out); }
    static bool read(const Value& v, ValueSource& s, bool& out) {
        if (!v.is_bool()) return s.invalid_type(v, expected());
        out = v.as_bool();
        return true;
    }
    static bool parse(std::string_view text, bool& out, std::string& message);
};

template <>
struct Kind<std::string> {
    static std::string_view expected() { return "a string"; }
    static bool read(TextSource& s, std::string& out) { return s.read_string(out, expected()); }
    static bool read(const Value& v, ValueSource& s, std::string& out) {
        if (!v.is_string()) return s.invalid_type(v, expected());
        out = v.as_string();
        return true;
    }
    static bool parse(std::string_view text, std::string& out, std::string&) {
        out.assign(text);
        return true;
    }
};

namespace detail {
bool parse_unsigned_text(std::string_view text, uint64_t max, uint64_t& out, std::string& message);
bool parse_signed_text(std::string_view text, int64_t min, int64_t max, int64_t& out, std::string& message);
bool number_to_unsigned(const Number& n, uint64_t max, std::string_view expected, uint64_t& out, std::string& message);
bool number_to_signed(const Number& n, int64_t min, int64_t max, std::string_view expected, int64_t& out,
                      std::string& message);

template <class I>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<I, uint8_t>) return "u8";
    else if constexpr (std::is_same_v<I, uint16_t>) return "u16";
    else if constexpr (std::is_same_v<I, uint32_t>) return "u32";
    else if constexpr (std::is_same_v<I, uint64_t>) return "usize";
    else if constexpr (std::is_same_v<I, int8_t>) return "i8";
    else if constexpr (std::is_same_v<I, int16_t>) return "i16";
    else if constexpr (std::is_same_v<I, int32_t>) return "i32";
    else return "i64";
}
}  // namespace detail

// Whole numbers; a fraction or exponent is refused ("invalid type: floating point `3.0`, expected u32")
// and so is one out of range ("invalid value: integer `-1`, expected usize"). u64 is worded "usize", the
// count kind of the wire.
template <class I>
struct Kind<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
    static std::string_view expected() { return detail::integer_name<I>(); }
    static bool read(TextSource& s, I& out) {
        if constexpr (std::is_unsigned_v<I>) {
            uint64_t u;
            if (!s.read_unsigned(u, std::numeric_limits<I>::max(), expected())) return false;
            out = static_cast<I>(u);
        } else {
            int64_t v;
            if (!s.read_signed(v, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), expected())) return false;
            out = static_cast<I>(v);
        }
        return true;
    }
    static bool read(const Value& v, ValueSource& s, I& out) {
        if (!v.is_number()) return s.invalid_type(v, expected());
        std::string message;
        if constexpr (std::is_unsigned_v<I>) {
            uint64_t u;
            if (!detail::number_to_unsigned(v.as_number(), std::numeric_limits<I>::max(), expected(), u, message))
                return s.fail(std::move(message));
            out = static_cast<I>(u);
        } else {
            int64_t i;
            if (!detail::number_to_signed(v.as_number(), std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                                          expected(), i, message))
                return s.fail(std::move(message));
            out = static_cast<I>(i);
        }
        return true;
    }
    static bool parse(std::string_view text, I& out, std::string& message) {
        if constexpr (std::is_unsigned_v<I>) {
            uint64_t u;
            if (!detail::parse_unsigned_text(text, std::numeric_limits<I>::max(), u, message)) return false;
            out = static_cast<I>(u);
        } else {
            int64_t v;
            if (!detail::parse_signed_text(text, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), v, message))
                return false;
            out = static_cast<I>(v);
        }
        return true;
    }
};

// An instant from a date-time string (T, t or a blank; Z, UTC or an offset).
template <>
struct Kind<Instant> {
    static std::string_view expected() { return "an RFC 3339 formatted date and time string"; }
    static bool read(TextSource& s, Instant& out) {
        std::string text;
        if (!s.read_string(text, expected())) return false;
        auto t = parse_rfc3339_relaxed(text);
        if (!t) return s.fail(t.error().to_string());
        out = *t;
        return true;
    }
    static bool read(const Value& v, ValueSource& s, Instant& out) {
        if (!v.is_string()) return s.invalid_type(v, expected());
        auto t = parse_rfc3339_relaxed(v.as_string());
        if (!t) return s.fail(t.error().to_string());
        out = *t;
        return true;
    }
    static bool parse(std::string_view text, Instant& out, std::string& message) {
        auto t = parse_rfc3339_relaxed(text);
        if (!t) {
            message = t.error().to_string();
            return false;
        }
        out = *t;
        return true;
    }
};

// Absent and null both read as none.
template <class T>
struct Kind<std::optional<T>> {
    static std::string expected() { return std::string(Kind<T>::expected()); }
    static bool read(TextSource& s, std::optional<T>& out) {
        bool is_null = false;
        if (!s.read_null(is_null)) return false;
        if (is_null) {
            out.reset();
            return true;
        }
        out.emplace();
        return Kind<T>::read(s, *out);
    }
    static bool read(const Value& v, ValueSource& s, std::optional<T>& out) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        out.emplace();
        return Kind<T>::read(v, s, *out);
    }
    static bool parse(std::string_view text, std::optional<T>& out, std::string& message) {
        out.emplace();
        return Kind<T>::parse(text, *out, message);
    }
};

inline bool unsupported_in_query(std::string& message) {
    message = "unsupported value";
    return false;
}

template <class T>
struct Kind<std::vector<T>> {
    static std::string_view expected() { return "a sequence"; }
    static bool read(TextSource& s, std::vector<T>& out) {
        out.clear();
        return s.read_seq(expected(), std::nullopt, [&](size_t) {
            out.emplace_back();
            return Kind<T>::read(s, out.back());
        });
    }
    static bool read(const Value& v, ValueSource& s, std::vector<T>& out) {
        if (!v.is_array()) return s.invalid_type(v, expected());
        out.clear();
        out.reserve(v.as_array().size());
        for (const auto& e : v.as_array()) {
            out.emplace_back();
            if (!Kind<T>::read(e, s, out.back())) return false;
        }
        return true;
    }
    static bool parse(std::string_view, std::vector<T>&, std::string& message) { return unsupported_in_query(message); }
};

namespace detail {
// An array of fixed length read from a document: short gives "invalid length i, expected ...", long
// "invalid length n, expected fewer elements in array".
template <class F>
bool fixed_from_value(const Value& v, ValueSource& s, size_t n, std::string_view expected, F&& element) {
    if (!v.is_array()) return s.invalid_type(v, expected);
    const auto& a = v.as_array();
    for (size_t i = 0; i < n; ++i) {
        if (i >= a.size()) return s.fail(invalid_length_message(i, expected));
        if (!element(i, a[i])) return false;
    }
    if (a.size() > n) return s.fail(invalid_length_message(a.size(), "fewer elements in array"));
    return true;
}
}  // namespace detail

// A pair: "a tuple of size 2".
template <class A, class B>
struct Kind<std::pair<A, B>> {
    static std::string_view expected() { return "a tuple of size 2"; }
    static bool read(TextSource& s, std::pair<A, B>& out) {
        return s.read_seq(expected(), size_t{2},
                          [&](size_t i) { return i == 0 ? Kind<A>::read(s, out.first) : Kind<B>::read(s, out.second); });
    }
    static bool read(const Value& v, ValueSource& s, std::pair<A, B>& out) {
        return detail::fixed_from_value(v, s, 2, expected(), [&](size_t i, const Value& e) {
            return i == 0 ? Kind<A>::read(e, s, out.first) : Kind<B>::read(e, s, out.second);
        });
    }
    static bool parse(std::string_view, std::pair<A, B>&, std::string& message) { return unsupported_in_query(message); }
};

// A fixed array: "an array of length N".
template <class T, size_t N>
struct Kind<std::array<T, N>> {
    static std::string expected() { return fmt::format("an array of length {}", N); }
    static bool read(TextSource& s, std::array<T, N>& out) {
        std::string e = expected();
        return s.read_seq(e, N, [&](size_t i) { return Kind<T>::read(s, out[i]); });
    }
    static bool read(const Value& v, ValueSource& s, std::array<T, N>& out) {
        return detail::fixed_from_value(v, s, N, expected(),
                                        [&](size_t i, const Value& e) { return Kind<T>::read(e, s, out[i]); });
    }
    static bool parse(std::string_view, std::array<T, N>&, std::string& message) { return unsupported_in_query(message); }
};

// An object of one value kind: "a map". A key given twice keeps the later value.
template <class T>
struct Kind<std::map<std::string, T, std::less<>>> {
    using Map = std::map<std::string, T, std::less<>>;
    static std::string_view expected() { return "a map"; }
    static bool read(TextSource& s, Map& out) {
        out.clear();
        return s.read_map(expected(), [&](const std::string& key) {
            T value{};
            if (!Kind<T>::read(s, value)) return false;
            out.insert_or_assign(key, std::move(value));
            return true;
        });
    }
    static bool read(const Value& v, ValueSource& s, Map& out) {
        if (!v.is_object()) return s.invalid_type(v, expected());
        out.clear();
        for (const auto& [k, e] : v.as_object()) {
            T value{};
            if (!Kind<T>::read(e, s, value)) return false;
            out.insert_or_assign(k, std::move(value));
        }
        return true;
    }
    static bool parse(std::string_view, Map&, std::string& message) { return unsupported_in_query(message); }
};

template <class T>
    requires HasRecord<T>
struct Kind<T> {
    static const std::string& expected() { return T::json_record().expected(); }
    static bool read(TextSource& s, T& out) { return s.read_record(T::json_record(), &out); }
    static bool read(const Value& v, ValueSource& s, T& out) { return s.read_record(T::json_record(), v, &out); }
    static bool parse(std::string_view, T&, std::string& message) { return unsupported_in_query(message); }
};

namespace detail {
template <class E>
std::string unknown_variant_message(std::string_view word) {
    std::vector<std::string_view> names;
    for (const auto& [w, e] : Words<E>::list()) names.push_back(w);
    if (names.empty()) return fmt::format("unknown variant `{}`, there are no variants", word);
    return fmt::format("unknown variant `{}`, expected {}", word, one_of(names));
}
template <class E>
bool find_word(std::string_view word, E& out) {
    for (const auto& [w, e] : Words<E>::list()) {
        if (w == word) {
            out = e;
            return true;
        }
    }
    return false;
}
}  // namespace detail

namespace detail {
// The tagged form of a word, {"word": null}: open reads the brace and the key (and leaves the object
// again on a fault); close reads the null and the closing brace.
bool open_tagged_word(TextSource& s, std::string& word);
bool close_tagged_word(TextSource& s);
}  // namespace detail

// A word of a fixed list; any other word fails with "unknown variant `x`, expected one of ...". A word
// also reads from an object holding it as its one key with a null value ({"closed": null}); anything
// else (a number, a boolean, an array) is not a word at all and fails with "expected value".
template <class E>
    requires HasWords<E>
struct Kind<E> {
    static std::string_view expected() { return "a string"; }
    static bool read(TextSource& s, E& out) {
        Lexer& lex = s.lexer();
        int c = lex.skip_whitespace();
        if (c == -1) {
            lex.peek_error(Code::EofWhileParsingValue);
            return false;
        }
        std::string word;
        if (c == '{') {
            if (!detail::open_tagged_word(s, word)) return false;
            if (!detail::find_word(word, out)) {
                lex.leave();
                return s.fail(detail::unknown_variant_message<E>(word));
            }
            return detail::close_tagged_word(s);
        }
        if (c != '"') {
            lex.peek_error(Code::ExpectedSomeValue);
            return false;
        }
        if (!s.read_string(word, expected())) return false;
        if (!detail::find_word(word, out)) return s.fail(detail::unknown_variant_message<E>(word));
        return true;
    }
    static bool read(const Value& v, ValueSource& s, E& out) {
        const std::string* word = nullptr;
        if (v.is_string()) word = &v.as_string();
        else if (v.is_object() && v.as_object().size() == 1 && v.as_object()[0].second.is_null())
            word = &v.as_object()[0].first;
        if (!word) return s.invalid_type(v, "string or map");
        if (!detail::find_word(*word, out)) return s.fail(detail::unknown_variant_message<E>(*word));
        return true;
    }
    static bool parse(std::string_view text, E& out, std::string& message) {
        if (!detail::find_word(text, out)) {
            message = detail::unknown_variant_message<E>(text);
            return false;
        }
        return true;
    }
};

// ---- record tables ------------------------------------------------------------------------------

template <class T>
class Record : public RecordInfo {
public:
    explicit Record(std::string_view name) : RecordInfo(name) {}

    template <class M>
    Record& required(std::string_view key, M T::*member) {
        return with_kind<Kind<M>>(key, member, Presence::Required);
    }
    template <class M>
    Record& optional(std::string_view key, std::optional<M> T::*member) {
        return with_kind<Kind<std::optional<M>>>(key, member, Presence::Optional);
    }
    // Absent: the member keeps the value it has in a freshly made record.
    template <class M>
    Record& defaulted(std::string_view key, M T::*member) {
        return with_kind<Kind<M>>(key, member, Presence::Defaulted);
    }
    // A member read by a kind of the caller's (a struct with the static functions of Kind<M>).
    template <class K, class M>
    Record& with_kind(std::string_view key, M T::*member, Presence presence) {
        FieldInfo f;
        f.name = key;
        f.presence = presence;
        f.may_omit_in_array = presence == Presence::Defaulted;
        f.read_text = [member](TextSource& s, void* obj) { return K::read(s, static_cast<T*>(obj)->*member); };
        f.read_value = [member](const Value& v, ValueSource& s, void* obj) {
            return K::read(v, s, static_cast<T*>(obj)->*member);
        };
        f.read_query = [member](std::string_view text, std::string& message, void* obj) {
            return K::parse(text, static_cast<T*>(obj)->*member, message);
        };
        fields_.push_back(std::move(f));
        names_.push_back(key);
        return *this;
    }

    // Unknown keys fail with "unknown field `x`, expected ..."; by default they are skipped.
    Record& refuse_unknown() {
        refuse_unknown_ = true;
        return *this;
    }
    // In the array form, the positions from n on may be left off.
    Record& may_end_after(size_t n) {
        for (size_t i = n; i < fields_.size(); ++i) fields_[i].may_omit_in_array = true;
        return *this;
    }
    // Every position may be left off in the array form.
    Record& every_position_optional() {
        every_position_optional_ = true;
        return *this;
    }
    // In the array form only the required fields need their positions: any other may be left off
    // (an array that ends early names the first required position it lacks). Call after the fields.
    Record& only_required_in_array() {
        for (auto& f : fields_) f.may_omit_in_array = f.presence != Presence::Required;
        return *this;
    }
};

// ---- reading ------------------------------------------------------------------------------------

// Straight from the text: one value, then only white space.
template <class T>
std::expected<T, ReadError> from_text(std::string_view text, bool keep_path = false) {
    TextSource s(text, keep_path);
    T out{};
    if (!Kind<T>::read(s, out) || !s.lexer().end()) return std::unexpected(s.lexer().take_error());
    return out;
}

// From a document read whole.
template <class T>
std::expected<T, ReadError> from_value(const Value& v) {
    ValueSource s;
    T out{};
    if (!Kind<T>::read(v, s, out)) return std::unexpected(s.take_error());
    return out;
}

// Parses the text into a document, then reads the record from it.
template <class T>
std::expected<T, ReadError> from_document(std::string_view text) {
    auto doc = parse_document(text);
    if (!doc) return std::unexpected(std::move(doc).error());
    return from_value<T>(*doc);
}

}  // namespace orvane::core::json
