/*
 * Turns the text of either inventory kind into a list of entries and finds in it the bytes that
 * hold one variable's message. Both parsers run on the same line walker, which numbers the lines
 * and stops at the first error; they skip blank lines but still count them, and refuse text that
 * yields no entry. The search maps the standard key to the model's own parameter name and then
 * follows the kind of inventory: an index entry states its length, while an idx entry ends where a
 * later offset begins. The range found is finally written as the text of a range request.
 */
#include "fetch/idx.h"

#include <limits>

#include "core/number.h"
#include "core/json/value.h"
#include "core/text.h"

namespace orvane::fetch {

using core::Error;
using core::quote;

namespace {

// Calls f(line_number, line) for every line; "\r\n" ends a line like "\n".
template <class F>
core::Status for_each_line(std::string_view text, F&& f) {
    size_t number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(start, end - start);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        ++number;
        ORVANE_TRY_STATUS(f(number, line));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return {};
}

}  // namespace

core::Result<std::vector<IdxEntry>> parse_idx(std::string_view text) {
    std::vector<IdxEntry> entries;
    auto status = for_each_line(text, [&](size_t number, std::string_view raw) -> core::Status {
        // Trims the end alone, so leading white space stays in the first field and reaches the
        // number parser.
        std::string_view line = core::trim_end_unicode(raw);
        if (line.empty()) return {};
        std::vector<std::string_view> fields;
        size_t start = 0;
        // Five colons are enough for six fields, since the sixth may run to the end of the line.
        // "5:123456:" gives three fields, the last one empty, and is refused below as malformed.
        while (fields.size() < 6) {
            size_t colon = line.find(':', start);
            if (colon == std::string_view::npos) {
                fields.push_back(line.substr(start));
                break;
            }
            fields.push_back(line.substr(start, colon - start));
            start = colon + 1;
        }
        // A seventh field, if any, holds the rest of the line and is not read.
        if (fields.size() < 6) return core::failf("idx line {} is malformed: {}", number, quote(line));
        IdxEntry e;
        // The upper bound passed here keeps the cast to uint32_t further down from cutting off
        // digits.
        auto msg = core::parse_unsigned_text(fields[0], std::numeric_limits<uint32_t>::max());
        if (!msg)
            return core::fail(std::move(msg).error().context(
                fmt::format("idx line {}: bad message number {}", number, quote(fields[0]))));
        auto offset = core::parse_unsigned_text(fields[1], std::numeric_limits<uint64_t>::max());
        if (!offset)
            return core::fail(
                std::move(offset).error().context(fmt::format("idx line {}: bad offset {}", number, quote(fields[1]))));
        // Offsets may repeat but not fall: 100, 100, 250 is accepted, 100, 90 is not. find_message
        // depends on this order when it scans forward for the end of a message.
        if (!entries.empty() && *offset < entries.back().offset)
            return core::failf("idx line {}: offset {} goes backwards", number, *offset);
        e.msg_num = static_cast<uint32_t>(*msg);
        e.offset = *offset;
        std::string_view date = fields[2];
        // The prefix is optional: "d=2024010106" is stored as "2024010106", and a field without it
        // is kept as it stands.
        if (date.starts_with("d=")) date.remove_prefix(2);
        e.date = date;
        e.param = fields[3];
        e.level = fields[4];
        e.forecast = fields[5];
        entries.push_back(std::move(e));
        return {};
    });
    if (!status) return std::unexpected(std::move(status).error());
    // Text made of blank lines alone also ends here, which keeps a parsed inventory from being
    // empty.
    if (entries.empty()) return core::fail("idx is empty");
    return entries;
}

core::Result<std::vector<IndexEntry>> parse_index(std::string_view text) {
    std::vector<IndexEntry> entries;
    auto status = for_each_line(text, [&](size_t number, std::string_view raw) -> core::Status {
        std::string_view line = core::trim_unicode(raw);
        if (line.empty()) return {};
        auto doc = core::json::parse_document(line);
        if (!doc)
            return core::fail(Error(doc.error().to_string()).context(fmt::format("index line {} is not JSON", number)));
        // A non-negative whole number: what the reader keeps as an unsigned integer.
        auto whole = [&](std::string_view key) -> std::optional<uint64_t> {
            // A line such as "[1]" is valid JSON but no object; giving none here makes it fail as
            // a line without _offset.
            if (!doc->is_object()) return std::nullopt;
            const core::json::Value* v = doc->find(key);
            if (!v || !v->is_number() || v->as_number().kind != core::json::Number::Kind::Unsigned) return std::nullopt;
            return v->as_number().u;
        };
        // Makes no object check of its own, so it may run only after whole has found _offset,
        // which proves that the document is an object.
        auto text_of = [&](std::string_view key) {
            const core::json::Value* v = doc->find(key);
            return v && v->is_string() ? v->as_string() : std::string();
        };
        auto offset = whole("_offset");
        if (!offset) return core::failf("index line {} has no {}", number, "_offset");
        auto length = whole("_length");
        if (!length) return core::failf("index line {} has no {}", number, "_length");
        // With a length of 0 the inclusive last byte, offset + length - 1, would lie before the
        // first.
        if (*length == 0) return core::failf("index line {}: an empty field", number);
        entries.push_back(IndexEntry{text_of("param"), text_of("levtype"), text_of("step"), *offset, *length});
        return {};
    });
    if (!status) return std::unexpected(std::move(status).error());
    if (entries.empty()) return core::fail("index is empty");
    return entries;
}

// For lead 6 the texts sought are "6 hour fcst" and "0-6 hour acc fcst"; for lead 0 the instant
// text is "anl". An instant match returns at once, even after an accumulation was seen, so the
// other two are only remembered until the scan ends. Among equal candidates the earliest wins.
std::optional<size_t> find_idx_entry(const std::vector<IdxEntry>& entries, std::string_view param,
                                     std::string_view level, uint32_t lead) {
    std::string instant = lead == 0 ? std::string("anl") : fmt::format("{} hour fcst", lead);
    std::string accumulation = fmt::format("0-{} hour acc fcst", lead);
    std::optional<size_t> first, acc;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.param != param || e.level != level) continue;
        if (e.forecast == instant) return i;
        if (!first) first = i;
        if (!acc && e.forecast == accumulation) acc = i;
    }
    return acc ? acc : first;
}

// unit.model is dereferenced unchecked and must be set. A key the model lacks and a field the
// inventory lacks are both errors, not empty results.
core::Result<MessageRange> find_message(const Inventory& inventory, const Unit& unit, std::string_view key) {
    const Model& model = *unit.model;
    const Variable* var = model.variable(key);
    if (!var) return core::failf("{} has no {}", model.id, key);

    if (const auto* index = std::get_if<std::vector<IndexEntry>>(&inventory.entries)) {
        for (size_t i = 0; i < index->size(); ++i) {
            const auto& e = (*index)[i];
            // The level type is fixed to "sfc" and the variable's level is not consulted, as it is
            // empty in the ECMWF tables. The step is not compared either; the first match is
            // taken.
            if (e.param != var->param || e.levtype != "sfc") continue;
            // A zero length never gets here (the reader refuses it); the sum is checked all the same.
            if (e.length == 0 || e.offset > std::numeric_limits<uint64_t>::max() - (e.length - 1))
                return core::failf("{} is not in the index of {}", var->param, unit.text());
            // Offset 1000 with length 600 gives bytes 1000 to 1599. The number is the entry's
            // position plus one, so blank lines skipped by parse_index do not count.
            return MessageRange{ByteRange{e.offset, e.offset + e.length - 1}, static_cast<uint32_t>(i + 1), e.offset};
        }
        return core::failf("{} is not in the index of {}", var->param, unit.text());
    }

    const auto& idx = std::get<std::vector<IdxEntry>>(inventory.entries);
    auto at = find_idx_entry(idx, var->param, var->level, unit.lead);
    if (!at) return core::failf("{}:{} is not in the idx of {}", var->param, var->level, unit.text());
    const auto& e = idx[*at];
    // The end stays open unless a later entry starts further on, so the last message of a file is
    // requested up to the end of the file.
    ByteRange range{e.offset, std::nullopt};
    // The message ends where the next one starts. Entries that share the offset belong to one
    // message, so the end is taken from the first entry that starts further on.
    for (size_t j = *at + 1; j < idx.size(); ++j) {
        if (idx[j].offset > e.offset) {
            // The last byte is inclusive: a message at 1000 followed by one at 1600 ends at 1599.
            // The subtraction cannot wrap, because this offset is greater than another unsigned
            // value.
            range.last = idx[j].offset - 1;
            break;
        }
    }
    return MessageRange{range, e.msg_num, e.offset};
}

std::string byte_range_header(const ByteRange& range) {
    if (range.last) return fmt::format("bytes={}-{}", range.first, *range.last);
    return fmt::format("bytes={}-", range.first);
}

}  // namespace orvane::fetch
