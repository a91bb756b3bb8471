/*
 * Fills records from JSON, either straight from the text or from a document already read. Both
 * ways go through the field table in `RecordInfo`: a field's index there links its name, its
 * reader and the note that it was given. A record may be written as an object, matched by key, or
 * as an array, matched by position. Readers return false on a fault, and the text reader leaves
 * the details in the lexer, whose closing step also settles the position. The object passed in may
 * be partly filled when a read fails.
 */
#include "core/json/record.h"

#include "core/number.h"

namespace orvane::core::json {

// One name stands alone, two are joined by "or", and three give "one of `a`, `b`, `c`". An empty
// list would leave a bare "one of ", so `unknown_field_message` deals with that case before
// calling.
std::string one_of(std::span<const std::string_view> names) {
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        fmt::format_to(std::back_inserter(out), "`{}`", names[i]);
    }
    return out;
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length_message(size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

RecordInfo::RecordInfo(std::string_view name) : name_(name), expected_(fmt::format("struct {}", name)) {}

std::string RecordInfo::count_text() const {
    size_t n = fields_.size();
    return fmt::format("struct {} with {} element{}", name_, n, n == 1 ? "" : "s");
}

// A linear search, whose result is an index into the field table, or -1 for an unknown key.
// Callers must test for -1 before converting it to an unsigned index.
int RecordInfo::find(std::string_view key) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name == key) return static_cast<int>(i);
    return -1;
}

std::string RecordInfo::unknown_field_message(std::string_view key) const {
    if (names_.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
    return fmt::format("unknown field `{}`, expected {}", key, one_of(names_));
}

// ---- numbers from the reader --------------------------------------------------------------------

namespace detail {

// A float is a wrong type even when it is whole, so `5.0` is refused for an integer field. A
// negative or too large integer is a wrong value: with a maximum of 255, `300` gives "invalid
// value: integer `300`". `out` is written only on success.
bool number_to_unsigned(const Number& n, uint64_t max, std::string_view expected, uint64_t& out, std::string& message) {
    switch (n.kind) {
        case Number::Kind::Unsigned:
            if (n.u > max) break;
            out = n.u;
            return true;
        case Number::Kind::Signed:
            break;
        case Number::Kind::Float:
            message = invalid_type_message(unexpected_number(n), expected);
            return false;
    }
    message = invalid_value_message(unexpected_number(n), expected);
    return false;
}

bool number_to_signed(const Number& n, int64_t min, int64_t max, std::string_view expected, int64_t& out,
                      std::string& message) {
    switch (n.kind) {
        case Number::Kind::Unsigned:
            // Comparing in unsigned form keeps large u64 values from wrapping to negative ones. It
            // needs `max` to be zero or more, since a negative maximum would turn into a huge
            // limit. With limits -128 and 127, 128 is refused here, while -128 passes in the
            // signed case.
            if (n.u > static_cast<uint64_t>(max)) break;
            out = static_cast<int64_t>(n.u);
            return true;
        case Number::Kind::Signed:
            if (n.i < min || n.i > max) break;
            out = n.i;
            return true;
        case Number::Kind::Float:
            message = invalid_type_message(unexpected_number(n), expected);
            return false;
    }
    message = invalid_value_message(unexpected_number(n), expected);
    return false;
}

bool parse_unsigned_text(std::string_view text, uint64_t max, uint64_t& out, std::string& message) {
    // The `core::` qualifier is needed: the plain name would find this wrapper, which takes other
    // arguments.
    auto r = core::parse_unsigned_text(text, max);
    if (!r) {
        message = r.error().to_string();
        return false;
    }
    out = *r;
    return true;
}

bool parse_signed_text(std::string_view text, int64_t min, int64_t max, int64_t& out, std::string& message) {
    auto r = core::parse_signed_text(text, min, max);
    if (!r) {
        message = r.error().to_string();
        return false;
    }
    out = *r;
    return true;
}

}  // namespace detail

bool Kind<double>::parse(std::string_view text, double& out, std::string& message) {
    auto r = parse_float_text(text);
    if (!r) {
        message = r.error().to_string();
        return false;
    }
    out = *r;
    return true;
}

bool Kind<bool>::parse(std::string_view text, bool& out, std::string& message) {
    // The match is exact, so `True`, `1` or a word with spaces around it is refused.
    if (text == "true") out = true;
    else if (text == "false") out = false;
    else {
        message = "provided string was not `true` or `false`";
        return false;
    }
    return true;
}

// ---- text mode ----------------------------------------------------------------------------------

// A number of any kind, or the "invalid type" fault naming what stands there instead.
static bool read_number(Lexer& lex, std::string_view expected, Number& n) {
    int c = lex.skip_whitespace();
    if (c == -1) {
        lex.peek_error(Code::EofWhileParsingValue);
        return false;
    }
    if (c != '-' && (c < '0' || c > '9')) {
        lex.invalid_type(expected);
        return false;
    }
    bool positive = c != '-';
    // The sign is eaten first because `parse_number` expects to start at the first digit and takes
    // the sign as a flag.
    if (!positive) lex.eat();
    return lex.parse_number(positive, n);
}

bool TextSource::read_f64(double& out) {
    Number n;
    if (!read_number(lex_, Kind<double>::expected(), n)) return false;
    // Integers are accepted for a float field too. Beyond 2^53 the conversion may round:
    // 9007199254740993 has no exact double.
    out = n.as_f64();
    return true;
}

bool TextSource::read_unsigned(uint64_t& out, uint64_t max, std::string_view expected) {
    Number n;
    if (!read_number(lex_, expected, n)) return false;
    std::string message;
    if (!detail::number_to_unsigned(n, max, expected, out, message)) return fail(std::move(message));
    return true;
}

bool TextSource::read_signed(int64_t& out, int64_t min, int64_t max, std::string_view expected) {
    Number n;
    if (!read_number(lex_, expected, n)) return false;
    std::string message;
    if (!detail::number_to_signed(n, min, max, expected, out, message)) return fail(std::move(message));
    return true;
}

bool TextSource::read_bool(bool& out) {
    int c = lex_.skip_whitespace();
    if (c == 't') {
        lex_.eat();
        if (!lex_.parse_ident("rue")) return false;
        out = true;
        return true;
    }
    if (c == 'f') {
        lex_.eat();
        if (!lex_.parse_ident("alse")) return false;
        out = false;
        return true;
    }
    if (c == -1) {
        lex_.peek_error(Code::EofWhileParsingValue);
        return false;
    }
    lex_.invalid_type("a boolean");
    return false;
}

bool TextSource::read_string(std::string& out, std::string_view expected) {
    int c = lex_.skip_whitespace();
    if (c == '"') {
        lex_.eat();
        // The target is cleared first and filled as the text is decoded, so after a fault it may
        // hold part of the string.
        return lex_.parse_string(out);
    }
    if (c == -1) {
        lex_.peek_error(Code::EofWhileParsingValue);
        return false;
    }
    lex_.invalid_type(expected);
    return false;
}

namespace detail {

// Reads the opening of a one-key object such as `{"word": null}`; the caller must already stand at
// the brace. On success the depth stays taken until `close_tagged_word` gives it back, so the two
// calls belong together. On failure after entering it is given back here.
bool open_tagged_word(TextSource& s, std::string& word) {
    Lexer& lex = s.lexer();
    if (!lex.enter()) return false;
    lex.eat();
    int c = lex.skip_whitespace();
    bool ok = false;
    if (c == '"') {
        lex.eat();
        ok = lex.parse_string(word);
    } else if (c == -1) {
        lex.peek_error(Code::EofWhileParsingValue);
    } else {
        lex.invalid_type("variant identifier");
    }
    if (!ok) lex.leave();
    return ok;
}

bool close_tagged_word(TextSource& s) {
    Lexer& lex = s.lexer();
    bool ok = lex.object_colon();
    if (ok) {
        bool is_null = false;
        ok = s.read_null(is_null);
        if (ok && !is_null) {
            lex.invalid_type("unit");
            ok = false;
        }
    }
    // Runs whether or not the value was accepted, to match the `enter` of `open_tagged_word`
    // exactly once. Anything but a closing brace after it is a fault, so a second key is refused.
    lex.leave();
    if (!ok) return false;
    int c = lex.skip_whitespace();
    if (c == '}') {
        lex.eat();
        return true;
    }
    lex.peek_error(c == -1 ? Code::EofWhileParsingObject : Code::ExpectedSomeValue);
    return false;
}

}  // namespace detail

// True means no fault, not that a null was found; that is what `is_null` tells. Without a leading
// `n` the reader stays at the value, so the caller can read it next. The end of the input is not
// reported here either but left to that next read.
bool TextSource::read_null(bool& is_null) {
    is_null = false;
    if (lex_.skip_whitespace() != 'n') return true;
    lex_.eat();
    if (!lex_.parse_ident("ull")) return false;
    is_null = true;
    return true;
}

bool TextSource::read_record(const RecordInfo& record, void* obj) {
    int c = lex_.skip_whitespace();
    if (c != '[' && c != '{') {
        lex_.invalid_type(record.expected());
        return false;
    }
    if (!lex_.enter()) return false;
    lex_.eat();
    bool ok = c == '{' ? record_map(record, obj) : record_seq(record, obj);
    lex_.leave();
    // The closing bracket is read even after a fault: a fault of the record is placed after it.
    if (c == '{') lex_.end_map();
    else lex_.end_seq();
    // The closing step can fail after a good read, for example when an array has more elements
    // than the record has fields, so the lexer is asked as well. For a required `b` missing from
    // `{"a":1}`, the brace has been eaten by now and the fault is placed at column 7.
    if (!ok || lex_.failed()) {
        lex_.fix_position();
        return false;
    }
    return true;
}

namespace {
// Which fields were given: a bit mask for the usual short records, a vector beyond 64 fields.
class Seen {
public:
    explicit Seen(size_t n) {
        if (n > 64) many_.assign(n, false);
    }
    // An empty vector means that the mask is in use. The constructor ensures this holds for up to
    // 64 fields, which also keeps the shift below the width of the mask.
    bool test(size_t i) const { return many_.empty() ? (bits_ >> i) & 1 : many_[i]; }
    void set(size_t i) {
        if (many_.empty()) bits_ |= uint64_t{1} << i;
        else many_[i] = true;
    }

private:
    uint64_t bits_ = 0;
    std::vector<bool> many_;
};
}  // namespace

bool TextSource::record_map(const RecordInfo& record, void* obj) {
    const auto& fields = record.fields();
    Seen seen(fields.size());
    bool first = true;
    for (;;) {
        bool has = false;
        // A fault before the key is read has no key to name: the path ends with "?".
        push_unknown();
        bool ok = lex_.next_key_start(first, has) && (!has || lex_.parse_string(key_));
        pop();
        if (!ok) return false;
        if (!has) break;
        int index = record.find(key_);
        if (index < 0) {
            if (record.refuses_unknown()) {
                push_key(key_);
                lex_.data_error(record.unknown_field_message(key_));
                pop();
                return false;
            }
            if (!lex_.object_colon()) return false;
            push_key(key_);
            // The value is skipped with its key on the path, so a syntax fault inside it names the
            // unknown field. Unknown keys are not noted in `seen`, so repeating one is no fault.
            ok = lex_.ignore_value();
            pop();
            if (!ok) return false;
            continue;
        }
        size_t i = static_cast<size_t>(index);
        // Tested before the colon and value are read, so the second value can't replace the first.
        if (seen.test(i)) {
            lex_.data_error(fmt::format("duplicate field `{}`", fields[i].name));
            return false;
        }
        if (!lex_.object_colon()) return false;
        push_key(key_);
        // A nested record reads its keys into the same `key_`, so the buffer may have changed
        // after this call. What follows uses the index `i` instead.
        ok = fields[i].read_text(*this, obj);
        pop();
        if (!ok) return false;
        seen.set(i);
    }
    // Runs in table order, so with several required fields missing the first of them is named. No
    // key is on the path for this record now, so the path names the record itself.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!seen.test(i) && fields[i].presence == Presence::Required) {
            lex_.data_error(fmt::format("missing field `{}`", fields[i].name));
            return false;
        }
    }
    return true;
}

bool TextSource::record_seq(const RecordInfo& record, void* obj) {
    const auto& fields = record.fields();
    bool first = true;
    for (size_t i = 0; i < fields.size(); ++i) {
        bool has = false;
        if (!lex_.has_next_element(first, has)) return false;
        if (!has) {
            // A short array is fine if all the remaining fields may be omitted. Otherwise the
            // length in the message is the index of the first one that may not: with three fields,
            // one element given and only the second omissible, it says "invalid length 2".
            for (size_t j = i; j < fields.size(); ++j) {
                if (!record.may_omit(j)) {
                    lex_.data_error(invalid_length_message(j, record.count_text()));
                    return false;
                }
            }
            return true;
        }
        push_index(i);
        bool ok = fields[i].read_text(*this, obj);
        pop();
        if (!ok) return false;
    }
    // Elements beyond the last field are not looked at here; `end_seq` finds the comma and reports
    // them.
    return true;
}

// ---- document mode ------------------------------------------------------------------------------

bool ValueSource::read_record(const RecordInfo& record, const Value& v, void* obj) {
    const auto& fields = record.fields();
    if (v.is_array()) {
        const auto& items = v.as_array();
        // Walks the fields and not the items, so one pass covers both the elements given and the
        // fields left over. Surplus items are refused after the loop, when the known fields have
        // been read. There is no lexer behind this mode, so nothing here sets a position.
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i < items.size()) {
                if (!fields[i].read_value(items[i], *this, obj)) return false;
            } else if (!record.may_omit(i)) {
                return fail(invalid_length_message(i, record.count_text()));
            }
        }
        if (items.size() > fields.size())
            return fail(invalid_length_message(items.size(), "fewer elements in array"));
        return true;
    }
    if (!v.is_object()) return invalid_type(v, record.expected());
    Seen seen(fields.size());
    for (const auto& [key, value] : v.as_object()) {
        int index = record.find(key);
        if (index < 0) {
            if (record.refuses_unknown()) return fail(record.unknown_field_message(key));
            continue;
        }
        if (!fields[static_cast<size_t>(index)].read_value(value, *this, obj)) return false;
        // Noted only after a successful read, so the check below sees the fields that were really
        // filled. A missing field that is not `Required` is passed over there.
        seen.set(static_cast<size_t>(index));
    }
    for (size_t i = 0; i < fields.size(); ++i)
        if (!seen.test(i) && fields[i].presence == Presence::Required)
            return fail(fmt::format("missing field `{}`", fields[i].name));
    return true;
}

}  // namespace orvane::core::json
