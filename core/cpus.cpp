#include "core/cpus.h"

#include <sched.h>

#include <cerrno>
#include <thread>

namespace orvane::core {

unsigned available_cpus() {
    // A fixed cpu_set_t holds 1024 CPUs; larger machines need a larger mask, grown until it fits.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int got = sched_getaffinity(0, size, set);
        const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
        const bool too_small = got != 0 && errno == EINVAL;
        CPU_FREE(set);
        if (count > 0) return static_cast<unsigned>(count);
        if (!too_small) break;
    }
    return std::thread::hardware_concurrency();
}

}  // namespace orvane::core
