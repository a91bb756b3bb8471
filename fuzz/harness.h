#pragma once
// What every harness shares: the entry point libFuzzer and the replay program call with one input,
// and a check that ends the process (a finding) when a reader breaks its own promise.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace orvane::fuzz {

inline std::string_view text_of(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::abort();
}

}  // namespace orvane::fuzz

#define FUZZ_CHECK(cond) \
    do { \
        if (!(cond)) ::orvane::fuzz::broken(#cond, __FILE__, __LINE__); \
    } while (0)
