// Coverage for libFuzzer from g++: g++ instruments with -fsanitize-coverage=trace-pc (one call at
// each basic block) but not with the guards that libFuzzer counts, and libFuzzer refuses trace-pc.
// Each call's return address is hashed into a table of 8-bit counters that libFuzzer reads as its
// coverage (its own trace-pc handler is made weak in the copy of its library the build links).

#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);

namespace {

alignas(64) uint8_t g_counters[1 << 16];

struct Register {
    Register() { __sanitizer_cov_8bit_counters_init(g_counters, g_counters + sizeof g_counters); }
} g_register;

}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"), no_sanitize_coverage)) void __sanitizer_cov_trace_pc() {
    auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    uint64_t h = (pc ^ (pc >> 15)) * 0x9e3779b97f4a7c15ull;
    ++g_counters[h >> 48];
}

// g++ also reports floating-point comparisons, which libFuzzer has no use for.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
