#pragma once
// Errors as values: a message with the chain of its causes, outermost first.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace orvane::core {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // Wraps this error in an outer step's context: "reading x" around "No such file".
    Error context(std::string outer) && {
        chain_.insert(chain_.begin(), std::move(outer));
        return std::move(*this);
    }
    Error context(std::string outer) const& { return Error(*this).context(std::move(outer)); }

    // The outermost message alone.
    const std::string& message() const;
    // The innermost message: the cause that started it.
    const std::string& root_cause() const;
    const std::vector<std::string>& chain() const { return chain_; }

    // Every message of the chain, joined by ": ".
    std::string to_string() const;

    bool operator==(const Error&) const = default;

private:
    std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }

template <class... Args>
std::unexpected<Error> failf(fmt::format_string<Args...> f, Args&&... args) {
    return std::unexpected(Error(fmt::format(f, std::forward<Args>(args)...)));
}

inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

// Adds context to a failed result and passes a good one through.
template <class T>
Result<T> with_context(Result<T> r, std::string_view outer) {
    if (!r) return std::unexpected(std::move(r.error()).context(std::string(outer)));
    return r;
}

// Same, with the context built only on failure.
template <class T, class F>
    requires std::invocable<F>
Result<T> with_context_lazy(Result<T> r, F&& make_outer) {
    if (!r) return std::unexpected(std::move(r.error()).context(std::string(make_outer())));
    return r;
}

// The text of errno as the C library gives it, for I/O failures ("No such file or directory (os error 2)").
std::string os_error_text(int err);

}  // namespace orvane::core

template <>
struct fmt::formatter<orvane::core::Error> : fmt::formatter<std::string_view> {
    auto format(const orvane::core::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};

// Early return on failure: ORVANE_TRY(auto x, expr); or ORVANE_TRY_STATUS(expr);
#define ORVANE_CONCAT_INNER(a, b) a##b
#define ORVANE_CONCAT(a, b) ORVANE_CONCAT_INNER(a, b)
#define ORVANE_TRY_IMPL(tmp, decl, expr)                              \
    auto tmp = (expr);                                                \
    if (!tmp) return std::unexpected(std::move(tmp).error());         \
    decl = std::move(*tmp)
#define ORVANE_TRY(decl, expr) ORVANE_TRY_IMPL(ORVANE_CONCAT(orvane_try_, __LINE__), decl, expr)
#define ORVANE_TRY_STATUS(expr)                                                              \
    do {                                                                                     \
        auto orvane_status_ = (expr);                                                        \
        if (!orvane_status_) return std::unexpected(std::move(orvane_status_).error());      \
    } while (0)
